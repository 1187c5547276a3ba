// Writes the show's four data files into the directory given as argument.
#include <cstdio>
#include <string>
#include <vector>

#include "music.h"

static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = write_file(dir + "/testrmxb.xm", make_module());
    ok = write_file(dir + "/clif.16", std::vector<uint8_t>(2048)) && ok;
    ok = write_file(dir + "/worms.16", std::vector<uint8_t>(2048)) && ok;
    ok = write_file(dir + "/loko.raw", std::vector<uint8_t>(64000, 0xFF)) && ok;
    return ok ? 0 : 1;
}
