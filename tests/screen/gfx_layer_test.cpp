/*
 * Checks a pen-driven pixel overlay by drawing on a 640 x 288 bitmap and reading the pixels back.
 * Expected pictures come from counting pixels, from a simple formula or a slower reference method,
 * or from the same drawing made another way. Pen colour, width and position carry over between
 * calls, so the order of calls within a test matters. Black doubles as the blank colour, which is
 * why a zero pixel means both erased and never painted. Changed areas collect in a damage
 * rectangle that is emptied by taking it, and a fill may be split into slices that the caller
 * continues until none is pending.
 */
#include "screen/gfx_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Colours are compared without alpha, because Pixel returns only the 24 colour bits while the
// image itself holds alpha as well.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;

class GfxLayerTest : public ::testing::Test {
protected:
    GfxLayer layer;

    // Every test starts from a blank bitmap whose valid pixels run from (0,0) to (639,287).
    void SetUp() override { layer.Resize(640, 288); }

    // Pixels of colour `rgb` inside the inclusive rectangle.
    int Count(QRgb rgb, int x1 = 0, int y1 = 0, int x2 = 639, int y2 = 287) const
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                n += layer.Pixel(x, y) == rgb;
        return n;
    }
    // Counts everything that is not black, so drawing with a black pen lowers the number.
    int Painted() const { return 640 * 288 - Count(0); }
    // Gives every pixel of the inclusive rectangle its own colour (x, y, 1).
    void Pattern(int x1, int y1, int x2, int y2)
    {
        // The constant blue of 1 keeps every pattern pixel different from blank, even at (0,0).
        // Colours repeat after 256 columns or rows, far more than the patterns in these tests
        // span, so a pixel moved to the wrong place shows. The pen is left red with width 1,
        // whatever it was before.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                layer.GfxPen(x % 256, y % 256, 1, 1);
                layer.GfxPlot(x, y);
            }
        layer.GfxPen(255, 0, 0, 1);
    }
    // qRgb sets alpha to 255, and the mask removes it so that the value can be compared with
    // Pixel.
    static QRgb PatternAt(int x, int y) { return qRgb(x % 256, y % 256, 1) & 0xFFFFFF; }
};

TEST_F(GfxLayerTest, StartsHiddenWithARedPenOfWidthOneAtTheOrigin)
{
    GfxLayer fresh;
    EXPECT_FALSE(fresh.Visible);
    EXPECT_EQ(fresh.PenColor(), kRed);
    EXPECT_EQ(fresh.PenWidth(), 1);
    EXPECT_EQ(fresh.PenX(), 0);
    EXPECT_EQ(fresh.PenY(), 0);
    fresh.Resize(640, 288);
    EXPECT_EQ(fresh.Image().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(Count(0), 640 * 288);
}

TEST_F(GfxLayerTest, BlackIsStoredTransparentAndEveryOtherColourOpaque)
{
    layer.GfxPen(1, 2, 3, 1);
    layer.GfxPlot(5, 5);
    layer.GfxPen(0, 0, 0, 1);
    layer.GfxPlot(6, 5);
    // The image is read with its alpha here: a painted colour has alpha 255, while black has all
    // four bytes zero and lets what lies beneath show through.
    EXPECT_EQ(layer.Image().pixel(5, 5), 0xFF010203u);
    EXPECT_EQ(layer.Image().pixel(6, 5), 0x00000000u);
    EXPECT_EQ(layer.Pixel(5, 5), 0x010203u);
    EXPECT_EQ(layer.Pixel(6, 5), 0u);
}

TEST_F(GfxLayerTest, LineLeavesOutItsEndPixelAndTheNextDrawToStartsThere)
{
    layer.GfxLine(0, 0, 10, 0);
    EXPECT_EQ(Count(kRed, 0, 0, 9, 0), 10);
    EXPECT_EQ(layer.Pixel(10, 0), 0u);
    EXPECT_EQ(Painted(), 10);
    EXPECT_EQ(layer.PenX(), 10);
    EXPECT_EQ(layer.PenY(), 0);

    // The second line starts on (10,0), the pixel the first left out, so joined lines set each
    // corner once: 10 pixels and then 5 more make 15.
    layer.GfxDrawTo(10, 5);
    EXPECT_EQ(Count(kRed, 10, 0, 10, 4), 5);
    EXPECT_EQ(layer.Pixel(10, 5), 0u);
    EXPECT_EQ(Painted(), 15);
}

TEST_F(GfxLayerTest, MoveToDrawsNothingAndAZeroLengthLineNeither)
{
    layer.GfxMoveTo(20, 30);
    layer.GfxDrawTo(20, 30);
    // Even a line without length moves the pen to its end, which is why the pen is at 7 afterwards
    // and not at 20.
    layer.GfxLine(7, 7, 7, 7);
    EXPECT_EQ(Painted(), 0);
    EXPECT_EQ(layer.PenX(), 7);
}

TEST_F(GfxLayerTest, ThinLinesSetOnePixelPerStepRoundedHalfAwayFromTheStart)
{
    struct Case {
        int x1, y1, x2, y2;
    };
    for (const Case c : {Case{0, 0, 10, 4}, Case{10, 4, 0, 0}, Case{3, 50, 7, 10}, Case{100, 100, 60, 120},
                         Case{0, 0, 20, 20}, Case{200, 10, 180, 11}}) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        layer.ClearGfx(0, 0, 640, 288);
        layer.GfxLine(c.x1, c.y1, c.x2, c.y2);
        const int dx = c.x2 - c.x1, dy = c.y2 - c.y1;
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        // The line advances one pixel per step along its longer axis. An exact diagonal counts as
        // x-major, though either choice would give the same pixels.
        const int major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
        for (int i = 0; i < major; ++i) {
            // Integer form of i * minor / major rounded to nearest, with halves going up. For
            // (200,10) to (180,11) major is 20 and minor 1: step 9 gives 38 / 40 = 0 and step 10
            // gives 40 / 40 = 1. The signs are applied only afterwards, so a half moves away from
            // the start in either direction.
            const int q = (2 * i * minor + major) / (2 * major);
            const int m = i * ((xMajor ? dx : dy) < 0 ? -1 : 1);
            const int n = q * ((xMajor ? dy : dx) < 0 ? -1 : 1);
            const int x = c.x1 + (xMajor ? m : n), y = c.y1 + (xMajor ? n : m);
            EXPECT_EQ(layer.Pixel(x, y), kRed) << "step " << i;
        }
        // With each step's pixel already found red, an equal count proves that nothing else was
        // painted.
        EXPECT_EQ(Painted(), major);
        EXPECT_EQ(layer.Pixel(c.x2, c.y2), 0u);
    }
}

