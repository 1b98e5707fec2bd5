#include "platform/usb_adapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One line of a sysfs attribute, without its line end; empty when missing.
QString Attribute(const QDir& dir, const char* name)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

} // namespace

SysfsUsbAdapters::SysfsUsbAdapters(QString sysRoot, QString devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot))
{
}

std::optional<AdapterIdentity> SysfsUsbAdapters::IdentityOf(const QString& portName)
{
    const QString path = portName.startsWith(QLatin1Char('/')) ? portName : devRoot_ + QLatin1Char('/') + portName;
    // A name under /dev/serial/by-id is a link to the tty itself.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return IdentityOfTty(QFileInfo(resolved.isEmpty() ? path : resolved).fileName());
}

std::optional<AdapterIdentity> SysfsUsbAdapters::IdentityOfTty(const QString& ttyName) const
{
    if (ttyName.isEmpty() || ttyName.contains(QLatin1Char('/')) || ttyName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString device =
        QFileInfo(sysRoot_ + QStringLiteral("/class/tty/") + ttyName + QStringLiteral("/device")).canonicalFilePath();
    const QString devices = QFileInfo(sysRoot_ + QStringLiteral("/devices")).canonicalFilePath();
    if (device.isEmpty() || devices.isEmpty())
        return std::nullopt;
    // Up from the tty's device (a USB interface, or a usb-serial port under
    // one) to the first directory that is a whole USB device.
    QDir dir(device);
    while (dir.absolutePath().startsWith(devices + QLatin1Char('/'))) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))) &&
            QFileInfo::exists(dir.filePath(QStringLiteral("idProduct")))) {
            AdapterIdentity identity{Attribute(dir, "idVendor"), Attribute(dir, "idProduct"),
                                     Attribute(dir, "serial"), dir.dirName()};
            if (identity.vendorId.isEmpty() || identity.productId.isEmpty())
                return std::nullopt;
            return identity;
        }
        if (!dir.cdUp())
            break;
    }
    return std::nullopt;
}

std::optional<QString> SysfsUsbAdapters::PortOf(const AdapterIdentity& identity)
{
    const QDir ttys(sysRoot_ + QStringLiteral("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // Most ttys are consoles and virtual terminals with no device behind them.
        if (!QFileInfo::exists(ttys.filePath(name + QStringLiteral("/device"))))
            continue;
        if (const auto found = IdentityOfTty(name); found && found->SameAdapter(identity))
            return name;
    }
    return std::nullopt;
}
