// The 80x24 character screen: the painted bitmap, the byte each cell shows,
// the cursor, the scroll margins and the drawing attributes. Text reaches the
// screen only through the five operations below.
//
// The bitmap is kept as 24 row strips whose order is a table: scrolling the
// full width between the margins rotates that table instead of moving pixels,
// so a line feed at the bottom costs one row fill however large the font.
// Rows leaving the top of the whole screen go into its history.
#pragma once

#include "base/grid.h"
#include "screen/cell_font.h"
#include "screen/scrollback.h"
#include "screen/unicode_cells.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

class Beep;
class Dialogs;
class ShownByteSink;

// The attributes cells are painted with, as one value: SGR changes its
// fields, SGR 0 and the terminal reset put the default pen back, and saving
// and restoring the cursor keep the whole pen.
// A colour index below 8 takes its half from the dimming rule; 8..15 are
// the bright colours a program chose itself (SGR 90..97, 100..107, or the
// nearest of an extended colour), shown as they are.
struct Pen {
    int CurrentFg = 7;
    int CurrentBg = 0;
    FontStyles FontStyle = 0;
    bool DimAttr = false;
    bool ReverseAttr = false;

    bool operator==(const Pen&) const = default;
};

class TextLayer {
public:
    static constexpr int kColumns = ::kColumns;
    static constexpr int kRows = ::kRows;

    TextLayer(CellFont& font, Beep& beep, Dialogs& dialogs);

    // PutChar hands every byte it shows to this sink (the log), if any.
    void SetShownSink(ShownByteSink* sink) { shown_ = sink; }
    // New blank bitmaps at the font's cell size (start-up and font change);
    // the caller clears them and homes the cursor. The pixels are made when
    // a row is first looked at.
    void Rebuild();

    int CellWidth() const { return font_.CellWidth(); }
    int CellHeight() const { return font_.CellHeight(); }
    int Width() const { return CellWidth() * kColumns; }
    int Height() const { return CellHeight() * kRows; }
    CellFont& Font() { return font_; }

    // --- the five operations; none fails, coordinates are clamped or clipped
    void DrawCell(int column, int row, CellChar ch);
    void SetCursor(int column, int row); // -1 keeps that coordinate
    void ClearText(int x1, int y1, int x2, int y2);
    void ScrollText(int x1, int y1, int x2, int y2, int direction);
    void PutChar(uint8_t ch);
    // PutChar of each byte in turn, for as long as they are plain text (a
    // byte from 0x20 on that no mode has a rule for), stopping after the
    // byte whose wrap scrolled or that cost more than a cell (CostlySteps).
    // Returns how many bytes were taken; the drain hands it runs of text.
    size_t PutPlainText(const uint8_t* bytes, size_t count);
    // Whether PutPlainText takes `ch` as its first byte.
    bool PlainText(uint8_t ch) const { return ch >= 0x20 && !(ch & specialMask_) && !decoder_.Pending(); }

    // --- state the interpreters, the status line and the menu commands use
    int CursorColumn = 1; // 1..80, or 81 while a wrap is pending
    int CursorRow = 1;
    int TopMargin = 1;
    int BottomMargin = 24;
    Pen Attr;
    int DefaultFg = 7;
    static constexpr int DefaultBg = 0;
    int DimOption = 0;
    uint8_t LastChar = 0;
    // The Cursor label's Tag: set when the cursor moves or a byte is shown,
    // read and cleared by the cursor blink.
    int CursorActivity = 0;

