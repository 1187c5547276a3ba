#pragma once
// raydemo --benchmark: the show rendered offline frame after frame as the
// window renders it, each frame timed, and what a user compares machines
// by: frames per second (mean, and the 1% low: the rate of the slowest 1% of
// frames) and primary rays per second, for each scene and for the show, with
// a one-line summary to paste. Start-up hands the frame loop a
// benchmark_sink and prints benchmark_report after the loop.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_loop.h"

// One frame as the benchmark measured it.
struct benchmark_frame {
    int32_t scene;    // 1 to 5, 0: none
    double seconds;   // from the end of the frame before (or the start) to its end
    int64_t rays;     // primary rays
};

// The frame loop's sink in a benchmark: each frame's time, scene and rays.
class benchmark_sink final : public frame_sink {
public:
    // Start-up, right before the frame loop: the clock starts now; `facts`
    // is what the loop fills in for each frame.
    void start();
    frame_facts* facts() { return &facts_; }
    bool frame(int64_t n, float row_time, const picture& p) override;
    const std::string& error() const override { return error_; }
    const std::vector<benchmark_frame>& frames() const { return frames_; }

private:
    using clock = std::chrono::steady_clock;
    clock::time_point last_;
    frame_facts facts_;
    std::vector<benchmark_frame> frames_;
    std::string error_;
};

// A set of frames' figures: frames per second over their whole time, the
// rate of the slowest 1% of them (at least one frame), and rays per second.
struct benchmark_figures {
    int64_t frames = 0;
    double seconds = 0.0;
    double fps_mean = 0.0;
    double fps_low = 0.0;
    double rays_per_second = 0.0;
};
benchmark_figures benchmark_figures_of(const std::vector<benchmark_frame>& frames, int32_t scene);  // 0: all

// What the run was, for the report's lines.
struct benchmark_setup {
    int32_t width = 0, height = 0;
    int32_t threads = 1;       // asked for
    bool split = false;        // each frame split among them (else the calling thread renders it alone)
    std::string version;       // "raydemo 1.0.0"
    std::string processor;     // "AMD Ryzen 7 5800X 8-Core Processor", or empty
    int32_t processors = 0;    // online
};

// The table for each scene in the show and the show, then the summary line
// with the threads that rendered each frame: "raydemo 1.0.0 --benchmark
// 1920x1080, 15 threads: 39.9 fps, 1% low 21.7, 61.00 Mrays/s (1601 frames;
// AMD ...; 15 processors)".
std::string benchmark_report(const std::vector<benchmark_frame>& frames, const benchmark_setup& setup);

// The processor's model name from /proc/cpuinfo, or empty.
std::string processor_name();
