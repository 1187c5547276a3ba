#pragma once
// Where the show's data files are found and where its log goes. Start-up asks
// once, before the log is opened.
//
// The data: --data DIR (or "data" in the configuration file); else the
// working directory when it holds the files; else $RAYDEMO_DATA; else the
// installed share/raydemo/ (found beside the program, then at the place it was
// built for). The log: avri.log in the data directory when that is writable
// and not the installed one, else in $XDG_STATE_HOME/raydemo/ (default
// ~/.local/state/raydemo/).
#include <string>
#include <vector>

// The four files the show reads.
extern const char* const data_file_names[4];

// True when `dir` (empty: the working directory) holds every data file.
bool holds_data_files(const std::string& dir);

// The installed data directories to look in, best first.
std::vector<std::string> installed_data_dirs();

enum class data_source { option, working_directory, environment, installed, none };

struct data_location {
    std::string dir;     // empty: the working directory (files opened by bare name)
    data_source source;  // none: nowhere holds the files; dir is then the working directory
};

// `given` is --data (or empty), `environment` the value of $RAYDEMO_DATA.
data_location find_data(const std::string& given, const std::string& environment,
                        const std::vector<std::string>& installed);

// A line that says where the files were looked for, for the error when none was found.
std::string data_search_text(const std::string& environment, const std::vector<std::string>& installed);

// The log's path for data at `where`; the state directory is created when it is used.
std::string log_path(const data_location& where);
