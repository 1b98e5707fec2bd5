// The command line as the program reads it before any window opens: what
// each argument prints, to which stream, and with which exit code; and the
// arguments that start the program as usual.
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, EachArgumentPrintsAndEndsOrStartsTheProgram)
{
    struct Case {
        const char* what;
        QStringList arguments; // after the program's name
        std::optional<int> exitCode;
        QString outStarts; // empty: nothing on standard output
        QString err;       // exactly, empty: nothing on standard error
    };
    const Case cases[] = {
        {"no argument starts the program", {}, std::nullopt, {}, {}},
        {"--version", {"--version"}, 0, QStringLiteral("tarnwick ") + QStringLiteral(TARNWICK_VERSION) + "\n", {}},
        {"-v", {"-v"}, 0, QStringLiteral("tarnwick "), {}},
        {"--help", {"--help"}, 0, QStringLiteral("Usage: tarnwick [options]\n"), {}},
        {"-h", {"-h"}, 0, QStringLiteral("Usage: tarnwick [options]\n"), {}},
        {"--help wins over what follows", {"--help", "--version"}, 0, QStringLiteral("Usage: tarnwick"), {}},
        {"an unknown option", {"--bogus"}, 2, {},
         QStringLiteral("tarnwick: Unknown option 'bogus'. (tarnwick --help lists the options)\n")},
        {"an unknown short option", {"-x"}, 2, {},
         QStringLiteral("tarnwick: Unknown option 'x'. (tarnwick --help lists the options)\n")},
        {"an unexpected argument", {"ttyUSB0"}, 2, {},
         QStringLiteral("tarnwick: unexpected argument 'ttyUSB0' (tarnwick --help lists the options)\n")},
        {"Qt's own options are left to Qt", {"-platform", "offscreen", "-style", "fusion"}, std::nullopt, {}, {}},
        {"a Qt option without its value", {"-platform"}, 2, {},
         QStringLiteral("tarnwick: Missing value after '-platform'. (tarnwick --help lists the options)\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tarnwick")} + c.arguments);
        EXPECT_EQ(line.exitCode, c.exitCode);
        if (c.outStarts.isEmpty())
            EXPECT_TRUE(line.out.isEmpty()) << line.out.toStdString();
        else
            EXPECT_TRUE(line.out.startsWith(c.outStarts)) << line.out.toStdString();
        EXPECT_EQ(line.err, c.err);
    }
}

TEST(CommandLine, TheHelpListsTheOptionsButNotQtsOwn)
{
    const QString help = ParseCommandLine({QStringLiteral("tarnwick"), QStringLiteral("--help")}).out;
    EXPECT_TRUE(help.contains(QStringLiteral("--version"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--help")));
    EXPECT_FALSE(help.contains(QStringLiteral("platform")));
    EXPECT_FALSE(help.contains(QStringLiteral("<executable_name>")));
    EXPECT_TRUE(help.endsWith(QLatin1Char('\n')));
}

} // namespace
