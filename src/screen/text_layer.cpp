#include "screen/text_layer.h"

#include "link/log_file.h"
#include "platform/beep.h"
#include "platform/dialogs.h"
#include "base/palette.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = 32;

void Order(int& a, int& b)
{
    if (a > b)
        std::swap(a, b);
}

// Orders the corners and limits the rectangle to the grid. Cells outside it
// lie outside the bitmap, so clipping them is the same as leaving them out.
// False when nothing of the rectangle is on the grid.
bool ClipToGrid(int& x1, int& y1, int& x2, int& y2)
{
    Order(x1, x2);
    Order(y1, y2);
    x1 = std::max(x1, 1);
    x2 = std::min(x2, TextLayer::kColumns);
    y1 = std::max(y1, 1);
    y2 = std::min(y2, TextLayer::kRows);
    return x1 <= x2 && y1 <= y2;
}

template <int Width>
void BlitRows(const QRgb* __restrict src, qsizetype srcStride, QRgb* __restrict dst, qsizetype dstStride, int height)
{
    for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride)
        std::memcpy(dst, src, Width * sizeof(QRgb)); // a fixed size: inlined as a few vector moves
}

// Copies a w x h block of 32-bit pixels; the caller has clipped it. The
// preset cell widths get copies of a size known at compile time.
void Blit(const QRgb* src, qsizetype srcStride, QRgb* dst, qsizetype dstStride, int width, int height)
{
    switch (width) {
    case 8: BlitRows<8>(src, srcStride, dst, dstStride, height); return;
    case 10: BlitRows<10>(src, srcStride, dst, dstStride, height); return;
    case 12: BlitRows<12>(src, srcStride, dst, dstStride, height); return;
    default:
        for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride)
            std::memcpy(dst, src, static_cast<size_t>(width) * sizeof(QRgb));
    }
}

// A row's pens set to one pen, eight bytes a store: a cell-by-cell fill of
// a whole row cost as much as the rest of a line feed.
void FillPens(CellPen* pens, int count, CellPen pen)
{
    const uint64_t four = uint64_t{pen} * 0x0001000100010001ull;
    int i = 0;
    for (; i + 4 <= count; i += 4)
        std::memcpy(pens + i, &four, sizeof four);
    for (; i < count; ++i)
        pens[i] = pen;
}

void FillPixels(QRgb* line, qsizetype stride, int height, int x1, int x2, QRgb colour)
{
    if (x1 >= x2)
        return;
    for (int y = 0; y < height; ++y, line += stride)
        std::fill(line + x1, line + x2, colour);
}

} // namespace

TextLayer::TextLayer(CellFont& font, Beep& beep, Dialogs& dialogs) : font_(font), beep_(beep), dialogs_(dialogs)
{
    Rebuild();
}

void TextLayer::Rebuild()
{
    for (auto& strip : strips_) {
        strip.image = QImage(Width(), CellHeight(), QImage::Format_RGB32);
        strip.image.fill(Palette[0]);
        // Painting writes through these: a call into QImage per cell would
        // cost as much as the copy of the glyph itself.
        strip.pixels = reinterpret_cast<QRgb*>(strip.image.bits());
        strip.stride = strip.image.bytesPerLine() / 4;
        strip.blankPending = false;
    }
    for (auto& row : chars_)
        row.fill(kSpace);
    for (auto& row : pens_)
        row.fill(MakeCellPen(0, 0, false, false));
    written_.fill(0);
    ++rebuilds_;
    std::iota(order_.begin(), order_.end(), 0);
    dirty_ = (1u << kRows) - 1;
}

uint8_t TextLayer::ScreenChars(int column, int row) const
{
    if (column < 1 || column > kColumns || row < 1 || row > kRows)
        return kSpace;
    return chars_[order_[row - 1]][column - 1];
}

CellPen TextLayer::ScreenPen(int column, int row) const
{
    if (column < 1 || column > kColumns || row < 1 || row > kRows)
        return MakeCellPen(0, 0, false, false);
    return pens_[order_[row - 1]][column - 1];
}

std::pair<uint8_t, uint8_t> TextLayer::CellColours() const
{
    int fgHalf = 8;
    int bgHalf = 0;
    switch (DimOption) {
    case 0: fgHalf = Attr.DimAttr ? 0 : 8; break;
    case 1: break;
    case 2: bgHalf = Attr.CurrentBg != 0 ? 8 : 0; break;
    default: break;
    }
    const auto fg = static_cast<uint8_t>(fgHalf | (Attr.CurrentFg & 7));
    const auto bg = static_cast<uint8_t>(bgHalf | (Attr.CurrentBg & 7));
    if (Attr.ReverseAttr)
        return {bg, fg};
    return {fg, bg};
}

