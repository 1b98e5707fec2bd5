#include "link/serial_port_list.h"

#include <QSerialPortInfo>
#include <algorithm>

QString SortedPortList(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names.join(QLatin1Char('\n'));
}

QString SerialPortList()
{
    QStringList names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        names << port.portName();
    return SortedPortList(names);
}
