// The program on a busy host: the offline show at 1920 x 1200 (rows
// 0:1600:8, 201 frames split into bands) on 4 and on all threads, while as
// many CPU-bound processes as the machine has processors compete for them.
// The two thread counts run in turn, several times, so that the load and the
// machine's own drift fall on both alike; the label says whether all threads
// were slower than 4, which a pool that spins or a frame that waits at many
// barriers makes them. The same runs without the load come first, for
// comparison. Each run is the raydemo program itself, as a user starts it.
//
//   bench_busy [--benchmark_filter=...]
//   RAYDEMO_BUSY_RUNS=N       pairs of runs (default 5)
//   RAYDEMO_BUSY_PROGRAM=PATH another raydemo to run (a baseline build)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int processors() { return std::max(1u, std::thread::hardware_concurrency()); }

// CPU-bound processes that spin until they are killed.
struct hogs {
    std::vector<pid_t> pids;
    explicit hogs(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t p = fork();
            if (p == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (p > 0) pids.push_back(p);
        }
    }
    ~hogs() {
        for (pid_t p : pids) kill(p, SIGKILL);
        for (pid_t p : pids) waitpid(p, nullptr, 0);
    }
};

// Wall seconds of one offline run of the program, its files in a fresh
// home of their own.
double run_show(int threads, const std::string& home) {
    const std::string threads_arg = std::to_string(threads);
    const char* program = std::getenv("RAYDEMO_BUSY_PROGRAM");
    std::vector<std::string> args = {program ? program : RAYDEMO_BINARY, "--data",    RAYDEMO_DATA_DIR, "--resolution",
                                     "1920x1200",     "--rows",    "0:1600:8",       "--threads",
                                     threads_arg};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = {"HOME=" + home, "XDG_STATE_HOME=" + home + "/state",
                                            "XDG_CONFIG_HOME=" + home + "/config"};
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// state.range(0): 1 with the load, 0 without.
void BM_AllThreadsAgainstFour(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    const int all = processors();
    const char* runs_env = std::getenv("RAYDEMO_BUSY_RUNS");
    const int pairs = runs_env ? std::max(1, std::atoi(runs_env)) : 5;
    const std::string home = std::filesystem::temp_directory_path() / ("raydemo-busy-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::vector<double> four, every, ratio;
    for (auto _ : state) {
        hogs load(busy ? all : 0);
        for (int i = 0; i < pairs; ++i) {
            const double a = run_show(4, home), b = run_show(all, home);
            if (a <= 0 || b <= 0) {
                state.SkipWithError("the program did not run (built? data files?)");
                break;
            }
            four.push_back(a);
            every.push_back(b);
            ratio.push_back(b / a);
        }
    }
    std::filesystem::remove_all(home);
    if (four.empty()) return;
    constexpr double frames = 201;
    state.counters["ms_per_frame_4"] = median(four) / frames * 1e3;
    state.counters["ms_per_frame_all"] = median(every) / frames * 1e3;
    state.counters["all_over_4"] = median(ratio);
    state.counters["threads"] = all;
    state.counters["hogs"] = busy ? all : 0;
    const bool slower = median(ratio) > 1.0;
    state.SetLabel(std::string(busy ? "busy host: " : "quiet host: ") + std::to_string(all) + " threads " +
                   (slower ? "SLOWER than 4" : "not slower than 4"));
}
BENCHMARK(BM_AllThreadsAgainstFour)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
