// The names of the serial ports present, as the connect dialog offers them:
// one a line, sorted without regard to case.
#pragma once

#include <QString>
#include <QStringList>

// The ports the system knows now (ttyUSB0, ttyACM0, ttyS0 ...).
QString SerialPortList();
// `names` in the list's order and form: sorted without regard to case
// (ttyS10 before ttyS2), one a line.
QString SortedPortList(QStringList names);
