/*
 * Builds the terminal and its window on the stack and runs Qt's event loop; leaving main destroys
 * the window before the terminal, and the terminal before its services.
 */
#include "core/Unit1.h"
#include "core/terminal.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));

    SteadyClock clock;
    QtDialogs dialogs;
    AlsaBeep beep;
    SettingsStore settings;
    Terminal terminal({clock, dialogs, beep, settings});

    TForm1 form1(terminal);
    form1.show();
    return QApplication::exec();
}
