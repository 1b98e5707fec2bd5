#include "screen/text_layer.h"

#include "base/control_bytes.h"
#include "base/palette.h"
#include "base/sinks.h"
#include "platform/beep.h"
#include "platform/dialogs.h"

#include <algorithm>
#include <cwchar>
#include <cstring>
#include <numeric>
#include <type_traits>

namespace {

constexpr uint8_t kShiftOut = 14;
constexpr uint8_t kShiftIn = 15;

// The DEC special graphics set for the bytes 0x5F..0x7E, as the cell font's
// code page 437 bytes: the line-drawing characters then come out of the same
// gap-free ruled glyphs as the board's own box characters. The few the code
// page lacks (the control pictures, the scan lines 1, 3, 7 and 9, not-equal)
// take the nearest it has.
constexpr uint8_t kCp437Pound = 0x9C; // the UK set's '#'

constexpr uint8_t kDecGraphics[32] = {
    0x20, // _ blank
    0x04, // ` diamond
    0xB1, // a checker board
    0xF9, 0xF9, 0xF9, 0xF9, // b..e HT FF CR LF pictures: a centred dot
    0xF8, // f degree
    0xF1, // g plus/minus
    0xF9, 0xF9, // h, i NL VT pictures
    0xD9, 0xBF, 0xDA, 0xC0, 0xC5, // j k l m n corners and crossing
    0xC4, 0xC4, 0xC4, 0xC4, 0xC4, // o p q r s scan lines: the horizontal line
    0xC3, 0xB4, 0xC1, 0xC2, 0xB3, // t u v w x tees and vertical line
    0xF3, 0xF2, // y z less/greater or equal
    0xE3, // { pi
    0xD8, // | not equal (the nearest: a crossed bar)
    0x9C, // } pound
    0xFA, // ~ centred dot
};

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
    // A pixel is 32 bits, as wchar_t is here: the C library's wide fill,
    // tuned for each processor, paints a row of a strip.
    static_assert(sizeof(wchar_t) == sizeof(QRgb));
    for (int y = 0; y < height; ++y, line += stride)
        std::wmemset(reinterpret_cast<wchar_t*>(line + x1), static_cast<wchar_t>(colour), size_t(x2 - x1));
}

} // namespace

TextLayer::TextLayer(CellFont& font, Beep& beep, Dialogs& dialogs) : font_(font), beep_(beep), dialogs_(dialogs)
{
    ResetModes();
    Rebuild();
}

