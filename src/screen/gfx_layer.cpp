#include "screen/gfx_layer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr QRgb kRed = 0xFF0000;

// Black is the transparent colour, so it is stored with alpha 0; every other
// colour covers the text beneath completely.
uint32_t Stored(QRgb rgb)
{
    rgb &= 0xFFFFFF;
    return rgb ? (0xFF000000u | rgb) : 0u;
}

using Wide = __int128;

// Rounded up; saturated well inside 64 bits, since a steep quotient can
// exceed them and every caller compares it with a step count below 2^33.
// `Int` is int64_t where the caller knows every product fits (a division of
// 128-bit numbers costs more than drawing a short line), else Wide.
template <typename Int>
int64_t CeilDiv(Int num, Int den) // den > 0
{
    Int q = num / den;
    if (num % den != 0 && num > 0)
        ++q;
    constexpr Int kLimit = Int(1) << 62;
    return static_cast<int64_t>(q > kLimit ? kLimit : q < -kLimit ? -kLimit : q);
}

// A double bound turned into an index without overflowing the conversion.
int64_t Clamped(double v, int64_t lo, int64_t hi)
{
    if (!(v > static_cast<double>(lo)))
        return lo;
    if (!(v < static_cast<double>(hi)))
        return hi;
    return static_cast<int64_t>(v);
}

// Clamped(std::floor(v + 0.5), lo, hi) for lo >= -1, without the floor,
// which costs more than the rest of an arc's step on processors without a
// rounding instruction: inside the range the value is not negative, so
// truncation is the floor.
int64_t NearestClamped(double v, int64_t lo, int64_t hi)
{
    const double t = v + 0.5;
    if (!(t >= static_cast<double>(lo + 1)))
        return lo;
    if (!(t < static_cast<double>(hi)))
        return hi;
    return static_cast<int64_t>(t);
}

// The square root of a number known not to be negative: std::sqrt must
// also set errno for a negative one, and the test for it sits in the middle
// of every step of an arc.
double RootOf(double v)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(v)));
#else
    return std::sqrt(v);
#endif
}

double Cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Which directions from an ellipse's centre an arc covers: counter-clockwise
// from the start radial to the end radial, ends included. Vectors are in
// the usual mathematical orientation (y upward).
class Sweep {
public:
    Sweep(double sx, double sy, double ex, double ey) : sx_(sx), sy_(sy), ex_(ex), ey_(ey)
    {
        turn_ = Cross(sx, sy, ex, ey);
        const bool sameDirection = turn_ == 0 && sx * ex + sy * ey > 0;
        const bool degenerate = (sx == 0 && sy == 0) || (ex == 0 && ey == 0);
        whole_ = sameDirection || degenerate;
    }
    bool Whole() const { return whole_; }
    // Where, along a row at height py, the two boundary tests change sign:
    // each is linear in px, so it changes at most once. NaN when it never does.
    double StartRoot(double py) const { return sy_ != 0 ? sx_ * py / sy_ : std::nan(""); }
    double EndRoot(double py) const { return ey_ != 0 ? ex_ * py / ey_ : std::nan(""); }
    bool Contains(double px, double py) const
    {
        if (whole_)
            return true;
        if (turn_ > 0) // less than half a turn
            return Cross(sx_, sy_, px, py) >= 0 && Cross(px, py, ex_, ey_) >= 0;
        if (turn_ < 0) // more than half a turn: outside the short way back
            return !(Cross(ex_, ey_, px, py) > 0 && Cross(px, py, sx_, sy_) > 0);
        return Cross(sx_, sy_, px, py) >= 0; // exactly half a turn
    }

private:
    double sx_, sy_, ex_, ey_;
    double turn_ = 0;
    bool whole_ = false;
};

// Scans of one row for the flood fill, a few pixels per compare where the
// processor allows: a fill of the whole overlay visits every pixel three
// times, and a buggy program can ask for one every twenty bytes.
constexpr int kScanBlock = 8;

bool BlockHas(const uint32_t* p, uint32_t value)
{
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), v);
    const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), v);
    return _mm_movemask_epi8(_mm_or_si128(a, b)) != 0;
#else
    bool any = false;
    for (int k = 0; k < kScanBlock; ++k)
        any |= p[k] == value;
    return any;
