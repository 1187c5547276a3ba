// Frame-exact capture: the sample-count rule, the frame-rate option, and real
// short captures by the program (determinism, WAV length, row times, the
// video through ffmpeg and its absence).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/capture.h"
#include "app/options.h"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

TEST(CaptureSamples, NFramesHoldRoundedNTimes44100OverFSamples) {
    // Hand-computed: 44100 / (60000/1001) = 735.735 samples per frame.
    struct Case { int64_t num, den, frames, samples; };
    const Case cases[] = {
        {50, 1, 1, 882},          {50, 1, 9000, 7938000},
        {60, 1, 1, 735},          {60, 1, 11521, 8467935},
        {60000, 1001, 1, 736},    // 735.735 rounds up
        {60000, 1001, 2, 1471},   // 1471.47 rounds down
        {60000, 1001, 7, 5150},   // 5150.145
        {60000, 1001, 100, 73574},  // 73573.5: a half rounds up
        {60000, 1001, 1000, 735735},
        {60000, 1001, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture_samples_before(c.frames, c.num, c.den, 44100), c.samples)
            << c.frames << " frames at " << c.num << "/" << c.den;
}

TEST(CaptureSamples, EachFrameCarriesTheFloorOrCeilingAndFractionsCarryOver) {
    struct Rate { int64_t num, den; int64_t low; };
    for (Rate r : {Rate{50, 1, 882}, Rate{60, 1, 735}, Rate{60000, 1001, 735}, Rate{30000, 1001, 1471}}) {
        int64_t previous = 0;
        for (int64_t n = 1; n <= 200000; ++n) {
            int64_t s = capture_samples_before(n, r.num, r.den, 44100);
            int64_t chunk = s - previous;
            ASSERT_TRUE(chunk == r.low || chunk == r.low + 1) << "frame " << n - 1 << " at " << r.num << "/" << r.den
                                                             << " carries " << chunk << " samples";
            previous = s;
        }
    }
}

TEST(CaptureOptions, FrameRatesAndTheirErrors) {
    struct Case { const char* text; bool ok; int64_t num, den; };
    const Case cases[] = {
        {"60", true, 60, 1},           {"50", true, 50, 1},      {"60000/1001", true, 60000, 1001},
        {"59.94", true, 2997, 50},     {"120/2", true, 60, 1},   {"0.5", true, 1, 2},
        {"1000", true, 1000, 1},       {"1001", false, 0, 0},    {"0", false, 0, 0},
        {"-60", false, 0, 0},          {"60/0", false, 0, 0},    {"1e2", false, 0, 0},
        {"60.", false, 0, 0},          {"abc", false, 0, 0},     {"", false, 0, 0},
        {"/1001", false, 0, 0},        {"60 ", false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t num = 0, den = 0;
        EXPECT_EQ(parse_frame_rate(c.text, &num, &den), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(num, c.num) << c.text;
            EXPECT_EQ(den, c.den) << c.text;
        }
    }
}

class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("raydemo_capture_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The program with these arguments and the generated data; its exit code.
    int run(const std::string& args, const std::string& env = "") {
        std::string cmd = env + " " + RAYDEMO_BINARY + " --data " + RAYDEMO_DATA_DIR + " " + args + " >" +
                          (dir_ / "out.txt").string() + " 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return read_bytes(dir_ / "out.txt"); }
    fs::path dir_;
};

TEST_F(CaptureRun, TwoCapturesOfTheSameShowAreIdenticalAndFollowTheMusic) {
    // 10 frames at 5 per second: two seconds of music, sixteen rows.
    for (const char* name : {"a", "b"})
        ASSERT_EQ(run("--capture " + (dir_ / name).string() + " --fps 5 --capture-frames 10"), 0) << output();
    std::vector<std::string> frames;
    for (int n = 0; n < 10; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "frame_%05d.png", n);
        std::string a = read_bytes(dir_ / "a" / file);
        ASSERT_FALSE(a.empty()) << file;
        EXPECT_EQ(a, read_bytes(dir_ / "b" / file)) << file << " differs between the two captures";
        frames.push_back(a);
    }
    EXPECT_FALSE(fs::exists(dir_ / "a" / "frame_00010.png")) << "--capture-frames 10 stops after ten";
    EXPECT_NE(frames.front(), frames.back()) << "the show moves on during the capture";
    std::string wav = read_bytes(dir_ / "a" / "audio.wav");
    EXPECT_EQ(wav, read_bytes(dir_ / "b" / "audio.wav")) << "audio differs between the two captures";
    ASSERT_EQ(wav.size(), 44u + 10u * 8820u * 4u) << "two seconds of 16-bit stereo";
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << "the music is heard";

    // Frame n at n/5 s = 10 n ticks at speed 6, 125 BPM (50 ticks a second),
    // each time the position of the first sample of the frame's audio: frame 1
    // is row 1 tick 4 (floor(256 * 4/6) / 256), frame 3 row 5 tick 0, frame 5
    // row 8 tick 2.
    std::istringstream rows(read_bytes(dir_ / "a" / "rows.txt"));
    std::vector<float> t;
    long long n;
    float r;
    while (rows >> n >> r) t.push_back(r);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 1.0f + 170.0f / 256.0f);
    EXPECT_EQ(t[3], 5.0f);
    EXPECT_EQ(t[5], 8.0f + 85.0f / 256.0f);
}

TEST_F(CaptureRun, TheWavHoldsRoundedSamplesForNtscRate) {
    ASSERT_EQ(run("--capture " + dir_.string() + " --fps 60000/1001 --capture-frames 7"), 0) << output();
    std::string wav = read_bytes(dir_ / "audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 24), 44100u) << "sample rate";
    EXPECT_EQ(le32(wav, 32) & 0xFFFFu, 4u) << "16-bit stereo frames";
    EXPECT_EQ(le32(wav, 40), 5150u * 4u) << "round(7 * 44100 * 1001 / 60000) = 5150 sample frames";
    EXPECT_EQ(le32(wav, 4), 36u + 5150u * 4u);
    EXPECT_EQ(wav.size(), 44u + 5150u * 4u);
    EXPECT_NE(output().find("capture: frame 7,"), std::string::npos) << "progress line: " << output();
}

TEST_F(CaptureRun, VideoThroughFfmpegHasTheScaledFramesAndTheAudio) {
    if (!on_path("ffmpeg") || !on_path("ffprobe")) GTEST_SKIP() << "needs ffmpeg (scripts/install-deps.sh)";
    const fs::path video = dir_ / "show.mp4";
    ASSERT_EQ(run("--capture-video " + video.string() + " --fps 10 --capture-frames 15 --capture-scale 2"), 0)
        << output();
    std::string probe_cmd = "ffprobe -v error -show_entries stream=codec_type,width,height,nb_frames,duration "
                            "-of compact " + video.string() + " >" + (dir_ / "probe.txt").string();
    ASSERT_EQ(std::system(probe_cmd.c_str()), 0);
    std::string probe = read_bytes(dir_ / "probe.txt");
    EXPECT_NE(probe.find("codec_type=video|width=640|height=400"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=15"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=1.5"), std::string::npos) << "15 frames at 10 per second: " << probe;
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".show.mp4.raydemo-"), std::string::npos)
            << "scratch directory left behind: " << e.path();
}

TEST_F(CaptureRun, MissingFfmpegIsAClearErrorAndAFailure) {
    fs::create_directories(dir_ / "empty");
    int code = run("--capture-video " + (dir_ / "show.mp4").string() + " --capture-frames 2",
                   "PATH=" + (dir_ / "empty").string());
    EXPECT_EQ(code, 1) << output();
    EXPECT_NE(output().find("ffmpeg: it is not on PATH"), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(dir_ / "show.mp4"));
}
