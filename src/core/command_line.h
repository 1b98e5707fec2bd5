// The program's command line, read before any window system is opened, so
// that --help and --version work without a display and a malformed argument
// ends the program before a window shows. It also says what to connect to
// once the window shows, and where to log what the screen shows.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the program connects to once its window is shown, and the file it
// logs to from then on.
struct StartTarget {
    enum class Kind { None, Serial, Network, Demo, Replay };
    Kind kind = Kind::None;
    // Serial: port[:rate[:line]], without "serial:" in front. Network:
    // host:port or [v6 address]:port, with telnet:// or rfc2217:// in front
    // for a serial server, as given.
    QString text;
    // Replay: the recording in `text`, replayed at this speed (0: at once).
    int replaySpeed = 1;
    // Empty: no log. Else the file the log starts in, created or emptied,
    // as LOG to file starts one.
    QString logPath;
    // --utf8: received bytes read as UTF-8 for this session, whatever is stored.
    bool utf8 = false;

    bool operator==(const StartTarget&) const = default;
};

struct CommandLine {
    // Set when the program ends here, with this exit code, without a window.
    std::optional<int> exitCode;
    QString out; // for standard output
    QString err; // for standard error
    StartTarget start;
};

// `arguments` as main receives them, the program's name first. A target
// that starts with "/", "tty" or "serial:" is a serial port, any other a
// network target; one that its parser refuses ends the program with exit
// code 2 and the reason on one line.
CommandLine ParseCommandLine(const QStringList& arguments);

// "tarnwick 0.1"
QString VersionLine();
