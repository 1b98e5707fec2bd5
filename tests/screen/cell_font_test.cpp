/*
 * Checks what CellFont measures and draws by reading back the pixels of its glyph images and the
 * bit rows behind them. The preset tests run once for each designed size and look at single cells
 * or at grids put together by Compose, where lines, blocks and shades have to continue across cell
 * borders. Other tests cover the mapping between bytes and Unicode, the glyph cache, manually
 * chosen fonts, masks shared between fonts, and cells given by code point. Most pixel checks rest
 * on IsFg, which asks for an exact palette colour, so a blended pixel counts as neither glyph nor
 * background.
 */
#include "screen/cell_font.h"
#include "base/palette.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// These are indices into Palette, as Glyph takes them, and not colour values.
constexpr uint8_t kWhite = 15, kBlack = 0;

// A preset's point size with the cell it must give; it is also the parameter of the PresetPixels
// tests.
struct PresetSize {
    int points, width, height;
};
// The width does not grow with the points: 12 points has the widest cell, 12 pixels, and 14 points
// goes back to 10.
constexpr PresetSize kPresets[] = {{9, 8, 12}, {12, 12, 16}, {14, 10, 18}};

std::string PresetName(int points)
{
    return "preset " + std::to_string(points);
}

using Bytes = std::initializer_list<uint8_t>;

// An exact match: an antialiased pixel between the two colours is not counted as glyph-coloured.
bool IsFg(const QImage& image, int x, int y, uint8_t fg = kWhite)
{
    return image.pixel(x, y) == Palette[fg];
}

// Cells laid out as on screen: rows of bytes, each cell at its grid position.
QImage Compose(CellFont& font, const std::vector<std::vector<uint8_t>>& rows, FontStyles style = 0)
{
    const int w = font.CellWidth(), h = font.CellHeight();
    // The image width comes from the first row, so there must be at least one row, and the rows
    // should be equally long.
    QImage image(w * static_cast<int>(rows.front().size()), h * static_cast<int>(rows.size()), QImage::Format_RGB32);
    // A pixel that no cell paints stays magenta and so cannot pass for a white one in the checks.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            painter.drawImage(static_cast<int>(c) * w, static_cast<int>(r) * h,
                              font.Glyph(rows[r][c], kWhite, kBlack, style));
    return image;
}

// Passing the background's index counts the background instead; the tests add both counts to show
// that a cell holds no third colour.
int CountFg(const QImage& image, uint8_t fg = kWhite)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsFg(image, x, y, fg);
    return count;
}

// The rows (or columns) of a glyph's edge that are glyph-coloured, as a string
// of '#' and '.', so that edges can be compared and printed.
std::string Edge(const QImage& glyph, char side)
{
    // For 'l' and 'r' the string runs from top to bottom and has one character for each row; for
    // 't' and 'b' it runs from left to right, one for each column.
    std::string edge;
    if (side == 'l' || side == 'r') {
        const int x = side == 'l' ? 0 : glyph.width() - 1;
        for (int y = 0; y < glyph.height(); ++y)
            edge += IsFg(glyph, x, y) ? '#' : '.';
    } else {
        const int y = side == 't' ? 0 : glyph.height() - 1;
        for (int x = 0; x < glyph.width(); ++x)
            edge += IsFg(glyph, x, y) ? '#' : '.';
    }
    return edge;
}

// Counts the separate groups of '#', each at its first character. "##..#" gives 2: one group
// starts at index 0, the other at index 4, where the character before is '.'. A double line thus
// shows as 2 however thick its lines are.
int Runs(const std::string& edge)
{
    int runs = 0;
    for (size_t i = 0; i < edge.size(); ++i)
        runs += edge[i] == '#' && (i == 0 || edge[i - 1] != '#');
    return runs;
}

TEST(CellFontPresets, GiveExactlyTheCellSizesOfTheirCaptions)
{
    CellFont font;
    EXPECT_EQ(font.CellWidth(), 8) << "the designed font starts at 9 points";
    EXPECT_EQ(font.CellHeight(), 12);
    for (const auto& [points, width, height] : kPresets) {
        SCOPED_TRACE(PresetName(points));
        font.SetPreset(points);
        EXPECT_EQ(font.CellWidth(), width);
        EXPECT_EQ(font.CellHeight(), height);
        EXPECT_EQ(font.Name(), QStringLiteral("Terminal"));
        EXPECT_EQ(font.Charset(), CellFont::kOemCharset);
        EXPECT_EQ(font.PointSize(), points);
        EXPECT_TRUE(font.AutoSize());
        // Bytes fixes the element type. A bare list mixing characters and integers has no single
        // type to deduce and would not compile.
        for (const uint8_t byte : Bytes{0x00, 0x20, 'W', 'i', 0xB3, 0xFF}) {
            EXPECT_EQ(font.TextWidth(byte), width);
            // Bold and underline together must not make the image larger than the cell, or
            // neighbouring cells would be painted over.
            const QImage& glyph = font.Glyph(byte, kWhite, kBlack, StyleBold | StyleUnderline);
            EXPECT_EQ(glyph.size(), QSize(width, height));
            EXPECT_EQ(glyph.format(), QImage::Format_RGB32);
        }
        EXPECT_EQ(font.CaptionWidth(QChar('_')), width);
        EXPECT_LE(QFontMetrics(font.QtFont()).horizontalAdvance(QChar('M')), width);
    }
}

TEST(CellFontPresets, OtherSizesAreIgnored)
{
    CellFont font;
    // Starts from 12 and not from the default 9, so that an ignored size can be told from a fall
    // back to the default.
    font.SetPreset(12);
    for (const int points : {0, 8, 10, 13, -9, 100}) {
        font.SetPreset(points);
        EXPECT_EQ(font.PointSize(), 12);
        EXPECT_EQ(font.CellWidth(), 12);
        EXPECT_EQ(font.CellHeight(), 16);
    }
}

