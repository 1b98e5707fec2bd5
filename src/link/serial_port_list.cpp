/*
 * Turns what Qt and the file system report of each serial port into the rows of a port list.
 * SerialPortsPresent gathers the facts, PortEntry words one port, SortedPortEntries orders the
 * rows, and SerialPortList takes its names from those same rows, so both lists agree in order.
 * Nothing is cached: each request looks at the ports anew.
 */
#include "link/serial_port_list.h"

#include "link/serial_help.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>

namespace {

bool NameBefore(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

QString Hex4(int value)
{
    // Pads with zeros: 1027 becomes "0403".
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace

QString SortedPortList(QStringList names)
{
    // Names that differ only in case compare equal, so the stable sort keeps them in the order
    // given.
    std::stable_sort(names.begin(), names.end(), NameBefore);
    return names.join(QLatin1Char('\n'));
}

QString PortIdentity(const SerialPortFacts& port)
{
    QStringList parts;
    // Only a whole match drops the maker: "ftdi" after "FTDI" goes, after "FTDI Cable" it stays.
    for (const QString& part : {port.description.trimmed(), port.manufacturer.trimmed()})
        if (!part.isEmpty() && !parts.contains(part, Qt::CaseInsensitive))
            parts << part;
    // Zero counts as a known id; one id without the other is left out.
    if (port.vendorId >= 0 && port.productId >= 0)
        parts << Hex4(port.vendorId) + QLatin1Char(':') + Hex4(port.productId);
    if (!port.serialNumber.trimmed().isEmpty())
        parts << port.serialNumber.trimmed();
    return parts.join(QStringLiteral(" \u00b7 "));
}

SerialPortEntry PortEntry(const SerialPortFacts& port)
{
    SerialPortEntry entry{.name = port.name, .identity = PortIdentity(port), .noAccess = {}};
    // Any other error, such as ENOENT for a port just unplugged, leaves noAccess empty, so empty
    // text does not prove that the port opens.
    if (port.accessError == EACCES || port.accessError == EPERM)
        entry.noAccess = PermissionHelp(port.path, port.owner);
    return entry;
}

std::vector<SerialPortEntry> SortedPortEntries(const std::vector<SerialPortFacts>& ports)
{
    std::vector<SerialPortEntry> entries;
    entries.reserve(ports.size());
    for (const SerialPortFacts& port : ports)
        entries.push_back(PortEntry(port));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SerialPortEntry& a, const SerialPortEntry& b) { return NameBefore(a.name, b.name); });
    return entries;
}

std::vector<SerialPortFacts> SerialPortsPresent()
{
    std::vector<SerialPortFacts> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string path = info.systemLocation().toLocal8Bit().toStdString();
        // Real ids are 16 bits wide, so -1 cannot clash with one.
        ports.push_back({.name = info.portName(),
                         .path = info.systemLocation(),
                         .description = info.description(),
                         .manufacturer = info.manufacturer(),
                         .serialNumber = info.serialNumber(),
                         .vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : -1,
                         .productId = info.hasProductIdentifier() ? info.productIdentifier() : -1,
                         .accessError = DeviceAccessError(path),
                         .owner = DeviceOwnerOf(path)});
    }
    return ports;
}

std::vector<SerialPortEntry> SerialPortEntries()
{
    return SortedPortEntries(SerialPortsPresent());
}

QString SerialPortList()
{
    QStringList names;
    for (const SerialPortEntry& entry : SerialPortEntries())
        names << entry.name;
    return names.join(QLatin1Char('\n'));
}
