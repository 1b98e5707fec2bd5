/*
 * Puts the operator's display choices (font, colour, dimming) to a terminal built on the test rig
 * and checks what follows in the font, on the layers and in the stored settings. A test first
 * queues the answers its dialogs will need, then calls ApplyFontChoice, ChooseColour or
 * ChooseDimming, and last reads the result through Parts and the stored values through a reopened
 * store. A font choice that goes through rebuilds both layers blank, while a colour or dimming
 * choice touches only cells painted later. The tests that loop over cases on the fixture's
 * terminal carry its state from one case to the next, so the order of those cases counts.
 */
#include "core/display_choices.h"

#include "base/palette.h"
#include "support/terminal_rig.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The CP437 full block inks its whole cell, so the middle pixel that CellPixel reads is sure to
// show the foreground colour. A space shows the background in the same way.
constexpr uint8_t kFullBlock = 0xDB;
// The expected FontInfo strings below spell this family out in quotes, so a change here must be
// made there too.
const QString kMono = QStringLiteral("DejaVu Sans Mono");

QFont Mono(int points)
{
    QFont font(kMono);
    // Points, not pixels: the stored FontInfo text carries the point size, as the 10 in "DejaVu
    // Sans Mono", 255, 10, 12.
    font.setPointSize(points);
    return font;
}

// GoogleTest builds a new fixture for each TEST_F, so a test starts with its own rig. Protected
// inheritance still lets the test bodies, which are subclasses, reach terminal, dialogs and
// settings directly.
class DisplayChoicesTest : public ::testing::Test, protected TerminalRig {
protected:
    // Something on both layers and the cursor away from home, so that a
    // rebuild shows.
    void Scribble()
    {
        // A string_view leaves out the literal's closing NUL, which a loop over the bare array
        // would send to the terminal as a ninth byte.
        for (const char c : std::string_view("scribble"))
            Parts(terminal).Text().PutChar(static_cast<uint8_t>(c));
        // From home the eight letters alone would leave the cursor on row 1, and a rebuild that
        // forgot to reset the row would go unnoticed.
        Parts(terminal).Text().SetCursor(40, 12);
        Parts(terminal).Gfx().GfxPen(255, 255, 0, 3);
        Parts(terminal).Gfx().GfxLine(0, 0, 100, 100);
    }

