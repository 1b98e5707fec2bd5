// How the operator connects and disconnects: the one popup command that shows
// the connect dialog (or, with Shift, a typed serial target), opens the serial
// port or the client socket, and remembers the target that worked.
#pragma once

#include "link/network_link.h"
#include "link/serial_line.h"

#include <QString>
#include <QStringList>

#include <optional>

class Dialogs;
class SettingsStore;
struct LinkStatus;

// The serial link as connecting needs it. Success of SerialOpen shows as
// LinkState SerialOnline; its failures are put to the operator by the link.
class SerialOpener {
public:
    virtual ~SerialOpener() = default;
    virtual void SerialOpen(const QString& name, const QString& mode) = 0;
    virtual void SerialClose() = 0;
};

// The connect dialog's two pages, as ConnectPage stores them.
enum class ConnectPage { Serial = 0, Network = 1 };

// What one showing of the connect dialog starts from; the two texts are also
// what it gives back.
struct ConnectRound {
    QString serialText; // "port:rate"
    QString hostText;   // with the scheme of its kind before it
    // The page to open on: that of the last connect, or after an attempt
    // that failed the page it was made from. Empty: the dialog decides by
    // whether any port is listed.
    std::optional<ConnectPage> page;
    // Serial targets ("port:rate") the operator opened by hand, newest
    // first, listed with the ports present so that they need no typing again.
    QStringList typedTargets;
    // Why the host text of the round before cannot be dialled, for under the
    // field; empty when nothing was wrong with it.
    QString hostProblem;
};

// One showing of the connect dialog: 0 cancelled, 1 a serial target (now in
// `serialText`), 2 a network target (now in `hostText`).
class ConnectDialogRunner {
public:
    virtual ~ConnectDialogRunner() = default;
    virtual int Run(QString& serialText, QString& hostText) = 0;
    // The same with all that the round offers. A runner that needs nothing
    // but the two texts leaves this to the one above.
    virtual int Run(ConnectRound& round) { return Run(round.serialText, round.hostText); }
};

// The serial targets opened by hand as TypedTargets holds them: one a line,
// newest first. Reading keeps at most kMaxTypedTargets of them, each a serial
// target of at most kMaxTypedTargetLength characters, so that a damaged or
// hostile value cannot fill the drop-down or the memory.
constexpr int kMaxTypedTargets = 10;
constexpr int kMaxTypedTargetLength = 255;
QStringList TypedTargetsFrom(const QString& stored);
// `list` with `target` first, once, as stored after it opened.
QStringList WithTypedTarget(QStringList list, const QString& target);

class ConnectionControl {
public:
    ConnectionControl(LinkStatus& status, SettingsStore& settings, Dialogs& dialogs, SerialOpener& serial,
                      NetworkLink& network);

    // The handler of CONNECT and DISCONNECT; `shiftDown` is the Shift key at
    // the moment the command was chosen, `connectDialog` the window that asks.
    void ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog);

    // Opens a serial target typed by hand ("ttyUSB0:9600",
    // "ttyUSB0:9600:7E1:rtscts", see ParseSerialTarget) with the line it
    // carries or else the line in use, and once the port is open stores port
    // and rate in CommPort and among the TypedTargets, a line it carried in
    // SerialLine, and the serial page as ConnectPage. The Shift box and the
    // command line open a serial target through here. True when online.
    bool OpenSerialTarget(const QString& target);
    // The same for a target from the command line, which may leave out the
    // rate ("/dev/ttyACM0"): the rate of CommPort then, or 38400.
    bool OpenSerialPortOrTarget(const QString& target);
    // Opens a network target ("host:port", "[v6 address]:port",
    // "telnet://host:port", "rfc2217://host:port:rate:line", see
    // ParseNetworkTarget) and stores it, without its scheme, in HostInfo and
    // its kind in HostKind and the network page as ConnectPage, as the
    // connect dialog's network page does. An RFC 2217 target without a line
    // sets the server's port to the line in use. True when the connect is
    // under way (NetworkOnline); how it ends the network link reports. A
    // target that cannot be dialled is not tried; `why`, when given, then
    // says what is wrong with it.
    bool OpenNetworkTarget(const QString& target, QString* why = nullptr);
    // The same without storing it: a machine that is not the operator's
    // choice of target (the demo).
    void OpenNetwork(const NetworkTarget& target);

    // The line every serial open uses unless its target carries one.
    const SerialLine& Line() const { return line_; }
    // The stored line, as start-up read it.
    void UseStoredLine(const SerialLine& line) { line_ = line; }
    // The operator's choice: in use from the next open on, and stored at once.
    void ChooseLine(const SerialLine& line);

private:
    // The dialog's serial page opens through here too, `byHand` false: a
    // port picked from the list is not one typed by hand, unless it is one
    // of those listed because it was.
    bool OpenSerial(const QString& target, bool byHand);
    void RememberTyped(const QString& commPort, bool byHand);
    // The dialog's first round: the stored targets, page and typed targets.
    ConnectRound StoredRound() const;

    LinkStatus& status_;
    SettingsStore& settings_;
    Dialogs& dialogs_;
    SerialOpener& serial_;
    NetworkLink& network_;
    SerialLine line_;
};
