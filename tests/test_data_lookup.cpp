// Where the data files are found and where the log goes: --data, the working
// directory, $RAYDEMO_DATA, the installed directory, and the state directory
// for a log that cannot go beside the data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_lookup.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own tree of directories and runs from inside it, so a lookup meets only files
// the fixture put there. "env" and "share" hold every data file, "partial" holds one, and "cwd"
// starts empty. The working directory and environment variables belong to the whole process, so
// the tests change them for real.
class DataLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fresh_test_dir("raydemo_lookup_");
        for (const char* d : {"cwd", "env", "share", "state", "partial"}) fs::create_directories(root_ / d);
        for (const char* d : {"env", "share"}) fill(root_ / d);
        std::ofstream(root_ / "partial" / "loko.raw") << "x";
        // Saved before the move, because TearDown must leave root_ before deleting it.
        previous_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // Writes a stub under every name in data_file_names, making dir a complete data directory.
    static void fill(const fs::path& dir) {
        for (const char* name : data_file_names) std::ofstream(dir / name) << "data";
    }
    std::string at(const char* d) const { return (root_ / d).string(); }

    fs::path root_, previous_;
};

}  // namespace

TEST_F(DataLookup, EachPlaceInItsTurn) {
    // The incomplete directory comes first, so the last case passes only if the search skips it
    // and goes on to "share".
    const std::vector<std::string> installed = {at("partial"), at("share")};
    struct case_row { bool files_here; std::string given, environment; std::string dir; data_source source; const char* what; };
    const case_row cases[] = {
        {true, at("env"), "", at("env"), data_source::option, "--data wins over everything"},
        {true, "", at("env"), "", data_source::working_directory, "the working directory when it holds the files"},
        {false, "", at("env"), at("env"), data_source::environment, "then $RAYDEMO_DATA"},
        {false, "", at("partial"), at("partial"), data_source::environment, "$RAYDEMO_DATA is taken as given"},
        {false, "", "", at("share"), data_source::installed, "then the first installed place that holds them"},
    };
    for (const case_row& c : cases) {
        // The cases share one "cwd", so files from the case before are cleared first; removing a
        // missing file is not an error.
        for (const char* name : data_file_names) fs::remove(root_ / "cwd" / name);
        if (c.files_here) fill(root_ / "cwd");
        data_location l = find_data(c.given, c.environment, installed);
        EXPECT_EQ(l.dir, c.dir) << c.what;
        EXPECT_EQ(l.source, c.source) << c.what;
    }
    // Nowhere: the working directory, as the show always read it, and a line that says where it looked.
    std::ofstream(root_ / "cwd" / "loko.raw") << "only one of them";
    // The last case left "cwd" empty, so it now holds loko.raw alone: one file is not enough there
    // or in "partial".
    data_location none = find_data("", "", {at("partial")});
    EXPECT_EQ(none.source, data_source::none);
    EXPECT_EQ(none.dir, "");
    std::string text = data_search_text("", {at("partial")});
    EXPECT_NE(text.find("RAYDEMO_DATA (not set)"), std::string::npos) << text;
    EXPECT_NE(text.find(at("partial")), std::string::npos) << text;
    EXPECT_NE(text.find("--data DIR"), std::string::npos) << text;
}

TEST_F(DataLookup, TheLogGoesBesideTheDataUnlessThatIsTheInstalledPlace) {
    // An empty dir gives a bare relative name, with no leading slash.
    EXPECT_EQ(log_path({"", data_source::working_directory}), "avri.log");
    EXPECT_EQ(log_path({at("env"), data_source::option}), at("env") + "/avri.log");
    EXPECT_EQ(log_path({at("share"), data_source::installed}), at("state") + "/raydemo/avri.log");
    EXPECT_TRUE(fs::is_directory(root_ / "state" / "raydemo")) << "made when it is used";
    if (geteuid() != 0) {  // root may write anywhere
        // Without write permission the log cannot be created beside the data, so the state
        // directory is expected even for --data.
        fs::permissions(root_ / "env", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(log_path({at("env"), data_source::option}), at("state") + "/raydemo/avri.log");
        // Write permission must return, or TearDown could not delete the files inside.
        fs::permissions(root_ / "env", fs::perms::owner_all);
    }
    unsetenv("XDG_STATE_HOME");
    // HOME points into the test's tree, so the fallback under .local/state stays out of the user's
    // real home.
    setenv("HOME", at("cwd").c_str(), 1);
    EXPECT_EQ(log_path({at("share"), data_source::installed}), at("cwd") + "/.local/state/raydemo/avri.log");
}

TEST(DataLookupInstalled, TheProgramLooksBesideItselfFirst) {
    std::vector<std::string> dirs = installed_data_dirs();
    ASSERT_FALSE(dirs.empty());
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // The ".." is folded textually: a binary in /opt/x/bin gives /opt/x/share/raydemo.
    EXPECT_EQ(dirs.front(), (self.parent_path() / ".." / "share" / "raydemo").lexically_normal().string());
}
