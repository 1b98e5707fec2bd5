#include "windows/status_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>
#include <map>

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent)
{
    // Painted whole by the label, so that a new text does not have Qt paint
    // the window beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::optional<StatusLabel::Glyphs> StatusLabel::GlyphsOf(const QFont& font)
{
    // Read once per font: the row's labels share theirs, and the look at
    // every pair takes a few milliseconds. No raw font is kept here, where
    // it would outlive the application's font database; each label holds
    // its own.
    static std::map<QString, std::optional<Glyphs>> known;
    const QString key = font.key();
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    return known.emplace(key, ReadGlyphs(font)).first->second;
}

std::optional<StatusLabel::Glyphs> StatusLabel::ReadGlyphs(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return std::nullopt;
    QString all;
    for (char16_t ch = kFirst; ch <= kLast; ++ch)
        all += QChar(ch);
    const QList<quint32> indexes = raw.glyphIndexesForString(all);
    if (indexes.size() != all.size())
        return std::nullopt;
    Glyphs glyphs;
    const QFontMetricsF metrics(font);
    glyphs.advance = metrics.horizontalAdvance(QLatin1Char('0'));
    for (qsizetype i = 0; i < all.size(); ++i) {
        // A character the font lacks is drawn from another font by the
        // layout: its glyph would not be this font's.
        if (indexes[i] == 0 || metrics.horizontalAdvance(all[i]) != glyphs.advance)
            return std::nullopt;
        glyphs.index[static_cast<size_t>(i)] = indexes[i];
    }
    glyphs.ascent = metrics.ascent();
    glyphs.descent = metrics.descent();
    if (!LaysOutGlyphByGlyph(font, glyphs))
        return std::nullopt;
    return glyphs;
}

bool StatusLabel::LaysOutGlyphByGlyph(const QFont& font, const Glyphs& glyphs)
{
    // Every pair of characters side by side once: a font whose layout joins
    // a pair into a ligature or moves it apart draws some texts otherwise.
    constexpr qsizetype kCount = kLast - kFirst + 1;
    QString pairs;
    pairs.reserve(2 * kCount * kCount);
    for (char16_t first = kFirst; first <= kLast; ++first) {
        for (char16_t second = kFirst; second <= kLast; ++second) {
            pairs += QChar(first);
            pairs += QChar(second);
        }
    }
    QTextLayout layout(pairs, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(static_cast<qreal>(pairs.size() + 1) * glyphs.advance);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || line.textLength() != pairs.size())
        return false;
    const QList<quint32> indexes = runs[0].glyphIndexes();
    const QList<QPointF> positions = runs[0].positions();
    if (indexes.size() != pairs.size() || positions.size() != pairs.size())
        return false;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (indexes[i] != glyphs.index[pairs[i].unicode() - kFirst]
            || positions[i].x() - positions[0].x() != static_cast<qreal>(i) * glyphs.advance)
            return false;
    }
    return true;
}

bool StatusLabel::RunDraws(const QString& text) const
{
    if (text.isEmpty() || textFormat() != Qt::PlainText || wordWrap() || margin() != 0 || indent() > 0 || frameWidth() != 0
        || !isEnabled() || layoutDirection() != Qt::LeftToRight)
        return false;
    // The run's places are proven in images of one device pixel a pixel.
    if (devicePixelRatioF() != 1.0)
        return false;
    // '&' may be a mnemonic, which the layout hides.
    return std::all_of(text.begin(), text.end(),
        [](QChar ch) { return ch.unicode() >= kFirst && ch.unicode() <= kLast && ch != u'&'; });
}

void StatusLabel::DrawRun(QPainter& painter, const QString& text) const
{
    const Glyphs& glyphs = *glyphs_;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        indexes.append(glyphs.index[text[i].unicode() - kFirst]);
        positions.append(QPointF(static_cast<qreal>(i) * glyphs.advance, 0));
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);

    // Placed in the label as the text layout places one line.
    const QRectF area = contentsRect();
    const qreal width = static_cast<qreal>(text.size()) * glyphs.advance;
    const qreal height = glyphs.ascent + glyphs.descent;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = 0;
    qreal y = 0;
    if (align & Qt::AlignRight)
        x = area.width() - width;
    else if (align & Qt::AlignHCenter)
        x = (area.width() - width) / 2;
    if (align & Qt::AlignBottom)
        y = area.height() - height;
    else if (align & Qt::AlignVCenter)
        y = (area.height() - height) / 2;
    if (width > area.width() || height > area.height())
        painter.setClipRect(area);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(area.x() + x, area.y() + y + glyphs.ascent), run);
}

void StatusLabel::DrawLaidOut(QPainter& painter, const QString& text) const
{
    QStyleOption option;
    option.initFrom(this);
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextHideMnemonic;
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), text, foregroundRole());
}

bool StatusLabel::RunMatchesLayout(const QString& text) const
{
    QImage laidOut(size(), QImage::Format_ARGB32_Premultiplied);
    laidOut.fill(palette().color(backgroundRole()));
    QImage run = laidOut;
    {
        QPainter painter(&laidOut);
        painter.setFont(font());
        DrawLaidOut(painter, text);
    }
    {
        QPainter painter(&run);
        painter.setFont(font());
        DrawRun(painter, text);
    }
    return laidOut == run;
}

void StatusLabel::paintEvent(QPaintEvent* event)
{
    drewGlyphRun_ = false;
    const QString shown = text();
    if (way_ == Way::Unknown) {
        glyphs_ = GlyphsOf(font());
        raw_ = glyphs_ ? QRawFont::fromFont(font()) : QRawFont();
        way_ = glyphs_ ? Way::Unproven : Way::Layout;
    }
    const bool drawable = RunDraws(shown);
    if (way_ == Way::Unproven && drawable)
        way_ = RunMatchesLayout(shown) ? Way::Run : Way::Layout;
    // A label that fills its background has its own colour; one that does
    // not shows the window's plain background, whose brush its palette
    // inherits.
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    if (way_ == Way::Run && drawable) {
        DrawRun(painter, shown);
        drewGlyphRun_ = true;
        return;
    }
    painter.end();
    QLabel::paintEvent(event);
}

void StatusLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        way_ = Way::Unknown;
        glyphs_.reset();
        raw_ = QRawFont();
    }
    QLabel::changeEvent(event);
}
