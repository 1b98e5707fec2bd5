// Throughput of the receive path as the program runs it: the link puts a
// ring-full of bytes into the receive ring, then drain ticks with the real
// clock run until the ring is empty, through the VT and GFX interpreters onto
// real layers. In the same iteration Debian's libvterm (an 80x24 VTerm with
// its screen layer, a damage callback that does nothing, its default 8-bit
// mode) reads the same bytes, and filling the ring alone gives the floor.
// After each tick the rows it changed are taken as the window's repaint
// takes them, which is when their pixels are painted.
// This machine's speed drifts between runs, so the figures to read are the
// ratios: x_vterm (Tarnwick's throughput over libvterm's) and x_fill (over
// the ring fill's). worst_tick_ms is the longest single drain tick seen.
#include "workloads.h"

#include "core/terminal.h"
#include "support/terminal_probe.h"
#include "platform/clock.h"
#include "platform/serial_os.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;

double SecondsSince(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// The terminal over the program's own clock; the other seams record.
struct RealPathTerminal {
    RealPathTerminal(bool traced, int points)
    {
        terminal.Start();
        Parts(terminal).Trace().Shown = traced;
        if (points != 9) {
            Parts(terminal).Font().SetPreset(points);
            terminal.ResizeLayers();
        }
    }
    SteadyClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    TempSettings settings;
    PosixSerialOs serialOs;
    Terminal terminal{{clock, dialogs, beep, settings.Store(), serialOs}};
};

class Vterm {
public:
    Vterm() : vt_(vterm_new(kRows, kColumns))
    {
        vterm_set_utf8(vt_, 0);
        VTermScreen* screen = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.damage = [](VTermRect, void*) { return 1; };
            return c;
        }();
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt_); }
    Vterm(const Vterm&) = delete;
    Vterm& operator=(const Vterm&) = delete;

    void Write(const char* bytes, size_t length)
    {
        vterm_input_write(vt_, bytes, length);
        char answers[256];
        while (vterm_output_read(vt_, answers, sizeof answers) > 0) {
        }
    }

private:
    VTerm* vt_;
};

constexpr size_t kRingFull = ReceiveRing::kSize - 1;

// What the window's repaint after a tick takes from the layers: the pixels
// of every row the tick changed, and of the overlay's damage.
void TakeRepaint(Terminal& terminal)
{
    uint32_t rows = Parts(terminal).Text().TakeDirtyRows();
    for (int row = 1; rows; ++row, rows >>= 1)
        if (rows & 1u)
            benchmark::DoNotOptimize(Parts(terminal).Text().RowStrip(row).constBits());
    benchmark::DoNotOptimize(Parts(terminal).Gfx().TakeDamage());
}

// A ring-full at a time into the ring, each drained by as many ticks as it
// takes, each tick followed by the repaint's look at what it changed.
double Drain(Terminal& terminal, const std::string& stream, double& worstTick)
{
    const Steady::time_point start = Steady::now();
    ReceiveRing& ring = Parts(terminal).Ring();
    for (size_t at = 0; at < stream.size(); at += kRingFull) {
        // As the links put what they read.
        ring.RingPutBytes(reinterpret_cast<const uint8_t*>(stream.data()) + at,
                          static_cast<uint32_t>(std::min(kRingFull, stream.size() - at)));
        while (!ring.Empty()) {
            const Steady::time_point tick = Steady::now();
            terminal.Drain();
            worstTick = std::max(worstTick, SecondsSince(tick));
            TakeRepaint(terminal);
        }
    }
    return SecondsSince(start);
}

// The floor: the ring filled a byte at a time by its one producer rule.
double Fill(ReceiveRing& ring, const std::string& stream)
{
    const Steady::time_point start = Steady::now();
    for (size_t at = 0; at < stream.size(); at += kRingFull) {
        const size_t end = std::min(stream.size(), at + kRingFull);
        for (size_t i = at; i < end; ++i)
            ring.RingPut(static_cast<uint8_t>(stream[i]));
        benchmark::DoNotOptimize(ring.RingWrite);
        ring.Reset();
    }
    return SecondsSince(start);
}

double Feed(Vterm& vterm, const std::string& stream)
{
    const Steady::time_point start = Steady::now();
    for (size_t at = 0; at < stream.size(); at += kRingFull)
        vterm.Write(stream.data() + at, std::min(kRingFull, stream.size() - at));
    return SecondsSince(start);
}