// A line that leaves the bitmap is stepped only where it is inside, starting
// its error term there; it must set exactly the pixels that the whole line
// sets. The reference is the same line drawn whole on a bitmap big enough to
// hold it, shifted.
TEST_F(GfxLayerTest, ClippedLinesSetTheSamePixelsAsTheWholeLine)
{
    struct Case {
        int x1, y1, x2, y2;
    };
    // The offsets bring every case inside the big bitmap. The end points span x from -1100 to 1800
    // and y from -700 to 1000, which become 100 to 3000 and 0 to 1700. A new case beyond those
    // limits needs a larger bitmap or offset, or the reference would be clipped too.
    constexpr int kOffX = 1200, kOffY = 700;
    GfxLayer big;
    big.Resize(3200, 1800);
    for (const Case c : {Case{-1000, -300, 1500, 700}, Case{1500, 700, -1000, -300}, Case{-50, 500, 700, -600},
                         Case{639, -1, 0, 287}, Case{-3, 100, 700, 101}, Case{320, -700, 330, 1000},
                         Case{1800, 287, -1100, 0}, Case{-1, -1, 640, 288}, Case{100, 300, 500, 290},
                         Case{5, -1, 300, 40}, Case{-1, 5, 40, 300}, Case{600, 288, 100, 200}}) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        layer.ClearGfx(0, 0, 640, 288);
        big.ClearGfx(0, 0, 3200, 1800);
        layer.GfxLine(c.x1, c.y1, c.x2, c.y2);
        big.GfxLine(c.x1 + kOffX, c.y1 + kOffY, c.x2 + kOffX, c.y2 + kOffY);
        int differences = 0;
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 640; ++x)
                differences += layer.Pixel(x, y) != big.Pixel(x + kOffX, y + kOffY);
        EXPECT_EQ(differences, 0);
        // Many of these ends lie off the bitmap, where Pixel is expected to give 0 as well.
        EXPECT_EQ(layer.Pixel(c.x2, c.y2), 0u);
    }
}

TEST_F(GfxLayerTest, PenWidthSetsHowManyRowsAHorizontalLineCovers)
{
    struct Case {
        int width;
        int rows;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{7, 7}}) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        layer.ClearGfx(0, 0, 640, 288);
        layer.GfxPen(255, 0, 0, c.width);
        // Column 150 is the middle of the line, away from the shape of its ends, and rows 30 to 70
        // leave ample room on both sides for the widest pen tried.
        layer.GfxLine(100, 50, 200, 50);
        int rows = 0;
        for (int y = 30; y <= 70; ++y)
            rows += layer.Pixel(150, y) == kRed;
        EXPECT_EQ(rows, c.rows);
        // Every covered row is one unbroken run through the middle of the line.
        for (int y = 30; y <= 70; ++y)
            if (layer.Pixel(150, y) == kRed) {
                EXPECT_EQ(Count(kRed, 100, y, 199, y), 100) << "row " << y;
            }
    }
}

TEST_F(GfxLayerTest, WidthZeroDrawsTheSamePixelsAsWidthOne)
{
    layer.GfxPen(255, 0, 0, 1);
    layer.GfxLine(3, 7, 250, 130);
    // copy() makes a separate image, so the clear and the second line cannot change the snapshot.
    const QImage one = layer.Image().copy();
    layer.ClearGfx(0, 0, 640, 288);
    layer.GfxPen(255, 0, 0, 0);
    layer.GfxLine(3, 7, 250, 130);
    EXPECT_EQ(layer.Image(), one);
}

TEST_F(GfxLayerTest, WideDiagonalLineIsAsThickAsItsWidthAcrossItsDirection)
{
    layer.GfxPen(255, 0, 0, 5);
    layer.GfxLine(50, 50, 150, 150);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 640; ++x) {
            if (layer.Pixel(x, y) != kRed)
                continue;
            // Distance from the segment (50,50)-(150,150) is below 2.5.
            const double t = std::clamp(((x - 50) + (y - 50)) / 200.0, 0.0, 1.0);
            // The nearest point on the segment. Projecting onto the direction (100,100) gives t =
            // ((x - 50) + (y - 50)) / 200, and the clamp makes pixels beyond an end measure their
            // distance to that end point.
            const double px = 50 + 100 * t, py = 50 + 100 * t;
            ASSERT_LT(std::hypot(x - px, y - py), 2.5) << x << "," << y;
        }
    // Across the middle the stroke covers the pixels up to two steps aside.
    for (int k = -1; k <= 1; ++k)
        EXPECT_EQ(layer.Pixel(100 + k, 100 - k), kRed) << k;
    // A step of k aside lies k * 1.41 from the line: one step is 1.41 and within the half width of
    // 2.5, two steps are 2.83 and outside it.
    EXPECT_EQ(layer.Pixel(102, 98), 0u);
}

TEST_F(GfxLayerTest, PenColourIsClampedAndANegativeWidthKeepsTheWidth)
{
    layer.GfxPen(300, -5, 128, 2);
    EXPECT_EQ(layer.PenColor(), 0xFF0080u);
    EXPECT_EQ(layer.PenWidth(), 2);
    // A negative width leaves only the width as it was; the colour in the same call still takes
    // effect.
    layer.GfxPen(0, 0, 0, -1);
    EXPECT_EQ(layer.PenColor(), 0u);
    EXPECT_EQ(layer.PenWidth(), 2);
    layer.GfxPen(INT_MAX, INT_MIN, 255, INT_MIN);
    EXPECT_EQ(layer.PenColor(), 0xFF00FFu);
    EXPECT_EQ(layer.PenWidth(), 2);
}

TEST_F(GfxLayerTest, BlackPenErasesToTransparent)
{
    layer.GfxLine(0, 10, 100, 10);
    layer.GfxPen(0, 0, 0, 1);
    layer.GfxLine(20, 10, 30, 10);
    // The red line covers columns 0 to 99 and the black one takes out 20 to 29, so 90 stay red.
    EXPECT_EQ(Count(kRed, 0, 10, 99, 10), 90);
    EXPECT_EQ(layer.Image().pixel(25, 10), 0u);
}

