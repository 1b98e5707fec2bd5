// Arbitrary bytes from the remote side through the whole receive chain onto
// real layers, at each of the three preset sizes. Whatever arrives, the
// cursor stays on the grid (81 only as the pending wrap), the margins stay
// ordered inside 1..24, the layers keep their size, and every drain tick
// keeps its budget: it starts no byte once it has seen 30 ms pass, and it
// ends early only when the ring is empty.
//
// Time here is work: the clock the terminal reads advances by a cost per
// drained byte and per finished sequence or command, both chosen by the
// input, so that the budget rule is checked the same way on every machine
// and every run. Real-clock speed is measured in bench/.
//
// Input: byte 0 picks the preset (9, 12 or 14 points) by its value mod 3 and
// "characters: UTF-8" by the next digit in base 3 being odd, byte 1 the cost of a
// byte (0..255 us), byte 2 the cost of a command (0..25.5 ms in 0.1 ms
// steps), byte 3 where the 32-bit tick starts (some starts wrap within the
// run); the rest is the received stream.
#include "fuzz_support.h"
#include "support/terminal_rig.h"


#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBudgetMs = 30;
constexpr uint32_t kTickPeriodMs = 45;
constexpr int kPresets[] = {9, 12, 14};

// A clock whose time is the work the drain has done. It remembers every read
// of the precise tick (the drain's own clock) made during a tick, with the
// number of bytes drained by then; the coarse tick, which the interpreters
// stamp the paste pump's start with, is time but no read of the drain's.
class WorkClock final : public Clock {
public:
    struct Read {
        uint32_t tick;
        uint64_t drained;
    };

    WorkClock(uint32_t start, uint32_t usPerByte, uint32_t usPerCommand)
        : start_(start), usPerByte_(usPerByte), usPerCommand_(usPerCommand)
    {
    }
    void Watch(Terminal& terminal, const uint64_t& received)
    {
        terminal_ = &terminal;
        received_ = &received;
    }

    uint32_t GetTickCount() override { return Now(); }
    uint32_t PreciseTickCount() override
    {
        if (terminal_)
            reads_.push_back({Now(), Drained()});
        return Now();
    }
    // Between ticks the time passes idle.
    void Sleep(uint32_t ms) override { idleUs_ += uint64_t{ms} * 1000; }

    uint64_t Drained() const { return *received_ - Parts(*terminal_).Ring().Count(); }
    uint32_t Now() const
    {
        if (!terminal_)
            return static_cast<uint32_t>(start_ + idleUs_ / 1000);
        const uint64_t work = Drained() * usPerByte_ + Parts(*terminal_).Trace().TraceCount * uint64_t{usPerCommand_};
        return static_cast<uint32_t>(start_ + (idleUs_ + work) / 1000);
    }

    // Reads of one drain tick.
    void BeginTick() { reads_.clear(); }
    const std::vector<Read>& EndTick() const { return reads_; }

private:
    uint32_t start_;
    uint32_t usPerByte_;
    uint32_t usPerCommand_;
    uint64_t idleUs_ = 0;
    Terminal* terminal_ = nullptr;
    const uint64_t* received_ = nullptr;
    std::vector<Read> reads_;
};

void CheckTick(const std::vector<WorkClock::Read>& reads, uint64_t drainedAtEnd, bool ringEmpty)
{
    Check(!reads.empty(), "the drain reads the clock when it starts");
    const uint32_t start = reads.front().tick;
    bool budgetSeen = false;
    for (const WorkClock::Read& read : reads) {
        if (static_cast<uint32_t>(read.tick - start) < kBudgetMs)
            continue;
        budgetSeen = true;
        Check(read.drained == drainedAtEnd, "no byte is started once the drain has seen 30 ms pass");
    }
    Check(ringEmpty || budgetSeen, "a tick ends only with the ring empty or the budget spent");
}

