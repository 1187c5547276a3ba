/*
 * Walks the text once and appends each character to the result either as it is or as an escape.
 * ASCII is decided from the byte alone; a byte from 0x80 up is first decoded by utf8_sequence, and
 * its code point is then checked by invisible. Every turn of the loop moves on by at least one
 * byte, so bad input cannot stall it.
 */
#include "engine/support/in_quotes.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when the
// bytes there are not one (a stray continuation, an overlong form, a surrogate).
size_t utf8_sequence(std::string_view text, size_t at, uint32_t* code) {
    // Read through uint8_t since char may be signed, and a negative value would fail every range
    // test below.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(at);
    size_t n = 0;
    uint32_t c = 0, least = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    // ED A0 80 passes the tests on its bytes but gives 0xD800, a surrogate; E0 80 80 gives 0,
    // under the least of 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

// Characters a terminal does not show as themselves.
bool invisible(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

std::string in_quotes(std::string_view text, size_t most) {
    const bool cut = most > 0 && text.size() > most;
    std::string out = "\"";
    char escape[16];
    size_t at = 0;
    // The cut is tested only between characters: with most = 4, a two-byte sequence at byte 3 is
    // still copied whole.
    while (at < text.size() && !(cut && at >= most)) {
        const auto b = static_cast<uint8_t>(text[at]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++at;
        } else if (b == '\n' || b == '\t' || b == '\r') {
            out += b == '\n' ? "\\n" : b == '\t' ? "\\t" : "\\r";
            ++at;
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
            ++at;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++at;
        } else {
            uint32_t code = 0;
            const size_t n = utf8_sequence(text, at, &code);
            if (n == 0) {
                std::snprintf(escape, sizeof escape, "\\x%02x", b);
                out += escape;
                // Only one byte is passed over, so a good character right after it is still read.
                ++at;
            } else if (invisible(code)) {
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
                out += escape;
                at += n;
            } else {
                out.append(text.substr(at, n));
                at += n;
            }
        }
    }
    out += '"';
    if (cut) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
