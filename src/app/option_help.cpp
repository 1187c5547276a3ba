/*
 * Turns the option table into the help page and into completion scripts for bash and zsh.
 * options_help lays the rows out group by group through left_column and entry, while
 * completion_script picks a generator by the shell's name. Both generators ask kind_of what a
 * value looks like, so the wording of value_name, a placeholder such as DIR or a list such as
 * 4:3|16:10, decides what the shell offers. Nothing is kept between calls: each one walks the
 * table afresh and returns a new string.
 */
#include "app/option_help.h"

#include <vector>

#include "app/option_table.h"
#include "app/viewer_controls.h"

namespace {

// The help's two columns: names from column 2, their text from this column.
constexpr size_t text_column = 24;

// There is no default case, so a compiler can warn when a new group has no title here; the return
// at the end only serves values outside the listed ones.
const char* group_title(option_group g) {
    switch (g) {
    case option_group::watching: return "Watching (in a window or full screen)";
    case option_group::offline: return "Rendering offline";
    case option_group::capture: return "Capturing (offline, frame-exact, with the audio)";
    case option_group::render: return "Rendering";
    case option_group::general: return "General";
    }
    return "";
}

// Breaks `text` at spaces into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // The 1 is the space before the word: at width 7, "aaa bbb" is 3 + 1 + 3 and still fits. A
        // word longer than the width is never split; it takes a line of its own and runs over.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Wraps to what the indent leaves of help_width, so the indent must stay below that width.
std::string paragraph(const std::string& text, size_t indent) {
    std::string out;
    for (const std::string& line : wrap(text, help_width - indent)) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// "  left    text", the text wrapped in its column; a long left stands on a line of its own.
std::string entry(const std::string& left, const std::string& text) {
    std::string out, head = "  " + left;
    // Two spaces must remain between the columns, so head may take 22 characters. A left of 20
    // with its two leading spaces shares the line with its text; one of 21 is written out first
    // and the text begins below it.
    if (head.size() + 2 > text_column) {
        out += head + "\n";
        head.clear();
    }
    for (const std::string& line : wrap(text, help_width - text_column)) {
        // On the first line this pads the name out to the text column; later head is empty and
        // becomes 24 spaces. It cannot cut a name short, since longer heads were written out and
        // cleared above.
        head.resize(text_column, ' ');
        out += head + line + "\n";
        head.clear();
    }
    return out;
}

// Gives the form "-s, --scale N", with the value's name once, after the last name. short_name
// brings its own dash, or is empty when there is none; long_names come bare and get their dashes
// here.
std::string left_column(const option_row& row) {
    std::string left;
    const std::string s = short_name(row);
    if (!s.empty()) left += s + ", ";
    const auto names = long_names(row);
    for (size_t i = 0; i < names.size(); ++i) left += (i ? ", --" : "--") + names[i];
    if (row.value_name) left += std::string(" ") + row.value_name;
    return left;
}

// The words a value may be, from its name: "4:3|16:10" gives 4:3 and 16:10,
// "WxH|desktop|window" desktop and window (a name in capitals stands for any).
std::vector<std::string> value_words(const option_row& row) {
    std::vector<std::string> words;
    if (!row.value_name) return words;
    const std::string v = row.value_name;
    if (v.find('|') == std::string::npos) return words;
    // "4:3|16:10" is 9 long: the first part ends at the bar at 3, the second starts at 4 and ends
    // at 9, and at = 10 ends the loop. One capital anywhere in a part drops the whole part.
    for (size_t at = 0; at <= v.size();) {
        size_t bar = v.find('|', at);
        if (bar == std::string::npos) bar = v.size();
        const std::string w = v.substr(at, bar - at);
        bool any = false;
        for (char c : w) any |= c >= 'A' && c <= 'Z';
        if (!any) words.push_back(w);
        at = bar + 1;
    }
    return words;
}

// What a shell can offer as an option's value. The kind none stands both for an option without a
// value and for a value that cannot be listed, so the generators test value_name themselves.
enum class value_kind { none, words, directory, file, video };

value_kind kind_of(const option_row& row) {
    if (!row.value_name) return value_kind::none;
    const std::string v = row.value_name;
    if (v == "DIR") return value_kind::directory;
    // A row whose value is named FILE counts as a video file unless it has the config role, so
    // another kind of file needs its own case here.
    if (v == "FILE") return row.role == option_role::config ? value_kind::file : value_kind::video;
    return value_words(row).empty() ? value_kind::none : value_kind::words;
}

std::string join(const std::vector<std::string>& words, const char* between) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// Every name of a row with its dashes: "-s", "--scale".
std::vector<std::string> dashed_names(const option_row& row) {
    std::vector<std::string> out;
    if (!short_name(row).empty()) out.push_back(short_name(row));
    for (const std::string& n : long_names(row)) out.push_back("--" + n);
    return out;
}

// Options that take a value are gathered by kind, one case branch for each kind; word lists differ
// between options, so each such option gets its own branch. Options without a value go only into
// the list of all names.
std::string bash_script() {
    std::vector<std::string> all, none, directories, files, video;
    std::string word_cases;
    for (const option_row& row : option_table()) {
        const std::vector<std::string> names = dashed_names(row);
        all.insert(all.end(), names.begin(), names.end());
        if (!row.value_name) continue;
        // The negation takes no value, so it must not lead to a value's branch. Dropping the last
        // name relies on long_names putting the negation at the end.
        const std::vector<std::string> own = {names.begin(), names.end() - (row.negation ? 1 : 0)};
        switch (kind_of(row)) {
        case value_kind::none: none.insert(none.end(), own.begin(), own.end()); break;
        case value_kind::directory: directories.insert(directories.end(), own.begin(), own.end()); break;
        case value_kind::file: files.insert(files.end(), own.begin(), own.end()); break;
        case value_kind::video: video.insert(video.end(), own.begin(), own.end()); break;
        case value_kind::words:
            word_cases += "        " + join(own, "|") + ") _raydemo_reply " + join(value_words(row), " ") + "; return ;;\n";
            break;
        }
    }
    // In the script, "--aspect=4" splits into prev "--aspect" and cur "4", so both ways of giving
    // a value reach the same branch. For cur "4:" the reply 4:3 loses its head "4:" and only "3"
    // is handed back, as bash keeps what stands before the colon.
    std::string s =
        "# bash completion for raydemo, made by \"raydemo --completions bash\" from its options\n"
        "_raydemo_reply() {\n"
        "    local IFS=$'\\n'\n"
        "    COMPREPLY=($(compgen -W \"$(printf '%s\\n' \"$@\")\" -- \"$cur\"))\n"
        "    # A value with a colon (4:3): bash replaces only what follows the colon.\n"
        "    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then\n"
        "        local head=${cur%\"${cur##*:}\"}\n"
        "        COMPREPLY=(\"${COMPREPLY[@]#\"$head\"}\")\n"
        "    fi\n"
        "}\n"
        "_raydemo() {\n"
        "    local cur prev\n"
        "    if declare -F _get_comp_words_by_ref >/dev/null; then\n"
        "        _get_comp_words_by_ref -n := cur prev\n"
        "    else\n"
        "        cur=${COMP_WORDS[COMP_CWORD]}\n"
        "        prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    fi\n"
        "    # A value after an equals sign: what stands before it is the option.\n"
        "    if [[ $cur == --*=* ]]; then\n"
        "        prev=${cur%%=*}\n"
        "        cur=${cur#*=}\n"
        "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    fi\n"
        "    local IFS=$'\\n' f\n"
        "    case $prev in\n";
    // Empty lists are skipped here and below, as a case branch without a pattern is a syntax error
    // in bash. This branch returns an empty reply, so that no option names are offered where a
    // free value belongs.
    if (!none.empty()) s += "        " + join(none, "|") + ") COMPREPLY=(); return ;;\n";
    s += word_cases;
    if (!directories.empty())
        s += "        " + join(directories, "|") +
             ")\n            compopt -o filenames 2>/dev/null\n"
             "            COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    if (!files.empty())
        s += "        " + join(files, "|") +
             ")\n            compopt -o filenames 2>/dev/null\n"
             "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    // Directories are kept beside the video files, so that the user can go down into them. IFS is
    // a newline here, which keeps file names with spaces whole in the loop.
    if (!video.empty())
        s += "        " + join(video, "|") +
             ")\n            compopt -o filenames 2>/dev/null\n"
             "            COMPREPLY=()\n"
             "            for f in $(compgen -f -- \"$cur\"); do\n"
             "                case ${f,,} in *.mp4|*.mkv|*.mov|*.webm) COMPREPLY+=(\"$f\") ;; *) [[ -d $f ]] && COMPREPLY+=(\"$f\") ;; esac\n"
             "            done\n"
             "            return ;;\n";
    // Reached when no branch returned, that is when the word before is not an option waiting for a
    // value: all names are offered.
    s += "    esac\n"
         "    _raydemo_reply " + join(all, " ") + "\n"
         "}\n"
         "complete -F _raydemo raydemo\n";
    return s;
}

// Text in a single-quoted _arguments word: ' closed and reopened, and
// backslash and the characters that end a part ([ ] in a description, : in
// a value's name or words) escaped.
std::string zsh_escaped(const std::string& text, const char* special) {
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            // The backslash is escaped whatever `special` holds, since it would otherwise escape
            // the character after it.
            if (c == '\\' || std::string(special).find(c) != std::string::npos) out += '\\';
            out += c;
        }
    }
    return out;
}

