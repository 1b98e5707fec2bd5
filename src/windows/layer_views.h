// The two image controls of the main window: Image1 shows the text layer's
// row strips in screen order, Image2 the overlay, whose black pixels are
// transparent so that the text shows through. Both only copy pixels the model
// already painted, and only inside the rectangle Qt asks for.
#pragma once

#include <QWidget>

class GfxLayer;
class TextLayer;

class TextLayerView final : public QWidget {
public:
    TextLayerView(TextLayer& text, QWidget* parent);
    // Schedules a repaint of the rows in a dirty-row bit set.
    void UpdateRows(uint32_t rows);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLayer& text_;
};

class GfxLayerView final : public QWidget {
public:
    GfxLayerView(GfxLayer& gfx, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GfxLayer& gfx_;
};
