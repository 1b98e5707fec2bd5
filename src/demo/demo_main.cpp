// tarnwick-demo: the demo BASIC machine served over TCP or a pseudo-terminal,
// until Ctrl+C, SIGTERM or (with --exit-on-eof) the end of standard input.
#include "demo/demo_options.h"
#include "demo/demo_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

uint32_t MilliTick()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Written whole under another name first, so that a parent watching for the
// file never reads half a number.
bool WritePortFile(const std::string& path, uint16_t port)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<DemoOptions> options = ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "tarnwick-demo: %s\nTry tarnwick-demo --help.\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(DemoHelp().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs("tarnwick-demo " TARNWICK_VERSION "\n", stdout);
        return 0;
    }

    // A terminal that goes away mid-write must end its session, not the demo.
    std::signal(SIGPIPE, SIG_IGN);
    // The stop signals are let through only while the loop waits, so none
    // can slip in between a look at the flag and the wait.
    sigset_t stops, waitMask;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGHUP);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);

    MachineOptions machine;
    machine.echoMs = options->echoMs;
    DemoServer server(machine, MilliTick);
    const bool serving = options->pty ? server.OpenPty(error) : server.Listen(options->listen, error);
    if (!serving) {
        std::fprintf(stderr, "tarnwick-demo: %s\n", error.c_str());
        return 1;
    }
    // The file first: a parent that has read the line may look for it.
    if (!options->portFile.empty() && !WritePortFile(options->portFile, server.Port())) {
        std::fprintf(stderr, "tarnwick-demo: cannot write the port to %s\n", options->portFile.c_str());
        return 1;
    }
    if (options->pty) {
        std::printf("tarnwick-demo: serving on %s\n", server.PtyPath().c_str());
        std::printf("In Tarnwick hold Shift while choosing CONNECT and enter %s:38400\n", server.PtyPath().c_str());
        std::printf("or start Tarnwick with: tarnwick %s\n", server.PtyPath().c_str());
    } else {
        std::printf("tarnwick-demo: listening on %s\n", server.Address().c_str());
        std::printf("In Tarnwick choose CONNECT, the network page, and enter %s\n", server.Address().c_str());
        std::printf("or start Tarnwick with: tarnwick %s\n", server.Address().c_str());
        const std::string host = options->listen.substr(0, options->listen.rfind(':'));
        if (host != "127.0.0.1" && host != "localhost" && host != "[::1]")
            std::printf("Note: not only this computer may connect: anyone who reaches %s can.\n", host.c_str());
    }
    std::printf("Ctrl+C here ends the demo.\n");
    std::fflush(stdout);
    if (options->exitOnEof)
        server.WatchForEnd(STDIN_FILENO);

    while (!stopSignal && !server.LifelineEnded())
        server.Service(-1, &waitMask);
    return 0;
}
