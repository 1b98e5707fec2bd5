/*
 * Turns an errno and what the caller found out about the device into advice for the operator.
 * OpenFailureHelp picks the text by error, handing refused access to PermissionHelp and adding the
 * list of present adapters when the device is gone. The functions keep no state and ask the system
 * nothing: owner and adapters are passed in. SerialLink shows these texts beneath its own message,
 * which already names the failed step and the error code, so they leave both out.
 */
#include "link/serial_help.h"

#include <QFileInfo>
#include <cerrno>

namespace {

QString Quoted(const std::string& text)
{
    return QLatin1Char('"') + QString::fromLocal8Bit(text) + QLatin1Char('"');
}

// One line for each adapter, with the stable path to type and the short device name in brackets: a
// device "/dev/ttyUSB0" is shown as (ttyUSB0).
QString PluggedList(const std::vector<StablePortName>& plugged)
{
    if (plugged.empty())
        return QStringLiteral("No USB serial adapter is plugged in now.");
    QString list = QStringLiteral("Adapters plugged in now:");
    // Both values go in with one call to arg, so a percent sign and digit inside a path is not
    // taken for the next placeholder.
    for (const StablePortName& name : plugged)
        list += QStringLiteral("\r    %1  (%2)")
                    .arg(QString::fromLocal8Bit(name.path), QFileInfo(QString::fromLocal8Bit(name.device)).fileName());
    return list + QStringLiteral("\rA name under /dev/serial/by-id/ stays the same whenever its adapter is plugged in: "
                                 "hold Shift while choosing CONNECT to type it.");
}

} // namespace

QString PermissionHelp(const QString& device, const DeviceOwner& owner)
{
    // Tested before the gid and the group name, which mean something only when the owner could be
    // found out. The single arg fills both places where %1 stands.
    if (!owner.known)
        return QStringLiteral("You may not open %1. Add yourself to the group that owns it (ls -l %1 shows it):\r"
                              "    sudo usermod -aG GROUP $USER\r"
                              "then log out and log in again.")
            .arg(device);
    if (owner.gid == 0)
        // Joining root's group would be no fix but a hole.
        return QStringLiteral("You may not open %1: it belongs to root alone. Ask the administrator to give it to a "
                              "group such as dialout (a udev rule does that), then join that group.")
            .arg(device);
    const QString group = QString::fromLocal8Bit(owner.group);
    // The group appears twice: in quotes within the sentence, and bare in the command so that it
    // can be typed as shown.
    return QStringLiteral("You may not open %1: it belongs to the group %2, and this login session is not in it. "
                          "Add yourself to the group:\r"
                          "    sudo usermod -aG %3 $USER\r"
                          "then log out and log in again, so that the new group counts.")
        .arg(device, Quoted(owner.group), group);
}

QString OpenFailureHelp(const QString& device, int error, const DeviceOwner& owner,
                        const std::vector<StablePortName>& plugged)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return PermissionHelp(device, owner);
    case EBUSY:
        return QStringLiteral("%1 is held by another program: another Tarnwick, a terminal program such as "
                              "minicom, picocom or screen, or a service such as ModemManager. Close it, then "
                              "connect again.")
            .arg(device);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // The call to arg binds before the plus, so only the first sentence is searched for
        // placeholders and the adapter paths are added untouched.
        return QStringLiteral("%1 is not there: the adapter is not plugged in, or it came back under another name.\r")
                   .arg(device) +
               PluggedList(plugged);
    case ENOTTY:
        return QStringLiteral("%1 is not a serial port.").arg(device);
    // Error 0 lands here too: SerialLink passes it, with an empty owner and list, when the open
    // ended in an exception and there is no errno to explain.
    default:
        return QStringLiteral("Opening %1 failed.").arg(device);
    }
}

// The three choices are those of SerialLink::RunSetupStep, where Ignore counts the step as done
// and Abort makes the open fail and close the port. A quiet reopen does not ask, so it does not
// use this text.
QString SetupFailureHelp(const QString& device)
{
    return QStringLiteral("Setting up %1 failed at this step. Retry tries the step again, Ignore goes on without "
                          "it, Abort closes the port.")
        .arg(device);
}

QString InUseFailureHelp(const QString& device, int error)
{
    // Linux reports a hung-up terminal as EIO, so it shares the text for a device that is gone.
    // UnpluggedHelp passes ENODEV to get the same words.
    switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
        return QStringLiteral("The adapter on %1 was unplugged, or the line was hung up. Plug it in again, then "
                              "choose CONNECT.")
            .arg(device);
    // Comes from SerialLink::WriteAll when no byte was taken for WriteStallMs. The adapter is
    // still present then, so the advice is to connect again and not to plug it in.
    case ETIMEDOUT:
        return QStringLiteral("%1 stopped taking data: the adapter hangs, or the far end holds the line. Choose "
                              "CONNECT to open it again.")
            .arg(device);
    default:
        return QStringLiteral("%1 failed while in use. Choose CONNECT to open it again.").arg(device);
    }
}

// The promise of the same rate and line rests on the reopen using the mode text remembered from
// the last open.
QString ReconnectWaitHelp(const QString& name)
{
    return QStringLiteral("The port %1 went away: the adapter was unplugged, or the line was hung up. Tarnwick is "
                          "waiting for it and opens it again, at the same rate and line, as soon as it is back; "
                          "DISCONNECT ends the wait.")
        .arg(name);
}