TEST(CellFontPresets, DrawFromTheDejaVuMonospaceFace)
{
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    CellFont font;
    EXPECT_EQ(font.QtFont().family(), QStringLiteral("DejaVu Sans Mono"));
    // QFont gives -1 here when its size was set in points, so a positive value shows that the face
    // is sized in pixels, independent of the screen's resolution.
    EXPECT_GT(font.QtFont().pixelSize(), 0);
}

TEST(CodePage437, MapsBytesToTheirCharacters)
{
    // Bytes below 0x20 stand for pictures here, not controls: 0x03 is the heart U+2665. Two
    // look-alikes are pinned down as well: 0xE1 is the sharp s U+00DF and not beta, and 0xE6 is
    // the micro sign U+00B5 and not the Greek letter mu.
    const std::pair<uint8_t, char16_t> cases[] = {
        {0x01, 0x263A}, {0x03, 0x2665}, {0x0A, 0x25D9}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020},
        {'A', 'A'},     {'~', '~'},     {0x7F, 0x2302}, {0x80, 0x00C7}, {0x81, 0x00FC}, {0x9B, 0x00A2},
        {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xCE, 0x256C},
        {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF4, 0x2320}, {0xFB, 0x221A},
        {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& [byte, ch] : cases)
        EXPECT_EQ(Cp437ToUnicode(byte).unicode(), ch) << "byte " << int(byte);
}

TEST(CodePage437, EveryByteSurvivesATripThroughTextUnderOem)
{
    CellFont font;
    ASSERT_EQ(font.Charset(), CellFont::kOemCharset);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        EXPECT_EQ(font.ToUnicode(byte), Cp437ToUnicode(byte));
        EXPECT_EQ(font.FromUnicode(font.ToUnicode(byte)), byte) << "byte " << b;
    }
}

TEST(CodePage437, AsciiTextMapsToItselfAndForeignCharactersToNothing)
{
    CellFont font;
    // Control characters keep their own value although ToUnicode gives a picture for the same
    // byte. Both U+001B and the arrow U+2190 therefore lead to byte 0x1B, so the way from text to
    // byte is not one to one.
    for (const char16_t ch : {u'\t', u'\n', u'\r', u'\x1B', u'\x7F', u' ', u'A', u'z', u'~'})
        EXPECT_EQ(font.FromUnicode(QChar(ch)), static_cast<uint8_t>(ch)) << int(ch);
    // A character outside the code page gives no value at all, which a caller can tell from every
    // real byte, 0x00 included.
    for (const char16_t ch : {u'\u20AC', u'\u0160', u'\u00E3', u'\u4E2D', u'\u00A9'})
        EXPECT_EQ(font.FromUnicode(QChar(ch)), std::nullopt) << int(ch);
}

TEST(Windows1252, MapsTheBytesOfAnAnsiFont)
{
    // Bytes 0x80 to 0x9F are where this code page leaves Latin-1: 0x80 is the euro sign U+20AC. A
    // byte without a character of its own, such as 0x81, maps to the same number, and this lets
    // all 256 bytes make the round trip below.
    const std::pair<uint8_t, char16_t> cases[] = {
        {'A', 'A'},     {0x09, 0x0009}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160},
        {0x96, 0x2013}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xB3, 0x00B3}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto& [byte, ch] : cases)
        EXPECT_EQ(Cp1252ToUnicode(byte).unicode(), ch) << "byte " << int(byte);

    CellFont font;
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kAnsiCharset, 10, 8);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(font.FromUnicode(font.ToUnicode(static_cast<uint8_t>(b))), b) << "byte " << b;
    EXPECT_EQ(font.ToUnicode(0xC4), QChar(u'\u00C4'));
    EXPECT_EQ(font.FromUnicode(QChar(u'\u2500')), std::nullopt);
    // U+0081 has a byte and U+0080 has none, because byte 0x80 already stands for U+20AC.
    EXPECT_EQ(font.FromUnicode(QChar(u'\u0080')), std::nullopt) << "0x80 is the euro sign";
}

// Every test of this fixture runs once for each entry of kPresets, with a fresh font set to that
// preset. Expected positions are worked out from w() and h(), so that one test body serves all
// cell sizes.
class PresetPixels : public ::testing::TestWithParam<PresetSize> {
protected:
    void SetUp() override { font.SetPreset(GetParam().points); }
    CellFont font;
    int w() const { return font.CellWidth(); }
    int h() const { return font.CellHeight(); }
};

TEST_P(PresetPixels, HorizontalLinesRunUnbrokenAcrossCells)
{
    for (const auto& [byte, lines] : {std::pair<uint8_t, int>{0xC4, 1}, {0xCD, 2}}) {
        const QImage row = Compose(font, {{byte, byte, byte, byte}});
        int full = 0;
        for (int y = 0; y < row.height(); ++y) {
            int fg = 0;
            for (int x = 0; x < row.width(); ++x)
                fg += IsFg(row, x, y);
            // A pixel row is either empty or filled over all four cells. A part-filled one would
            // mean a gap at a cell border or a line that changes its height.
            EXPECT_TRUE(fg == 0 || fg == row.width()) << "row " << y << " of byte " << int(byte);
            full += fg == row.width();
        }
        EXPECT_GE(full, lines) << "byte " << int(byte);
        // In a cell 12 pixels high the limit is 4, so at most 3 full rows may count as a line; at
        // 16 and 18 pixels it is 4 and 5.
        EXPECT_LT(full, h() / 3) << "a line, not a bar";
    }
}

TEST_P(PresetPixels, VerticalLinesJoinWhenStacked)
{
    for (const auto& [byte, lines] : {std::pair<uint8_t, int>{0xB3, 1}, {0xBA, 2}}) {
        const QImage column = Compose(font, {{byte}, {byte}, {byte}});
        int full = 0;
        for (int x = 0; x < column.width(); ++x) {
            int fg = 0;
            for (int y = 0; y < column.height(); ++y)
                fg += IsFg(column, x, y);
            // Three stacked cells, so that the middle one has a neighbour at both ends; a line
            // that stops short of its cell's top or bottom leaves a part-filled column.
            EXPECT_TRUE(fg == 0 || fg == column.height()) << "column " << x << " of byte " << int(byte);
            full += fg == column.height();
        }
        EXPECT_GE(full, lines) << "byte " << int(byte);
    }
}

