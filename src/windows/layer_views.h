// The two image controls of the main window: Image1 shows the text rows the
// history view says (the live screen's strips, or older rows), Image2 the
// overlay, whose black pixels are transparent so that the text shows through.
// Both copy pixels the model already painted, each layer pixel as a ZxZ block
// at the window's zoom, and only inside the rectangle Qt asks for. Beside
// them, the history's scroll bar.
#pragma once

#include <QScrollBar>
#include <QWidget>
#include <functional>

class GfxLayer;
class HistoryView;
class TextLayer;

class TextLayerView final : public QWidget {
public:
    TextLayerView(TextLayer& text, HistoryView& view, QWidget* parent);
    // Schedules a repaint of the rows in a dirty-row bit set.
    void UpdateRows(uint32_t rows);
    void SetZoom(int zoom) { zoom_ = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLayer& text_;
    HistoryView& view_;
    int zoom_ = 1;
};

class GfxLayerView final : public QWidget {
public:
    GfxLayerView(GfxLayer& gfx, QWidget* parent);
    // Schedules a repaint of a rectangle of layer pixels.
    void UpdateLayerRect(const QRect& damage);
    void SetZoom(int zoom) { zoom_ = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GfxLayer& gfx_;
    int zoom_ = 1;
};

// The history's scroll bar: dragging, clicking and the wheel look back as a
// scroll bar does; a click on its lower end's arrow goes straight back to
// the live screen.
class HistoryBar final : public QScrollBar {
public:
    HistoryBar(std::function<void()> toLive, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> toLive_;
};