#endif
}

bool BlockAll(const uint32_t* p, uint32_t value)
{
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), v);
    const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), v);
    return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
#else
    bool all = true;
    for (int k = 0; k < kScanBlock; ++k)
        all &= p[k] == value;
    return all;
#endif
}

// A pixel is 32 bits, as wchar_t is here: the C library's wide memory
// routines, tuned for each processor, scan and paint a row of pixels.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));

// Paints a run of one row.
void FillRun(uint32_t* p, int64_t count, uint32_t value)
{
    if (count > 0)
        std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(value), size_t(count));
}

// The first x in [from, to) whose pixel is `value`, else `to`.
int ForwardTo(const uint32_t* row, int from, int to, uint32_t value)
{
    if (from >= to)
        return to;
    const auto* start = reinterpret_cast<const wchar_t*>(row + from);
    const wchar_t* found = std::wmemchr(start, static_cast<wchar_t>(value), size_t(to - from));
    return found ? from + int(found - start) : to;
}

// The first x in [from, to) whose pixel is not `value`, else `to`.
int ForwardPast(const uint32_t* row, int from, int to, uint32_t value)
{
    int x = from;
    while (x + kScanBlock <= to && BlockAll(row + x, value))
        x += kScanBlock;
    while (x < to && row[x] == value)
        ++x;
    return x;
}

// The leftmost x <= from such that no pixel in [x, from] is `value`.
int BackTo(const uint32_t* row, int from, uint32_t value)
{
    int x = from;
    while (x - kScanBlock >= 0 && !BlockHas(row + x - kScanBlock, value))
        x -= kScanBlock;
    while (x > 0 && row[x - 1] != value)
        --x;
    return x;
}

} // namespace

GfxLayer::GfxLayer() = default;

void GfxLayer::Resize(int width, int height)
{
    image_ = BlankBitmap(width, height);
    blank_ = true;
    damage_ = image_.rect();
    fillStack_.clear(); // the picture it was filling is gone
}

// A bitmap of transparent black in memory asked for zeroed: a large block
// comes straight from the system as untouched zero pages, so a bitmap that
// is never drawn on (most sessions, and the start before the first drawing)
// costs neither a pass over its pixels nor the memory behind them.
QImage GfxLayer::BlankBitmap(int width, int height)
{
    if (width <= 0 || height <= 0 || width > (INT_MAX / 4) / height)
        return QImage();
    void* pixels = std::calloc(size_t(width) * size_t(height), 4);
    if (!pixels)
        return QImage();
    return QImage(static_cast<uchar*>(pixels), width, height, qsizetype{width} * 4,
                  QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, pixels);
}

void GfxLayer::ResetPen()
{
    penColor_ = kRed;
    penWidth_ = 1;
}

QRgb GfxLayer::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return 0;
    return reinterpret_cast<const uint32_t*>(image_.constScanLine(y))[x] & 0xFFFFFF;
}

void GfxLayer::Pixels()
{
    bits_ = image_.isNull() ? nullptr : image_.bits();
    stride_ = image_.bytesPerLine();
    blank_ = false; // every caller is about to draw
}

void GfxLayer::Begin()
{
    Pixels();
    // A fill the drain left unfinished comes first: it was asked for first.
    if (FillPending())
        RunFill(0);
}

void GfxLayer::ContinueFill()
{
    Pixels();
    RunFill(fillSlice_);
}

void GfxLayer::Touch(int x0, int y0, int x1, int y1)
{
    damage_ |= QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// ---------------------------------------------------------------- primitives

void GfxLayer::ClearGfx(int x1, int y1, int x2, int y2)
{
    const bool blank = blank_; // never with a fill waiting: the fill drew
    Begin();
    blank_ = blank;
    // Corners are taken as given: a reversed rectangle is empty.
    FillArea(x1, y1, int64_t{x2} + 1, int64_t{y2} + 1, 0);
    if (int64_t{x1} <= 0 && int64_t{y1} <= 0 && int64_t{x2} + 1 >= GfxWidth() && int64_t{y2} + 1 >= GfxHeight())
        blank_ = true;
}

void GfxLayer::GfxLine(int x1, int y1, int x2, int y2)
{
    Begin();
    penX_ = x1;
    penY_ = y1;
    LineTo(x2, y2);
}

void GfxLayer::GfxMoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

void GfxLayer::GfxDrawTo(int x, int y)
{
    Begin();
    LineTo(x, y);
}

void GfxLayer::GfxPlot(int x, int y)
{
    Begin();
    SetPixel(x, y, Stored(penColor_));
}

void GfxLayer::GfxPen(int r, int g, int b, int width)
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    penColor_ = qRgb(r, g, b) & 0xFFFFFF;
    if (width >= 0)
        penWidth_ = width;
}