TEST_P(PresetPixels, ABoxOfRuledCharactersIsClosed)
{
    // A single box with a cross inside: every pixel on the outline and the
    // cross lines is reached from the corner by walking glyph-coloured pixels.
    const QImage box = Compose(font, {{0xDA, 0xC4, 0xC2, 0xC4, 0xBF},
                                      {0xB3, 0x20, 0xB3, 0x20, 0xB3},
                                      {0xC3, 0xC4, 0xC5, 0xC4, 0xB4},
                                      {0xC0, 0xC4, 0xC1, 0xC4, 0xD9}});
    const int total = CountFg(box);
    // Flood from the first glyph-coloured pixel.
    std::vector<bool> seen(static_cast<size_t>(box.width() * box.height()));
    std::vector<QPoint> todo;
    for (int y = 0; y < box.height() && todo.empty(); ++y)
        for (int x = 0; x < box.width() && todo.empty(); ++x)
            if (IsFg(box, x, y))
                todo.push_back({x, y});
    int reached = 0;
    // The list holds points not yet looked at, including ones outside the box, on background or
    // seen before; they are dropped when taken out and not when put in.
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        // The bounds test has to come first, since IsFg reads the pixel and a point outside the
        // image has none.
        if (!box.rect().contains(p) || !IsFg(box, p.x(), p.y()))
            continue;
        const auto index = static_cast<size_t>(p.y() * box.width() + p.x());
        if (seen[index])
            continue;
        seen[index] = true;
        ++reached;
        // Four neighbours and no diagonals: two lines that touch just at their corners do not
        // count as joined.
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
            todo.push_back(p + d);
    }
    EXPECT_GT(total, 0);
    // Equal counts mean that all glyph-coloured pixels form one connected piece, with no loose arm
    // or stray pixel.
    EXPECT_EQ(reached, total);
}

