// The port list the connect dialog offers: sorted without regard to case,
// one name a line, and each port's USB identity and whether it may be opened.
#include "link/serial_port_list.h"

#include <QSerialPortInfo>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SerialPortListTest, SortsWithoutRegardToCaseOneNameALine)
{
    // Names are compared character by character, not by number: com10 comes before COM3 because
    // '1' sorts below '3', and ttyS10 before ttyS2 likewise. An order that minded case would put
    // COM3 and TTYUSB0 ahead of the lowercase names.
    EXPECT_EQ(SortedPortList({"ttyS2", "COM3", "ttyACM0", "com10", "ttyS10", "TTYUSB0"}),
              QStringLiteral("com10\nCOM3\nttyACM0\nttyS10\nttyS2\nTTYUSB0"));
    EXPECT_EQ(SortedPortList({}), QString());
}

TEST(SerialPortListTest, ListsThePortsTheSystemKnows)
{
    QStringList names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        names << port.portName();
    // With no ports the text is empty, and splitting it without SkipEmptyParts would give one
    // empty string, a size of 1 against 0.
    const QStringList listed = SerialPortList().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(listed.size(), names.size());
    for (const QString& name : names)
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    // Neighbours may compare equal, since two names can differ in case alone; hence "not greater"
    // and not "less". With no port or one, the loop does not run.
    for (int i = 1; i < listed.size(); ++i)
        EXPECT_LE(QString::compare(listed[i - 1], listed[i], Qt::CaseInsensitive), 0);
}

TEST(SerialPortListTest, TheIdentityIsWhatIsKnownOfTheAdapterInOrder)
{
    struct Case {
        const char* what;
        SerialPortFacts port;
        QString identity;
    };
    // The parts that are known are joined by a middle dot and the empty ones leave no separator
    // behind. An id of -1 means there is none, so the pair is dropped; 0x2E8A with 0xA is padded
    // to 2e8a:000a. The repeated maker is matched without regard to case, and the description's
    // spelling is the one kept.
    const Case cases[] = {
        {"description, maker, VID:PID, serial number",
         {.name = "ttyUSB0", .path = "/dev/ttyUSB0", .description = "FT232R USB UART", .manufacturer = "FTDI",
          .serialNumber = "A50285BI", .vendorId = 0x0403, .productId = 0x6001, .accessError = 0, .owner = {}},
         QStringLiteral("FT232R USB UART \u00b7 FTDI \u00b7 0403:6001 \u00b7 A50285BI")},
        {"ids in four lowercase hex digits",
         {.name = "ttyACM0", .path = "/dev/ttyACM0", .description = {}, .manufacturer = {}, .serialNumber = {},
          .vendorId = 0x2E8A, .productId = 0xA, .accessError = 0, .owner = {}},
         QStringLiteral("2e8a:000a")},
        {"a maker that repeats the description once",
         {.name = "ttyUSB1", .path = "/dev/ttyUSB1", .description = "QinHeng", .manufacturer = "qinheng",
          .serialNumber = {}, .vendorId = 0x1a86, .productId = 0x7523, .accessError = 0, .owner = {}},
         QStringLiteral("QinHeng \u00b7 1a86:7523")},
        {"blanks around udev's texts go",
         {.name = "ttyUSB2", .path = "/dev/ttyUSB2", .description = " CP2102 ", .manufacturer = "Silicon Labs ",
          .serialNumber = " 0001 ", .vendorId = -1, .productId = -1, .accessError = 0, .owner = {}},
         QStringLiteral("CP2102 \u00b7 Silicon Labs \u00b7 0001")},
        {"a built-in port has none",
         {.name = "ttyS0", .path = "/dev/ttyS0", .description = {}, .manufacturer = {}, .serialNumber = {},
          .vendorId = -1, .productId = -1, .accessError = 0, .owner = {}},
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PortIdentity(c.port), c.identity);
        // The entry has to carry the same text as PortIdentity gives, and the port's name
        // unchanged.
        EXPECT_EQ(PortEntry(c.port).identity, c.identity);
        EXPECT_EQ(PortEntry(c.port).name, c.port.name);
    }
}

TEST(SerialPortListTest, APortThatRefusesThisUserCarriesTheReason)
{
    // The owner stays the same through all three steps, so accessError alone decides whether a
    // reason is given. The group in the suggested command comes from owner.group.
    SerialPortFacts port{.name = "ttyUSB0", .path = "/dev/ttyUSB0", .description = {}, .manufacturer = {},
                         .serialNumber = {}, .vendorId = -1, .productId = -1, .accessError = EACCES,
                         .owner = {.known = true, .gid = 20, .group = "dialout"}};
    EXPECT_TRUE(PortEntry(port).noAccess.contains(QStringLiteral("sudo usermod -aG dialout $USER")));
    port.accessError = ENOENT; // gone since it was listed: not a matter of rights
    EXPECT_TRUE(PortEntry(port).noAccess.isEmpty());
    port.accessError = 0;
    EXPECT_TRUE(PortEntry(port).noAccess.isEmpty());
}

TEST(SerialPortListTest, EntriesAreSortedAsTheNamesAre)
{
    std::vector<SerialPortFacts> ports;
    for (const char* name : {"ttyUSB10", "ttyACM0", "TTYUSB2", "ttyS0"})
        ports.push_back({.name = name, .path = {}, .description = {}, .manufacturer = {}, .serialNumber = {},
                         .vendorId = -1, .productId = -1, .accessError = 0, .owner = {}});
    QStringList names;
    for (const SerialPortEntry& entry : SortedPortEntries(ports))
        names << entry.name;
    // The expected order comes from SortedPortList and not from a literal, so the two sorts cannot
    // drift apart. Here both must give ttyACM0, ttyS0, ttyUSB10, TTYUSB2.
    EXPECT_EQ(names.join(QLatin1Char('\n')), SortedPortList({"ttyUSB10", "ttyACM0", "TTYUSB2", "ttyS0"}));
}

TEST(SerialPortListTest, ThePortsPresentCarryWhatTheSystemKnowsOfThem)
{
    const auto infos = QSerialPortInfo::availablePorts();
    const auto present = SerialPortsPresent();
    // This must stop the test on a mismatch, because the loop uses one index for both lists. The
    // ports are compared place by place, so SerialPortsPresent has to keep the system's order and
    // leave sorting to others.
    ASSERT_EQ(present.size(), static_cast<size_t>(infos.size()));
    for (size_t i = 0; i < present.size(); ++i) {
        const QSerialPortInfo& info = infos[static_cast<qsizetype>(i)];
        EXPECT_EQ(present[i].name, info.portName());
        EXPECT_EQ(present[i].path, info.systemLocation());
        EXPECT_EQ(present[i].description, info.description());
        // The -1 makes the whole expression an int, so a real id of 0xFFFF would be 65535 and
        // could not be mistaken for a missing one.
        EXPECT_EQ(present[i].vendorId, info.hasVendorIdentifier() ? info.vendorIdentifier() : -1);
    }
}

} // namespace
