// Frame-exact capture: the sample-count rule, the frame-rate option, and real
// short captures by the program (determinism, WAV length, row times, the
// video through ffmpeg and its absence).
#include <gtest/gtest.h>


#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/capture.h"
#include "bad_inputs.h"
#include "needed_tools.h"
#include "png_file.h"
#include "show_data.h"
#include "test_dir.h"
#include "app/options.h"
#include "engine/scene/quadric.h"
#include "engine/timeline/timeline.h"
#include "platform/module_decoder.h"
#include "show/show_frame.h"
#include "show/show_script.h"
#include "show/show_state.h"

namespace {

namespace fs = std::filesystem;

// A PNG as 8-bit RGB, its size in w and h; empty if it cannot be read.
std::vector<uint8_t> load_png(const fs::path& path, uint32_t* w, uint32_t* h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    // On this way out w and h keep what the caller put in them.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    // The format is set between reading the header and reading the pixels: libpng then converts
    // whatever layout the file has, and PNG_IMAGE_SIZE below depends on it. A 320 x 200 picture
    // takes 192000 bytes.
    image.format = PNG_FORMAT_RGB;
    *w = image.width;
    *h = image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps. If decoding fails here, w and h are
    // already set, so a caller has to look at the vector to tell failure from success.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    return rgb;
}

// Collects standard output alone and drops the exit status, so a command that cannot run and one
// that prints nothing both give an empty string.
std::string run_text(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// A file that cannot be opened reads as an empty string, not as an error. Two missing files would
// therefore compare equal, and callers that need the content check for it first.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads four bytes, lowest first; the caller makes sure that at + 3 lies inside b. The step
// through uint8_t matters where char is signed: in 44100 (44 AC 00 00 in hex) the AC would
// otherwise spread its sign over the upper bytes.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

}  // namespace

// The count is rounded once for the whole run, not frame by frame: seven NTSC frames rounded
// singly would make 7 * 736 = 5152 samples, where the rule gives 5150.
TEST(CaptureSamples, NFramesHoldRoundedNTimes44100OverFSamples) {
    // Hand-computed: 44100 / (60000/1001) = 735.735 samples per frame.
    struct case_row { int64_t num, den, frames, samples; };
    const case_row cases[] = {
        {50, 1, 1, 882},          {50, 1, 9000, 7938000},
        {60, 1, 1, 735},          {60, 1, 11521, 8467935},
        {60000, 1001, 1, 736},    // 735.735 rounds up
        {60000, 1001, 2, 1471},   // 1471.47 rounds down
        {60000, 1001, 7, 5150},   // 5150.145
        {60000, 1001, 100, 73574},  // 73573.5: a half rounds up
        {60000, 1001, 1000, 735735},
        {60000, 1001, 0, 0},
    };
    for (const case_row& c : cases)
        EXPECT_EQ(capture_samples_before(c.frames, c.num, c.den, 44100), c.samples)
            << c.frames << " frames at " << c.num << "/" << c.den;
}

TEST(CaptureSamples, EachFrameCarriesTheFloorOrCeilingAndFractionsCarryOver) {
    struct frame_rate { int64_t num, den; int64_t low; };
    for (frame_rate r :
         {frame_rate{50, 1, 882}, frame_rate{60, 1, 735}, frame_rate{60000, 1001, 735}, frame_rate{30000, 1001, 1471}}) {
        // A frame's own share is the difference between two running totals, and the total before
        // the first frame is 0.
        int64_t previous = 0;
        // At 60000/1001 this is about 55 minutes of video, long enough for a drift in the sum to
        // show. At 30000/1001 a frame is worth 1471.47 samples, so the shares are 1471 or 1472.
        for (int64_t n = 1; n <= 200000; ++n) {
            int64_t s = capture_samples_before(n, r.num, r.den, 44100);
            int64_t chunk = s - previous;
            // ASSERT ends the test at the first bad frame instead of reporting up to 200000 of
            // them. Chunk n belongs to frame n - 1, as frames are numbered from 0.
            ASSERT_TRUE(chunk == r.low || chunk == r.low + 1) << "frame " << n - 1 << " at " << r.num << "/" << r.den
                                                             << " carries " << chunk << " samples";
            previous = s;
        }
    }
}

TEST(CaptureOptions, FrameRatesAndTheirErrors) {
    struct case_row { const char* text; bool ok; int64_t num, den; };
    // Accepted rates come back in lowest terms: 59.94 is 5994/100 and becomes 2997/50, and 120/2
    // becomes 60/1. The limits are tried from both sides, with 1 and 1000 allowed and 999/1000 and
    // 1001 refused.
    const case_row cases[] = {
        {"60", true, 60, 1},           {"50", true, 50, 1},      {"60000/1001", true, 60000, 1001},
        {"59.94", true, 2997, 50},     {"120/2", true, 60, 1},   {"1", true, 1, 1},
        {"1001/1000", true, 1001, 1000}, {"0.5", false, 0, 0},  {"999/1000", false, 0, 0},
        {"1/999999999", false, 0, 0},  // below a frame a second a capture is absurd
        {"1000", true, 1000, 1},       {"1001", false, 0, 0},    {"0", false, 0, 0},
        {"-60", false, 0, 0},          {"60/0", false, 0, 0},    {"1e2", false, 0, 0},
        {"60.", false, 0, 0},          {"abc", false, 0, 0},     {"", false, 0, 0},
        {"/1001", false, 0, 0},        {"60 ", false, 0, 0},
    };
    for (const case_row& c : cases) {
        int64_t num = 0, den = 0;
        EXPECT_EQ(parse_frame_rate(c.text, &num, &den), c.ok) << '"' << c.text << '"';
        // For a refused text the test asks nothing of num and den.
        if (c.ok) {
            EXPECT_EQ(num, c.num) << c.text;
            EXPECT_EQ(den, c.den) << c.text;
        }
    }
}

// Tests the planning and the frame clock inside the test process, without running the program or
// drawing pictures. The WAVs and modules go to a fresh directory that is removed even after a
// failure.
class CapturePlan : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_plan_");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The capture's two passes over a module: the planned frames with their
    // audio in a WAV, then each frame's row_time as the capture takes it.
    std::vector<float> plan(const std::string& module, int64_t num, int64_t den, int64_t max_frames,
                            const std::string& wav_name, int64_t* samples) {
        module_decoder decoder;
        // The helper returns a value, so it cannot use ASSERT, which needs a void function. A
        // failed step is recorded and the code goes on.
        EXPECT_TRUE(decoder.load(module.c_str())) << decoder.error();
        decoder.start(capture_rate);
        wav_writer wav;
        EXPECT_TRUE(wav.open((dir_ / wav_name).string(), capture_rate, 2));
        int64_t frames = 0;
        std::string error;
        EXPECT_TRUE(plan_capture(decoder, num, den, max_frames, end_row(), &wav, &frames, &error)) << error;
        EXPECT_TRUE(wav.close());
        *samples = wav.frames_written();
        // The planning pass has already played the music, so the decoder is started again, at the
        // same rate, before the clock goes through it from the beginning.
        decoder.start(capture_rate);
        capture_timeline clock(decoder, num, den, nullptr);
        // One time per planned frame: the clock must deliver exactly as many as the first pass
        // counted, and a failure on the way is reported with its error text.
        std::vector<float> times(static_cast<size_t>(frames));
        for (float& t : times) EXPECT_TRUE(clock.next_frame(&t, &error)) << error;
        return times;
    }
    // Finds the first script event whose target is the byte offset of quit_flag in show_record and
    // returns the row where it starts. Without such an event the result is 0, which the test of
    // the show's end rejects before it plans anything.
    static float end_row() {
        for (const tlevent& e : show_script)
            if (e.target == static_cast<intptr_t>(offsetof(show_record, quit_flag))) return e.start;
        return 0.0f;
    }
    fs::path dir_;
};

