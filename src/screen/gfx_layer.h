// The graphics overlay: a pixel layer over the text, drawn on by the remote
// side's graphics commands. Exactly black pixels are transparent (stored with
// alpha 0), so the composition is one drawImage. Every primitive clips to the
// bitmap before rasterising and finishes in bounded time whatever its arguments.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>

class GfxLayer {
public:
    GfxLayer();

    // New black bitmap of the given size (start-up, font change). Pen, brush
    // and visibility are unchanged.
    void Resize(int width, int height);

    int GfxWidth() const { return image_.width(); }
    int GfxHeight() const { return image_.height(); }

    void ClearGfx(int x1, int y1, int x2, int y2);
    void GfxLine(int x1, int y1, int x2, int y2);
    void GfxArc(int x1, int y1, int x2, int y2, float a1, float a2);
    void GfxPlot(int x, int y);
    void GfxPen(int r, int g, int b, int width);
    void GfxFill(int x, int y);
    void GfxMoveTo(int x, int y);
    void GfxDrawTo(int x, int y);
    void GfxScroll(int x1, int y1, int x2, int y2, int dx, int dy);

    // The reset key's pen: red, width 1, brush black; the position stays.
    void ResetPen();

    bool Visible = false; // Image2 shown; the interpreter shows it on every pass
    QRgb PenColor() const { return penColor_; }
    int PenWidth() const { return penWidth_; }
    int PenX() const { return penX_; }
    int PenY() const { return penY_; }

    // The overlay (Format_ARGB32_Premultiplied; black is 0x00000000).
    const QImage& Image() const { return image_; }
    // The colour a pixel shows as, alpha ignored (black where transparent).
    QRgb Pixel(int x, int y) const;
    // Pixels changed since the last call (may be empty).
    QRect TakeDamage()
    {
        const QRect r = damage_;
        damage_ = QRect();
        return r;
    }

private:
    QImage image_;
    QRgb penColor_ = 0xFF0000;
    int penWidth_ = 1;
    int penX_ = 0;
    int penY_ = 0;
    QRect damage_;
};
