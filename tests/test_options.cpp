// The command line and the configuration file: values, short forms, one-line
// errors, refused combinations, and the file read first with the command line
// winning.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Everything one parse gives back, so a test can look at the outcome, the options and the text
// together. What message holds depends on outcome: the one-line error, the help text or the
// version text.
struct parsed {
    parse_outcome outcome;
    program_options options;
    std::string message;
};

// Runs parse_options as main would, on a command line built from args. The program's name goes in
// front as argv[0], so parse({"--scale", "2"}) passes three words. config stands for the default
// configuration file's path, and tests that need no file leave it empty. Each call starts from a
// new program_options, so nothing set by one parse shows in the next.
parsed parse(std::vector<const char*> args, const std::string& config = "") {
    std::vector<const char*> argv = {"raydemo"};
    argv.insert(argv.end(), args.begin(), args.end());
    parsed p;
    // The count is passed along with the pointers, and the vector has no null pointer at its end,
    // so the parser must stop at argc. The strings are borrowed: those in args must live until the
    // call returns.
    p.outcome = parse_options(static_cast<int>(argv.size()), argv.data(), config, &p.options, &p.message);
    return p;
}

// The command line as one string for failure messages. Each word is followed by a space, the last
// one too, which is why the messages append "-> " without a space of its own.
std::string joined(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args) s += std::string(a) + " ";
    return s;
}

// Base of the tests that need files on disk. GoogleTest builds a new object for each test and runs
// SetUp and TearDown around it, so files written by one test are gone before the next begins.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_options_");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes text under the test's directory and returns the full path to hand to parse. A second
    // call with the same name replaces the contents, which the loops over bad files rely on. The
    // stream is a temporary, closed at the end of its statement, so the file is complete before
    // the path is returned. The string's whole length is written, so zero bytes inside it survive.
    std::string write(const std::string& text, const std::string& name = "raydemo.conf") {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

}  // namespace

// Goes through the ways of giving a value, then the mode that follows from them: nothing given
// runs live, --rows runs offline and --capture runs a capture. p is assigned anew for each command
// line, so the checks below a parse concern that parse alone.
TEST(Options, DefaultsAndValuesInLongShortAndEqualsForms) {
    parsed p = parse({});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.display, display_choice::ask);
    EXPECT_EQ(p.options.scale, 0) << "fitted to the desktop unless asked";
    EXPECT_TRUE(p.options.vsync) << "vsync is on by default";
    EXPECT_EQ(p.options.mode(), run_mode::live);

    // Mixes the forms in one line: a short flag, a short option with its value as the next word, a
    // long option with "=", and a long option with its value as the next word.
    p = parse({"-f", "-s", "3", "-d", "some/data", "-l", "--aspect=4:3", "--no-vsync", "--screenshot-dir", "shots"});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.display, display_choice::fullscreen);
    EXPECT_EQ(p.options.scale, 3);
    EXPECT_EQ(p.options.data_dir, "some/data");
    EXPECT_TRUE(p.options.loop);
    EXPECT_TRUE(p.options.crt_aspect);
    EXPECT_FALSE(p.options.vsync);
    EXPECT_EQ(p.options.screenshot_dir, "shots");

    // The value of --rows begins with a dash here and must still be taken as a value. Only a word
    // that is itself an option, as in "--dump --rows", is refused in that place.
    p = parse({"--rows", "-2:1.5:0.25", "--dump", "out", "--every", "3"});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.mode(), run_mode::offline);
    // Comparing doubles with == works here because -2, 1.5 and 0.25 have exact binary forms. A
    // step such as 0.1 would need care.
    EXPECT_EQ(p.options.rows_first, -2.0);
    EXPECT_EQ(p.options.rows_last, 1.5);
    EXPECT_EQ(p.options.rows_step, 0.25);
    EXPECT_EQ(p.options.every, 3);

    // A flag takes a value after "=": true, false, yes, no, on, off, 1 or 0.
    p = parse({"--loop=false", "--vsync=off", "--integer-scaling=YES", "--no-sound=1"});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_FALSE(p.options.loop);
    EXPECT_FALSE(p.options.vsync);
    // The words for true and false are read without regard to case, hence YES in capitals.
    EXPECT_TRUE(p.options.integer_scaling);
    EXPECT_TRUE(p.options.no_sound);
    p = parse({"--no-vsync=false"});
    EXPECT_TRUE(p.options.vsync) << "a negation set to false";

    p = parse({"--capture", "d", "--capture-video", "v.MKV", "--fps", "59.94", "--capture-scale", "2",
               "--capture-frames", "7"});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    // --capture and --capture-video may be given together and make one capture run.
    EXPECT_EQ(p.options.mode(), run_mode::capture);
    // A decimal rate is kept as an exact fraction in lowest terms: 59.94 is 5994/100, and dividing
    // both by 2 gives 2997/50.
    EXPECT_EQ(p.options.fps_num, 2997);
    EXPECT_EQ(p.options.fps_den, 50);
    EXPECT_EQ(p.options.capture_scale, 2);
    EXPECT_EQ(p.options.capture_frames, 7);
    EXPECT_EQ(container_of(p.options.capture_video), video_container::mkv);

    // The viewer's start row and window; the benchmark's rows, its own or --rows' in either order.
    p = parse({"--start", "700", "--geometry", "960x600-10+20"});
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.start_row, 700.0);
    EXPECT_EQ(window_geometry_text(p.options.geometry), "960x600-10+20");
    // The sign before each number picks the edge it is measured from. In "960x600-10+20" the minus
    // puts X 10 from the right, and the plus puts Y 20 from the top.
    EXPECT_TRUE(p.options.geometry.from_right && !p.options.geometry.from_bottom);
    // The same benchmark with no rows given, with --rows after it and with --rows before it. The
    // last two must end alike, so --benchmark may not overwrite rows that were read earlier.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"--benchmark"},
                                                std::vector<const char*>{"--benchmark", "--rows", "0:64:0.5"},
                                                std::vector<const char*>{"--rows", "0:64:0.5", "--benchmark"}}) {
        p = parse(args);
        ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
        EXPECT_EQ(p.options.mode(), run_mode::offline);
        EXPECT_TRUE(p.options.benchmark);
        // A list of one word is --benchmark alone, which brings its own rows up to 1600 in steps
        // of 1. The other two lists have three words and must keep the 64 and 0.5 typed with
        // --rows.
        EXPECT_EQ(p.options.rows_last, args.size() == 1 ? 1600.0 : 64.0) << args.size();
        EXPECT_EQ(p.options.rows_step, args.size() == 1 ? 1.0 : 0.5) << args.size();
    }
}