void GfxLayer::GfxFill(int x, int y)
{
    Begin();
    // The brush takes the pen colour only for the fill; nothing else uses it.
    FloodFill(x, y, Stored(penColor_));
}

void GfxLayer::GfxArc(int x1, int y1, int x2, int y2, float a1, float a2)
{
    Begin();
    // The centre the radial points hang from is an integer one, as the remote
    // programs compute it; the ellipse itself uses the exact centre.
    const int64_t cx = (int64_t{x1} + x2) / 2;
    const int64_t cy = (int64_t{y1} + y2) / 2;
    const auto radial = [&](float bearing, int64_t& rx, int64_t& ry) {
        const float pi = std::numbers::pi_v<float>;
        const float t = bearing * pi / 180.0f - pi / 2.0f;
        const float c = 1000.0f * std::cos(t);
        const float s = 1000.0f * std::sin(t);
        // A bearing that is not a number leaves the radial at the centre,
        // which draws the whole ellipse.
        rx = cx + (std::isfinite(c) ? static_cast<int64_t>(c) : 0);
        ry = cy + (std::isfinite(s) ? static_cast<int64_t>(s) : 0);
    };
    int64_t sx, sy, ex, ey;
    radial(a2, sx, sy); // counter-clockwise from a2 to a1 is clockwise from a1 to a2
    radial(a1, ex, ey);
    Arc(x1, y1, x2, y2, sx, sy, ex, ey);
}

void GfxLayer::GfxScroll(int x1, int y1, int x2, int y2, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    Begin();
    const int64_t left = x1, top = y1;
    const int64_t right = int64_t{x2} + 1, bottom = int64_t{y2} + 1;
    const int64_t destLeft = dx < 0 ? left : left + dx;
    const int64_t destRight = dx < 0 ? right + dx : right;
    const int64_t destTop = dy < 0 ? top : top + dy;
    const int64_t destBottom = dy < 0 ? bottom + dy : bottom;
    if (destLeft < destRight && destTop < destBottom)
        CopyRect(destLeft, destTop, destRight, destBottom, dx, dy);
    // The strips stay inside the rectangle: a shift as large as the rectangle
    // or larger blanks all of it and nothing around it.
    if (dx != 0) {
        const int64_t from = dx < 0 ? right + dx : left;
        const int64_t to = dx < 0 ? right : left + dx;
        FillArea(std::max(from, left), top, std::min(to, right), bottom, 0);
    }
    if (dy != 0) {
        const int64_t from = dy < 0 ? bottom + dy : top;
        const int64_t to = dy < 0 ? bottom : top + dy;
        FillArea(left, std::max(from, top), right, std::min(to, bottom), 0);
    }
}

// ----------------------------------------------------------- raster routines

void GfxLayer::FillArea(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, image_.width());
    y1 = std::min<int64_t>(y1, image_.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    // A clear of a blank bitmap changes no pixel, so leaves its memory
    // untouched; it counts and damages as any clear, so that the drain's
    // pace and the repaint do not depend on what was there.
    if (!(blank_ && value == 0))
        for (int64_t y = y0; y < y1; ++y)
            FillRun(Row(int(y)) + x0, (x1) - (x0), value);
    work_ += uint64_t(x1 - x0) * uint64_t(y1 - y0);
    Touch(int(x0), int(y0), int(x1 - 1), int(y1 - 1));
}

void GfxLayer::SetPixel(int64_t x, int64_t y, uint32_t value)
{
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return;
    Row(int(y))[x] = value;
    Touch(int(x), int(y), int(x), int(y));
}

