/*
 * Looks up per-user folders from environment variables and returns each as a string, empty when
 * nothing usable is found. The configuration and state folders go through xdg_or, which falls back
 * to a folder under home_dir(); the pictures folder may also come from a file in config_home().
 */
#include "app/user_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG variable holds an absolute path or counts as unset.
std::string xdg_or(const char* name, const char* under_home) {
    // A relative value such as "conf" is passed over like an unset one, and the fallback under the
    // home applies.
    std::string v = env(name);
    if (!v.empty() && v[0] == '/') return v;
    std::string home = home_dir();
    return home.empty() ? std::string() : home + "/" + under_home;
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs.
std::string pictures_from_user_dirs() {
    std::string base = config_home();
    if (base.empty()) return "";
    std::ifstream in(base + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must start the line, so a commented-out entry is skipped; the first match
        // decides.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) v = home_dir() + v.substr(5);
        return v;
    }
    return "";
}

}  // namespace

std::string home_dir() { return env("HOME"); }

std::string config_home() { return xdg_or("XDG_CONFIG_HOME", ".config"); }

std::string state_home() { return xdg_or("XDG_STATE_HOME", ".local/state"); }

std::string default_config_path() {
    std::string base = config_home();
    return base.empty() ? std::string() : base + "/raydemo/raydemo.conf";
}

std::string pictures_dir() {
    std::string dir = env("XDG_PICTURES_DIR");
    if (dir.empty()) dir = pictures_from_user_dirs();
    if (dir.empty() || dir[0] != '/') return "";
    std::error_code ec;
    std::string home = home_dir();
    // With an error_code, a path that does not exist yields false here instead of an exception.
    if (!home.empty() && fs::equivalent(dir, home, ec)) return "";  // the home means "no such folder"
    if (!fs::is_directory(dir, ec)) return "";
    return dir;
}

std::string expand_home(const std::string& path) {
    if (path == "~") return home_dir().empty() ? path : home_dir();
    // "~name/x" does not match "~/" and is returned unchanged.
    if (path.rfind("~/", 0) == 0 && !home_dir().empty()) return home_dir() + path.substr(1);
    return path;
}

std::string shown_path(const std::string& path) {
    std::string home = home_dir();
    // The added "/" keeps a home of /home/u from matching /home/u2/x; a home of "/" is never
    // shortened.
    if (home.size() > 1 && path.rfind(home + "/", 0) == 0) return "~" + path.substr(home.size());
    return path;
}