// Checks the geometry parser field by field, then that writing and reading agree, then the refused
// texts, and last the step from a geometry to a screen position.
TEST(Options, WindowGeometryReadsAndWritesTheXForms) {
    // One text and the fields it must give. A part left out of the text reads as zero: "+0+0" has
    // width and height 0 but placed true, while "640x400" has a size and placed false. placed is
    // therefore what tells a position of 0,0 from no position at all.
    struct case_row { const char* text; int w, h; bool placed; int x, y; bool right, bottom; };
    const case_row cases[] = {
        {"640x400", 640, 400, false, 0, 0, false, false},
        {"+0+0", 0, 0, true, 0, 0, false, false},
        {"320x200+10+20", 320, 200, true, 10, 20, false, false},
        {"320x200-0-0", 320, 200, true, 0, 0, true, true},
        {"16384x1+32767-32767", 16384, 1, true, 32767, 32767, false, true},
        {"0640x400", 640, 400, false, 0, 0, false, false},
    };
    for (const case_row& c : cases) {
        window_geometry g;
        ASSERT_TRUE(parse_window_geometry(c.text, &g)) << c.text;
        EXPECT_EQ(g.width, c.w) << c.text;
        EXPECT_EQ(g.height, c.h) << c.text;
        EXPECT_EQ(g.placed, c.placed) << c.text;
        EXPECT_EQ(g.x, c.x) << c.text;
        EXPECT_EQ(g.y, c.y) << c.text;
        EXPECT_EQ(g.from_right, c.right) << c.text;
        EXPECT_EQ(g.from_bottom, c.bottom) << c.text;
        // The round trip compares two written forms, not the written form with c.text, because a
        // text such as "0640x400" holds a leading zero that the number 640 does not keep.
        window_geometry back;
        ASSERT_TRUE(parse_window_geometry(window_geometry_text(g), &back)) << c.text;
        EXPECT_EQ(window_geometry_text(back), window_geometry_text(g)) << c.text;
    }
    // Near misses of the accepted forms. 16385 and 32768 lie one above the largest size and offset
    // accepted in the table above, "+10" has an X without a Y, and "640X400" has a capital X. A
    // leading space or a trailing letter is refused too, so the whole text must match.
    for (const char* bad : {"", "x", "640", "640x", "x400", "0x400", "640x400+", "+10", "+-10+0", "640x400+1+2x",
                            "16385x1", "+32768+0", " 640x400", "640X400"}) {
        window_geometry g;
        EXPECT_FALSE(parse_window_geometry(bad, &g)) << "\"" << bad << "\"";
    }
    // "-X-Y": the frame's far corner that far from the screen's.
    window_geometry g;
    ASSERT_TRUE(parse_window_geometry("100x50-10-20", &g));
    int32_t x = 0, y = 0;
    // The frame passed in is 102x75 while the geometry says 100x50, so the results show which size
    // is used. With the frame's, x is 1024 - 102 - 10 = 912 and y is 768 - 75 - 20 = 673.
    geometry_origin(g, 1024, 768, 102, 75, &x, &y);
    EXPECT_EQ(x, 1024 - 102 - 10);
    EXPECT_EQ(y, 768 - 75 - 20);
}

