#include "link/connection_control.h"

#include "base/link_status.h"
#include "link/network_link.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

namespace {
const QString kCommPort = QStringLiteral("CommPort");
const QString kHostInfo = QStringLiteral("HostInfo");
} // namespace

ConnectionControl::ConnectionControl(LinkStatus& status, SettingsStore& settings, Dialogs& dialogs,
                                     SerialOpener& serial, NetworkLink& network)
    : status_(status), settings_(settings), dialogs_(dialogs), serial_(serial), network_(network)
{
}

void ConnectionControl::Item1Click(bool shiftDown, ConnectDialogRunner& connectDialog)
{
    QString serialText = settings_.ReadString(kCommPort);
    QString hostText = settings_.ReadString(kHostInfo);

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

        const int colon = target.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            if (serialTarget)
                OpenSerial(target, colon);
            else
                OpenNetwork(target, colon);
        }

        const int32_t state = status_.LinkState.load();
        if (state == SerialOnline) {
            settings_.WriteString(kCommPort, target);
            return;
        }
        if (state == NetworkOnline) {
            settings_.WriteString(kHostInfo, target);
            return;
        }
    }
}

void ConnectionControl::OpenSerial(const QString& target, int colon)
{
    serial_.SerialOpen(target.left(colon),
                       QStringLiteral("baud=") + target.mid(colon + 1) + QStringLiteral(" parity=n data=8 stop=1"));
}

void ConnectionControl::OpenNetwork(const QString& target, int colon)
{
    bool whole = false;
    const int port = target.mid(colon + 1).toInt(&whole, 10);
    // A port outside the range TCP has would otherwise wrap to another one.
    if (!whole || port < 1 || port > 65535)
        return;
    network_.Open(target.left(colon), static_cast<quint16>(port));
    status_.LinkState = NetworkOnline;
}