void GfxLayer::LineTo(int64_t x, int64_t y)
{
    const uint32_t value = Stored(penColor_);
    if (penWidth_ <= 1)
        ThinLine(penX_, penY_, x, y, value);
    else
        WideLine(penX_, penY_, x, y, penWidth_, value);
    penX_ = int(x);
    penY_ = int(y);
}

// Bresenham from (x0, y0) towards (x1, y1), the end point left out. Step i
// of the major axis sets the minor coordinate to i * minor / major rounded
// half up. Only the steps that land inside the bitmap are walked: the
// range of i is solved for both axes first, and the error term is started
// at the first of them, so a clipped line sets exactly the pixels the whole
// line would and costs at most one bitmap side.
void GfxLayer::ThinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value)
{
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    if (major == 0 || image_.isNull())
        return;
    const int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    const int64_t mStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t nStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t mSize = xMajor ? image_.width() : image_.height();
    const int64_t nSize = xMajor ? image_.height() : image_.width();

    // Steps whose major coordinate is inside.
    int64_t first = 0, last = major - 1;
    if (mStep > 0) {
        first = std::max(first, -m0);
        last = std::min(last, mSize - 1 - m0);
    } else {
        first = std::max(first, m0 - (mSize - 1));
        last = std::min(last, m0);
    }
    // Steps whose minor offset q keeps the minor coordinate inside.
    const int64_t qLow = nStep > 0 ? -n0 : n0 - (nSize - 1);
    const int64_t qHigh = nStep > 0 ? nSize - 1 - n0 : n0;
    // Products below stay under 2^52 while every coordinate is below 2^24.
    constexpr int64_t kSmall = int64_t{1} << 24;
    const bool small = std::max({x0, -x0, y0, -y0, x1, -x1, y1, -y1}) < kSmall;
    const auto ceilDiv = [small](int64_t k, int64_t major, int64_t twiceMinor) {
        return small ? CeilDiv<int64_t>(k * major, twiceMinor) : CeilDiv<Wide>(Wide(k) * major, Wide(twiceMinor));
    };
    if (minor == 0) {
        if (qLow > 0 || qHigh < 0)
            return;
    } else {
        if (qHigh < 0)
            return;
        // q(i) >= k  <=>  i >= ceil((2k - 1) * major / (2 * minor))
        if (qLow > 0)
            first = std::max(first, ceilDiv(2 * qLow - 1, major, 2 * minor));
        // q(i) <= k  <=>  i <= ceil((2k + 1) * major / (2 * minor)) - 1
        last = std::min(last, ceilDiv(2 * qHigh + 1, major, 2 * minor) - 1);
    }
    if (first > last)
        return;

    int64_t q, rem;
    if (small) {
        const int64_t num = 2 * first * minor + major;
        q = num / (2 * major);
        rem = num % (2 * major);
    } else {
        const Wide num = Wide(2) * first * minor + major;
        q = static_cast<int64_t>(num / (Wide(2) * major));
        rem = static_cast<int64_t>(num % (Wide(2) * major));
    }
    // One pointer walks the pixels: a step along the major axis, and one
    // along the minor axis whenever the error term carries.
    const int64_t firstX = xMajor ? m0 + mStep * first : n0 + nStep * q;
    const int64_t firstY = xMajor ? n0 + nStep * q : m0 + mStep * first;
    const qsizetype stridePixels = stride_ / 4;
    const qsizetype majorStep = xMajor ? mStep : mStep * stridePixels;
    const qsizetype minorStep = xMajor ? nStep * stridePixels : nStep;
    uint32_t* p = Row(int(firstY)) + firstX;
    const int64_t twiceMinor = 2 * minor, twiceMajor = 2 * major;
    // The error term is kept below zero between steps (rem - 2 * major), so
    // that its sign after an addition says whether it carried, as a mask
    // of all ones or none: no branch, since the carries follow the slope,
    // which no predictor can guess, and a short chain from one step to the
    // next.
    int64_t error = rem - twiceMajor;
    for (int64_t i = first; i < last; ++i) {
        *p = value;
        error += twiceMinor;
        const int64_t carried = ~(error >> 63);
        error -= twiceMajor & carried;
        q -= carried;
        p += majorStep + (minorStep & carried);
    }
    *p = value;
    const int64_t lastQ = q;
    work_ += uint64_t(last - first + 1);
    // The line is monotone on both axes: its first and last pixels are the
    // corners of what it touched.
    const int64_t lastX = xMajor ? m0 + mStep * last : n0 + nStep * lastQ;
    const int64_t lastY = xMajor ? n0 + nStep * lastQ : m0 + mStep * last;
    Touch(int(std::min(firstX, lastX)), int(std::min(firstY, lastY)), int(std::max(firstX, lastX)),
          int(std::max(firstY, lastY)));
}

