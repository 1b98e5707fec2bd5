// File transfers through a line paced at 115,200 baud (11,520 bytes a second,
// 8N1): Tarnwick's XMODEM-1K, YMODEM and ZMODEM against lrzsz's programs,
// beside lrzsz against itself through the same relay, each a share of the
// line's rate. Our side runs as the program runs it: a TransferRun whose
// writes never wait, the port read on the 15 ms status tick and on the
// transfer's own tick, which comes when it is due and at least every 2 ms. One run each (the line's pace makes them slow);
// the figure is the file's bytes over the whole transfer's time.
#include "core/transfer_run.h"
#include "core/window_plan.h"
#include "core/zmodem_child.h"
#include "platform/clock.h"
#include "support/line_relay.h"
#include "support/lrzsz_spawn.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <random>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint32_t kLineRate = 11520;   // bytes a second at 115,200 baud, 8N1
// Some eleven seconds of line; TRANSFER_BENCH_KIB sets another size (a
// receiver's fixed waits per file, such as rb's, weigh less in a longer one).
size_t FileSize()
{
    static const size_t size = [] {
        const char* kib = std::getenv("TRANSFER_BENCH_KIB");
        const long value = kib ? std::strtol(kib, nullptr, 10) : 0;
        return value > 0 && value <= (64 << 10) ? size_t(value) << 10 : size_t(128) << 10;
    }();
    return size;
}