TEST_F(CapturePlan, TheShowsLastFrameIsTheOneInWhichTheScriptQuits) {
    ASSERT_GT(end_row(), 0.0f);
    const std::string module = std::string(RAYDEMO_DATA_DIR) + "/testrmxb.xm";
    int64_t samples = 0;
    // The 0 sets no frame limit, so the plan runs until the script's end row.
    const std::vector<float> times = plan(module, 10, 1, 0, "show.wav", &samples);
    const int64_t frames = static_cast<int64_t>(times.size());
    ASSERT_GT(frames, 1000) << "about 192 s at 10 frames a second";
    EXPECT_EQ(samples, capture_samples_before(frames, 10, 1, capture_rate));

    // The script itself, stepped over the planned rows, ends the show in the last one.
    const auto show = built_show_data().new_show();
    // The steps work on the state that the setup leaves, so this comes once, before the first row.
    show_setup(*show);
    for (int64_t n = 0; n < frames; ++n) {
        show_step(*show, times[static_cast<size_t>(n)]);
        // Checked both ways on every frame: a flag raised too early fails at that frame, and one
        // that is still clear at the end fails at frames - 1.
        ASSERT_EQ(show->quit_flag != 0, n == frames - 1) << "frame " << n << " at row " << show->tl.row_time;
    }

    // A frame limit cuts the plan, and the audio with it, in the middle of a
    // tick: the same samples as the long capture's first ones.
    const std::vector<float> seven = plan(module, 60000, 1001, 7, "seven.wav", &samples);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(samples, 5150);
    // Six NTSC frames last just over 0.1 s, one step of the slower plan. Frame 5 starts at 0.083
    // s, before times[1] at 0.1 s, and frame 6 at 0.1001 s, before times[2] at 0.2 s, so their
    // rows cannot lie later.
    for (size_t n = 0; n < 7; ++n) EXPECT_LE(seven[n], times[n / 6 + 1]);
    const std::string long_wav = read_bytes(dir_ / "show.wav"), short_wav = read_bytes(dir_ / "seven.wav");
    ASSERT_EQ(short_wav.size(), 44u + 5150u * 4u);
    // The first 44 bytes are the header, which holds the lengths and so differs between the two
    // files. After it 5150 sample frames of 4 bytes, 20600 bytes in all, must agree.
    EXPECT_EQ(short_wav.substr(44), long_wav.substr(44, 5150 * 4));
}

