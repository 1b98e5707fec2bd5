// The cost of one graphics command on the 12-point overlay (960 x 384), the
// largest preset, at its most expensive: FILL on pictures that break the
// region into as many short runs as a picture can (combs and meanders of
// 1-pixel stripes, noise of every density), and the whole-screen forms of
// the other commands. Each iteration prepares the picture untimed and times
// the one command; the slowest of them all is what one command can add to a
// drain tick.
#include "screen/gfx_layer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 384;
constexpr int kPen[3] = {0, 255, 0};   // the fill's border colour
constexpr int kOther[3] = {255, 0, 255};

void Ink(GfxLayer& gfx, const int (&rgb)[3], int width = 1) { gfx.GfxPen(rgb[0], rgb[1], rgb[2], width); }

// Pictures: `gfx` is cleared to black first; the pen is left as it likes.
using Picture = std::function<void(GfxLayer& gfx)>;

// Pen-coloured stripes every other column (or row), all but one end of each
// open, so that the gaps between them form one region: a comb.
void VerticalComb(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    for (int x = 1; x < kWidth; x += 2)
        gfx.GfxLine(x, 1, x, kHeight);
}
void HorizontalComb(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    for (int y = 1; y < kHeight; y += 2)
        gfx.GfxLine(1, y, kWidth, y);
}
// The same stripes closed alternately at the top and the bottom: one path
// that runs up and down the whole screen.
void Meander(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    for (int x = 1; x < kWidth; x += 2)
        gfx.GfxLine(x, x % 4 == 1 ? 1 : 0, x, x % 4 == 1 ? kHeight : kHeight - 1);
}
// Pen-coloured dots on `percent` of the pixels; the rest is black and another
// colour, so that the fill meets every kind of pixel.
Picture Noise(int percent)
{
    return [percent](GfxLayer& gfx) {
        std::mt19937 rng(static_cast<uint32_t>(percent));
        std::uniform_int_distribution<int> roll(0, 99);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int r = roll(rng);
                if (r < percent)
                    Ink(gfx, kPen);
                else if (r % 2)
                    Ink(gfx, kOther);
                else
                    continue;
                gfx.GfxPlot(x, y);
            }
    };
}
// Diagonal stripes two pixels wide between pen-coloured ones, which no
// scan line or column crosses for more than two pixels.
void Staircase(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    for (int k = -kHeight; k < kWidth; k += 3)
        gfx.GfxLine(k, 0, k + kHeight, kHeight);
    Ink(gfx, kOther);
    gfx.GfxLine(0, 0, kWidth, 0); // the stripes' tops, joined
}

double TimeOne(const std::function<void()>& command)
{
    const auto start = std::chrono::steady_clock::now();
    command();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Command(benchmark::State& state, const Picture& picture, const std::function<void(GfxLayer&)>& command)
{
    GfxLayer gfx;
    gfx.Resize(kWidth, kHeight);
    double worst = 0;
    for (auto _ : state) {
        gfx.ClearGfx(0, 0, kWidth, kHeight);
        picture(gfx);
        gfx.TakeDamage();
        const double t = TimeOne([&] { command(gfx); });
        worst = std::max(worst, t);
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(gfx.TakeDamage());
    }
    state.counters["worst_ms"] = worst * 1e3;
}

void Fill(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    gfx.GfxFill(0, 0);
}

// The first slice of a fill as the drain runs it: what a fill adds to a
// tick before the drain looks at the clock again.
void FillSlice(GfxLayer& gfx)
{
    Ink(gfx, kPen);
    gfx.SetFillSlice(GfxLayer::kFillSliceWork);
    gfx.GfxFill(0, 0);
    gfx.SetFillSlice(0); // the rest is done, untimed, by the next picture's first command
}

void Nothing(GfxLayer&) {}

void Register(const char* name, Picture picture, std::function<void(GfxLayer&)> command)
{
    benchmark::RegisterBenchmark(name, [picture, command](benchmark::State& state) {
        Command(state, picture, command);
    })->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40); // the pictures take longer than the commands
}

const int registered = [] {
    Register("fill/empty_screen", Nothing, Fill);
    Register("fill/vertical_comb", VerticalComb, Fill);
    Register("fill/horizontal_comb", HorizontalComb, Fill);
    Register("fill/meander", Meander, Fill);
    Register("fill/staircase", Staircase, Fill);
    static std::vector<std::string> names;
    for (const int percent : {10, 20, 30, 35, 40}) {
        names.push_back("fill/noise_" + std::to_string(percent) + "_percent");
        Register(names.back().c_str(), Noise(percent), Fill);
    }
    Register("fill_slice/vertical_comb", VerticalComb, FillSlice);
    Register("fill_slice/meander", Meander, FillSlice);
    Register("fill_slice/staircase", Staircase, FillSlice);
    Register("fill_slice/noise_20_percent", Noise(20), FillSlice);
    Register("fill_slice/empty_screen", Nothing, FillSlice);
    Register("clear/whole_screen", Noise(30), [](GfxLayer& g) { g.ClearGfx(0, 0, kWidth, kHeight); });
    Register("scroll/whole_screen", Noise(30), [](GfxLayer& g) { g.GfxScroll(0, 0, kWidth - 1, kHeight - 1, 1, 1); });
    Register("line/width_2000_across", Nothing, [](GfxLayer& g) {
        Ink(g, kPen, 2000);
        g.GfxLine(0, 0, kWidth - 1, kHeight - 1);
    });
    Register("line/huge_coordinates", Nothing, [](GfxLayer& g) {
        Ink(g, kPen, 1);
        g.GfxLine(-2147483647, -2147483647, 2147483647, 2147483646);
    });
    Register("arc/width_60_whole_screen", Nothing, [](GfxLayer& g) {
        Ink(g, kPen, 60);
        g.GfxArc(0, 0, kWidth - 1, kHeight - 1, 0, 359);
    });
    Register("arc/width_2000_whole_screen", Nothing, [](GfxLayer& g) {
        Ink(g, kPen, 2000);
        g.GfxArc(0, 0, kWidth - 1, kHeight - 1, 10, 350);
    });
    Register("arc/huge_thin", Nothing, [](GfxLayer& g) {
        Ink(g, kPen, 1);
        g.GfxArc(-2000000000, -2000000000, 2000000000, 2000000000, 0, 0);
    });
    return 0;
}();

} // namespace
