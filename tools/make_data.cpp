// Writes the show's four data files into the directory given as argument:
// the module, the two textures and the mask, all generated from source.
#include <cstdio>
#include <string>
#include <vector>

#include "mask_gen.h"
#include "music.h"
#include "texture_gen.h"

static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_data: cannot create %s\n", path.c_str());
        return false;
    }
    // An empty vector may have a null data(), which fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "make_data: cannot write %s\n", path.c_str());
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = write_file(dir + "/testrmxb.xm", make_module());
    ok = write_file(dir + "/clif.16", make_clif_texture()) && ok;
    ok = write_file(dir + "/worms.16", make_worms_texture()) && ok;
    ok = write_file(dir + "/loko.raw", make_mask()) && ok;
    return ok ? 0 : 1;
}