void RealPath(benchmark::State& state, const std::function<std::string()>& make, bool traced, int points,
              int historyLines)
{
    const std::string stream = make();
    RealPathTerminal rig(traced, points);
    if (historyLines >= 0)
        Parts(rig.terminal).Text().History().SetCapacity(historyLines);
    Vterm vterm;
    ReceiveRing fillOnly;
    double tarnwick = 0, libvterm = 0, fill = 0, worstTick = 0;
    int64_t n = 0;
    for (auto _ : state) {
        // The three take turns at going first, so that a change in the
        // machine's speed falls on all of them alike.
        double t = 0;
        switch (n++ % 3) {
        case 0:
            t = Drain(rig.terminal, stream, worstTick);
            libvterm += Feed(vterm, stream);
            fill += Fill(fillOnly, stream);
            break;
        case 1:
            libvterm += Feed(vterm, stream);
            fill += Fill(fillOnly, stream);
            t = Drain(rig.terminal, stream, worstTick);
            break;
        default:
            fill += Fill(fillOnly, stream);
            t = Drain(rig.terminal, stream, worstTick);
            libvterm += Feed(vterm, stream);
            break;
        }
        tarnwick += t;
        state.SetIterationTime(t);
    }
    const double bytes = static_cast<double>(stream.size()) * static_cast<double>(n);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["vterm_MB/s"] = bytes / libvterm / 1e6;
    state.counters["x_vterm"] = libvterm / tarnwick;
    state.counters["x_fill"] = fill / tarnwick;
    state.counters["worst_tick_ms"] = worstTick * 1e3;
    if (historyLines >= 0)
        state.counters["history_rows"] = Parts(rig.terminal).Text().History().Count();
}

// --- hostile streams: the most a buggy or malicious program can ask per
// byte. One ring-full each.
std::string Repeat(const std::function<std::string(int)>& piece)
{
    std::string s;
    for (int i = 0; s.size() < kRingFull; ++i)
        s += piece(i);
    s.resize(kRingFull);
    return s;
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
// Whole-screen fills in alternating colours.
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
// Pictures that break the region of a fill into the most runs: combs and
// meanders of 1-pixel stripes over the whole overlay, each filled, then
// cleared for the next. A fill of one costs several ticks' worth of budget.
std::string BrokenPictureFills(int width, int height)
{
    std::string s;
    for (int round = 0; s.size() < 4 * kRingFull; ++round) {
        s += "\x10I,0,255,0,1\r\x10" "C,0,0," + std::to_string(width) + "," + std::to_string(height) + "\r";
        const bool meander = round % 2;
        for (int x = 1; x < width; x += 2) {
            const bool top = !meander || x % 4 == 1;
            s += "\x10L," + std::to_string(x) + "," + (top ? "1" : "0") + "," + std::to_string(x) + "," +
                 std::to_string(top ? height : height - 1) + "\r";
        }
        s += "\x10" "F,0,0\r";
    }
    return s;
}
std::string BrokenPictureFills640() { return BrokenPictureFills(640, 288); }
std::string BrokenPictureFills960() { return BrokenPictureFills(960, 384); }

std::string TracedSequences()
{
    return Repeat([](int i) { return i % 2 ? std::string("\x1b[2;5H") : std::string("\x1b[31m"); });
}

std::string Text80() { return workloads::Text80(); }
std::string Short() { return workloads::Short(); }
std::string Bytes() { return workloads::Bytes(); }
std::string Tabs() { return workloads::Tabs(); }
std::string Sgr() { return workloads::Sgr(); }
std::string Cursor() { return workloads::Cursor(); }
std::string Gfx() { return workloads::Gfx(); }

// `historyLines` holds the history to that many rows (0 keeps none); -1
// leaves the stored size. The cost of pushing every scrolled row is the
// difference between two such runs.
void Register(const char* name, std::string (*make)(), bool traced = false, int points = 9, int historyLines = -1)
{
    benchmark::RegisterBenchmark(name,
                                 [make, traced, points, historyLines](benchmark::State& state) {
                                     RealPath(state, make, traced, points, historyLines);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    Register("text80", Text80);
    Register("short", Short);
    Register("bytes", Bytes);
    Register("tabs", Tabs);
    Register("sgr", Sgr);
    Register("cursor", Cursor);
    Register("gfx", Gfx);
    Register("history/short_off", Short, false, 9, 0);
    Register("history/short_10000", Short, false, 9, 10000);
    Register("history/short_100000", Short, false, 9, 100000);
    Register("hostile/fill_storm", FillStorm);
    Register("hostile/full_screen_fills", FillFlood);
    Register("hostile/wide_arcs", WideArcs);
    Register("hostile/wide_lines", WideLines);
    Register("hostile/whole_screen_scrolls", Scrolls);
    Register("hostile/erase_storm", EraseStorm);
    Register("hostile/traced_sequences_window_open", TracedSequences, true);
    Register("hostile/fills_of_combs_and_meanders", BrokenPictureFills640);
    Register("hostile/fills_of_combs_and_meanders_960x384", BrokenPictureFills960, false, 12);
    return 0;
}();

} // namespace
