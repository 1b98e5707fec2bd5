// Throughput through Debian's ser2net, the board at a pseudo-terminal behind
// it: 8 MiB each way at once through the raw tcp accepter and through telnet
// with RFC 2217, in one run, so that the telnet layer's cost shows as the
// share "rfc2217/raw" of the raw figure (1.0: none). ser2net's start and the
// negotiation are outside the timing.
#include "link/network_link.h"
#include "platform/clock.h"
#include "support/ser2net.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr size_t kBytes = 8 << 20;

// MiB a second, both ways together; 0 when the bytes did not all arrive.
double Throughput(Ser2net::Accepter accepter, const char* target, QString& why)
{
    PtyPair pty;
    Ser2net server;
    why = server.Start(accepter, pty);
    if (!why.isEmpty())
        return 0;
    LinkStatus status;
    ReceiveRing ring;
    SteadyClock clock;
    NetworkLink link(status, ring, clock);
    link.Open(*ParseNetworkTarget(QString::fromLatin1(target).arg(server.Port())));
    status.LinkState = NetworkOnline;
    if (!WaitFor([&] { return link.Active() && !link.NeedsTick(); }, 5000)) {
        why = QStringLiteral("no connection to ser2net");
        return 0;
    }
    const std::string toBoard = Payload(kBytes, 1);
    const std::string toTerminal = Payload(kBytes, 2);
    const auto start = std::chrono::steady_clock::now();
    const auto [atBoard, atTerminal] = BothWays(link, ring, pty, toBoard, toTerminal);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (atBoard != toBoard || atTerminal != toTerminal) {
        why = QStringLiteral("the bytes did not arrive as sent");
        return 0;
    }
    return 2.0 * kBytes / (1 << 20) / took.count();
}

void BM_SerialServerThroughput(benchmark::State& state)
{
    if (Ser2net::Program().isEmpty()) {
        state.SkipWithError(Ser2net::kMissing);
        return;
    }
    double raw = 0, rfc2217 = 0;
    QString why;
    for (auto _ : state) {
        raw = Throughput(Ser2net::Accepter::Tcp, "127.0.0.1:%1", why);
        if (why.isEmpty())
            rfc2217 = Throughput(Ser2net::Accepter::Rfc2217, "rfc2217://127.0.0.1:%1:115200:8N1", why);
    }
    if (!why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    state.counters["raw_MiB/s"] = raw;
    state.counters["rfc2217_MiB/s"] = rfc2217;
    state.counters["rfc2217/raw"] = rfc2217 / raw;
}
BENCHMARK(BM_SerialServerThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
