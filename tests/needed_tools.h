#pragma once
// The outside programs a test runs (Xvfb, ffmpeg, cpack, ...). Without one the
// test is skipped, and says which is missing; under CI (CI=true), where
// scripts/install-deps.sh has installed them all, it fails instead, so that a
// package lost from the list cannot pass as a skip. Tests call NEED_TOOLS
// first, in SetUp or at the top of the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace needed_tools {

inline bool on_path(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The tools among `tools` that are not on PATH, as "a, b", or empty.
inline std::string missing(std::initializer_list<const char*> tools) {
    std::string list;
    for (const char* tool : tools)
        if (!on_path(tool)) list += (list.empty() ? "" : ", ") + std::string(tool);
    return list;
}

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace needed_tools

#define NEED_TOOLS(...)                                                                                        \
    do {                                                                                                       \
        const std::string missing_tools_ = ::needed_tools::missing({__VA_ARGS__});                             \
        if (!missing_tools_.empty()) {                                                                         \
            if (::needed_tools::under_ci())                                                                    \
                FAIL() << "needs " << missing_tools_ << ": not on PATH, and under CI nothing may be missing "  \
                       "(scripts/install-deps.sh)";                                                            \
            GTEST_SKIP() << "needs " << missing_tools_ << " (scripts/install-deps.sh)";                        \
        }                                                                                                      \
    } while (0)