// A wide pen is a round brush dragged along the segment: every pixel whose
// position lies closer than width / 2 to the segment. For even widths the
// segment runs between pixel centres (half a pixel up and left), so that
// width 2 covers two rows of a horizontal line, not three. Each bitmap row
// meets this convex shape in one span, worked out directly, so the cost is
// one bitmap height plus the pixels painted whatever the width.
void GfxLayer::WideLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, uint32_t value)
{
    if ((x0 == x1 && y0 == y1) || image_.isNull())
        return;
    const double shift = width % 2 == 0 ? 0.5 : 0.0;
    const double ax = double(x0) - shift, ay = double(y0) - shift;
    const double bx = double(x1) - shift, by = double(y1) - shift;
    const double r = width / 2.0, r2 = r * r;
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy, len = std::sqrt(len2);
    const int64_t w = image_.width(), h = image_.height();
    const int64_t rowFirst = Clamped(std::floor(std::min(ay, by) - r), 0, h);
    const int64_t rowLast = Clamped(std::ceil(std::max(ay, by) + r), -1, h - 1);
    const double inf = INFINITY;

    int xMin = INT32_MAX, xMax = INT32_MIN, yMin = INT32_MAX, yMax = INT32_MIN;
    for (int64_t y = rowFirst; y <= rowLast; ++y) {
        const double py = double(y);
        double lo = inf, hi = -inf;
        const auto disc = [&](double cx, double cy) {
            const double t = r2 - (py - cy) * (py - cy);
            if (t > 0) {
                const double half = std::sqrt(t);
                lo = std::min(lo, cx - half);
                hi = std::max(hi, cx + half);
            }
        };
        disc(ax, ay);
        disc(bx, by);
        // The band between the two end discs: within r of the line and
        // projecting onto the segment.
        double bandLo = -inf, bandHi = inf;
        const double across = (py - ay) * dx;
        if (dy == 0) {
            if (std::fabs(across) >= r * len)
                bandLo = inf;
        } else {
            double e1 = ax + (across - r * len) / dy, e2 = ax + (across + r * len) / dy;
            if (e1 > e2)
                std::swap(e1, e2);
            bandLo = std::max(bandLo, e1);
            bandHi = std::min(bandHi, e2);
        }
        const double along = (py - ay) * dy;
        if (dx == 0) {
            if (along < 0 || along > len2)
                bandLo = inf;
        } else {
            double e1 = ax - along / dx, e2 = ax + (len2 - along) / dx;
            if (e1 > e2)
                std::swap(e1, e2);
            bandLo = std::max(bandLo, e1);
            bandHi = std::min(bandHi, e2);
        }
        if (bandLo < bandHi) {
            lo = std::min(lo, bandLo);
            hi = std::max(hi, bandHi);
        }
        if (!(lo < hi))
            continue;
        // Pixels strictly inside (lo, hi).
        const int64_t from = Clamped(std::floor(lo), -1, w) + 1;
        const int64_t to = Clamped(std::ceil(hi), 0, w + 1) - 1;
        const int64_t a = std::max<int64_t>(from, 0), b = std::min<int64_t>(to, w - 1);
        if (a > b)
            continue;
        FillRun(Row(int(y)) + a, (b + 1) - (a), value);
        work_ += uint64_t(b + 1 - a);
        xMin = std::min(xMin, int(a));
        xMax = std::max(xMax, int(b));
        yMin = std::min(yMin, int(y));
        yMax = std::max(yMax, int(y));
    }
    work_ += uint64_t(std::max<int64_t>(0, rowLast - rowFirst + 1));
    if (xMin <= xMax)
        Touch(xMin, yMin, xMax, yMax);
}