// Where the module jumps back, the capture's clock holds still until the
// music passes where it was, as the live clock does, and then goes on.
TEST_F(CapturePlan, TheClockNeverGoesBackWhereTheModuleJumpsBack) {
    // held_at is the row from which repeated times count as holding, so that a repeat earlier in
    // the module cannot satisfy the test.
    struct case_row { const char* name; bad_inputs::bytes module; float held_at; };
    const case_row cases[] = {
        {"pattern loop (E6F at row 63)", bad_inputs::silent_xm_with_effect(1, 63, 0x0E, 0x6F), 63.0f},
        {"jump to an earlier order", bad_inputs::xm_jumping_to_an_earlier_order(), 144.0f},
    };
    for (const case_row& c : cases) {
        const fs::path path = dir_ / "jumps.xm";
        ASSERT_TRUE(write_bytes(path.string(), c.module));
        int64_t samples = 0;
        // 1200 frames at 10 a second are two minutes of music, and the frame limit is what ends
        // the plan, as the size check below confirms.
        const std::vector<float> times = plan(path.string(), 10, 1, 1200, "jumps.wav", &samples);
        ASSERT_EQ(times.size(), 1200u);
        int held = 0, back = 0;
        for (size_t n = 1; n < times.size(); ++n) {
            // Counted rather than asserted on the spot, so that the message can give the number of
            // backward steps in the whole run.
            if (times[n] < times[n - 1]) ++back;
            if (times[n] == times[n - 1] && times[n] >= c.held_at) ++held;
        }
        EXPECT_EQ(back, 0) << c.name << ": frames whose row lies before the one of the frame before";
        // More than 40 repeats at 0.1 s each make over four seconds of standing still.
        EXPECT_GT(held, 40) << c.name << ": the clock holds while the music plays rows it has passed";
        // This catches a clock that stops for good: after the pattern loop it has to get beyond
        // row 127, after the jump beyond row 208.
        EXPECT_GT(times.back(), c.held_at + 64.0f) << c.name << ": and goes on after them";
    }
}

