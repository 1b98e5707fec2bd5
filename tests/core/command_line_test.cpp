// The command line as the program reads it before any window opens: what
// each argument prints, to which stream, and with which exit code; and the
// target, serial or network, or the demo, that each start connects to, and
// the log it starts.
#include "core/command_line.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on two targets fails, so it
// stays outside the unnamed namespace below. Without it a mismatch would print as raw bytes.
// Serial("ttyS0") prints as Serial "ttyS0".
void PrintTo(const StartTarget& target, std::ostream* os)
{
    // Indexed by the enumerator's value, so the names follow the order of StartTarget::Kind, and a
    // kind added there needs its name here at the same place.
    static const char* const kinds[] = {"None", "Serial", "Network", "Demo", "Replay"};
    *os << kinds[static_cast<int>(target.kind)] << " \"" << target.text.toStdString() << '"';
    // The speed has a meaning for a replay alone, so the other kinds print without it. A replay at
    // 16 with a log ends in: at speed 16 logging to "shown.txt".
    if (target.kind == StartTarget::Kind::Replay)
        *os << " at speed " << target.replaySpeed;
    if (!target.logPath.isEmpty())
        *os << " logging to \"" << target.logPath.toStdString() << '"';
    if (target.utf8)
        *os << " in UTF-8";
}