// The ellipse inscribed in the corner points (x1, y1) and (x2, y2). A thin
// pen samples it once per bitmap column where it is flat and once per bitmap
// row where it is steep, taking the nearest pixel; a wide pen paints the ring
// between the ellipses width / 2 outside and inside it. Either way only
// bitmap columns and rows are visited, so a huge ellipse costs no more than
// a small one. A pixel belongs to the arc when its direction from the centre
// lies in the sweep.
void GfxLayer::Arc(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t xs, int64_t ys, int64_t xe, int64_t ye)
{
    if (image_.isNull())
        return;
    const int64_t w = image_.width(), h = image_.height();
    const double a = std::fabs(double(x2 - x1)) / 2.0, b = std::fabs(double(y2 - y1)) / 2.0;
    const uint32_t value = Stored(penColor_);
    const bool thin = penWidth_ <= 1;
    const double shift = !thin && penWidth_ % 2 == 0 ? 0.5 : 0.0;
    const double cx = double(x1 + x2) / 2.0 - shift, cy = double(y1 + y2) / 2.0 - shift;
    const Sweep sweep(double(xs) - cx, cy - double(ys), double(xe) - cx, cy - double(ye));

    // 64 bits, unlike the pixels: a pixel stored can then not be taken to
    // change them, which would make the compiler reload them after each one.
    int64_t xMin = INT64_MAX, xMax = INT64_MIN, yMin = INT64_MAX, yMax = INT64_MIN;
    // Inlined: an arc calls it twice for every column and row it visits.
    const auto plot = [&, value](int64_t x, int64_t y) __attribute__((always_inline)) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        if (!sweep.Contains(double(x) - cx, cy - double(y)))
            return;
        Row(int(y))[x] = value;
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    };
    // A run of one row, already inside the bitmap, tested against the sweep
    // pixel by pixel unless the arc is whole.
    const auto span = [&, value](int64_t y, int64_t a, int64_t b) {
        if (a > b)
            return;
        uint32_t* row = Row(int(y));
        int64_t first = INT64_MAX, last = INT64_MIN;
        work_ += uint64_t(b + 1 - a);
        if (sweep.Whole()) {
            FillRun(row + a, (b + 1) - (a), value);
            first = a;
            last = b;
        } else {
            // Between the places where a boundary test changes sign every
            // pixel of the run gives the same answer, so one test decides a
            // whole piece. The pixels right around each change are pieces of
            // their own, which keeps rounding of the crossing harmless.
            const double py = cy - double(y);
            std::array<int64_t, 12> cuts{};
            size_t n = 0;
            cuts[n++] = a;
            cuts[n++] = b + 1;
            for (const double root : {sweep.StartRoot(py), sweep.EndRoot(py)}) {
                if (!std::isfinite(root))
                    continue;
                const double at = std::floor(cx + root);
                if (at < double(a) - 3 || at > double(b) + 3)
                    continue;
                for (int k = -1; k <= 3; ++k)
                    cuts[n++] = std::clamp<int64_t>(int64_t(at) + k, a, b + 1);
            }
            std::sort(cuts.begin(), cuts.begin() + n);
            for (size_t i = 0; i + 1 < n; ++i) {
                const int64_t p = cuts[i], q = cuts[i + 1];
                if (p >= q || !sweep.Contains(double(p) - cx, py))
                    continue;
                FillRun(row + p, (q) - (p), value);
                first = std::min(first, p);
                last = std::max(last, q - 1);
            }
        }
        if (first <= last) {
            xMin = std::min(xMin, first);
            xMax = std::max(xMax, last);
            yMin = std::min(yMin, y);
            yMax = std::max(yMax, y);
        }
    };

    if (thin) {
        if (a == 0 && b == 0)
            plot(Clamped(cx, -1, w), Clamped(cy, -1, h));
        // Flat parts are drawn a column at a time, steep parts a row at a
        // time. Each pass also takes the one step past the 45 degree point
        // where the other takes over: the two samplings round differently
        // there, and without the overlap a pixel of the outline can be
        // missing, through which a fill inside would leak. A place is flat
        // where |x - cx| is below a^2 / sqrt(a^2 + b^2) and steep where
        // |y - cy| is below b^2 / sqrt(a^2 + b^2); each pass visits only up
        // to two places past that, and tests every place it visits.
        const double diagonal = std::sqrt(a * a + b * b);
        // One pass: the columns (or rows) of the bitmap, `alongLimit` of
        // them, near the part of the outline that is flat for it, along the
        // axis of radius `along`; the outline's two places across at half
        // extent `across` * sqrt(1 - u^2) from `mid` on the other axis. The
        // half extent of each place is worked out once and serves it and
        // its neighbours' tests.
        const auto pass = [&](double centre, double along, double mid, double across, int64_t alongLimit,
                              int64_t acrossLimit, auto&& plotAt) {
            if (!(along > 0))
                return;
            const double reach = std::min(along, along * along / diagonal + 2);
            const int64_t first = Clamped(std::ceil(centre - reach), 0, alongLimit);
            const int64_t last = Clamped(std::floor(centre + reach), -1, alongLimit - 1);
            work_ += uint64_t(std::max<int64_t>(0, last - first + 1));
            const auto halfAt = [&](int64_t t) {
                const double u = (double(t) - centre) / along;
                return across * RootOf(std::max(0.0, 1.0 - u * u));
            };
            // Flat for this pass: the outline moves less across than along.
            const auto takes = [&](int64_t t, double half) {
                return across * across * std::fabs(double(t) - centre) <= along * along * half;
            };
            double before = halfAt(first - 1);
            double here = halfAt(first);
            for (int64_t t = first; t <= last; ++t) {
                const double after = halfAt(t + 1);
                const bool inwardIsAfter = double(t) < centre;
                if (takes(t, here) || (inwardIsAfter ? takes(t + 1, after) : takes(t - 1, before))) {
                    plotAt(t, NearestClamped(mid - here, -1, acrossLimit));
                    plotAt(t, NearestClamped(mid + here, -1, acrossLimit));
                }
                before = here;
                here = after;
            }
        };
        pass(cx, a, cy, b, w, h, plot);
        pass(cy, b, cx, a, h, w, [&](int64_t y, int64_t x) { plot(x, y); });
    } else {
        const double r = penWidth_ / 2.0;
        const double ao = a + r, bo = b + r, ai = a - r, bi = b - r;
        const bool hole = ai > 0 && bi > 0;
        const int64_t first = Clamped(std::floor(cy - bo), 0, h);
        const int64_t last = Clamped(std::ceil(cy + bo), -1, h - 1);
        work_ += uint64_t(std::max<int64_t>(0, last - first + 1));
        for (int64_t y = first; y <= last; ++y) {
            const double dy = double(y) - cy;
            if (std::fabs(dy) >= bo)
                continue;
            const double outer = ao * std::sqrt(1.0 - (dy / bo) * (dy / bo));
            const double inner = hole && std::fabs(dy) < bi ? ai * std::sqrt(1.0 - (dy / bi) * (dy / bi)) : -1.0;
            // Pixels with inner <= |x - cx| < outer: the band left of the
            // hole and the band right of it, each a run of the row.
            const int64_t from = std::max<int64_t>(Clamped(std::floor(cx - outer), -1, w) + 1, 0);
            const int64_t to = std::min<int64_t>(Clamped(std::ceil(cx + outer), 0, w + 1) - 1, w - 1);
            if (inner < 0) {
                span(y, from, to);
            } else {
                span(y, from, std::min(to, Clamped(std::floor(cx - inner), -1, w)));
                span(y, std::max(from, Clamped(std::ceil(cx + inner), 0, w + 1)), to);
            }
        }
    }
    if (xMin <= xMax)
        Touch(int(xMin), int(yMin), int(xMax), int(yMax));
}

