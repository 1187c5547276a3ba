/*
 * Stores the window geometry and the volume as "key = value" lines and reads them back. Reading
 * starts from the defaults and overrides only what parses, so a missing or damaged file still
 * yields a usable memory. Writing fills a temporary file and renames it over the old one once it
 * is complete.
 */
#include "app/viewer_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/user_dirs.h"

std::string viewer_state_path() {
    const std::string home = state_home();
    return home.empty() ? std::string() : home + "/raydemo/viewer";
}

viewer_memory parse_viewer_state(const std::string& text) {
    viewer_memory m;
    std::istringstream in(text);
    std::string line;
    auto trimmed = [](const std::string& s) {
        const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // The heading that viewer_state_text writes has no = and is skipped here. If a key appears
        // twice, the later valid line wins.
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (key == "window") {
            window_geometry g;
            if (parse_window_geometry(value, &g)) {
                m.window = g;
                m.has_window = true;
            }
        } else if (key == "volume") {
            // At most three digits reach stoi, so it cannot throw: "070" reads as 70, while "-5"
            // and "1000" are passed over. "101" gets through but fails the limit below.
            if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos) continue;
            const int v = std::stoi(value);
            if (v <= 100) m.volume = v;
        }
    }
    return m;
}

std::string viewer_state_text(const viewer_memory& m) {
    std::string text = "# raydemo remembers the window and the volume here from one show to the next.\n";
    if (m.has_window) text += "window = " + window_geometry_text(m.window) + "\n";
    text += "volume = " + std::to_string(m.volume) + "\n";
    return text;
}

viewer_memory read_viewer_state(const std::string& path) {
    if (path.empty()) return viewer_memory{};
    std::ifstream in(path, std::ios::binary);
    if (!in) return viewer_memory{};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));  // a few lines; never more
    // A file shorter than the buffer leaves the stream in a failed state, so gcount tells the
    // length instead.
    text.resize(static_cast<size_t>(in.gcount()));
    return parse_viewer_state(text);
}

bool write_viewer_state(const std::string& path, const viewer_memory& m, std::string* reason) {
    if (path.empty()) {
        *reason = "no home directory";
        return false;
    }
    const std::filesystem::path target(path);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        *reason = "cannot make " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    // It lies in the target's own folder because rename works only within one filesystem. The
    // process id keeps two running viewers apart.
    const std::string temporary = path + ".new" + std::to_string(getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wx");
    if (!f) {
        *reason = std::strerror(errno);
        return false;
    }
    const std::string text = viewer_state_text(m);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *reason = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
