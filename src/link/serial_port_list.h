// The serial ports present, as the connect dialog offers them: sorted without
// regard to case, each by its plain name (what is chosen and stored) with
// the identity of its USB adapter beside it, and marked when this user may
// not open it.
#pragma once

#include "platform/device_access.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the system (QSerialPortInfo, from udev) and the file system say of one port.
struct SerialPortFacts {
    QString name; // ttyUSB0
    QString path; // /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    int vendorId = -1; // -1: not a USB device, or not known
    int productId = -1;
    int accessError = 0; // errno of a try to open it for reading and writing
    DeviceOwner owner;
};

// One line of the dialog's port list.
struct SerialPortEntry {
    QString name;     // what is chosen and stored: the plain port name
    QString identity; // "FT232R USB UART · FTDI · 0403:6001 · A50285BI"; empty when nothing is known
    QString noAccess; // why this user may not open the port; empty when they may
};

// The description, maker, VID:PID and serial number that are known, in that order.
QString PortIdentity(const SerialPortFacts& port);
SerialPortEntry PortEntry(const SerialPortFacts& port);
// The entries of `ports`, sorted as the list is.
std::vector<SerialPortEntry> SortedPortEntries(const std::vector<SerialPortFacts>& ports);

// The ports the system knows now (ttyUSB0, ttyACM0, ttyS0 ...).
std::vector<SerialPortFacts> SerialPortsPresent();
std::vector<SerialPortEntry> SerialPortEntries();
// Their names alone, sorted, one a line.
QString SerialPortList();
// `names` in the list's order and form: sorted without regard to case
// (ttyS10 before ttyS2), one a line.
QString SortedPortList(QStringList names);
