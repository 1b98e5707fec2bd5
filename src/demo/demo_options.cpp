/*
 * Turns the command line into a DemoOptions, or into a message about the first argument that
 * cannot be used. One table drives both the parser and the help: the parser finds an argument's
 * row by name and calls the row's function to store the value, and the help is laid out from the
 * same rows in table order. A row's function sees its own value alone, so a rule that joins two
 * options is checked after the last argument has been read.
 */
#include "demo/demo_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace {

// In milliseconds. The help and the error message of --echo-ms spell the number out, so they have
// to change with it.
constexpr uint32_t kSlowestEcho = 1000;

// The views point at string literals and the functions are lambdas without captures, which lets
// the whole table be constexpr.
struct OptionRow {
    std::string_view name;
    std::string_view value; // the value's name in the help; empty: a flag
    std::string_view help;
    // False, with `error` set, when the value cannot be used.
    bool (*apply)(DemoOptions& options, const std::string& value, std::string& error);
};

// clang-format off
constexpr std::array kOptions{
    OptionRow{"--listen", "ADDRESS:PORT",
        "serve over TCP (default 127.0.0.1:2323). Only\n"
        "this computer can connect unless another address\n"
        "is given, such as 0.0.0.0:2323. Port 0 takes a\n"
        "free port.",
        [](DemoOptions& o, const std::string& v, std::string&) { o.listen = v; return true; }},
    OptionRow{"--pty", "",
        "serve on a new pseudo-terminal instead, and print\n"
        "its path. In Tarnwick hold Shift while choosing\n"
        "CONNECT and enter PATH:38400.",
        [](DemoOptions& o, const std::string&, std::string&) { o.pty = true; return true; }},
    OptionRow{"--echo-ms", "N",
        "handle each received byte N ms after the one\n"
        "before it, as a slow interpreter would, so that a\n"
        "paste waits for the echo (default 3, 0 to 1000)",
        [](DemoOptions& o, const std::string& v, std::string& error) {
            uint32_t ms = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), ms);
            // Three tests, as from_chars stops quietly at the first character that is no digit:
            // "5ms" yields 5 with r.ptr short of the end. An empty value, "-1" or a number beyond
            // 32 bits sets r.ec.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || ms > kSlowestEcho) {
                error = "--echo-ms takes a whole number of milliseconds from 0 to 1000, not \"" + v + "\"";
                return false;
            }
            o.echoMs = ms;
            return true; }},
    OptionRow{"--port-file", "FILE",
        "once listening, write the TCP port to FILE (for a\n"
        "parent process that asked for port 0)",
        [](DemoOptions& o, const std::string& v, std::string&) { o.portFile = v; return true; }},
    OptionRow{"--exit-on-eof", "",
        "end when standard input reaches its end: a parent\n"
        "process holding the other end of a pipe ends the\n"
        "demo by closing it, or by ending itself",
        [](DemoOptions& o, const std::string&, std::string&) { o.exitOnEof = true; return true; }},
    OptionRow{"--help", "",
        "show this help and end",
        [](DemoOptions& o, const std::string&, std::string&) { o.help = true; return true; }},
    OptionRow{"--version", "",
        "show the version and end",
        [](DemoOptions& o, const std::string&, std::string&) { o.version = true; return true; }},
};
// clang-format on

const OptionRow* FindOption(std::string_view name)
{
    for (const OptionRow& row : kOptions)
        if (row.name == name)
            return &row;
    return nullptr;
}

} // namespace

// Takes "--name=value" and "--name value" alike. An option given twice keeps the later value, and
// --help does not cut the parse short: a bad argument after it still gives the error.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error)
{
    DemoOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const size_t equals = arg.find('=');
        // Without a '=' `equals` is npos and the whole argument is the name. The first '=' splits,
        // so "--port-file=a=b" names the file "a=b".
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = FindOption(name);
        if (!row) {
            error = "unknown option \"" + arg + "\"";
            return std::nullopt;
        }
        std::string value;
        if (row->value.empty()) {
            if (equals != std::string::npos) {
                error = std::string(row->name) + " takes no value";
                return std::nullopt;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like; moving `i` on keeps the loop
            // from reading it again as an option.
            value = args[++i];
        } else {
            error = std::string(row->name) + " needs " + std::string(row->value);
            return std::nullopt;
        }
        if (!row->apply(options, value, error))
            return std::nullopt;
    }
    // Tested after the loop so that the order of the two options does not matter.
    if (options.pty && !options.portFile.empty()) {
        error = "--port-file is for TCP; with --pty the path is printed";
        return std::nullopt;
    }
    return options;
}

std::string DemoHelp()
{
    std::string text = "Usage: tarnwick-demo [OPTION]...\n"
                       "A small BASIC machine to connect Tarnwick to, to try it without a board.\n"
                       "It serves one terminal at a time; each connection meets a machine fresh\n"
                       "from power-on. In the machine DIR lists its programs, LOAD \"GRAPHICS\"\n"
                       "then RUN draws on Tarnwick's graphics layer, and Ctrl+C stops a program.\n\n";
    constexpr size_t kHelpColumn = 26;
    for (const OptionRow& row : kOptions) {
        std::string head = "  " + std::string(row.name);
        if (!row.value.empty())
            head += " " + std::string(row.value);
        // "  --listen ADDRESS:PORT" is 23 characters and is padded to 26. A head of 25 or more
        // would pass the column, so its help starts on the next line instead.
        head.resize(std::max(head.size() + 2, kHelpColumn), ' ');
        if (head.size() > kHelpColumn)
            head += "\n" + std::string(kHelpColumn, ' ');
        std::string_view help = row.help;
        text += head;
        for (size_t line = 0; !help.empty(); ++line) {
            // The last line of a help text has no LF: find gives npos, held to the size here, and
            // the step past the LF below is held likewise, so the view ends up empty and the loop
            // ends.
            const size_t end = std::min(help.find('\n'), help.size());
            if (line > 0)
                text += std::string(kHelpColumn, ' ');
            text += std::string(help.substr(0, end)) + "\n";
            help.remove_prefix(std::min(end + 1, help.size()));
        }
    }
    return text;
}
