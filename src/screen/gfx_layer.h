// The graphics overlay: a pixel layer over the text, drawn on by the remote
// side's graphics commands. Exactly black pixels are transparent (stored with
// alpha 0), so the composition is one drawImage. Every primitive clips to the
// bitmap before rasterising and finishes in bounded time whatever its arguments.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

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

    // A fill asked for by FILL does at most this much work (pixels and runs)
    // at once, and the rest waits for ContinueFill, so that the drain can
    // spread a fill of a very broken picture over its ticks. Every other
    // primitive finishes a waiting fill first, so the pixels come out as if
    // the fill had been done at once. 0 (the start): fills are done at once.
    void SetFillSlice(uint64_t work) { fillSlice_ = work; }
    // A slice of about a tenth of a millisecond, whatever the picture.
    static constexpr uint64_t kFillSliceWork = 65536;
    bool FillPending() const { return !fillStack_.empty(); }
    void ContinueFill();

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
    // The drawing done so far, in steps of 4096 pixels painted or visited:
    // the drain reads the clock after any command that completes a step, so
    // a whole-screen fill ends a spent tick at once and a short line does not
    // cost a read of the clock.
    static constexpr int kPixelsPerCostlyStep = 4096;
    uint32_t CostlySteps() const { return static_cast<uint32_t>(work_ / kPixelsPerCostlyStep); }

    bool HasDamage() const { return !damage_.isEmpty(); }
    // Pixels changed since the last call (may be empty).
    QRect TakeDamage()
    {
        const QRect r = damage_;
        damage_ = QRect();
        return r;
    }

private:
    // The raster routines work in 64 bits on unclipped coordinates and clip
    // before touching a pixel; right and bottom edges are exclusive.
    void FillArea(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value);
    void SetPixel(int64_t x, int64_t y, uint32_t value);
    void LineTo(int64_t x, int64_t y);
    void ThinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value);
    void WideLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, uint32_t value);
    // The platform arc: counter-clockwise on the screen from the start radial
    // point to the end radial point; coinciding radials draw the whole ellipse.
    void Arc(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t xs, int64_t ys, int64_t xe, int64_t ye);
    void FloodFill(int64_t x, int64_t y, uint32_t border);
    // Goes on with the fill's runs until `limit` work is done (0: to the end).
    void RunFill(uint64_t limit);
    // A run of one row still to be filled: pixels x1..x2 of row y, none of
    // the border colour when it was found, next to a span already painted in
    // row y - dy (dy 0: the seed, with no such row).
    struct FillSpan {
        int x1, x2, y, dy;
    };
    // Pushes every run of row y inside [from, to) that is not yet painted.
    void PushRuns(int y, int from, int to, int dy);
    // Copies the pixels at (x - dx, y - dy) onto the destination rectangle as
    // if the whole source were read first; source outside the bitmap is black.
    void CopyRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t dx, int64_t dy);
    void Touch(int x0, int y0, int x1, int y1); // inclusive corners, already clipped
    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(bits_ + y * stride_); }

    static QImage BlankBitmap(int width, int height);
    QImage image_;
    // No pixel drawn since the bitmap was made or wholly cleared: every
    // pixel is transparent black, and a clear has nothing to do.
    bool blank_ = true;
    // image_'s pixels, fetched at the start of each primitive, so that a copy
    // someone holds of Image() is detached rather than drawn on; Begin also
    // finishes a waiting fill.
    void Pixels();
    void Begin();
    uint64_t work_ = 0; // pixels painted or visited, for CostlySteps
    std::vector<FillSpan> fillStack_; // runs of the fill under way
    uint32_t fillBorder_ = 0;
    uint64_t fillSlice_ = 0;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    QRgb penColor_ = 0xFF0000;
    int penWidth_ = 1;
    int penX_ = 0;
    int penY_ = 0;
    QRect damage_;
};
