#include "windows/layer_views.h"

#include "screen/gfx_layer.h"
#include "screen/text_layer.h"

#include <QPaintEvent>
#include <QPainter>

TextLayerView::TextLayerView(TextLayer& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the window's handlers get the mouse
}

void TextLayerView::UpdateRows(uint32_t rows)
{
    const int h = text_.CellHeight();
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
        update(0, first * h, text_.Width(), (row - first) * h);
    }
}

void TextLayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const int h = text_.CellHeight();
    const QRect area = event->rect();
    const int first = std::max(0, area.top() / h);
    const int last = std::min(TextLayer::kRows - 1, area.bottom() / h);
    // Only the asked-for part of each strip: the cell the cursor block left
    // costs a cell, not a row.
    for (int row = first; row <= last; ++row) {
        const QRect part = area & QRect(0, row * h, text_.Width(), h);
        if (!part.isEmpty())
            painter.drawImage(part.topLeft(), text_.RowStrip(row + 1), part.translated(0, -row * h));
    }
}

GfxLayerView::GfxLayerView(GfxLayer& gfx, QWidget* parent) : QWidget(parent), gfx_(gfx)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GfxLayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area.topLeft(), gfx_.Image(), area);
}
