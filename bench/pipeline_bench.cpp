// Throughput of the receive pipeline: a full ring of a named workload drained
// through the VT and GFX interpreters onto real layers, painting real pixels.
// The drain's time budget never runs out here (the clock stands still), so a
// figure is the pipeline's own speed; 2.2 MB/s drains a full ring in 30 ms.
#include "support/terminal_rig.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>

namespace {

std::string Repeat(const std::function<std::string(int)>& piece)
{
    std::string s;
    for (int i = 0; s.size() < ReceiveRing::kSize - 1; ++i)
        s += piece(i);
    s.resize(ReceiveRing::kSize - 1);
    return s;
}

std::string Text80()
{
    return Repeat([](int i) { return std::string(80, static_cast<char>('A' + i % 26)) + "\r\n"; });
}
std::string ShortLines()
{
    return Repeat([](int i) { return std::string(6, static_cast<char>('a' + i % 26)) + "\r\n"; });
}
std::string AllBytes()
{
    return Repeat([](int i) { return std::string(1, static_cast<char>(32 + i % 224)); });
}
std::string TabBsCr()
{
    return Repeat([](int i) { return i % 4 == 3 ? std::string("xy\r\n") : std::string("ab\tcd\b\bef\r"); });
}
std::string SgrText()
{
    return Repeat([](int i) { return "\x1b[" + std::to_string(31 + i % 7) + "mtext"; });
}
std::string CursorRedraw()
{
    return Repeat([](int i) {
        const int row = i % 24 + 1;
        return "\x1b[" + std::to_string(row) + ";1H" + std::string(79, static_cast<char>('0' + row % 10));
    });
}
std::string GfxMix()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, 639), y(0, 287);
    return Repeat([&](int i) {
        switch (i % 3) {
        case 0:
            return "\x10LINE " + std::to_string(x(rng)) + "," + std::to_string(y(rng)) + "," + std::to_string(x(rng)) +
                   "," + std::to_string(y(rng)) + "\r\n";
        case 1: return "\x10P," + std::to_string(x(rng)) + "," + std::to_string(y(rng)) + "\r\n";
        default:
            return "\x10" "ARC " + std::to_string(x(rng) / 2) + "," + std::to_string(y(rng) / 2) + "," +
                   std::to_string(320 + x(rng) / 2) + "," + std::to_string(144 + y(rng) / 2) + ",0,270\r\n";
        }
    });
}
std::string FillStorm()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, 639), y(0, 287);
    return Repeat([&](int i) {
        if (i % 500 == 0) // a new outline now and then, filled by the storm that follows
            return std::string("\x10I,0,255,0,1\r\x10L,0,") + std::to_string(y(rng)) + ",639," +
                   std::to_string(y(rng)) + "\r";
        return "\x10" "F," + std::to_string(x(rng)) + "," + std::to_string(y(rng)) + "\r";
    });
}
// The worst a buggy program can ask per byte: whole-screen fills in
// alternating colours, and wide whole-screen arcs.
std::string FillFlood()
{
    return Repeat([](int i) { return std::string(i % 2 ? "\x10I,0,0,255,1\r" : "\x10I,255,0,0,1\r") + "\x10" "F,1,1\r"; });
}
std::string WideArcs()
{
    return Repeat([](int i) {
        return std::string(i == 0 ? "\x10I,0,255,0,60\r" : "") + "\x10" "A,0,0,639,287,0,359\r";
    });
}

std::string WideLines()
{
    return Repeat([](int i) {
        return std::string(i == 0 ? "\x10I,255,255,0,2000\r" : "") + "\x10L,0,0,639,287\r";
    });
}
std::string Scrolls()
{
    return Repeat([](int i) { return std::string(i % 2 ? "\x10S,0,0,639,287,1,1\r" : "\x10S,0,0,639,287,-1,-1\r"); });
}

std::string EraseStorm()
{
    return Repeat([](int i) {
        return "\x1b[" + std::to_string(i % 24 + 1) + ";40H\x1b[" + std::to_string(i % 2) + "K\x1b[1J\x1bM";
    });
}

std::string TracedSequences()
{
    return Repeat([](int i) { return i % 2 ? std::string("\x1b[2;5H") : std::string("\x1b[31m"); });
}

using Fixture = TerminalRig;

// `historyLines` holds the history to that many rows (0 keeps none); -1
// leaves the stored size. The cost of pushing every scrolled row is the
// difference between two such runs.
void Drain(benchmark::State& state, const std::string& stream, bool traced = false, int historyLines = -1)
{
    Fixture f;
    f.terminal.Trace().Shown = traced;
    if (historyLines >= 0)
        f.terminal.Text().History().SetCapacity(historyLines);
    for (auto _ : state) {
        for (const char c : stream)
            f.terminal.Ring().RingPut(static_cast<uint8_t>(c));
        f.terminal.Timer2Timer();
        benchmark::DoNotOptimize(f.terminal.Text().CursorRow);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["history_rows"] = f.terminal.Text().History().Count();
}

void BM_RingFillOnly(benchmark::State& state)
{
    // Baseline: filling the ring alone, the floor under every workload.
    Fixture f;
    const std::string stream = Text80();
    for (auto _ : state) {
        for (const char c : stream)
            f.terminal.Ring().RingPut(static_cast<uint8_t>(c));
        f.terminal.Ring().Reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

} // namespace

BENCHMARK(BM_RingFillOnly);
BENCHMARK_CAPTURE(Drain, text_80_columns, Text80());
BENCHMARK_CAPTURE(Drain, short_lines_scrolling, ShortLines());
BENCHMARK_CAPTURE(Drain, short_lines_history_off, ShortLines(), false, 0);
BENCHMARK_CAPTURE(Drain, short_lines_history_10000, ShortLines(), false, 10000);
BENCHMARK_CAPTURE(Drain, short_lines_history_100000, ShortLines(), false, 100000);
BENCHMARK_CAPTURE(Drain, all_bytes_32_to_255, AllBytes());
BENCHMARK_CAPTURE(Drain, tab_bs_cr_mix, TabBsCr());
BENCHMARK_CAPTURE(Drain, sgr_coloured_text, SgrText());
BENCHMARK_CAPTURE(Drain, cursor_addressed_redraw, CursorRedraw());
BENCHMARK_CAPTURE(Drain, gfx_line_plot_arc, GfxMix());
BENCHMARK_CAPTURE(Drain, gfx_fill_storm, FillStorm());
BENCHMARK_CAPTURE(Drain, traced_sequences_window_open, TracedSequences(), true);
BENCHMARK_CAPTURE(Drain, hostile_full_screen_fills, FillFlood());
BENCHMARK_CAPTURE(Drain, hostile_wide_arcs, WideArcs());
BENCHMARK_CAPTURE(Drain, hostile_wide_lines, WideLines());
BENCHMARK_CAPTURE(Drain, hostile_whole_screen_scrolls, Scrolls());
BENCHMARK_CAPTURE(Drain, hostile_erase_storm, EraseStorm());
