/*
 * Turns argv and an optional configuration file into one program_options record. Both sources are
 * first reduced to lists of table rows with their raw values, so the same checks and the same
 * setters serve both. The command line is read first, because it decides the run's mode and which
 * file to open; the file is then checked whole, cut down to the settings of that mode and applied,
 * and the command line is applied again on top. Problems travel as strings: an empty one means go
 * on, the first other one ends the parse with an error.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "app/capture.h"
#include "app/config_file.h"
#include "app/frame_buffer.h"
#include "app/user_dirs.h"
#include "engine/support/in_quotes.h"
#include "platform/wav_writer.h"

#ifndef RAYDEMO_VERSION
#define RAYDEMO_VERSION "0"
#endif

std::string version_line() { return std::string("raydemo ") + RAYDEMO_VERSION; }

// A count given with --threads is returned as it is. The 256 cap holds for the detected count
// alone, and a count of 0, which the standard library returns when it cannot tell, becomes one
// thread.
int32_t render_threads(const program_options& o) {
    if (o.threads > 0) return o.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 256u));
}

namespace {

// An option as given, on the command line or in the file: its value (a
// flag's "true" or "false", its negation already turned round) and the name
// it was given under.
struct given_value {
    std::string name;   // "--no-vsync", or the file's key "no-vsync"
    std::string value;
    int32_t line = 0;   // in the configuration file; 0 on the command line
};

// `values` holds at least one entry in each list built here: read_command_line drops options
// without values, and read_settings appends one right after adding the entry. Callers use front()
// and back() without a check because of this.
struct given_option {
    const option_row* row;
    std::vector<given_value> values;
};

using given_options = std::vector<given_option>;

// Rows are compared by address, so an entry must keep the pointer that came from the option table,
// not one to a copied row.
const given_option* find_given(const given_options& all, const char* long_name) {
    const option_row* row = find_option(long_name);
    for (const given_option& g : all)
        if (g.row == row) return &g;
    return nullptr;
}

// Given, and (for a flag) given as true.
bool given_true(const given_options& all, const char* long_name) {
    const given_option* g = find_given(all, long_name);
    // An option with a value counts as true by being there. For a flag the last value speaks for
    // the others, since check_once has by then refused a flag whose values differ.
    return g && (g->row->value_name || g->values.back().value == "true");
}

// The edit distance of a and b, a swap of two neighbours counting as one.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty prefix, which is i deletions or j insertions away.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // The three candidates drop a character, add one, or replace one; the comparison adds
            // 0 when the characters match and 1 when they differ.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Looks two cells back, hence i and j above 1. With it "vsnyc" is 1 away from "vsync";
            // without it the swap would cost two replacements.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean X?" for a mistyped long name (no dashes), from `names`;
// `dashes` goes before each name shown. Empty when nothing is close.
std::string did_you_mean(const std::string& typed, const std::vector<std::string>& names, const char* dashes) {
    // The length cap bounds the table that edit_distance builds for each name; longer text gets no
    // suggestion.
    if (typed.empty() || typed.size() > 64) return "";
    // A third of the typed length may be wrong, within 1 to 3: 5 characters allow 1 edit, 8 allow
    // 2, 12 would allow 4 and are held to 3.
    const size_t most = std::clamp<size_t>(typed.size() / 3, 1, 3);
    std::string best;
    // Starting one above the limit lets the strict comparison below enforce it. On a tie the
    // earlier name in `names` stays.
    size_t best_distance = most + 1;
    for (const std::string& n : names) {
        const size_t d = edit_distance(typed, n);
        if (d < best_distance) best = n, best_distance = d;
    }
    if (!best.empty()) return std::string("; did you mean ") + dashes + best + "?";
    // The start of a name, or of several.
    std::vector<std::string> starting;
    // An unfinished name is often too far off by edits: "resol" is 5 away from "resolution" and
    // only 1 is allowed, yet it is its start. Fewer than three characters would match too loosely.
    if (typed.size() >= 3)
        for (const std::string& n : names)
            if (n.rfind(typed, 0) == 0) starting.push_back(dashes + n);
    // With more than four candidates the list would not help, so nothing is suggested.
    if (starting.empty() || starting.size() > 4) return "";
    std::string list = starting.front();
    // Joins the names as "--a, --b or --c": the last one gets " or ", those before it a comma.
    for (size_t i = 1; i < starting.size(); ++i) list += (i + 1 == starting.size() ? " or " : ", ") + starting[i];
    return "; did you mean " + list + "?";
}

// With `settings_only` the rows that the file may not hold are left out, so a suggestion for a
// mistyped key is not itself refused as "not a setting".
std::vector<std::string> every_long_name(bool settings_only) {
    std::vector<std::string> names;
    for (const option_row& row : option_table())
        if (row.setting || !settings_only)
            for (const std::string& n : long_names(row)) names.push_back(n);
    return names;
}

std::string unknown_option_text(const std::string& arg) {
    // A single-dash argument is quoted without a suggestion, as the names compared are long ones.
    if (arg.rfind("--", 0) != 0) return "unknown option " + in_quotes(arg, 80);
    // Cuts off the dashes and a value: in "--scal=3" the '=' is at 6, so 4 characters from index 2
    // give "scal".
    const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    return "unknown option " + in_quotes(arg, 80) + did_you_mean(name, every_long_name(false), "--");
}

// "-fullscreen" for "--fullscreen": a long name after one dash would be read
// as short options ("-f -u -l ..."); the message or empty.
std::string single_dash_text(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // What follows a bare "--" is not read as options, so it is not checked here.
        if (arg == "--") break;
        if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') continue;
        const std::string name = arg.substr(1, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 1);
        // Only a known long name is refused; other text after one dash, such as several short
        // options run together, is left to CLI11.
        if (find_option(name)) return in_quotes(arg, 80) + ": a long option takes two dashes: --" + name;
    }
    return "";
}

// CLI11's own message, without the program's name, on one line.
std::string library_text(const CLI::ParseError& e) {
    std::string text = e.what();
    const std::string prefix = "raydemo: ";
    if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
    const std::string q = in_quotes(text, 200);
    // in_quotes is used here for what it does to the text and for the length limit; the quotes
    // themselves are unwanted. With the closing quote at position p, the p - 1 characters from
    // index 1 lie between them.
    return q.substr(1, q.rfind('"') - 1);
}

// "--scale: 1 required N missing": the option that lacks its value.
std::string missing_value_text(const CLI::ArgumentMismatch& e) {
    const std::string text = e.what();
    const size_t colon = text.find(": ");
    // For "--scale: 1 required" the colon is at 7, so 5 characters from index 2 give "scale". A
    // message of another shape, or one about a flag, which has no value name to show, falls
    // through to CLI11's own words.
    if (colon != std::string::npos && text.rfind("--", 0) == 0)
        if (const option_row* row = find_option(text.substr(2, colon - 2)); row && row->value_name)
            return option_name(*row) + ": wants a value (" + row->value_name + ")";
    return library_text(e);
}

// A value that is itself an option: "--dump --rows 0:10:1" would make a
// folder named "--rows".
bool looks_like_option(const std::string& v) {
    // In "--rows=0:10" the '=' is at 6 and 4 characters are compared. Without '=' the length wraps
    // round to a huge number, which substr clips to the end of the string. Text with two dashes
    // that names no option passes as a value.
    if (v.rfind("--", 0) == 0 && v.size() > 2) return find_option(v.substr(2, v.find('=') - 2)) != nullptr;
    if (v.size() == 2 && v[0] == '-')
        for (const option_row& row : option_table())
            if (short_name(row) == v) return true;
    return false;
}

// Links a table row to what CLI11 made of it. The options belong to the CLI::App in
// read_command_line, so these pointers must not outlive it.
struct declared_option {
    const option_row* row;
    CLI::Option* on;
    CLI::Option* off;  // a flag's negation, or null
};

// 1. The command line: every option given, in table order. The outcome (run,
// help, version, completions or error) and its message.
parse_outcome read_command_line(int argc, const char* const* argv, given_options* given, std::string* message) {
    // Has to come before the parse: CLI11 would take the word apart into short options and the
    // message would be about one of its letters.
    if (std::string text = single_dash_text(argc, argv); !text.empty()) {
        *message = text;
        return parse_outcome::error;
    }
    CLI::App app;
    app.name("raydemo");
    // Unknown arguments are collected instead of thrown, so that the end of this function can word
    // the message and add a suggestion.
    app.allow_extras();
    std::vector<declared_option> declared;
    for (const option_row& row : option_table()) {
        // Help and version get no entry in `declared`: CLI11 reports them by throwing, and they
        // have no value to collect.
        if (row.role == option_role::help) {
            app.set_help_flag(row.names, row.help);
            continue;
        }
        if (row.role == option_role::version) {
            app.set_version_flag(row.names, version_line(), row.help);
            continue;
        }
        declared_option d{&row, nullptr, nullptr};
        if (row.value_name) {
            // TakeAll keeps each repeat of an option, which check_once needs to refuse a second
            // value instead of one silently winning.
            d.on = app.add_option(row.names)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        } else {
            // The negation is declared as a flag of its own, so that messages can show the name
            // the user typed, "--no-vsync" and not "--vsync".
            d.on = app.add_flag(row.names)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            if (row.negation)
                d.off = app.add_flag(std::string("--") + row.negation)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        }
        declared.push_back(d);
    }
    // The handlers run from the special to the general: the first three types derive from
    // CLI::ParseError, so that one must stay last or help and version would end as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = options_help();
        return parse_outcome::help;
    } catch (const CLI::CallForVersion&) {
        *message = version_line() + "\n";
        return parse_outcome::version;
    } catch (const CLI::ArgumentMismatch& e) {
        *message = missing_value_text(e);
        return parse_outcome::error;
    } catch (const CLI::ParseError& e) {
        *message = library_text(e);
        return parse_outcome::error;
    }
    for (const declared_option& d : declared) {
        given_option g{d.row, {}};
        // The plain form is read before the negation, whatever order they were typed in, so for a
        // flag the order of `values` does not tell which came last.
        for (CLI::Option* o : {d.on, d.off}) {
            if (!o) continue;
            const std::string name = o->get_name();
            for (const std::string& v : o->results()) {
                if (!d.row->value_name) {
                    bool on = false;
                    if (!parse_flag_value(v, &on)) {
                        *message = name + ": wants no value, or true or false, not " + in_quotes(v, 80);
                        return parse_outcome::error;
                    }
                    // Turns a negation round: "--no-vsync" yields true on d.off, the two sides
                    // differ, and "false" is stored for vsync. A false value on the negation makes
                    // them equal and stores "true".
                    g.values.push_back({name, (on == (o == d.on)) ? "true" : "false"});
                } else {
                    if (looks_like_option(v)) {
                        *message = name + ": wants a value (" + d.row->value_name + "), not the option " + in_quotes(v, 80);
                        return parse_outcome::error;
                    }
                    g.values.push_back({name, v});
                }
            }
        }
        // An option that was not typed leaves no entry; find_given relies on this to tell given
        // from not given.
        if (!g.values.empty()) given->push_back(std::move(g));
    }
    // Reached only when the known options had readable values, so their errors come first. Just
    // the first leftover is reported, and a lone "-" or "--" counts as a plain argument.
    if (!app.remaining().empty()) {
        const std::string arg = app.remaining().front();
        *message = !arg.empty() && arg[0] == '-' && arg != "-" && arg != "--"
                       ? unknown_option_text(arg)
                       : "unexpected argument " + in_quotes(arg, 80) + ": raydemo takes options only";
        return parse_outcome::error;
    }
    return parse_outcome::run;
}

// Each option given once (a flag with one value), no two that contradict each
// other; the message or empty.
std::string check_once(const given_options& given, bool in_file) {
    auto contradiction = [in_file](const given_value& a, const given_value& b) {
        if (!in_file) return a.name + " and " + b.name + " contradict each other; give one of them";
        return "lines " + std::to_string(std::min(a.line, b.line)) + " and " + std::to_string(std::max(a.line, b.line)) +
               ": " + a.name + " and " + b.name + " contradict each other; keep one of them";
    };
    for (const given_option& g : given) {
        if (g.values.size() < 2) continue;
        const given_value& a = g.values[0];
        const given_value& b = g.values[1];
        // The file may set an option only once, even to the same value. read_settings appends in
        // line order, so `a` is the earlier line and `b` the one to complain about.
        if (in_file) return "line " + std::to_string(b.line) + ": " + b.name + " is set already on line " + std::to_string(a.line);
        if (g.row->value_name) return a.name + " is given twice; give it once";
        // On the command line a flag may be repeated as long as it agrees with itself: "--vsync
        // --vsync" passes, "--vsync --no-vsync" does not.
        for (const given_value& v : g.values)
            if (v.value != a.value) return contradiction(a, v);
    }
    // Pairs of different options that exclude each other. A flag given as false does not count, so
    // turning one of the pair off beside the other is accepted.
    for (const auto& pair : contradicting_options())
        if (given_true(given, pair[0]) && given_true(given, pair[1]))
            return contradiction(find_given(given, pair[0])->values.front(), find_given(given, pair[1])->values.front());
    return "";
}

// Reads every given value into `o`; the first refusal, or empty.
std::string apply(const given_options& given, program_options* o, bool in_file) {
    for (const given_option& g : given)
        for (const given_value& v : g.values) {
            // The setter returns why it refuses the value, or an empty string. A refusal stops the
            // loop with the earlier values already stored, so after a message the record must not
            // be used.
            const std::string why = g.row->set(v.value, o);
            if (!why.empty()) return (in_file ? "line " + std::to_string(v.line) + ": " : std::string()) + v.name + ": " + why;
        }
    return "";
}

std::string mode_phrase(const program_options& o, run_mode mode) {
    // A benchmark may come with --rows too; then the benchmark is the one named.
    if (mode == run_mode::offline) return o.benchmark ? "with --benchmark" : "with --rows";
    if (mode == run_mode::capture) return o.capture_video.empty() ? "with --capture" : "with --capture-video";
    return "when the show plays";
}

// Contradictions and options without effect among those typed; the message or empty.
std::string check_typed(const given_options& given, const program_options& typed) {
    const bool capture = find_given(given, "capture") || find_given(given, "capture-video");
    // These pairs are tested before the mode masks below, because the general text "it has no
    // effect" would not say why the two cannot go together.
    if (capture && find_given(given, "rows"))
        return "--rows renders on a clock of its own; it does not combine with --capture or --capture-video";
    if (capture && find_given(given, "benchmark"))
        return "--benchmark renders on a clock of its own; it does not combine with --capture or --capture-video";
    if (capture && find_given(given, "dump"))
        return "a capture writes its own frames; --dump does not combine with --capture or --capture-video";
    if (find_given(given, "benchmark") && find_given(given, "dump"))
        return "--benchmark writes no frames; it does not combine with --dump";
    if (find_given(given, "benchmark") && find_given(given, "parallel"))
        return "--benchmark renders frame after frame as the window does; it does not combine with --parallel";
    // The mode is worked out from the record, so apply must have filled `typed` before this
    // function is called.
    const run_mode mode = typed.mode();
    for (const given_option& g : given) {
        // `modes` is a set of bits, one for each run mode in which the option means something.
        if (g.row->modes & mode_bit(mode)) continue;
        const std::string name = option_name(*g.row);
        // An option for captures alone can name what is lacking; one that fits several modes gets
        // the general message.
        if (g.row->modes == in_capture)
            return name + " is " + option_purpose(*g.row) + "; it needs --capture or --capture-video";
        return name + " is " + option_purpose(*g.row) + "; it has no effect " + mode_phrase(typed, mode);
    }
    if (find_given(given, "every") && !find_given(given, "dump")) return "--every picks the frames of --dump; it needs --dump";
    // Offline runs and captures open no window, so there is no screen to take the size from.
    if (typed.resolution != program_options::size_choice::fixed && mode != run_mode::live)
        return "--resolution desktop and window follow a screen; " + mode_phrase(typed, mode) +
               " give a size such as 1920x1080";
    return "";
}

// "H:MM:SS" of whole seconds.
std::string hours_text(int64_t seconds) {
    // Hours are not wrapped at 24 and not padded: 3725 seconds give "1:02:05".
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string size_text(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Limits that only the options together decide, on the options of the run
// (the file's and the command line's): the captured frames' size and the
// length of a capture's audio. The message or empty.
std::string check_limits(const program_options& o) {
    // A width or height of 0 means none was chosen, so the check uses the size that will be drawn.
    const int64_t w = o.width > 0 ? o.width : design_width, h = o.height > 0 ? o.height : design_height;
    if (o.capturing()) {
        const int64_t cw = w * o.capture_scale, ch = h * o.capture_scale;
        // The sides are tested first, which keeps the product small enough for 64 bits. Both tests
        // are needed: 1920x1080 at scale 6 is 11520x6480, within the side limit, but its
        // 74,649,600 pixels exceed the 67,108,864 allowed.
        if (cw > capture_side_max || ch > capture_side_max || cw * ch > capture_pixels_max)
            return "--capture-scale " + std::to_string(o.capture_scale) + " at " + size_text(w, h) + " makes " +
                   size_text(cw, ch) + " frames; a capture takes frames of at most " +
                   std::to_string(capture_side_max) + " pixels a side (what video encoders take) and 8192x8192 "
                   "pixels in all";
        const int64_t wav_frames = wav_max_frames(2);
        // A frame count of 0 means until the show ends, which gives no length to test here. The
        // argument 2 above is the channel count, so the comparison is in stereo sample frames.
        if (o.capture_frames > 0 &&
            capture_samples_before(o.capture_frames, o.fps_num, o.fps_den, capture_rate) > wav_frames) {
            // The product is formed in 128 bits because a large frame count times fps_den may not
            // fit in 64. For 108000 frames at 60/1 this gives 1800 seconds, shown as "0:30:00".
            const int64_t seconds = static_cast<int64_t>(
                static_cast<__int128>(o.capture_frames) * o.fps_den / o.fps_num);
            return "--capture-frames " + std::to_string(o.capture_frames) + " at " +
                   std::to_string(o.fps_num) + (o.fps_den == 1 ? "" : "/" + std::to_string(o.fps_den)) +
                   " fps is " + hours_text(seconds) + " of music; a capture holds at most " +
                   hours_text(wav_frames / capture_rate) + " (the audio a WAV file can hold)";
        }
    }
    return "";
}

// 2. The configuration file: every line read and every setting checked; the
// settings in file order, grouped by option. The message or empty.
std::string read_settings(const std::string& path, given_options* settings) {
    std::string text, reason;
    if (!read_config_file(path, &text, &reason)) return "cannot read the configuration file " + in_quotes(path) + ": " + reason;
    const std::string where = "configuration file " + in_quotes(path) + ", ";
    std::vector<config_setting> lines;
    int32_t bad_line = 0;
    if (!parse_config_text(text, &lines, &bad_line, &reason)) return where + "line " + std::to_string(bad_line) + ": " + reason;
    for (const config_setting& s : lines) {
        const std::string at = where + "line " + std::to_string(s.line) + ": ";
        const option_row* row = find_option(s.key);
        if (!row) {
            const std::string first = s.key.substr(0, s.key.find_first_of(" \t"));
            // Catches a line such as "scale 3", whose whole text became the key. The first word
            // differs from the key only when there is a blank in it; if that word is an option,
            // the message shows the line as it should be written.
            if (const option_row* meant = first != s.key ? find_option(first) : nullptr)
                return at + in_quotes(s.key, 60) + " wants an equals sign: " + first + " = " +
                       (meant->value_name ? meant->value_name : "true");
            return at + "unknown setting " + in_quotes(s.key, 60) + did_you_mean(s.key, every_long_name(true), "");
        }
        // Tells a known option that is command line only from a misspelt key, and shows where it
        // belongs.
        if (!row->setting)
            return at + s.key + " is not a setting: give " + option_name(*row) + " on the command line";
        given_value v{s.key, s.value, s.line};
        if (!row->value_name) {
            // A flag's key without a value means true.
            bool on = true;
            if (s.has_value && !parse_flag_value(s.value, &on))
                return at + s.key + ": wants true or false, not " + in_quotes(s.value, 80);
            const bool negation = row->negation && s.key == row->negation;
            // A negated key turns the value round: "no-vsync" alone has both sides true and stores
            // "false", "no-vsync = false" stores "true". `name` keeps the key as written, for
            // messages.
            v.value = on != negation ? "true" : "false";
        } else if (!s.has_value) {
            return at + s.key + " wants a value: " + s.key + " = " + row->value_name;
        }
        // Lines for one option are gathered under its row, whichever name they use, so "vsync" and
        // "no-vsync" meet in one entry and check_once sees the repeat.
        auto g = std::find_if(settings->begin(), settings->end(), [&](const given_option& x) { return x.row == row; });
        if (g == settings->end()) g = settings->insert(settings->end(), given_option{row, {}});
        g->values.push_back(std::move(v));
    }
    std::string problem = check_once(*settings, true);
    if (problem.empty()) {
        // A throwaway record: the values of settings for other modes are tested too, before the
        // caller drops those settings.
        program_options scratch;
        problem = apply(*settings, &scratch, true);
    }
    return problem.empty() ? "" : where + problem;
}

}  // namespace

parse_outcome parse_options(int argc, const char* const* argv, const std::string& default_config,
                            program_options* out, std::string* message) {
    given_options typed_given;
    const parse_outcome outcome = read_command_line(argc, argv, &typed_given, message);
    if (outcome != parse_outcome::run) return outcome;
    // Answered before the other checks and before the file is read, so a faulty configuration file
    // does not stop the script from being printed. The setter is called only to validate the
    // shell's name; its record is thrown away.
    if (const given_option* g = find_given(typed_given, "completions")) {
        program_options ignored;
        const std::string why = g->row->set(g->values.front().value, &ignored);
        if (!why.empty()) {
            *message = "--completions: " + why;
            return parse_outcome::error;
        }
        *message = completion_script(g->values.front().value);
        return parse_outcome::completions;
    }
    // A first pass over the defaults alone. It yields the mode and the --config path, both needed
    // before the file can be handled.
    program_options typed;
    std::string problem = check_once(typed_given, false);
    if (problem.empty()) problem = apply(typed_given, &typed, false);
    if (problem.empty()) problem = check_typed(typed_given, typed);
    if (!problem.empty()) {
        *message = problem;
        return parse_outcome::error;
    }

    // The file's settings that the run's mode uses, then the command line over them.
    program_options o;
    // Only the default path goes through expand_home; a path from --config is used as typed.
    const std::string config = typed.config_file.empty() ? expand_home(default_config) : typed.config_file;
    std::error_code ec;
    // symlink_status does not follow a link, so a default file that is a dangling link counts as
    // there and its read error is reported, not passed over.
    const bool config_there = std::filesystem::exists(std::filesystem::symlink_status(config, ec));
    // A file named with --config is read whether it exists or not, which makes a missing one an
    // error; a missing default is skipped.
    if (!config.empty() && (!typed.config_file.empty() || config_there)) {
        given_options settings;
        problem = read_settings(config, &settings);
        if (!problem.empty()) {
            *message = problem;
            return parse_outcome::error;
        }
        // Uses the mode of the command line, so settings for another kind of run cannot reach the
        // record.
        std::erase_if(settings, [&](const given_option& g) { return !(g.row->modes & mode_bit(typed.mode())); });
        // The result can be dropped: read_settings has already put these same values through their
        // setters.
        apply(settings, &o, true);
        o.config_file = config;
    }
    // Must follow the file's settings, as the later setter wins. The typed values were accepted
    // once above, so no message is expected.
    apply(typed_given, &o, false);
    o.config_file = typed.config_file.empty() ? o.config_file : config;
    // Runs on the merged record because the parts may come from both sources, such as a
    // --resolution in the file and a --capture-scale typed.
    problem = check_limits(o);
    if (!problem.empty()) {
        *message = problem;
        return parse_outcome::error;
    }
    *out = o;
    // `*out` is written on this path only; for the other outcomes the caller's record stays as it
    // was.
    return parse_outcome::run;
}