struct Pty {
    int master = -1, slave = -1;
    Pty()
    {
        ::openpty(&master, &slave, nullptr, nullptr, nullptr);
        termios raw;
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { ::close(master), ::close(slave); }
};

void WriteTestFile(const std::string& path)
{
    std::mt19937 random(5);
    std::string bytes(FileSize(), '\0');
    for (char& c : bytes)
        c = char(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// What one run measured: the share of the line's rate, or why it has none.
void Report(benchmark::State& state, double seconds, bool ok)
{
    state.SetIterationTime(seconds);
    state.counters["line_pct"] = ok ? 100.0 * double(FileSize()) / seconds / kLineRate : 0.0;
    state.counters["bytes_per_s"] = ok ? double(FileSize()) / seconds : 0.0;
    if (!ok)
        state.SkipWithError("the transfer failed");
}

enum class Ours { XmodemSend, YmodemSend, YmodemReceive, ZmodemSend, ZmodemReceive };

// Ours against lrzsz through the paced line.
void Tarnwick(benchmark::State& state, Ours which)
{
    for (auto _ : state) {
        QTemporaryDir ourDir, theirDir;
        const std::string ours = ourDir.path().toStdString(), theirs = theirDir.path().toStdString();
        const bool sending = which == Ours::XmodemSend || which == Ours::YmodemSend || which == Ours::ZmodemSend;
        WriteTestFile((sending ? ours : theirs) + "/f.bin");
        Pty near, far;
        ::fcntl(near.slave, F_SETFL, ::fcntl(near.slave, F_GETFL) | O_NONBLOCK);
        LineRelay line(near.master, far.master, kLineRate);
        SteadyClock clock;
        TransferRun run(clock, [&](std::string_view bytes) -> std::optional<size_t> {
            const ssize_t n = ::write(near.slave, bytes.data(), bytes.size());
            if (n < 0)
                return errno == EAGAIN ? std::optional<size_t>(0) : std::nullopt;
            return size_t(n);
        });
        bool ended = false, ok = false;
        run.OnEnded = [&](const Transfer& t, const std::string&) { ended = true, ok = t.State() == TransferState::Done; };
        const char* program = nullptr;
        std::vector<std::string> args;
        switch (which) {
        case Ours::XmodemSend: program = "rx", args = {"-c", "f.bin"}; break;
        case Ours::YmodemSend: program = "rb"; break;
        case Ours::YmodemReceive: program = "sb", args = {"--", "f.bin"}; break;
        case Ours::ZmodemSend: program = "rz", args = {"-b"}; break;
        case Ours::ZmodemReceive: program = "sz", args = {"-b", "--", "f.bin"}; break;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = SpawnLrzsz(program, args, theirs, far.slave);
        run.Begin("bench", [&](TransferLink& link, Clock& c) -> std::unique_ptr<Transfer> {
            const std::vector<std::string> path{ours + "/f.bin"};
            switch (which) {
            case Ours::XmodemSend: return std::make_unique<BlockSender>(BlockProtocol::Xmodem1K, path, link, c);
            case Ours::YmodemSend: return std::make_unique<BlockSender>(BlockProtocol::Ymodem, path, link, c);
            case Ours::YmodemReceive: return std::make_unique<BlockReceiver>(true, ours, "", link, c);
            case Ours::ZmodemSend: return std::make_unique<ZmodemChild>(path, "", link, c);
            case Ours::ZmodemReceive: return std::make_unique<ZmodemChild>(std::vector<std::string>(), ours, link, c);
            }
            return nullptr;
        });
        int code = -1;
        bool exited = false;
        auto nextStatus = std::chrono::steady_clock::now();
        auto nextTransfer = nextStatus;
        while (!(ended && exited) && std::chrono::steady_clock::now() - started < std::chrono::seconds(120)) {
            QCoreApplication::processEvents();
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextStatus) {
                char buffer[255]; // SerialPoll reads 255 bytes at a time until none wait
                for (ssize_t n; (n = ::read(near.slave, buffer, sizeof buffer)) > 0;)
                    run.BytesReceived(std::string_view(buffer, size_t(n)));
                nextStatus = now + std::chrono::milliseconds(kStatusTickMs);
            }
            if (run.Running() && now >= nextTransfer) {
                // The transfer's tick reads the port as well, as the terminal's does on a serial line.
                char buffer[255];
                for (ssize_t n; (n = ::read(near.slave, buffer, sizeof buffer)) > 0;)
                    run.BytesReceived(std::string_view(buffer, size_t(n)));
                run.Tick();
                nextTransfer = now + std::chrono::milliseconds(std::min(std::max<uint32_t>(1, run.DueIn()), kTransferPortReadMs));
            }
            ReapedNow(pid, exited, code);
            const auto next = std::min(nextStatus, run.Running() ? nextTransfer : nextStatus);
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
            if (wait > 0)
                ::usleep(useconds_t(std::min<int64_t>(wait, 5000)));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!exited)
            ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        Report(state, seconds, ok && exited && code == 0);
    }
}

// lrzsz against itself through the same line: the baseline.
void Lrzsz(benchmark::State& state, const char* sender, std::vector<std::string> senderArgs, const char* receiver,
           std::vector<std::string> receiverArgs)
{
    for (auto _ : state) {
        QTemporaryDir from, to;
        WriteTestFile(from.path().toStdString() + "/f.bin");
        Pty a, b;
        LineRelay line(a.master, b.master, kLineRate);
        const auto started = std::chrono::steady_clock::now();
        const pid_t in = SpawnLrzsz(receiver, receiverArgs, to.path().toStdString(), b.slave);
        const pid_t out = SpawnLrzsz(sender, senderArgs, from.path().toStdString(), a.slave);
        int inCode = -1, outCode = -1;
        bool inDone = false, outDone = false;
        while (!(inDone && outDone) && std::chrono::steady_clock::now() - started < std::chrono::seconds(120)) {
            ReapedNow(in, inDone, inCode);
            ReapedNow(out, outDone, outCode);
            ::usleep(2000);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (const auto& [pid, done] : {std::pair{in, inDone}, std::pair{out, outDone}})
            if (!done)
                ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        Report(state, seconds, inDone && outDone && inCode == 0 && outCode == 0);
    }
}

void Configure(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

BENCHMARK_CAPTURE(Tarnwick, Xmodem1K_to_rx, Ours::XmodemSend)->Apply(Configure);
BENCHMARK_CAPTURE(Lrzsz, sx_k_to_rx, "sx", {"-k", "--", "f.bin"}, "rx", {"-c", "f.bin"})->Apply(Configure);
BENCHMARK_CAPTURE(Tarnwick, Ymodem_to_rb, Ours::YmodemSend)->Apply(Configure);
BENCHMARK_CAPTURE(Tarnwick, Ymodem_from_sb, Ours::YmodemReceive)->Apply(Configure);
BENCHMARK_CAPTURE(Lrzsz, sb_to_rb, "sb", {"--", "f.bin"}, "rb", {})->Apply(Configure);
BENCHMARK_CAPTURE(Tarnwick, Zmodem_to_rz, Ours::ZmodemSend)->Apply(Configure);
BENCHMARK_CAPTURE(Tarnwick, Zmodem_from_sz, Ours::ZmodemReceive)->Apply(Configure);
BENCHMARK_CAPTURE(Lrzsz, sz_to_rz, "sz", {"-b", "--", "f.bin"}, "rz", {"-b"})->Apply(Configure);
