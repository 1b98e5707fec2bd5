// USB adapters as a test lays them out: a port name stands for an adapter
// while the test says it is plugged in; unplugging and plugging it in again
// under another tty name (a new pseudo-terminal) is a change of the table.
#pragma once

#include "platform/usb_adapters.h"

#include <QMap>

class ScriptedUsbAdapters final : public UsbAdapters {
public:
    void PlugIn(const QString& portName, const AdapterIdentity& identity) { present_[portName] = identity; }
    void Unplug(const QString& portName) { present_.remove(portName); }

    std::optional<AdapterIdentity> IdentityOf(const QString& portName) override
    {
        ++lookups;
        if (const auto it = present_.constFind(portName); it != present_.cend())
            return *it;
        return std::nullopt;
    }
    std::optional<QString> PortOf(const AdapterIdentity& identity) override
    {
        ++lookups;
        for (auto it = present_.cbegin(); it != present_.cend(); ++it)
            if (it->SameAdapter(identity))
                return it.key();
        return std::nullopt;
    }

    int lookups = 0;

private:
    QMap<QString, AdapterIdentity> present_;
};
