// A label of the status row. Two of its labels count time in tenths of a
// second, so the row is painted ten times a second for as long as a link
// is up; laying out each new text again (shaping it through HarfBuzz)
// would be most of that cost. While the label's font gives every printable
// ASCII character one advance, the label draws its text as a run of glyphs
// from indexes and places worked out once per font, at the places the
// text layout would give them. The fast way proves itself on the label's
// first text in each font: drawn both ways into images, the pixels must
// be equal, or the label leaves all painting to QLabel.
//
// The row sits on the window's plain background, so a label paints all of
// its rectangle itself and Qt need not paint the window beneath it.
#pragma once

#include <QLabel>
#include <QRawFont>
#include <array>
#include <optional>

class StatusLabel final : public QLabel {
public:
    explicit StatusLabel(QWidget* parent);

    // Whether the last paint drew the text as a glyph run.
    bool DrewGlyphRun() const { return drewGlyphRun_; }

    // Whether the font lays out every printable ASCII character at one
    // advance, whatever its neighbour: plain texts of one length are then
    // as wide, and the status labels draw them as glyph runs.
    static bool LaysOutAtOnePitch(const QFont& font) { return GlyphsOf(font).has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr char16_t kFirst = 0x20;
    static constexpr char16_t kLast = 0x7e;

    // What a run of glyphs needs of the label's font besides the raw font.
    struct Glyphs {
        std::array<quint32, kLast - kFirst + 1> index {};
        qreal advance = 0;
        qreal ascent = 0;
        qreal descent = 0;
    };

    // The font's glyphs, or none when the font is not of one pitch for
    // every character a status text may hold.
    static std::optional<Glyphs> GlyphsOf(const QFont& font);
    static std::optional<Glyphs> ReadGlyphs(const QFont& font);
    // Whether the font's layout gives each character its own glyph at one
    // advance from the last, whatever its neighbour: no kerning, no
    // ligatures.
    static bool LaysOutGlyphByGlyph(const QFont& font, const Glyphs& glyphs);
    // Whether the text is one the run can draw: some printable ASCII, and
    // nothing QLabel would do beyond placing it in the label.
    bool RunDraws(const QString& text) const;
    // The two ways of drawing the text.
    void DrawRun(QPainter& painter, const QString& text) const;
    void DrawLaidOut(QPainter& painter, const QString& text) const;
    // Draws the text both ways into images and compares them.
    bool RunMatchesLayout(const QString& text) const;

    // Unknown: the font not looked at yet; Unproven: its glyphs known, the
    // first text not yet drawn both ways.
    enum class Way { Unknown, Unproven, Run, Layout };
    Way way_ = Way::Unknown;
    std::optional<Glyphs> glyphs_;
    QRawFont raw_;
    bool drewGlyphRun_ = false;
};
