// The desktop user's folders: configuration, state and pictures after the XDG
// conventions, and "~" in paths from the configuration file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/user_dirs.h"
#include "app/viewer_controls.h"
#include "app/frame_buffer.h"
#include "test_dir.h"

namespace fs = std::filesystem;

TEST(UserDirs, XdgVariablesOrTheirDefaultsUnderHome) {
    const fs::path home = fresh_test_dir("raydemo_home_");
    fs::create_directories(home / "Bilder");
    // setenv changes the environment of the whole process, so each step below starts from what the
    // earlier ones left set.
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(config_home(), home.string() + "/.config");
    EXPECT_EQ(state_home(), home.string() + "/.local/state");
    EXPECT_EQ(default_config_path(), home.string() + "/.config/raydemo/raydemo.conf");
    // Bilder already exists here, so the empty result shows that a folder has to be named and is
    // not found by looking around in the home.
    EXPECT_EQ(pictures_dir(), "") << "no pictures folder named anywhere";

    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(config_home(), home.string() + "/.config") << "a relative XDG path counts as unset";
    setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    EXPECT_EQ(default_config_path(), (home / "cfg" / "raydemo" / "raydemo.conf").string());

    // The pictures folder as xdg-user-dirs writes it, then the variable itself.
    fs::create_directories(home / "cfg");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // pictures_dir() reads it. The file sits in cfg because XDG_CONFIG_HOME now points there.
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(pictures_dir(), (home / "Bilder").string());
    // Opening the file again truncates it, so this line replaces the Bilder entry instead of
    // following it.
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/\"\n";
    EXPECT_EQ(pictures_dir(), "") << "the home itself means no pictures folder";
    // The file still names the bare home, which gives no folder, so a result here can come only
    // from the variable.
    setenv("XDG_PICTURES_DIR", (home / "Bilder").c_str(), 1);
    EXPECT_EQ(pictures_dir(), (home / "Bilder").string());
    setenv("XDG_PICTURES_DIR", (home / "missing").c_str(), 1);
    EXPECT_EQ(pictures_dir(), "") << "a folder that does not exist";

    EXPECT_EQ(expand_home("~/shots"), home.string() + "/shots");
    EXPECT_EQ(expand_home("~"), home.string());
    // A "~" is expanded at the start of a path; in the middle it is an ordinary folder name.
    EXPECT_EQ(expand_home("a/~/b"), "a/~/b");
    EXPECT_EQ(shown_path(home.string() + "/.config/raydemo/raydemo.conf"), "~/.config/raydemo/raydemo.conf");
    EXPECT_EQ(shown_path("/etc/raydemo.conf"), "/etc/raydemo.conf");

    // F12 makes its folder on the first shot.
    std::vector<uint16_t> pixels(design_width * design_height, 0x1234);
    // Bilder exists but raydemo below it does not, so this call has to make one folder before it
    // writes number 0001.
    std::string shot =
        write_screenshot((home / "Bilder" / "raydemo").string(), {design_width, design_height, pixels.data()}).path;
    EXPECT_EQ(shot, (home / "Bilder" / "raydemo" / "raydemo-shot-0001.png").string());
    EXPECT_TRUE(fs::is_regular_file(shot));
    fs::remove_all(home);
}
