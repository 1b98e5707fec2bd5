// The display font: the cell size of both layers and a cache of painted
// glyph cells. The designed font "Terminal" is the program's own cell font
// (three presets of exactly 8x12, 12x16 and 10x18 pixels, code page 437,
// box-drawing and block characters drawn as rectangles so that they join);
// a manual font is any installed font at a fixed cell width.
#pragma once

#include "screen/unicode_cells.h"

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// Font styles as a bit set; only Bold and Underline are ever set by the terminal.
enum FontStyleBits : uint8_t { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleStrikeOut = 8 };
using FontStyles = uint8_t;

class CellFont {
public:
    static constexpr int kOemCharset = 255;  // code page 437
    static constexpr int kAnsiCharset = 0;   // Windows-1252
    static constexpr const char* kDesignedName = "Terminal";

    // The designed font at 9 points: cells of 8x12.
    CellFont();
    ~CellFont();

    // One of the three presets, 9, 12 or 14 points, in the designed font
    // (the label sizes itself); other sizes are ignored.
    void SetPreset(int points);
    // A manual font at a fixed cell width. `points` and `cellWidth` are kept
    // within sane bounds (see the .cpp) so that a stored absurd value cannot
    // make the layers enormous.
    void SetManual(const QString& family, int charset, int points, int cellWidth);

    // What the Cursor label would say about itself.
    QString Name() const { return name_; }
    int Charset() const { return charset_; }
    int PointSize() const { return points_; }
    bool AutoSize() const { return autoSize_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }

    // The Qt font that shows these bytes (for the copy view and the font dialog).
    QFont QtFont() const;
    // Byte <-> character through the font's character set.
    QChar ToUnicode(uint8_t byte) const;
    std::optional<uint8_t> FromUnicode(QChar ch) const;

    // Width of a glyph's opaque box; the cell width for autosizing fonts.
    int TextWidth(uint8_t byte) const;
    // Width the label would take with `ch` as its caption (automatic cell width).
    int CaptionWidth(QChar ch) const;

    // A glyph cell: TextWidth(byte) x CellHeight pixels, Format_RGB32, the glyph
    // in Palette[fg] on an opaque Palette[bg] box (fg and bg are palette
    // indexes), bold/underline from `style` (italic and strike-out are not
    // drawn). A bold glyph of a proportional manual font is as wide as its
    // bold advance. Cached: painting a cell is a copy of this image. The
    // reference holds until the next call or font change.
    // A cell of a character beyond the code page (see unicode_cells.h) has
    // the cell's width: the box and block characters U+2500..U+259F ruled
    // as the code page's are, others from the face, either half of a wide
    // one, and what the face lacks as one replacement glyph.
    const QImage& Glyph(CellChar c, uint8_t fg, uint8_t bg, FontStyles style);
    // The width of Glyph's image for `c` in `style`.
    int GlyphBoxWidth(CellChar c, FontStyles style) const
    {
        return c > 0xFF ? CodePointWidth() : GlyphWidth(static_cast<uint8_t>(c), style & StyleBold);
    }

    // The same glyph as one bit mask per row, CellHeight rows, bit x set where
    // pixel x shows the glyph colour: painting it takes no image at all. Null
    // for a glyph with shades between its two colours or wider than 16
    // pixels (antialiased manual fonts), which is painted from Glyph. Made on
    // first use; the rows hold until the next font change.
    const uint16_t* GlyphRows(CellChar c, FontStyles style);

    // Glyph masks and coloured glyphs made so far: each is a text layout or a
    // pass over every pixel of the glyph, far more than painting a cell.
    uint32_t GlyphsMade() const { return glyphsMade_; }

private:
    // Entries of the glyph cache: 4 style combinations (bold, underline) x
    // 16 glyph colours x 16 box colours x 256 bytes.
    static constexpr size_t kCacheEntries = 4 * 16 * 16 * 256;
    static size_t StyleIndex(FontStyles style)
    {
        return (style & StyleBold ? 1u : 0u) | (style & StyleUnderline ? 2u : 0u);
    }
    static size_t CacheKey(uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style)
    {
        return (((StyleIndex(style) << 4 | (fg & 15u)) << 4 | (bg & 15u)) << 8) | byte;
    }

    void Changed();
    void FitDesignedFace();
    void MeasureDesignedFace();
    void DropGlyphs();
    const QImage& Fill(size_t key, uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style);
    QImage Render(uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style);
    QImage Coloured(const QImage& mask, int width, uint8_t fg, uint8_t bg, FontStyles style) const;
    // The bit rows of a two-colour mask into `rows`; false for a shaded one.
    bool RowsOf(const QImage& mask, int width, FontStyles style, uint16_t* rows) const;
    // Coverage of a glyph (0 background .. 255 glyph), one byte a pixel, made
    // once per byte and weight and then coloured for every colour pair.
    const QImage& Mask(uint8_t byte, bool bold);
    // Everything Mask's pixels depend on, and the masks made at those values
    // by any font of this thread (see the .cpp).
    struct MaskInputs;
    struct MaskSet;
    MaskInputs CurrentMaskInputs() const;
    static std::shared_ptr<MaskSet> SharedMasks(const MaskInputs& inputs);
    QImage FaceMask(uint8_t byte, bool bold) const;
    // `text` drawn from the face with its pen at (penX, baseline) of a box `width` wide.
    QImage TextMask(const QString& text, int width, int penX, int baseline, bool bold) const;
    // A ruled character of U+2500..U+259F, as the designed font draws it.
    QImage DrawnMask(char32_t cp) const;

