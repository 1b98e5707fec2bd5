/*
 * Turns the program's arguments into one CommandLine: either text with an exit code, or a target
 * to start with. ParseCommandLine declares the options, lets Qt split the arguments, then tests
 * them step by step; the first test that applies returns, so their order decides which answer
 * wins. Failures leave through Refused and starts through Starting, which adds the log path and
 * the UTF-8 choice alike for each kind. A positional target goes through ReadTarget, which uses
 * the link parsers only to validate and passes the text on.
 */
#include "core/command_line.h"

#include "core/session_replay.h"
#include "link/network_link.h"
#include "link/serial_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <array>

namespace {

constexpr int kBadArgument = 2;

// Qt's own options, which QApplication takes off the command line after this
// has read it. Known here so that they are not refused, and kept out of the help.
struct QtOption {
    const char* name;
    // Must be right for each entry: if "platform" were declared without a value, the "offscreen"
    // of "-platform offscreen" would be left over as a positional argument and be taken for the
    // target.
    bool takesValue;
};
constexpr std::array<QtOption, 15> kQtOptions = {{
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true},    {"qwindowicon", true},   {"display", true},
    {"geometry", true},     {"style", true},              {"stylesheet", true},    {"session", true},
    {"reverse", false},     {"nograb", false},            {"dograb", false},
}};

const QString kOptionsHint = QStringLiteral(" (tarnwick --help lists the options)\n");
const QString kTargetsHint = QStringLiteral(" (tarnwick --help lists the targets)\n");
const QString kSerialPrefix = QStringLiteral("serial:");

// The help's last part: what the parser's own column has no room for.
const QString kTargetsHelp = QStringLiteral(
    "\n"
    "Targets:\n"
    "  A target that starts with /, tty or serial: is a serial port,\n"
    "  PORT[:RATE[:LINE]]: ttyUSB0:115200, /dev/ttyACM0,\n"
    "  serial:/dev/serial/by-id/...:9600, ttyUSB0:9600:7E1 or\n"
    "  ttyUSB0:115200:8N1:rtscts. A PORT that is not a path is under /dev/;\n"
    "  without a RATE the port opens at the rate last used, or 38400.\n"
    "  Any other target is a computer on the network: host:port or\n"
    "  [v6 address]:port, raw bytes both ways; telnet://host:port for a\n"
    "  telnet server; rfc2217://host:port[:RATE[:LINE]] for a serial server\n"
    "  (ser2net's telnet(rfc2217) accepter, for one), which the rate and the\n"
    "  line then set: rfc2217://lab:2001:19200:8N2:rtscts.\n");

// Setting the exit code is what makes this an ending rather than a start. The hint brings the
// closing newline, so the reason is passed without one.
CommandLine Refused(const QString& reason, const QString& hint)
{
    return {.exitCode = kBadArgument, .out = {}, .err = QStringLiteral("tarnwick: ") + reason + hint, .start = {}};
}

// A start with its window: `target`, the log from the start when `logPath`
// is not empty, and UTF-8 for the session when `utf8`.
CommandLine Starting(StartTarget target, const QString& logPath, bool utf8)
{
    target.logPath = logPath;
    target.utf8 = utf8;
    // The exit code stays empty, which tells the caller to go on and open the window.
    return {.exitCode = {}, .out = {}, .err = {}, .start = target};
}

// The kind of `text` as its first characters say, read by the parser of
// that kind. Empty, with `why` set, for a target that parser refuses.
std::optional<StartTarget> ReadTarget(const QString& text, QString& why)
{
    const bool prefixed = text.startsWith(kSerialPrefix);
    // This test comes before the network one, so a name that starts with tty is read as a port
    // even when it has the form host:port.
    if (prefixed || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("tty"))) {
        // The prefix is dropped here, so serial:ttyUSB0:9600 is handed on as ttyUSB0:9600, the
        // form StartTarget promises.
        const QString serial = prefixed ? text.mid(kSerialPrefix.size()) : text;
        if (serial.isEmpty()) {
            why = QStringLiteral("no port after serial:");
            return std::nullopt;
        }
        // A port alone opens at the stored rate; with a colon it is a whole
        // target, as the Shift box takes one.
        if (serial.contains(QLatin1Char(':')) && !ParseSerialTarget(serial, {}, &why))
            return std::nullopt;
        return StartTarget{.kind = StartTarget::Kind::Serial, .text = serial};
    }
    // Caught ahead of the network parser so that a bare word such as "lab" gets a message naming
    // both kinds of target.
    if (!text.contains(QLatin1Char(':'))) {
        why = QStringLiteral("no target of either kind: a serial port starts with /, tty or serial:, "
                             "a computer on the network is host:port");
        return std::nullopt;
    }
    // Only the verdict is used; the parsed parts are discarded and the target travels on as the
    // text given. On refusal the parser's reason in `why` becomes the error line.
    if (!ParseNetworkTarget(text, &why))
        return std::nullopt;
    return StartTarget{.kind = StartTarget::Kind::Network, .text = text};
}

} // namespace