TEST(Options, HelpAndVersionAreOutcomesOfTheirOwn) {
    for (const char* flag : {"-h", "--help"}) {
        // A valid option before the help flag must not hide it: the outcome is help, not run.
        parsed p = parse({"--scale", "2", flag});
        EXPECT_EQ(p.outcome, parse_outcome::help) << flag;
        EXPECT_EQ(p.message, options_help()) << flag;
    }
    for (const char* flag : {"-V", "--version"}) {
        parsed p = parse({flag});
        EXPECT_EQ(p.outcome, parse_outcome::version) << flag;
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the program's name and a space, whatever version follows.
        EXPECT_EQ(p.message.rfind("raydemo ", 0), 0u) << p.message;
    }
    // "--capture " is searched with its trailing space, since without it the longer
    // --capture-video would satisfy the search even if --capture itself were gone from the help.
    std::string help = options_help();
    for (const char* text : {"--fullscreen", "--windowed", "--scale", "--aspect", "--integer-scaling", "--no-vsync",
                             "--no-sound", "--loop", "--screenshot-dir", "--rows", "--dump", "--every", "--capture ",
                             "--capture-video", "--fps", "--capture-scale", "--capture-frames", "--data", "--config",
                             "--version", "Escape", "Alt+Enter", "F11", "Space", "F12", "raydemo.conf", "RAYDEMO_DATA"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// Each command line here has to fail with an error that says what is wrong. The second list holds
// neighbours of the refused combinations that must pass, so a rule made too strict fails as well.
TEST(Options, EveryMistakeIsOneLineThatNamesIt) {
    // error_part is only a piece of the expected message. Rows can therefore name just the part
    // that matters, and wording outside it may change without touching the table.
    struct case_row { std::vector<const char*> args; const char* error_part; };
    // A flag that contradicts itself through its value counts as a contradiction: "--vsync=false
    // --vsync" is refused just as "--no-vsync --vsync" is. Ranges are tried at their edges, such
    // as 1600 for --start, whose last row is 1599, and 0 for --scale, which begins at 1.
    const case_row cases[] = {
        {{"--fast"}, "unknown option \"--fast\""},
        {{"--fulscreen"}, "unknown option \"--fulscreen\"; did you mean --fullscreen?"},
        {{"--capture-vidoe", "v.mp4"}, "did you mean --capture-video?"},
        {{"--no-vsinc=1"}, "did you mean --no-vsync?"},
        {{"--cap", "x"}, "did you mean --capture, --capture-video, --capture-scale or --capture-frames?"},
        {{"-fullscreen"}, "\"-fullscreen\": a long option takes two dashes: --fullscreen"},
        {{"-x"}, "unknown option \"-x\""},
        {{"stray"}, "unexpected argument \"stray\": raydemo takes options only"},
        {{"--data"}, "--data: wants a value (DIR)"},
        {{"--scale"}, "--scale: wants a value (N)"},
        {{"--dump", "--rows", "0:10:1"}, "--dump: wants a value (DIR), not the option \"--rows\""},
        {{"--loop=maybe"}, "--loop: wants no value, or true or false, not \"maybe\""},
        {{"--no-vsync=99999999999999999999"}, "--no-vsync: wants no value, or true or false"},
        {{"--completions", "fish"}, "--completions: wants bash or zsh"},
        // Echoed values never break the line or reach the terminal as they are.
        {{"--capture", "d", "--fps", "1\n2"}, "not \"1\\n2\""},
        {{"--aspect", "\x1b[2J"}, "not \"\\x1b[2J\""},
        {{"--scale", "0"}, "--scale: wants a whole number from 1 to 16, not \"0\""},
        {{"--scale", "2.5"}, "--scale: wants a whole number"},
        {{"--scale", "x"}, "--scale: wants a whole number"},
        {{"--aspect", "5:4"}, "--aspect: wants 4:3 or 16:10"},
        {{"--rows", "0:1600"}, "FIRST:LAST:STEP"},
        {{"--rows", "0:x:1"}, "FIRST:LAST:STEP"},
        {{"--rows", "0:10:nan"}, "FIRST:LAST:STEP"},
        {{"--rows", "0:10:0"}, "STEP must be above 0"},
        {{"--rows", "10:0:1"}, "--rows: \"10:0:1\" renders no frame: FIRST lies above LAST"},
        {{"--rows", "0.1:0.1:1"}, "renders no frame"},  // the float row 0.1 lies above the double 0.1
        {{"--rows", "0:10:1", "--dump", "d", "--every", "0"}, "--every: wants a whole number"},
        {{"--dump", ""}, "--dump: wants a directory, not an empty name"},
        {{"--capture", ""}, "--capture: wants a directory"},
        {{"--data", ""}, "--data: wants a directory"},
        {{"--capture", "d", "--fps", "0"}, "--fps: wants 1 to 1000 frames per second"},
        {{"--capture", "d", "--capture-frames", "1.5"}, "--capture-frames: wants a whole number"},
        {{"--capture-video", "show.avi"}, "use a name ending in .mp4, .mkv or .mov (H.264 + AAC) or .webm (VP9 + Opus)"},
        {{"--capture-video", "show"}, "cannot tell the format of \"show\""},
        {{"--capture-video", "a.mp4/x"}, "cannot tell the format"},
        // Contradictions.
        {{"--fullscreen", "--windowed"}, "--fullscreen and --windowed contradict each other"},
        {{"-w", "-f"}, "--fullscreen and --windowed contradict each other"},
        {{"--no-vsync", "--vsync"}, "--vsync and --no-vsync contradict each other"},
        {{"--vsync=false", "--vsync"}, "contradict each other"},
        {{"--capture", "d", "--rows", "0:10:1"}, "--rows renders on a clock of its own"},
        {{"--capture", "d", "--dump", "e"}, "--dump does not combine with --capture"},
        // Options without effect in the chosen mode.
        {{"--capture", "d", "--windowed"}, "--windowed is for the window; it has no effect with --capture"},
        {{"--capture-video", "v.mp4", "--scale", "2"}, "--scale is for the window; it has no effect with --capture-video"},
        {{"--rows", "0:10:1", "--loop"}, "--loop is for the window; it has no effect with --rows"},
        {{"--rows", "0:10:1", "--no-sound"}, "--no-sound is for the window"},
        {{"--capture", "d", "--every", "2"}, "--every is for --dump; it has no effect with --capture"},
        {{"--fps", "50"}, "--fps is for captures (--capture, --capture-video); it needs --capture or --capture-video"},
        {{"--benchmark", "--dump", "d"}, "--benchmark writes no frames; it does not combine with --dump"},
        {{"--benchmark", "--parallel", "bands"}, "--benchmark renders frame after frame as the window does"},
        {{"--benchmark", "--capture", "d"}, "--benchmark renders on a clock of its own"},
        {{"--benchmark", "--start", "64"}, "--start is for the window; it has no effect with --benchmark"},
        {{"--rows", "0:1:1", "--geometry", "640x400"}, "--geometry is for the window; it has no effect with --rows"},
        {{"--start", "1600"}, "--start: wants a row from 0 to 1599, not \"1600\""},
        {{"--start", "-1"}, "--start: wants a row from 0 to 1599"},
        {{"--start", "12.5"}, "--start: wants a row from 0 to 1599"},
        {{"--geometry", "640x"}, "--geometry: wants WxH, +X+Y or WxH+X+Y"},
        {{"--geometry", "0x400"}, "--geometry: wants WxH"},
        {{"--geometry", "640x400+10"}, "--geometry: wants WxH"},
        {{"--geometry", "640x400+10+20+"}, "--geometry: wants WxH"},
        {{"--geometry", "20000x400"}, "--geometry: wants WxH"},
        {{"--geometry", "+99999+0"}, "--geometry: wants WxH"},
        {{"--capture-scale", "2"}, "--capture-scale is for captures"},
        {{"--capture-frames", "2"}, "--capture-frames is for captures"},
        {{"--every", "2"}, "--every picks the frames of --dump; it needs --dump"},
        {{"--scale", "2", "--scale", "3"}, "--scale is given twice"},
    };
    for (const case_row& c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.outcome, parse_outcome::error) << joined(c.args);
        EXPECT_NE(p.message.find(c.error_part), std::string::npos) << joined(c.args) << "-> " << p.message;
        // Values with line breaks are echoed with escapes, so the row with "1\n2" is the one that
        // would break this check if the value were copied into the message as it is.
        EXPECT_EQ(p.message.find('\n'), std::string::npos) << "one line: " << p.message;
    }
    // What combines.
    for (std::vector<const char*> ok : std::vector<std::vector<const char*>>{
             {"--windowed", "--dump", "d", "--every", "5"},
             {"--capture", "d", "--capture-video", "v.webm", "--capture-scale", "3"},
             {"--rows", "0:10:1", "--data", "x"},
             {"--rows", "0.5:0.5:1"},
             {"--fullscreen", "--fullscreen=true", "--windowed=false"},
             {"--no-vsync", "--vsync=no"},
             {"--capture-video", "v.mov", "--data", "x"}}) {
        // Agreement is no contradiction: "--no-vsync --vsync=no" says the same thing twice, and
        // "--windowed=false" goes with --fullscreen. "0.5:0.5:1" renders its single row because
        // 0.5 is the same number in float and double, unlike the 0.1 refused above.
        parsed p = parse(ok);
        EXPECT_EQ(p.outcome, parse_outcome::run) << joined(ok) << "-> " << p.message;
    }
}

// Values that would make a run endless, or its frames larger than encoders and
// memory take, are refused.
TEST(Options, ValuesThatWouldMakeARunUnboundedAreRefused) {
    struct case_row { std::vector<const char*> args; const char* error_part; };
    // The rows sit near the limits. 1/256 is 0.00390625, so a step of 0.0039 is just too small.
    // 8192x4096 at scale 2 gives 16384x8192, which passes the limit on a side but has twice the
    // pixels of 8192x8192. For length, 1000000000 frames at 60 fps are 16666666 seconds, or
    // 4629:37:46, and 1459500 frames at 60000/1001 fps are about 24349 seconds, or 6:45:49, two
    // seconds over.
    const case_row cases[] = {
        {{"--rows", "0:1:1e-300"}, "STEP must be at least 1/256 row"},
        {{"--rows", "0:1:0.0039"}, "STEP must be at least 1/256 row"},
        {{"--rows", "-1e30:0:1"}, "FIRST and LAST must lie between -32768 and 32768"},
        {{"--rows", "0:32768.01:1"}, "FIRST and LAST must lie between -32768 and 32768"},
        {{"--capture", "d", "--fps", "1/999999999"}, "--fps: wants 1 to 1000 frames per second"},
        {{"--capture-video", "v.mp4", "--resolution", "8192x8192", "--capture-scale", "16"},
         "--capture-scale 16 at 8192x8192 makes 131072x131072 frames"},
        {{"--capture", "d", "--resolution", "8192x4096", "--capture-scale", "2"}, "8192x8192 pixels in all"},
        {{"--capture", "d", "--resolution", "2048x8", "--capture-scale", "16"}, "makes 32768x128 frames; a capture takes frames of at most 16384 pixels a side"},
        {{"--capture", "d", "--capture-frames", "1000000000"},
         "--capture-frames 1000000000 at 60 fps is 4629:37:46 of music; a capture holds at most 6:45:47"},
        {{"--capture", "d", "--fps", "60000/1001", "--capture-frames", "1459500"}, "at 60000/1001 fps is 6:45:49"},
    };
    for (const case_row& c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.outcome, parse_outcome::error) << joined(c.args);
        EXPECT_NE(p.message.find(c.error_part), std::string::npos) << joined(c.args) << "-> " << p.message;
    }
    // The largest that fit.
    for (std::vector<const char*> fits : std::vector<std::vector<const char*>>{
             {"--rows", "-32768:32768:0.00390625"},
             {"--capture", "d", "--fps", "1"},
             {"--capture", "d", "--capture-scale", "16"},
             {"--capture-video", "v.mp4", "--resolution", "8192x8192"},
             {"--capture-video", "v.mp4", "--resolution", "1024x8", "--capture-scale", "16"},
             {"--capture", "d", "--capture-frames", "1460000"}}) {
        // These stand on the accepted side of the same limits: 1024x8 at scale 16 is 16384 pixels
        // wide, exactly the largest side, and 1460000 frames at the default 60 fps last about
        // 6:45:33, under the 6:45:47 allowed.
        parsed p = parse(fits);
        EXPECT_EQ(p.outcome, parse_outcome::run) << joined(fits) << "-> " << p.message;
    }
}

// The container follows from the last extension of the file name, in either case of letters. A dot
// in a directory's name does not count, so "dir.mp4/a" has no container; nor does a bare "mp4"
// without a dot, or "a.mp4.part", whose last extension is another one.
TEST(Options, VideoContainersByExtension) {
    struct case_row { const char* name; video_container c; };
    for (case_row c : {case_row{"a.mp4", video_container::mp4}, case_row{"dir.x/A.MP4", video_container::mp4},
                   case_row{"a.mkv", video_container::mkv}, case_row{"a.mov", video_container::mov},
                   case_row{"a.webm", video_container::webm}, case_row{"a.avi", video_container::none},
                   case_row{"mp4", video_container::none}, case_row{"dir.mp4/a", video_container::none},
                   case_row{"a.mp4.part", video_container::none}})
        EXPECT_EQ(container_of(c.name), c.c) << c.name;
}

// Three parses show the order of precedence: the default file alone, the same file with options
// typed over it, and another file named by --config.
TEST_F(ConfigFile, SettingsAreReadFirstAndTheCommandLineWins) {
    std::string path = write("# saved settings\nwindowed = true\nscale = 3\naspect = \"4:3\"\nvsync = false\n"
                             "screenshot-dir = ~/shots\nloop = true\n");
    // HOME points at the test's directory before the parse, so that the "~" stored in the file has
    // a known expansion to compare with.
    setenv("HOME", dir_.c_str(), 1);
    parsed p = parse({}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.display, display_choice::windowed) << "the saved answer: no question";
    EXPECT_EQ(p.options.scale, 3);
    EXPECT_TRUE(p.options.crt_aspect);
    EXPECT_FALSE(p.options.vsync);
    EXPECT_TRUE(p.options.loop);
    EXPECT_EQ(p.options.screenshot_dir, (dir_ / "shots").string()) << "~ is the home";
    EXPECT_EQ(p.options.config_file, path);

    // Every typed value differs from the saved one, so each check below would fail if the file
    // won. The same pair, windowed and fullscreen, is an error when both are typed.
    p = parse({"--fullscreen", "--scale", "2", "--vsync", "--aspect", "16:10"}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.display, display_choice::fullscreen) << "typed beats saved, without a contradiction";
    EXPECT_EQ(p.options.scale, 2);
    EXPECT_TRUE(p.options.vsync);
    EXPECT_FALSE(p.options.crt_aspect);

    // --config names another file; the default one is not read then.
    std::string other = write("no-vsync = true\n", "other.conf");
    // The default file is still passed as the second argument. Its scale of 3 and windowed display
    // would show in the checks below if it were read along with the named one.
    p = parse({"-c", other.c_str()}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_FALSE(p.options.vsync);
    EXPECT_EQ(p.options.scale, 0);
    EXPECT_EQ(p.options.display, display_choice::ask);
}

// One file holds settings for all three kinds of run, and each run takes only those that concern
// it. The same options typed for the wrong mode are errors, but a saved file has to serve every
// run, so there they are passed over in silence.
TEST_F(ConfigFile, SavedWindowSettingsStayUnusedInOfflineRunsAndCaptures) {
    std::string path = write("fullscreen = true\nscale = 4\nloop = true\nno-sound = true\nfps = 50\n"
                             "capture-scale = 2\nevery = 5\n");
    parsed p = parse({"--rows", "0:10:1"}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_FALSE(p.options.loop) << "a saved --loop must not make an offline run endless";
    EXPECT_EQ(p.options.scale, 0);
    // There is no --dump on this command line. Typed, --every would be refused without it; saved
    // in the file, it is simply taken.
    EXPECT_EQ(p.options.every, 5) << "--every is an offline setting";
    EXPECT_EQ(p.options.fps_num, 60) << "capture settings stay unused";

    p = parse({"--capture", "d"}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    // ask and a false no_sound are the defaults, so these checks show that the saved fullscreen
    // and no-sound were left out of a capture.
    EXPECT_EQ(p.options.display, display_choice::ask);
    EXPECT_FALSE(p.options.no_sound);
    EXPECT_EQ(p.options.fps_num, 50);
    EXPECT_EQ(p.options.capture_scale, 2);

    p = parse({}, path);
    ASSERT_EQ(p.outcome, parse_outcome::run) << p.message;
    EXPECT_EQ(p.options.display, display_choice::fullscreen);
    EXPECT_EQ(p.options.fps_num, 60) << "a capture setting does not concern the live show";
}

// First come errors in the contents, which name the file and the setting, then paths that cannot
// be read as a settings file, then limits that depend on both sources, and last a file that does
// not exist.
TEST_F(ConfigFile, BadFilesAreNamedInTheirError) {
    struct case_row { const char* text; const char* error_part; };
    const case_row cases[] = {
        {"scael = 3\n", "unknown setting \"scael\""},
        {"scale = 40\n", "line 1: scale: wants a whole number from 1 to 16, not \"40\""},
        {"rows = 0:10:1\n", "line 1: rows is not a setting: give --rows on the command line"},
        {"capture-video = x.mp4\n", "capture-video is not a setting"},
        {"fullscreen = true\nwindowed = true\n", "fullscreen and windowed contradict each other"},
        {"threads = 0\n", "line 1: threads: wants a whole number from 1 to 256"},
    };
    for (const case_row& c : cases) {
        std::string path = write(c.text);
        parsed p = parse({}, path);
        EXPECT_EQ(p.outcome, parse_outcome::error) << c.text;
        // The path must stand in quotes in the message, so the user can tell which file to mend
        // when the default one was read without being named.
        EXPECT_NE(p.message.find("configuration file \"" + path + "\""), std::string::npos) << p.message;
        EXPECT_NE(p.message.find(c.error_part), std::string::npos) << c.text << "-> " << p.message;
    }
    // Only a regular file of settings is read: a FIFO would block, a device never end.
    ASSERT_EQ(mkfifo((dir_ / "fifo.conf").c_str(), 0644), 0);
    fs::create_directories(dir_ / "dir.conf");
    // 2 << 20 is 2097152 bytes, twice the 1 MiB allowed. The file is nothing but "#", a comment by
    // its contents, so its size is the reason to expect in the error.
    std::string big = write(std::string(2 << 20, '#'), "big.conf");
    struct unread_file { std::string path; const char* reason; };
    for (const unread_file& u : {unread_file{(dir_ / "fifo.conf").string(), "it is a named pipe, not a regular file"},
                            unread_file{(dir_ / "dir.conf").string(), "it is a directory, not a regular file"},
                            unread_file{"/dev/zero", "it is a device, not a regular file"},
                            unread_file{big, "it is larger than 1 MiB"}}) {
        // Each path is tried by both routes, first named with --config and then as the default
        // file. A default file may be absent, but one that exists and cannot be read is an error
        // all the same.
        parsed p = parse({"--config", u.path.c_str()});
        EXPECT_EQ(p.outcome, parse_outcome::error) << u.path;
        EXPECT_NE(p.message.find("cannot read the configuration file \"" + u.path + "\": " + u.reason),
                  std::string::npos) << p.message;
        p = parse({}, u.path);
        EXPECT_EQ(p.outcome, parse_outcome::error) << "the default file too: " << u.path;
    }
    // Settings of the file meet the command line's in the limits.
    std::string huge = write("capture-scale = 16\nresolution = 8192x8192\n", "huge.conf");
    // Neither setting in the file is wrong by itself, and --capture comes from the command line.
    // The size, 8192 * 16 = 131072 pixels a side, can be judged only after both sources are
    // merged.
    parsed both = parse({"--capture", "d"}, huge);
    EXPECT_EQ(both.outcome, parse_outcome::error);
    EXPECT_NE(both.message.find("makes 131072x131072 frames"), std::string::npos) << both.message;

    // The default file may be missing; a file asked for may not.
    EXPECT_EQ(parse({}, (dir_ / "none.conf").string()).outcome, parse_outcome::run);
    std::string missing = (dir_ / "missing.conf").string();
    // The path is kept in a named string because parse receives only a pointer to its characters.
    parsed p = parse({"--config", missing.c_str()});
    EXPECT_EQ(p.outcome, parse_outcome::error);
    EXPECT_NE(p.message.find("cannot read the configuration file \"" + missing + "\""), std::string::npos) << p.message;
}

// The whole file is checked at start whatever the run: a bad value for the
// window stops an offline run and a capture too, with the line that holds it.
TEST_F(ConfigFile, EverySettingIsCheckedWhateverTheRun) {
    struct case_row { const char* text; const char* error_part; };
    const case_row cases[] = {
        {"# window\nvsync = maybe\n", "line 2: vsync: wants true or false, not \"maybe\""},
        {"fps = 0\n", "line 1: fps: wants 1 to 1000 frames per second"},
        {"scale = big\n", "line 1: scale: wants a whole number from 1 to 16, not \"big\""},
        {"no-vsync = 99999999999999999999\n", "line 1: no-vsync: wants true or false"},
        {"scael = 3\n", "line 1: unknown setting \"scael\"; did you mean scale?"},
        {"scale 3\n", "line 1: \"scale 3\" wants an equals sign: scale = N"},
        {"scale\n", "line 1: scale wants a value: scale = N"},
        {"scale = 2\nloop = true\nscale = 3\n", "line 3: scale is set already on line 1"},
        {"vsync = true\nno-vsync = true\n", "line 2: no-vsync is set already on line 1"},
        {"windowed = true\n\nfullscreen\n", "lines 1 and 3: fullscreen and windowed contradict each other"},
        {"help = true\n", "help is not a setting"},
        {"config = other.conf\n", "config is not a setting"},
    };
    // The whole table runs once for each kind of run. args stays empty for "live", so that run has
    // the file as its only source.
    for (const char* run : {"live", "offline", "capture"}) {
        std::vector<const char*> args;
        if (std::string(run) == "offline") args = {"--rows", "0:10:1"};
        if (std::string(run) == "capture") args = {"--capture", "d"};
        for (const case_row& c : cases) {
            std::string path = write(c.text);
            parsed p = parse(args, path);
            EXPECT_EQ(p.outcome, parse_outcome::error) << run << ": " << c.text;
            EXPECT_NE(p.message.find("configuration file \"" + path + "\", line"), std::string::npos) << p.message;
            EXPECT_NE(p.message.find(c.error_part), std::string::npos) << run << ": " << c.text << "-> " << p.message;
        }
    }
}

// Lines as editors and other programs write them: comments, quotes, a
// section, a byte-order mark, CR LF; what is not a line of settings is
// refused by its line, and a long or many-parted line costs no more than its
// length.
TEST_F(ConfigFile, LinesAreReadAsEditorsWriteThem) {
    struct good_text { std::string text; };
    // Each text has to give the same two settings, so one pair of checks serves them all. A bare
    // "loop" with no equals sign means true, and the fourth text has no line break at its end, so
    // its last line must be read without one.
    for (const std::string& text :
         {std::string("\xEF\xBB\xBFscale = 3\nloop = true\n"), std::string("scale = 3\r\nloop = yes\r\n"),
          std::string("[raydemo]\nscale = 3 # a comment\nloop\n"), std::string("  ; old style comment\n\tscale=\"3\"\nloop=on"),
          std::string("scale = '3'  # quoted\nloop = 1\n")}) {
        parsed p = parse({}, write(text));
        ASSERT_EQ(p.outcome, parse_outcome::run) << text << "-> " << p.message;
        EXPECT_EQ(p.options.scale, 3) << text;
        EXPECT_TRUE(p.options.loop) << text;
    }
    // Inside quotes "#" is part of the value and starts no comment, and the space is kept.
    parsed quoted = parse({}, write("screenshot-dir = \"~/My Shots #1\"\n"));
    ASSERT_EQ(quoted.outcome, parse_outcome::run) << quoted.message;
    // Only the last 11 characters are compared, the length of "My Shots #1", because what "~"
    // expands to depends on HOME.
    EXPECT_EQ(quoted.options.screenshot_dir.substr(quoted.options.screenshot_dir.size() - 11), "My Shots #1");

    struct case_row { std::string text; const char* error_part; };
    // Builds a section name of 2001 parts. The line comes to 1 + 4000 + 2 = 4003 bytes, below the
    // limit of 4096, so it is refused as an unknown section and not for its length.
    std::string many_parts = "[";
    for (int i = 0; i < 2000; ++i) many_parts += "a.";
    many_parts += "a]\n";
    const case_row cases[] = {
        {"[other]\nscale = 3\n", "line 1: unknown section \"[other]\"; settings stand at the top of the file or under [raydemo]"},
        {"[raydemo.window]\n", "line 1: unknown section"},
        {many_parts, "line 1: unknown section \"[a.a.a."},
        {"scale = 3\n" + many_parts.substr(1), "line 2: unknown setting \"a.a.a."},
        {"[" + std::string(200000, 'a') + "]\n", "line 1: the line is longer than 4096 bytes"},
        {"scale = \"3\n", "line 1: the value's closing quote is missing"},
        {"scale = \"3\" 4\n", "line 1: text after the quoted value"},
        {"= 3\n", "line 1: a value without a key"},
        {"loop = true\nscale = 3\x1b[2J\n", "line 2: a control character in \"scale = 3\\x1b[2J\""},
        {std::string("\xFF\xFEs\0c\0", 6), "line 1: the file is UTF-16 text; save it as UTF-8"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFscale = 3\n", "unknown setting \"\\ufeffscale\""},
    };
    for (const case_row& c : cases) {
        std::string path = write(c.text);
        parsed p = parse({}, path);
        // Only the first 40 characters go into the failure output, as one of the texts is over
        // 200000 bytes long.
        EXPECT_EQ(p.outcome, parse_outcome::error) << c.text.substr(0, 40);
        EXPECT_NE(p.message.find(c.error_part), std::string::npos) << c.text.substr(0, 40) << "-> " << p.message;
        EXPECT_EQ(p.message.find('\n'), std::string::npos) << p.message;
        // The 4003-byte lines are the telling ones here: their messages must quote just the
        // beginning of the name, which is why their rows in the table expect only "a.a.a." and no
        // closing part.
        EXPECT_LT(p.message.size(), 400u) << "a long line is not echoed whole";
    }
}