    // Characters beyond the code page, in caches of their own keyed by code point.
    static constexpr size_t kMaxCodePointGlyphs = 4096;
    int CodePointWidth() const { return designed_ ? designedWidth_ : cellWidth_; }
    bool FaceHas(char32_t cp) const;
    const QImage& CodePointMask(CellChar c, bool bold);
    QImage MakeCodePointMask(CellChar c, bool bold) const;
    const uint16_t* CodePointRows(CellChar c, FontStyles style);
    const QImage& CodePointGlyph(CellChar c, uint8_t fg, uint8_t bg, FontStyles style);
    // The rows an underlined glyph fills with its colour.
    bool IsUnderlineRow(int y) const { return y >= underlineTop_ && y < underlineTop_ + underlineRows_; }
    int GlyphWidth(uint8_t byte, bool bold) const
    {
        if (designed_)
            return designedWidth_;
        return bold ? boldWidths_[byte] : widths_[byte];
    }
    void MakeRows(uint8_t byte, FontStyles style);

    QString name_;
    int charset_ = kOemCharset;
    int points_ = 9;
    bool autoSize_ = true;
    // The glyphs come from the designed cell font (presets, or "Terminal" at a
    // fixed width); its glyph boxes are designedWidth_ wide.
    bool designed_ = true;
    int designedWidth_ = 8;
    int cellWidth_ = 8;
    int cellHeight_ = 12;
    QFont face_; // the face glyphs are drawn from
    QFont boldFace_;
    // Where a glyph of the face sits in its box: the pen position of the
    // baseline's left end.
    int glyphX_ = 0;
    int baseline_ = 0;
    int integralTopBaseline_ = 0;
    int integralBottomBaseline_ = 0;
    // The designed font's ruled characters: line thickness and the gap
    // between the two lines of a double line.
    int line_ = 1;
    int gap_ = 1;
    // The rows an underline covers.
    int underlineTop_ = 11;
    int underlineRows_ = 1;
    // A manual font's advances, regular and bold.
    std::array<int, 256> widths_{};
    std::array<int, 256> boldWidths_{};
    std::shared_ptr<MaskSet> masks_; // bytes, then the bold bytes
    // The masks this font has asked for since its last change: each counts
    // once in GlyphsMade, whether it was made now or by an earlier font.
    std::bitset<512> masksAsked_;
    std::vector<std::unique_ptr<QImage>> cache_; // empty until the first coloured glyph
    std::vector<uint32_t> filled_;               // the keys of cache_ that hold a glyph
    size_t cacheBytes_ = 0;
    // GlyphRows: CellHeight words per style and byte, and whether each entry
    // is made yet and has only the two colours.
    enum RowsState : uint8_t { RowsUnmade, RowsTwoColour, RowsShaded };
    std::unique_ptr<uint16_t[]> rows_;
    size_t rowWords_ = 0;
    std::array<RowsState, 4 * 256> rowsState_{};
    uint32_t glyphsMade_ = 0;
    std::unordered_map<uint32_t, QImage> codePointMasks_;
    std::unordered_map<uint32_t, std::vector<uint16_t>> codePointRows_; // empty: shaded
    std::unordered_map<uint64_t, std::unique_ptr<QImage>> codePointGlyphs_;
    mutable std::optional<QRawFont> rawFace_;
};

inline const QImage& CellFont::Glyph(CellChar c, uint8_t fg, uint8_t bg, FontStyles style)
{
    if (c > 0xFF) [[unlikely]]
        return CodePointGlyph(c, fg, bg, style);
    const auto byte = static_cast<uint8_t>(c);
    const size_t key = CacheKey(byte, fg, bg, style);
    if (!cache_.empty())
        if (const QImage* image = cache_[key].get())
            return *image;
    return Fill(key, byte, fg, bg, style);
}

inline const uint16_t* CellFont::GlyphRows(CellChar c, FontStyles style)
{
    if (c > 0xFF) [[unlikely]]
        return CodePointRows(c, style);
    const auto byte = static_cast<uint8_t>(c);
    const size_t index = StyleIndex(style) << 8 | byte;
    if (rowsState_[index] == RowsUnmade) [[unlikely]]
        MakeRows(byte, style);
    return rowsState_[index] == RowsTwoColour ? rows_.get() + index * static_cast<size_t>(cellHeight_) : nullptr;
}

// Code page 437: the character each byte shows (0x00-0x1F as the glyphs too).
QChar Cp437ToUnicode(uint8_t byte);
// Windows-1252; its five unassigned bytes keep their Latin-1 code points.
QChar Cp1252ToUnicode(uint8_t byte);
