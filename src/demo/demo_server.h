// Serves the demo BASIC machine to one terminal at a time: over TCP
// (loopback unless another address is given) or on a pseudo-terminal whose
// slave the terminal opens as its serial port. Every connection meets a
// machine fresh from power-on. One poll loop moves the bytes and gives the
// machine its slices; the time comes from the caller's clock, so tests drive
// server and terminal with one fake clock.
#pragma once

#include "demo/basic_machine.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DemoServer {
public:
    using Clock = std::function<uint32_t()>; // a millisecond tick

    DemoServer(MachineOptions machine, Clock clock);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // "host:port" (an IPv6 host in brackets); port 0 takes a free one. False
    // with `error` set when it cannot be used.
    bool Listen(const std::string& address, std::string& error);
    // A new pseudo-terminal, its slave set raw; serving starts when a
    // terminal opens the slave and ends when it closes it.
    bool OpenPty(std::string& error);

    // Where a terminal reaches it: "127.0.0.1:2323", or the slave's path.
    std::string Address() const;
    uint16_t Port() const { return port_; }
    const std::string& PtyPath() const { return ptyPath_; }

    // One pass of the loop: waits at most `waitMs` (-1: as long as nothing
    // happens) for the link or the machine, moves the bytes both ways and
    // runs the machine. `waitMask` is the signal mask to wait under, so a
    // signal blocked elsewhere ends the wait.
    void Service(int waitMs, const sigset_t* waitMask = nullptr);

    // Standard input, or another descriptor: when its far end closes, the
    // server is told to end (a parent holding a pipe to it has gone).
    void WatchForEnd(int fd) { lifeline_ = fd; }
    bool LifelineEnded() const { return lifelineEnded_; }

    bool Connected() const { return session_ != nullptr; }
    // The machine of the connection, while there is one.
    BasicMachine* Session() { return session_.get(); }
    // Connections served, the refused ones not counted.
    uint64_t Sessions() const { return sessions_; }

private:
    void StartSession();
    void EndSession();
    void Accept();
    void Read(short events);
    void Write();
    bool SlaveHeld() const;
    int MachineTimeout() const;

    MachineOptions machineOptions_;
    Clock clock_;
    int listener_ = -1;
    int peer_ = -1; // the accepted socket, or the pty master while a terminal holds the slave
    int master_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    std::string ptyPath_;
    int lifeline_ = -1;
    bool lifelineEnded_ = false;
    std::unique_ptr<BasicMachine> session_;
    uint64_t sessions_ = 0;
};