    // --- what the VT interpreter sets beyond the five operations
    // Uk: the VT100's United Kingdom set, ASCII with a pound sign for '#'.
    enum class CharacterSet : uint8_t { Ascii, DecGraphics, Uk };
    // ESC ( and ESC ): the set of G0 or G1; SO and SI choose which one prints.
    void Designate(int g, CharacterSet set);
    CharacterSet Designated(int g) const { return charsets_[g & 1]; }
    // The "characters: UTF-8" choice: bytes 128..255 are read as UTF-8
    // (each byte still goes to the log as it came), characters the font's
    // code page has are shown as its bytes, others as cells of their own;
    // wide ones take two cells and combining marks join the cell before.
    void SetUtf8(bool on);
    bool Utf8() const { return utf8High_ != 0; }
    // Characters with marks that cells of the screen and the history name.
    const ClusterTable& Clusters() const { return clusters_; }
    // CSI b after a character beyond ASCII: the character again, `count` times.
    void RepeatLastPrinted(int count);
    bool ShiftedOut() const { return shiftedOut_; }
    // CSI 4 h: printing moves the rest of the row right.
    void SetInsertMode(bool on);
    bool InsertMode() const { return insertMode_; }
    // CSI ? 7 l: printing at column 80 overwrites it instead of wrapping.
    void SetAutoWrap(bool on);
    bool AutoWrap() const { return autoWrap_; }
    bool NewLineMode = false;   // CSI 20 h: a line feed also returns to column 1
    // The operator's choice of the same for boards that end lines with LF
    // alone; the terminal reset leaves it.
    bool LfNewLine = false;
    bool CursorVisible = true;  // CSI ? 25 l hides the cursor block
    // CSI ? 5 h: the whole screen in reverse video. Each cell's two colours
    // change places, and the default background becomes the bright half of
    // the default text colour; every cell is painted again.
    void SetReverseScreen(bool on);
    bool ReverseScreen() const { return reverseScreen_; }
    // Cells of the cursor's row from its column (80 while a wrap is pending):
    // blanks put in, moving the rest right, or cells taken out, moving the
    // rest left; what leaves the row is lost.
    void InsertBlanks(int count);
    void DeleteCells(int count);
    // Lines put in or taken out at the cursor's row, inside the margins;
    // nothing when the cursor is outside them. No row goes into the history.
    void InsertLines(int count);
    void DeleteLines(int count);
    // The region scrolled `count` rows, up (+1) as at a line feed on the
    // bottom margin, or down (-1).
    void ScrollRegion(int count, int direction);
    // Tab stops: columns 9, 17 .. 73 at the start.
    void SetTabStop(int column);
    void ClearTabStop(int column);
    void ClearTabStops();
    bool TabStop(int column) const { return column >= 1 && column <= kColumns && tabStops_[column]; }
    // The alternate screen: the main screen's cells are kept aside while it
    // is shown and come back when it is left; its rows never go into the
    // history. Entering clears it.
    void EnterAlternateScreen();
    void LeaveAlternateScreen();
    bool AlternateScreen() const { return alternate_; }
    // Everything above back to its start (the terminal reset, ESC c).
    void ResetModes();

    // The pen of SGR 0 and of the terminal reset: the default colours, no style.
    Pen DefaultPen() const { return {.CurrentFg = DefaultFg, .CurrentBg = DefaultBg}; }
    void ResetPen() { Attr = DefaultPen(); }

    // The byte last painted in cell (column, row), both 1-based.
    CellChar ScreenChars(int column, int row) const;
    // The look cell (column, row) was last painted with.
    CellPen ScreenPen(int column, int row) const;

    // Rows that scrolled off the top while the top margin was row 1.
    Scrollback& History() { return history_; }
    const Scrollback& History() const { return history_; }
    // Paints a row of bytes in their pens onto a strip of RowStrip's size,
    // the way the cells were painted on the screen.
    void PaintRow(const CellChar* chars, const CellPen* pens, QImage& strip) const;
    // Counts the bitmap rebuilds (start-up and font changes): pixels painted
    // before the last one are at the wrong cell size.
    int Rebuilds() const { return rebuilds_; }

    // Colours DrawCell would use now: {glyph, box} palette indexes.
    std::pair<uint8_t, uint8_t> CellColours() const
    {
        int fgHalf = 8;
        int bgHalf = 0;
        switch (DimOption) {
        case 0: fgHalf = Attr.DimAttr ? 0 : 8; break;
        case 1: break;
        case 2: bgHalf = Attr.CurrentBg != 0 ? 8 : 0; break;
        default: break;
        }
        const auto fg = static_cast<uint8_t>(Attr.CurrentFg >= 8 ? Attr.CurrentFg & 15 : fgHalf | Attr.CurrentFg);
        const auto bg = static_cast<uint8_t>(Attr.CurrentBg >= 8 ? Attr.CurrentBg & 15 : bgHalf | Attr.CurrentBg);
        if (Attr.ReverseAttr)
            return {bg, fg};
        return {fg, bg};
    }

    // The strip image of screen row 1..24 (CellWidth*80 x CellHeight).
    const QImage& RowStrip(int row) const
    {
        Materialise(order_[row - 1]);
        return strips_[order_[row - 1]].image;
    }
    // The whole layer as one image (tests and screenshots).
    QImage Compose() const;
    QRgb Pixel(int x, int y) const;

    // What the drain keeps time by: cells painted (cheap), and steps that
    // cost far more than a cell (the bell, clears and scrolls, rows painted
    // that were owed, glyphs made), after each of which it reads the clock.
    uint32_t CellsPainted() const { return cellsPainted_; }
    uint32_t CostlySteps() const { return costlySteps_ + font_.GlyphsMade(); }

