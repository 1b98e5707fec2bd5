// What the "send bytes" box and the monitor's find read from an entry: the
// exact bytes of each well-formed one, the exact message for each malformed one.
#include "link/byte_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ByteEntry, EachEntryGivesExactlyItsBytes)
{
    struct Case {
        const char* entry;
        std::string bytes;
    };
    const Case cases[] = {
        {"1B 5B 41", "\x1b[A"},
        {"0x03", "\x03"},
        {"0x3 0X0d 0a", "\x03\r\n"},
        {"  ff 00 7f  ", "\xff\x00\x7f"s},
        {"1b\t5b", "\x1b["},
        {"AT\\r", "AT\r"},
        {"hello world", "hello world"},
        {"line\\n\\ttab", "line\n\ttab"},
        {"\\x1B[2J\\x00", "\x1b[2J\x00"s},
        {"back\\\\slash", "back\\slash"},
        {"\"be\"", "be"},                   // quoted: text, though it reads as hex
        {"\"1B 5B\"", "1B 5B"},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {" leading blank", " leading blank"}, // text is taken as typed
        {"1B5B41", "1B5B41"},                // no hex byte word: text
        {"x", "x"},
        {"caf\u00e9", "caf\xe9"},            // through the character set: Latin-1 here
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        const ByteEntry read = ReadByteEntry(QString::fromUtf8(c.entry), Latin1ByteOf);
        EXPECT_TRUE(read.ok()) << c.entry << ": " << read.error.toStdString();
        EXPECT_EQ(read.bytes, c.bytes) << c.entry;
    }
}

TEST(ByteEntry, AMalformedEntrySaysWhatItCouldNotReadAndWhere)
{
    struct Case {
        const char* entry;
        const char* error;
    };
    const Case cases[] = {
        {"1B 5G 41", "\"5G\" at character 4 is no hex byte: write each byte as two hex digits (1B) or as 0x and "
                     "one or two (0x3), or put text in double quotes"},
        {"be quiet", "\"quiet\" at character 4 is no hex byte: write each byte as two hex digits (1B) or as 0x and "
                     "one or two (0x3), or put text in double quotes"},
        {"0x1 0x100", "\"0x100\" at character 5 is no hex byte: write each byte as two hex digits (1B) or as 0x "
                      "and one or two (0x3), or put text in double quotes"},
        {"AT\\", "the \\ at character 3 ends the entry: write \\\\ for a backslash"},
        {"ok\\q", "\"\\q\" at character 3 is no escape this box knows: use \\r, \\n, \\t, \\xHH, \\\\ or \\\""},
        {"\\x4", "\"\\x4\" at character 1: \\x takes two hex digits, as in \\x1B"},
        {"a\\xG1b", "\"\\xG1\" at character 2: \\x takes two hex digits, as in \\x1B"},
        {"\"ab\\x\"", "\"\\x\" at character 4: \\x takes two hex digits, as in \\x1B"},
        {"I\\x%0", "\"\\x%0\" at character 2: \\x takes two hex digits, as in \\x1B"}, // no place marker
        {"price \u20ac", "\"\u20ac\" at character 7 has no byte in the display font: write it as \\xHH"},
        // A character beyond the first 65536 is two halves in the text: the
        // message names it whole, never half of it.
        {"\"a\U0001F600\"", "\"\U0001F600\" at character 3 has no byte in the display font: write it as \\xHH"},
        {"ok\\\U0001F600", "\"\\\U0001F600\" at character 3 is no escape this box knows: use \\r, \\n, \\t, \\xHH, "
                          "\\\\ or \\\""},
        {"\\x\U0001F600", "\"\\x\U0001F600\" at character 1: \\x takes two hex digits, as in \\x1B"},
    };
    for (const Case& c : cases) {
        const ByteEntry read = ReadByteEntry(QString::fromUtf8(c.entry), Latin1ByteOf);
        EXPECT_EQ(read.error.toStdString(), c.error) << c.entry;
    }
}

} // namespace
