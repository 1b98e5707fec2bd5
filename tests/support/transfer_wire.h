// Two transfers joined back to back on one fake clock, with a line between
// them that may spoil what it carries: the fake end of every transfer test
// that needs no real peer. Time moves only when nothing is in flight, and
// then straight to the next timeout, so a minute of waiting costs nothing.
#pragma once

#include "support/fake_clock.h"
#include "transfer/transfer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// One direction of the line: what was written and not yet delivered.
class WireEnd final : public TransferLink {
public:
    bool Write(std::string_view bytes) override
    {
        if (!open)
            return false;
        queued.append(bytes);
        written.append(bytes);
        return true;
    }

    std::string queued;
    std::string written; // everything, for looking at afterwards
    bool open = true;
};

// What the line does to bytes on their way: the identity unless a test sets it.
using LineNoise = std::function<std::string(std::string)>;

class TransferWire {
public:
    WireEnd toReceiver; // the sender writes here
    WireEnd toSender;   // the receiver writes here
    FakeClock clock;
    LineNoise noiseToReceiver;
    LineNoise noiseToSender;
    // Called with the elapsed ms before each step: lets a test act mid-transfer.
    std::function<void(uint64_t)> onStep;

    // Runs both until neither runs or `limitMs` of fake time have passed.
    void Run(Transfer& sender, Transfer& receiver, uint64_t limitMs = 30 * 60 * 1000)
    {
        const uint32_t start = clock.Now();
        receiver.Start();
        sender.Start();
        while ((sender.Running() || receiver.Running()) && clock.MsSince(start) < limitMs) {
            if (onStep)
                onStep(clock.MsSince(start));
            const bool moved = Deliver(toReceiver, receiver, noiseToReceiver) | Deliver(toSender, sender, noiseToSender);
            sender.Tick();
            receiver.Tick();
            if (!moved && toReceiver.queued.empty() && toSender.queued.empty())
                clock.Advance(std::max<uint32_t>(1, std::min(Due(sender), Due(receiver))));
        }
    }

private:
    static uint32_t Due(const Transfer& t) { return t.Running() ? std::min<uint32_t>(t.TickDueIn(), 60000) : 60000; }

    static bool Deliver(WireEnd& from, Transfer& to, const LineNoise& noise)
    {
        if (from.queued.empty())
            return false;
        std::string bytes;
        bytes.swap(from.queued);
        if (noise)
            bytes = noise(std::move(bytes));
        if (to.Running())
            to.Feed(bytes);
        return true;
    }
};

// Test files: random bytes that hold every byte value (SUB, CAN, XON, XOFF,
// DLE, ESC among them) once the file is 256 bytes or longer.
inline std::string TestBytes(size_t size, uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i < 256 && size >= 256 ? i : random());
    std::shuffle(bytes.begin(), bytes.end(), random);
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What an XMODEM receiver keeps of `sent`: the bytes and the SUB padding of
// the last block (XMODEM carries no length). With `longBlocks`, 1K blocks
// until what is left fits in a 128-byte one.
inline std::string WithXmodemPadding(const std::string& sent, bool longBlocks = false)
{
    size_t framed = 0;
    for (size_t left = sent.size(); left > 0;) {
        const size_t block = longBlocks && left > 128 ? 1024 : 128;
        framed += block;
        left -= std::min(left, block);
    }
    return sent + std::string(framed - sent.size(), '\x1A');
}
