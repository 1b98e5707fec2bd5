/*
 * Checks what a terminal makes of its stored settings when it starts, and the text format that
 * holds a manual font. The start-up tests fill a TempSettings store first and only then build a
 * StartedTerminal on it, because the values take effect during that start; Parts then gives access
 * to the layers, font and connection to compare. A value that is malformed or out of range must
 * leave its default in place. The CommaText tests need no terminal and check splitting, formatting
 * and parsing directly.
 */
#include "core/settings.h"
#include "support/terminal_rig.h"

#include <gtest/gtest.h>

namespace {

struct Expect {
    int width;
    int height;
    bool autoSize;
    int defaultFg;
    int dimOption;
};

// The outcome when a value is absent or refused: 80 columns of 8 pixels make 640, 24 rows of 12
// pixels make 288.
const Expect kDesigned{640, 288, true, 7, 0};

TEST(StartupSettings, NoSettingsFileGivesEveryDefault)
{
    TempSettings settings;
    StartedTerminal s(settings);
    EXPECT_EQ(Parts(s.terminal).Text().Width(), 640);
    EXPECT_EQ(Parts(s.terminal).Text().Height(), 288);
    EXPECT_EQ(Parts(s.terminal).Gfx().GfxWidth(), 640);
    EXPECT_EQ(Parts(s.terminal).Gfx().GfxHeight(), 288);
    EXPECT_EQ(Parts(s.terminal).Font().Name(), QStringLiteral("Terminal"));
    EXPECT_EQ(Parts(s.terminal).Font().Charset(), CellFont::kOemCharset);
    EXPECT_EQ(Parts(s.terminal).Text().DefaultFg, 7);
    EXPECT_EQ(Parts(s.terminal).Text().Attr.CurrentFg, 7);
    EXPECT_EQ(Parts(s.terminal).Text().DimOption, 0);
    EXPECT_FALSE(Parts(s.terminal).Gfx().Visible);
    EXPECT_EQ(Parts(s.terminal).Text().CursorColumn, 1);
    EXPECT_EQ(Parts(s.terminal).Text().CursorRow, 1);
    EXPECT_EQ(s.store->ReadString(QStringLiteral("CommPort")), QString());
    EXPECT_EQ(s.store->ReadString(QStringLiteral("HostInfo")), QString());
    EXPECT_FALSE(QFile::exists(settings.Path())) << "reading never creates the store";
}

TEST(StartupSettings, MalformedOrOutOfRangeValuesLeaveTheirDefaults)
{
    struct Case {
        const char* ini;
        Expect expect;
    };
    // The layer size tells which cell was chosen: FontSize=12 gives 12 by 16 pixels (960 / 80, 384
    // / 24) and 14 gives 10 by 18. FontSize=-1 needs a FontInfo of exactly four items with numbers
    // after the name, otherwise the start falls back to the automatic font. DefaultFG is taken at
    // 1 and 3 but refused at 0 and 8; DimOption is taken at 0 and 2 but refused at -1 and 3.
    const Case cases[] = {
        {"[General]\nFontSize=12\n", {960, 384, true, 7, 0}},
        {"[General]\nFontSize=14\n", {800, 432, true, 7, 0}},
        {"[General]\nFontSize=9\n", kDesigned},
        {"[General]\nFontSize=0\n", kDesigned},
        {"[General]\nFontSize=10\n", kDesigned},
        {"[General]\nFontSize=twelve\n", kDesigned},
        {"[General]\nFontSize=-1\nFontInfo=auto\n", kDesigned},
        {"[General]\nFontSize=-1\n", kDesigned},
        {"[General]\nFontSize=-1\nFontInfo=\"\\\"DejaVu Sans Mono\\\", 0, 10\"\n", kDesigned},
        {"[General]\nFontSize=-1\nFontInfo=\"\\\"DejaVu Sans Mono\\\", 0, 10, 12, 5\"\n", kDesigned},
        {"[General]\nFontSize=-1\nFontInfo=\"\\\"DejaVu Sans Mono\\\", 0, 10, wide\"\n", kDesigned},
        {"[General]\nFontSize=-1\nFontInfo=\"\\\"DejaVu Sans Mono\\\", OEM, 10, 12\"\n", kDesigned},
        {"[General]\nDefaultFG=0\nDimOption=3\n", kDesigned},
        {"[General]\nDefaultFG=8\nDimOption=-1\n", kDesigned},
        {"[General]\nDefaultFG=red\nDimOption=1.5\n", kDesigned},
        {"[General]\nDefaultFG=3\nDimOption=2\n", {640, 288, true, 3, 2}},
        {"[General]\nDefaultFG=1\nDimOption=0\n", {640, 288, true, 1, 0}},
        {"not an ini file at all \x01\x02\n[[[\n", kDesigned},
    };
    for (const auto& c : cases) {
        TempSettings settings;
        settings.WriteRaw(c.ini);
        StartedTerminal s(settings);
        EXPECT_EQ(Parts(s.terminal).Text().Width(), c.expect.width) << c.ini;
        EXPECT_EQ(Parts(s.terminal).Text().Height(), c.expect.height) << c.ini;
        EXPECT_EQ(Parts(s.terminal).Font().AutoSize(), c.expect.autoSize) << c.ini;
        EXPECT_EQ(Parts(s.terminal).Text().DefaultFg, c.expect.defaultFg) << c.ini;
        EXPECT_EQ(Parts(s.terminal).Text().Attr.CurrentFg, c.expect.defaultFg) << c.ini;
        EXPECT_EQ(Parts(s.terminal).Text().DimOption, c.expect.dimOption) << c.ini;
    }
}

TEST(StartupSettings, AStoredManualFontReturnsWithItsCellWidth)
{
    TempSettings settings;
    settings.Store().WriteInteger(QStringLiteral("FontSize"), -1);
    // The items are name, charset, point size and cell width, so 13 is the width in pixels of one
    // column.
    settings.Store().WriteString(QStringLiteral("FontInfo"),
                                 FormatFontInfo({QStringLiteral("DejaVu Sans Mono"), 255, 11, 13}));
    StartedTerminal s(settings);
    EXPECT_FALSE(Parts(s.terminal).Font().AutoSize());
    EXPECT_EQ(Parts(s.terminal).Font().Name(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(Parts(s.terminal).Font().Charset(), 255);
    EXPECT_EQ(Parts(s.terminal).Font().PointSize(), 11);
    EXPECT_EQ(Parts(s.terminal).Text().CellWidth(), 13);
    EXPECT_EQ(Parts(s.terminal).Text().Width(), 13 * 80);
    EXPECT_EQ(Parts(s.terminal).Gfx().GfxWidth(), 13 * 80);
}

TEST(StartupSettings, AnAbsurdManualFontStillGivesSaneLayers)
{
    TempSettings settings;
    // Like -1 above, -7 selects the manual font, which is why AutoSize is off.
    settings.Store().WriteInteger(QStringLiteral("FontSize"), -7);
    settings.Store().WriteString(QStringLiteral("FontInfo"),
                                 FormatFontInfo({QStringLiteral("DejaVu Sans Mono"), 0, 2000000000, 2000000000}));
    StartedTerminal s(settings);
    EXPECT_FALSE(Parts(s.terminal).Font().AutoSize());
    // The bounds correspond to a cell of at most 48 by 64 pixels on the grid of 80 by 24.
    EXPECT_LE(Parts(s.terminal).Text().Width(), 80 * 48);
    EXPECT_LE(Parts(s.terminal).Text().Height(), 24 * 64);
    EXPECT_GT(Parts(s.terminal).Text().Width(), 0);
}

TEST(StartupSettings, TheSerialLineChosenInTheMenuComesBackAfterARestart)
{
    TempSettings settings;
    {
        // The scope ends this terminal before the second one starts, so the second can learn the
        // line only from the store.
        StartedTerminal first(settings);
        EXPECT_EQ(Parts(first.terminal).Connection().Line(), SerialLine{}) << "no value: 8N1, lines as the driver has them";
        // The choices add up on one line. LineDtrOn works as a toggle: DTR is on by default, and
        // choosing it once turns it off.
        for (const MenuId id : {MenuId::LineData7, MenuId::LineParityEven, MenuId::LineStop2,
                                MenuId::LineFlowRtsCts, MenuId::LineDtrOn, MenuId::LineKeepDtr})
            first.terminal.ChooseLine(MenuRowOf(id));
    }
    // keepDtr is stored inverted, as hupcl=off.
    EXPECT_EQ(settings.Reopen()->ReadString(QStringLiteral("SerialLine")),
              QStringLiteral("7E2:rtscts:dtr=off:hupcl=off"));
    StartedTerminal again(settings);
    const SerialLine expected{.dataBits = 7, .parity = Parity::Even, .stopBits = 2, .flow = FlowControl::RtsCts,
                              .dtr = false, .keepDtr = true};
    EXPECT_EQ(Parts(again.terminal).Connection().Line(), expected);
    EXPECT_EQ(again.terminal.MenuNow().serialLine, expected);
}

TEST(StartupSettings, AMalformedSerialLineLeavesTheDefault)
{
    // A value is taken whole or not at all: 7E1;rtscts does not even yield 7E1. Blanks around it,
    // an empty or unknown part and a repeated key each get it refused.
    for (const char* value : {"", "auto", "8N1 ", " 8N1", "9N1", "8X1", "8N3", "8N1:", "8N1:rts", "8N1:rtscts:none",
                              "8N1:dtr=maybe", "8N1:dtr=on:dtr=off", "ttyUSB0:9600:8N1", "7E1;rtscts", "7E1,rtscts"}) {
        SCOPED_TRACE(value);
        TempSettings settings;
        settings.Store().WriteString(QStringLiteral("SerialLine"), QString::fromLatin1(value));
        StartedTerminal s(settings);
        EXPECT_EQ(Parts(s.terminal).Connection().Line(), SerialLine{});
    }
    TempSettings wellFormed;
    // Letter case does not matter, and parts left out, such as dtr, keep their defaults.
    wellFormed.Store().WriteString(QStringLiteral("SerialLine"), QStringLiteral("7o1:XONXOFF"));
    StartedTerminal s(wellFormed);
    EXPECT_EQ(Parts(s.terminal).Connection().Line(),
              (SerialLine{.dataBits = 7, .parity = Parity::Odd, .flow = FlowControl::XonXoff}));
}

TEST(CommaText, SplitsAtCommasAndBlanksOutsideQuotes)
{
    struct Case {
        QString text;
        QStringList items;
    };
    // A comma with the blank after it counts as one separator, while two commas enclose an empty
    // item and a trailing comma adds one. A quote left open runs to the end of the text.
    const Case cases[] = {
        {QStringLiteral("\"Courier New\", 0, 10, 9"), {"Courier New", "0", "10", "9"}},
        {QStringLiteral("a,b"), {"a", "b"}},
        {QStringLiteral("a b"), {"a", "b"}},
        {QStringLiteral("a,,b"), {"a", "", "b"}},
        {QStringLiteral("\"x, y\""), {"x, y"}},
        {QStringLiteral("auto"), {"auto"}},
        {QStringLiteral(""), {}},
        {QStringLiteral("a,"), {"a", ""}},
        {QStringLiteral("\"unterminated"), {"unterminated"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text.toStdString();
}

TEST(CommaText, FontInfoRoundTrips)
{
    // The comma inside the name would split it into two items if FormatFontInfo did not quote it.
    const ManualFontInfo info{QStringLiteral("Noto Mono, Bold"), 255, 12, 14};
    const auto parsed = ParseFontInfo(FormatFontInfo(info));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, info.name);
    EXPECT_EQ(parsed->charset, 255);
    EXPECT_EQ(parsed->points, 12);
    EXPECT_EQ(parsed->cellWidth, 14);
    EXPECT_EQ(FormatFontInfo(info), QStringLiteral("\"Noto Mono, Bold\", 255, 12, 14"));
}

} // namespace
