// The generated data files: the same bytes on every run, the sizes the program
// reads, textures that use every level and tile without a seam, a mask that
// holds an emblem, and the build's copies equal to what the generator returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mask_gen.h"
#include "music.h"
#include "texture_gen.h"

namespace {

using bytes = std::vector<uint8_t>;

struct data_file {
    const char* name;
    bytes (*make)();
    size_t size;  // 0: any non-empty size (the module)
};

const data_file data_files[] = {
    {"testrmxb.xm", make_module, 0},
    {"clif.16", make_clif_texture, 2048},
    {"worms.16", make_worms_texture, 2048},
    {"loko.raw", make_mask, 64000},
};

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DataFiles, GeneratorIsDeterministicAndSizesAreExact) {
    for (const data_file& f : data_files) {
        bytes first = f.make(), second = f.make();
        EXPECT_TRUE(first == second) << f.name << ": two calls gave different bytes";
        if (f.size)
            EXPECT_EQ(first.size(), f.size) << f.name << ": the program reads exactly this many bytes";
        else
            EXPECT_FALSE(first.empty()) << f.name << " is empty";
    }
}

// The build ran make_data in a separate process: equal bytes there also show
// that nothing depends on the process (addresses, uninitialised memory).
TEST(DataFiles, BuildWroteWhatTheGeneratorReturns) {
    for (const data_file& f : data_files) {
        std::string path = std::string(RAYDEMO_DATA_DIR) + "/" + f.name;
        bytes on_disk = read_file(path);
        EXPECT_TRUE(on_disk == f.make()) << path << " differs from the generator's output ("
                                         << on_disk.size() << " bytes on disk)";
    }
}

// 64 x 64 levels, unpacked independently of the generator: low nibble = even column.
using texels = std::vector<int>;  // index y * 64 + x

texels unpack(const bytes& b) {
    texels t(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            int byte = b.at(y * 32 + x / 2);
            t[y * 64 + x] = x % 2 == 0 ? byte & 15 : byte >> 4;
        }
    return t;
}

TEST(Textures, UseEveryLevel) {
    for (const data_file& f : {data_files[1], data_files[2]}) {
        texels t = unpack(f.make());
        for (int level = 0; level < 16; ++level)
            EXPECT_NE(std::count(t.begin(), t.end(), level), 0) << f.name << " never uses level " << level;
    }
}

// Mean absolute difference between column a and column b (rows when `across_rows`).
double edge_difference(const texels& t, int a, int b, bool across_rows) {
    double sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += across_rows ? std::abs(t[a * 64 + i] - t[b * 64 + i]) : std::abs(t[i * 64 + a] - t[i * 64 + b]);
    return sum / 64;
}

// A texture tiles in one direction when the wrapped edge (63 to 0) is no
// rougher than the roughest pair of neighbouring lines inside it. (Comparing
// with the interior mean would reject seamless noise: the wrapped pair is just
// one more sample of the same spread.)
bool tiles(const texels& t, bool across_rows) {
    double roughest = 0;
    for (int i = 0; i < 63; ++i) roughest = std::max(roughest, edge_difference(t, i, i + 1, across_rows));
    return edge_difference(t, 63, 0, across_rows) <= roughest;
}

// Smooth waves: with a period that divides 64 they wrap cleanly, with 80
// texels the last column (row) jumps back to the first one's value.
texels waves(double period_x, double period_y) {
    const double two_pi = 6.283185307179586;
    texels t(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            t[y * 64 + x] = int(std::lround(7.5 + 3.7 * std::sin(two_pi * x / period_x) +
                                            3.7 * std::sin(two_pi * y / period_y)));
    return t;
}

TEST(Textures, TileAcrossBothWrappedEdges) {
    struct tile_case {
        const char* name;
        texels t;
        bool across_columns, across_rows;  // expected
    };
    const tile_case cases[] = {
        {"clif.16", unpack(make_clif_texture()), true, true},
        {"worms.16", unpack(make_worms_texture()), true, true},
        {"waves of period 64 (fixture)", waves(64, 32), true, true},
        {"waves of period 80 across columns (fixture)", waves(80, 32), false, true},
        {"waves of period 80 across rows (fixture)", waves(64, 80), true, false},
    };
    for (const tile_case& c : cases) {
        EXPECT_EQ(tiles(c.t, false), c.across_columns) << c.name << ": seam between column 63 and column 0";
        EXPECT_EQ(tiles(c.t, true), c.across_rows) << c.name << ": seam between row 63 and row 0";
    }
}

TEST(Mask, HoldsAnEmblemInsideThePicture) {
    bytes mask = make_mask();
    ASSERT_EQ(mask.size(), 64000u);
    long shown = std::count(mask.begin(), mask.end(), 0xFF);
    EXPECT_GT(shown, 64000 / 10) << "too little of the picture shows through for a bold emblem";
    EXPECT_LT(shown, 64000 / 2) << "the mask should blank most of the picture";
    // A clipped emblem would touch the picture's edges.
    for (int x = 0; x < 320; ++x)
        EXPECT_TRUE(mask[x] != 0xFF && mask[199 * 320 + x] != 0xFF) << "emblem reaches the top or bottom row at x " << x;
    for (int y = 0; y < 200; ++y)
        EXPECT_TRUE(mask[y * 320] != 0xFF && mask[y * 320 + 319] != 0xFF) << "emblem reaches the left or right column at y " << y;
}

}  // namespace
