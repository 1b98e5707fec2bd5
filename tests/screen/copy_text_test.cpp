// The text "select and copy" shows: the 24 rows as lines, through the
// display font's character set.
#include "screen/copy_text.h"

#include "support/terminal_rig.h"

#include <gtest/gtest.h>

namespace {

class CopyText : public ::testing::Test, protected TerminalRig {
protected:
    // Writes the bytes straight into consecutive cells, one DrawCell per byte, so a control byte
    // ends up in a cell instead of being acted on. Columns and rows count from 1. The cast keeps a
    // byte such as 0xff at 255 where char is signed.
    void Put(int column, int row, std::string_view bytes)
    {
        for (const char c : bytes)
            Parts(terminal).Text().DrawCell(column++, row, static_cast<uint8_t>(c));
    }
};

TEST_F(CopyText, EachRowBecomesOneLineWithoutControlsOrTrailingBlanks)
{
    struct Case {
        const char* name;
        int column;
        std::string bytes;
        std::string line;
    };
    // The literal is split before "B" because a hex escape takes in every hex digit that follows,
    // and B is one. The cases fill rows 1 to 9 in order, so lines[0] belongs to row 1.
    const Case cases[] = {
        {"ten characters then blanks", 1, "ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"blank row", 1, "", ""},
        {"leading blanks kept", 5, "x", "    x"},
        {"control bytes inside become blanks", 1, "A\x01\x1f" "B", "A  B"},
        {"control bytes at the end are dropped with the blanks", 1, "AB\x07\x1b  \x0a", "AB"},
        {"only control bytes", 1, "\x01\x02\x03", ""},
        {"DEL and high bytes are characters", 1, "\x7f \xff", "\x7f \xff"},
        {"a full row", 1, std::string(80, '#'), std::string(80, '#')},
        {"last column only", 80, "z", std::string(79, ' ') + "z"},
    };
    int row = 1;
    for (const Case& c : cases)
        Put(c.column, row++, c.bytes);

    const CopyViewContent content = CopyViewText(Parts(terminal).Text(), Parts(terminal).Font());
    const QList<QByteArray> lines = content.bytes.split('\n');
    ASSERT_EQ(lines.size(), 24) << "one line per row, no line break after the last";
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines[row].toStdString(), c.line);
        ++row;
    }
    for (; row < 24; ++row)
        EXPECT_TRUE(lines[row].isEmpty()) << "row " << row + 1;
    EXPECT_EQ(content.text.split(QLatin1Char('\n')).size(), 24);
}

TEST_F(CopyText, TheTextShowsTheBytesThroughTheFontsCharacterSet)
{
    Put(1, 1, "\xda\xc4\xc4\xbf");
    Put(1, 2, "\xb3 caf\x82 \x81" "ber \xb3");
    Put(1, 3, "\xc0\xc4\xc4\xd9 \xb0\xdb");

    const QString oem = CopyViewText(Parts(terminal).Text(), Parts(terminal).Font()).text;
    // The three drawn rows hold two line breaks, and 21 more make the 23 that separate 24 rows.
    EXPECT_EQ(oem, QStringLiteral("┌──┐\n│ café über │\n└──┘ ░█") + QString(21, QLatin1Char('\n')));

    // The answers have to be queued before ApplyFontChoice runs, since the dialogs are asked
    // during that call.
    dialogs.fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    dialogs.inputAnswers.push_back(QStringLiteral("10"));
    dialogs.messageAnswers.push_back(MsgResult::No);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));
    ASSERT_EQ(Parts(terminal).Font().Charset(), CellFont::kAnsiCharset);
    // The expected text has nothing below row 1, so rows 2 and 3 drawn above must be gone once the
    // font has changed.
    Put(1, 1, "caf\xe9 \x80");
    EXPECT_EQ(CopyViewText(Parts(terminal).Text(), Parts(terminal).Font()).text, QStringLiteral("café €") + QString(23, QLatin1Char('\n')));
}

} // namespace
