// The two image controls of the main window: Image1 shows the text rows the
// history view says (the live screen's strips, or older rows), Image2 the
// overlay, whose black pixels are transparent so that the text shows through.
// Both copy pixels the model already painted, each layer pixel as a ZxZ block
// at the window's zoom, and only inside the rectangle Qt asks for. Beside
// them, the cursor block over the text and the history's scroll bar.
#pragma once

#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <functional>

class ShownLayers;

class TextLayerView final : public QWidget {
public:
    TextLayerView(ShownLayers& layers, QWidget* parent);
    // Schedules a repaint of the rows in a dirty-row bit set.
    void UpdateRows(uint32_t rows);
    void SetZoom(int zoom) { zoom_ = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownLayers& layers_;
    int zoom_ = 1;
};

class GfxLayerView final : public QWidget {
public:
    GfxLayerView(const ShownLayers& layers, QWidget* parent);
    // Schedules a repaint of a rectangle of layer pixels.
    void UpdateLayerRect(const QRect& damage);
    void SetZoom(int zoom) { zoom_ = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ShownLayers& layers_;
    int zoom_ = 1;
};

// The cursor block: a cell of one colour (its palette's window colour) over
// the text, painted by the block itself. A widget that Qt counts as opaque,
// as one filling its background is, is moved by copying its pixels inside
// the window's backing store, and on X that copy first waits for the server
// to finish with the last frame shown; the block moves with the cursor, every
// frame while text scrolls past, and painting a cell afresh where it lands
// costs nothing beside that wait.
class CursorBlock final : public QLabel {
public:
    CursorBlock(const QColor& colour, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The history's scroll bar: dragging, clicking and the wheel look back as a
// scroll bar does; a click on its lower end's arrow goes straight back to
// the live screen. While text scrolls past, the history's range grows with
// every frame, mostly by less than a pixel of the slider: the bar is
// repainted only when what it shows has changed.
class HistoryBar final : public QScrollBar {
public:
    HistoryBar(std::function<void()> toLive, QWidget* parent);
    // The range 0..maximum and the value, repainted if the look changed.
    void ShowRange(int maximum, int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the range and value show: the slider's place, and whether the
    // view is at either end, which the arrows show.
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;

    std::function<void()> toLive_;
    Look painted_; // as the last repaint showed it
    bool settingRange_ = false;
};
