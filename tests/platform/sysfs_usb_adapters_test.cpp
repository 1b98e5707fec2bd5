// Knowing a USB serial adapter from the kernel's device tree, laid out in a
// temporary folder the way sysfs shows an FTDI adapter and a CDC-ACM board.
#include "platform/usb_adapters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SysfsTree : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString Sys() const { return root.filePath(QStringLiteral("sys")); }
    QString Dev() const { return root.filePath(QStringLiteral("dev")); }

    void Write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A USB device in a port, with a tty below one of its interfaces.
    // `viaPort`: usb-serial drivers put a port device between interface and tty.
    void AddAdapter(const QString& port, const QString& tty, const QByteArray& vid, const QByteArray& pid,
                    const QByteArray& serial, bool viaPort)
    {
        const QString usb = Sys() + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/") + port;
        Write(usb + QStringLiteral("/idVendor"), vid + "\n");
        Write(usb + QStringLiteral("/idProduct"), pid + "\n");
        if (!serial.isEmpty())
            Write(usb + QStringLiteral("/serial"), serial + "\n");
        QString device = usb + QLatin1Char('/') + port + QStringLiteral(":1.0");
        if (viaPort)
            device += QLatin1Char('/') + tty;
        const QString ttyDir = device + QStringLiteral("/tty/") + tty;
        QDir().mkpath(ttyDir);
        Write(ttyDir + QStringLiteral("/dev"), "188:0\n");
        ASSERT_TRUE(QFile::link(device, ttyDir + QStringLiteral("/device")));
        QDir().mkpath(Sys() + QStringLiteral("/class/tty"));
        ASSERT_TRUE(QFile::link(ttyDir, Sys() + QStringLiteral("/class/tty/") + tty));
        Write(Dev() + QLatin1Char('/') + tty, "");
    }
    void Remove(const QString& tty) { QFile::remove(Sys() + QStringLiteral("/class/tty/") + tty); }
};

TEST_F(SysfsTree, TellsTheAdapterBehindATtyAndFindsItAgainUnderAnotherName)
{
    AddAdapter(QStringLiteral("1-1.2"), QStringLiteral("ttyUSB0"), "0403", "6001", "A50285BI", true);
    AddAdapter(QStringLiteral("1-3"), QStringLiteral("ttyACM0"), "2e8a", "000a", "", false);
    // A console: a tty with no device behind it.
    QDir().mkpath(Sys() + QStringLiteral("/devices/virtual/tty/tty1"));
    ASSERT_TRUE(QFile::link(Sys() + QStringLiteral("/devices/virtual/tty/tty1"), Sys() + QStringLiteral("/class/tty/tty1")));
    SysfsUsbAdapters adapters(Sys(), Dev());

    const auto ftdi = adapters.IdentityOf(QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(ftdi);
    EXPECT_EQ(ftdi->vendorId, QStringLiteral("0403"));
    EXPECT_EQ(ftdi->productId, QStringLiteral("6001"));
    EXPECT_EQ(ftdi->serial, QStringLiteral("A50285BI"));
    EXPECT_EQ(ftdi->portPath, QStringLiteral("1-1.2"));
    const auto board = adapters.IdentityOf(Dev() + QStringLiteral("/ttyACM0"));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->serial, QString());
    EXPECT_EQ(board->portPath, QStringLiteral("1-3"));
    EXPECT_FALSE(adapters.IdentityOf(QStringLiteral("tty1"))) << "no USB device";
    EXPECT_FALSE(adapters.IdentityOf(QStringLiteral("ttyUSB9"))) << "not there";

    // A link such as /dev/serial/by-id leads to the tty itself.
    QDir().mkpath(Dev() + QStringLiteral("/serial/by-id"));
    const QString byId = Dev() + QStringLiteral("/serial/by-id/usb-FTDI_FT232R-if00-port0");
    ASSERT_TRUE(QFile::link(Dev() + QStringLiteral("/ttyUSB0"), byId));
    ASSERT_TRUE(adapters.IdentityOf(byId));
    EXPECT_TRUE(adapters.IdentityOf(byId)->SameAdapter(*ftdi));

    EXPECT_EQ(adapters.PortOf(*ftdi), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(adapters.PortOf(*board), QStringLiteral("ttyACM0"));
    Remove(QStringLiteral("ttyUSB0"));
    EXPECT_FALSE(adapters.PortOf(*ftdi)) << "unplugged";
    // Back in another port, with its serial number: another tty name, the same adapter.
    AddAdapter(QStringLiteral("1-4"), QStringLiteral("ttyUSB1"), "0403", "6001", "A50285BI", true);
    EXPECT_EQ(adapters.PortOf(*ftdi), QStringLiteral("ttyUSB1"));
    // The board without a serial number is only itself in its own port.
    Remove(QStringLiteral("ttyACM0"));
    AddAdapter(QStringLiteral("1-5"), QStringLiteral("ttyACM1"), "2e8a", "000a", "", false);
    EXPECT_FALSE(adapters.PortOf(*board));
}

TEST(SysfsUsbAdapters, TheRealTreeNeverFailsOnWhateverIsThere)
{
    SysfsUsbAdapters adapters;
    const AdapterIdentity nothing{QStringLiteral("ffff"), QStringLiteral("ffff"), QStringLiteral("none"), {}};
    EXPECT_FALSE(adapters.PortOf(nothing));
    EXPECT_FALSE(adapters.IdentityOf(QStringLiteral("/dev/null")));
}

} // namespace
