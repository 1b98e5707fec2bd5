// The display font: the cell size of both layers and a cache of painted
// glyph cells. The designed font "Terminal" is the program's own cell font
// (three presets of exactly 8x12, 12x16 and 10x18 pixels, code page 437,
// box-drawing and block characters drawn as rectangles so that they join);
// a manual font is any installed font at a fixed cell width.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
    // in Palette[fg] on an opaque Palette[bg] box, bold/underline from `style`.
    // Cached: painting a cell is a copy of this image.
    const QImage& Glyph(uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style);

private:
    void Changed();
    QImage Render(uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style) const;

    QString name_;
    int charset_ = kOemCharset;
    int points_ = 9;
    bool autoSize_ = true;
    int cellWidth_ = 8;
    int cellHeight_ = 12;
    QFont face_; // the face glyphs are drawn from
    std::vector<std::unique_ptr<QImage>> cache_;
};

// Code page 437: the character each byte shows (0x00-0x1F as the glyphs too).
QChar Cp437ToUnicode(uint8_t byte);
QChar Cp1252ToUnicode(uint8_t byte);
