// The program's command line, read before any window system is opened, so
// that --help and --version work without a display and a malformed argument
// ends the program before a window shows.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    // Set when the program ends here, with this exit code, without a window.
    std::optional<int> exitCode;
    QString out; // for standard output
    QString err; // for standard error
};

// `arguments` as main receives them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments);

// "tarnwick 0.1"
QString VersionLine();