    bool HasDirtyRows() const { return dirty_ != 0; }
    // Rows repainted since the last call, as a bit set (bit 0 = row 1).
    uint32_t TakeDirtyRows()
    {
        const uint32_t rows = dirty_;
        dirty_ = 0;
        return rows;
    }

private:
    void LineFeed();
    // The colour clears and blanks leave: the normal half of the background,
    // whatever the dimming mode, or a bright background a program chose.
    uint8_t BlankColour() const { return static_cast<uint8_t>(Attr.CurrentBg >= 8 ? Attr.CurrentBg & 15 : Attr.CurrentBg & 7); }
    // Printing in insert mode, without autowrap or through the graphics set.
    [[gnu::noinline]] void PrintSpecial(uint8_t ch);
    // Printing one cell, or a wide character's two, by the rules of
    // autowrap and insert mode.
    void PrintCell(CellChar c);
    void PrintWide(CellChar c);
    // The byte to the decoder; false when it ended an open sequence short
    // and must be acted on again by itself.
    [[gnu::noinline]] bool ContinueUtf8(uint8_t ch);
    void FeedUtf8(uint8_t ch);
    void PrintBadBytes();
    void PrintCodePoint(char32_t cp);
    void AddMark(char32_t mark);
    // A wide character of which a half is about to be written over loses
    // its other half too.
    void BreakWideAt(int column);
    // What a cell's glyph is drawn from: a cluster's character, a bad byte's
    // replacement glyph.
    CellChar GlyphOf(CellChar c) const
    {
        if (c <= 0xFF) [[likely]]
            return c;
        if (c & kClusterCell)
            c = clusters_.BaseOf(c);
        return c & kBadByteCell ? CodePointCell(kReplacementCharacter) : c;
    }
    void UpdatePrintRule();
    void ShiftCells(int row, int column, int count, bool right);
    // Repaints (or owes) cells x1..x2 of a row from their bytes and pens.
    void RepaintCells(int row, int x1, int x2);
    // ScrollText with the history left out.
    void ScrollWithoutHistory(int y1, int y2, int direction);
    void Wrap();
    // One cell onto a strip's pixels, in its pen; the caller stores the cell.
    void PaintCell(QRgb* pixels, qsizetype stride, int column, CellChar ch, CellPen pen) const;
    // Paints a two-colour glyph given as bit rows at `out`, wholly inside the strip.
    void PaintRows(const uint16_t* rows, int width, int height, QRgb* out, qsizetype stride, uint8_t glyph,
                   uint8_t box) const;
    void FillCells(int x1, int x2, int row, uint8_t colour); // columns x1..x2 of a row, a palette index
    // The {glyph, box} colours a cell of this pen shows in, and the colour
    // a blank of `colour` shows in, the reverse screen counted.
    std::pair<uint8_t, uint8_t> ShownColours(CellPen pen) const
    {
        if (!reverseScreen_) [[likely]]
            return {GlyphColourOf(pen), BoxColourOf(pen)};
        if (GlyphColourOf(pen) == BoxColourOf(pen))
            return {ShownBlank(BoxColourOf(pen)), ShownBlank(BoxColourOf(pen))};
        return {BoxColourOf(pen), GlyphColourOf(pen)};
    }
    uint8_t ShownBlank(uint8_t colour) const
    {
        return reverseScreen_ && colour == 0 ? static_cast<uint8_t>((DefaultFg | 8) & 15) : colour;
    }
    // DrawCell's pixels painted at once (any font but the presets').
    [[gnu::noinline]] void PaintNow(int strip, int column, CellChar ch, CellPen pen);
    void CopyRowPixels(int fromRow, int toRow, int x1, int x2);
    CellChar* CharsOf(int row) { return chars_[order_[row - 1]].data(); }
    CellPen* PensOf(int row) { return pens_[order_[row - 1]].data(); }
    void Written(int row, int column)
    {
        uint8_t& written = written_[order_[row - 1]];
        written = std::max(written, static_cast<uint8_t>(column));
    }
    // Paints the cells of a strip whose pixels are still owed.
    void Materialise(int strip) const;
    void MarkDirty(int row) { dirty_ |= 1u << (row - 1); }
    // Rows first..last, none when last < first.
    void MarkDirtyRows(int first, int last)
    {
        if (first <= last)
            dirty_ |= (~0u >> (32 - (last - first + 1))) << (first - 1);
    }
    // The pen DrawCell stores a cell with: the attributes and the dimming rule.
    CellPen PenNow() const
    {
        const auto [glyphColour, boxColour] = CellColours();
        return MakeCellPen(glyphColour, boxColour, Attr.FontStyle & StyleBold, Attr.FontStyle & StyleUnderline);
    }
    // DrawCell of `count` bytes from the cursor on, all on its row, in the
    // glyph-box font (nothing painted at once); the cursor moves past them.
    void StoreCells(const uint8_t* bytes, int count);

