#pragma once
// Outside text (a value typed, a file name, a line of a settings file) shown
// inside a one-line message. Every message that echoes what a user gave
// passes it through in_quotes(): a newline in it cannot break the line, an
// escape sequence never reaches the terminal, and an invisible character (a
// byte-order mark, a direction override) is shown as what it is.
#include <cstddef>
#include <string>
#include <string_view>

// `text` between double quotes. Backslash and double quote are escaped, as
// are control characters (\n, \t, \r, else \xNN), bytes that are not UTF-8
// (\xNN) and the invisible or format characters U+0080..U+009F, U+00AD,
// U+200B..U+200F, U+2028..U+202E, U+2060..U+206F and U+FEFF (\uNNNN). With
// `most` above 0, text beyond its first `most` bytes is left out and the
// whole length said after the quotes: "aaaa"... (20000 bytes).
std::string in_quotes(std::string_view text, size_t most = 0);