namespace {

using Kind = StartTarget::Kind;

// The fields not named here keep their defaults, so a row that expects Serial(...) also expects no
// log and no UTF-8. The text is what should be left after parsing: without a leading serial:, but
// with the rate and line still attached.
StartTarget Serial(const char* text)
{
    return {.kind = Kind::Serial, .text = QString::fromLatin1(text)};
}
StartTarget Network(const char* text)
{
    return {.kind = Kind::Network, .text = QString::fromLatin1(text)};
}
const StartTarget kDemo{.kind = Kind::Demo, .text = {}};
// The default StartTarget serves twice: as the start without arguments, and, through the default
// of Case::start, as what a refused command line must leave behind.
const StartTarget kOffline{};

// Filled by position in the tables below. The start comes last and has a default, so that rows
// which print or refuse can leave it out; Check compares it all the same.
struct Case {
    const char* what;
    QStringList arguments; // after the program's name
    // Without a value the program goes on to its window. In these tables 0 goes with the help and
    // version texts and 2 with a command line that is refused.
    std::optional<int> exitCode;
    // Only the beginning is compared, so the long help text can change without touching the
    // tables.
    QString outStarts; // empty: nothing on standard output
    QString err;       // exactly, empty: nothing on standard error
    StartTarget start = {};
};

// Uses EXPECT throughout and no ASSERT, so one wrong field does not hide the others and the
// caller's loop goes on to its next row.
void Check(const Case& c)
{
    // The rows share the expectations below, so a failure's line number does not tell which row it
    // was; this adds the row's name to the message.
    SCOPED_TRACE(c.what);
    // The program's name goes first, as in argv. It is given with its folder while the expected
    // messages begin with plain "tarnwick:", so the path must not show up in them.
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tarnwick")} + c.arguments);
    EXPECT_EQ(line.exitCode, c.exitCode);
    // Every string starts with the empty string, so a row that expects no output needs a check of
    // its own; startsWith would pass whatever was printed.
    if (c.outStarts.isEmpty())
        EXPECT_TRUE(line.out.isEmpty()) << line.out.toStdString();
    else
        EXPECT_TRUE(line.out.startsWith(c.outStarts)) << line.out.toStdString();
    EXPECT_EQ(line.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(line.start, c.start);
    // The text already equals the row's here, so this holds the tables themselves to the rule that
    // a refusal is a single line with its newline.
    if (!line.err.isEmpty()) {
        EXPECT_EQ(line.err.count(QLatin1Char('\n')), 1) << "one line";
    }
}

// The message for a target that cannot be used; it points to the list of targets, where a wrong
// option points to the list of options. Both values go into one arg call, which replaces them in a
// single pass, so a '%' sequence inside the target would not be taken for a place to fill.
QString TargetRefused(const char* target, const char* why)
{
    return QStringLiteral("tarnwick: '%1': %2 (tarnwick --help lists the targets)\n")
        .arg(QLatin1String(target), QLatin1String(why));
}

TEST(CommandLine, EachArgumentPrintsAndEndsOrStartsTheProgram)
{
    // Several rows fix an order of precedence: help beats version, and either one ends with 0 even
    // beside a target that would be refused with 2. In the rows with Qt's options, "offscreen" and
    // "fusion" must be taken as values of the options before them, or they would be read as
    // targets.
    const Case cases[] = {
        {"no argument starts the program offline", {}, std::nullopt, {}, {}, kOffline},
        {"--version", {"--version"}, 0, QStringLiteral("tarnwick ") + QStringLiteral(TARNWICK_VERSION) + "\n", {}},
        {"-v", {"-v"}, 0, QStringLiteral("tarnwick "), {}},
        {"--help", {"--help"}, 0, QStringLiteral("Usage: tarnwick [options] [TARGET]\n"), {}},
        {"-h", {"-h"}, 0, QStringLiteral("Usage: tarnwick [options] [TARGET]\n"), {}},
        {"--help wins over what follows", {"--help", "--version"}, 0, QStringLiteral("Usage: tarnwick"), {}},
        {"--help wins over a target", {"ttyUSB0:9600", "--help"}, 0, QStringLiteral("Usage: tarnwick"), {}},
        {"--version wins over a bad target", {"--version", "ttyUSB0:fast"}, 0, QStringLiteral("tarnwick "), {}},
        {"an unknown option", {"--bogus"}, 2, {},
         QStringLiteral("tarnwick: Unknown option 'bogus'. (tarnwick --help lists the options)\n")},
        {"an unknown short option", {"-x"}, 2, {},
         QStringLiteral("tarnwick: Unknown option 'x'. (tarnwick --help lists the options)\n")},
        {"Qt's own options are left to Qt", {"-platform", "offscreen", "-style", "fusion"}, std::nullopt, {}, {}},
        {"a Qt option without its value", {"-platform"}, 2, {},
         QStringLiteral("tarnwick: Missing value after '-platform'. (tarnwick --help lists the options)\n")},
        {"--demo", {"--demo"}, std::nullopt, {}, {}, kDemo},
        {"--demo beside Qt's options", {"-platform", "offscreen", "--demo"}, std::nullopt, {}, {}, kDemo},
        {"--demo with a value", {"--demo=yes"}, 2, {},
         QStringLiteral("tarnwick: Unexpected value after '--demo'. (tarnwick --help lists the options)\n")},
        {"--demo with a target", {"--demo", "ttyUSB0:9600"}, 2, {},
         QStringLiteral("tarnwick: --demo connects to a machine of its own and takes no target, not "
                        "'ttyUSB0:9600' (tarnwick --help lists the options)\n")},
        {"two targets", {"ttyUSB0:9600", "example.org:23"}, 2, {},
         QStringLiteral("tarnwick: one target at most, not both 'ttyUSB0:9600' and 'example.org:23' "
                        "(tarnwick --help lists the targets)\n")},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, ASerialTargetIsOneThatStartsWithASlashTtyOrSerial)
{
    // The port ends at a colon, the next field is the rate, and the rest is the line as a whole.
    // So "/dev/ttyACM0:7E1" fails on its rate, since 7E1 stands in the rate's place, and
    // "ttyUSB0:9600:8N1:hardware" is refused quoting "8N1:hardware". With serial: taken off,
    // "serial::9600" leaves ":9600", a rate with no port before it.
    const Case cases[] = {
        {"a name under /dev with its rate", {"ttyUSB0:115200"}, std::nullopt, {}, {}, Serial("ttyUSB0:115200")},
        {"a path without a rate", {"/dev/ttyACM0"}, std::nullopt, {}, {}, Serial("/dev/ttyACM0")},
        {"a name without a rate", {"ttyS0"}, std::nullopt, {}, {}, Serial("ttyS0")},
        {"a pseudo-terminal", {"/dev/pts/7"}, std::nullopt, {}, {}, Serial("/dev/pts/7")},
        {"serial: before a stable name",
         {"serial:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:9600"}, std::nullopt, {}, {},
         Serial("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:9600")},
        {"serial: before any name", {"serial:COM3:9600"}, std::nullopt, {}, {}, Serial("COM3:9600")},
        {"a line after the rate", {"ttyUSB0:9600:7E1"}, std::nullopt, {}, {}, Serial("ttyUSB0:9600:7E1")},
        {"a line with flow control", {"ttyUSB0:115200:8N1:rtscts"}, std::nullopt, {}, {},
         Serial("ttyUSB0:115200:8N1:rtscts")},
        {"a line with the modem lines", {"/dev/ttyUSB1:9600:8N1:dtr=off:hupcl=off"}, std::nullopt, {}, {},
         Serial("/dev/ttyUSB1:9600:8N1:dtr=off:hupcl=off")},
        {"a rate that is not a number", {"ttyUSB0:fast"}, 2, {},
         TargetRefused("ttyUSB0:fast", "'fast' is not a baud rate, a whole number such as 115200")},
        {"a rate of 0", {"/dev/ttyUSB0:0"}, 2, {},
         TargetRefused("/dev/ttyUSB0:0", "'0' is not a baud rate, a whole number such as 115200")},
        {"an empty rate", {"ttyUSB0:"}, 2, {},
         TargetRefused("ttyUSB0:", "'' is not a baud rate, a whole number such as 115200")},
        {"a line without a rate", {"/dev/ttyACM0:7E1"}, 2, {},
         TargetRefused("/dev/ttyACM0:7E1", "'7E1' is not a baud rate, a whole number such as 115200")},
        {"a bad line", {"ttyUSB0:9600:7X1"}, 2, {},
         TargetRefused("ttyUSB0:9600:7X1", "'7X1' is not a serial line such as 8N1, 7E1 or 8N1:rtscts")},
        {"a flow control it does not know", {"ttyUSB0:9600:8N1:hardware"}, 2, {},
         TargetRefused("ttyUSB0:9600:8N1:hardware",
                       "'8N1:hardware' is not a serial line such as 8N1, 7E1 or 8N1:rtscts")},
        {"serial: alone", {"serial:"}, 2, {}, TargetRefused("serial:", "no port after serial:")},
        {"serial: without a port", {"serial::9600"}, 2, {}, TargetRefused("serial::9600", "no port before the rate")},
    };
    for (const Case& c : cases)
        Check(c);
}

// The network is what remains once the serial beginnings are ruled out: COM3:9600 is host COM3 at
// port 9600 here, while serial:COM3:9600 in the test above is a port at 9600 baud.
TEST(CommandLine, AnyOtherTargetIsAComputerOnTheNetwork)
{
    // Ports are tried just outside both ends of the range, at 0 and 65536. A telnet target has no
    // fields after its port, so "2000:9600" is judged whole as a port number, where rfc2217 goes
    // on to a rate and a line. An empty argument still counts as a target and is refused; it is
    // not the same as giving none.
    const Case cases[] = {
        {"a host and port", {"192.168.1.20:2323"}, std::nullopt, {}, {}, Network("192.168.1.20:2323")},
        {"a name and port", {"example.org:23"}, std::nullopt, {}, {}, Network("example.org:23")},
        {"the loopback", {"127.0.0.1:2323"}, std::nullopt, {}, {}, Network("127.0.0.1:2323")},
        {"an IPv6 address in brackets", {"[::1]:2323"}, std::nullopt, {}, {}, Network("[::1]:2323")},
        {"COM3 is a host here", {"COM3:9600"}, std::nullopt, {}, {}, Network("COM3:9600")},
        {"a telnet server", {"telnet://lab:2000"}, std::nullopt, {}, {}, Network("telnet://lab:2000")},
        {"a serial server", {"rfc2217://lab:2001"}, std::nullopt, {}, {}, Network("rfc2217://lab:2001")},
        {"a serial server with its line", {"rfc2217://lab:2001:19200:8N2:rtscts"}, std::nullopt, {}, {},
         Network("rfc2217://lab:2001:19200:8N2:rtscts")},
        {"a serial server with a rate that is none", {"rfc2217://lab:2001:fast"}, 2, {},
         TargetRefused("rfc2217://lab:2001:fast", "'fast' is not a baud rate, a whole number such as 115200")},
        {"a telnet server takes no line", {"telnet://lab:2000:9600"}, 2, {},
         TargetRefused("telnet://lab:2000:9600", "'2000:9600' is not a port number from 1 to 65535")},
        {"no port", {"example.org"}, 2, {},
         TargetRefused("example.org", "no target of either kind: a serial port starts with /, tty or serial:, "
                                      "a computer on the network is host:port")},
        {"an empty argument", {""}, 2, {},
         TargetRefused("", "no target of either kind: a serial port starts with /, tty or serial:, "
                           "a computer on the network is host:port")},
        {"port 0", {"example.org:0"}, 2, {},
         TargetRefused("example.org:0", "'0' is not a port number from 1 to 65535")},
        {"a port beyond TCP's", {"example.org:65536"}, 2, {},
         TargetRefused("example.org:65536", "'65536' is not a port number from 1 to 65535")},
        {"a service name", {"example.org:telnet"}, 2, {},
         TargetRefused("example.org:telnet", "'telnet' is not a port number from 1 to 65535")},
        {"no host", {":23"}, 2, {}, TargetRefused(":23", "no host before the port")},
        {"IPv6 without brackets", {"fe80::1:2323"}, 2, {},
         TargetRefused("fe80::1:2323", "an IPv6 address goes in brackets: [fe80::1]:2323")},
        {"a name in brackets", {"[example.org]:23"}, 2, {},
         TargetRefused("[example.org]:23", "'example.org' in brackets is not an IPv6 address")},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, Utf8ReadsThisSessionAsUtf8BesideAnyStart)
{
    // The flag is set on copies, since the helper and the shared constant both stand for a start
    // without UTF-8.
    StartTarget network = Network("127.0.0.1:2323");
    network.utf8 = true;
    StartTarget offline = kOffline;
    offline.utf8 = true;
    const Case cases[] = {
        {"--utf8 before a network target", {"--utf8", "127.0.0.1:2323"}, std::nullopt, {}, {}, network},
        {"--utf8 alone", {"--utf8"}, std::nullopt, {}, {}, offline},
        {"--utf8 takes no value", {"--utf8=yes"}, 2, {},
         QStringLiteral("tarnwick: Unexpected value after '--utf8'. (tarnwick --help lists the options)\n")},
    };
    for (const Case& c : cases)
        Check(c);
}

// Takes its target by value, so kDemo and kOffline stay as they are and any start can be wrapped.
// The path is expected just as typed: "shown.txt" is not made absolute.
StartTarget Logging(StartTarget target, const char* path)
{
    target.logPath = QString::fromLatin1(path);
    return target;
}

TEST(CommandLine, LogStartsALogBesideAnyStart)
{
    // A missing value and an empty one are told apart: "--log" at the end lacks its value, while
    // "--log=" has one that names no file. With a bad target the log is dropped too, as that row
    // expects the default start.
    const Case cases[] = {
        {"--log offline", {"--log", "/tmp/shown.txt"}, std::nullopt, {}, {}, Logging(kOffline, "/tmp/shown.txt")},
        {"--log= before a network target", {"--log=shown.txt", "127.0.0.1:2323"}, std::nullopt, {}, {},
         Logging(Network("127.0.0.1:2323"), "shown.txt")},
        {"--log after a serial target", {"ttyUSB0:9600", "--log", "a b.txt"}, std::nullopt, {}, {},
         Logging(Serial("ttyUSB0:9600"), "a b.txt")},
        {"--log with --demo", {"--demo", "--log", "demo.txt"}, std::nullopt, {}, {}, Logging(kDemo, "demo.txt")},
        {"--log without its file", {"--log"}, 2, {},
         QStringLiteral("tarnwick: Missing value after '--log'. (tarnwick --help lists the options)\n")},
        {"--log with an empty file name", {"--log=", "127.0.0.1:2323"}, 2, {},
         QStringLiteral("tarnwick: --log needs the name of the file to log to (tarnwick --help lists the "
                        "options)\n")},
        {"--log beside a bad target", {"--log", "x.txt", "ttyUSB0:fast"}, 2, {},
         TargetRefused("ttyUSB0:fast", "'fast' is not a baud rate, a whole number such as 115200")},
    };
    for (const Case& c : cases)
        Check(c);
}

// A replay is offline: it takes no target and no demo, and a file that is
// not there or a speed it does not have ends the program before a window.
TEST(CommandLine, ReplayShowsAnExistingRecordingAtOneOfItsSpeeds)
{
    // Removed with its contents when the test ends, so it has to live until the last row has been
    // checked.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("board.cast"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. It stays empty: these rows need the recording to exist, not to hold anything.
    QFile(file).open(QIODevice::WriteOnly);
    // The speed is 1 when no --speed is given, which is why the plain --replay rows expect
    // replay(1).
    const auto replay = [&](int speed) { return StartTarget{.kind = Kind::Replay, .text = file, .replaySpeed = speed}; };
    const auto refused = [](const QString& why) {
        return QStringLiteral("tarnwick: ") + why + QStringLiteral(" (tarnwick --help lists the options)\n");
    };
    // A name in the same folder that is not created, so only the file is missing and not its
    // folder.
    const QString missing = dir.filePath(QStringLiteral("gone.cast"));
    // The options may come in either order, as "--speed=0" before --replay shows. A folder gets
    // the same answer as a missing file, and 3 the same as "fast": the speed must be one of the
    // listed values, not just a number.
    const Case cases[] = {
        {"--replay", {"--replay", file}, std::nullopt, {}, {}, replay(1)},
        {"--replay at x16", {"--replay", file, "--speed", "16"}, std::nullopt, {}, {}, replay(16)},
        {"--replay at once", {"--speed=0", "--replay", file}, std::nullopt, {}, {}, replay(0)},
        {"--replay with a log", {"--replay", file, "--log", "shown.txt"}, std::nullopt, {}, {},
         Logging(replay(1), "shown.txt")},
        {"--replay and a target", {"--replay", file, "ttyUSB0"}, 2, {},
         refused(QStringLiteral("--replay shows a recording offline and takes no target, not 'ttyUSB0'"))},
        {"--replay and --demo", {"--demo", "--replay", file}, 2, {},
         refused(QStringLiteral("--replay shows a recording offline and takes no --demo"))},
        {"--replay of a missing file", {"--replay", missing}, 2, {},
         refused(QStringLiteral("--replay: there is no file '%1'").arg(missing))},
        {"--replay of a folder", {"--replay", dir.path()}, 2, {},
         refused(QStringLiteral("--replay: there is no file '%1'").arg(dir.path()))},
        {"--replay without its file", {"--replay"}, 2, {},
         QStringLiteral("tarnwick: Missing value after '--replay'. (tarnwick --help lists the options)\n")},
        {"a speed it does not have", {"--replay", file, "--speed", "3"}, 2, {},
         refused(QStringLiteral("--speed takes 1, 2, 4, 16 or 0 (at once), not '3'"))},
        {"a speed that is no number", {"--replay", file, "--speed", "fast"}, 2, {},
         refused(QStringLiteral("--speed takes 1, 2, 4, 16 or 0 (at once), not 'fast'"))},
        {"--speed alone", {"--speed", "2"}, 2, {}, refused(QStringLiteral("--speed is the speed of a --replay"))},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, TheHelpListsTheOptionsButNotQtsOwn)
{
    const QString help = ParseCommandLine({QStringLiteral("tarnwick"), QStringLiteral("--help")}).out;
    EXPECT_TRUE(help.contains(QStringLiteral("--version"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--help")));
    // Qt's options are accepted, as the first test shows with -platform, but the help must not
    // mention them.
    EXPECT_FALSE(help.contains(QStringLiteral("platform")));
    EXPECT_FALSE(help.contains(QStringLiteral("<executable_name>")));
    // Ends the last line, so that a shell's prompt does not land behind the text.
    EXPECT_TRUE(help.endsWith(QLatin1Char('\n')));
    // Samples of the options and target forms rather than the whole text, so the wording around
    // them is free to change.
    for (const char* form : {"--demo", "--log <file>", "TARGET", "serial:", "ttyUSB0:115200:8N1:rtscts", "/dev/ttyACM0", "38400",
                             "host:port", "[v6 address]:port", "telnet://host:port",
                             "rfc2217://host:port[:RATE[:LINE]]"})
        EXPECT_TRUE(help.contains(QLatin1String(form))) << form;
    // Keeps each line within a terminal of 80 columns. The newline at the end makes split return
    // one last empty piece, which passes with size 0.
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

} // namespace