TEST(CaptureLines, ProgressAndSummary) {
    struct case_row { int64_t done, total; double elapsed, framing; const char* line; };
    // Speed and time left come from the framing seconds, not from the elapsed ones: 1152 frames in
    // 4.0 s are 288 fps, and the other 10369 need 36 s. Counting all 5.0 s would give 230 fps and
    // 0:45. With no frame done there is no rate to divide by, hence the question mark.
    const case_row cases[] = {
        {0, 11521, 1.2, 0.0, "capture: frame 0/11521 (0.0%), 0 fps, 0:01 elapsed, about ? left"},
        {1152, 11521, 5.0, 4.0, "capture: frame 1152/11521 (10.0%), 288 fps, 0:05 elapsed, about 0:36 left"},
        {11521, 11521, 41.0, 40.0, "capture: frame 11521/11521 (100.0%), 288 fps, 0:41 elapsed, done"},
    };
    for (const case_row& c : cases) EXPECT_EQ(capture_progress_line(c.done, c.total, c.elapsed, c.framing), c.line);
    // 11521 / 60 is 192.017 s, shown as 3:12.02. Sizes use decimal units, so 250123 bytes are
    // 250.1 kB.
    EXPECT_EQ(capture_summary_line(11521, 60, 1, 38.4, {{"show.mp4", 45300000}, {"frames", 250123}}),
              "capture: 11521 frames, 3:12.02 at 60 fps, written in 0:38: show.mp4 (45.3 MB), frames (250.1 kB)");
}

TEST(CaptureEncoding, OneFfmpegRunPerContainer) {
    auto has = [](const std::vector<std::string>& args, const std::vector<std::string>& run) {
        // The words must stand next to each other in this order, so an option counts only together
        // with its own value.
        return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
    };
    std::vector<std::string> mp4 = capture_ffmpeg_arguments("ffmpeg", video_container::mp4, 640, 400, 60000, 1001,
                                                             "a.wav", "out.mp4");
    // Names are files, never protocols: "2026-12-21T12:30/a.wav" reached ffmpeg as a URL.
    EXPECT_TRUE(has(mp4, {"-video_size", "640x400", "-framerate", "60000/1001", "-i", "pipe:0", "-i", "file:a.wav"}));
    EXPECT_TRUE(has(mp4, {"-c:v", "libx264"}));
    EXPECT_TRUE(has(mp4, {"-c:a", "aac"}));
    EXPECT_TRUE(has(mp4, {"-movflags", "+faststart"}));
    EXPECT_TRUE(has(mp4, {"-metadata", "title=raydemo"}));
    // ffmpeg applies output options to the file named after them, so the output name has to close
    // the list.
    EXPECT_EQ(mp4.back(), "file:out.mp4");
    EXPECT_TRUE(has(mp4, {"-f", "mp4"})) << "the container from the name the user gave";
    // BT.709 converted and tagged, at limited range.
    EXPECT_TRUE(has(mp4, {"-vf", "scale=out_color_matrix=bt709:out_range=tv"}));
    // Tags change no pixel. A player picks its conversion by them, so they must name the matrix
    // and range that the filter above really produced.
    EXPECT_TRUE(has(mp4, {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                          "-color_range", "tv"}));
    std::vector<std::string> webm = capture_ffmpeg_arguments("ffmpeg", video_container::webm, 320, 200, 60, 1,
                                                              "a.wav", "out.webm");
    EXPECT_TRUE(has(webm, {"-c:v", "libvpx-vp9"}));
    EXPECT_TRUE(has(webm, {"-c:a", "libopus"}));
    EXPECT_FALSE(has(webm, {"-movflags", "+faststart"})) << "WebM has no such flag";
    // x264 on two threads for small frames, on as many as it likes for large ones.
    EXPECT_TRUE(has(mp4, {"-threads", "2"}));
    EXPECT_FALSE(has(capture_ffmpeg_arguments("ffmpeg", video_container::mkv, 1920, 1080, 60, 1, "a.wav", "out.mkv"),
                     {"-threads", "2"}));
    // These lists are what an ffmpeg must offer for a container, so they have to match the codecs
    // in the arguments above. Matroska takes the same pair as MP4.
    EXPECT_EQ(capture_encoders(video_container::mkv), (std::vector<std::string>{"libx264", "aac"}));
    EXPECT_EQ(capture_encoders(video_container::webm), (std::vector<std::string>{"libvpx-vp9", "libopus"}));
}

