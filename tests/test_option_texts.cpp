// The texts made from the option table: --help within 80 columns, the README,
// --help and the man page naming the same options, and completion scripts
// for bash and zsh that offer every option and the values they take.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/options.h"
#include "test_dir.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using x_session::read_text;
using x_session::run_capture;

// Every "--name" in the text (a letter after the dashes, then letters, digits
// and dashes), not inside a longer run of dashes or a word.
std::set<std::string> long_options_in(const std::string& text) {
    auto name_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
    std::set<std::string> names;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
        if (at > 0 && word_char(text[at - 1])) continue;
        if (at + 2 >= text.size() || text[at + 2] < 'a' || text[at + 2] > 'z') continue;
        size_t end = at + 2;
        while (end < text.size() && name_char(text[end])) ++end;
        names.insert(text.substr(at, end - at));
        at = end;
    }
    return names;
}

// troff's text without its escapes: "\-" is a dash; "\fB", "\fR", "\," and the like change the font.
std::string troff_text(const std::string& page) {
    std::string out;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size()) {
            const char next = page[i + 1];
            if (next == '-') {
                out += '-';
                ++i;
                continue;
            }
            if (next == 'f' && i + 2 < page.size()) {
                i += 2;
                continue;
            }
            if (next == ',' || next == '/' || next == '&') {
                ++i;
                continue;
            }
        }
        out += page[i];
    }
    return out;
}

std::set<std::string> table_long_options() {
    std::set<std::string> names;
    for (const option_row& row : option_table())
        for (const std::string& n : long_names(row)) names.insert("--" + n);
    return names;
}

std::string listed(const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

}  // namespace

TEST(OptionTexts, HelpFitsIn80ColumnsAndNamesEveryOption) {
    const std::string help = options_help();
    std::istringstream lines(help);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        ++n;
        EXPECT_LE(line.size(), 80u) << "line " << n << ": " << line;
    }
    EXPECT_EQ(long_options_in(help), table_long_options());
    for (const option_row& row : option_table()) {
        if (short_name(row).empty()) continue;
        EXPECT_NE(help.find("  " + short_name(row) + ", " + option_name(row)), std::string::npos) << row.names;
    }
}

// The README's text, --help and the man page (help2man's, from --help and
// packaging/raydemo.h2m) name the same options; an option added to the table
// and not to the README, or one the README still names after it went, fails.
TEST(OptionTexts, ReadmeHelpAndManPageNameTheSameOptions) {
    const std::set<std::string> table = table_long_options();
    // Options of other programs that the README shows in their commands (cmake,
    // scripts/bench.sh, scripts/web.sh), and a typo it shows.
    const std::set<std::string> others = {"--install", "--prefix",  "--baseline",     "--runs",  "--profile",
                                          "--sizes",   "--busy",    "--serve",        "--test",  "--no-isolation",
                                          "--fulscreen"};
    std::set<std::string> readme = long_options_in(read_text(fs::path(RAYDEMO_SOURCE_DIR) / "README.md"));
    for (const std::string& o : others) readme.erase(o);
    EXPECT_EQ(readme, table) << "README: " << listed(readme) << "\ntable:  " << listed(table);

    const fs::path man = fs::path(RAYDEMO_BUILD_DIR) / "raydemo.1.gz";
    NEED_TOOLS("help2man");
    ASSERT_TRUE(fs::exists(man)) << "no man page: the build did not find help2man";
    const std::string page = troff_text(run_capture("gzip -dc " + man.string()));
    EXPECT_EQ(long_options_in(page), table) << "man page: " << listed(long_options_in(page));
    for (const char* text : {"130, 143, 129", "SIGINT", "Can't init bass", "semmosta?"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

TEST(OptionTexts, CompletionScriptsOfferEveryOption) {
    for (const char* shell : {"bash", "zsh"}) {
        const std::string script = completion_script(shell);
        EXPECT_EQ(long_options_in(script), table_long_options()) << shell;
        for (const option_row& row : option_table()) {
            if (short_name(row).empty()) continue;
            EXPECT_NE(script.find(short_name(row)), std::string::npos) << shell << row.names;
        }
        // What the build installs is what the program prints.
        const fs::path made = fs::path(RAYDEMO_BUILD_DIR) / "completions" / (std::string(shell) == "bash" ? "raydemo" : "_raydemo");
        EXPECT_EQ(read_text(made), script) << made;
        EXPECT_EQ(run_capture(std::string(RAYDEMO_BINARY) + " --completions " + shell), script) << shell;
    }
    EXPECT_TRUE(completion_script("fish").empty());
    NEED_TOOLS("zsh");
    const fs::path zsh_script = fs::path(RAYDEMO_BUILD_DIR) / "completions" / "_raydemo";
    EXPECT_EQ(std::system(("zsh -n " + zsh_script.string()).c_str()), 0) << "the zsh script does not parse";
}

// bash, without the bash-completion package: the words offered after what is typed.
TEST(OptionTexts, BashCompletesNamesValuesAndFiles) {
    const fs::path dir = fresh_test_dir("raydemo_completion_");
    fs::create_directories(dir / "sub");
    for (const char* f : {"show.mp4", "old.MKV", "notes.txt"}) std::ofstream(dir / f) << "x";
    const std::string script = (fs::path(RAYDEMO_BUILD_DIR) / "completions" / "raydemo").string();
    struct case_row { std::string words; std::string expected; };
    const case_row cases[] = {
        {"raydemo --fu", "--fullscreen"},
        {"raydemo --no-v", "--no-vsync"},
        {"raydemo --aspect ''", "16:10 4:3"},
        {"raydemo --resolution d", "desktop"},
        {"raydemo -r ''", "desktop window"},
        {"raydemo --parallel = b", "bands"},
        {"raydemo --completions ''", "bash zsh"},
        {"raydemo --scale ''", ""},
        {"raydemo --dump ''", "sub"},
        {"raydemo --capture-video ''", "old.MKV show.mp4 sub"},
        {"raydemo --config n", "notes.txt"},
    };
    for (const case_row& c : cases) {
        std::ofstream(dir / "complete.sh") << "source " << script << "\nCOMP_WORDS=(" << c.words
                                           << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]}-1))\n_raydemo\n"
                                           << "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd' '\n";
        std::string got = run_capture("cd " + dir.string() + " && bash --norc complete.sh 2>&1");
        while (!got.empty() && (got.back() == '\n' || got.back() == ' ')) got.pop_back();
        EXPECT_EQ(got, c.expected) << c.words;
    }
    fs::remove_all(dir);
}