// The first clause of a row's help, short enough for a completion menu.
std::string summary(const option_row& row) {
    std::string text = row.help;
    text = text.substr(0, text.find(';'));
    if (text.size() > 60) {
        // Cutting at index 57 or before leaves at most 57 characters, and the three dots bring it
        // to 60 at most. A text of exactly 60 stays whole.
        const size_t space = text.rfind(' ', 57);
        text = text.substr(0, space == std::string::npos ? 57 : space) + "...";
    }
    return text;
}

// Writes one quoted _arguments word for each name, in the form
// (exclusions)name[text]:label:action; the label and action are there only when the option takes a
// value.
std::string zsh_script() {
    std::string s =
        "#compdef raydemo\n"
        "# zsh completion for raydemo, made by \"raydemo --completions zsh\" from its options\n"
        "_arguments -s -S \\\n";
    for (const option_row& row : option_table()) {
        const std::vector<std::string> names = dashed_names(row);
        const std::vector<std::string> own = {names.begin(), names.end() - (row.negation ? 1 : 0)};
        // What it excludes: its own names, a negation, its contradiction.
        std::vector<std::string> excluded = names;
        // Both sides of a pair are tried, so each of the two options excludes the other. Rows are
        // matched by address, so the loop above must take them by reference. Both names of a pair
        // must be in the table, as the other row is read at once.
        for (const auto& pair : contradicting_options())
            for (int side = 0; side < 2; ++side)
                if (find_option(pair[side]) == &row) {
                    const option_row* other = find_option(pair[1 - side]);
                    for (const std::string& n : dashed_names(*other)) excluded.push_back(n);
                }
        const bool ends_run = row.role == option_role::help || row.role == option_role::version ||
                              row.role == option_role::completions;
        // "(- *)" excludes all other options and arguments, as nothing else is useful beside an
        // option that prints and ends the run.
        const std::string exclusion = ends_run ? "(- *)" : "(" + join(excluded, " ") + ")";
        std::string action;
        if (row.value_name) {
            const std::string label = ":" + zsh_escaped(row.value_name, ":") + ":";
            switch (kind_of(row)) {
            // The single space is an action that offers nothing, while zsh still knows that a
            // value must follow.
            case value_kind::none: action = label + " "; break;
            case value_kind::directory: action = label + "_directories"; break;
            case value_kind::file: action = label + "_files"; break;
            // (#i) makes the endings match in either case, and (-.) keeps regular files, with
            // links followed.
            case value_kind::video: action = label + "_files -g \"*.(#i)(mp4|mkv|mov|webm)(-.)\""; break;
            case value_kind::words: {
                std::vector<std::string> words;
                // The words stand in a parenthesised list separated by spaces, inside a part that
                // ends at a colon, so all of these need a backslash: 4:3 is written as 4\:3.
                for (const std::string& w : value_words(row)) words.push_back(zsh_escaped(w, ": ()"));
                action = label + "(" + join(words, " ") + ")";
                break;
            }
            }
        }
        const std::string text = "[" + zsh_escaped(summary(row), "[]") + "]";
        for (const std::string& name : own) {
            // A short name is a dash and one letter. Its "+" lets the value follow in the same
            // word or the next; the "=" of a long name allows --scale=3 as well as --scale 3.
            const bool is_short = name.size() == 2;
            std::string word = name + (row.value_name ? (is_short ? "+" : "=") : "");
            s += "  '" + exclusion + word + text + action + "' \\\n";
        }
        // The negation gets its own word without a value part, under the same exclusions, so that
        // the option and its negation are not offered together.
        if (row.negation)
            s += "  '" + exclusion + "--" + row.negation + "[turn " + option_name(row) + " off]' \\\n";
    }
    // Each line before ends in a backslash, so this still belongs to the _arguments command.
    s += "  && return 0\n";
    return s;
}

}  // namespace

