// What the main window's layer controls paint, and nothing else: the rows
// the history view shows (painted when looked at), the overlay's pixels, and
// the sizes to lay them out by. The windows reach the layers only through it.
#pragma once

#include "screen/cell_font.h"
#include "screen/gfx_layer.h"
#include "screen/history_view.h"
#include "screen/text_layer.h"

class ShownLayers {
public:
    ShownLayers(HistoryView& view, const TextLayer& text, const GfxLayer& gfx, const CellFont& font)
        : view_(view), text_(text), gfx_(gfx), font_(font)
    {
    }

    // View row 1..24 as it is shown now.
    const QImage& TextRow(int row) { return view_.RowStrip(row); }
    const QImage& Overlay() const { return gfx_.Image(); }
    // The overlay belongs to the live screen: hidden while the view looks back.
    bool OverlayShown() const { return gfx_.Visible && view_.Live(); }

    int Width() const { return text_.Width(); }
    int Height() const { return text_.Height(); }
    int CellWidth() const { return text_.CellWidth(); }
    int CellHeight() const { return text_.CellHeight(); }
    // The display font, for the copy view's text.
    const CellFont& Font() const { return font_; }

private:
    HistoryView& view_;
    const TextLayer& text_;
    const GfxLayer& gfx_;
    const CellFont& font_;
};
