// The source tree's layers: which folder may include which. The build already
// refuses an include of a higher layer; these checks cover what it cannot see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "std_regex.h"

namespace fs = std::filesystem;

namespace {

struct source_tree {
    std::map<std::string, std::set<std::string>> folder_includes;  // folder -> included folders
    std::map<std::string, std::set<std::string>> system_includes;  // folder -> <headers>
};

source_tree scan() {
    const fs::path src = fs::path(RAYDEMO_SOURCE_DIR) / "src";
    const std::regex local(R"re(^\s*#\s*include\s+"([^"]+)")re");
    const std::regex system(R"re(^\s*#\s*include\s+<([^>]+)>)re");
    source_tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string folder = fs::relative(entry.path().parent_path(), src).generic_string();
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, local)) {
                std::string target = fs::path(m[1].str()).parent_path().generic_string();
                if (!target.empty() && target != folder) tree.folder_includes[folder].insert(target);
            } else if (std::regex_search(line, m, system)) {
                tree.system_includes[folder].insert(m[1].str());
            }
        }
    }
    return tree;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(Layers, NoTwoFoldersIncludeEachOtherEvenThroughOthers) {
    const source_tree tree = scan();
    ASSERT_FALSE(tree.folder_includes.empty()) << "no sources found under " << RAYDEMO_SOURCE_DIR;
    for (const auto& [start, direct] : tree.folder_includes) {
        std::set<std::string> seen;
        std::function<void(const std::string&)> walk = [&](const std::string& f) {
            auto it = tree.folder_includes.find(f);
            if (it == tree.folder_includes.end()) return;
            for (const std::string& next : it->second)
                if (seen.insert(next).second) walk(next);
        };
        walk(start);
        EXPECT_EQ(seen.count(start), 0u) << start << " reaches itself through its includes: a cycle";
    }
}

TEST(Layers, EachLayerIncludesOnlyItsOwnAndLowerLayers) {
    const std::map<std::string, std::set<std::string>> allowed = {
        {"engine", {"engine"}},
        {"show", {"show", "engine"}},
        {"platform", {"platform", "engine"}},
        {"app", {"app", "show", "platform", "engine"}},
        // The page's layer stands beside the app, on the app's and the
        // platform's units that need no SDL (checked below).
        {"web", {"web", "app", "show", "platform", "engine"}},
    };
    for (const auto& [folder, targets] : scan().folder_includes) {
        const std::string layer = folder.substr(0, folder.find('/'));
        ASSERT_TRUE(allowed.count(layer)) << folder << " is in no layer";
        for (const std::string& t : targets)
            EXPECT_TRUE(allowed.at(layer).count(t.substr(0, t.find('/')))) << folder << " includes " << t;
    }
}

TEST(Layers, OnlyThePlatformIncludesTheSystemLibraries) {
    const char* libraries[] = {"SDL", "xmp", "png", "libav", "X11", "pthread"};
    for (const auto& [folder, headers] : scan().system_includes) {
        if (starts_with(folder, "platform")) continue;
        for (const std::string& h : headers)
            for (const char* lib : libraries)
                EXPECT_FALSE(starts_with(h, lib)) << folder << " includes <" << h << ">";
    }
}

// The web build compiles the engine, the show and a list of app and platform
// units (web/CMakeLists.txt); the web layer may use those and no other, or the
// page would need what only the desktop has (SDL, libpng, ffmpeg, X11).
TEST(Layers, TheWebLayerUsesOnlyTheAppAndPlatformUnitsTheWebBuildCompiles) {
    const fs::path root(RAYDEMO_SOURCE_DIR);
    std::ifstream cmake(root / "web" / "CMakeLists.txt");
    ASSERT_TRUE(cmake) << "no web/CMakeLists.txt";
    const std::regex unit(R"re(\$\{root\}/src/((app|platform)/[a-z_]+)\.cpp)re");
    std::set<std::string> compiled;
    for (std::string line; std::getline(cmake, line);)
        for (std::sregex_iterator m(line.begin(), line.end(), unit), end; m != end; ++m) compiled.insert((*m)[1]);
    ASSERT_FALSE(compiled.empty()) << "web/CMakeLists.txt lists no app or platform units";

    const std::regex local(R"re(^\s*#\s*include\s+"((app|platform)/[^"]+)\.h")re");
    std::set<std::string> used;
    std::function<void(const fs::path&)> scan_file = [&](const fs::path& file) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, local) || !used.insert(m[1]).second) continue;
            // What a used unit includes of the app or the platform is used too.
            for (const char* ext : {".h", ".cpp"}) {
                const fs::path next = root / "src" / (m[1].str() + ext);
                if (fs::exists(next)) scan_file(next);
            }
        }
    };
    for (const auto& entry : fs::recursive_directory_iterator(root / "src" / "web")) scan_file(entry.path());
    for (const std::string& u : used) {
        // A header with no unit of its own (an interface) compiles anywhere.
        const bool has_unit = fs::exists(root / "src" / (u + ".cpp"));
        EXPECT_TRUE(!has_unit || compiled.count(u)) << "the web layer uses " << u << ", which the web build does not compile";
    }
}
