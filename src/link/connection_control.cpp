#include "link/connection_control.h"

#include "base/link_status.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

namespace {
const QString kCommPort = QStringLiteral("CommPort");
const QString kHostInfo = QStringLiteral("HostInfo");
const QString kHostKind = QStringLiteral("HostKind");
const QString kSerialLine = QStringLiteral("SerialLine");
} // namespace

ConnectionControl::ConnectionControl(LinkStatus& status, SettingsStore& settings, Dialogs& dialogs,
                                     SerialOpener& serial, NetworkLink& network)
    : status_(status), settings_(settings), dialogs_(dialogs), serial_(serial), network_(network)
{
}

void ConnectionControl::ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog)
{
    QString serialText = settings_.ReadString(kCommPort);
    // The dialog gets the kind as the target's scheme, as the operator may
    // type it too.
    QString hostText = WithScheme(HostKindOf(settings_.ReadInteger(kHostKind)), settings_.ReadString(kHostInfo));

    switch (status_.LinkState.load()) {
    case SerialOnline:
        status_.LinkState = Offline;
        serial_.SerialClose();
        return;
    case NetworkOnline:
        status_.LinkState = Offline;
        // Also a connect still under way: left alone it would complete after
        // the operator has disconnected.
        network_.Close();
        return;
    case Offline:
        break;
    default:
        // SerialCheck: the watch thread has the port; the menu offers neither
        // command until it hands it back.
        return;
    }

    // Each round starts from the texts as the operator last left them.
    for (;;) {
        QString target;
        bool serialTarget = true;
        if (shiftDown) {
            if (!dialogs_.InputQuery(QStringLiteral("CONNECT"), QStringLiteral("enter <port>:<baud>"), serialText))
                return;
            target = serialText;
        } else {
            const int choice = connectDialog.Run(serialText, hostText);
            if (choice == 1) {
                target = serialText;
            } else if (choice == 2) {
                target = hostText;
                serialTarget = false;
            } else {
                return;
            }
        }

        if (serialTarget) {
            if (OpenSerialTarget(target))
                return;
            continue;
        }
        if (OpenNetworkTarget(target))
            return;
    }
}

bool ConnectionControl::OpenSerialTarget(const QString& target)
{
    const int colon = target.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false; // no port: nothing to open
    const std::optional<SerialTarget> parsed = ParseSerialTarget(target, line_);
    if (!parsed) {
        // A rate or line that cannot be read goes to the open as typed, whose
        // BuildCommDCB step tells the operator, who may still Ignore it.
        serial_.SerialOpen(target.left(colon), ModeText(target.mid(colon + 1), line_));
        if (status_.LinkState.load() != SerialOnline)
            return false;
        settings_.WriteString(kCommPort, target);
        return true;
    }
    serial_.SerialOpen(parsed->port, ModeText(parsed->rate, parsed->line.value_or(line_)));
    if (status_.LinkState.load() != SerialOnline)
        return false;
    settings_.WriteString(kCommPort, CommPortText(*parsed));
    if (parsed->line)
        ChooseLine(*parsed->line);
    return true;
}

void ConnectionControl::ChooseLine(const SerialLine& line)
{
    line_ = line;
    settings_.WriteString(kSerialLine, SerialLineText(line));
}

bool ConnectionControl::OpenSerialPortOrTarget(const QString& target)
{
    if (target.contains(QLatin1Char(':')))
        return OpenSerialTarget(target);
    return OpenSerialTarget(target + QLatin1Char(':') + StoredRate(settings_.ReadString(kCommPort)));
}

bool ConnectionControl::OpenNetworkTarget(const QString& target)
{
    const std::optional<NetworkTarget> parsed = ParseNetworkTarget(target, nullptr, HostKind::Raw, line_);
    if (!parsed)
        return false;
    OpenNetwork(*parsed);
    QString withoutScheme;
    SchemeOf(target, &withoutScheme);
    settings_.WriteString(kHostInfo, withoutScheme);
    settings_.WriteInteger(kHostKind, static_cast<int32_t>(parsed->kind));
    return true;
}

void ConnectionControl::OpenNetwork(const NetworkTarget& target)
{
    network_.Open(target, line_);
    status_.LinkState = NetworkOnline;
}