void CheckScreen(Terminal& t, const QSize layers)
{
    const TextLayer& text = Parts(t).Text();
    Check(text.CursorColumn >= 1 && text.CursorColumn <= 81, "cursor column in 1..81");
    Check(text.CursorRow >= 1 && text.CursorRow <= 24, "cursor row in 1..24");
    Check(text.TopMargin >= 1 && text.TopMargin < text.BottomMargin && text.BottomMargin <= 24,
          "margins 1 <= top < bottom <= 24");
    Check(QSize(text.Width(), text.Height()) == layers, "text layer keeps its size");
    Check(QSize(Parts(t).Gfx().GfxWidth(), Parts(t).Gfx().GfxHeight()) == layers, "overlay keeps its size");
    // Every strip the window composes, looked at as its repaint does (which
    // paints any cell still owed): the whole image composed anew would be
    // an allocation and a copy of every pixel per input, for its size alone.
    for (int row = 1; row <= TextLayer::kRows; ++row)
        Check(text.RowStrip(row).size() == QSize(layers.width(), text.CellHeight()), "text strips keep their size");
    Check(Parts(t).Gfx().Image().size() == layers, "overlay image keeps its size");
    Check(Parts(t).Trace().Lines().size() <= CommandTrace::kLineLimit + 1, "trace stays bounded");
}

// One settings file per preset for the whole run, holding that preset:
// nothing the remote side sends writes a setting, so every input still
// starts from the same stored state. A fresh temporary file per input cost
// a directory, a file and a synced write each time, more than many inputs'
// whole drain.
SettingsStore& SettingsWithPreset(int points)
{
    static TempSettings files[std::size(kPresets)];
    const size_t index = static_cast<size_t>(std::find(std::begin(kPresets), std::end(kPresets), points) - kPresets);
    SettingsStore& store = files[index].Store();
    if (store.ReadInteger(QStringLiteral("FontSize")) != points)
        store.WriteInteger(QStringLiteral("FontSize"), points);
    return store;
}

// A fresh terminal for every input, so that each input is its own case,
// over the work clock, started with a preset stored.
struct Run {
    Run(int points, uint32_t startTick, uint32_t usPerByte, uint32_t usPerCommand)
        : clock(startTick, usPerByte, usPerCommand), settings(SettingsWithPreset(points))
    {
        terminal.Start();
        Parts(terminal).Trace().Shown = true; // every sequence traced, and counted
        clock.Watch(terminal, received);
    }

    uint64_t received = 0;
    WorkClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    PosixSerialOs serialOs;
    SettingsStore& settings;
    Terminal terminal{{clock, dialogs, beep, settings, serialOs}};
};

} // namespace

// Each input's terminal allocates its layers afresh; with glibc's default
// they are mapped and unmapped every time, and the page faults of touching
// them again cost more than the drain of most inputs. Kept in the heap,
// the same memory serves input after input.
void KeepLayersInTheHeap()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)done;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    KeepLayersInTheHeap();
    if (size < 4)
        return 0;
    const int points = kPresets[data[0] % 3];
    const uint32_t startTick = 0xFFFFFFFFu - uint32_t{data[3]} * 4000u; // the low ones wrap within a run
    Run run(points, startTick, data[1], uint32_t{data[2]} * 100);
    Terminal& t = run.terminal;
    Parts(t).Text().SetUtf8(data[0] / 3 % 2 == 1);
    const QSize layers(Parts(t).Text().Width(), Parts(t).Text().Height());
    Check(layers == QSize(80 * Parts(t).Font().CellWidth(), 24 * Parts(t).Font().CellHeight()), "layers are 80x24 cells");

    size_t i = 4;
    while (i < size || !Parts(t).Ring().Empty()) {
        while (i < size && Parts(t).Ring().RingPut(data[i])) {
            ++i;
            ++run.received;
        }
        const uint64_t before = run.clock.Drained();
        run.clock.BeginTick();
        DrainTick(t);
        const auto& reads = run.clock.EndTick();
        CheckTick(reads, run.clock.Drained(), Parts(t).Ring().Empty());
        Check(run.clock.Drained() > before, "every tick drains at least one byte");
        Parts(t).Text().TakeDirtyRows();
        Parts(t).Gfx().TakeDamage();
        run.clock.Sleep(kTickPeriodMs);
    }
    CheckScreen(t, layers);
    return 0;
}
