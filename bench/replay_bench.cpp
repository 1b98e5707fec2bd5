// A 64 MiB recording replayed "at once" beside the receive path's own rate
// on the same bytes: the replay reads the file, and its steps fill the ring
// and drain it through both interpreters onto the layers, as the window's
// ReplayStep timer runs them; the receive path is the ring filled a ring-full
// at a time and drained by drain ticks. Both on the program's own clock.
// x_receive is the replay's throughput over the receive path's; it should be
// at least 0.5.
#include "workloads.h"

#include "core/terminal.h"
#include "platform/clock.h"
#include "platform/serial_os.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"
#include "support/terminal_probe.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Steady = std::chrono::steady_clock;

struct RealTerminal {
    RealTerminal() { terminal.Start(); }
    SteadyClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    TempSettings settings;
    PosixSerialOs serialOs;
    Terminal terminal{{clock, dialogs, beep, settings.Store(), serialOs}};
};

// Text, colours and graphics, as a board's session has them.
std::string Session(size_t size)
{
    const std::string parts[] = {workloads::Text80(size / 4), workloads::Sgr(size / 4), workloads::Cursor(size / 4),
                                 workloads::Gfx(size / 4)};
    std::string stream;
    for (const std::string& p : parts)
        stream += p;
    return stream;
}

QString WriteRecording(const QTemporaryDir& dir, const std::string& stream)
{
    CastHeader header;
    header.tarnwick = RecordedDisplay{};
    std::string file = CastHeaderLine(header);
    constexpr size_t kEvent = 4096; // a read's worth, as the links hand them on
    for (size_t at = 0; at < stream.size(); at += kEvent)
        file += CastEventLine(at / kEvent, LinkTap::Way::Received, std::string_view(stream).substr(at, kEvent));
    const QString path = dir.filePath(QStringLiteral("session.cast"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(file.data(), static_cast<qsizetype>(file.size()));
    return path;
}

double ReceivePath(const std::string& stream)
{
    RealTerminal rig;
    ReceiveRing& ring = Parts(rig.terminal).Ring();
    constexpr size_t kRingFull = ReceiveRing::kSize - 1;
    const auto start = Steady::now();
    for (size_t at = 0; at < stream.size(); at += kRingFull) {
        ring.RingPutBytes(reinterpret_cast<const uint8_t*>(stream.data()) + at,
                          static_cast<uint32_t>(std::min(kRingFull, stream.size() - at)));
        while (!ring.Empty() || Parts(rig.terminal).Gfx().FillPending())
            rig.terminal.Drain();
    }
    return std::chrono::duration<double>(Steady::now() - start).count();
}

double ReplayAtOnce(const QString& path, size_t& recordingBytes)
{
    RealTerminal rig;
    const auto start = Steady::now();
    if (!rig.terminal.ReplayFile(path, kReplayAtOnce))
        return 0;
    while (true) {
        const WindowPlan plan = rig.terminal.TimerFired(WindowTimer::ReplayStep);
        if (plan.replay && plan.replay->finished && Parts(rig.terminal).Ring().Empty() &&
            !Parts(rig.terminal).Gfx().FillPending())
            break;
        if (!Parts(rig.terminal).Ring().Empty() || Parts(rig.terminal).Gfx().FillPending())
            rig.terminal.Drain();
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    recordingBytes = static_cast<size_t>(QFile(path).size());
    return seconds;
}

void BM_ReplayAtOnce(benchmark::State& state)
{
    const std::string stream = Session(size_t{64} << 20);
    QTemporaryDir dir;
    const QString path = WriteRecording(dir, stream);
    double receive = 0, replay = 0;
    size_t fileBytes = 0;
    for (auto _ : state) {
        receive = ReceivePath(stream);
        replay = ReplayAtOnce(path, fileBytes);
        state.SetIterationTime(replay);
    }
    state.SetBytesProcessed(static_cast<int64_t>(stream.size()));
    state.counters["receive_MB/s"] = stream.size() / receive / 1e6;
    state.counters["replay_MB/s"] = stream.size() / replay / 1e6;
    state.counters["x_receive"] = receive / replay;
    state.counters["file_MB"] = fileBytes / 1e6;
}
BENCHMARK(BM_ReplayAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
