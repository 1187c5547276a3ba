/*
 * Decides which directory the data files are read from and where the log is written. find_data
 * tries the candidates in a fixed order and returns the directory with the source it came from;
 * data_search_text words the failure when none will do. log_path uses that source to choose
 * between the data directory and the user's state folder, and open_log_file opens the path chosen.
 */
#include "app/data_lookup.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/user_dirs.h"
#include "engine/support/in_quotes.h"
#include "platform/output_file.h"

namespace fs = std::filesystem;

const char* const data_file_names[4] = {"testrmxb.xm", "clif.16", "worms.16", "loko.raw"};

// An empty dir means names relative to the working directory. A file that cannot be examined
// counts as missing, since the error_code overload returns false instead of throwing.
bool holds_data_files(const std::string& dir) {
    std::error_code ec;
    for (const char* name : data_file_names)
        if (!fs::is_regular_file(dir.empty() ? fs::path(name) : fs::path(dir) / name, ec)) return false;
    return true;
}

std::vector<std::string> installed_data_dirs() {
    std::vector<std::string> dirs;
#ifdef RAYDEMO_DATA_FROM_BINDIR
    // Beside the program: <prefix>/bin/raydemo reads <prefix>/share/raydemo, wherever the prefix was put.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Normalising is textual: /opt/bin/../share/raydemo becomes /opt/share/raydemo. That lets the
    // comparison with the configured directory below drop a duplicate.
    if (!ec) dirs.push_back((self.parent_path() / RAYDEMO_DATA_FROM_BINDIR).lexically_normal().string());
#endif
#ifdef RAYDEMO_INSTALL_DATA_DIR
    const std::string configured = RAYDEMO_INSTALL_DATA_DIR;
    if (dirs.empty() || dirs.front() != configured) dirs.push_back(configured);
#endif
    return dirs;
}

std::string beside_program_data_dir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "data").string();
}

// A given directory or a set environment value is returned without looking for the files in it, so
// a wrong one does not fall through to the next candidate. The environment gives way to complete
// sets in the working directory and beside the program.
data_location find_data(const std::string& given, const std::string& environment,
                        const std::vector<std::string>& installed, const std::string& beside) {
    if (!given.empty()) return {given, data_source::option};
    if (holds_data_files("")) return {"", data_source::working_directory};
    if (!beside.empty() && holds_data_files(beside)) return {beside, data_source::beside_program};
    if (!environment.empty()) return {environment, data_source::environment};
    for (const std::string& dir : installed)
        if (holds_data_files(dir)) return {dir, data_source::installed};
    return {"", data_source::none};
}

std::string data_search_text(const std::string& environment, const std::vector<std::string>& installed,
                             const std::string& beside) {
    // If the working directory cannot be read, current_path returns an empty path here and the
    // message is still built.
    std::error_code ec;
    std::string text =
        "no directory holds the data files (looked in the working directory " + in_quotes(fs::current_path(ec).string());
    if (!beside.empty()) text += ", beside the program " + in_quotes(beside);
    text += environment.empty() ? ", RAYDEMO_DATA (not set)" : ", RAYDEMO_DATA " + in_quotes(environment);
    for (const std::string& dir : installed) text += ", " + in_quotes(dir);
    return text + "); give the directory with --data DIR";
}

std::string log_path(const data_location& where) {
    const std::string name = "avri.log";
    if (where.source != data_source::installed) {
        std::string dir = where.dir.empty() ? std::string(".") : where.dir;
        std::error_code ec;
        fs::path file = fs::path(dir) / name;
        bool dir_ok = access(dir.c_str(), W_OK) == 0;
        // symlink_status looks at the link itself, so a dangling link counts as existing; access
        // then follows it and fails, which sends the log to the state folder.
        bool file_ok = !fs::exists(fs::symlink_status(file, ec)) || access(file.c_str(), W_OK) == 0;
        if (dir_ok && file_ok) return where.dir.empty() ? name : file.string();
    }
    std::string state = state_home();
    // With no state folder the data directory is named even if it cannot be written; open_log_file
    // then gives the reason.
    if (state.empty()) return where.dir.empty() ? name : (fs::path(where.dir) / name).string();
    fs::path dir = fs::path(state) / "raydemo";
    std::error_code ec;
    // A failure here is not reported at once; it shows when the log is opened in the folder.
    fs::create_directories(dir, ec);
    return (dir / name).string();
}

std::FILE* open_log_file(const std::string& path, std::string* reason) {
    if (state_home().empty() && access(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().c_str(),
                                       W_OK) != 0) {
        *reason = "cannot write \"" + path + "\", and there is no state folder to write it to (HOME is not set)";
        return nullptr;
    }
    const int fd = create_growing_file(path, reason);
    if (fd < 0) return nullptr;
    // fdopen with "w" does not truncate. On success the stream owns the descriptor, and fclose
    // closes both.
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        *reason = "cannot write \"" + path + "\"";
        // A failed fdopen leaves the descriptor with this function, so it would leak without this
        // close.
        close(fd);
    }
    return file;
}