QString VersionLine()
{
    // The two literals are joined by the compiler, so TARNWICK_VERSION must be defined as a quoted
    // string.
    return QStringLiteral("tarnwick " TARNWICK_VERSION);
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options come with one dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("A terminal for small computers on a serial line or a TCP connection:\n"
                       "an 80 x 24 VT text screen with a graphics overlay the remote side draws on."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Starts the demo BASIC machine, tarnwick-demo, and connects to "
                                                 "it; it ends when Tarnwick ends."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Logs what the screen shows to <file> from the start, as LOG "
                                                "to file does; STOP logging ends it."),
                                 QStringLiteral("file"));
    const QCommandLineOption replay(QStringLiteral("replay"),
                                    QStringLiteral("Replays the session recorded in <file> (\"record session…\" "
                                                   "writes one), offline."),
                                    QStringLiteral("file"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("The replay's speed: 1, 2, 4 or 16 times, or 0 for all at once "
                                                  "(1 unless given)."),
                                   QStringLiteral("N"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(demo);
    const QCommandLineOption utf8(QStringLiteral("utf8"),
                                  QStringLiteral("Reads the received bytes as UTF-8 for this session, as "
                                                 "\"characters: UTF-8\" does, without storing the choice."));
    // The help lists options in the order they are added, not the order they are declared, so
    // --utf8 appears after --log.
    parser.addOption(log);
    parser.addOption(utf8);
    parser.addOption(replay);
    parser.addOption(speed);
    parser.addPositionalArgument(QStringLiteral("TARGET"),
                                 QStringLiteral("The serial port or the computer on the network to connect to "
                                                "at start."),
                                 QStringLiteral("[TARGET]"));
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse() only reports an error, where process() would print it and end the program itself;
    // this way the caller keeps control of the output and the exit code.
    if (!parser.parse(arguments))
        return Refused(parser.errorText(), kOptionsHint);
    // Help and version are answered before the combinations are checked, so "--help --speed 4"
    // still prints the help and ends with 0. An unknown option has already been refused by then.
    if (parser.isSet(help)) {
        // The parser would name the program by how it was started, or not at
        // all before an application exists.
        QString text = parser.helpText();
        // Replaces everything up to the first newline, the parser's own usage line, and keeps the
        // rest of its text.
        text = QStringLiteral("Usage: tarnwick [options] [TARGET]") + text.mid(text.indexOf(QLatin1Char('\n')));
        return {.exitCode = 0, .out = text + kTargetsHelp, .err = {}, .start = {}};
    }
    if (parser.isSet(version))
        return {.exitCode = 0, .out = VersionLine() + QLatin1Char('\n'), .err = {}, .start = {}};

    const QString logPath = parser.value(log);
    // An empty name can be given, as in --log "". Starting takes an empty path to mean no log, so
    // without this test the request would be dropped silently.
    if (parser.isSet(log) && logPath.isEmpty())
        return Refused(QStringLiteral("--log needs the name of the file to log to"), kOptionsHint);

    const QStringList targets = parser.positionalArguments();
    // Both texts go in through one arg() call, which fills the places in a single pass, so a "%2"
    // inside the first target is not replaced by the second.
    if (targets.size() > 1)
        return Refused(QStringLiteral("one target at most, not both '%1' and '%2'").arg(targets[0], targets[1]),
                       kTargetsHint);
    // Tested before the replay branch, since nothing past that branch looks at the speed and it
    // would be ignored without a word.
    if (parser.isSet(speed) && !parser.isSet(replay))
        return Refused(QStringLiteral("--speed is the speed of a --replay"), kOptionsHint);
    if (parser.isSet(replay)) {
        const QString file = parser.value(replay);
        if (parser.isSet(demo))
            return Refused(QStringLiteral("--replay shows a recording offline and takes no --demo"), kOptionsHint);
        if (!targets.isEmpty())
            return Refused(QStringLiteral("--replay shows a recording offline and takes no target, not '%1'")
                               .arg(targets[0]),
                           kOptionsHint);
        if (file.isEmpty())
            return Refused(QStringLiteral("--replay needs the name of the recording to replay"), kOptionsHint);
        // A directory fails this test too, not only a missing path.
        if (!QFileInfo(file).isFile())
            return Refused(QStringLiteral("--replay: there is no file '%1'").arg(file), kOptionsHint);
        // toInt gives 0 for text that is no number, and 0 is itself a speed (all at once). This
        // flag tells "--speed fast" from "--speed 0". It stays false when no speed was given,
        // hence the isSet in the test below.
        bool number = false;
        const int chosen = parser.isSet(speed) ? parser.value(speed).toInt(&number) : 1;
        if (parser.isSet(speed) && (!number || !ValidReplaySpeed(chosen)))
            return Refused(QStringLiteral("--speed takes 1, 2, 4, 16 or 0 (at once), not '%1'").arg(parser.value(speed)),
                           kOptionsHint);
        return Starting({.kind = StartTarget::Kind::Replay, .text = file, .replaySpeed = chosen}, logPath,
                        parser.isSet(utf8));
    }
    // A replay has returned by now, so the only conflict left for the demo is a target.
    if (parser.isSet(demo)) {
        if (!targets.isEmpty())
            return Refused(QStringLiteral("--demo connects to a machine of its own and takes no target, "
                                          "not '%1'")
                               .arg(targets[0]),
                           kOptionsHint);
        return Starting({.kind = StartTarget::Kind::Demo, .text = {}}, logPath, parser.isSet(utf8));
    }
    // No target is no error: the window starts with kind None, and --log and --utf8 still take
    // effect.
    if (targets.isEmpty())
        return Starting({}, logPath, parser.isSet(utf8));
    QString why;
    const std::optional<StartTarget> target = ReadTarget(targets[0], why);
    // The hint here points to the list of targets in the help, as the fault lies in the target's
    // form and not in an option.
    if (!target)
        return Refused(QStringLiteral("'%1': %2").arg(targets[0], why), kTargetsHint);
    return Starting(*target, logPath, parser.isSet(utf8));
}