TEST_F(GfxLayerTest, PlotSetsOnePixelWhateverThePenWidth)
{
    layer.GfxPen(0, 255, 0, 9);
    layer.GfxPlot(30, 40);
    EXPECT_EQ(layer.Pixel(30, 40), kGreen);
    EXPECT_EQ(Painted(), 1);
    layer.GfxPlot(-1, 0);
    layer.GfxPlot(640, 0);
    layer.GfxPlot(0, 288);
    EXPECT_EQ(Painted(), 1);
}

TEST_F(GfxLayerTest, AClearAfterAWholeClearOrANewBitmapStillClearsWhatWasDrawnSince)
{
    // A clear of a bitmap nothing has drawn on leaves its memory alone; each
    // way of drawing afterwards must make the next clear work again.
    const struct {
        const char* drawing;
        std::function<void(GfxLayer&)> draw;
    } cases[] = {
        {"plot", [](GfxLayer& g) { g.GfxPlot(20, 20); }},
        {"line", [](GfxLayer& g) { g.GfxLine(0, 20, 639, 20); }},
        {"arc", [](GfxLayer& g) { g.GfxArc(10, 10, 40, 40, 0, 0); }},
        {"fill left waiting",
         [](GfxLayer& g) {
             // The line closes off the rows above 30 for the fill. The small slice is there to
             // stop the fill early, and setting it back to 0 keeps later fills from being sliced.
             g.GfxLine(0, 30, 639, 30);
             g.SetFillSlice(64);
             g.GfxFill(5, 5);
             g.SetFillSlice(0);
         }},
        {"scroll of a drawing", [](GfxLayer& g) { g.GfxPlot(20, 20); g.ClearGfx(0, 0, 639, 287); g.GfxPlot(20, 20); g.GfxScroll(0, 0, 639, 287, 1, 1); }},
    };
    for (const auto& c : cases) {
        for (const bool fresh : {true, false}) {
            SCOPED_TRACE(std::string(c.drawing) + (fresh ? " on a new bitmap" : " after a whole clear"));
            layer.Resize(640, 288);
            if (!fresh) {
                layer.GfxPlot(1, 1);
                // Corners outside the bitmap are cut to it, so this counts as a clear of the
                // whole.
                layer.ClearGfx(-5, -5, 700, 300);
                ASSERT_EQ(Painted(), 0);
            }
            layer.ClearGfx(0, 0, 639, 287);
            // Discards the damage of the resize and the clears, so that the check at the end sees
            // only the drawing and the two half clears.
            layer.TakeDamage();
            c.draw(layer);
            ASSERT_GT(Painted(), 0);
            // Neither half is the whole bitmap. If the first one marked the bitmap as blank, the
            // second would be skipped and leave its pixels behind. Together the halves must also
            // report the full 640 x 288 as damage.
            layer.ClearGfx(0, 0, 319, 287); // half, then the rest
            layer.ClearGfx(320, 0, 639, 287);
            EXPECT_EQ(Painted(), 0);
            EXPECT_EQ(layer.TakeDamage(), QRect(0, 0, 640, 288));
        }
    }
    // A clear that changes nothing is still damage, as any clear is.
    layer.Resize(640, 288);
    layer.TakeDamage();
    layer.ClearGfx(10, 10, 19, 19);
    EXPECT_EQ(layer.TakeDamage(), QRect(10, 10, 10, 10));
}

TEST_F(GfxLayerTest, ClearCoversBothCornersInclusiveAndAReversedRectangleNothing)
{
    // A pen of 1000 reaches 500 rows to each side of row 144, more than the 288 rows there are.
    layer.GfxPen(255, 0, 0, 1000);
    layer.GfxLine(0, 144, 640, 144); // paints everything
    ASSERT_EQ(Count(kRed), 640 * 288);

    layer.ClearGfx(10, 10, 10, 10);
    EXPECT_EQ(Painted(), 640 * 288 - 1);
    EXPECT_EQ(layer.Pixel(10, 10), 0u);

    // One rectangle is reversed in x and the other in y. Corners are not swapped into order, so
    // each of them covers nothing.
    layer.ClearGfx(50, 50, 40, 60);
    layer.ClearGfx(50, 50, 60, 40);
    EXPECT_EQ(Painted(), 640 * 288 - 1);

    layer.ClearGfx(100, 20, 109, 24);
    EXPECT_EQ(Count(0, 100, 20, 109, 24), 50);
    // The 51 are the 10 x 5 pixels just cleared and the single one from before.
    EXPECT_EQ(Painted(), 640 * 288 - 51);

    layer.ClearGfx(0, 0, 640, 288);
    EXPECT_EQ(Painted(), 0);
}

// Pixels of the circle inscribed in (0,0)-(100,100), near the bearing given
// (0 straight up, 90 to the right, clockwise).
class ArcTest : public GfxLayerTest {
protected:
    bool NearBearing(double bearing) const
    {
        const double t = bearing * std::numbers::pi / 180.0;
        // Rows grow downwards, so the cosine is subtracted: bearing 0 gives (50,0) and bearing 90
        // gives (100,50). The search takes in the eight neighbours because the drawn outline may
        // round to a pixel next to this one.
        const int x = int(std::lround(50 + 50 * std::sin(t))), y = int(std::lround(50 - 50 * std::cos(t)));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (layer.Pixel(x + dx, y + dy) == kRed)
                    return true;
        return false;
    }
    std::string Bearings() const
    {
        std::string seen;
        // Samples lie halfway between multiples of ten, where the arcs in the table begin and end.
        // Five degrees on a radius of 50 are about 4.4 pixels, too far for the one-pixel search to
        // pick up the end of a thin arc.
        for (int b = 5; b < 360; b += 10)
            seen += NearBearing(b) ? '#' : '.';
        return seen;
    }
};

