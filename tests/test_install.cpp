// The installed program: `cmake --install` into a staging prefix and the
// Debian package from cpack each give a program that plays the show from any
// directory, with its data, desktop entry, icons and man page in place.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "needed_tools.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_install_");
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    int sh(const std::string& cmd) {
        int status = std::system((cmd + " >>" + (dir_ / "log.txt").string() + " 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The program at `binary` renders a few rows from a directory without data
    // files and without --data; they must equal the build's own frames.
    void expect_it_plays(const fs::path& binary) {
        const fs::path out = dir_ / "frames", state = dir_ / "state";
        std::string env = "cd " + (dir_ / "elsewhere").string() + " && env -u RAYDEMO_DATA XDG_STATE_HOME=" +
                          state.string() + " ";
        ASSERT_EQ(sh(env + binary.string() + " --rows 0:1600:800 --dump " + out.string()), 0) << log();
        ASSERT_EQ(sh(std::string(RAYDEMO_BINARY) + " --data " + RAYDEMO_DATA_DIR + " --rows 0:1600:800 --dump " +
                     (dir_ / "reference").string()),
                  0)
            << log();
        for (const char* f : {"frame_00000.png", "frame_00001.png", "frame_00002.png", "rows.txt"}) {
            std::string got = read_text(out / f);
            EXPECT_FALSE(got.empty()) << f;
            EXPECT_EQ(got, read_text(dir_ / "reference" / f)) << f << " differs from the build's own";
        }
        EXPECT_TRUE(fs::exists(state / "raydemo" / "avri.log")) << "the installed data stays read-only; " << log();
        fs::remove_all(out);
        fs::remove_all(dir_ / "reference");
    }
    std::string log() const { return read_text(dir_ / "log.txt"); }
    fs::path dir_;
};

}  // namespace

TEST_F(Installed, CmakeInstallIntoAStagingPrefix) {
    NEED_TOOLS("help2man");  // the man page
    const fs::path stage = dir_ / "stage";
    ASSERT_EQ(sh("cmake --install " + std::string(RAYDEMO_BUILD_DIR) + " --prefix " + stage.string()), 0) << log();
    for (const char* f : {"bin/raydemo", "share/raydemo/testrmxb.xm", "share/raydemo/clif.16",
                          "share/raydemo/worms.16", "share/raydemo/loko.raw", "share/applications/raydemo.desktop",
                          "share/icons/hicolor/48x48/apps/raydemo.png", "share/icons/hicolor/256x256/apps/raydemo.png"})
        EXPECT_TRUE(fs::is_regular_file(stage / f)) << f;
    EXPECT_TRUE(fs::is_regular_file(stage / "share/man/man1/raydemo.1.gz"));
    std::string entry = read_text(stage / "share/applications/raydemo.desktop");
    for (const char* line : {"Exec=raydemo\n", "Icon=raydemo\n", "StartupWMClass=moRak\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    expect_it_plays(stage / "bin" / "raydemo");
}

TEST_F(Installed, DebianPackageHoldsAProgramThatPlays) {
    NEED_TOOLS("cpack", "dpkg-deb", "dpkg-shlibdeps");
    ASSERT_EQ(sh("cpack -G DEB -B " + (dir_ / "pkg").string() + " --config " + RAYDEMO_BUILD_DIR +
                 "/CPackConfig.cmake"),
              0)
        << log();
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir_ / "pkg"))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << log();
    ASSERT_EQ(sh("(dpkg-deb -f " + deb.string() + " Package Depends > " + (dir_ / "fields.txt").string() + ")"), 0);
    std::string fields = read_text(dir_ / "fields.txt");
    for (const char* dep : {"Package: raydemo", "libsdl2-2.0-0", "libxmp4", "libpng16-16", "libsdl2-ttf-2.0-0",
                            "fonts-dejavu-core"})
        EXPECT_NE(fields.find(dep), std::string::npos) << dep << " in " << fields;
    ASSERT_EQ(sh("dpkg-deb -x " + deb.string() + " " + (dir_ / "root").string()), 0) << log();
    EXPECT_TRUE(fs::is_regular_file(dir_ / "root/usr/share/raydemo/loko.raw"));
    expect_it_plays(dir_ / "root" / "usr" / "bin" / "raydemo");
}
