#include "app/viewer_controls.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/frame_dump.h"
#include "platform/png_writer.h"

viewer_action viewer_action_for(const window_message& msg) {
    if (msg.code != window_message_code::key_down) return viewer_action::none;
    switch (msg.wparam) {
    case key_return | key_alt:
    case key_f11:
    case key_f11 | key_alt: return viewer_action::toggle_fullscreen;
    case key_space: return viewer_action::toggle_pause;
    case key_f12: return viewer_action::screenshot;
    default: return viewer_action::none;
    }
}

std::string next_screenshot_path(const std::string& dir) {
    std::filesystem::path base = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "raydemo-shot-%04d.png", n);
        std::error_code ec;
        std::filesystem::path path = base / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path.string();
    }
    return std::string();
}

std::string write_screenshot(const std::string& dir, const picture& p) {
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);  // the pictures folder's raydemo/ on the first shot
    }
    const std::vector<uint8_t> rgb = picture_rgb8(p, 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = next_screenshot_path(dir);
        if (path.empty()) return path;
        std::FILE* f = std::fopen(path.c_str(), "wbx");  // exclusive: fails if the name exists
        if (!f) {
            if (errno == EEXIST) continue;
            return std::string();
        }
        bool ok = write_png_rgb(f, p.width, p.height, rgb.data());
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::remove(path.c_str());
            return std::string();
        }
        return path;
    }
    return std::string();
}
