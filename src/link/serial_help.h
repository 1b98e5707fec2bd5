// What the operator can do about a serial port that failed: the help shown
// beneath the link's own message. It names the device and, where Linux has a
// known cause for the failure, gives the fix.
#pragma once

#include "platform/device_access.h"

#include <QString>
#include <vector>

// The device could not be opened; `error` is the errno of the open.
// `plugged` are the adapters present now, offered when the device is gone.
QString OpenFailureHelp(const QString& device, int error, const DeviceOwner& owner,
                        const std::vector<StablePortName>& plugged);
// Why this user may not open the device, and how to be let in.
QString PermissionHelp(const QString& device, const DeviceOwner& owner);
// A set-up step after the open failed; the box offers Abort, Retry, Ignore.
QString SetupFailureHelp(const QString& device);
// The open port failed in use: a read or a write, or the device went away.
QString InUseFailureHelp(const QString& device, int error);
// The help for a link lost while a reconnect waits for its port `name`.
QString ReconnectWaitHelp(const QString& name);
