// The UTF-8 decoder's verdict on well-formed and malformed input, glibc's
// widths whatever the locale, and the bounded table of combining marks.
#include "screen/unicode_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a stream of bytes (all 0x80 and above but for the ASCII ones that end
// a sequence) decodes to: code points, and U+FFFD once per bad byte; the
// ASCII bytes as themselves.
std::u32string Decode(std::string_view bytes)
{
    Utf8Decoder decoder;
    std::u32string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte < 0x80 && !decoder.Pending()) {
            out += static_cast<char32_t>(byte);
            continue;
        }
        switch (decoder.Feed(byte)) {
        case Utf8Decoder::Result::Pending: break;
        case Utf8Decoder::Result::Decoded: out += decoder.CodePoint(); break;
        case Utf8Decoder::Result::Bad:
            out.append(static_cast<size_t>(decoder.BadCount()), kReplacementCharacter);
            if (decoder.Retry())
                --i; // the byte that ended a sequence short, again by itself
            break;
        }
    }
    out.append(decoder.Pending() ? 1u : 0u, U'…'); // a sequence still open at the end
    return out;
}

TEST(Utf8Decoder, WellFormedAndMalformedSequences)
{
    const struct {
        const char* name;
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"two bytes", "\xC3\xA9", U"é"},
        {"three bytes", "\xE2\x94\x80", U"─"},
        {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"the largest", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"a continuation byte alone", "\x80" "A", U"\uFFFDA"},
        {"C0 and C1 never lead", "\xC0\x80\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 and above", "\xF5\xFF", U"\uFFFD\uFFFD"},
        {"cut short by ASCII", "\xE2\x94" "A", U"\uFFFD\uFFFDA"},
        {"cut short by a new lead", "\xE2\xC3\xA9", U"\uFFFDé"},
        {"open at the end", "\xF0\x9F", U"…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.bytes), c.decoded) << c.name;
}

TEST(CharWidth, AsGlibcHasItInAUtf8Locale)
{
    const struct {
        char32_t cp;
        int width;
    } cases[] = {
        {U'é', 1}, {0x2500, 1}, {0x20AC, 1},       // Latin-1, a box line, the euro
        {0x0301, 0}, {0x20D7, 0}, {0x200B, 0},     // combining acute, combining arrow, zero width space
        {0x4E2D, 2}, {0xFF21, 2}, {0x1F600, 2},    // CJK, a fullwidth letter, an emoji
        {0x0085, -1}, {0x0378, -1},                // a C1 control, an unassigned code point
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharWidth(c.cp), c.width) << std::hex << static_cast<uint32_t>(c.cp);
}

TEST(ClusterTable, MarksJoinTheirCharacterOnceAndTheTableStaysBounded)
{
    ClusterTable table;
    const CellChar e = 'e';
    const CellChar acute = table.AddMark(e, 0x0301);
    EXPECT_TRUE(acute & kClusterCell);
    EXPECT_EQ(table.BaseOf(acute), e);
    EXPECT_EQ(*table.MarksOf(acute), std::u32string(U"\u0301"));
    EXPECT_EQ(table.AddMark(e, 0x0301), acute) << "the same character and mark share one entry";
    const CellChar two = table.AddMark(acute, 0x0323);
    EXPECT_EQ(*table.MarksOf(two), std::u32string(U"\u0301\u0323"));
    QString text;
    AppendCellText(text, two, table, [](uint8_t byte) { return QChar(byte); });
    EXPECT_EQ(text, QStringLiteral("e\u0301\u0323"));

    CellChar many = e;
    for (int i = 0; i < 20; ++i)
        many = table.AddMark(many, 0x0300);
    EXPECT_EQ(table.MarksOf(many)->size(), ClusterTable::kMaxMarks) << "a character keeps its first marks";

    CellChar last = 0;
    for (char32_t base = 0x4000; base < 0x4000 + 2 * ClusterTable::kMaxClusters; ++base)
        last = table.AddMark(CodePointCell(base), 0x0301);
    EXPECT_EQ(last, CodePointCell(0x4000 + 2 * ClusterTable::kMaxClusters - 1))
        << "past the bound a new character loses its mark, not the character";
}

} // namespace
