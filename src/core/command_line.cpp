#include "core/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <array>

namespace {

constexpr int kBadArgument = 2;

// Qt's own options, which QApplication takes off the command line after this
// has read it. Known here so that they are not refused, and kept out of the help.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr std::array<QtOption, 15> kQtOptions = {{
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true},    {"qwindowicon", true},   {"display", true},
    {"geometry", true},     {"style", true},              {"stylesheet", true},    {"session", true},
    {"reverse", false},     {"nograb", false},            {"dograb", false},
}};

} // namespace

QString VersionLine()
{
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
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(arguments))
        return {.exitCode = kBadArgument,
                .out = {},
                .err = QStringLiteral("tarnwick: %1 (tarnwick --help lists the options)\n").arg(parser.errorText())};
    if (parser.isSet(help)) {
        // The parser would name the program by how it was started, or not at
        // all before an application exists.
        QString text = parser.helpText();
        text = QStringLiteral("Usage: tarnwick [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
        return {.exitCode = 0, .out = text, .err = {}};
    }
    if (parser.isSet(version))
        return {.exitCode = 0, .out = VersionLine() + QLatin1Char('\n'), .err = {}};
    if (!parser.positionalArguments().isEmpty())
        return {.exitCode = kBadArgument,
                .out = {},
                .err = QStringLiteral("tarnwick: unexpected argument '%1' (tarnwick --help lists the options)\n")
                           .arg(parser.positionalArguments().constFirst())};
    return {};
}
