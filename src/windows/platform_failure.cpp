/*
 * Turns what Qt says while the application object is being built into one line on stderr and an
 * exit code, or passes it on. WatchPlatformStart routes messages to OnStartMessage, which holds
 * the non-fatal ones in startWarnings; a fatal one is judged together with them by
 * PlatformFailureOf, while PlatformStarted puts the earlier handler back and replays them.
 */
#include "windows/platform_failure.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <utility>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

QStringList startWarnings;
QtMessageHandler qtHandler = nullptr;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // Kept back: on success they would have been all Qt says, on a
        // failure the one line below says it better.
        startWarnings << message;
        return;
    }
    const PlatformFailure failure = PlatformFailureOf(startWarnings, message);
    // Exit code 0 means the fatal message was not about the platform: the held messages go out
    // first, then the fatal one, and Qt aborts once this returns.
    if (failure.exitCode == 0) {
        for (const QString& warning : startWarnings)
            qtHandler(QtWarningMsg, context, warning);
        qtHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "tarnwick: %s\n", failure.line.toLocal8Bit().constData());
    std::fflush(stderr);
    // _Exit runs no destructors while the application object is half built, and need not flush
    // streams, hence the fflush before it.
    std::_Exit(failure.exitCode);
}

} // namespace

PlatformFailure PlatformFailureOf(const QStringList& warnings, const QString& fatal)
{
    if (!fatal.contains(QStringLiteral("platform plugin")))
        return {};
    static const QRegularExpression notFound(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    // The list ends at the first full stop or line break: "are: xcb, offscreen." gives "xcb,
    // offscreen".
    static const QRegularExpression available(QStringLiteral("Available platform plugins are: ([^.\\n]*)"));
    const QRegularExpressionMatch plugins = available.match(fatal);
    const QString known = plugins.hasMatch() ? plugins.captured(1).trimmed() : QString();
    // Checked before the display, so an unknown platform name gives 2 even if a connection warning
    // was held too.
    for (const QString& warning : warnings) {
        if (const QRegularExpressionMatch unknown = notFound.match(warning); unknown.hasMatch())
            return {2, QStringLiteral("no window system platform named '%1'%2")
                           .arg(unknown.captured(1),
                                known.isEmpty() ? QString() : QStringLiteral(" (there are: %1)").arg(known))};
    }
    for (const QString& warning : warnings) {
        if (!warning.contains(QStringLiteral("could not connect to display")))
            continue;
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty())
            return {1, QStringLiteral("no display: DISPLAY is not set; start Tarnwick from a desktop session")};
        return {1, QStringLiteral("no display: cannot connect to the X display '%1'; start Tarnwick from a "
                                  "desktop session, or set DISPLAY to a display that runs")
                       .arg(display)};
    }
    return {1, QStringLiteral("no display: no window system could be opened; start Tarnwick from a desktop session")};
}

void WatchPlatformStart()
{
    startWarnings.clear();
    qtHandler = qInstallMessageHandler(OnStartMessage);
}

void PlatformStarted()
{
    // Restored before the replay, or qWarning would lead back to OnStartMessage and be held again.
    qInstallMessageHandler(qtHandler);
    // What Qt said while starting that was no failure, said now.
    for (const QString& warning : std::exchange(startWarnings, {}))
        qWarning("%s", qPrintable(warning));
}
