#include "core/command_line.h"
#include "core/terminal.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/device_changes.h"
#include "platform/serial_os.h"
#include "platform/settings_store.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/platform_failure.h"
#include "windows/qt_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

void Print(std::FILE* stream, const QString& text)
{
    if (text.isEmpty())
        return;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    // A log on a pipe whose reader went away must end the log, not the program.
    std::signal(SIGPIPE, SIG_IGN);

    // Before QApplication, which would open the display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    Print(stdout, commandLine.out);
    Print(stderr, commandLine.err);
    if (commandLine.exitCode)
        return *commandLine.exitCode;

    WatchPlatformStart();
    QApplication app(argc, argv);
    PlatformStarted();
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    // The desktop entry and the icon an installed copy comes with.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brackwater.tarnwick"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.brackwater.tarnwick")));

    SteadyClock clock;
    QtDialogs dialogs;
    AlsaBeep beep;
    SettingsStore settings;
    PosixSerialOs serialOs;
    Terminal terminal({clock, dialogs, beep, settings, serialOs});

    TForm1 Form1(terminal);
    // Children of the main window, so that they open in front of it.
    TForm2 Form2(terminal.Trace(), [&terminal](bool shown) { terminal.CommandWindowShown(shown); }, &Form1);
    TForm3 Form3(&Form1);
    Form1.AttachForms(&Form2, &Form3);

    UdevDeviceChanges deviceChanges;
    deviceChanges.SetHandler([&Form1] { Form1.WMDeviceChange(); });

    dialogs.SetMainWindow(&Form1);
    Form1.show();
    // From the event loop, once the window is up.
    QTimer::singleShot(0, &Form1, [&Form1, start = commandLine.start] { Form1.ConnectAtStart(start); });
    return QApplication::exec();
}