    // Looks at characters and pixels separately, because a layer could forget its text and keep
    // the old picture, or the other way round.
    void ExpectBlankAndHome() const
    {
        const TextLayer& text = Parts(terminal).Text();
        EXPECT_EQ(text.CursorColumn, 1);
        EXPECT_EQ(text.CursorRow, 1);
        // Counts first and asserts once, so that a failed rebuild reports one number and not a
        // failure for each cell or pixel.
        int inked = 0;
        // Rows and columns start at 1 and include the upper bound, unlike the pixel loops below,
        // which start at 0.
        for (int row = 1; row <= TextLayer::kRows; ++row)
            for (int column = 1; column <= TextLayer::kColumns; ++column)
                inked += text.ScreenChars(column, row) != ' ';
        EXPECT_EQ(inked, 0) << "cells still holding a character";
        const QImage textImage = text.Compose();
        EXPECT_EQ(textImage.size(), QSize(text.Width(), text.Height()));
        // The mask drops the alpha byte, so a black pixel counts as dark whether it is opaque or
        // transparent.
        int lit = 0;
        for (int y = 0; y < textImage.height(); ++y)
            for (int x = 0; x < textImage.width(); ++x)
                lit += (textImage.pixel(x, y) & 0xFFFFFF) != 0;
        // The graphics layer adds to the same count, so a failure does not say which of the two
        // layers was lit.
        for (int y = 0; y < Parts(terminal).Gfx().GfxHeight(); ++y)
            for (int x = 0; x < Parts(terminal).Gfx().GfxWidth(); ++x)
                lit += (Parts(terminal).Gfx().Pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(lit, 0) << "pixels not black";
    }

    // An empty optional means that no integer is stored under the name, which differs from a
    // stored 0. Each call reopens the settings, so it sees what is stored at that moment.
    std::optional<int> StoredInteger(const char* name) const
    {
        return settings.Reopen()->ReadInteger(QString::fromLatin1(name));
    }
    // A missing entry reads as an empty string; the outcome table below writes that as QString().
    QString StoredString(const char* name) const { return settings.Reopen()->ReadString(QString::fromLatin1(name)); }

    // The three manual prompts answered in order.
    void Answer(std::optional<QFont> font, std::optional<QString> width = std::nullopt,
                MsgResult oem = MsgResult::Closed)
    {
        // Each answer goes to the queue of its own kind of dialog, so the order of asking is up to
        // the terminal and not to this helper. An empty optional plays the operator cancelling.
        dialogs.fontAnswers.push_back(std::move(font));
        dialogs.inputAnswers.push_back(std::move(width));
        dialogs.messageAnswers.push_back(oem);
    }

    // The colour of the middle pixel of a cell.
    QRgb CellPixel(int column, int row) const
    {
        // Columns and rows count from 1, pixels from 0. With 8 by 12 cells, column 2 of row 1
        // gives x = 1 * 8 + 4 = 12 and y = 0 + 6 = 6. Setting the alpha byte makes the result
        // comparable with opaque QRgb constants.
        const int w = Parts(terminal).Text().CellWidth();
        const int h = Parts(terminal).Text().CellHeight();
        return Parts(terminal).Text().Pixel((column - 1) * w + w / 2, (row - 1) * h + h / 2) | 0xFF000000;
    }
};

TEST_F(DisplayChoicesTest, EachPresetGivesItsCellAndLayerSizeBlankLayersAndStoresItself)
{
    struct Case {
        FontItem item;
        int points;
        int cellWidth, cellHeight;
        int layerWidth, layerHeight;
    };
    // The layer is 80 cells wide and 24 high: 12 * 80 = 960 and 16 * 24 = 384. The terminal starts
    // with the 9-point font, so Preset9 comes last; as the first case it would choose the font
    // already shown.
    const Case cases[] = {
        {FontItem::Preset12, 12, 12, 16, 960, 384},
        {FontItem::Preset14, 14, 10, 18, 800, 432},
        {FontItem::Preset9, 9, 8, 12, 640, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        // Needed in each round, since the rebuild of the round before left both layers blank.
        Scribble();
        EXPECT_TRUE(terminal.ApplyFontChoice(c.item));
        const CellFont& font = Parts(terminal).Font();
        EXPECT_TRUE(font.AutoSize());
        EXPECT_EQ(font.Name(), QStringLiteral("Terminal"));
        EXPECT_EQ(font.Charset(), CellFont::kOemCharset);
        EXPECT_EQ(font.PointSize(), c.points);
        EXPECT_EQ(font.CellWidth(), c.cellWidth);
        EXPECT_EQ(font.CellHeight(), c.cellHeight);
        EXPECT_EQ(Parts(terminal).Text().Width(), c.layerWidth);
        EXPECT_EQ(Parts(terminal).Text().Height(), c.layerHeight);
        EXPECT_EQ(Parts(terminal).Gfx().GfxWidth(), c.layerWidth);
        EXPECT_EQ(Parts(terminal).Gfx().GfxHeight(), c.layerHeight);
        ExpectBlankAndHome();
        // A preset stores its points in FontSize and the word auto in FontInfo. A manual font
        // stores -1 in FontSize and puts its description in FontInfo.
        EXPECT_EQ(StoredInteger("FontSize"), c.points);
        EXPECT_EQ(StoredString("FontInfo"), QStringLiteral("auto"));
    }
}

TEST_F(DisplayChoicesTest, APresetAfterAManualFontRestoresTheDesignedFont)
{
    // Width 14 and the answer No, which gives charset 0, both differ from the preset, so a field
    // that was not restored would show.
    Answer(Mono(11), QStringLiteral("14"), MsgResult::No);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));
    ASSERT_FALSE(Parts(terminal).Font().AutoSize());
    EXPECT_TRUE(terminal.ApplyFontChoice(FontItem::Preset12));
    EXPECT_EQ(Parts(terminal).Font().Name(), QStringLiteral("Terminal"));
    EXPECT_EQ(Parts(terminal).Font().Charset(), CellFont::kOemCharset);
    EXPECT_TRUE(Parts(terminal).Font().AutoSize());
    EXPECT_EQ(Parts(terminal).Text().Width(), 960);
    EXPECT_EQ(StoredInteger("FontSize"), 12);
    EXPECT_EQ(StoredString("FontInfo"), QStringLiteral("auto"));
}