TEST_F(ArcTest, BearingsRunClockwiseFromTheFirstAngleToTheSecond)
{
    struct Case {
        float a1, a2;
        const char* seen; // bearings 5, 15, ... 355
    };
    // Equal angles, or 0 to 360, mean the whole outline. A first angle larger than the second runs
    // on through 0, so 270 to 90 is the upper half, and -90 means the same as 270.
    const Case cases[] = {
        {0, 90, "#########..........................."},
        {90, 0, ".........###########################"},
        {0, 0, "####################################"},
        {45, 45, "####################################"},
        {0, 360, "####################################"},
        {180, 270, "..................#########........."},
        {270, 90, "#########..................#########"},
        {-90, 90, "#########..................#########"},
        {90, 270, ".........##################........."},
        {10, 350, ".##################################."},
    };
    // A wide pen keeps to the same bearings, and to a band as wide as itself.
    for (const int width : {1, 9}) {
        // At width 9 a round end would reach 4.5 pixels past the last angle, far enough to light
        // the next sample, so the ends of a wide arc have to be cut off at the angle.
        layer.GfxPen(255, 0, 0, width);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.a1) + " .. " + std::to_string(c.a2) + " width " + std::to_string(width));
            layer.ClearGfx(0, 0, 640, 288);
            layer.GfxArc(0, 0, 100, 100, c.a1, c.a2);
            EXPECT_EQ(Bearings(), c.seen);
            if (width == 1)
                continue;
            for (int y = 0; y < 288; ++y) {
                for (int x = 0; x < 640; ++x) {
                    if (layer.Pixel(x, y) == kRed) {
                        ASSERT_NEAR(std::hypot(x - 50, y - 50), 50, width / 2.0 + 0.01) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(ArcTest, QuarterArcReachesBothEndPointsAndLiesOnTheCircle)
{
    layer.GfxMoveTo(7, 8);
    layer.GfxArc(0, 0, 100, 100, 0, 90);
    EXPECT_EQ(layer.Pixel(50, 0), kRed);
    EXPECT_EQ(layer.Pixel(100, 50), kRed);
    EXPECT_EQ(layer.Pixel(0, 50), 0u);
    EXPECT_EQ(layer.Pixel(50, 100), 0u);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 640; ++x)
            if (layer.Pixel(x, y) == kRed) {
                // Bearings 0 to 90 are the upper right quarter, so no pixel may lie left of the
                // centre or below it.
                EXPECT_GE(x, 50);
                EXPECT_LE(y, 50);
                EXPECT_NEAR(std::hypot(x - 50, y - 50), 50, 0.75) << x << "," << y;
            }
    EXPECT_EQ(layer.PenX(), 7); // the pen position stays
    EXPECT_EQ(layer.PenY(), 8);
}

TEST_F(ArcTest, EveryThinEllipseIsClosedSoThatAFillInsideStaysInside)
{
    // The outline is drawn in two passes, flat parts by columns and steep
    // parts by rows; where they meet no pixel may be missing.
    int leaks = 0;
    // Whole and half-pixel centres (an odd width or height of the box).
    for (int odd = 0; odd <= 1; ++odd) {
        for (int rx = 2; rx <= 140; rx += 3) {
            for (int ry = 2; ry <= 140; ry += 5) {
                layer.ClearGfx(0, 0, 640, 288);
                const int cx = 320, cy = 144;
                // The largest box still keeps clear of the bitmap's edges, so the area outside the
                // outline is one connected region. That is why looking at two corners is enough to
                // notice a leak.
                layer.GfxArc(cx - rx, cy - ry, cx + rx + odd, cy + ry + odd, 0, 0);
                layer.GfxFill(cx, cy);
                if (layer.Pixel(0, 0) != 0u || layer.Pixel(639, 287) != 0u) {
                    ++leaks;
                    ADD_FAILURE() << "the fill inside the ellipse " << rx << " x " << ry << (odd ? " (odd box)" : "")
                                  << " leaked out";
                }
            }
        }
    }
    EXPECT_EQ(leaks, 0);
}

TEST_F(ArcTest, WholeCircleIsAClosedOutlineThatAFillKeepsInside)
{
    layer.GfxArc(0, 0, 100, 100, 0, 0);
    layer.GfxFill(50, 50);
    EXPECT_EQ(layer.Pixel(50, 50), kRed);
    EXPECT_EQ(layer.Pixel(200, 200), 0u);
    EXPECT_EQ(layer.Pixel(3, 3), 0u);
    // The disc has an area of about 7854. The outline lies half outside the circle and adds about
    // half its length of 314, which is well within the tolerance.
    EXPECT_NEAR(Count(kRed), std::numbers::pi * 50 * 50, 400);
}

TEST_F(ArcTest, WidePenPaintsARingAsWideAsThePen)
{
    layer.GfxPen(255, 0, 0, 5);
    layer.GfxArc(100, 100, 200, 200, 0, 0);
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 640; ++x)
            if (layer.Pixel(x, y) == kRed) {
                const double d = std::hypot(x - 150, y - 150);
                // Radius 50 with half the pen on each side gives distances from 47.5 to 52.5; the
                // hundredth allows for rounding in the arithmetic.
                ASSERT_GE(d, 47.5 - 0.01) << x << "," << y;
                ASSERT_LT(d, 52.5 + 0.01) << x << "," << y;
            }
    // Straight across from the centre it is five pixels thick.
    EXPECT_EQ(Count(kRed, 190, 150, 210, 150), 5);
    EXPECT_EQ(Count(kRed, 150, 90, 150, 110), 5);
}

TEST_F(GfxLayerTest, FillPaintsInsideAnOutlineOfThePenColourOnly)
{
    layer.GfxLine(10, 10, 60, 10);
    layer.GfxDrawTo(60, 40);
    layer.GfxDrawTo(10, 40);
    layer.GfxDrawTo(10, 10);
    const int outline = Painted();
    layer.GfxFill(30, 20);
    // The box spans 51 columns and 31 rows, 1581 pixels. Its outline has 160 and the inside 49 x
    // 29 = 1421. Each side starts on the pixel the previous one left out, and the last ends on the
    // first one's start, so no corner is open.
    EXPECT_EQ(Count(kRed, 10, 10, 60, 40), 51 * 31);
    EXPECT_EQ(Painted(), outline + 49 * 29);
    EXPECT_EQ(layer.Pixel(9, 20), 0u);
    EXPECT_EQ(layer.Pixel(61, 20), 0u);
}

TEST_F(GfxLayerTest, FillOnThePenColourOrOutsideChangesNothing)
{
    layer.GfxLine(10, 10, 60, 10);
    const QImage before = layer.Image().copy();
    // The seed lies on the line itself. A pixel of the pen colour is border, so there is nothing
    // to spread from.
    layer.GfxFill(20, 10);
    layer.GfxFill(-1, 5);
    layer.GfxFill(640, 5);
    layer.GfxFill(5, 288);
    EXPECT_EQ(layer.Image(), before);
}

TEST_F(GfxLayerTest, FillIsBoundedOnlyByThePenColourAndPaintsOverOtherColours)
{
    // A green box does not hold a red fill: the border is the pen colour.
    layer.GfxPen(0, 255, 0, 1);
    layer.GfxLine(10, 10, 60, 10);
    layer.GfxDrawTo(60, 40);
    layer.GfxDrawTo(10, 40);
    layer.GfxDrawTo(10, 10);
    layer.GfxPen(255, 0, 0, 1);
    layer.GfxFill(30, 20);
    // The red fill passes over the green box and paints it too, so not a single green or blank
    // pixel is left.
    EXPECT_EQ(Count(kRed), 640 * 288);
}

TEST_F(GfxLayerTest, FillDoesNotLeakThroughDiagonalCorners)
{
    // A diagonal joins only at corners; the fill spreads four ways only.
    layer.GfxLine(0, 100, 101, -1);
    layer.GfxFill(0, 0);
    EXPECT_EQ(layer.Pixel(0, 0), kRed);
    EXPECT_EQ(layer.Pixel(50, 49), kRed);
    EXPECT_EQ(layer.Pixel(51, 50), 0u);
    EXPECT_EQ(layer.Pixel(300, 200), 0u);
    // The diagonal has 101 pixels with x + y = 100. The rows above it hold 100, 99, down to 1
    // pixels, 5050 together.
    EXPECT_EQ(Count(kRed), 101 + 100 * 101 / 2);
}

// Every odd column is a wall with a single gap, because the end pixel is left out: column 1 is
// open at row 287, column 3 at row 0, and so on by turns. The fill has to go down one column and
// up the next across the whole width.
TEST_F(GfxLayerTest, FillOfAMazeFinishes)
{
    // Many short runs on every row: the stack must stay bounded and the fill complete.
    for (int x = 1; x < 640; x += 2)
        layer.GfxLine(x, x % 4 == 1 ? 0 : 1, x, x % 4 == 1 ? 287 : 288);
    layer.GfxFill(0, 0);
    EXPECT_EQ(Count(0), 0);
}

// What a border fill must paint, found the plain way: every pixel reachable
// from the seed by steps up, down, left and right without crossing the
// border colour, one pixel at a time.
std::vector<bool> ReachableFrom(const GfxLayer& gfx, int sx, int sy, QRgb border)
{
    const int w = gfx.GfxWidth(), h = gfx.GfxHeight();
    std::vector<bool> seen(size_t(w) * h, false);
    std::vector<std::pair<int, int>> todo{{sx, sy}};
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        // The order of the tests matters: steps off the bitmap are put on the list unchecked, so
        // the bounds have to be tested before seen is indexed. A pixel may be listed several
        // times, and seen makes sure it is handled once.
        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x] || gfx.Pixel(x, y) == border)
            continue;
        seen[size_t(y) * w + x] = true;
        todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    return seen;
}

