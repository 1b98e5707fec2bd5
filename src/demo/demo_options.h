// The tarnwick-demo command line: where to serve, how slowly to echo, and
// how a parent process learns the port and ends the demo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DemoOptions {
    std::string listen = "127.0.0.1:2323";
    bool pty = false;
    uint32_t echoMs = 3;
    std::string portFile; // empty: none
    bool exitOnEof = false;
    bool help = false;
    bool version = false;
};

// The options after the program's name. Nothing, and `error` saying what is
// wrong, for an unknown option or a bad value.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error);

// What --help prints.
std::string DemoHelp();