TEST_F(DisplayChoicesTest, ManualFontAsksForFontWidthAndCodePageInThatOrder)
{
    // Makes the current cell 12 wide. The width offered below can then only match if it comes from
    // the font in use and not from the 8-pixel one at the start.
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Preset12));
    Answer(Mono(10), QStringLiteral("16"), MsgResult::Yes);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));

    // The script keeps one list for each kind of dialog. The order between kinds shows in
    // ManualFontOutcomes, where a cancelled font dialog ends after one prompt and a cancelled
    // width after two. The ASSERTs guard the [0] accesses that follow.
    ASSERT_EQ(dialogs.fontsOffered.size(), 1u);
    ASSERT_EQ(dialogs.inputs.size(), 1u);
    EXPECT_EQ(dialogs.inputs[0].caption, QStringLiteral("CELL WIDTH"));
    EXPECT_EQ(dialogs.inputs[0].prompt, QStringLiteral("enter cell width (0=auto, or 8..32)"));
    EXPECT_EQ(dialogs.inputs[0].initial, QStringLiteral("12")) << "the current cell width";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("force codepage 437 (OEM/DOS) ?"));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Confirmation);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::YesNo);
}

TEST_F(DisplayChoicesTest, TheFontDialogStartsFromTheDisplayFont)
{
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Preset14));
    // Copied before the manual choice, so the comparison does not depend on what that choice does
    // to the terminal's font.
    const QFont shown = Parts(terminal).Font().QtFont();
    terminal.ApplyFontChoice(FontItem::Manual); // cancelled at once
    ASSERT_EQ(dialogs.fontsOffered.size(), 1u);
    EXPECT_EQ(dialogs.fontsOffered[0], shown);
}

