// raydemo --benchmark: the figures from the frames' times (the mean rate, the
// rate of the slowest 1%, rays per second), the report's lines, and a real
// run that prints them and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/benchmark.h"
#include "test_dir.h"
#include "x_session.h"

namespace {

// `n` frames of scene `scene`, each `seconds` long with `rays` rays.
void add(std::vector<benchmark_frame>& frames, int n, int32_t scene, double seconds, int64_t rays) {
    for (int i = 0; i < n; ++i) frames.push_back({scene, seconds, rays});
}

}  // namespace

TEST(Benchmark, MeanOnePercentLowAndRaysPerScene) {
    std::vector<benchmark_frame> frames;
    // Scene 1 lasts 198 * 0.01 + 2 * 0.1 = 2.18 s, so its mean is 200 / 2.18, about 91.7 fps:
    // frames over total time. Averaging the frames' own rates would give 99.1 and fail.
    add(frames, 198, 1, 0.01, 5000);
    add(frames, 2, 1, 0.1, 5000);   // two hitches: the slowest 1% of 200 frames
    add(frames, 50, 3, 0.02, 8000);  // under 100 frames the slowest 1% is the slowest one
    add(frames, 1, 3, 0.05, 8000);
    struct case_row { int32_t scene; int64_t frames; double seconds, mean, low, rays; };
    const double one = 198 * 0.01 + 2 * 0.1, three = 50 * 0.02 + 0.05;
    // Scene 2 has no frames and must give zeros, not a division by zero. Scene 0 stands for the
    // whole show: 1% of its 251 frames is taken as 2, both of them 0.1 s hitches, hence 10 fps. A
    // third frame, of 0.05 s, would raise an averaged low to 12.
    const case_row cases[] = {
        {1, 200, one, 200 / one, 10.0, 200 * 5000 / one},
        {3, 51, three, 51 / three, 20.0, 51 * 8000 / three},
        {2, 0, 0.0, 0.0, 0.0, 0.0},
        {0, 251, one + three, 251 / (one + three), 1 / 0.1, (200 * 5000 + 51 * 8000) / (one + three)},
    };
    for (const case_row& c : cases) {
        const benchmark_figures f = benchmark_figures_of(frames, c.scene);
        EXPECT_EQ(f.frames, c.frames) << "scene " << c.scene;
        EXPECT_NEAR(f.seconds, c.seconds, 1e-9) << "scene " << c.scene;
        EXPECT_NEAR(f.fps_mean, c.mean, 1e-9) << "scene " << c.scene;
        EXPECT_NEAR(f.fps_low, c.low, 1e-9) << "scene " << c.scene;
        EXPECT_NEAR(f.rays_per_second, c.rays, 1e-3) << "scene " << c.scene;
    }
}

TEST(Benchmark, TheReportHasARowForEachSceneShownAndALineToPaste) {
    std::vector<benchmark_frame> frames;
    // 40000 rays in 0.004 s are 10 Mrays/s. The show row comes from totals, not from averaging the
    // scene rows: 200 frames in 0.5 s are 400 fps, and 6 million rays in that time are 12 Mrays/s.
    add(frames, 100, 2, 0.004, 40000);
    add(frames, 100, 5, 0.001, 20000);
    benchmark_setup setup;
    setup.width = 320;
    setup.height = 200;
    setup.threads = 8;
    setup.version = "raydemo 1.2.3";
    setup.processor = "Some CPU";
    setup.processors = 8;
    EXPECT_EQ(benchmark_report(frames, setup),
              "(frames under 640x400 render on one thread, as in the window: splitting them costs more than it gains)\n"
              "         frames   fps mean fps 1% low    Mrays/s\n"
              "scene 2     100      250.0      250.0      10.00\n"
              "scene 5     100     1000.0     1000.0      20.00\n"
              "show        200      400.0      250.0      12.00\n"
              "raydemo 1.2.3 --benchmark 320x200, 1 thread: 400.0 fps, 1% low 250.0, 12.00 Mrays/s (200 frames; "
              "Some CPU; 8 processors)\n");
    // The size stays 320x200, so the report must take its thread count from this flag: the note on
    // small frames goes, and the last line names all 8 threads.
    setup.split = true;
    // An empty processor name drops out together with its separator.
    setup.processor.clear();
    const std::string split = benchmark_report(frames, setup);
    EXPECT_EQ(split.substr(0, split.find('\n')), "         frames   fps mean fps 1% low    Mrays/s");
    EXPECT_NE(split.find("--benchmark 320x200, 8 threads: 400.0 fps, 1% low 250.0, 12.00 Mrays/s (200 frames; 8 "
                         "processors)\n"),
              std::string::npos)
        << split;
}

TEST(Benchmark, ARunPrintsItsFiguresAndWritesNothing) {
    namespace fs = std::filesystem;
    const fs::path dir = fresh_test_dir("raydemo_benchmark_");
    // The data directory lies outside dir, so it does not count among the files found there at the
    // end.
    const fs::path data = x_session::make_run_dir("raydemo_benchmark_data_") / "data";
    const pid_t pid = x_session::spawn({RAYDEMO_BINARY, "--benchmark", "--rows", "120:140:2", "--threads", "3", "--data",
                                        data.string()},
                                       {}, (dir / "out").string(), dir.string());
    ASSERT_EQ(x_session::wait_for(pid, 120), 0) << x_session::read_text(dir / "out");
    std::istringstream out(x_session::read_text(dir / "out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // Fatal, because the checks below index these lines: the summary, the note, the header, two
    // scenes, the show and the line to paste.
    ASSERT_EQ(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[0].rfind("raydemo: rendered 11 frames (rows 120 to 140) at 320x200 on 1 thread in ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("(frames under 640x400 render on one thread", 0), 0u) << "on 3 threads: " << lines[1];
    // With the note gone, the header is at 1, the scenes at 2 and 3, the show at 4 and the line to
    // paste at 5.
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(lines[2].rfind("scene 1       4 ", 0), 0u) << "rows 120 to 126: " << lines[2];
    EXPECT_EQ(lines[3].rfind("scene 2       7 ", 0), 0u) << "rows 128 to 140: " << lines[3];
    EXPECT_EQ(lines[4].rfind("show         11 ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("raydemo ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5].find(" --benchmark 320x200, 1 thread: "), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find(" Mrays/s (11 frames"), std::string::npos) << lines[5];
    // Every figure is a number above 0.
    std::istringstream show(lines[4].substr(5));
    // The zeros, and the zero a failed extraction stores, make a missing or malformed figure fail
    // the checks below.
    double frames = 0, mean = 0, low = 0, rays = 0;
    show >> frames >> mean >> low >> rays;
    EXPECT_GT(mean, 0.0);
    EXPECT_GT(low, 0.0);
    EXPECT_LE(low, mean);
    EXPECT_GT(rays, 0.0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only the output caught";
    // A fatal failure above returns before this point, leaving both directories in place with the
    // caught output.
    fs::remove_all(dir);
    fs::remove_all(data.parent_path());
}