TEST_P(PresetPixels, RuledCharactersMeetTheirNeighboursAtEveryEdge)
{
    // Weight of each arm (0 none, 1 single, 2 double) as the character's
    // Unicode name gives it: up, down, left, right.
    struct Ruled {
        uint8_t byte;
        int up, down, left, right;
    };
    const Ruled ruled[] = {
        {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
        {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
        {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
        {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
        {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
        {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
        {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
        {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
    };
    // Each weight shows one pattern on a horizontal edge and one on a vertical
    // edge; a line leaving one cell enters its neighbour in the same rows.
    std::string across[3], along[3];
    // Weight 0 must be blank, so its patterns are known from the start. Those for weights 1 and 2
    // stay empty until the first edge of that weight fills them in.
    across[0] = std::string(static_cast<size_t>(h()), '.');
    along[0] = std::string(static_cast<size_t>(w()), '.');
    for (const Ruled& r : ruled) {
        const QImage& glyph = font.Glyph(r.byte, kWhite, kBlack, 0);
        const std::pair<char, int> edges[] = {{'t', r.up}, {'b', r.down}, {'l', r.left}, {'r', r.right}};
        for (const auto& [side, weight] : edges) {
            const std::string edge = Edge(glyph, side);
            // Left and right edges are strings of h() characters and top and bottom edges of w(),
            // so each direction needs its own set of patterns.
            std::string& expected = side == 'l' || side == 'r' ? across[weight] : along[weight];
            // The first character with an arm of this weight sets the pattern, and its runs are
            // checked against the weight. The top of 0xB3, for instance, sets the vertical single
            // line; its bottom and the later characters must then match it pixel for pixel.
            if (expected.empty()) {
                expected = edge;
                EXPECT_EQ(Runs(edge), weight) << "byte " << int(r.byte) << " side " << side << ": " << edge;
            }
            EXPECT_EQ(edge, expected) << "byte " << int(r.byte) << " side " << side;
        }
    }
    // The single line runs through the cell's centre, between the two lines
    // of the double one.
    for (const auto& [single, dbl, size] : {std::tuple{across[1], across[2], h()}, std::tuple{along[1], along[2], w()}}) {
        const auto first = static_cast<int>(single.find('#')), last = static_cast<int>(single.rfind('#'));
        // A centred line has first + last equal to size - 1. In 12 rows a line on rows 5 and 6
        // gives 11 exactly; one on row 5 alone gives 10 and one on row 6 gives 12, and the
        // tolerance of 1 allows both, as an even size has no middle row.
        EXPECT_LE(std::abs(first + last - (size - 1)), 1) << single;
        EXPECT_LT(static_cast<int>(dbl.find('#')), first) << dbl;
        EXPECT_GT(static_cast<int>(dbl.rfind('#')), last) << dbl;
    }
}

TEST_P(PresetPixels, SingleLinesCrossDoubleLinesAndDoubleLinesNeverCross)
{
    // Cutting out a strip one pixel high makes its top edge the whole row, so Edge can be used to
    // test rows inside the glyph. fullColumns does the same with strips one pixel wide.
    const auto fullRows = [this](const QImage& glyph) {
        int rows = 0;
        for (int y = 0; y < h(); ++y)
            rows += Edge(glyph.copy(0, y, w(), 1), 't') == std::string(static_cast<size_t>(w()), '#');
        return rows;
    };
    const auto fullColumns = [this](const QImage& glyph) {
        int columns = 0;
        for (int x = 0; x < w(); ++x)
            columns += Edge(glyph.copy(x, 0, 1, h()), 'l') == std::string(static_cast<size_t>(h()), '#');
        return columns;
    };
    // Counts of pixel rows and columns filled from edge to edge. They are exact, so a line that
    // runs through is also held to a thickness of one pixel at every preset. An arm that ends at a
    // corner inside the cell fills no complete row or column and adds nothing.
    const struct {
        uint8_t byte;
        int rows, columns;
    } crossings[] = {
        {0xC5, 1, 1}, // ┼
        {0xD7, 1, 2}, // ╫: the single horizontal crosses both verticals
        {0xD8, 2, 1}, // ╪: the single vertical crosses both horizontals
        {0xCE, 0, 0}, // ╬: four corners, no line crosses
        {0xCB, 1, 0}, // ╦: only the outer line runs through
        {0xB9, 0, 1}, // ╣
    };
    for (const auto& c : crossings) {
        const QImage& glyph = font.Glyph(c.byte, kWhite, kBlack, 0);
        EXPECT_EQ(fullRows(glyph), c.rows) << "byte " << int(c.byte);
        EXPECT_EQ(fullColumns(glyph), c.columns) << "byte " << int(c.byte);
    }
}

TEST_P(PresetPixels, BlocksFillTheirPartOfTheCell)
{
    // The preset widths 8, 12 and 10 and heights 12, 16 and 18 are all even, so two halves meet
    // with no row or column left over or shared.
    const struct {
        uint8_t byte;
        QRect part;
    } blocks[] = {
        {0xDB, QRect(0, 0, w(), h())},
        {0xDC, QRect(0, h() / 2, w(), h() / 2)},
        {0xDF, QRect(0, 0, w(), h() / 2)},
        {0xDD, QRect(0, 0, w() / 2, h())},
        {0xDE, QRect(w() / 2, 0, w() / 2, h())},
    };
    for (const auto& [byte, part] : blocks) {
        // Colours 14 on 4 instead of white on black show that both parts take the colours asked
        // for. Each pixel is compared, so the block may neither fall short nor spill over.
        const QImage& glyph = font.Glyph(byte, 14, 4, 0);
        for (int y = 0; y < h(); ++y)
            for (int x = 0; x < w(); ++x)
                ASSERT_EQ(glyph.pixel(x, y), part.contains(x, y) ? Palette[14] : Palette[4])
                    << "byte " << int(byte) << " at " << x << "," << y;
    }
}

TEST_P(PresetPixels, ShadesAreRegularPatternsThatTile)
{
    const std::pair<uint8_t, int> shades[] = {{0xB0, 25}, {0xB1, 50}, {0xB2, 75}};
    for (const auto& [byte, percent] : shades) {
        // Both sides are multiplied by 100 to keep to whole numbers: 25 percent of an 8 by 12 cell
        // is 24 pixels, and 24 * 100 equals 25 * 8 * 12.
        EXPECT_EQ(CountFg(font.Glyph(byte, kWhite, kBlack, 0)) * 100, percent * w() * h()) << int(byte);
        // Across the cell borders the pattern repeats every two pixels.
        const QImage tiled = Compose(font, {{byte, byte}, {byte, byte}});
        // Starting at the first cell, the comparison passes over both borders in the middle. A
        // pattern that began anew out of step in each cell would fail there.
        for (int y = 0; y + 2 < tiled.height(); ++y)
            for (int x = 0; x + 2 < tiled.width(); ++x) {
                ASSERT_EQ(tiled.pixel(x, y), tiled.pixel(x + 2, y)) << int(byte) << " at " << x << "," << y;
                ASSERT_EQ(tiled.pixel(x, y), tiled.pixel(x, y + 2)) << int(byte) << " at " << x << "," << y;
            }
    }
}

TEST_P(PresetPixels, BlankCharactersAreAllBackground)
{
    for (const uint8_t byte : {0x20, 0x00, 0xFF}) {
        const QImage& glyph = font.Glyph(byte, kWhite, 4, 0);
        EXPECT_EQ(CountFg(glyph), 0) << int(byte);
        // The first count shows that there is no glyph colour; this one also rules out any third
        // colour.
        EXPECT_EQ(CountFg(glyph, 4), w() * h()) << int(byte);
    }
}

TEST_P(PresetPixels, FaceGlyphsFitInsideTheirCell)
{
    // A glyph drawn in the cell keeps every pixel it has when drawn with the
    // same face on a canvas with room to spare.
    for (const bool bold : {false, true}) {
        QFont face = font.QtFont();
        face.setBold(bold);
        // Starts after the space and stops before 0xFF, because those two are blank and would fail
        // the demand below for some glyph pixels.
        for (int b = 0x21; b < 0xFF; ++b) {
            const auto byte = static_cast<uint8_t>(b);
            if ((byte >= 0xB0 && byte <= 0xDF) || byte == 0xF4 || byte == 0xF5)
                continue; // ruled, or the integral halves, which run edge to edge
            // The text starts one cell from the left with its baseline two cells down, which
            // leaves room on every side for parts that reach beyond the cell.
            QImage canvas(4 * w(), 4 * h(), QImage::Format_RGB32);
            canvas.fill(Palette[kBlack]);
            {
                QPainter painter(&canvas);
                painter.setFont(face);
                painter.setPen(QColor(Palette[kWhite]));
                painter.drawText(QPoint(w(), 2 * h()), QString(Cp437ToUnicode(byte)));
            }
            // The glyphs sit at different places in the two images, so the numbers of pixels are
            // compared and not the images. Ink cut off by the cell makes the first number smaller.
            const int inCell = CountFg(font.Glyph(byte, kWhite, kBlack, bold ? StyleBold : 0));
            EXPECT_GT(inCell, 0) << "byte " << b;
            EXPECT_EQ(inCell, CountFg(canvas)) << "byte " << b << (bold ? " bold" : "") << " lost pixels to the cell edge";
        }
    }
}

TEST_P(PresetPixels, CellsShowExactlyTheirTwoPaletteColours)
{
    // The pair 9 on 9 is the case where glyph and background cannot be told apart.
    for (const auto& [fg, bg] : {std::pair<uint8_t, uint8_t>{14, 4}, {0, 7}, {9, 9}}) {
        const QImage& glyph = font.Glyph('&', fg, bg, StyleBold);
        const int glyphPixels = CountFg(glyph, fg);
        // With equal colours the first count already takes in the whole cell, and adding the
        // second would count every pixel twice.
        EXPECT_EQ(glyphPixels + (fg == bg ? 0 : CountFg(glyph, bg)), w() * h());
        if (fg != bg) {
            EXPECT_GT(glyphPixels, 0);
            EXPECT_GT(CountFg(glyph, bg), 0);
        }
    }
}

TEST_P(PresetPixels, EveryGlyphIsTwoColourBitRowsThatShowWhatItsImageShows)
{
    for (const FontStyles style : {FontStyles(0), FontStyles(StyleBold), FontStyles(StyleUnderline),
                                   FontStyles(StyleBold | StyleUnderline)})
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<uint8_t>(b);
            // Each row is a 16-bit mask, enough for the widest preset cell of 12 pixels. The
            // pointer is still read after the call to Glyph below, so that call must leave the
            // rows in place.
            const uint16_t* rows = font.GlyphRows(byte, style);
            ASSERT_NE(rows, nullptr) << "byte " << b << " style " << int(style);
            const QImage& glyph = font.Glyph(byte, kWhite, kBlack, style);
            // Bit 0 is the leftmost pixel: the mask is shifted right by x and its lowest bit
            // taken, so a row with the value 5 has ink in columns 0 and 2.
            for (int y = 0; y < h(); ++y)
                for (int x = 0; x < w(); ++x)
                    ASSERT_EQ(bool(rows[y] >> x & 1u), IsFg(glyph, x, y))
                        << "byte " << b << " style " << int(style) << " at " << x << "," << y;
        }
}

TEST_P(PresetPixels, BoldThickensLettersButNotRuledLines)
{
    for (const uint8_t byte : Bytes{'A', 'e', 'm', '1', 0x81, 0xE1})
        EXPECT_GT(CountFg(font.Glyph(byte, kWhite, kBlack, StyleBold)),
                  CountFg(font.Glyph(byte, kWhite, kBlack, 0)))
            << "byte " << int(byte);
    // Box lines, shades and blocks must look the same in bold. A thicker line would no longer
    // match its neighbour at the cell's edge.
    for (const uint8_t byte : {0xC4, 0xCE, 0xB1, 0xDB})
        EXPECT_EQ(font.Glyph(byte, kWhite, kBlack, StyleBold), font.Glyph(byte, kWhite, kBlack, 0)) << int(byte);
}

TEST_P(PresetPixels, UnderlineFillsTheBottomRow)
{
    // The choice includes a blank, a letter whose tail reaches down, and lines crossing the cell,
    // so the underline has to cover the bottom row whatever the glyph has there and leave all rows
    // above untouched.
    for (const uint8_t byte : Bytes{' ', 'a', 'g', 0xC4, 0xB3}) {
        const QImage plain = font.Glyph(byte, kWhite, kBlack, 0);
        const QImage& underlined = font.Glyph(byte, kWhite, kBlack, StyleUnderline);
        for (int x = 0; x < w(); ++x)
            EXPECT_TRUE(IsFg(underlined, x, h() - 1)) << "byte " << int(byte) << " column " << x;
        EXPECT_EQ(underlined.copy(0, 0, w(), h() - 1), plain.copy(0, 0, w(), h() - 1)) << int(byte);
    }
    const QImage boldUnderlined = font.Glyph('x', kWhite, kBlack, StyleBold | StyleUnderline);
    EXPECT_EQ(boldUnderlined.copy(0, 0, w(), h() - 1), font.Glyph('x', kWhite, kBlack, StyleBold).copy(0, 0, w(), h() - 1));
}

TEST_P(PresetPixels, IntegralHalvesJoinWhenStacked)
{
    const QImage stack = Compose(font, {{0xF4}, {0xF5}});
    // Some column is glyph-coloured on both rows that meet at the border.
    bool joined = false;
    // Row h() - 1 is the last of the upper cell and row h() the first of the lower one.
    for (int x = 0; x < w(); ++x)
        joined = joined || (IsFg(stack, x, h() - 1) && IsFg(stack, x, h()));
    EXPECT_TRUE(joined);
}

// Test names may hold just letters, digits and underscores, so the names are built here, such as
// "Terminal9pt", and not taken from PresetName, which puts in a space.
INSTANTIATE_TEST_SUITE_P(EachPreset, PresetPixels, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return "Terminal" + std::to_string(info.param.points) + "pt"; });

TEST(CellFontCache, ReturnsTheSameImageForTheSameCell)
{
    CellFont font;
    // Addresses are compared, not pixels: the same request must give the stored image itself.
    // Byte, both colours in their order, and bold each lead to another image.
    const QImage* first = &font.Glyph('A', 14, 4, StyleBold);
    EXPECT_EQ(&font.Glyph('A', 14, 4, StyleBold), first);
    EXPECT_EQ(&font.Glyph('A', 14, 4, StyleBold | StyleItalic), first) << "italic is not drawn";
    EXPECT_NE(&font.Glyph('A', 14, 4, 0), first);
    EXPECT_NE(&font.Glyph('A', 4, 14, StyleBold), first);
    EXPECT_NE(&font.Glyph('B', 14, 4, StyleBold), first);
    // Asked for again after other glyphs were added: the corner of the letter still shows
    // background colour 4.
    EXPECT_EQ(font.Glyph('A', 14, 4, StyleBold).pixel(0, 0), Palette[4]);
}

TEST(CellFontCache, RendersAgainAfterAFontChange)
{
    CellFont font;
    EXPECT_EQ(font.Glyph('A', kWhite, kBlack, 0).size(), QSize(8, 12));
    font.SetPreset(12);
    EXPECT_EQ(font.Glyph('A', kWhite, kBlack, 0).size(), QSize(12, 16));
    // The line height of a manual font depends on the installed face, so what follows compares the
    // glyph with the font's own measures and not with fixed numbers.
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, 20, 30);
    EXPECT_EQ(font.Glyph('A', kWhite, kBlack, 0).height(), font.CellHeight());
    EXPECT_EQ(font.Glyph('A', kWhite, kBlack, 0).width(), font.TextWidth('A'));
    font.SetPreset(14);
    EXPECT_EQ(font.Glyph('A', kWhite, kBlack, 0).size(), QSize(10, 18));
}

TEST(CellFontCache, EveryCombinationOfAttributesPaintsInItsOwnColours)
{
    CellFont font;
    // Four styles with 240 pairs of different colours and two bytes give 1920 glyphs from one
    // font, so an image stored under the wrong colours would show up here.
    for (const FontStyles style : {0, 1, 4, 5})
        for (uint8_t fg = 0; fg < 16; ++fg)
            for (uint8_t bg = 0; bg < 16; ++bg) {
                // With equal colours both counts would cover the whole cell and their sum would be
                // twice its area.
                if (fg == bg)
                    continue;
                for (const uint8_t byte : Bytes{'M', 0xC5}) {
                    const QImage& glyph = font.Glyph(byte, fg, bg, style);
                    const int fgPixels = CountFg(glyph, fg), bgPixels = CountFg(glyph, bg);
                    ASSERT_GT(fgPixels, 0) << int(byte) << " " << int(fg) << "/" << int(bg);
                    ASSERT_GT(bgPixels, 0) << int(byte) << " " << int(fg) << "/" << int(bg);
                    ASSERT_EQ(fgPixels + bgPixels, glyph.width() * glyph.height());
                }
            }
}

TEST(ManualFont, TakesTheCellWidthAndTheFontsLineHeight)
{
    CellFont font;
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, 12, 10);
    QFont reference(QStringLiteral("DejaVu Sans Mono"));
    // The same face at the same size, measured by Qt directly, gives the expected numbers, so the
    // test holds whatever resolution the fonts are scaled for.
    reference.setPointSize(12);
    const QFontMetrics metrics(reference);
    EXPECT_FALSE(font.AutoSize());
    EXPECT_EQ(font.Name(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(font.Charset(), CellFont::kOemCharset);
    EXPECT_EQ(font.PointSize(), 12);
    EXPECT_EQ(font.CellWidth(), 10);
    EXPECT_EQ(font.CellHeight(), metrics.height());
    EXPECT_EQ(font.QtFont().family(), reference.family());
    EXPECT_EQ(font.QtFont().pointSize(), 12);
    EXPECT_EQ(font.TextWidth('M'), metrics.horizontalAdvance(QChar('M')));
    EXPECT_EQ(font.CaptionWidth(QChar('W')), metrics.horizontalAdvance(QChar('W')));
    const QImage& glyph = font.Glyph('M', kWhite, 1, 0);
    // A manual font's glyph image is as wide as the character's advance, which need not be the
    // cell width of 10.
    EXPECT_EQ(glyph.size(), QSize(font.TextWidth('M'), font.CellHeight()));
    EXPECT_GT(CountFg(glyph), 0);
    EXPECT_EQ(glyph.pixel(0, 0), Palette[1]) << "the box is opaque";
    EXPECT_EQ(font.ToUnicode(0xB3), QChar(u'\u2502')) << "forced to code page 437";
}

TEST(ManualFont, AProportionalFontGivesEachGlyphItsOwnWidth)
{
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    CellFont font;
    font.SetManual(QStringLiteral("DejaVu Sans"), CellFont::kAnsiCharset, 14, 12);
    EXPECT_EQ(font.CellWidth(), 12);
    EXPECT_LT(font.TextWidth('i'), font.TextWidth('W'));
    EXPECT_GT(font.TextWidth('W'), font.CellWidth()) << "wider than the cell: it overlaps its neighbours";
    EXPECT_EQ(font.Glyph('i', kWhite, kBlack, 0).width(), font.TextWidth('i'));
    EXPECT_EQ(font.ToUnicode(0xB3), QChar(u'\u00B3'));
    EXPECT_GT(font.CaptionWidth(QChar('W')), font.CaptionWidth(QChar('i')));
}

TEST(ManualFont, UnderlineAndBoldChangeTheGlyph)
{
    CellFont font;
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kAnsiCharset, 12, 12);
    const QImage plain = font.Glyph('E', kWhite, kBlack, 0);
    EXPECT_NE(font.Glyph('E', kWhite, kBlack, StyleBold), plain);
    const QImage underlined = font.Glyph(' ', kWhite, kBlack, StyleUnderline);
    // A space has no ink of its own, so every glyph-coloured pixel here belongs to the underline.
    // A count divisible by the width fits whole rows, however many the line is thick.
    EXPECT_GT(CountFg(underlined), 0);
    EXPECT_EQ(CountFg(underlined) % underlined.width(), 0) << "whole rows";
}

TEST(ManualFont, AnAntialiasedGlyphHasNoBitRowsAndKeepsItsShades)
{
    CellFont font;
    font.SetManual(QStringLiteral("DejaVu Sans"), CellFont::kAnsiCharset, 14, 12);
    const QImage& glyph = font.Glyph('@', kWhite, kBlack, 0);
    // Counts the pixels that are neither pure glyph colour nor pure background, which are the
    // blended ones at the edges of strokes.
    int shades = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            shades += glyph.pixel(x, y) != Palette[kWhite] && glyph.pixel(x, y) != Palette[kBlack];
    ASSERT_GT(shades, 0) << "the face is drawn with antialiasing";
    // A bit row has one bit for each pixel and cannot hold a blend, so null tells the caller to
    // use the image instead.
    EXPECT_EQ(font.GlyphRows('@', 0), nullptr) << "painted from its image, shades and all";
}

TEST(ManualFont, AbsurdStoredValuesAreBounded)
{
    // Points and width are each held to the range 4 to 48: -5 and 0 become 4, 100000 becomes 48,
    // and the limits themselves and the values between them stay as they are.
    const struct {
        int points, width;
        int expectPoints, expectWidth;
    } cases[] = {
        {100000, 100000, 48, 48},
        {-5, -7, 4, 4},
        {0, 0, 4, 4},
        {48, 48, 48, 48},
        {4, 4, 4, 4},
        {11, 20, 11, 20},
    };
    CellFont font;
    for (const auto& c : cases) {
        font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, c.points, c.width);
        EXPECT_EQ(font.PointSize(), c.expectPoints) << c.points;
        EXPECT_EQ(font.CellWidth(), c.expectWidth) << c.width;
        EXPECT_GE(font.CellHeight(), 1);
        // The height is not given by the caller but follows from the face, so it has a cap of its
        // own at 64; glyph widths have theirs at 128.
        EXPECT_LE(font.CellHeight(), 64);
        for (int b = 0; b < 256; ++b) {
            EXPECT_LE(font.TextWidth(static_cast<uint8_t>(b)), 128);
            EXPECT_GE(font.TextWidth(static_cast<uint8_t>(b)), 0);
        }
        EXPECT_EQ(font.Glyph('W', kWhite, kBlack, StyleBold).height(), font.CellHeight());
    }
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, 100000, 100000);
    EXPECT_EQ(font.CellHeight(), 64) << "a 48-point font is taller than the cap";
}

} // namespace

namespace {

// A width entered out of range keeps the designed font but stores it as a
// manual one; at the next start it must come back with the same cells.
TEST(CellFontDesignedAtAFixedWidth, KeepsThePresetGeometryAndGlyphs)
{
    const std::tuple<int, int, int> presets[] = {{9, 8, 12}, {12, 12, 16}, {14, 10, 18}};
    for (const auto& [points, width, height] : presets) {
        CellFont preset;
        preset.SetPreset(points);
        CellFont manual;
        // The face name "Terminal" selects the designed font even by way of SetManual; what
        // differs from SetPreset here is that AutoSize is off.
        manual.SetManual(QStringLiteral("Terminal"), 255, points, width);
        EXPECT_FALSE(manual.AutoSize());
        EXPECT_EQ(manual.CellWidth(), width) << points;
        EXPECT_EQ(manual.CellHeight(), height) << points;
        EXPECT_EQ(manual.Glyph('A', 15, 0, 0), preset.Glyph('A', 15, 0, 0)) << points;
        EXPECT_EQ(manual.Glyph(0xC4, 15, 0, 0), preset.Glyph(0xC4, 15, 0, 0)) << "box lines stay ruled";
    }
    CellFont wide;
    // The height still comes from the 9-point preset. The cell is 20 wide around a glyph box of 8,
    // which leaves 12 columns to share between its two sides.
    wide.SetManual(QStringLiteral("Terminal"), 255, 9, 20);
    EXPECT_EQ(wide.CellWidth(), 20);
    EXPECT_EQ(wide.CellHeight(), 12);
    EXPECT_EQ(wide.TextWidth('A'), 8) << "the designed glyph box, centred in the wider cell";
}

// Fonts at equal settings share the glyph masks a font made before them.
// Each font of this table, made after all the others in this thread, must
// show every byte exactly as a font made in a thread of its own does (whose
// masks are its own): a setting the sharing failed to tell apart would show
// another font's glyph. Each asks for its masks as a font that made them
// would: the same glyph count.
struct FontSetting {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*apply)(CellFont&);
};
// Several entries differ in a single setting: the two 10-point DejaVu Sans Mono rows in their
// character set, the 11-point row in its size, the serif row in its face, and the fixed-width row
// from preset 12 in its cell width. Sharing that overlooked one of these would mix up their masks.
const FontSetting kFontSettings[] = {
    {"preset 9", [](CellFont& f) { f.SetPreset(9); }},
    {"preset 12", [](CellFont& f) { f.SetPreset(12); }},
    {"preset 14", [](CellFont& f) { f.SetPreset(14); }},
    {"designed at a fixed width", [](CellFont& f) { f.SetManual(QStringLiteral("Terminal"), 255, 12, 14); }},
    {"manual, code page 437", [](CellFont& f) { f.SetManual(QStringLiteral("DejaVu Sans Mono"), 255, 10, 9); }},
    {"manual, Windows-1252", [](CellFont& f) { f.SetManual(QStringLiteral("DejaVu Sans Mono"), 0, 10, 9); }},
    {"manual, 11 points", [](CellFont& f) { f.SetManual(QStringLiteral("DejaVu Sans Mono"), 255, 11, 9); }},
    {"manual, serif", [](CellFont& f) { f.SetManual(QStringLiteral("DejaVu Serif"), 255, 10, 9); }},
};

struct Shown {
    // The index is the byte for regular and 256 plus the byte for bold, so 'A' in bold is at 321.
    std::vector<QImage> glyphs; // each byte, regular then bold
    uint32_t glyphsMade = 0;
};

Shown ShowEveryByte(const FontSetting& setting)
{
    CellFont font;
    setting.apply(font);
    Shown shown;
    for (const FontStyles style : {FontStyles{0}, FontStyles{StyleBold}})
        for (int b = 0; b < 256; ++b) {
            // The rows are asked for although the result is dropped, so that the glyph count also
            // covers this way of reaching a mask.
            font.GlyphRows(static_cast<uint8_t>(b), style);
            // The image is stored by value, because the font that returned it ends with this
            // function.
            shown.glyphs.push_back(font.Glyph(static_cast<uint8_t>(b), kWhite, kBlack, style));
        }
    shown.glyphsMade = font.GlyphsMade();
    return shown;
}

TEST(CellFontSharedMasks, EveryFontShowsWhatAFontOfItsOwnShows)
{
    // This first round is run for its effect alone: it fills the masks of this thread with every
    // setting before any result is compared.
    for (const FontSetting& setting : kFontSettings)
        ShowEveryByte(setting);
    for (const FontSetting& setting : kFontSettings) {
        SCOPED_TRACE(setting.name);
        const Shown shared = ShowEveryByte(setting);
        Shown own;
        // A new thread starts with no masks from earlier fonts. It is joined at once, so nothing
        // runs alongside and its result is complete before it is read.
        std::thread([&] { own = ShowEveryByte(setting); }).join();
        EXPECT_EQ(shared.glyphsMade, own.glyphsMade);
        ASSERT_EQ(shared.glyphs.size(), own.glyphs.size());
        for (size_t i = 0; i < own.glyphs.size(); ++i)
            ASSERT_TRUE(shared.glyphs[i] == own.glyphs[i]) << "byte " << i % 256 << (i >= 256 ? " bold" : "");
    }
}

// The box and block characters beyond code page 437 come out of the same
// ruled drawing: each one the code page has is the byte's glyph, pixel for
// pixel, at every preset, and the others are two-colour glyphs whose lines
// reach the cell's edges where their arms point.
TEST(CellFontRuled, EveryBoxAndBlockCharacterIsRuledAsCodePage437s)
{
    for (const PresetSize& preset : kPresets) {
        SCOPED_TRACE(PresetName(preset.points));
        CellFont font;
        font.SetPreset(preset.points);
        const int h = font.CellHeight(), w = font.CellWidth();
        // This range is 160 characters, the box drawing and block elements of Unicode; each must
        // have bit rows, which means that none is drawn with blended pixels.
        for (char32_t cp = 0x2500; cp <= 0x259F; ++cp) {
            const uint16_t* rows = font.GlyphRows(CodePointCell(cp), 0);
            ASSERT_NE(rows, nullptr) << std::hex << static_cast<uint32_t>(cp);
            // The rows are copied before the next call for other rows, so the comparison does not
            // depend on the first pointer staying valid.
            const std::vector<uint16_t> own(rows, rows + h);
            // Just the characters that code page 437 has give a byte: U+2500 is compared with byte
            // 0xC4, while the heavy line U+2501 has no byte and is checked further down.
            if (const auto byte = font.FromUnicode(QChar(static_cast<char16_t>(cp)))) {
                const uint16_t* byteRows = font.GlyphRows(*byte, 0);
                EXPECT_EQ(own, std::vector<uint16_t>(byteRows, byteRows + h)) << std::hex << static_cast<uint32_t>(cp);
            }
        }
        // Column x is bit x of the row, with the leftmost pixel in the lowest bit.
        const auto inkAt = [&](char32_t cp, int x, int y) { return (font.GlyphRows(CodePointCell(cp), 0)[y] >> x) & 1u; };
        const auto anyInRow = [&](char32_t cp, int y) { return font.GlyphRows(CodePointCell(cp), 0)[y] != 0; };
        const auto anyInColumn = [&](char32_t cp, int x) {
            for (int y = 0; y < h; ++y)
                if (inkAt(cp, x, y))
                    return true;
            return false;
        };
        // Heavy down and right: ink on the bottom and right edges only.
        EXPECT_TRUE(anyInRow(0x250F, h - 1));
        EXPECT_TRUE(anyInColumn(0x250F, w - 1));
        EXPECT_FALSE(anyInRow(0x250F, 0));
        EXPECT_FALSE(anyInColumn(0x250F, 0));
        // A heavy line covers the light one's lane and more.
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(font.GlyphRows(CodePointCell(0x2501), 0)[y] & font.GlyphRows(0xC4, 0)[y], font.GlyphRows(0xC4, 0)[y]);
        // Counting the rows with any ink measures the thickness of a horizontal line; the heavy
        // one must be strictly thicker, since covering the light one alone would also hold for two
        // equal lines.
        EXPECT_GT(std::count_if(font.GlyphRows(CodePointCell(0x2501), 0), font.GlyphRows(CodePointCell(0x2501), 0) + h,
                                [](uint16_t r) { return r != 0; }),
                  std::count_if(font.GlyphRows(0xC4, 0), font.GlyphRows(0xC4, 0) + h, [](uint16_t r) { return r != 0; }));
        // The lower eighth block and the upper-left quadrant.
        EXPECT_TRUE(anyInRow(0x2581, h - 1));
        EXPECT_FALSE(anyInRow(0x2581, h / 2));
        EXPECT_TRUE(inkAt(0x2598, 0, 0));
        EXPECT_FALSE(inkAt(0x2598, w - 1, h - 1));
    }
}

TEST(CellFontCodePoints, WideHalvesAndMissingCharacters)
{
    CellFont font;
    const uint16_t* left = font.GlyphRows(CodePointCell(0x4E2D), 0);
    // One character fills two cells. Both use the same code point, and the added flag selects the
    // right half.
    const uint16_t* right = font.GlyphRows(CodePointCell(0x4E2D) | kRightHalfCell, 0);
    ASSERT_NE(left, nullptr);
    // Each half is copied out before the next glyph is requested.
    const std::vector<uint16_t> leftRows(left, left + font.CellHeight());
    ASSERT_NE(right, nullptr);
    const std::vector<uint16_t> rightRows(right, right + font.CellHeight());
    EXPECT_NE(leftRows, rightRows) << "two halves of one glyph, or of the replacement glyph";
    // Each half takes up exactly one cell, so the pair joins without a gap.
    EXPECT_EQ(font.GlyphBoxWidth(CodePointCell(0x4E2D), 0), font.CellWidth());
    // A private-use character no face has shows as the replacement glyph.
    const uint16_t* missing = font.GlyphRows(CodePointCell(0xF8FF), 0);
    const uint16_t* replacement = font.GlyphRows(CodePointCell(0xFFFD), 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(missing, missing + font.CellHeight()),
              std::vector<uint16_t>(replacement, replacement + font.CellHeight()));
    // Without ink in the replacement glyph the comparison above would also pass for two blank
    // cells, and a missing character would go unseen.
    EXPECT_TRUE(std::any_of(replacement, replacement + font.CellHeight(), [](uint16_t r) { return r != 0; }));
}

} // namespace
