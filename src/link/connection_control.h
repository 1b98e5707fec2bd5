// How the operator connects and disconnects: the one popup command that shows
// the connect dialog (or, with Shift, a typed serial target), opens the serial
// port or the client socket, and remembers the target that worked.
#pragma once

#include <QString>

class Dialogs;
class NetworkLink;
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
    void Item1Click(bool shiftDown, ConnectDialogRunner& connectDialog);

private:
    void OpenSerial(const QString& target, int colon);
    void OpenNetwork(const QString& target, int colon);

    LinkStatus& status_;
    SettingsStore& settings_;
    Dialogs& dialogs_;
    SerialOpener& serial_;
    NetworkLink& network_;
};
