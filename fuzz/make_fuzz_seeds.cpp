// Writes the fuzz targets' first inputs into DIR/data_files, DIR/module,
// DIR/options and DIR/config: the show's own files and the bad inputs that the bad-input
// test gives the program, so that fuzzing starts from every class of case.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bad_inputs.h"
#include "mask_gen.h"
#include "music.h"
#include "texture_gen.h"

namespace fs = std::filesystem;
using bad_inputs::bytes;

namespace {

// Counts the seeds written, for the line main prints at the end.
int written = 0;

// Writes one seed, or ends the program with status 1, so a run that finishes has written its whole
// set. Each character of the name that is not a letter or digit becomes '_': "clif.16 then
// worms.16" is written as "clif_16_then_worms_16". Names that differ only in such characters would
// share one file, so keep them distinct within a folder.
void seed(const fs::path& dir, const std::string& name, const bytes& data) {
    // An existing folder is no error here, so each call can ask for its folder and main needs no
    // separate step for it.
    fs::create_directories(dir);
    std::string file;
    for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (!write_bytes((dir / file).string(), data)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir / file).c_str());
        std::exit(1);
    }
    ++written;
}

// The form in which fuzz_options reads a command line: a NUL after each argument, the last one
// too. {"--every", "0"} gives 8 + 2 = 10 bytes, and the target adds no empty argument after the
// final NUL. The program's name is left out because the target puts its own first.
bytes arguments(const std::vector<std::string>& args) {
    bytes b;
    for (const std::string& a : args) {
        b.insert(b.end(), a.begin(), a.end());
        b.push_back(0);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];

    const fs::path data = root / "data_files";
    const bytes clif = make_clif_texture(), worms = make_worms_texture(), mask = make_mask();
    bytes both = clif;
    both.insert(both.end(), worms.begin(), worms.end());
    seed(data, "clif.16", clif);
    seed(data, "clif.16 then worms.16", both);
    seed(data, "loko.raw", mask);
    seed(data, "empty", {});
    // Cut short after 100 bytes; the texture must have at least that many, or the range would run
    // past its end.
    seed(data, "short", bytes(clif.begin(), clif.begin() + 100));
    bytes long_mask = mask;
    // The whole mask stays in front, with 4096 bytes too many behind it.
    long_mask.resize(mask.size() + 4096, 0xFF);
    seed(data, "long", long_mask);
    seed(data, "all 0xFF", bytes(64000, 0xFF));

    const fs::path module = root / "module";
    const bytes good = make_module();
    seed(module, "testrmxb.xm", good);
    seed(module, "silent fixture", silent_xm(2, 6, 125));
    for (const auto& m : bad_inputs::damaged_modules(good)) seed(module, m.name, m.data);
    for (const auto& m : bad_inputs::strange_modules()) seed(module, m.name, m.data);

    const fs::path options = root / "options";
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"--windowed", "--no-sound", "--data", "d"},
        {"--rows", "0:1600:2", "--dump", "out", "--every", "50"},
        {"--rows", "0:1:1e-300"},
        {"--rows", "-1e30:0:1"},
        {"--rows", "0:1e30:1"},
        {"--rows", "nan:inf:-1"},
        {"--capture", "c", "--capture-frames", "1", "--fps", "1/999999999"},
        {"--capture-video", "show.mp4", "--capture-scale", "2", "--fps", "60000/1001"},
        {"--fps", "59.94"},
        {"--scale", "16", "--integer-scaling", "--aspect", "4:3", "--vsync", "--loop"},
        {"--every", "0"},
        {"--scale", "-1"},
        {"--capture-frames", "1e12"},
        {"--help"},
        {"--data"},
        {"--fast"},
    };
    // The name comes from the position, so a line inserted in the middle renumbers the files after
    // it.
    for (size_t i = 0; i < lines.size(); ++i) seed(options, "line " + std::to_string(i), arguments(lines[i]));
    // Long values and many arguments.
    seed(options, "long values", arguments({"--rows", std::string(3000, '9') + ":1:1", "--data", std::string(4000, 'd'),
                                            "--no-vsync=" + std::string(2000, '9')}));
    std::vector<std::string> many;
    // 60 arguments and the program's name make 61, under the target's limit of 64, so none is
    // dropped. The misspelled option takes the even places, the right one the odd.
    for (int i = 0; i < 60; ++i) many.push_back(i % 2 ? "--fullscreen" : "--fulscreen");
    seed(options, "many arguments", arguments(many));

    // The configuration file: its first byte also chooses the run it is read for.
    const fs::path config = root / "config";
    // Grows into one section header of 2001 nested names; the closing bracket is added in the list
    // below.
    std::string dotted = "[a";
    for (int i = 0; i < 2000; ++i) dotted += ".a";
    const std::vector<std::string> files = {
        "# ~/.config/raydemo/raydemo.conf\nwindowed = true          # never ask\nscale = 3\naspect = 4:3\n"
        "vsync = false\nscreenshot-dir = ~/Pictures/demos\n",
        "\x01fps = 59.94\ncapture-scale = 2\nparallel = bands\nresolution = 640x400\n",
        "\x02threads = 4\nevery = 5\n",
        "\xEF\xBB\xBF[raydemo]\r\nloop\r\nno-vsync = yes\r\n",
        "scale = \"3\"\nscreenshot-dir = 'a # b'\n",
        "vsync = maybe\n", "fps = 0\n", "scale = big\n", "no-vsync = 99999999999999999999\n",
        "scael = 3\n", "scale 3\n", "[other]\n", dotted + "]\n", "rows = 0:10:1\n",
        "fullscreen = true\nwindowed = true\n", "scale = 2\nscale = 3\n", "scale = \"3\n",
        std::string("\xFF\xFEs\0", 4),
    };
    // The bytes are taken by the string's length, so a NUL inside a file is kept; the last entry
    // gives its length of 4 for the same reason.
    for (size_t i = 0; i < files.size(); ++i) seed(config, "file " + std::to_string(i), bytes(files[i].begin(), files[i].end()));

    std::printf("make_fuzz_seeds: %d seeds in %s\n", written, root.c_str());
    return 0;
}
