// Cost of the status line's 15 ms refresh. Idle, nothing it shows changes, so
// it must write nothing to the window: the "writes" counter stays 0 (the run
// fails otherwise). The busy case changes the ring gauge and both elapsed
// labels on every refresh, for comparison.
#include "core/status_line.h"
#include "support/terminal_rig.h"

#include <benchmark/benchmark.h>

namespace {

class CountingView final : public StatusView {
public:
    void SetLabelText(int, const QString&) override { ++writes; }
    void SetLabelVisible(int, bool) override { ++writes; }
    void SetLabelColor(int, const QColor&) override { ++writes; }
    void SetWindowCaption(const QString&) override { ++writes; }
    void SetApplicationTitle(const QString&) override { ++writes; }
    void SetCursorVisible(bool) override { ++writes; }
    void SetCursorPosition(const QPoint&) override { ++writes; }
    QPoint TextOrigin() const override { return {0, 15}; }
    QSize CursorSize() const override { return {8, 12}; }
    bool CommandWindowVisible() const override { return true; }
    void SetCommandWindowStatus(const QString&) override { ++writes; }
    int64_t writes = 0;
};

struct Bench : TerminalRig {
    CountingView view;

    Bench() : TerminalRig({.startTick = 100000})
    {
        Parts(terminal).Status().LinkState = NetworkOnline;
        clock.Advance(70000); // both elapsed labels past a minute: idle indeed
        terminal.RefreshStatus(view);
        view.writes = 0;
    }
};

void BM_IdleRefresh(benchmark::State& state)
{
    Bench b;
    // The clock stands still inside the blink's half-second, as between two
    // phase changes, so that any write is a fault.
    for (auto _ : state)
        b.terminal.RefreshStatus(b.view);
    state.counters["writes"] = static_cast<double>(b.view.writes);
    if (b.view.writes != 0)
        state.SkipWithError("an idle refresh wrote to the window");
}
BENCHMARK(BM_IdleRefresh);

void BM_BusyRefresh(benchmark::State& state)
{
    Bench b;
    uint32_t n = 0;
    for (auto _ : state) {
        // 0.1 s more since the last reception and key, one per cent more in the ring.
        Parts(b.terminal).Status().LastRxTick = b.clock.Now() - 1000 - (n % 500) * 100;
        Parts(b.terminal).Status().LastKeyTick = Parts(b.terminal).Status().LastRxTick;
        Parts(b.terminal).Ring().RingWrite = (Parts(b.terminal).Ring().RingRead + (n % 99) * 656) % ReceiveRing::kSize;
        b.terminal.RefreshStatus(b.view);
        ++n;
    }
    state.counters["writes/refresh"] = benchmark::Counter(static_cast<double>(b.view.writes) / n);
}
BENCHMARK(BM_BusyRefresh);

} // namespace
