// The demo BASIC machine driven the way a terminal drives it, on a clock the
// test moves: bytes typed in, everything the machine sent back read out.
// Time moves only from one wake-up the machine asks for to the next.
#pragma once

#include "demo/basic_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

class BasicSession {
public:
    // Echo at once, so a table row is about what the machine says.
    static MachineOptions Instant(MachineOptions options = {})
    {
        options.echoMs = 0;
        return options;
    }

    explicit BasicSession(MachineOptions options = Instant(), uint32_t start = 1000) : machine(options), now(start)
    {
        machine.Start(now);
        banner = machine.Output().Take();
    }

    // Bytes arriving now; then the machine runs until it has nothing left
    // to do within `ms`, or has been given `runs` slices.
    std::string Type(std::string_view bytes, uint32_t ms = 0, int runs = 1000)
    {
        EXPECT_EQ(machine.Receive(bytes, now), bytes.size()) << "the machine did not take every byte";
        return Settle(ms, runs);
    }

    std::string Settle(uint32_t ms = 0, int runs = 1000)
    {
        const uint32_t end = now + ms;
        std::string out;
        for (int run = 0; run < runs; ++run) {
            machine.Run(now);
            out += machine.Output().Take();
            const std::optional<uint32_t> wake = machine.WakeAt();
            if (!wake)
                break;
            if (int32_t(*wake - end) > 0) {
                now = end;
                machine.Run(now);
                out += machine.Output().Take();
                break;
            }
            now = *wake;
        }
        return out;
    }

    // A line and Enter; what came back after the line's own echo.
    std::string Enter(std::string_view line, uint32_t ms = 0, int runs = 1000)
    {
        const std::string out = Type(std::string(line) + "\r", ms, runs);
        const std::string echo = std::string(line) + "\r\n";
        EXPECT_EQ(out.substr(0, echo.size()), echo) << "the line was not echoed as typed";
        return out.substr(std::min(echo.size(), out.size()));
    }

    // Numbered lines typed in, as a program is.
    void Program(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            EXPECT_EQ(Enter(line), "") << line;
    }

    BasicMachine machine;
    uint32_t now;
    std::string banner;
};
