// The connect dialog Form3: a serial page (port and baud rate) and a network
// page (host and port), one shown at a time, switched by their coloured tabs.
// It lives from start-up and is shown again at every connect.
#pragma once

#include "link/connection_control.h"
#include "link/serial_port_list.h"
#include "windows/window_placement.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm3 : public QDialog, public ConnectDialogRunner {
public:
    // The baud rates offered, in order; the tenth is the default.
    static const QStringList kBaudRates;
    static constexpr int kDefaultBaudIndex = 9;
    // The kinds of network target offered, in HostKind's order.
    static const QStringList kHostKinds;

    // `parent`: the main window, in front of which it opens.
    explicit TForm3(QWidget* parent = nullptr);

    QWidget* Panel1; // the serial page
    QWidget* Panel2; // the network page
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    // Under the host field: why the host and port last given cannot be
    // dialled; hidden while nothing is wrong.
    QLabel* Label6;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    // What the server on the network page speaks, in HostKind's order.
    QComboBox* ComboBox3;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;

    void FormShow();
    void Edit1KeyPress(QChar key);
    void Label2Click();
    void Label3Click();

    // Everything ConnectDialog does before showing the form: the page, the
    // lists and their selections, the host field and what is wrong with it.
    // Each port is listed by its name, with its adapter's identity beside it
    // in the drop-down; after them the round's targets typed by hand that
    // are not among them.
    void Prepare(const ConnectRound& round, const std::vector<SerialPortEntry>& ports);
    // The same for a round of the two texts alone.
    void Prepare(const QString& serialText, const QString& hostText, const std::vector<SerialPortEntry>& ports);
    // The same for ports known by name alone, one a line.
    void Prepare(const QString& serialText, const QString& hostText, const QString& portList);
    // What ConnectDialog makes of the form once it has closed with `modalResult`.
    int Finish(int modalResult, QString& serialText, QString& hostText) const;

    bool SerialPageShown() const;

    // Where Run finds the ports present, asked afresh at every showing so
    // that an adapter plugged in since the last one is there.
    std::function<std::vector<SerialPortEntry>()> PortsPresent = SerialPortEntries;
    // The item data of ComboBox1 beside each name: the identity text, and
    // whether the port may be opened (its tooltip says why not).
    static constexpr int kIdentityRole = Qt::UserRole;
    static constexpr int kNoAccessRole = Qt::UserRole + 1;
    // On a target typed by hand: the rate it was opened at, chosen with it.
    static constexpr int kRateRole = Qt::UserRole + 2;
    // Beside a target typed by hand in the drop-down.
    static const QString kTypedByHand;

    int Run(QString& serialText, QString& hostText) override;
    int Run(ConnectRound& round) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement placement_;
    void FillPortList(const std::vector<SerialPortEntry>& ports, const QStringList& typedTargets);
    void ShowHostProblem(const QString& why);
    // The window takes the size of the page shown.
    void FitToPage();
    void ShowPage(ConnectPage page);
};
