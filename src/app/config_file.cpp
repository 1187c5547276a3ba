/*
 * Turns settings text into key and value pairs, and loads that text from disk within a size limit.
 * parse_config_text walks the text line by line, passes over blank lines, comments and the known
 * section header, and hands what remains to parse_setting. The helpers work on views into the
 * caller's text; keys and values are copied when they are stored. Parsing stops at the first bad
 * line, whose number and reason go back through the out parameters.
 */
#include "app/config_file.h"

#include <algorithm>

#include "engine/support/in_quotes.h"
#include "platform/input_file.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same characters, so it must not outlive them. The empty test comes
// first because front() and back() are undefined on an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A line shown in a message: its start, quoted.
std::string shown(std::string_view s) { return in_quotes(s, 60); }

// The key = value of one line (not blank, not a comment, not a section); ""
// or what is wrong.
std::string parse_setting(std::string_view line, config_setting* s) {
    // Without an equals sign this is npos, and the substr below then takes the whole line as the
    // key.
    const size_t equals = line.find('=');
    std::string_view key = trimmed(line.substr(0, equals));
    if (key.empty()) return "a value without a key: " + shown(line);
    s->key = std::string(key);
    if (equals == std::string_view::npos) {
        // A key alone: a flag set to true, unless a comment follows it.
        const size_t hash = key.find('#');
        if (hash != std::string_view::npos) s->key = std::string(trimmed(key.substr(0, hash)));
        s->value = "true";
        s->has_value = false;
        return "";
    }
    s->has_value = true;
    std::string_view rest = trimmed(line.substr(equals + 1));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // Searching from 1 skips the opening quote, so a lone quote counts as unclosed. The first
        // matching quote ends the value: "a # b" in quotes keeps its #.
        const size_t close = rest.find(rest.front(), 1);
        if (close == std::string_view::npos) return "the value's closing quote is missing: " + shown(line);
        std::string_view after = trimmed(rest.substr(close + 1));
        if (!after.empty() && after.front() != '#')
            return "text after the quoted value: " + shown(after) + " (a comment begins with #)";
        s->value = std::string(rest.substr(1, close - 1));
        return "";
    }
    // With no # the find gives npos and the whole rest is kept. "scale = 3 # big" gives "3", and
    // "scale =" gives an empty value with has_value true.
    s->value = std::string(trimmed(rest.substr(0, rest.find('#'))));
    return "";
}

}  // namespace

bool parse_config_text(std::string_view text, std::vector<config_setting>* out, int32_t* bad_line,
                       std::string* reason) {
    out->clear();
    *bad_line = 0;
    // Tested before the loop, where the zero bytes of UTF-16 text would be reported as control
    // characters, a less helpful reason.
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        *bad_line = 1;
        *reason = "the file is UTF-16 text; save it as UTF-8";
        return false;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark: no part of the key
    int32_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // After a last line without a newline this passes text.size() and ends the loop; a final
        // newline adds no empty line to the count.
        at = end + 1;
        ++number;
        *bad_line = number;
        if (line.size() > config_line_max) {
            *reason = "the line is longer than " + std::to_string(config_line_max) + " bytes, which no setting is";
            return false;
        }
        // Just one CR is dropped, so a CR elsewhere in the line is refused below as a control
        // character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative where
        // char is signed.
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F';
        });
        if (control != line.end()) {
            *reason = "a control character in " + shown(line) + " (is it a file of settings?)";
            return false;
        }
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view header = trimmed(line.substr(0, line.find('#')));
            if (header == "[raydemo]") continue;
            *reason = "unknown section " + shown(header) + "; settings stand at the top of the file or under [raydemo]";
            return false;
        }
        config_setting s;
        s.line = number;
        *reason = parse_setting(line, &s);
        // bad_line still holds this line's number, and out keeps the settings read before it.
        if (!reason->empty()) return false;
        out->push_back(std::move(s));
    }
    *bad_line = 0;
    return true;
}

bool read_config_file(const std::string& path, std::string* text, std::string* reason) {
    // One byte more than the limit tells a file that is too large.
    std::string buffer(config_file_max + 1, '\0');
    const int64_t got =
        read_regular_file(path.c_str(), reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int64_t>(buffer.size()), reason);
    if (got < 0) return false;
    // A file of exactly config_file_max bytes passes; the extra byte in the buffer is filled only
    // by a larger one.
    if (static_cast<size_t>(got) > config_file_max) {
        *reason = "it is larger than 1 MiB, which no file of settings is";
        return false;
    }
    // Cuts the unused zero bytes, which parse_config_text would otherwise refuse as control
    // characters.
    buffer.resize(static_cast<size_t>(got));
    *text = std::move(buffer);
    return true;
}