    CellFont& font_;
    Beep& beep_;
    Dialogs& dialogs_;
    ShownByteSink* shown_ = nullptr;

    // A cell's byte and pen decide its pixels whenever the glyphs are the
    // size of the cell (the designed font's presets), so painting, clearing
    // and partial scrolls only store them and mark the cell owed, and the
    // pixels are painted when they are first looked at: text that scrolls
    // away between two repaints, as text at full speed does, is never painted
    // at all. With any other font a cell is painted at once, because a glyph
    // may reach into its neighbours, and only the blanks of a full-width
    // clear wait.
    // One bit a cell, so that a run of cells is owed with a store or two.
    class OwedCells {
    public:
        // Cells first..first+count-1 (0-based), all on the row.
        void Set(int first, int count)
        {
            const int end = first + count;
            for (int w = 0; w < 2; ++w) {
                const int lo = std::max(first - 64 * w, 0);
                const int hi = std::min(end - 64 * w, 64);
                if (lo < hi)
                    words_[w] |= (hi - lo == 64 ? ~uint64_t{0} : (uint64_t{1} << (hi - lo)) - 1) << lo;
            }
        }
        bool Test(int cell) const { return words_[cell >> 6] >> (cell & 63) & 1u; }
        void Reset(int cell) { words_[cell >> 6] &= ~(uint64_t{1} << (cell & 63)); }
        bool Any() const { return (words_[0] | words_[1]) != 0; }
        void Clear() { words_ = {}; }

    private:
        std::array<uint64_t, 2> words_{};
    };
    static_assert(kColumns <= 128);
    struct Strip {
        QImage image;
        QRgb* pixels = nullptr; // image's own pixels, never shared
        qsizetype stride = 0;   // in pixels
        OwedCells owed;         // the cells whose pixels are still owed
    };
    // Physical strips and their cell bytes; order_[row-1] is the strip shown on that row.
    mutable std::array<Strip, kRows> strips_;
    QSize stripSize_; // of every strip, as of the last rebuild
    void MakePixels(Strip& strip) const; // a strip's image at that size
    std::array<std::array<CellChar, kColumns>, kRows> chars_{};
    std::array<std::array<CellPen, kColumns>, kRows> pens_{};
    // Per strip: the cells from this one on hold what the last full-width
    // blank left (spaces, all in the pen of the last cell). The history
    // keeps a row only that far.
    std::array<uint8_t, kRows> written_{};
    std::array<uint8_t, kRows> order_{};
    uint32_t dirty_ = 0;
    uint32_t cellsPainted_ = 0;
    mutable uint32_t costlySteps_ = 0;
    // Four pixels of each nibble of a glyph row in the colours last painted
    // with: a row of a cell is then a copy or three, whatever the glyph.
    mutable std::array<std::array<QRgb, 4>, 16> quads_{};
    mutable int quadColours_ = -1; // glyph << 4 | box of quads_, -1 before the first
    int rebuilds_ = 0;
    Scrollback history_;

    std::array<CharacterSet, 2> charsets_{};
    bool shiftedOut_ = false;
    bool insertMode_ = false;
    bool autoWrap_ = true;
    // Printing leaves the fast path for a byte that has a bit of this mask:
    // every byte in insert mode, without autowrap, with graphics in GL or
    // once a wide character was shown; else, in UTF-8, the bytes 128..255.
    uint8_t specialMask_ = 0;
    uint8_t utf8High_ = 0; // 0x80 while UTF-8 is chosen
    bool wideShown_ = false;
    bool reverseScreen_ = false;
    Utf8Decoder decoder_;
    ClusterTable clusters_;
    CellChar lastPrinted_ = 0x20;
    bool historyHeld_ = false;
    std::array<bool, kColumns + 2> tabStops_{};
    // For each column, the next tab stop right of it (81 when none): a TAB
    // then paints up to a known column, with no test of the stops per cell.
    std::array<uint8_t, kColumns + 2> nextTabStop_{};
    void TabStopsChanged();
    bool alternate_ = false;
    // The main screen, row by row, while the alternate one is shown.
    struct SavedScreen {
        std::array<std::array<CellChar, kColumns>, kRows> chars;
        std::array<std::array<CellPen, kColumns>, kRows> pens;
        std::array<uint8_t, kRows> written;
    };
    std::unique_ptr<SavedScreen> mainScreen_;
};
