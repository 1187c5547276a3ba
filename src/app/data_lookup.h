#pragma once
// Where the show's data files are found and where its log goes. Start-up asks
// once, before the log is opened.
//
// The data: --data DIR (or "data" in the configuration file); else the
// working directory when it holds the files; else the folder "data" beside
// the program when it holds them (a program run from its build tree); else
// $RAYDEMO_DATA; else the installed share/raydemo/ (found beside the program,
// then at the place it was built for). The log: avri.log in the data directory when that is writable
// and not the installed one, else in $XDG_STATE_HOME/raydemo/ (default
// ~/.local/state/raydemo/).
#include <cstdio>
#include <string>
#include <vector>

// The four files the show reads.
extern const char* const data_file_names[4];

// True when `dir` (empty: the working directory) holds every data file.
bool holds_data_files(const std::string& dir);

// The installed data directories to look in, best first.
std::vector<std::string> installed_data_dirs();

// The folder "data" beside the program (build/data for build/raydemo), or empty.
std::string beside_program_data_dir();

enum class data_source { option, working_directory, beside_program, environment, installed, none };

struct data_location {
    std::string dir;     // empty: the working directory (files opened by bare name)
    data_source source;  // none: nowhere holds the files; dir is then the working directory
};

// `given` is --data (or empty), `environment` the value of $RAYDEMO_DATA,
// `beside` the folder beside the program (or empty).
data_location find_data(const std::string& given, const std::string& environment,
                        const std::vector<std::string>& installed, const std::string& beside = "");

// The one line that says where the files were looked for, for the error when
// none was found.
std::string data_search_text(const std::string& environment, const std::vector<std::string>& installed,
                             const std::string& beside = "");

// The log's path for data at `where`; the state directory is created when it is used.
std::string log_path(const data_location& where);

// Start-up: the log file at `path`, opened for writing as a new file (an
// earlier regular file is replaced; a link, a directory or a named pipe in
// its place is refused, and nothing blocks). Null with a one-line reason
// naming the file when it cannot be written.
std::FILE* open_log_file(const std::string& path, std::string* reason);