// Runs the built program through the shell, as a user would, and judges it by its exit code, its
// printed text and the files it leaves in dir_.
class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_capture_");
    }
    void TearDown() override {
        // After a failure the captured files stay on disk for a look at them.
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The program with these arguments and the generated data; its exit code.
    int run(const std::string& args, const std::string& env = "") {
        // The env text stands before the program as a shell assignment, so it holds for that one
        // run and leaves the test's own environment alone. Nothing is quoted: paths and arguments
        // must be free of spaces and characters special to the shell.
        std::string cmd = env + " " + RAYDEMO_BINARY + " --data " + RAYDEMO_DATA_DIR + " " + args + " >" +
                          (dir_ / "out.txt").string() + " 2>&1";
        int status = std::system(cmd.c_str());
        // A status that is no normal exit becomes -1. A shell may also report a program killed by
        // a signal as a code above 128, so callers that expect 0 notice either.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Holds both output streams of the latest run, since each run overwrites the file.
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
        // Must come before the comparison, because a frame missing from both captures would read
        // as two equal empty strings.
        ASSERT_FALSE(a.empty()) << file;
        EXPECT_EQ(a, read_bytes(dir_ / "b" / file)) << file << " differs between the two captures";
        frames.push_back(a);
    }
    EXPECT_FALSE(fs::exists(dir_ / "a" / "frame_00010.png")) << "--capture-frames 10 stops after ten";
    EXPECT_NE(frames.front(), frames.back()) << "the show moves on during the capture";
    std::string wav = read_bytes(dir_ / "a" / "audio.wav");
    EXPECT_EQ(wav, read_bytes(dir_ / "b" / "audio.wav")) << "audio differs between the two captures";
    // A frame at 5 per second carries 44100 / 5 = 8820 samples of 4 bytes, so the file is 352844
    // bytes long with its header.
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
    // Exact comparison works because multiples of 1/256 are exact in a float; rows.txt has to
    // print enough digits for them to come back unchanged.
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
    // Bytes 32 and 33 hold the size of a sample frame and the next two the bits per sample, so the
    // mask drops the upper half.
    EXPECT_EQ(le32(wav, 32) & 0xFFFFu, 4u) << "16-bit stereo frames";
    EXPECT_EQ(le32(wav, 40), 5150u * 4u) << "round(7 * 44100 * 1001 / 60000) = 5150 sample frames";
    // The RIFF size leaves out its own 8 bytes: 36 + 20600 = 20636 for a file of 20644.
    EXPECT_EQ(le32(wav, 4), 36u + 5150u * 4u);
    EXPECT_EQ(wav.size(), 44u + 5150u * 4u);
    EXPECT_NE(output().find("capture: frame 7/7 (100.0%),"), std::string::npos) << "progress line: " << output();
    EXPECT_NE(output().find("capture: 7 frames, 0:00.12 at 59.940 fps, written in "), std::string::npos) << output();
}

