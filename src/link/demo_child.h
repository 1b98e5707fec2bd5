// The demo BASIC machine (the tarnwick-demo program) run as a child process:
// started on a free loopback port, its address read from the first line it
// prints, and ended with the terminal. It holds the child's standard input, so
// the child also ends when this program ends in any other way.
#pragma once

#include "link/network_link.h"

#include <QString>
#include <memory>
#include <optional>

class QProcess;

class DemoChild {
public:
    // What the program is called, beside tarnwick.
    static const QString kProgramName;
    // How long the child may take to say where it listens.
    static constexpr int kStartMs = 5000;

    DemoChild();
    ~DemoChild();
    DemoChild(const DemoChild&) = delete;
    DemoChild& operator=(const DemoChild&) = delete;

    // Starts `program` (a child still running is ended first) and waits until
    // it says where it listens. Empty when it cannot be started, ends first or
    // says nothing in time; `why` then holds one line saying so.
    std::optional<NetworkTarget> Start(const QString& program, QString& why);
    // Closes its standard input, which ends it, and kills it if it is still
    // there a second later. Nothing when none runs.
    void End();
    bool Running() const;
    // The child's process id while it runs, else 0.
    qint64 ProcessId() const;

private:
    std::unique_ptr<QProcess> process_;
};
