#pragma once
// Where a desktop user's files go, after the XDG base directory conventions:
// configuration, state (the log when the data directory is read-only) and
// pictures (screenshots). Each reads the environment when it is called.
#include <string>

// $HOME, or empty when it is not set.
std::string home_dir();

// $XDG_CONFIG_HOME, or ~/.config.
std::string config_home();

// $XDG_STATE_HOME, or ~/.local/state.
std::string state_home();

// Options: the configuration file read when --config is not given:
// config_home()/raydemo/raydemo.conf (empty without a home).
std::string default_config_path();

// Screenshots: $XDG_PICTURES_DIR, else XDG_PICTURES_DIR from
// config_home()/user-dirs.dirs, when it names an existing folder other than
// the home itself; else empty.
std::string pictures_dir();

// "~" or "~/..." at the start of a path given in a configuration file
// becomes the home directory; any other path is returned as it is.
std::string expand_home(const std::string& path);

// For messages: the home directory at the start of a path shown as "~".
std::string shown_path(const std::string& path);