inline void TextLayer::PaintGlyph(QRgb* pixels, qsizetype stride, int column, uint8_t ch, uint8_t glyphColour,
                                  uint8_t boxColour, FontStyles style) const
{
    const QImage& glyph = font_.Glyph(ch, glyphColour, boxColour, style);
    const int cellW = CellWidth();
    const int cellX = cellW * (column - 1);
    int x = cellX;
    if (!font_.AutoSize()) {
        // A fixed cell: paint the box, then centre the glyph; a wider glyph
        // overlaps both neighbours, as its opaque box does.
        const int left = std::clamp(cellX, 0, Width());
        const int right = std::clamp(cellX + cellW, 0, Width());
        FillPixels(pixels, stride, CellHeight(), left, right, Palette[boxColour]);
        x = cellX + (cellW - glyph.width()) / 2;
    }
    const int from = std::max(0, -x);
    const int to = std::min(glyph.width(), Width() - x);
    if (to > from)
        Blit(reinterpret_cast<const QRgb*>(glyph.constBits()) + from, glyph.bytesPerLine() / 4, pixels + x + from,
             stride, to - from, std::min(glyph.height(), CellHeight()));
}

void TextLayer::DrawCell(int column, int row, uint8_t ch)
{
    if (row < 1 || row > kRows)
        return; // wholly outside the bitmap: nothing to paint, nothing to store
    const auto [glyphColour, boxColour] = CellColours();
    const auto style = static_cast<FontStyles>(Attr.FontStyle & (StyleBold | StyleUnderline));
    const int strip = order_[row - 1];
    Strip& target = strips_[strip];
    const bool onGrid = column >= 1 && column <= kColumns;
    if (target.blankPending) {
        if (font_.AutoSize() && onGrid)
            target.painted[column - 1] = true; // the glyph box covers exactly this cell
        else
            Materialise(strip);
    }
    PaintGlyph(target.pixels, target.stride, column, ch, glyphColour, boxColour, style);
    if (onGrid) {
        chars_[strip][column - 1] = ch;
        pens_[strip][column - 1] = MakeCellPen(glyphColour, boxColour, style & StyleBold, style & StyleUnderline);
        written_[strip] = std::max(written_[strip], static_cast<uint8_t>(column));
    }
    MarkDirty(row);
}

void TextLayer::PaintRow(const uint8_t* chars, const CellPen* pens, QImage& strip) const
{
    if (strip.size() != QSize(Width(), CellHeight()) || strip.format() != QImage::Format_RGB32)
        strip = QImage(Width(), CellHeight(), QImage::Format_RGB32);
    auto* pixels = reinterpret_cast<QRgb*>(strip.bits());
    const qsizetype stride = strip.bytesPerLine() / 4;
    for (int column = 1; column <= kColumns; ++column) {
        const CellPen pen = pens[column - 1];
        const auto style =
            static_cast<FontStyles>((BoldOf(pen) ? StyleBold : 0) | (UnderlineOf(pen) ? StyleUnderline : 0));
        PaintGlyph(pixels, stride, column, chars[column - 1], GlyphColourOf(pen), BoxColourOf(pen), style);
    }
}

void TextLayer::SetCursor(int column, int row)
{
    if (column != -1)
        CursorColumn = std::clamp(column, 1, kColumns);
    if (row != -1)
        CursorRow = std::clamp(row, 1, kRows);
    CursorActivity = 1;
}

void TextLayer::FillCells(int x1, int x2, int row, QRgb colour)
{
    Strip& strip = strips_[order_[row - 1]];
    if (x1 == 1 && x2 == kColumns) {
        written_[order_[row - 1]] = 0;
        strip.blankPending = true;
        strip.blankColour = colour;
        strip.painted.fill(false);
    } else {
        Written(row, x2);
        Materialise(order_[row - 1]);
        FillPixels(strip.pixels, strip.stride, CellHeight(), CellWidth() * (x1 - 1), CellWidth() * x2, colour);
    }
    std::fill(CharsOf(row) + x1 - 1, CharsOf(row) + x2, kSpace);
    // A blank cell is a space whose glyph is its box: nothing of it shows.
    const uint8_t box = static_cast<uint8_t>(Attr.CurrentBg & 7);
    FillPens(PensOf(row) + x1 - 1, x2 - x1 + 1, MakeCellPen(box, box, false, false));
    MarkDirty(row);
}

void TextLayer::Materialise(int index) const
{
    Strip& strip = strips_[index];
    if (!strip.blankPending)
        return;
    strip.blankPending = false;
    const int w = CellWidth();
    for (int column = 0; column < kColumns; ++column) {
        if (strip.painted[column])
            continue;
        int end = column + 1;
        while (end < kColumns && !strip.painted[end])
            ++end;
        FillPixels(strip.pixels, strip.stride, CellHeight(), column * w, end * w, strip.blankColour);
        column = end;
    }
}