// Border-mode fill, four-connected, by runs: each run taken from the stack
// is widened to its whole span of the row and painted, and the unpainted
// runs of the rows above and below it are pushed. A run is found where it
// lies, so a span is not looked for again when it is taken, and the row a
// run was found from is looked at again only where its span reaches past
// the run (that row is painted over the run's width): a fill of an open
// overlay reads each row once and writes it once. A run is painted whole or
// not at all (a span is all the unpainted pixels around one of them), so one
// pixel says whether it is still to do. Painted pixels take the border
// colour, so nothing is painted twice and the stack never holds more runs
// than about two per pixel of the bitmap. The stack lives in the layer, so
// that a fill can stop after a slice of work and go on where it stopped.
void GfxLayer::FloodFill(int64_t x, int64_t y, uint32_t border)
{
    const int w = image_.width(), h = image_.height();
    if (x < 0 || y < 0 || x >= w || y >= h || Row(int(y))[x] == border)
        return;
    fillBorder_ = border;
    fillStack_.push_back({int(x), int(x), int(y), 0});
    RunFill(fillSlice_);
}

// Inlined: a picture of short runs calls it two or three times a pixel.
[[gnu::always_inline]] inline void GfxLayer::PushRuns(int y, int from, int to, int dy)
{
    const uint32_t border = fillBorder_;
    const uint32_t* row = Row(y);
    for (int x = ForwardPast(row, from, to, border); x < to;) {
        const int end = ForwardTo(row, x, to, border);
        fillStack_.push_back({x, end - 1, y, dy});
        x = ForwardPast(row, end, to, border);
    }
}