// The outcomes fall into three groups. A cancelled prompt or a text that is no number changes and
// stores nothing. A number from 8 to 32, or 0 for automatic, installs the chosen font. Any other
// number still rebuilds and stores, but with the font that was in place.
TEST_F(DisplayChoicesTest, ManualFontOutcomes)
{
    struct Case {
        const char* name;
        std::optional<QFont> font;
        std::optional<QString> width;
        MsgResult oem;
        size_t prompts; // how many of the three were asked
        // Also the expected return value of ApplyFontChoice, and it decides whether the x typed
        // beforehand survives.
        bool rebuilt;
        // Expected font afterwards
        QString family;
        int charset;
        int cellWidth;
        bool autoSize;
        // Empty when nothing was written; -1 once a manual choice went through.
        std::optional<int> storedSize;
        QString storedInfo;
    };
    const QString terminalName = QStringLiteral("Terminal");
    // Blanks around the number and a minus sign are ignored, so " 12 " gives 12, "-20" gives 20
    // and "-7" fails the range as 7 does. A number too long for an int counts as out of range, not
    // as text: it rebuilds, where "twelve" does not. The out of range rows store the 9-point
    // Terminal font in the manual form, yet AutoSize stays true.
    const Case cases[] = {
        {"font dialog cancelled", std::nullopt, std::nullopt, MsgResult::Closed, 1, false, terminalName, 255, 8, true,
         std::nullopt, QString()},
        {"width cancelled", Mono(10), std::nullopt, MsgResult::Closed, 2, false, terminalName, 255, 8, true,
         std::nullopt, QString()},
        {"code page box closed", Mono(10), QStringLiteral("12"), MsgResult::Closed, 3, false, terminalName, 255, 8,
         true, std::nullopt, QString()},
        {"width not a number", Mono(10), QStringLiteral("twelve"), MsgResult::Yes, 3, false, terminalName, 255, 8,
         true, std::nullopt, QString()},
        {"width empty", Mono(10), QStringLiteral(""), MsgResult::Yes, 3, false, terminalName, 255, 8, true,
         std::nullopt, QString()},
        {"Yes forces OEM", Mono(10), QStringLiteral("12"), MsgResult::Yes, 3, true, kMono, 255, 12, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 255, 10, 12")},
        {"No keeps Windows-1252", Mono(10), QStringLiteral(" 12 "), MsgResult::No, 3, true, kMono, 0, 12, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 0, 10, 12")},
        {"minus sign dropped", Mono(10), QStringLiteral("-20"), MsgResult::Yes, 3, true, kMono, 255, 20, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 255, 10, 20")},
        {"lowest width", Mono(10), QStringLiteral("8"), MsgResult::Yes, 3, true, kMono, 255, 8, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 255, 10, 8")},
        {"highest width", Mono(10), QStringLiteral("32"), MsgResult::Yes, 3, true, kMono, 255, 32, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 255, 10, 32")},
        {"tiny face gets 8 wide", Mono(4), QStringLiteral("0"), MsgResult::No, 3, true, kMono, 0, 8, false, -1,
         QStringLiteral("\"DejaVu Sans Mono\", 0, 4, 8")},
        {"7 keeps the font", Mono(10), QStringLiteral("7"), MsgResult::Yes, 3, true, terminalName, 255, 8, true, -1,
         QStringLiteral("\"Terminal\", 255, 9, 8")},
        {"33 keeps the font", Mono(10), QStringLiteral("33"), MsgResult::No, 3, true, terminalName, 255, 8, true, -1,
         QStringLiteral("\"Terminal\", 255, 9, 8")},
        {"-7 keeps the font", Mono(10), QStringLiteral("-7"), MsgResult::No, 3, true, terminalName, 255, 8, true, -1,
         QStringLiteral("\"Terminal\", 255, 9, 8")},
        {"huge number keeps the font", Mono(10), QStringLiteral("-99999999999"), MsgResult::No, 3, true, terminalName,
         255, 8, true, -1, QStringLiteral("\"Terminal\", 255, 9, 8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row: the rows that expect nothing stored and the starting font would
        // fail after a row that had changed them.
        TerminalRig fresh;
        Terminal& t = fresh.terminal;
        ScriptedDialogs& script = fresh.dialogs;
        Parts(t).Text().PutChar('x');
        // Pushed by hand because Answer feeds the fixture's own dialogs, not those of this rig.
        // Answers left over after an early cancel go away with the rig.
        script.fontAnswers.push_back(c.font);
        script.inputAnswers.push_back(c.width);
        script.messageAnswers.push_back(c.oem);

        EXPECT_EQ(t.ApplyFontChoice(FontItem::Manual), c.rebuilt);

        // The sum tells how far the questions went. An unusable width does not cut them short:
        // "twelve" still leads to the code page question, hence 3.
        EXPECT_EQ(script.fontsOffered.size() + script.inputs.size() + script.messages.size(), c.prompts);
        EXPECT_EQ(Parts(t).Font().Name(), c.family);
        EXPECT_EQ(Parts(t).Font().Charset(), c.charset);
        EXPECT_EQ(Parts(t).Font().CellWidth(), c.cellWidth);
        EXPECT_EQ(Parts(t).Font().AutoSize(), c.autoSize);
        EXPECT_EQ(Parts(t).Text().Width(), c.cellWidth * 80);
        EXPECT_EQ(Parts(t).Gfx().GfxWidth(), c.cellWidth * 80);
        EXPECT_EQ(Parts(t).Gfx().GfxHeight(), Parts(t).Font().CellHeight() * 24);
        EXPECT_EQ(Parts(t).Text().ScreenChars(1, 1), c.rebuilt ? ' ' : 'x');
        EXPECT_EQ(Parts(t).Text().CursorColumn, c.rebuilt ? 1 : 2);
        const auto reread = fresh.settings.Reopen();
        EXPECT_EQ(reread->ReadInteger(QStringLiteral("FontSize")), c.storedSize);
        EXPECT_EQ(reread->ReadString(QStringLiteral("FontInfo")), c.storedInfo);
    }
}

TEST_F(DisplayChoicesTest, AutomaticWidthIsMeasuredInTheChosenFace)
{
    // DejaVu Sans Mono at 20 points is far wider than the 8-pixel designed cell,
    // so measuring in the old face would show.
    Answer(Mono(20), QStringLiteral("0"), MsgResult::Yes);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));
    const CellFont& font = Parts(terminal).Font();
    ASSERT_EQ(font.Name(), kMono);
    int widest = 0;
    int widestWithAt = 0;
    // The same measure as the automatic width: the widest printable ASCII character, with the at
    // sign left out.
    for (char16_t code = 32; code <= 126; ++code) {
        const int w = font.CaptionWidth(QChar(code));
        widestWithAt = std::max(widestWithAt, w);
        if (code != u'@')
            widest = std::max(widest, w);
    }
    // Shows that the measured width decided the cell and not the lower limit of 8.
    EXPECT_GT(widest, 8);
    EXPECT_EQ(font.CellWidth(), widest);
    EXPECT_FALSE(font.AutoSize());
    EXPECT_EQ(Parts(terminal).Text().Width(), widest * 80);
    // The measured number is stored, not the 0 that was typed.
    EXPECT_EQ(StoredString("FontInfo"), QStringLiteral("\"DejaVu Sans Mono\", 255, 20, %1").arg(widest));
}

TEST_F(DisplayChoicesTest, AutomaticWidthIsNeverBelowEight)
{
    Answer(Mono(4), QStringLiteral("0"), MsgResult::Yes);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));
    int widest = 0;
    for (char16_t code = 32; code <= 126; ++code)
        if (code != u'@')
            widest = std::max(widest, Parts(terminal).Font().CaptionWidth(QChar(code)));
    ASSERT_LT(widest, 8) << "the face must be narrower than the floor for this test to mean anything";
    EXPECT_EQ(Parts(terminal).Font().CellWidth(), 8);
    // Asks the measuring function directly as well, so the floor is shown to lie there and not
    // only in the path through the dialogs.
    EXPECT_EQ(AutomaticCellWidth(Parts(terminal).Font()), 8);
}

TEST_F(DisplayChoicesTest, AManualFontReturnsAtTheNextStartWithTheSameGeometry)
{
    struct Case {
        const char* name;
        QFont font;
        const char* width;
        MsgResult oem;
    };
    const Case cases[] = {
        {"fixed width", Mono(11), "13", MsgResult::No},
        {"automatic width", Mono(16), "0", MsgResult::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.font, QString::fromLatin1(c.width), c.oem);
        ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));

        // A second terminal started from the same settings while the first still runs, so the two
        // can be compared field by field. The expected values come from the first because cell
        // height and automatic width depend on the face.
        StartedTerminal nextStart(settings);
        Terminal& next = nextStart.terminal;
        EXPECT_EQ(Parts(next).Font().Name(), Parts(terminal).Font().Name());
        EXPECT_EQ(Parts(next).Font().Charset(), Parts(terminal).Font().Charset());
        EXPECT_EQ(Parts(next).Font().PointSize(), Parts(terminal).Font().PointSize());
        EXPECT_FALSE(Parts(next).Font().AutoSize());
        EXPECT_EQ(Parts(next).Font().CellWidth(), Parts(terminal).Font().CellWidth());
        EXPECT_EQ(Parts(next).Font().CellHeight(), Parts(terminal).Font().CellHeight());
        EXPECT_EQ(Parts(next).Text().Width(), Parts(terminal).Text().Width());
        EXPECT_EQ(Parts(next).Gfx().GfxHeight(), Parts(terminal).Gfx().GfxHeight());
    }
}

TEST_F(DisplayChoicesTest, OutOfRangeMenuValuesChangeNothing)
{
    // Colours run from 1 to 7 and dimming options from 0 to 2, so these are the values just
    // outside each range, with -1 added for colour.
    for (const int colour : {0, 8, -1}) {
        terminal.ChooseColour(colour);
        EXPECT_EQ(Parts(terminal).Text().DefaultFg, 7);
    }
    for (const int dim : {-1, 3}) {
        terminal.ChooseDimming(dim);
        EXPECT_EQ(Parts(terminal).Text().DimOption, 0);
    }
    // Tests for an empty optional. A stored 0 would fail here, since it is a value.
    EXPECT_FALSE(StoredInteger("DefaultFG"));
    EXPECT_FALSE(StoredInteger("DimOption"));
}

TEST_F(DisplayChoicesTest, AColourChoiceShowsOnTheNextCellNotOnThosePainted)
{
    // The remote side had chosen green; the operator's choice replaces it.
    Parts(terminal).Text().Attr.CurrentFg = 2;
    Parts(terminal).Text().PutChar(kFullBlock);
    const QRgb before = CellPixel(1, 1);
    // Plain text takes the bright half of the palette: 8 | 2 is entry 10.
    EXPECT_EQ(before, Palette[8 | 2]);

    struct Case {
        int colour;
        QRgb shown;
    };
    const Case cases[] = {
        {1, 0xFFFF0000}, {2, 0xFF00FF00}, {3, 0xFFFFFF00}, {4, 0xFF0000FF},
        {5, 0xFFFF00FF}, {6, 0xFF00FFFF}, {7, 0xFFFFFFFF},
    };
    // Column 1 holds the green block painted above, so the first chosen colour lands in column 2.
    int column = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        terminal.ChooseColour(c.colour);
        EXPECT_EQ(Parts(terminal).Text().DefaultFg, c.colour);
        // The choice must replace the current attribute as well as the default, or the next cell
        // would keep the remote side's green.
        EXPECT_EQ(Parts(terminal).Text().Attr.CurrentFg, c.colour);
        EXPECT_EQ(StoredInteger("DefaultFG"), c.colour);
        // Reads the cell painted last, after the new choice and before the next PutChar. At column
        // 4 that is column 3, painted with cases[1]; at column 2 it is the green block, which has
        // no entry in the table.
        EXPECT_EQ(CellPixel(column - 1, 1), column == 2 ? before : cases[column - 3].shown)
            << "nothing is redrawn";
        Parts(terminal).Text().PutChar(kFullBlock);
        EXPECT_EQ(CellPixel(column, 1), c.shown);
        ++column;
    }
    EXPECT_EQ(CellPixel(1, 1), before);
}

