#include "windows/layer_views.h"

#include "core/shown_layers.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

TextLayerView::TextLayerView(ShownLayers& layers, QWidget* parent) : QWidget(parent), layers_(layers)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the window's handlers get the mouse
}

CursorBlock::CursorBlock(const QColor& colour, QWidget* parent) : QLabel(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
}

void CursorBlock::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), palette().brush(QPalette::Window));
}

void TextLayerView::UpdateRows(uint32_t rows)
{
    const int h = layers_.CellHeight() * zoom_;
    int row = 0;
    while (rows) {
        // One update per run of adjacent rows keeps the region small and simple.
        while (!(rows & 1u)) {
            rows >>= 1;
            ++row;
        }
        const int first = row;
        while (rows & 1u) {
            rows >>= 1;
            ++row;
        }
        update(0, first * h, layers_.Width() * zoom_, (row - first) * h);
    }
}

void TextLayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const int h = layers_.CellHeight() * zoom_;
    const QRect area = event->rect();
    const int first = std::max(0, area.top() / h);
    const int last = std::min(TextLayer::kRows - 1, area.bottom() / h);
    for (int row = first; row <= last; ++row) {
        const QImage& strip = layers_.TextRow(row + 1);
        if (zoom_ == 1) {
            // Only the asked-for part of each strip: the cell the cursor
            // block left costs a cell, not a row.
            const QRect part = area & QRect(0, row * h, strip.width(), h);
            if (!part.isEmpty())
                painter.drawImage(part.topLeft(), strip, part.translated(0, -row * h));
        } else { // each pixel a block: no smoothing is asked for, so none is done
            painter.drawImage(QRect(0, row * h, strip.width() * zoom_, h), strip);
        }
    }
}

GfxLayerView::GfxLayerView(const ShownLayers& layers, QWidget* parent) : QWidget(parent), layers_(layers)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GfxLayerView::UpdateLayerRect(const QRect& damage)
{
    update(damage.x() * zoom_, damage.y() * zoom_, damage.width() * zoom_, damage.height() * zoom_);
}

void GfxLayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (zoom_ == 1) {
        painter.drawImage(area.topLeft(), layers_.Overlay(), area);
        return;
    }
    // The layer pixels the area touches, drawn as whole blocks.
    const int left = area.left() / zoom_;
    const int top = area.top() / zoom_;
    const int right = area.right() / zoom_;
    const int bottom = area.bottom() / zoom_;
    const QRect source(left, top, right - left + 1, bottom - top + 1);
    painter.drawImage(QRect(left * zoom_, top * zoom_, source.width() * zoom_, source.height() * zoom_), layers_.Overlay(),
                      source);
}

HistoryBar::HistoryBar(std::function<void()> toLive, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), toLive_(std::move(toLive))
{
    setFocusPolicy(Qt::NoFocus); // the keys stay the remote side's
}

void HistoryBar::mousePressEvent(QMouseEvent* event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::SubControl hit =
        style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(), this);
    if (event->button() == Qt::LeftButton && hit == QStyle::SC_ScrollBarAddLine) {
        toLive_();
        event->accept();
        return;
    }
    QScrollBar::mousePressEvent(event);
}

HistoryBar::Look HistoryBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void HistoryBar::ShowRange(int maximum, int value)
{
    // Range and value set as one: between the two the view would seem to
    // have left the end, a look that is never shown.
    settingRange_ = true;
    setRange(0, maximum);
    setValue(value);
    settingRange_ = false;
    if (CurrentLook() != painted_)
        update();
}

void HistoryBar::sliderChange(SliderChange change)
{
    const bool rangeOrValue = change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (rangeOrValue && (settingRange_ || CurrentLook() == painted_))
        return;
    QScrollBar::sliderChange(change);
}

void HistoryBar::paintEvent(QPaintEvent* event)
{
    painted_ = CurrentLook();
    QScrollBar::paintEvent(event);
}
