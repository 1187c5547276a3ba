// The installed program: `cmake --install` into a staging prefix and the
// Debian package from cpack each give a program that plays the show from any
// directory, with its data, desktop entry, metainfo, icons, copyright file,
// changelog and man page in place, each valid for the tool that reads it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "needed_tools.h"
#include "std_regex.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string app_id = "org.raydemo.raydemo";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first match of `pattern`'s group 1 in `text`, or "".
std::string first_match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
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
    // Runs `cmd` and gives its exit code and, in `out`, what it printed.
    int run(const std::string& cmd, std::string& out) {
        const fs::path file = dir_ / "out.txt";
        int status = std::system((cmd + " >" + file.string() + " 2>&1").c_str());
        out = read_text(file);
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
    // The Debian package made by cpack from the build, or "" (with a failure).
    fs::path make_package() {
        if (sh("cpack -G DEB -B " + (dir_ / "pkg").string() + " --config " + RAYDEMO_BUILD_DIR +
               "/CPackConfig.cmake") != 0) {
            ADD_FAILURE() << log();
            return {};
        }
        for (const auto& e : fs::directory_iterator(dir_ / "pkg"))
            if (e.path().extension() == ".deb") return e.path();
        ADD_FAILURE() << "no .deb made; " << log();
        return {};
    }
    // Decodes `image` (PNG, or SVG at its own size) with ffmpeg into RGBA bytes.
    std::string rgba_of(const fs::path& image) {
        const fs::path raw = dir_ / (image.filename().string() + ".rgba");
        EXPECT_EQ(sh("ffmpeg -v error -y -i " + image.string() + " -f rawvideo -pix_fmt rgba " + raw.string()), 0)
            << log();
        return read_text(raw);
    }
    std::string log() const { return read_text(dir_ / "log.txt"); }
    fs::path dir_;
};

}  // namespace

