// The port list the connect dialog offers: sorted without regard to case,
// one name a line.
#include "link/serial_port_list.h"

#include <QSerialPortInfo>
#include <gtest/gtest.h>

namespace {

TEST(SerialPortListTest, SortsWithoutRegardToCaseOneNameALine)
{
    EXPECT_EQ(SortedPortList({"ttyS2", "COM3", "ttyACM0", "com10", "ttyS10", "TTYUSB0"}),
              QStringLiteral("com10\nCOM3\nttyACM0\nttyS10\nttyS2\nTTYUSB0"));
    EXPECT_EQ(SortedPortList({}), QString());
}

TEST(SerialPortListTest, ListsThePortsTheSystemKnows)
{
    QStringList names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        names << port.portName();
    const QStringList listed = SerialPortList().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(listed.size(), names.size());
    for (const QString& name : names)
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    for (int i = 1; i < listed.size(); ++i)
        EXPECT_LE(QString::compare(listed[i - 1], listed[i], Qt::CaseInsensitive), 0);
}

} // namespace
