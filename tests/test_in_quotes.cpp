// Outside text in one-line messages: nothing in it can end the line, move the
// cursor, recolour the terminal or hide itself; readable text stays readable.
#include <gtest/gtest.h>

#include <string>

#include "engine/support/in_quotes.h"

TEST(InQuotes, EscapesWhatATerminalWouldNotShowAsItIs) {
    struct case_row { std::string text; const char* shown; };
    const case_row cases[] = {
        {"shots/2026", "\"shots/2026\""},
        {"", "\"\""},
        {"Bilder/Ääniä é 日本", "\"Bilder/Ääniä é 日本\""},  // UTF-8 as it is
        {"a \"b\" c\\d", "\"a \\\"b\\\" c\\\\d\""},
        {"1\n2\r3\t4", "\"1\\n2\\r3\\t4\""},
        {"\x1b[2J\x1b]0;title\x07", "\"\\x1b[2J\\x1b]0;title\\x07\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"\x7f", "\"\\x7f\""},
        {"\xff\xfe bad \xc3", "\"\\xff\\xfe bad \\xc3\""},       // not UTF-8
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                          // an overlong "/"
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                 // a surrogate
        {"\xef\xbb\xbfscale", "\"\\ufeffscale\""},               // a byte-order mark
        {"\xc2\x9b" "2J", "\"\\u009b2J\""},                      // the C1 control sequence introducer
        {"abc\xe2\x80\xaetxt.exe", "\"abc\\u202etxt.exe\""},     // a right-to-left override
        {"a\xe2\x80\x8b" "b", "\"a\\u200bb\""},                  // a zero-width space
    };
    for (const case_row& c : cases) EXPECT_EQ(in_quotes(c.text), c.shown) << c.shown;
}

TEST(InQuotes, LongTextIsCutAndItsLengthSaid) {
    EXPECT_EQ(in_quotes(std::string(100, 'a'), 4), "\"aaaa\"... (100 bytes)");
    EXPECT_EQ(in_quotes("abcd", 4), "\"abcd\"");
    EXPECT_EQ(in_quotes(std::string(20000, '\n'), 3), "\"\\n\\n\\n\"... (20000 bytes)");
}