void TextLayer::Rebuild()
{
    // Every cell becomes an owed blank: the pixels are made and painted when
    // a strip is first looked at, once, rather than here and again after the
    // clear that follows every rebuild. Strips already at the size are kept,
    // so the layer built at the default font and rebuilt at the same one
    // (or a font change back and forth) allocates nothing.
    stripSize_ = QSize(Width(), CellHeight());
    for (auto& strip : strips_) {
        if (strip.image.size() != stripSize_) {
            strip.image = QImage();
            strip.pixels = nullptr;
            strip.stride = 0;
        }
        strip.owed.Set(0, kColumns);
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

CellChar TextLayer::ScreenChars(int column, int row) const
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

namespace {
FontStyles StyleOf(CellPen pen)
{
    return static_cast<FontStyles>((BoldOf(pen) ? StyleBold : 0) | (UnderlineOf(pen) ? StyleUnderline : 0));
}

// What a clear leaves: a space whose glyph is its box, so nothing of it shows.
bool IsBlank(CellChar ch, CellPen pen)
{
    return ch == kSpace && GlyphColourOf(pen) == BoxColourOf(pen) && !UnderlineOf(pen);
}
} // namespace

void TextLayer::PaintRows(const uint16_t* rows, int width, int height, QRgb* out, qsizetype stride, uint8_t glyph,
                          uint8_t box) const
{
    const int colours = glyph << 4 | box;
    if (colours != quadColours_) {
        quadColours_ = colours;
        for (unsigned n = 0; n < quads_.size(); ++n)
            for (unsigned k = 0; k < 4; ++k)
                quads_[n][k] = Palette[(n >> k & 1u) ? glyph : box];
    }
    // The table and the pixels never overlap, which the compiler is told, so
    // that it need not read the table again after every pixel stored.
    const std::array<QRgb, 4>* __restrict quads = quads_.data();
    QRgb* __restrict line = out;
    const auto paint = [&]<int Width>(std::integral_constant<int, Width>) {
        const int w = Width ? Width : width;
        for (int y = 0; y < height; ++y, line += stride) {
            QRgb* __restrict out = line;
            unsigned bits = rows[y];
            int x = 0;
            for (; x + 4 <= w; x += 4, bits >>= 4)
                std::memcpy(out + x, quads[bits & 15u].data(), sizeof(quads[0]));
            for (; x < w; ++x, bits >>= 1)
                out[x] = quads[bits & 1u][0];
        }
    };
    // The presets' widths get loops of a size known at compile time.
    switch (width) {
    case 8: paint(std::integral_constant<int, 8>{}); return;
    case 10: paint(std::integral_constant<int, 10>{}); return;
    case 12: paint(std::integral_constant<int, 12>{}); return;
    default: paint(std::integral_constant<int, 0>{}); return;
    }
}

void TextLayer::PaintCell(QRgb* pixels, qsizetype stride, int column, CellChar ch, CellPen pen) const
{
    ch = GlyphOf(ch);
    const auto [glyphColour, boxColour] = ShownColours(pen);
    const FontStyles style = StyleOf(pen);
    // Read once: every pixel stored below might otherwise be taken to change them.
    const int cellW = CellWidth();
    const int cellH = CellHeight();
    const int layerWidth = cellW * kColumns;
    const int glyphWidth = font_.GlyphBoxWidth(ch, style);
    const int cellX = cellW * (column - 1);
    int x = cellX;
    if (!font_.AutoSize()) {
        // A fixed cell: paint the box, then centre the glyph; a wider glyph
        // overlaps both neighbours, as its opaque box does.
        const int left = std::clamp(cellX, 0, layerWidth);
        const int right = std::clamp(cellX + cellW, 0, layerWidth);
        FillPixels(pixels, stride, cellH, left, right, Palette[boxColour]);
        x = cellX + (cellW - glyphWidth) / 2;
    }
    const int from = std::max(0, -x);
    const int to = std::min(glyphWidth, layerWidth - x);
    const uint16_t* rows = from == 0 && to == glyphWidth ? font_.GlyphRows(ch, style) : nullptr;
    if (rows) {
        PaintRows(rows, glyphWidth, cellH, pixels + x, stride, glyphColour, boxColour);
    } else if (to > from) {
        const QImage& glyph = font_.Glyph(ch, glyphColour, boxColour, style);
        Blit(reinterpret_cast<const QRgb*>(glyph.constBits()) + from, glyph.bytesPerLine() / 4, pixels + x + from,
             stride, to - from, std::min(glyph.height(), cellH));
    }
}

void TextLayer::DrawCell(int column, int row, CellChar ch)
{
    if (row < 1 || row > kRows)
        return; // wholly outside the bitmap: nothing to paint, nothing to store
    const bool autoSize = font_.AutoSize(); // before the stores below, which might be taken to change it
    const CellPen pen = PenNow();
    const int strip = order_[row - 1];
    ++cellsPainted_;
    MarkDirty(row);
    if (column >= 1 && column <= kColumns) {
        chars_[strip][column - 1] = ch;
        pens_[strip][column - 1] = pen;
        Written(row, column);
        if (autoSize) {
            // The glyph box is exactly the cell: the byte and pen are all it takes.
            Strip& target = strips_[strip];
            target.owed.Set(column - 1, 1);
            return;
        }
    }
    PaintNow(strip, column, ch, pen);
}

void TextLayer::PaintNow(int strip, int column, CellChar ch, CellPen pen)
{
    Materialise(strip);
    PaintCell(strips_[strip].pixels, strips_[strip].stride, column, ch, pen);
}

void TextLayer::PaintRow(const CellChar* chars, const CellPen* pens, QImage& strip) const
{
    if (strip.size() != QSize(Width(), CellHeight()) || strip.format() != QImage::Format_RGB32)
        strip = QImage(Width(), CellHeight(), QImage::Format_RGB32);
    auto* pixels = reinterpret_cast<QRgb*>(strip.bits());
    const qsizetype stride = strip.bytesPerLine() / 4;
    for (int column = 1; column <= kColumns; ++column)
        PaintCell(pixels, stride, column, chars[column - 1], pens[column - 1]);
}

void TextLayer::SetCursor(int column, int row)
{
    if (column != -1)
        CursorColumn = std::clamp(column, 1, kColumns);
    if (row != -1)
        CursorRow = std::clamp(row, 1, kRows);
    CursorActivity = 1;
}

void TextLayer::FillCells(int x1, int x2, int row, uint8_t colour)
{
    const int index = order_[row - 1];
    Strip& strip = strips_[index];
    const bool fullWidth = x1 == 1 && x2 == kColumns;
    if (fullWidth)
        written_[index] = 0;
    else
        Written(row, x2);
    if (font_.AutoSize() || fullWidth) {
        strip.owed.Set(x1 - 1, x2 - x1 + 1);
    } else {
        // A glyph of the row may reach into the cells: the order counts.
        Materialise(index);
        FillPixels(strip.pixels, strip.stride, CellHeight(), CellWidth() * (x1 - 1), CellWidth() * x2,
                   Palette[ShownBlank(colour)]);
    }
    if (fullWidth)
        chars_[index].fill(kSpace); // a size known here: a few wide stores, no loop
    else
        std::fill(CharsOf(row) + x1 - 1, CharsOf(row) + x2, kSpace);
    FillPens(PensOf(row) + x1 - 1, x2 - x1 + 1, MakeCellPen(colour, colour, false, false));
    MarkDirty(row);
}

void TextLayer::MakePixels(Strip& strip) const
{
    strip.image = QImage(stripSize_, QImage::Format_RGB32);
    // Painting writes through these: a call into QImage per cell would
    // cost as much as the copy of the glyph itself.
    strip.pixels = reinterpret_cast<QRgb*>(strip.image.bits());
    strip.stride = strip.image.bytesPerLine() / 4;
    // Under a font changed since the rebuild the owed cells are dropped
    // below: the strip shows black, as a strip made then would.
    if (stripSize_ != QSize(Width(), CellHeight()))
        strip.image.fill(Palette[0]);
}

void TextLayer::Materialise(int index) const
{
    Strip& strip = strips_[index];
    if (!strip.owed.Any())
        return;
    ++costlySteps_;
    // A strip has no pixels only between a rebuild and its first look,
    // and then all of its cells are owed.
    if (strip.image.isNull())
        MakePixels(strip);
    // Cells owed under another font are dropped, not painted at the wrong
    // size: the caller rebuilds the layer after every font change.
    const bool sameFont = strip.image.width() == Width() && strip.image.height() == CellHeight();
    const CellChar* chars = chars_[index].data();
    const CellPen* pens = pens_[index].data();
    const int w = CellWidth();
    for (int column = 0; column < kColumns; ++column) {
        if (!strip.owed.Test(column))
            continue;
        strip.owed.Reset(column);
        if (!sameFont)
            continue;
        if (!IsBlank(chars[column], pens[column])) {
            PaintCell(strip.pixels, strip.stride, column + 1, chars[column], pens[column]);
            continue;
        }
        // A run of owed blanks of one colour is one fill.
        int end = column + 1;
        while (end < kColumns && strip.owed.Test(end) && pens[end] == pens[column] && chars[end] == kSpace) {
            strip.owed.Reset(end);
            ++end;
        }
        FillPixels(strip.pixels, strip.stride, CellHeight(), column * w, end * w, Palette[ShownColours(pens[column]).second]);
        column = end - 1;
    }
}

void TextLayer::ClearText(int x1, int y1, int x2, int y2)
{
    ++costlySteps_;
    if (!ClipToGrid(x1, y1, x2, y2))
        return;
    const uint8_t colour = BlankColour();
    for (int row = y1; row <= y2; ++row)
        FillCells(x1, x2, row, colour);
    if (x1 == 1 && y1 == 1 && x2 == kColumns && y2 == kRows && wideShown_) {
        wideShown_ = false; // no half of a wide character is left to break
        UpdatePrintRule();
    }
}

void TextLayer::CopyRowPixels(int fromRow, int toRow, int x1, int x2)
{
    std::copy(CharsOf(fromRow) + x1 - 1, CharsOf(fromRow) + x2, CharsOf(toRow) + x1 - 1);
    std::copy(PensOf(fromRow) + x1 - 1, PensOf(fromRow) + x2, PensOf(toRow) + x1 - 1);
    Written(toRow, x2);
    MarkDirty(toRow);
    Strip& to = strips_[order_[toRow - 1]];
    if (font_.AutoSize()) {
        // The bytes and pens say it all; the pixels follow when they are looked at.
        to.owed.Set(x1 - 1, x2 - x1 + 1);
        return;
    }
    const int x = CellWidth() * (x1 - 1);
    const int width = CellWidth() * (x2 - x1 + 1);
    Materialise(order_[fromRow - 1]);
    Materialise(order_[toRow - 1]);
    const Strip& from = strips_[order_[fromRow - 1]];
    Blit(from.pixels + x, from.stride, to.pixels + x, to.stride, width, CellHeight());
}

void TextLayer::ScrollText(int x1, int y1, int x2, int y2, int direction)
{
    if (direction != 1 && direction != -1) {
        dialogs_.MessageDlg(QStringLiteral("invalid scroll value (+1,-1 required)"), MsgType::Information,
                            MsgButtons::Ok);
        return;
    }
    ++costlySteps_;
    if (!ClipToGrid(x1, y1, x2, y2))
        return;
    const uint8_t colour = BlankColour();
    const bool fullWidth = x1 == 1 && x2 == kColumns;
    if (direction == 1) {
        if (fullWidth && y1 == 1 && !alternate_ && !historyHeld_)
            history_.Push(CharsOf(1), PensOf(1), written_[order_[0]]); // it leaves the whole screen
        if (fullWidth) {
            // The strip leaving the top becomes the blank bottom row.
            const uint8_t leaving = order_[y1 - 1];
            std::memmove(&order_[y1 - 1], &order_[y1], static_cast<size_t>(y2 - y1));
            order_[y2 - 1] = leaving;
            MarkDirtyRows(y1, y2 - 1);
        } else {
            for (int row = y1; row < y2; ++row)
                CopyRowPixels(row + 1, row, x1, x2);
        }
        FillCells(x1, x2, y2, colour);
    } else {
        if (fullWidth) {
            const uint8_t leaving = order_[y2 - 1];
            std::memmove(&order_[y1], &order_[y1 - 1], static_cast<size_t>(y2 - y1));
            order_[y1 - 1] = leaving;
            MarkDirtyRows(y1 + 1, y2);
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
    if (decoder_.Pending()) [[unlikely]] {
        if (ContinueUtf8(ch)) {
            CursorActivity = 1;
            if (shown_)
                shown_->ByteShown(ch);
            return;
        }
    }
    switch (ch) {
    case kBel:
        ++costlySteps_; // the tone holds the thread until it has ended
        beep_.Sound(440, 250);
        return;
    case kBs:
        if (CursorColumn != 1)
            --CursorColumn;
        break;
    case kTab:
        if (CursorColumn > kColumns)
            Wrap();
        for (const int stop = nextTabStop_[CursorColumn]; CursorColumn < stop; ++CursorColumn)
            DrawCell(CursorColumn, CursorRow, kSpace);
        break;
    case kLf:
        LineFeed();
        if (NewLineMode || LfNewLine)
            CursorColumn = 1;
        break;
    case kCr:
        CursorColumn = 1;
        break;
    case kShiftOut:
    case kShiftIn:
        shiftedOut_ = ch == kShiftOut;
        UpdatePrintRule();
        return;
    default:
        if (ch < kSpace)
            return; // the other control bytes, ESC and DLE among them, do nothing
        if (ch & specialMask_) [[unlikely]] {
            PrintSpecial(ch);
            break;
        }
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

size_t TextLayer::PutPlainText(const uint8_t* bytes, size_t count)
{
    const uint32_t costly = CostlySteps();
    const auto plain = [this](uint8_t ch) { return PlainText(ch); };
    size_t taken = 0;
    while (taken < count && plain(bytes[taken])) {
        if (CursorColumn > kColumns) {
            Wrap();
            if (CostlySteps() != costly) {
                // The wrap scrolled: its byte is the run's last, so that the
                // drain looks at its clock right after it, as after PutChar.
                PutChar(bytes[taken]);
                return taken + 1;
            }
        }
        if (!font_.AutoSize()) {
            // Each cell is painted at once and may make a glyph: one at a time.
            PutChar(bytes[taken++]);
            if (CostlySteps() != costly)
                return taken;
            continue;
        }
        // The plain bytes from here to the end of the row.
        const size_t rowEnd = std::min(count, taken + static_cast<size_t>(kColumns + 1 - CursorColumn));
        size_t end = taken + 1;
        while (end < rowEnd && plain(bytes[end]))
            ++end;
        StoreCells(bytes + taken, static_cast<int>(end - taken));
        if (shown_)
            shown_->TextShown(bytes + taken, end - taken);
        taken = end;
        LastChar = bytes[taken - 1];
        CursorActivity = 1;
    }
    return taken;
}

void TextLayer::StoreCells(const uint8_t* bytes, int count)
{
    const int row = CursorRow;
    const int first = CursorColumn - 1;
    const int strip = order_[row - 1];
    CellChar* chars = chars_[strip].data() + first;
    for (int i = 0; i < count; ++i)
        chars[i] = bytes[i];
    FillPens(pens_[strip].data() + first, count, PenNow());
    Written(row, first + count);
    Strip& target = strips_[strip];
    target.owed.Set(first, count);
    cellsPainted_ += static_cast<uint32_t>(count);
    MarkDirty(row);
    CursorColumn += count;
}

void TextLayer::PrintSpecial(uint8_t ch)
{
    if (ch & utf8High_) {
        FeedUtf8(ch);
        return;
    }
    CellChar glyph = ch;
    const CharacterSet set = charsets_[shiftedOut_ ? 1 : 0];
    if (set == CharacterSet::DecGraphics && ch >= 0x5F && ch <= 0x7E)
        glyph = kDecGraphics[ch - 0x5F];
    else if (set == CharacterSet::Uk && ch == '#')
        glyph = kCp437Pound;
    PrintCell(glyph);
}

void TextLayer::PrintCell(CellChar c)
{
    if (CursorColumn > kColumns) {
        if (autoWrap_)
            Wrap();
        else
            CursorColumn = kColumns; // the last column is written over
    }
    if (insertMode_)
        ShiftCells(CursorRow, CursorColumn, 1, true);
    if (wideShown_)
        BreakWideAt(CursorColumn);
    DrawCell(CursorColumn, CursorRow, c);
    lastPrinted_ = c;
    ++CursorColumn;
}

void TextLayer::PrintWide(CellChar c)
{
    // Two cells or none: a wide character never straddles the row's end.
    if (CursorColumn >= kColumns) {
        if (autoWrap_)
            Wrap();
        else
            CursorColumn = kColumns - 1;
    }
    if (insertMode_)
        ShiftCells(CursorRow, CursorColumn, 2, true);
    if (!wideShown_) {
        wideShown_ = true;
        UpdatePrintRule();
    }
    BreakWideAt(CursorColumn);
    BreakWideAt(CursorColumn + 1);
    DrawCell(CursorColumn, CursorRow, c);
    DrawCell(CursorColumn + 1, CursorRow, c | kRightHalfCell);
    lastPrinted_ = c;
    CursorColumn += 2;
}

void TextLayer::BreakWideAt(int column)
{
    if (column < 1 || column > kColumns)
        return;
    const CellChar* chars = CharsOf(CursorRow);
    if (IsRightHalf(chars[column - 1]) && column > 1 && !IsRightHalf(chars[column - 2]))
        DrawCell(column - 1, CursorRow, kSpace);
    else if (column < kColumns && IsRightHalf(chars[column]) && !IsRightHalf(chars[column - 1]))
        DrawCell(column + 1, CursorRow, kSpace);
}

bool TextLayer::ContinueUtf8(uint8_t ch)
{
    switch (decoder_.Feed(ch)) {
    case Utf8Decoder::Result::Pending: return true;
    case Utf8Decoder::Result::Decoded: PrintCodePoint(decoder_.CodePoint()); return true;
    case Utf8Decoder::Result::Bad: PrintBadBytes(); return !decoder_.Retry();
    }
    return true;
}

void TextLayer::FeedUtf8(uint8_t ch)
{
    switch (decoder_.Feed(ch)) {
    case Utf8Decoder::Result::Pending: break;
    case Utf8Decoder::Result::Decoded: PrintCodePoint(decoder_.CodePoint()); break;
    case Utf8Decoder::Result::Bad: PrintBadBytes(); break;
    }
}

void TextLayer::PrintBadBytes()
{
    // One replacement glyph for each byte; the cell keeps the byte itself.
    for (int i = 0; i < decoder_.BadCount(); ++i)
        PrintCell(kBadByteCell | decoder_.BadBytes()[i]);
}

void TextLayer::PrintCodePoint(char32_t cp)
{
    const int width = CharWidth(cp);
    if (width == 0) {
        AddMark(cp);
        return;
    }
    if (cp < 0xA0) {
        PrintCell(CodePointCell(kReplacementCharacter)); // C1 controls: nothing here acts on them
        return;
    }
    if (width == 2) {
        PrintWide(CodePointCell(cp));
        return;
    }
    // A character the code page has is its byte: the same glyph, and the
    // same text in the copy view, as the byte would give.
    if (cp <= 0xFFFF)
        if (const auto byte = font_.FromUnicode(QChar(static_cast<char16_t>(cp))); byte && *byte >= kSpace && *byte != 0x7F)
            return PrintCell(*byte);
    PrintCell(CodePointCell(cp));
}

void TextLayer::AddMark(char32_t mark)
{
    // The mark joins the character left of the cursor (the last one written,
    // with a wrap pending); at the start of a row there is none, and it goes.
    int column = std::min(CursorColumn, kColumns + 1) - 1;
    if (column < 1)
        return;
    CellChar* chars = CharsOf(CursorRow);
    if (IsRightHalf(chars[column - 1]) && column > 1)
        --column;
    // Marks are not drawn: the cell's pixels stay as they are.
    chars[column - 1] = clusters_.AddMark(chars[column - 1], mark);
}

void TextLayer::SetReverseScreen(bool on)
{
    if (on == reverseScreen_)
        return;
    reverseScreen_ = on;
    for (int row = 1; row <= kRows; ++row)
        RepaintCells(row, 1, kColumns);
}

void TextLayer::SetUtf8(bool on)
{
    utf8High_ = on ? 0x80 : 0;
    decoder_.Reset();
    UpdatePrintRule();
}

void TextLayer::RepeatLastPrinted(int count)
{
    const CellChar c = lastPrinted_;
    const bool wide = IsCodePointCell(c) && !(c & kClusterCell) && CharWidth(CodePointOf(c)) == 2;
    for (int i = 0; i < count; ++i) {
        if (wide)
            PrintWide(c);
        else
            PrintCell(c);
    }
}

void TextLayer::UpdatePrintRule()
{
    const bool special =
        insertMode_ || !autoWrap_ || wideShown_ || charsets_[shiftedOut_ ? 1 : 0] != CharacterSet::Ascii;
    specialMask_ = special ? 0xFF : utf8High_;
}

void TextLayer::Designate(int g, CharacterSet set)
{
    charsets_[g & 1] = set;
    UpdatePrintRule();
}

void TextLayer::SetInsertMode(bool on)
{
    insertMode_ = on;
    UpdatePrintRule();
}

void TextLayer::SetAutoWrap(bool on)
{
    autoWrap_ = on;
    UpdatePrintRule();
}

void TextLayer::RepaintCells(int row, int x1, int x2)
{
    const int index = order_[row - 1];
    Strip& strip = strips_[index];
    MarkDirty(row);
    if (font_.AutoSize()) {
        strip.owed.Set(x1 - 1, x2 - x1 + 1);
        return;
    }
    Materialise(index);
    ++costlySteps_;
    for (int column = x1; column <= x2; ++column)
        PaintCell(strip.pixels, strip.stride, column, chars_[index][column - 1], pens_[index][column - 1]);
}

void TextLayer::ShiftCells(int row, int column, int count, bool right)
{
    column = std::clamp(column, 1, kColumns);
    count = std::clamp(count, 1, kColumns - column + 1);
    CellChar* chars = CharsOf(row);
    CellPen* pens = PensOf(row);
    const int first = column - 1;
    int blankFrom = first;
    if (right) {
        std::move_backward(chars + first, chars + kColumns - count, chars + kColumns);
        std::move_backward(pens + first, pens + kColumns - count, pens + kColumns);
    } else {
        std::move(chars + first + count, chars + kColumns, chars + first);
        std::move(pens + first + count, pens + kColumns, pens + first);
        blankFrom = kColumns - count;
    }
    const uint8_t colour = BlankColour();
    std::fill(chars + blankFrom, chars + blankFrom + count, kSpace);
    FillPens(pens + blankFrom, count, MakeCellPen(colour, colour, false, false));
    Written(row, kColumns);
    RepaintCells(row, column, kColumns);
}

void TextLayer::InsertBlanks(int count) { ShiftCells(CursorRow, CursorColumn, count, true); }

void TextLayer::DeleteCells(int count) { ShiftCells(CursorRow, CursorColumn, count, false); }

void TextLayer::ScrollWithoutHistory(int y1, int y2, int direction)
{
    historyHeld_ = true;
    ScrollText(1, y1, kColumns, y2, direction);
    historyHeld_ = false;
}

void TextLayer::InsertLines(int count)
{
    if (CursorRow < TopMargin || CursorRow > BottomMargin)
        return;
    count = std::clamp(count, 1, BottomMargin - CursorRow + 1);
    for (int i = 0; i < count; ++i)
        ScrollWithoutHistory(CursorRow, BottomMargin, -1);
}

void TextLayer::DeleteLines(int count)
{
    if (CursorRow < TopMargin || CursorRow > BottomMargin)
        return;
    count = std::clamp(count, 1, BottomMargin - CursorRow + 1);
    for (int i = 0; i < count; ++i)
        ScrollWithoutHistory(CursorRow, BottomMargin, +1);
}

void TextLayer::ScrollRegion(int count, int direction)
{
    // More rows than the region has clear it; the rest would only repeat.
    count = std::clamp(count, 1, BottomMargin - TopMargin + 1);
    for (int i = 0; i < count; ++i)
        ScrollText(1, TopMargin, kColumns, BottomMargin, direction);
}

void TextLayer::SetTabStop(int column)
{
    if (column >= 1 && column <= kColumns)
        tabStops_[column] = true;
    TabStopsChanged();
}

void TextLayer::ClearTabStop(int column)
{
    if (column >= 1 && column <= kColumns)
        tabStops_[column] = false;
    TabStopsChanged();
}

void TextLayer::ClearTabStops()
{
    tabStops_.fill(false);
    TabStopsChanged();
}

void TextLayer::TabStopsChanged()
{
    int next = kColumns + 1;
    for (int column = kColumns + 1; column >= 1; --column) {
        nextTabStop_[column] = static_cast<uint8_t>(next);
        if (column <= kColumns && tabStops_[column])
            next = column;
    }
}

void TextLayer::EnterAlternateScreen()
{
    if (alternate_)
        return;
    if (!mainScreen_)
        mainScreen_ = std::make_unique<SavedScreen>();
    for (int row = 1; row <= kRows; ++row) {
        const int index = order_[row - 1];
        mainScreen_->chars[row - 1] = chars_[index];
        mainScreen_->pens[row - 1] = pens_[index];
        mainScreen_->written[row - 1] = written_[index];
    }
    alternate_ = true;
    ClearText(1, 1, kColumns, kRows);
}

void TextLayer::LeaveAlternateScreen()
{
    if (!alternate_)
        return;
    alternate_ = false;
    for (int row = 1; row <= kRows; ++row) {
        const int index = order_[row - 1];
        chars_[index] = mainScreen_->chars[row - 1];
        pens_[index] = mainScreen_->pens[row - 1];
        written_[index] = mainScreen_->written[row - 1];
        RepaintCells(row, 1, kColumns);
    }
}

void TextLayer::ResetModes()
{
    charsets_.fill(CharacterSet::Ascii);
    shiftedOut_ = false;
    insertMode_ = false;
    autoWrap_ = true;
    NewLineMode = false;
    CursorVisible = true;
    SetReverseScreen(false);
    tabStops_.fill(false);
    for (int column = 9; column <= kColumns; column += 8)
        tabStops_[column] = true;
    TabStopsChanged();
    UpdatePrintRule();
    LeaveAlternateScreen();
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
