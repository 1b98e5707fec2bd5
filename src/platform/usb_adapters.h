// Who a USB serial adapter is, as the system describes it, so that it can be
// known again when it comes back, even under another tty name; and where the
// system shows such adapters now. Behind an interface so that tests can
// script an adapter leaving and returning.
#pragma once

#include <QString>
#include <optional>

struct AdapterIdentity {
    QString vendorId;  // idVendor, four hex digits
    QString productId; // idProduct
    QString serial;    // empty for an adapter without a serial number
    QString portPath;  // the USB port it is plugged into, "1-1.2"

    // The same adapter: the same VID:PID and serial number, or, with no
    // serial number to tell two alike apart, the same VID:PID in the same port.
    bool SameAdapter(const AdapterIdentity& other) const
    {
        if (vendorId != other.vendorId || productId != other.productId)
            return false;
        if (!serial.isEmpty() || !other.serial.isEmpty())
            return serial == other.serial;
        return portPath == other.portPath;
    }
};

class UsbAdapters {
public:
    virtual ~UsbAdapters() = default;
    // The USB adapter behind a serial port name as the link opens it
    // ("ttyUSB0", or a path such as "/dev/serial/by-id/..."); empty for a
    // port that is no USB device or is not there.
    virtual std::optional<AdapterIdentity> IdentityOf(const QString& portName) = 0;
    // The tty name ("ttyUSB1") under which that adapter is present now.
    virtual std::optional<QString> PortOf(const AdapterIdentity& identity) = 0;
};

// The kernel's device tree: /sys/class/tty/<name>/device leads up to the USB
// device, whose directory holds idVendor, idProduct and serial and is named
// for its port. The roots are parameters so that a test can lay out a tree.
class SysfsUsbAdapters final : public UsbAdapters {
public:
    explicit SysfsUsbAdapters(QString sysRoot = QStringLiteral("/sys"), QString devRoot = QStringLiteral("/dev"));
    std::optional<AdapterIdentity> IdentityOf(const QString& portName) override;
    std::optional<QString> PortOf(const AdapterIdentity& identity) override;

private:
    std::optional<AdapterIdentity> IdentityOfTty(const QString& ttyName) const;

    QString sysRoot_;
    QString devRoot_;
};