TEST_F(DisplayChoicesTest, ADimmingChoiceShowsOnTheNextCellNotOnThosePainted)
{
    // A full block shows the text colour and a space the background, so byte picks which one a row
    // tests. Option 0 gives dim text entry 1 and plain text entry 9; option 1 makes dim text
    // bright too; option 2 also brightens the background, from entry 4 to 12.
    struct Case {
        const char* name;
        int option;
        bool dim;
        int bg;
        uint8_t byte;
        QRgb shown;
    };
    // Red text or blue boxes; which half shows depends on the mode.
    const Case cases[] = {
        {"enabled, dim text", 0, true, 0, kFullBlock, Palette[1]},
        {"enabled, plain text", 0, false, 0, kFullBlock, Palette[8 | 1]},
        {"bright #1, dim text", 1, true, 0, kFullBlock, Palette[8 | 1]},
        {"bright #2, dim text", 2, true, 0, kFullBlock, Palette[8 | 1]},
        {"enabled, background", 0, false, 4, ' ', Palette[4]},
        {"bright #1, background", 1, false, 4, ' ', Palette[4]},
        {"bright #2, background", 2, false, 4, ' ', Palette[8 | 4]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell painted before the choice, in the other mode.
        const int otherMode = c.option == 0 ? 2 : 0;
        // Option 0 follows 2, and options 1 and 2 follow 0, so each choice under test is a real
        // change and not a repeat.
        terminal.ChooseDimming(otherMode);
        // The rows share one terminal and paint over the same two cells: this PutChar fills column
        // 1, and the cursor moves on to column 2 for the one after the choice.
        Parts(terminal).Text().SetCursor(1, 1);
        Parts(terminal).Text().Attr.CurrentFg = 1;
        Parts(terminal).Text().Attr.CurrentBg = c.bg;
        Parts(terminal).Text().Attr.DimAttr = c.dim;
        Parts(terminal).Text().PutChar(c.byte);
        const QRgb before = CellPixel(1, 1);

        terminal.ChooseDimming(c.option);
        EXPECT_EQ(Parts(terminal).Text().DimOption, c.option);
        EXPECT_EQ(StoredInteger("DimOption"), c.option);
        EXPECT_EQ(CellPixel(1, 1), before) << "nothing is redrawn";
        Parts(terminal).Text().PutChar(c.byte);
        EXPECT_EQ(CellPixel(2, 1), c.shown);
    }
}

// Builds its own terminal, because the fixture's one comes with the rig's settings.
TEST(DisplayChoicesStore, AStoreThatCannotBeWrittenLeavesTheChoiceOnScreen)
{
    TestSeams<> seams;
    // The proc file system does not let a program create directories, so this path cannot be made,
    // whatever rights the test runs with.
    SettingsStore unwritable(QStringLiteral("/proc/no-such-dir/Tarnwick.conf"));
    Terminal terminal{seams.Over(unwritable)};
    terminal.Start();
    // True reports that the font was applied; it says nothing of whether the choice could be
    // stored.
    EXPECT_TRUE(terminal.ApplyFontChoice(FontItem::Preset14));
    terminal.ChooseColour(3);
    terminal.ChooseDimming(2);
    EXPECT_EQ(Parts(terminal).Text().Width(), 800);
    EXPECT_EQ(Parts(terminal).Text().DefaultFg, 3);
    EXPECT_EQ(Parts(terminal).Text().DimOption, 2);
}

} // namespace