TEST_F(GfxLayerTest, FillPaintsExactlyTheRegionReachableFromTheSeed)
{
    // Shapes whose spans reach past the runs they were found from on either
    // side, in both directions: pockets that open upward and downward, a
    // spiral, noise, and outlines of other colours in the way.
    const auto noise = [](GfxLayer& g, int percent, unsigned seed) {
        // The standard defines this generator exactly, so a given seed draws the same picture on
        // every run.
        std::minstd_rand random(seed);
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 640; ++x)
                if (int(random() % 100) < percent)
                    g.GfxPlot(x, y);
    };
    // Three sides of a box each, from the open end's row round to it again.
    const auto pockets = [](GfxLayer& g, int open, int closed) {
        // Draws 15 pockets, each 30 columns wide with a passage of 10 to the next. Whether they
        // open up or down depends on which of the two rows is larger.
        for (int x = 20; x < 600; x += 40) {
            g.GfxLine(x, open, x, closed);
            g.GfxDrawTo(x + 30, closed);
            g.GfxDrawTo(x + 30, open);
        }
    };
    const struct {
        const char* picture;
        std::function<void(GfxLayer&)> draw;
        int seedX, seedY;
    } cases[] = {
        {"pockets opening down, seed above", [pockets](GfxLayer& g) { pockets(g, 200, 50); }, 5, 5},
        {"pockets opening up, seed below", [pockets](GfxLayer& g) { pockets(g, 50, 200); }, 5, 280},
        {"seed inside a pocket",
         [](GfxLayer& g) {
             g.GfxLine(100, 200, 100, 50);
             g.GfxDrawTo(300, 50);
             g.GfxDrawTo(300, 200);
             g.GfxLine(150, 100, 250, 100); // a shelf inside: the span below it reaches past it both ways
         },
         200, 80},
        {"spiral",
         [](GfxLayer& g) {
             int x0 = 10, y0 = 10, x1 = 629, y1 = 277;
             g.GfxMoveTo(x0, y1);
             // Every turn moves all four sides in by 4. The height starts at 267 and loses 8 a
             // turn, so the loop ends after 33 turns with 3 left.
             while (x1 - x0 > 8 && y1 - y0 > 8) {
                 g.GfxDrawTo(x0, y0);
                 g.GfxDrawTo(x1, y0);
                 g.GfxDrawTo(x1, y1);
                 g.GfxDrawTo(x0 + 4, y1);
                 x0 += 4, y0 += 4, x1 -= 4, y1 -= 4;
                 g.GfxDrawTo(x0 + 4, y0 + 4);
             }
         },
         320, 140},
        {"noise 20 %", [noise](GfxLayer& g) { noise(g, 20, 1); }, 320, 140},
        {"noise 40 %", [noise](GfxLayer& g) { noise(g, 40, 2); }, 1, 1},
        {"green box in the way",
         [noise](GfxLayer& g) {
             noise(g, 30, 3);
             g.GfxPen(0, 255, 0, 3);
             g.GfxLine(100, 100, 400, 100);
             g.GfxDrawTo(400, 250);
             // The pen has to be red again, because the fill takes both its border and its paint
             // from the pen.
             g.GfxPen(255, 0, 0, 1);
         },
         120, 120},
    };
    for (const auto& c : cases) {
        for (const uint64_t slice : {uint64_t{0}, GfxLayer::kFillSliceWork / 64}) {
            SCOPED_TRACE(std::string(c.picture) + (slice ? ", in slices" : ", at once"));
            layer.Resize(640, 288);
            layer.GfxPen(255, 0, 0, 1);
            c.draw(layer);
            const QImage before = layer.Image().copy();
            // Has to be worked out before the fill, which paints the region in the border colour
            // and so makes it unreachable.
            const std::vector<bool> inside = ReachableFrom(layer, c.seedX, c.seedY, kRed);
            layer.SetFillSlice(slice);
            layer.GfxFill(c.seedX, c.seedY);
            while (layer.FillPending())
                layer.ContinueFill();
            int wrong = 0;
            for (int y = 0; y < 288; ++y)
                for (int x = 0; x < 640; ++x) {
                    // Inside the region any earlier colour gives way to red, and outside it every
                    // pixel must keep its old value. Premultiplied storage does not alter these
                    // values, as pixels are either opaque or entirely zero.
                    const QRgb want = inside[size_t(y) * 640 + x] ? kRed
                                                                   : reinterpret_cast<const QRgb*>(before.constScanLine(y))[x] & 0xFFFFFF;
                    wrong += layer.Pixel(x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
            // A seed that happens to lie on the border would give an empty region, and the
            // comparison would then pass without testing anything.
            EXPECT_GT(std::count(inside.begin(), inside.end(), true), 100) << "the picture leaves a region to fill";
        }
    }
    layer.SetFillSlice(0);
}

TEST_F(GfxLayerTest, AFillInSlicesStopsAfterEachAndEndsWithThePixelsOfAFillDoneAtOnce)
{
    // A meander: one path up and down the whole overlay, 92,160 runs of a pixel.
    const auto meander = [](GfxLayer& gfx) {
        // Walls on the odd columns leave their gap at the bottom and the top by turns, so the 320
        // even columns of 288 pixels form one winding path.
        for (int x = 1; x < 640; x += 2)
            gfx.GfxLine(x, x % 4 == 1 ? 0 : 1, x, x % 4 == 1 ? 287 : 288);
    };
    GfxLayer atOnce;
    atOnce.Resize(640, 288);
    meander(atOnce);
    atOnce.GfxFill(0, 0);

    meander(layer);
    // Drops the damage of the walls, so that what is found after the first slice comes from the
    // fill alone.
    layer.TakeDamage();
    layer.SetFillSlice(GfxLayer::kFillSliceWork);
    layer.GfxFill(0, 0);
    EXPECT_TRUE(layer.FillPending());
    const int afterOne = Count(kRed);
    // The walls alone are 320 x 287 = 91,840 red pixels, so a larger count shows that the first
    // slice painted something.
    EXPECT_GT(afterOne, 320 * 287) << "the outline, and some of the fill";
    EXPECT_LT(afterOne, 640 * 288);
    EXPECT_FALSE(layer.TakeDamage().isEmpty()) << "a slice's pixels are damage at once";
    int slices = 1;
    // The limit ends the loop, and so the test, even if a slice made no progress.
    while (layer.FillPending() && slices < 100000) {
        layer.ContinueFill();
        ++slices;
    }
    EXPECT_GT(slices, 10);
    EXPECT_EQ(layer.Image(), atOnce.Image());
}

TEST_F(GfxLayerTest, AnyOtherDrawingFinishesAWaitingFillFirstAndANewBitmapDropsIt)
{
    // These walls all start at row 1, so the gaps are joined only along row 0 and the fill has to
    // come down each of them separately.
    for (int x = 1; x < 640; x += 2)
        layer.GfxLine(x, 1, x, 288);
    layer.SetFillSlice(GfxLayer::kFillSliceWork);
    layer.GfxFill(0, 0);
    ASSERT_TRUE(layer.FillPending());
    layer.GfxPen(0, 0, 255, 1);
    // The plot goes to the foot of the seed's column, inside the area being filled, and must still
    // be blue once the fill is complete.
    layer.GfxPlot(0, 287);
    EXPECT_FALSE(layer.FillPending());
    EXPECT_EQ(Count(0), 0) << "the fill came first and reached every gap";
    EXPECT_EQ(layer.Pixel(0, 287), 0x0000FFu) << "then the plot";

    layer.GfxPen(255, 0, 0, 1);
    layer.ClearGfx(0, 0, 639, 287);
    for (int x = 1; x < 640; x += 2)
        layer.GfxLine(x, 1, x, 288);
    layer.GfxFill(0, 0);
    ASSERT_TRUE(layer.FillPending());
    // The size is the same as before, yet the bitmap has to come back blank and the rest of the
    // old fill must not be painted into it.
    layer.Resize(640, 288);
    EXPECT_FALSE(layer.FillPending());
    EXPECT_EQ(Count(0), 640 * 288);
}

TEST_F(GfxLayerTest, ScrollRightMovesTheContentAndBlanksTheLeftStrip)
{
    // The pattern reaches one column and one row beyond the scrolled rectangle, so that column 100
    // and row 100 show whether anything outside it moved.
    Pattern(0, 0, 100, 100);
    layer.GfxScroll(0, 0, 99, 99, 10, 0);
    for (int y = 0; y <= 100; ++y)
        for (int x = 0; x <= 100; ++x) {
            // A pixel takes its colour from ten columns to the left, so (10,0) shows what was at
            // (0,0). Columns 90 to 99 are pushed out and lost.
            const QRgb expected = x == 100 || y == 100 ? PatternAt(x, y) : x < 10 ? 0 : PatternAt(x - 10, y);
            ASSERT_EQ(layer.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(GfxLayerTest, ScrollUpMovesTheContentAndBlanksTheBottomStrip)
{
    Pattern(0, 0, 100, 100);
    layer.GfxScroll(0, 0, 99, 49, 0, -5);
    for (int y = 0; y <= 100; ++y)
        for (int x = 0; x <= 100; ++x) {
            // Row 44 receives row 49, the last of the rectangle. Rows 45 to 49 have no source
            // inside it and turn blank, although the pattern goes on below.
            const QRgb expected = x == 100 || y >= 50 ? PatternAt(x, y) : y >= 45 ? 0 : PatternAt(x, y + 5);
            ASSERT_EQ(layer.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(GfxLayerTest, ScrollByBothShiftsReadsTheWholeSourceFirst)
{
    struct Case {
        int dx, dy;
    };
    // Source and target overlap, so a copy made in the wrong order would read pixels it has
    // already overwritten. The right order depends on the direction, hence shifts with either sign
    // on each axis.
    for (const Case c : {Case{3, 4}, Case{-3, 4}, Case{3, -4}, Case{-3, -4}, Case{0, 1}, Case{-1, 0}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        layer.ClearGfx(0, 0, 640, 288);
        Pattern(20, 20, 60, 60);
        layer.GfxScroll(20, 20, 59, 59, c.dx, c.dy);
        for (int y = 20; y <= 60; ++y)
            for (int x = 20; x <= 60; ++x) {
                QRgb expected;
                const bool inside = x < 60 && y < 60;
                // The strip opens on the side the content moves away from: a shift of 3 blanks
                // columns 20 to 22, a shift of -3 columns 57 to 59.
                const bool blanked = (c.dx > 0 && x < 20 + c.dx) || (c.dx < 0 && x >= 60 + c.dx) ||
                                     (c.dy > 0 && y < 20 + c.dy) || (c.dy < 0 && y >= 60 + c.dy);
                if (!inside)
                    expected = PatternAt(x, y);
                else if (blanked)
                    expected = 0;
                else
                    expected = PatternAt(x - c.dx, y - c.dy);
                ASSERT_EQ(layer.Pixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(GfxLayerTest, ScrollWithoutShiftsChangesNothing)
{
    Pattern(0, 0, 30, 30);
    const QImage before = layer.Image().copy();
    layer.GfxScroll(0, 0, 29, 29, 0, 0);
    EXPECT_EQ(layer.Image(), before);
    // Also takes the damage left by drawing the pattern, so the second scroll starts with none and
    // has to add none.
    EXPECT_TRUE(layer.TakeDamage().contains(QRect(0, 0, 31, 31)));
    layer.GfxScroll(0, 0, 29, 29, 0, 0);
    EXPECT_TRUE(layer.TakeDamage().isEmpty());
}

TEST_F(GfxLayerTest, ScrollByTheWholeRectangleOrMoreBlanksItAndNothingElse)
{
    struct Case {
        int dx, dy;
    };
    // A shift of 30 equals the side of the rectangle and is the smallest that leaves nothing.
    // INT_MIN has no positive counterpart in an int, so code that simply negates the shift would
    // overflow on it.
    for (const Case c : {Case{30, 0}, Case{0, -30}, Case{INT_MAX, 0}, Case{INT_MIN, INT_MIN}, Case{45, 1}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        layer.ClearGfx(0, 0, 640, 288);
        Pattern(0, 0, 80, 80);
        layer.GfxScroll(10, 10, 39, 39, c.dx, c.dy);
        EXPECT_EQ(Count(0, 10, 10, 39, 39), 900);
        // The 81 x 81 pattern pixels are not blank, except for the 900 just scrolled away.
        EXPECT_EQ(Count(0), 640 * 288 - 81 * 81 + 900);
    }
}

TEST_F(GfxLayerTest, ScrollPartlyOutsideTheBitmapBringsInBlack)
{
    Pattern(0, 0, 50, 50);
    layer.GfxScroll(-20, 0, 49, 49, 5, 0);
    for (int x = 0; x < 50; ++x) {
        // Columns 0 to 4 would take their content from columns -5 to -1, which do not exist, so
        // they turn black although the rectangle covers them.
        const QRgb expected = x < 5 ? 0 : PatternAt(x - 5, 7);
        ASSERT_EQ(layer.Pixel(x, 7), expected) << x;
    }
}

TEST_F(GfxLayerTest, DamageCoversWhatChangedSinceItWasLastTaken)
{
    layer.TakeDamage();
    layer.GfxPlot(5, 6);
    EXPECT_EQ(layer.TakeDamage(), QRect(5, 6, 1, 1));
    EXPECT_TRUE(layer.TakeDamage().isEmpty());
    layer.GfxLine(10, 20, 30, 25);
    layer.GfxPlot(400, 3);
    const QRect damage = layer.TakeDamage();
    // Damage is one rectangle around all changes and may hold untouched pixels, so the test asks
    // only that it contains them. The line's last painted pixel is (29,25), as its end is left
    // out.
    EXPECT_TRUE(damage.contains(QRect(QPoint(10, 20), QPoint(29, 25))));
    EXPECT_TRUE(damage.contains(QPoint(400, 3)));
    layer.GfxLine(-100, -100, -10, -50); // nothing inside
    layer.GfxMoveTo(3, 3);
    layer.GfxPen(1, 2, 3, 4);
    EXPECT_TRUE(layer.TakeDamage().isEmpty());
}

TEST_F(GfxLayerTest, ResizeGivesABlankBitmapAndKeepsThePen)
{
    layer.GfxPen(1, 2, 3, 4);
    layer.GfxPlot(1, 1);
    layer.Resize(960, 384);
    EXPECT_EQ(layer.GfxWidth(), 960);
    EXPECT_EQ(layer.GfxHeight(), 384);
    EXPECT_EQ(layer.Pixel(1, 1), 0u);
    EXPECT_EQ(layer.PenColor(), 0x010203u);
    EXPECT_EQ(layer.PenWidth(), 4);
    // A new bitmap counts as changed all over, so whoever shows it repaints everything.
    EXPECT_EQ(layer.TakeDamage(), QRect(0, 0, 960, 384));
    layer.ResetPen();
    EXPECT_EQ(layer.PenColor(), kRed);
    EXPECT_EQ(layer.PenWidth(), 1);
}

TEST_F(GfxLayerTest, HugeLinesSetWhatCrossesTheBitmapAndNeverTheirEnd)
{
    constexpr int kFar = 2000000000;
    // The ends are 4e9 apart, more than an int can hold, so the difference has to be computed in a
    // wider type.
    layer.GfxLine(-kFar, 5, kFar, 5);
    EXPECT_EQ(Count(kRed, 0, 5, 639, 5), 640);
    layer.ClearGfx(0, 0, 640, 288);
    layer.GfxLine(-kFar, -kFar, kFar, kFar);
    for (int i = 0; i < 288; ++i)
        EXPECT_EQ(layer.Pixel(i, i), kRed) << i;
    EXPECT_EQ(Painted(), 288);
    layer.ClearGfx(0, 0, 640, 288);
    layer.GfxLine(-kFar, 0, 5, 0);
    // Columns 0 to 4 are painted and the end at 5 is not. The next line comes from the right, and
    // leaving out its end at 5 gives columns 6 to 639, which are 634.
    EXPECT_EQ(Count(kRed, 0, 0, 639, 0), 5);
    layer.GfxLine(INT_MAX, 9, 5, 9);
    EXPECT_EQ(Count(kRed, 0, 9, 639, 9), 634);
    EXPECT_EQ(layer.Pixel(5, 9), 0u);
}

TEST_F(GfxLayerTest, HugeArcDrawsOnlyItsPartInsideTheBitmap)
{
    // An ellipse 4e9 pixels wide and 200 high crosses the bitmap as two
    // nearly straight rows.
    layer.GfxArc(-2000000000, 0, 2000000000, 200, 0, 0);
    EXPECT_EQ(Count(kRed, 0, 0, 639, 0), 640);
    EXPECT_EQ(Count(kRed, 0, 200, 639, 200), 640);
    EXPECT_EQ(Painted(), 1280);
}

// Arguments a runaway remote program might send: every primitive finishes at
// once, paints inside the bitmap only, and leaves its size alone.
TEST_F(GfxLayerTest, HostileArgumentsFinishQuicklyInsideTheBitmap)
{
    constexpr int kMax = INT_MAX, kMin = INT_MIN, kFar = 2000000000;
    struct Case {
        const char* what;
        std::function<void(GfxLayer&)> call;
    };
    const std::vector<Case> cases = {
        {"line across 4e9", [](GfxLayer& g) { g.GfxLine(-kFar, -kFar, kFar, kFar); }},
        {"steep line", [](GfxLayer& g) { g.GfxLine(1, kMin, 0, kMax); }},
        {"shallow line", [](GfxLayer& g) { g.GfxLine(kMin, 1, kMax, 0); }},
        {"line outside", [](GfxLayer& g) { g.GfxLine(kMin, kMin, kMin + 5, kMax); }},
        {"drawto extremes", [](GfxLayer& g) { g.GfxMoveTo(kMax, kMin); g.GfxDrawTo(kMin, kMax); }},
        {"arc 4e9", [](GfxLayer& g) { g.GfxArc(-kFar, -kFar, kFar, kFar, 0, 0); }},
        {"arc through bitmap", [](GfxLayer& g) { g.GfxArc(kMin, kMin, 600, 280, 10, 300); }},
        {"arc extremes", [](GfxLayer& g) { g.GfxArc(kMin, kMax, kMax, kMin, 2147483647.0f, -2147483648.0f); }},
        {"arc not a number", [](GfxLayer& g) { g.GfxArc(0, 0, 100, 100, NAN, INFINITY); }},
        {"arc on a point", [](GfxLayer& g) { g.GfxArc(5, 5, 5, 5, 0, 90); }},
        {"arc on a line", [](GfxLayer& g) { g.GfxArc(5, 5, 5, 200, 0, 0); }},
        {"fill outside", [](GfxLayer& g) { g.GfxFill(kMin, kMax); }},
        {"fill everything", [](GfxLayer& g) { g.GfxPen(0, 0, 255, 1); g.GfxFill(3, 3); }},
        {"clear extremes", [](GfxLayer& g) { g.ClearGfx(kMin, kMin, kMax, kMax); }},
        {"clear reversed", [](GfxLayer& g) { g.ClearGfx(kMax, kMax, kMin, kMin); }},
        {"scroll huge shifts", [](GfxLayer& g) { g.GfxScroll(0, 0, 639, 287, kMax, kMin); }},
        {"scroll huge rect", [](GfxLayer& g) { g.GfxScroll(kMin, kMin, kMax, kMax, 7, -3); }},
        {"scroll reversed", [](GfxLayer& g) { g.GfxScroll(kMax, kMax, kMin, kMin, 5, 5); }},
        {"scroll extremes", [](GfxLayer& g) { g.GfxScroll(kMin, kMin, kMax, kMax, kMin, kMax); }},
        {"plot extremes", [](GfxLayer& g) { g.GfxPlot(kMin, kMax); }},
    };
    for (const int width : {1, 3, 1000, kMax}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", width " + std::to_string(width));
            layer.ClearGfx(0, 0, 640, 288);
            // Sets the colour again as well as the width, since one of the cases leaves a blue pen
            // behind.
            layer.GfxPen(255, 0, 0, width);
            const auto start = std::chrono::steady_clock::now();
            c.call(layer);
            const auto spent = std::chrono::steady_clock::now() - start;
            // Stepping through 4e9 positions would break this limit, so the work has to depend on
            // the part inside the bitmap and not on the arguments.
            EXPECT_LT(spent, std::chrono::milliseconds(500));
            EXPECT_EQ(layer.GfxWidth(), 640);
            EXPECT_EQ(layer.GfxHeight(), 288);
            EXPECT_EQ(layer.Image().size(), QSize(640, 288));
            const QRect damage = layer.TakeDamage();
            // Empty damage is allowed separately, because QRect::contains returns false for a null
            // rectangle.
            EXPECT_TRUE(damage.isEmpty() || QRect(0, 0, 640, 288).contains(damage));
        }
    }
}

TEST_F(GfxLayerTest, EmptyBitmapIgnoresEveryPrimitive)
{
    // This layer is never given a size, so its width and height are 0 and every coordinate lies
    // outside, even (0,0).
    GfxLayer empty;
    empty.GfxLine(0, 0, 10, 10);
    empty.GfxArc(0, 0, 10, 10, 0, 0);
    empty.GfxFill(0, 0);
    empty.GfxPlot(0, 0);
    empty.ClearGfx(0, 0, 10, 10);
    empty.GfxScroll(0, 0, 10, 10, 1, 1);
    EXPECT_EQ(empty.GfxWidth(), 0);
    EXPECT_TRUE(empty.TakeDamage().isEmpty());
}

} // namespace
