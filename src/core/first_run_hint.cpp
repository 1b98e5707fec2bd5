/*
 * Supplies the fixed, untranslated text of the start hint: how to connect from the menu, then two
 * command lines that start connected.
 */
#include "core/first_run_hint.h"

QString FirstRunHint::Text()
{
    return QStringLiteral("Right-click anywhere for the menu, then choose CONNECT\n"
                          "to pick a serial port and its rate, or to type host:port;\n"
                          "no board at hand? choose \"try the demo machine\".\n"
                          "\n"
                          "Or start it connected:   tarnwick ttyUSB0:115200   or   tarnwick host:port");
}