std::string options_help() {
    std::string text = "Usage: raydemo [OPTIONS]\n";
    text += paragraph(
        "A real-time ray-traced music demo: it plays its music and ray traces its show in step with it, in a window "
        "or full screen, until the show ends or you press Escape. Without --fullscreen or --windowed it first asks "
        "\"semmosta?\" (the demo's own question: full screen?): Yes runs full screen, No in a window.",
        0);
    // This list sets the order of the sections, and a row whose group is not in it would not
    // appear in the help.
    for (option_group g : {option_group::watching, option_group::offline, option_group::capture, option_group::render,
                           option_group::general}) {
        text += std::string("\n") + group_title(g) + ":\n";
        for (const option_row& row : option_table())
            if (row.group == g) text += entry(left_column(row), row.help);
    }
    text += "\nKeys in the window:\n";
    for (const viewer_key_text& k : viewer_key_texts()) text += entry(k.keys, k.what);
    text += "\nConfiguration file:\n";
    text += paragraph(
        "~/.config/raydemo/raydemo.conf ($XDG_CONFIG_HOME/raydemo/raydemo.conf), read before the command line, "
        "which wins. One \"key = value\" a line with the long option names as keys, for example \"windowed = true\", "
        "\"scale = 3\", \"aspect = 4:3\", \"vsync = false\", \"screenshot-dir = ~/Pictures\". The whole file is "
        "checked at start; settings that do not apply to a run (a window size during a capture) are left unused.",
        2);
    text += "\nEnvironment:\n";
    text += entry("RAYDEMO_DATA", "the data directory when the working directory does not hold the files");
    text += entry("XDG_CONFIG_HOME", "where raydemo/raydemo.conf is looked for (default ~/.config)");
    text += entry("XDG_STATE_HOME",
                  "where raydemo/ keeps the window's size and place and the volume (raydemo/viewer), and the log "
                  "avri.log when the data directory is read-only (default ~/.local/state)");
    text += entry("XDG_PICTURES_DIR", "screenshots go to its raydemo/ folder");
    return text;
}

// The name must match exactly; for any other shell the result is an empty string.
std::string completion_script(const std::string& shell) {
    if (shell == "bash") return bash_script();
    if (shell == "zsh") return zsh_script();
    return "";
}