TEST_F(Installed, CmakeInstallIntoAStagingPrefix) {
    NEED_TOOLS("help2man");  // the man page
    const fs::path stage = dir_ / "stage";
    ASSERT_EQ(sh("cmake --install " + std::string(RAYDEMO_BUILD_DIR) + " --prefix " + stage.string()), 0) << log();
    const std::string desktop = "share/applications/" + app_id + ".desktop",
                      metainfo = "share/metainfo/" + app_id + ".metainfo.xml";
    for (const std::string f :
         {"bin/raydemo", "share/raydemo/testrmxb.xm", "share/raydemo/clif.16", "share/raydemo/worms.16",
          "share/raydemo/loko.raw", desktop.c_str(), metainfo.c_str(), "share/doc/raydemo/copyright",
          "share/doc/raydemo/changelog.gz", "share/icons/hicolor/scalable/apps/raydemo.svg",
           "share/bash-completion/completions/raydemo", "share/zsh/vendor-completions/_raydemo"})
        EXPECT_TRUE(fs::is_regular_file(stage / f)) << f;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string px = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(stage / "share/icons/hicolor" / px / "apps/raydemo.png")) << px;
    }
    EXPECT_TRUE(fs::is_regular_file(stage / "share/man/man1/raydemo.1.gz"));
    std::string entry = read_text(stage / desktop);
    for (const char* line : {"Exec=raydemo\n", "Icon=raydemo\n", "StartupWMClass=moRak\n",
                             "Exec=raydemo --windowed\n", "Exec=raydemo --fullscreen\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    expect_it_plays(stage / "bin" / "raydemo");
}

// The desktop entry and the metainfo pass their validators without a remark,
// name each other, and list the same categories.
TEST_F(Installed, DesktopEntryAndMetainfoAreValidAndAgree) {
    NEED_TOOLS("desktop-file-validate", "appstreamcli");
    const fs::path stage = dir_ / "stage";
    ASSERT_EQ(sh("cmake --install " + std::string(RAYDEMO_BUILD_DIR) + " --prefix " + stage.string()), 0) << log();
    const fs::path desktop = stage / "share/applications" / (app_id + ".desktop"),
                   metainfo = stage / "share/metainfo" / (app_id + ".metainfo.xml");
    std::string out;
    EXPECT_EQ(run("desktop-file-validate " + desktop.string(), out), 0) << out;
    EXPECT_EQ(out, "") << "desktop-file-validate's remarks";
    // --strict fails on anything above a pedantic hint; --no-net leaves the URLs unchecked.
    EXPECT_EQ(run("appstreamcli validate --no-net --strict " + metainfo.string(), out), 0) << out;
    EXPECT_EQ(run("appstreamcli validate-tree --no-net --strict " + stage.string(), out), 0) << out;
    std::string entry = read_text(desktop), meta = read_text(metainfo);
    EXPECT_EQ(first_match(meta, "<id>([^<]*)</id>"), app_id);
    EXPECT_EQ(first_match(meta, "<launchable type=\"desktop-id\">([^<]*)<"), app_id + ".desktop");
    EXPECT_EQ(first_match(meta, "<icon type=\"stock\">([^<]*)<"), first_match(entry, "\nIcon=([^\n]*)"));
    std::string categories;
    const std::regex category("<category>([^<]*)</category>");
    for (std::sregex_iterator i(meta.begin(), meta.end(), category), end; i != end; ++i)
        categories += (*i)[1].str() + ";";
    EXPECT_EQ(categories, first_match(entry, "\nCategories=([^\n]*)"));
}

// One version everywhere: the program's, the changelog's newest entry, the
// metainfo's newest release and the package's.
TEST_F(Installed, VersionAgreesEverywhere) {
    NEED_TOOLS("dpkg-parsechangelog");
    std::string out;
    ASSERT_EQ(run(std::string(RAYDEMO_BINARY) + " --version", out), 0) << out;
    const std::string version = first_match(out, "^raydemo ([0-9][^\\s]*)");
    ASSERT_FALSE(version.empty()) << out;
    const fs::path source = RAYDEMO_SOURCE_DIR;
    const std::string changelog = read_text(source / "packaging/changelog");
    EXPECT_EQ(first_match(changelog, "^raydemo \\(([^)]*)\\)"), version) << "packaging/changelog's newest entry";
    EXPECT_EQ(first_match(read_text(source / "packaging" / (app_id + ".metainfo.xml")), "<release version=\"([^\"]*)\""),
              version)
        << "the metainfo's newest release";
    EXPECT_EQ(run("dpkg-parsechangelog -l " + (source / "packaging/changelog").string() + " -S Version", out), 0)
        << out;
    EXPECT_EQ(out, version + "\n") << "the changelog as dpkg reads it";
}

// The scalable icon is the same picture as the PNGs.
TEST_F(Installed, ScalableIconLooksLikeThePngs) {
    NEED_TOOLS("ffmpeg");
    const fs::path icons = fs::path(RAYDEMO_BUILD_DIR) / "icons";
    std::string svg = rgba_of(icons / "scalable/raydemo.svg"), png = rgba_of(icons / "256x256/raydemo.png");
    ASSERT_EQ(svg.size(), 256u * 256 * 4) << "the SVG's own size is 256 x 256";
    ASSERT_EQ(png.size(), svg.size());
    // Colours weighted by coverage, so that the edge of the tile counts once.
    double sum = 0, worst = 0;
    for (size_t i = 0; i < svg.size(); i += 4)
        for (int c = 0; c < 4; ++c) {
            auto value = [&](const std::string& p) {
                double a = static_cast<uint8_t>(p[i + 3]);
                return c == 3 ? a : static_cast<uint8_t>(p[i + c]) * a / 255;
            };
            double d = std::abs(value(svg) - value(png));
            sum += d;
            worst = std::max(worst, d);
        }
    const double mean = sum / svg.size();
    EXPECT_LT(mean, 1.5) << "mean difference per channel, of 255; worst " << worst;
}

TEST_F(Installed, DebianPackageHoldsAProgramThatPlays) {
    NEED_TOOLS("cpack", "dpkg-deb", "dpkg-shlibdeps");
    const fs::path deb = make_package();
    ASSERT_FALSE(deb.empty());
    ASSERT_EQ(sh("(dpkg-deb -f " + deb.string() + " Package Depends Section > " + (dir_ / "fields.txt").string() + ")"),
              0);
    std::string fields = read_text(dir_ / "fields.txt");
    for (const char* dep : {"Package: raydemo", "libsdl2-2.0-0", "libxmp4", "libpng16-16", "libsdl2-ttf-2.0-0",
                            "fonts-dejavu-core", "Section: video"})
        EXPECT_NE(fields.find(dep), std::string::npos) << dep << " in " << fields;
    ASSERT_EQ(sh("dpkg-deb -x " + deb.string() + " " + (dir_ / "root").string()), 0) << log();
    EXPECT_TRUE(fs::is_regular_file(dir_ / "root/usr/share/raydemo/loko.raw"));
    expect_it_plays(dir_ / "root" / "usr" / "bin" / "raydemo");
}

// lintian finds nothing to say at any level, and the program carries the
// hardening Debian builds its own with.
TEST_F(Installed, DebianPackageIsLintianCleanAndHardened) {
    NEED_TOOLS("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "hardening-check");
    const fs::path deb = make_package();
    ASSERT_FALSE(deb.empty());
    std::string out;
    EXPECT_EQ(run("lintian --fail-on error,warning --info --pedantic " + deb.string(), out), 0) << out;
    // The only line may be lintian's note that it runs as root.
    EXPECT_EQ(std::regex_replace(out, std::regex("running with root privileges is not recommended!\n"), ""), "")
        << "lintian's remarks";
    ASSERT_EQ(sh("dpkg-deb -x " + deb.string() + " " + (dir_ / "root").string()), 0) << log();
    if (!RAYDEMO_HARDENED) GTEST_SKIP() << "a sanitizer build is not hardened";
    // Debian 12's own start files (crt1.o, crti.o) carry no IBT/SHSTK notes, so no
    // program linked here can pass the control-flow check.
    EXPECT_EQ(run("hardening-check --nocfprotection " + (dir_ / "root/usr/bin/raydemo").string(), out), 0) << out;
}
