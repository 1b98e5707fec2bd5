// For tests that drive real links: which link a parameterised test runs on,
// waiting on the event loop for what sockets, pseudo-terminals and the USB
// watch thread do, and taking everything a serial link has waiting.
#pragma once

#include "link/serial_link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

enum class Link { Serial, Network };

inline std::string LinkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Serial ? "Serial" : "Network";
}

// Turns the event loop until `ready()` holds. The heartbeat wakes the loop
// when no event comes, so that work on another thread is seen without a busy
// spin; the limit only keeps a broken build from hanging.
template <typename Ready>
bool WaitFor(Ready ready, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    QTimer heartbeat;
    heartbeat.start(5);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Everything SerialRead hands over until it says nothing more is waiting.
inline std::vector<uint8_t> ReadAll(SerialLink& link)
{
    std::vector<uint8_t> got;
    ShortString buf;
    while (link.SerialRead(buf))
        got.insert(got.end(), buf.begin(), buf.end());
    return got;
}