void GfxLayer::RunFill(uint64_t limit)
{
    // What a run costs beyond its pixels, and each run popped and pushed,
    // in the same units, so that a slice takes about the same time whatever
    // the picture: a picture of noise pushes many runs of a pixel or two.
    constexpr uint64_t kRunCost = 32;
    constexpr uint64_t kSeedCost = 48;
    const int w = image_.width(), h = image_.height();
    const uint32_t border = fillBorder_;
    uint64_t done = 0;
    int xMin = w, xMax = -1, yMin = h, yMax = -1;
    while (!fillStack_.empty() && (limit == 0 || done < limit)) {
        const FillSpan run = fillStack_.back();
        fillStack_.pop_back();
        done += kSeedCost;
        uint32_t* row = Row(run.y);
        if (row[run.x1] == border)
            continue; // painted whole by a span found from elsewhere
        const int left = BackTo(row, run.x1, border);
        const int right = ForwardTo(row, run.x2 + 1, w, border) - 1;
        FillRun(row + left, right - left + 1, border);
        done += uint64_t(right - left + 1) + kRunCost;
        xMin = std::min(xMin, left);
        xMax = std::max(xMax, right);
        yMin = std::min(yMin, run.y);
        yMax = std::max(yMax, run.y);
        const int onward = run.dy != 0 ? run.dy : 1;
        if (const int ny = run.y + onward; ny >= 0 && ny < h)
            PushRuns(ny, left, right + 1, onward);
        if (const int ny = run.y - onward; ny >= 0 && ny < h) {
            if (run.dy == 0) {
                PushRuns(ny, left, right + 1, -onward);
            } else { // the row it came from, only where the span reaches past the run
                if (left < run.x1)
                    PushRuns(ny, left, run.x1, -onward);
                if (right > run.x2)
                    PushRuns(ny, run.x2 + 1, right + 1, -onward);
            }
        }
    }
    work_ += done;
    if (xMax >= 0)
        Touch(xMin, yMin, xMax, yMax);
}

void GfxLayer::CopyRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t dx, int64_t dy)
{
    const int64_t w = image_.width(), h = image_.height();
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Destination columns whose source column is inside the bitmap.
    const int64_t copyFrom = std::max(x0, dx), copyTo = std::min(x1, w + dx);
    // Moving down, the lowest row goes first, so every source row is read
    // before it is overwritten; memmove does the same within a row.
    const bool upward = dy > 0;
    for (int64_t i = 0; i < y1 - y0; ++i) {
        const int64_t y = upward ? y1 - 1 - i : y0 + i;
        const int64_t source = y - dy;
        uint32_t* row = Row(int(y));
        if (source < 0 || source >= h || copyFrom >= copyTo) {
            FillRun(row + x0, (x1) - (x0), 0u);
            continue;
        }
        std::memmove(row + copyFrom, Row(int(source)) + (copyFrom - dx), size_t(copyTo - copyFrom) * 4);
        FillRun(row + x0, (copyFrom) - (x0), 0u);
        FillRun(row + copyTo, (x1) - (copyTo), 0u);
    }
    work_ += uint64_t(x1 - x0) * uint64_t(y1 - y0);
    Touch(int(x0), int(y0), int(x1 - 1), int(y1 - 1));
}
