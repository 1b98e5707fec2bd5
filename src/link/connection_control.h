// How the operator connects and disconnects: the one popup command that shows
// the connect dialog (or, with Shift, a typed serial target), opens the serial
// port or the client socket, and remembers the target that worked.
#pragma once

#include "link/network_link.h"
#include "link/serial_line.h"

#include <QString>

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

// One showing of the connect dialog: 0 cancelled, 1 a serial target (now in
// `serialText`), 2 a network target (now in `hostText`).
class ConnectDialogRunner {
public:
    virtual ~ConnectDialogRunner() = default;
    virtual int Run(QString& serialText, QString& hostText) = 0;
};

class ConnectionControl {
public:
    ConnectionControl(LinkStatus& status, SettingsStore& settings, Dialogs& dialogs, SerialOpener& serial,
                      NetworkLink& network);

    // The handler of CONNECT and DISCONNECT; `shiftDown` is the Shift key at
    // the moment the command was chosen, `connectDialog` the window that asks.
    void ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog);

    // Opens a serial target ("ttyUSB0:9600", "ttyUSB0:9600:7E1:rtscts", see
    // ParseSerialTarget) with the line it carries or else the line in use, and
    // once the port is open stores port and rate in CommPort and a line it
    // carried in SerialLine. The connect dialog, the Shift box and the
    // command line all open a serial target through here. True when online.
    bool OpenSerialTarget(const QString& target);
    // The same for a target from the command line, which may leave out the
    // rate ("/dev/ttyACM0"): the rate of CommPort then, or 38400.
    bool OpenSerialPortOrTarget(const QString& target);
    // Opens a network target ("host:port", "[v6 address]:port",
    // "telnet://host:port", "rfc2217://host:port:rate:line", see
    // ParseNetworkTarget) and stores it, without its scheme, in HostInfo and
    // its kind in HostKind, as the connect dialog's network page does. An
    // RFC 2217 target without a line sets the server's port to the line in
    // use. True when the connect is under way (NetworkOnline); how it ends
    // the network link reports.
    bool OpenNetworkTarget(const QString& target);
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
    LinkStatus& status_;
    SettingsStore& settings_;
    Dialogs& dialogs_;
    SerialOpener& serial_;
    NetworkLink& network_;
    SerialLine line_;
};
