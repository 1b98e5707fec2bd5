#include "link/connection_control.h"

#include "base/link_status.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

#include <algorithm>

namespace {
const QString kCommPort = QStringLiteral("CommPort");
const QString kHostInfo = QStringLiteral("HostInfo");
const QString kHostKind = QStringLiteral("HostKind");
const QString kSerialLine = QStringLiteral("SerialLine");
const QString kConnectPage = QStringLiteral("ConnectPage");
const QString kTypedTargets = QStringLiteral("TypedTargets");

std::optional<ConnectPage> PageOf(std::optional<int32_t> stored)
{
    if (stored == static_cast<int>(ConnectPage::Serial))
        return ConnectPage::Serial;
    if (stored == static_cast<int>(ConnectPage::Network))
        return ConnectPage::Network;
    return std::nullopt;
}

QString PortOf(const QString& target)
{
    return target.section(QLatin1Char(':'), 0, 0);
}

bool HasPortOf(const QStringList& targets, const QString& target)
{
    return std::any_of(targets.cbegin(), targets.cend(), [&](const QString& t) { return PortOf(t) == PortOf(target); });
}

// A line of TypedTargets worth offering: a serial target of sane length
// with nothing in it that a drop-down could not show.
bool Offerable(QStringView line)
{
    if (line.size() > kMaxTypedTargetLength)
        return false;
    for (const QChar c : line)
        if (c.category() == QChar::Other_Control)
            return false;
    return ParseSerialTarget(line.toString()).has_value();
}

} // namespace

QStringList TypedTargetsFrom(const QString& stored)
{
    QStringList targets;
    // Looked at a line at a time, never split whole: the value may be huge.
    for (const QStringView line : QStringView(stored).tokenize(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (targets.size() == kMaxTypedTargets)
            break;
        if (!Offerable(line))
            continue;
        const QString target = line.toString();
        if (!HasPortOf(targets, target))
            targets << target;
    }
    return targets;
}

QStringList WithTypedTarget(QStringList list, const QString& target)
{
    if (!Offerable(target))
        return list;
    list.removeIf([&](const QString& t) { return PortOf(t) == PortOf(target); });
    list.prepend(target);
    while (list.size() > kMaxTypedTargets)
        list.removeLast();
    return list;
}

ConnectionControl::ConnectionControl(LinkStatus& status, SettingsStore& settings, Dialogs& dialogs,
                                     SerialOpener& serial, NetworkLink& network)
    : status_(status), settings_(settings), dialogs_(dialogs), serial_(serial), network_(network)
{
}

ConnectRound ConnectionControl::StoredRound() const
{
    ConnectRound round;
    round.serialText = settings_.ReadString(kCommPort);
    // The dialog gets the kind as the target's scheme, as the operator may
    // type it too.
    round.hostText = WithScheme(HostKindOf(settings_.ReadInteger(kHostKind)), settings_.ReadString(kHostInfo));
    round.page = PageOf(settings_.ReadInteger(kConnectPage));
    round.typedTargets = TypedTargetsFrom(settings_.ReadString(kTypedTargets));
    return round;
}

void ConnectionControl::ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog)
{
    ConnectRound round = StoredRound();
    QString& serialText = round.serialText;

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

    // Each round starts from the texts as the operator last left them, on
    // the page the attempt was made from.
    for (;;) {
        if (shiftDown) {
            if (!dialogs_.InputQuery(QStringLiteral("CONNECT"), QStringLiteral("enter <port>:<baud>"), serialText))
                return;
            if (OpenSerial(serialText, true))
                return;
            continue;
        }
        const int choice = connectDialog.Run(round);
        round.hostProblem.clear();
        if (choice == 1) {
            round.page = ConnectPage::Serial;
            if (OpenSerial(serialText, false))
                return;
        } else if (choice == 2) {
            round.page = ConnectPage::Network;
            if (OpenNetworkTarget(round.hostText, &round.hostProblem))
                return;
        } else {
            return;
        }
    }
}

bool ConnectionControl::OpenSerialTarget(const QString& target)
{
    return OpenSerial(target, true);
}

bool ConnectionControl::OpenSerial(const QString& target, bool byHand)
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
        settings_.WriteInteger(kConnectPage, static_cast<int32_t>(ConnectPage::Serial));
        return true;
    }
    serial_.SerialOpen(parsed->port, ModeText(parsed->rate, parsed->line.value_or(line_)));
    if (status_.LinkState.load() != SerialOnline)
        return false;
    settings_.WriteString(kCommPort, CommPortText(*parsed));
    settings_.WriteInteger(kConnectPage, static_cast<int32_t>(ConnectPage::Serial));
    RememberTyped(CommPortText(*parsed), byHand);
    if (parsed->line)
        ChooseLine(*parsed->line);
    return true;
}

void ConnectionControl::RememberTyped(const QString& commPort, bool byHand)
{
    const QStringList typed = TypedTargetsFrom(settings_.ReadString(kTypedTargets));
    // One picked from the list comes first again, with the rate it now has.
    if (!byHand && !HasPortOf(typed, commPort))
        return;
    const QStringList now = WithTypedTarget(typed, commPort);
    if (now != typed)
        settings_.WriteString(kTypedTargets, now.join(QLatin1Char('\n')));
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

bool ConnectionControl::OpenNetworkTarget(const QString& target, QString* why)
{
    const std::optional<NetworkTarget> parsed = ParseNetworkTarget(target, why, HostKind::Raw, line_);
    if (!parsed)
        return false;
    OpenNetwork(*parsed);
    QString withoutScheme;
    SchemeOf(target, &withoutScheme);
    settings_.WriteString(kHostInfo, withoutScheme);
    settings_.WriteInteger(kHostKind, static_cast<int32_t>(parsed->kind));
    settings_.WriteInteger(kConnectPage, static_cast<int32_t>(ConnectPage::Network));
    return true;
}

void ConnectionControl::OpenNetwork(const NetworkTarget& target)
{
    network_.Open(target, line_);
    status_.LinkState = NetworkOnline;
}
