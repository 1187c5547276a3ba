/*
 * Times the frames of a run and turns the times into a table and a summary line. After start()
 * sets the clock, each call of frame() stores the time since the call before, with the scene and
 * ray count found in the shared facts_. The report then reduces the stored frames to figures, once
 * for each scene and once for the whole run. The processor's name is read separately and reaches
 * the report through its setup.
 */
#include "app/benchmark.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

void benchmark_sink::start() {
    frames_.clear();
    last_ = clock::now();
}

// The loop must have filled facts_ for this frame before the call. One clock reading ends this
// frame and starts the next, so the times add up to the whole run without gaps.
bool benchmark_sink::frame(int64_t, float, const picture&) {
    const clock::time_point now = clock::now();
    frames_.push_back({facts_.scene, std::chrono::duration<double>(now - last_).count(), facts_.rays});
    last_ = now;
    return true;
}

benchmark_figures benchmark_figures_of(const std::vector<benchmark_frame>& frames, int32_t scene) {
    benchmark_figures f;
    std::vector<double> times;
    int64_t rays = 0;
    for (const benchmark_frame& b : frames) {
        if (scene != 0 && b.scene != scene) continue;
        times.push_back(b.seconds);
        f.seconds += b.seconds;
        rays += b.rays;
    }
    f.frames = static_cast<int64_t>(times.size());
    // With no frames or no measurable time the rates stay 0 instead of dividing by zero.
    if (times.empty() || !(f.seconds > 0.0)) return f;
    // Frames over total time, not the mean of the single rates: 10 ms and 30 ms give 2 / 0.04 = 50
    // fps, not 66.7.
    f.fps_mean = static_cast<double>(f.frames) / f.seconds;
    f.rays_per_second = static_cast<double>(rays) / f.seconds;
    // The slowest 1%, at least one frame: their mean time as a rate.
    const size_t slow = std::max<size_t>(1, times.size() / 100);
    // Only the slowest frames need sorting, longest first. Of 250 frames 2 are taken; at 0.10 s
    // and 0.05 s they give 2 / 0.15 = 13.3 fps.
    std::partial_sort(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(slow), times.end(), std::greater<>());
    double slow_seconds = 0.0;
    for (size_t i = 0; i < slow; ++i) slow_seconds += times[i];
    f.fps_low = slow_seconds > 0.0 ? static_cast<double>(slow) / slow_seconds : 0.0;
    return f;
}

namespace {

std::string row(const char* name, const benchmark_figures& f) {
    char text[128];
    // The widths match the heading in benchmark_report; change both together.
    std::snprintf(text, sizeof text, "%-7s %7lld %10.1f %10.1f %10.2f\n", name, static_cast<long long>(f.frames),
                  f.fps_mean, f.fps_low, f.rays_per_second / 1e6);
    return text;
}

}  // namespace

std::string benchmark_report(const std::vector<benchmark_frame>& frames, const benchmark_setup& setup) {
    std::string text;
    text.reserve(1024);  // a few lines (and GCC 12 then sees no overflow where there is none)
    if (setup.threads > 1 && !setup.split)
        text += "(frames under 640x400 render on one thread, as in the window: splitting them costs more than it "
                "gains)\n";
    text += "         frames   fps mean fps 1% low    Mrays/s\n";
    for (int32_t scene = 1; scene <= 5; ++scene) {
        const benchmark_figures f = benchmark_figures_of(frames, scene);
        if (f.frames == 0) continue;
        const std::string name = "scene " + std::to_string(scene);
        text += row(name.c_str(), f);
    }
    const benchmark_figures all = benchmark_figures_of(frames, 0);
    text += row("show", all);
    char summary[512];
    // Without a split one thread renders, whatever number was asked for.
    const int32_t used = setup.split ? setup.threads : 1;
    const std::string threads = std::to_string(used) + (used == 1 ? " thread" : " threads");
    // The parenthesis opened here is closed after the optional processor parts.
    std::snprintf(summary, sizeof summary, "%s --benchmark %dx%d, %s: %.1f fps, 1%% low %.1f, %.2f Mrays/s (%lld frames",
                  setup.version.c_str(), static_cast<int>(setup.width), static_cast<int>(setup.height),
                  threads.c_str(), all.fps_mean, all.fps_low, all.rays_per_second / 1e6,
                  static_cast<long long>(all.frames));
    text += summary;
    if (!setup.processor.empty()) text += "; " + setup.processor;
    if (setup.processors > 0) text += "; " + std::to_string(setup.processors) + " processors";
    text += ")\n";
    return text;
}

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Matches only at the start of a line; the first match decides the result.
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        std::string name = line.substr(colon + 1);
        // If only blanks follow the colon, this erases everything and the name is empty.
        name.erase(0, name.find_first_not_of(" \t"));
        // A name from the kernel, but shown on one line: no control characters.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return name.substr(0, 100);
    }
    return "";
}