void TextLayer::ClearText(int x1, int y1, int x2, int y2)
{
    if (!ClipToGrid(x1, y1, x2, y2))
        return;
    // The normal half of the background, whatever the dimming mode.
    const QRgb colour = Palette[Attr.CurrentBg & 7];
    for (int row = y1; row <= y2; ++row)
        FillCells(x1, x2, row, colour);
}

void TextLayer::CopyRowPixels(int fromRow, int toRow, int x1, int x2)
{
    const int x = CellWidth() * (x1 - 1);
    const int width = CellWidth() * (x2 - x1 + 1);
    Materialise(order_[fromRow - 1]);
    Materialise(order_[toRow - 1]);
    const Strip& from = strips_[order_[fromRow - 1]];
    Strip& to = strips_[order_[toRow - 1]];
    Blit(from.pixels + x, from.stride, to.pixels + x, to.stride, width, CellHeight());
    std::copy(CharsOf(fromRow) + x1 - 1, CharsOf(fromRow) + x2, CharsOf(toRow) + x1 - 1);
    std::copy(PensOf(fromRow) + x1 - 1, PensOf(fromRow) + x2, PensOf(toRow) + x1 - 1);
    Written(toRow, x2);
    MarkDirty(toRow);
}

void TextLayer::ScrollText(int x1, int y1, int x2, int y2, int direction)
{
    if (direction != 1 && direction != -1) {
        dialogs_.MessageDlg(QStringLiteral("invalid scroll value (+1,-1 required)"), MsgType::Information,
                            MsgButtons::Ok);
        return;
    }
    if (!ClipToGrid(x1, y1, x2, y2))
        return;
    const QRgb colour = Palette[Attr.CurrentBg & 7];
    const bool fullWidth = x1 == 1 && x2 == kColumns;
    if (direction == 1) {
        if (fullWidth && y1 == 1)
            history_.Push(CharsOf(1), PensOf(1), written_[order_[0]]); // it leaves the whole screen
        if (fullWidth) {
            // The strip leaving the top becomes the blank bottom row.
            std::rotate(order_.begin() + y1 - 1, order_.begin() + y1, order_.begin() + y2);
            for (int row = y1; row < y2; ++row)
                MarkDirty(row);
        } else {
            for (int row = y1; row < y2; ++row)
                CopyRowPixels(row + 1, row, x1, x2);
        }
        FillCells(x1, x2, y2, colour);
    } else {
        if (fullWidth) {
            std::rotate(order_.begin() + y1 - 1, order_.begin() + y2 - 1, order_.begin() + y2);
            for (int row = y1 + 1; row <= y2; ++row)
                MarkDirty(row);
        } else {
            for (int row = y2; row > y1; --row)
                CopyRowPixels(row - 1, row, x1, x2);
        }
        FillCells(x1, x2, y1, colour);
    }
}

void TextLayer::LineFeed()
{
    ++CursorRow;
    if (CursorRow == BottomMargin + 1) {
        ScrollText(1, TopMargin, kColumns, BottomMargin, 1);
        CursorRow = BottomMargin;
    }
    if (CursorRow > kRows)
        CursorRow = kRows;
}

void TextLayer::Wrap()
{
    CursorColumn = 1;
    LineFeed();
}

void TextLayer::PutChar(uint8_t ch)
{
    LastChar = ch;
    switch (ch) {
    case kBel:
        beep_.Sound(440, 250);
        return;
    case kBs:
        if (CursorColumn != 1)
            --CursorColumn;
        break;
    case kTab:
        if (CursorColumn > kColumns)
            Wrap();
        do {
            DrawCell(CursorColumn, CursorRow, kSpace);
            ++CursorColumn;
        } while ((CursorColumn - 1) % 8 != 0);
        break;
    case kLf:
        LineFeed();
        break;
    case kCr:
        CursorColumn = 1;
        break;
    default:
        if (ch < kSpace)
            return; // the other control bytes, ESC and DLE among them, do nothing
        if (CursorColumn > kColumns)
            Wrap();
        DrawCell(CursorColumn, CursorRow, ch);
        ++CursorColumn;
        break;
    }
    CursorActivity = 1;
    if (shown_)
        shown_->ByteShown(ch);
}

QImage TextLayer::Compose() const
{
    QImage image(Width(), Height(), QImage::Format_RGB32);
    for (int row = 1; row <= kRows; ++row) {
        const QImage& strip = RowStrip(row);
        for (int y = 0; y < CellHeight(); ++y)
            std::memcpy(image.scanLine((row - 1) * CellHeight() + y), strip.constScanLine(y),
                        static_cast<size_t>(Width()) * 4);
    }
    return image;
}

QRgb TextLayer::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    return RowStrip(y / CellHeight() + 1).pixel(x, y % CellHeight()) & 0xFFFFFF;
}