TEST_F(CaptureRun, VideosOfEachCodecHoldTheScaledFramesTheAudioAndATitle) {
    NEED_TOOLS("ffmpeg", "ffprobe");
    struct case_row { const char* name; const char* video_codec; const char* audio_codec; };
    fs::create_directories(dir_ / "out");  // a missing folder is never made
    for (case_row c : {case_row{"show.mp4", "h264", "aac"}, case_row{"show.webm", "vp9", "opus"}}) {
        const fs::path video = dir_ / "out" / c.name;
        ASSERT_EQ(run("--capture-video " + video.string() + " --fps 10 --capture-frames 15 --capture-scale 2"), 0)
            << output();
        // -count_frames decodes the stream, so nb_read_frames is what can really be read and not
        // what the container claims. The compact format puts a stream's fields on one line joined
        // by bars, which the searches below rely on.
        std::string probe_cmd = "ffprobe -v error -count_frames -show_entries "
                                "stream=codec_name,codec_type,width,height,nb_read_frames:format=duration:"
                                "format_tags=title -of compact " + video.string() + " >" + (dir_ / "probe.txt").string();
        ASSERT_EQ(std::system(probe_cmd.c_str()), 0) << c.name;
        std::string probe = read_bytes(dir_ / "probe.txt");
        EXPECT_NE(probe.find(std::string("codec_name=") + c.video_codec + "|codec_type=video|width=640|height=400"),
                  std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=15"), std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("codec_name=") + c.audio_codec + "|codec_type=audio"), std::string::npos)
            << probe;
        // Matches the beginning of the number, so 1.500000 passes and so does a slightly longer
        // 1.508000 from audio padding.
        EXPECT_NE(probe.find("duration=1.5"), std::string::npos) << "15 frames at 10 per second: " << probe;
        EXPECT_NE(probe.find("tag:title=raydemo"), std::string::npos) << probe;
        for (const auto& e : fs::directory_iterator(dir_ / "out"))
            EXPECT_EQ(e.path().filename().string().find(".raydemo-"), std::string::npos)
                << "scratch directory left behind: " << e.path();
        EXPECT_NE(output().find("capture: 15 frames, 0:01.50 at 10 fps"), std::string::npos) << output();
        EXPECT_NE(output().find(video.string() + " ("), std::string::npos) << "the summary names the file";
    }
    // An MP4 a web player can start before it has all of it: the index comes first.
    std::string mp4 = read_bytes(dir_ / "out" / "show.mp4");
    ASSERT_NE(mp4.find("moov"), std::string::npos);
    EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
}

TEST_F(CaptureRun, ScaledPngFramesRepeatEachPixel) {
    ASSERT_EQ(run("--capture " + (dir_ / "x1").string() + " --fps 5 --capture-frames 3"), 0) << output();
    ASSERT_EQ(run("--capture " + (dir_ / "x3").string() + " --fps 5 --capture-frames 3 --capture-scale 3"), 0)
        << output();
    // Scaling may change the pictures alone: rows and audio must stay the same to the byte.
    EXPECT_EQ(read_bytes(dir_ / "x1" / "rows.txt"), read_bytes(dir_ / "x3" / "rows.txt"));
    EXPECT_EQ(read_bytes(dir_ / "x1" / "audio.wav"), read_bytes(dir_ / "x3" / "audio.wav"));
    rgb_image x1, x3;
    ASSERT_TRUE(read_png(dir_ / "x1" / "frame_00002.png", &x1));
    ASSERT_TRUE(read_png(dir_ / "x3" / "frame_00002.png", &x3));
    const uint32_t w1 = x1.width, w3 = x3.width, h3 = x3.height;
    const std::vector<uint8_t>& one = x1.rgb;
    const std::vector<uint8_t>& three = x3.rgb;
    // The sizes are settled before the loop, which uses them to index both pictures.
    ASSERT_EQ(w1, 320u);
    ASSERT_EQ(w3, 960u);
    ASSERT_EQ(h3, 600u);
    // Each source pixel becomes a 3 x 3 block, so the last one, (959, 599), must equal (319, 199)
    // of the small frame. ASSERT stops at the first mismatch among 1.7 million values.
    for (uint32_t y = 0; y < h3; ++y)
        for (uint32_t x = 0; x < w3; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(three[(y * w3 + x) * 3 + c], one[((y / 3) * w1 + x / 3) * 3 + c]) << x << "," << y;
}

TEST_F(CaptureRun, OutputsAndFfmpegAreCheckedBeforeTheFirstFrame) {
    // A stand-in ffmpeg that knows only H.264 and AAC and fails any encoding.
    fs::create_directories(dir_ / "bin");
    // Asked for its encoders, the script lists two and succeeds. On other calls it takes up to
    // 1000 bytes of input and exits with 1, so the encoder breaks after the capture has begun
    // feeding it.
    std::ofstream(dir_ / "bin" / "ffmpeg") << "#!/bin/sh\n"
                                              "case \"$*\" in *-encoders*) echo ' V..... libx264 H.264'; "
                                              "echo ' A..... aac AAC'; exit 0;; esac\n"
                                              "head -c 1000 >/dev/null; echo 'encoder broke' >&2; exit 1\n";
    // A file written by ofstream is not executable, and the search along PATH would not accept it.
    fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
    const std::string path = "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin";
    // A plain file in the place of a folder makes any path below it impossible to create, whatever
    // rights the test runs with.
    std::ofstream(dir_ / "file") << "not a directory";
    struct case_row { std::string args; const char* error_part; };
    // The last row ends in a slash, so no file name is left from which to take an extension,
    // although the text contains .mp4.
    const case_row cases[] = {
        {"--capture-video " + (dir_ / "v.webm").string(), "has no libvpx-vp9 encoder"},
        {"--capture-video " + (dir_ / "file" / "v.mp4").string(), "is not a folder"},
        {"--capture " + (dir_ / "file" / "frames").string(), "cannot make the folder"},
        {"--capture-video " + (dir_ / "none" / "v.mp4").string(), "does not exist"},  // never made
        {"--capture " + (dir_ / "none" / "frames").string(), "does not exist"},
        {"--capture-video " + dir_.string() + "/file.mp4/", "cannot tell the format"},
    };
    for (const case_row& c : cases) {
        int code = run(c.args + " --capture-frames 30", path);
        EXPECT_NE(code, 0) << c.args;
        EXPECT_NE(output().find(c.error_part), std::string::npos) << c.args << ": " << output();
        // The progress lines begin with this text, so its absence shows that the error came before
        // the capture reported a frame.
        EXPECT_EQ(output().find("capture: frame"), std::string::npos) << "no frame before the check: " << output();
    }
    EXPECT_FALSE(fs::exists(dir_ / "v.webm"));

    // An encoder that fails on the way leaves no broken file and no scratch behind.
    EXPECT_EQ(run("--capture-video " + (dir_ / "v.mp4").string() + " --capture-frames 30", path), 1) << output();
    EXPECT_NE(output().find("ffmpeg"), std::string::npos) << output();
    // Just the test's own script folder, plain file and output text may remain; a partial v.mp4 or
    // a scratch directory under any name fails here.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename() == "bin" || e.path().filename() == "file" || e.path().filename() == "out.txt")
            << "left behind: " << e.path();
}

TEST_F(CaptureRun, MissingFfmpegIsAClearErrorAndAFailure) {
    fs::create_directories(dir_ / "empty");
    int code = run("--capture-video " + (dir_ / "show.mp4").string() + " --capture-frames 2",
                   "PATH=" + (dir_ / "empty").string());
    EXPECT_EQ(code, 1) << output();
    EXPECT_NE(output().find("ffmpeg: it is not on PATH"), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(dir_ / "show.mp4"));
}

// A player shows the video in the PNGs' colours: the stream says BT.709 at
// limited range, and a frame decoded the way it says (ffmpeg reads the tags)
// lies within about a level of its PNG on average. Encoded with the
// converter's default BT.601 and tagged 709, frame 40 (the golden ring) is
// off by more than twice as much.
TEST_F(CaptureRun, VideoColoursAreThePngsUnderTheTaggedBt709) {
    NEED_TOOLS("ffmpeg", "ffprobe");
    const fs::path video = dir_ / "show.mp4";
    // One run writes the PNGs and the video, so both come from the same frames. Numbering starts
    // at 0, so 41 frames are needed to reach frame 40, which at 1 fps lies 40 s into the show.
    ASSERT_EQ(run("--capture " + (dir_ / "frames").string() + " --capture-video " + video.string() +
                  " --fps 1 --capture-frames 41"),
              0)
        << output();
    const std::string tags = run_text("ffprobe -v error -select_streams v:0 -show_entries "
                                               "stream=color_space,color_primaries,color_transfer,color_range "
                                               "-of default=noprint_wrappers=1 " + video.string());
    for (const char* tag : {"color_space=bt709", "color_primaries=bt709", "color_transfer=bt709", "color_range=tv"})
        EXPECT_NE(tags.find(tag), std::string::npos) << tags;
    const fs::path raw = dir_ / "frame40.rgb";
    // The single quotes keep the shell away from the parentheses, and the backslash keeps ffmpeg
    // from taking the comma as the start of another filter. Raw rgb24 has no header, so a byte's
    // place in it is the same as in the PNG's pixels.
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + video.string() +
                           " -vf 'select=eq(n\\,40)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + raw.string())
                              .c_str()),
              0);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> png = load_png(dir_ / "frames" / "frame_00040.png", &w, &h);
    const std::string decoded = read_bytes(raw);
    // 192000 bytes. A PNG that could not be read gives an empty vector and stops here, before the
    // loops index into it.
    ASSERT_EQ(png.size(), size_t{320} * 200 * 3);
    ASSERT_EQ(decoded.size(), png.size());
    // Colours over 8 x 8 blocks, so that the chroma's half resolution at
    // edges does not hide a shift of the whole picture.
    double error = 0, level = 0;
    int blocks = 0;
    // 25 rows of 40 blocks make 1000 blocks, or 3000 averages over the three colours.
    for (int by = 0; by < 200; by += 8)
        for (int bx = 0; bx < 320; bx += 8, ++blocks)
            for (int c = 0; c < 3; ++c) {
                double a = 0, b = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        a += png[(static_cast<size_t>(y) * 320 + x) * 3 + c];
                        b += static_cast<uint8_t>(decoded[(static_cast<size_t>(y) * 320 + x) * 3 + c]);
                    }
                // The sums are subtracted before abs, so errors of opposite sign inside a block
                // cancel while a shift of the whole block stays: 64 pixels off by 2 levels give
                // 128 / 64 = 2.
                error += std::abs(a - b) / 64;
                level += a / 64;
            }
    // A black frame would look the same under either matrix and pass the error check for nothing,
    // so the picture has to be bright enough first.
    EXPECT_GT(level / (3.0 * blocks), 20.0) << "a frame with colour in it";
    // About 1.1 levels as encoded; 2.5 with BT.601 tagged as 709.
    EXPECT_LT(error / (3.0 * blocks), 1.6) << "mean error in 8-bit levels";
}
