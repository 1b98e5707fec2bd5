// The connect dialog as the operator meets it: its controls, tabs and pages,
// how it is set up from the stored targets, and what each way of closing gives.
#include "windows/Unit3.h"

#include "link/connection_control.h"
#include "link/serial_port_list.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void Click(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument is the state after the event: the press has the left button down,
    // the release has none, as Qt reports a real click.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// Sends the press and release straight to the widget, so the result can be checked as soon as this
// returns and no active window is needed.
void Key(QWidget* widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

QColor Shown(QWidget* widget)
{
    // Reads a pixel just inside the corner, away from the text, so it gives the background colour.
    // grab() renders the widget itself, so the form need not be on the screen.
    return widget->grab().toImage().pixelColor(1, 1);
}

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

TEST(TForm3Design, ControlsHaveTheirNamesPagesAndTexts)
{
    TForm3 form;
    EXPECT_EQ(form.objectName(), QStringLiteral("Form3"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("CONNECT . . ."));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Dark));

    // isHidden() tells whether the panel itself was hidden. isVisible() would be false for both
    // panels here, because the form has not been shown.
    EXPECT_TRUE(form.Panel2->isHidden());
    EXPECT_FALSE(form.Panel1->isHidden());

    struct Control {
        QWidget* widget;
        const char* name;
        QWidget* page;
        // A null text means that the text is not checked for this control. A row with a text must
        // be a label or a push button, because the loop casts whatever is not a label to
        // QPushButton.
        const char* text;
    };
    const Control controls[] = {
        {form.Label1, "Label1", form.Panel1, "serial"},
        {form.Label2, "Label2", form.Panel1, "network"},
        {form.ComboBox1, "ComboBox1", form.Panel1, nullptr},
        {form.ComboBox2, "ComboBox2", form.Panel1, nullptr},
        {form.Button1, "Button1", form.Panel1, "OK"},
        {form.Button2, "Button2", form.Panel1, "Cancel"},
        {form.Label3, "Label3", form.Panel2, "serial"},
        {form.Label4, "Label4", form.Panel2, "network"},
        {form.Label5, "Label5", form.Panel2, "enter <host>:<port>"},
        {form.Edit1, "Edit1", form.Panel2, nullptr},
        {form.Label6, "Label6", form.Panel2, nullptr},
        {form.Button3, "Button3", form.Panel2, "OK"},
        {form.Button4, "Button4", form.Panel2, "Cancel"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->objectName(), QLatin1String(c.name));
        EXPECT_EQ(c.widget->parentWidget(), c.page);
        if (!c.text)
            continue;
        if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(label->text(), QLatin1String(c.text));
            // As plain text, "<host>:<port>" in Label5 is shown literally and cannot be taken for
            // markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
        } else {
            EXPECT_EQ(static_cast<QPushButton*>(c.widget)->text(), QLatin1String(c.text));
        }
    }
    for (QLabel* tab : {form.Label1, form.Label2, form.Label3, form.Label4})
        EXPECT_TRUE(tab->alignment() & Qt::AlignHCenter) << tab->objectName().toStdString();

    EXPECT_FALSE(form.ComboBox1->isEditable());
    EXPECT_FALSE(form.ComboBox2->isEditable());
    EXPECT_EQ(Items(form.ComboBox2),
              QStringList({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600",
                           "115200", "230400", "460800", "921600"}));
}

TEST(TForm3Design, LitAndDimTabsShowTheirColours)
{
    TForm3 form;
    // Panel2 starts hidden, and its tabs are looked at as well.
    form.Panel2->show();
    struct Tab {
        QLabel* label;
        QColor colour;
    };
    const Tab tabs[] = {
        {form.Label1, QColor(0x00, 0xFF, 0x00)}, // serial page: its own tab lit lime
        {form.Label2, QColor(0x80, 0x80, 0x00)}, // the network tab dim olive
        {form.Label3, QColor(0x00, 0x80, 0x00)}, // network page: the serial tab dim green
        {form.Label4, QColor(0xFF, 0xFF, 0x00)}, // its own tab lit yellow
        {form.Label5, QApplication::palette().color(QPalette::Button)},
    };
    for (const Tab& t : tabs)
        EXPECT_EQ(Shown(t.label), t.colour) << t.label->objectName().toStdString();
}

TEST(TForm3Pages, AClickOnTheDimTabSwitchesPagesWithoutMovingFocus)
{
    TForm3 form;
    form.Prepare(QString(), QString(), QStringLiteral("ttyS0"));
    form.show();
    // focusWidget() is the control that has the focus within this form, and it is known even when
    // the window is not the active one, as in a headless run.
    QWidget* focus = form.focusWidget();
    ASSERT_TRUE(form.SerialPageShown());

    Click(form.Label1); // the lit tab does nothing
    EXPECT_TRUE(form.SerialPageShown());
    Click(form.Label2);
    EXPECT_FALSE(form.SerialPageShown());
    EXPECT_TRUE(form.Panel2->isVisible());
    EXPECT_FALSE(form.Panel1->isVisible());
    // The focus stays with the control it was on, although that control's page is now hidden; only
    // showing the dialog places the focus.
    EXPECT_EQ(form.focusWidget(), focus);
    Click(form.Label3);
    EXPECT_TRUE(form.SerialPageShown());
    EXPECT_TRUE(form.Panel1->isVisible());
    EXPECT_FALSE(form.Panel2->isVisible());
    EXPECT_EQ(form.focusWidget(), focus);
}

TEST(TForm3Pages, ShowingLaysThePagesOnOneAnotherFitsTheWindowAndFocusesThePage)
{
    struct Case {
        const char* ports;
        bool serialPage;
    };
    // The second case has a stored serial target but no port listed, so it opens on the network
    // page all the same.
    for (const Case c : {Case{"ttyS0\nttyUSB0", true}, Case{"", false}}) {
        SCOPED_TRACE(c.ports);
        TForm3 form;
        form.Prepare(QStringLiteral("ttyUSB0:9600"), QStringLiteral("host:23"), QString::fromLatin1(c.ports));
        form.show();
        EXPECT_EQ(form.Panel2->pos(), form.Panel1->pos());
        EXPECT_EQ(form.size(), QSize(195, 145));
        EXPECT_EQ(form.SerialPageShown(), c.serialPage);
        // The cast gives both branches one type; a button and a line edit have no common pointer
        // type that the compiler would choose by itself.
        EXPECT_EQ(form.focusWidget(), c.serialPage ? static_cast<QWidget*>(form.Button1) : form.Edit1);
        // The other page takes the same place.
        if (c.serialPage)
            form.Label2Click();
        else
            form.Label3Click();
        // childrenRect() leaves out hidden children, so this measures only the page now shown: it
        // alone must fill the window from the corner.
        EXPECT_EQ(form.childrenRect(), QRect(0, 0, 195, 145));
    }
}

// The stored page is a wish. The serial page is opened only when it has a port found or a target
// typed by hand; with neither, even a stored ConnectPage::Serial gives the network page. With no
// page stored, a listed port is enough to choose the serial one.
TEST(TForm3Pages, OpensOnTheRoundsPageWhereThatPageHasSomethingToOffer)
{
    struct Case {
        const char* what;
        std::optional<ConnectPage> page;
        const char* ports;
        QStringList typed;
        bool serialPage;
    };
    const Case cases[] = {
        {"none stored, a port listed", std::nullopt, "ttyS0", {}, true},
        {"none stored, nothing listed", std::nullopt, "", {}, false},
        {"the network page", ConnectPage::Network, "ttyS0", {}, false},
        {"the serial page", ConnectPage::Serial, "ttyS0", {}, true},
        {"the serial page with nothing on it", ConnectPage::Serial, "", {}, false},
        {"the serial page with a target typed by hand", ConnectPage::Serial, "", {"/dev/pts/3:9600"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm3 form;
        std::vector<SerialPortEntry> ports;
        // Tests the first character: an empty string leaves the list with no entry, where pushing
        // it would list a port without a name.
        if (*c.ports)
            ports.push_back({.name = QLatin1String(c.ports), .identity = {}, .noAccess = {}});
        form.Prepare({.serialText = {}, .hostText = QStringLiteral("host:23"), .page = c.page,
                      .typedTargets = c.typed, .hostProblem = {}},
                     ports);
        form.show();
        EXPECT_EQ(form.SerialPageShown(), c.serialPage);
        // Each page has its own starting control: OK on the serial page, where the choice is
        // usually already made, and the host field on the network page.
        EXPECT_EQ(form.focusWidget(), c.serialPage ? static_cast<QWidget*>(form.Button1) : form.Edit1);
    }
}

TEST(TForm3HostProblem, TheReasonStandsUnderTheFieldWholeAndGoesWithTheNextRound)
{
    TForm3 form;
    const QString why = QStringLiteral("'telnet' is not a port number from 1 to 65535");
    form.Prepare({.serialText = {}, .hostText = QStringLiteral("host:telnet"), .page = ConnectPage::Network,
                  .typedTargets = {}, .hostProblem = why},
                 {{.name = QStringLiteral("ttyS0"), .identity = {}, .noAccess = {}}});
    form.show();
    ASSERT_TRUE(form.Label6->isVisible());
    EXPECT_EQ(form.Label6->text(), why);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("host:telnet"));
    // Both rectangles are relative to Panel2, so they can be compared with each other directly.
    const QRect field = form.Edit1->geometry(), problem = form.Label6->geometry();
    EXPECT_GT(problem.top(), field.bottom()) << "under the field";
    EXPECT_EQ(problem.left(), field.left());
    // The label wraps its text, and heightForWidth() gives the height that all the lines need at
    // this width.
    EXPECT_GE(problem.height(), form.Label6->heightForWidth(problem.width())) << "no line cut off";
    EXPECT_GT(form.Button3->y(), problem.bottom());
    EXPECT_EQ(form.Button4->y(), form.Button3->y());
    EXPECT_GT(form.height(), form.Button3->geometry().bottom()) << "the window grew to hold it";

    // Written in its own colour, as pixels on the screen.
    const QImage shot = form.grab().toImage();
    shot.save(QStringLiteral("/tmp/tarnwick-connect-problem.png"));
    int red = 0;
    for (int x = problem.left(); x <= problem.right(); ++x)
        for (int y = problem.top(); y <= problem.bottom(); ++y) {
            // The label's coordinates belong to Panel2 while the picture is of the whole form, so
            // each point is translated before it is looked up.
            const QColor c = shot.pixelColor(form.Panel2->mapTo(&form, QPoint(x, y)));
            // Adds 1 for a pixel whose red is more than 40 above both green and blue: (200, 100,
            // 100) counts, a grey (120, 120, 120) does not. The margin lets the softened edges of
            // letters count too.
            red += c.red() > c.green() + 40 && c.red() > c.blue() + 40;
        }
    EXPECT_GT(red, 30);

    // The extra height belongs to the network page only, so changing to the serial page brings the
    // window back to its usual size.
    form.Label3Click();
    EXPECT_EQ(form.size(), QSize(195, 145)) << "the serial page has nothing more to show";
    form.hide();

    // The same form is prepared again on purpose: an empty hostProblem has to remove the old text
    // and put the buttons and the window back where they were.
    form.Prepare({.serialText = {}, .hostText = QStringLiteral("host:23"), .page = ConnectPage::Network,
                  .typedTargets = {}, .hostProblem = {}},
                 {});
    form.show();
    EXPECT_FALSE(form.Label6->isVisible());
    EXPECT_EQ(form.Button3->y(), 104);
    EXPECT_EQ(form.size(), QSize(195, 145));
}

TEST(TForm3Prepare, SelectsTheStoredPortAndBaudOnlyOnAnExactMatch)
{
    struct Case {
        const char* serialText;
        const char* port;
        const char* baud;
    };
    // Port and rate are matched separately. The port is the part before the first colon;
    // everything after it must be an offered rate, so "9600:1" fails as a whole and gives 38400.
    // "COM9:9600" loses its port to the first one but keeps 9600, and ":921600" sets the rate with
    // no port named.
    const Case cases[] = {
        {"COM7:115200", "COM7", "115200"},
        {"COM7", "COM7", "38400"},       // no colon: the default rate
        {"COM7:12345", "COM7", "38400"}, // a whole number not offered
        {"COM7:fast", "COM7", "38400"},  // not a number
        {"COM7:9600:1", "COM7", "38400"},
        {"com7:9600", "COM1", "9600"}, // case differs: the first port
        {"COM9:9600", "COM1", "9600"}, // not listed
        {"", "COM1", "38400"},
        {":921600", "COM1", "921600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serialText);
        TForm3 form;
        // The ports stay in the order given. COM1 is also the beginning of COM10, so matching by
        // prefix would not do.
        form.Prepare(QString::fromLatin1(c.serialText), QString(), QStringLiteral("COM1\nCOM7\nCOM10"));
        EXPECT_TRUE(form.SerialPageShown());
        EXPECT_EQ(Items(form.ComboBox1), QStringList({"COM1", "COM7", "COM10"}));
        EXPECT_EQ(form.ComboBox1->currentText(), QLatin1String(c.port));
        EXPECT_EQ(form.ComboBox2->currentText(), QLatin1String(c.baud));
    }
}

TEST(TForm3Prepare, WithNoPortListedOpensOnTheNetworkPageAndTheSerialPageIsEmpty)
{
    TForm3 form;
    form.Prepare(QStringLiteral("COM7:9600"), QStringLiteral("example.org:23"), QString());
    EXPECT_FALSE(form.SerialPageShown());
    EXPECT_EQ(form.ComboBox1->count(), 0);
    // The stored rate is taken over even though its port could not be.
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("9600"));
    form.Label3Click();
    QString serial, host;
    EXPECT_EQ(form.Finish(1, serial, host), 1);
    // With the list empty, the port part of the target is empty too and only the colon and the
    // rate are left.
    EXPECT_EQ(serial, QStringLiteral(":9600"));
}

TEST(TForm3Prepare, RefillsTheListAndSelectsTheWholeHostText)
{
    TForm3 form;
    form.Prepare(QString(), QStringLiteral("old:1"), QStringLiteral("ttyS0\nttyS1"));
    // A second Prepare on the same form replaces the list; appending would leave ttyS0 and ttyS1
    // in it.
    form.Prepare(QString(), QStringLiteral("10.0.0.2:2323"), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(Items(form.ComboBox1), QStringList({"ttyUSB0"}));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("10.0.0.2:2323"));
    // With the whole text selected, the first key typed replaces the old host.
    EXPECT_EQ(form.Edit1->selectedText(), QStringLiteral("10.0.0.2:2323"));
}

TEST(TForm3NetworkKind, TheDropDownShowsTheStoredKindAndATypedSchemeWins)
{
    TForm3 form;
    EXPECT_EQ(form.ComboBox3->parentWidget(), form.Panel2);
    EXPECT_FALSE(form.ComboBox3->isEditable());
    EXPECT_EQ(Items(form.ComboBox3), QStringList({"raw", "telnet", "serial server (RFC 2217)"}));

    struct Case {
        const char* given;   // the host text, its kind as a scheme
        int shownKind;
        const char* shown;   // in the field
        int chosenKind;      // the operator's choice, then OK
        const char* typed;   // nullptr: the field left as it was
        const char* target;
    };
    const Case cases[] = {
        {"host:23", 0, "host:23", 0, nullptr, "host:23"},
        {"telnet://lab:2000", 1, "lab:2000", 1, nullptr, "telnet://lab:2000"},
        {"rfc2217://lab:2001:9600:7E1", 2, "lab:2001:9600:7E1", 2, nullptr, "rfc2217://lab:2001:9600:7E1"},
        {"host:23", 0, "host:23", 2, nullptr, "rfc2217://host:23"},
        {"rfc2217://lab:2001", 2, "lab:2001", 0, nullptr, "lab:2001"},
        {"host:23", 0, "host:23", 0, "telnet://other:2000", "telnet://other:2000"},
        {"host:23", 0, "host:23", 1, "rfc2217://other:2001", "rfc2217://other:2001"},
    };
    // One form serves all the rows, so each Prepare must also reset the kind chosen in the row
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        form.Prepare(QString(), QLatin1String(c.given), QString());
        EXPECT_EQ(form.ComboBox3->currentIndex(), c.shownKind);
        EXPECT_EQ(form.Edit1->text(), QLatin1String(c.shown));
        form.ComboBox3->setCurrentIndex(c.chosenKind);
        if (c.typed)
            form.Edit1->setText(QLatin1String(c.typed));
        QString serial, host;
        // No port is listed, so the network page is the one shown, and 2 is Finish's answer for a
        // network target.
        EXPECT_EQ(form.Finish(1, serial, host), 2);
        EXPECT_EQ(host, QLatin1String(c.target));
    }
}

TEST(TForm3Closing, EachButtonAndEnterInTheHostFieldGiveTheirResult)
{
    struct Case {
        // A pointer to the member, not to a button, because each case makes a form of its own and
        // looks the button up in that one.
        QPushButton* TForm3::*button;
        int result;
    };
    for (const Case c : {Case{&TForm3::Button1, 1}, Case{&TForm3::Button2, 2}, Case{&TForm3::Button3, 1},
                         Case{&TForm3::Button4, 2}}) {
        TForm3 form;
        form.Prepare(QString(), QString(), QStringLiteral("ttyS0"));
        // Button3 and Button4 are on the network page, while the listed port makes the form open
        // on the serial one.
        if (c.button == &TForm3::Button3 || c.button == &TForm3::Button4)
            form.Label2Click();
        form.show();
        (form.*c.button)->click();
        EXPECT_EQ(form.result(), c.result) << (form.*c.button)->objectName().toStdString();
        EXPECT_FALSE(form.isVisible());
    }

    TForm3 form;
    form.Prepare(QString(), QString(), QString());
    form.show();
    // A value that no button gives, so the 1 at the end can only come from the Return key.
    form.setResult(-1);
    Key(form.Edit1, Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(form.isVisible()) << "an ordinary key only edits";
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("a"));
    Key(form.Edit1, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), 1);
}

TEST(TForm3Closing, FinishGivesTheTargetOfThePageShownOrNothing)
{
    TForm3 form;
    form.Prepare(QStringLiteral("ttyUSB1:57600"), QStringLiteral("host:23"), QStringLiteral("ttyUSB0\nttyUSB1"));
    // Differs from the prepared "host:23", so the result shows that Finish reads the field as it
    // is now and not what Prepare was given.
    form.Edit1->setText(QStringLiteral("other:2323"));

    QString serial = QStringLiteral("s"), host = QStringLiteral("h");
    // Both 0 and the Cancel buttons' 2 count as cancelled: Finish returns 0 and leaves the two
    // strings as the caller passed them.
    for (int cancelled : {0, 2}) {
        EXPECT_EQ(form.Finish(cancelled, serial, host), 0);
        EXPECT_EQ(serial, QStringLiteral("s"));
        EXPECT_EQ(host, QStringLiteral("h"));
    }
    EXPECT_EQ(form.Finish(1, serial, host), 1);
    EXPECT_EQ(serial, QStringLiteral("ttyUSB1:57600"));
    // Only the string of the page shown is written; the other keeps its value, here and in the
    // network case below.
    EXPECT_EQ(host, QStringLiteral("h"));

    form.Label2Click();
    serial = QStringLiteral("s");
    EXPECT_EQ(form.Finish(1, serial, host), 2);
    EXPECT_EQ(host, QStringLiteral("other:2323"));
    EXPECT_EQ(serial, QStringLiteral("s"));
}

TEST(ConnectDialogTest, RunsTheFormModallyOverThePortsPresent)
{
    TForm3 form;
    QString serial = QStringLiteral("nosuchport:9600"), host = QStringLiteral("example.org:23");

    // Queued before Run, which does not return until the dialog closes: the timer fires inside the
    // dialog's own event loop. The page is looked up at that moment, because it depends on the
    // ports of the machine running the test.
    QTimer::singleShot(0, &form, [&] { (form.SerialPageShown() ? form.Button2 : form.Button4)->click(); });
    EXPECT_EQ(form.Run(serial, host), 0);
    EXPECT_EQ(serial, QStringLiteral("nosuchport:9600"));
    EXPECT_EQ(host, QStringLiteral("example.org:23"));
    EXPECT_EQ(Items(form.ComboBox1), SerialPortList().split(QLatin1Char('\n'), Qt::SkipEmptyParts));

    QTimer::singleShot(0, &form, [&] { (form.SerialPageShown() ? form.Button1 : form.Button3)->click(); });
    const bool serialPage = !SerialPortList().isEmpty();
    const int choice = form.Run(serial, host);
    if (serialPage) {
        EXPECT_EQ(choice, 1);
        // "nosuchport" is not in the list, so the first port is selected, while the stored rate of
        // 9600 still applies.
        EXPECT_EQ(serial, form.ComboBox1->itemText(0) + QStringLiteral(":9600"));
    } else {
        EXPECT_EQ(choice, 2);
        EXPECT_EQ(host, QStringLiteral("example.org:23"));
    }
}

// ----- the ports' identities

// Two adapters as udev describes them, and a built-in port with nothing to say;
// the second adapter may not be opened by this user.
std::vector<SerialPortEntry> ScriptedPorts()
{
    // Given out of order, so that the sorting shows: the names come back as ttyACM0, ttyS0,
    // ttyUSB0. The built-in port has -1 for both ids, meaning none known, and ends up with an
    // empty identity.
    return SortedPortEntries({
        {.name = QStringLiteral("ttyUSB0"), .path = QStringLiteral("/dev/ttyUSB0"),
         .description = QStringLiteral("FT232R USB UART"), .manufacturer = QStringLiteral("FTDI"),
         .serialNumber = QStringLiteral("A50285BI"), .vendorId = 0x0403, .productId = 0x6001, .accessError = 0,
         .owner = {}},
        {.name = QStringLiteral("ttyACM0"), .path = QStringLiteral("/dev/ttyACM0"),
         .description = QStringLiteral("Pico"), .manufacturer = QStringLiteral("Raspberry Pi"),
         .serialNumber = QStringLiteral("E6614103E7"), .vendorId = 0x2e8a, .productId = 0x000a,
         .accessError = EACCES, .owner = {.known = true, .gid = 20, .group = "dialout"}},
        {.name = QStringLiteral("ttyS0"), .path = QStringLiteral("/dev/ttyS0"), .description = {},
         .manufacturer = {}, .serialNumber = {}, .vendorId = -1, .productId = -1, .accessError = 0, .owner = {}},
    });
}

TEST(TForm3Ports, EachPortIsListedByItsPlainNameWithItsIdentityBeside)
{
    TForm3 form;
    form.Prepare(QStringLiteral("ttyUSB0:115200"), QString(), ScriptedPorts());
    EXPECT_EQ(Items(form.ComboBox1), QStringList({"ttyACM0", "ttyS0", "ttyUSB0"}));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("ttyUSB0")) << "the stored target still matches";
    // Looked up by name, since the place in the list depends on the sorting.
    const int usb = form.ComboBox1->findText(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(form.ComboBox1->itemData(usb, TForm3::kIdentityRole).toString(),
              QStringLiteral("FT232R USB UART \u00b7 FTDI \u00b7 0403:6001 \u00b7 A50285BI"));
    EXPECT_FALSE(form.ComboBox1->itemData(usb, TForm3::kNoAccessRole).toBool());
    EXPECT_EQ(form.ComboBox1->itemData(usb, Qt::ToolTipRole).toString(),
              form.ComboBox1->itemData(usb, TForm3::kIdentityRole).toString());
    const int plain = form.ComboBox1->findText(QStringLiteral("ttyS0"));
    EXPECT_TRUE(form.ComboBox1->itemData(plain, TForm3::kIdentityRole).toString().isEmpty());

    QString serial, host;
    EXPECT_EQ(form.Finish(1, serial, host), 1);
    // The identity is kept in item data and not in the item's text, so it cannot get into the
    // target.
    EXPECT_EQ(serial, QStringLiteral("ttyUSB0:115200")) << "what is stored is the plain name";
}

TEST(TForm3Ports, APortThisUserMayNotOpenIsMarkedAndItsTooltipSaysWhy)
{
    TForm3 form;
    form.Prepare(QString(), QString(), ScriptedPorts());
    const int pico = form.ComboBox1->findText(QStringLiteral("ttyACM0"));
    EXPECT_TRUE(form.ComboBox1->itemData(pico, TForm3::kNoAccessRole).toBool());
    const QString tip = form.ComboBox1->itemData(pico, Qt::ToolTipRole).toString();
    // Qt breaks the lines of a tooltip only when it is rich text, and it decides that with this
    // same guess. A plain string this long would be one very wide line.
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "rich text, which a tooltip wraps";
    // Turned back into plain text, so the checks below see what the user reads and not the tags or
    // escaped quotes.
    const QString shown = QTextDocumentFragment::fromHtml(tip).toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("You may not open /dev/ttyACM0: it belongs to the group \"dialout\"")))
        << shown.toStdString();
    // The command has to stand on a line of its own, so that it can be read and copied apart from
    // the explanation.
    EXPECT_TRUE(shown.contains(QStringLiteral("\n    sudo usermod -aG dialout $USER\n"))) << shown.toStdString();
}

TEST(TForm3Ports, TheDropDownIsWideEnoughForTheIdentityAndShowsIt)
{
    TForm3 form;
    form.Prepare(QString(), QString(), ScriptedPorts());
    form.show();
    form.ComboBox1->showPopup();
    // Lets the popup be laid out and painted before its width and pixels are read.
    QApplication::processEvents();
    QAbstractItemView* view = form.ComboBox1->view();
    ASSERT_TRUE(view->isVisible());
    const QString identity = QStringLiteral("FT232R USB UART \u00b7 FTDI \u00b7 0403:6001 \u00b7 A50285BI");
    EXPECT_GT(view->width(), form.ComboBox1->width()) << "wider than the box itself";
    EXPECT_GT(view->width(), QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("ttyUSB0  ") + identity));

    // Something is drawn to the right of the names, on the adapter's line.
    const QImage shot = view->viewport()->grab().toImage();
    shot.save(QStringLiteral("/tmp/tarnwick-port-list.png"));
    // visualRect() is in the viewport's coordinates, which is why the viewport and not the whole
    // view was grabbed.
    const QRect line = view->visualRect(view->model()->index(form.ComboBox1->findText(QStringLiteral("ttyUSB0")), 0));
    // The background is sampled near the right edge of the same line, so the comparison holds
    // whatever colour that row is painted in.
    const QColor background = shot.pixelColor(shot.width() - 2, line.center().y());
    int drawn = 0;
    // Starts at the width of the closed box, to the right of the names, and stops short of the
    // sampled column. What differs from the background there can only belong to the identity.
    for (int x = form.ComboBox1->width(); x < shot.width() - 2; ++x)
        for (int y = line.top(); y <= line.bottom(); ++y)
            drawn += shot.pixelColor(x, y) != background;
    EXPECT_GT(drawn, 50);
    form.ComboBox1->hidePopup();
}

TEST(TForm3Ports, TargetsTypedByHandFollowThePortsFoundAndBringTheirRate)
{
    TForm3 form;
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    form.Prepare({.serialText = QStringLiteral("ttyUSB0:38400"), .hostText = {}, .page = ConnectPage::Serial,
                  .typedTargets = {QStringLiteral("/dev/pts/0:9600"), QStringLiteral("ttyS0:115200"),
                                   byId + QStringLiteral(":57600")},
                  .hostProblem = {}},
                 ScriptedPorts());
    // The ports found come first in their sorted order, then the typed targets in the order given.
    // The typed "ttyS0:115200" names a port already found, so it adds no item, and the entry at
    // index 1 is not marked as typed.
    EXPECT_EQ(Items(form.ComboBox1), QStringList({"ttyACM0", "ttyS0", "ttyUSB0", "/dev/pts/0", byId}))
        << "one present is listed once, as found";
    EXPECT_EQ(form.ComboBox1->itemData(1, TForm3::kIdentityRole).toString(), QString());
    EXPECT_EQ(form.ComboBox1->itemData(3, TForm3::kIdentityRole).toString(), QStringLiteral("typed by hand"));
    EXPECT_EQ(form.ComboBox1->itemData(4, TForm3::kIdentityRole).toString(), QStringLiteral("typed by hand"));

    form.show();
    form.ComboBox1->setFocus();
    struct Step {
        Qt::Key key;
        const char* port;
        const char* baud;
    };
    // The start is ttyUSB0, index 2, at 38400. Down gives /dev/pts/0 with its 9600, Down again the
    // by-id path with 57600, and Up returns to 9600. The last Up lands on ttyUSB0, which brings no
    // rate of its own, so 9600 stays and 38400 does not come back. A null port stands for the
    // by-id path.
    for (const Step step : {Step{Qt::Key_Down, "/dev/pts/0", "9600"}, Step{Qt::Key_Down, nullptr, "57600"},
                            Step{Qt::Key_Up, "/dev/pts/0", "9600"}, Step{Qt::Key_Up, "ttyUSB0", "9600"}}) {
        QTest::keyClick(form.ComboBox1, step.key);
        EXPECT_EQ(form.ComboBox1->currentText(), step.port ? QLatin1String(step.port) : byId);
        EXPECT_EQ(form.ComboBox2->currentText(), QLatin1String(step.baud)) << "a port found keeps the rate";
    }

    // Nothing found: the first typed target, at its own rate.
    form.Prepare({.serialText = QStringLiteral("gone:115200"), .hostText = {}, .page = {},
                  .typedTargets = {QStringLiteral("/dev/pts/0:9600")}, .hostProblem = {}},
                 {});
    // No page is stored and no port found, but a typed target is enough to open the serial page.
    EXPECT_TRUE(form.SerialPageShown());
    QString serial, host;
    EXPECT_EQ(form.Finish(1, serial, host), 1);
    // The stored port is gone, so its 115200 does not apply either: the target selected in its
    // place brings its own 9600.
    EXPECT_EQ(serial, QStringLiteral("/dev/pts/0:9600"));
}

TEST(TForm3Ports, AnAdapterPluggedInSinceTheLastShowingIsListedTheNextTime)
{
    TForm3 form;
    std::vector<SerialPortEntry> present = {{.name = QStringLiteral("ttyS0"), .identity = {}, .noAccess = {}}};
    int asked = 0;
    // The dialog asks this function for the ports. It captures the list by reference, so a change
    // to the list between two runs is seen by the next one.
    form.PortsPresent = [&] {
        ++asked;
        return present;
    };
    QString serial = QStringLiteral("ttyS0:38400"), host;
    // The first run is cancelled, so the stored target goes unchanged into the second.
    QTimer::singleShot(0, &form, [&] { form.Button2->click(); });
    form.Run(serial, host);
    EXPECT_EQ(Items(form.ComboBox1), QStringList({"ttyS0"}));

    present = ScriptedPorts(); // plugged in while the dialog was closed
    QTimer::singleShot(0, &form, [&] { form.Button1->click(); });
    EXPECT_EQ(form.Run(serial, host), 1);
    // Once for each Run: the list is neither kept from the last showing nor fetched twice.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Items(form.ComboBox1), QStringList({"ttyACM0", "ttyS0", "ttyUSB0"}));
    // ttyS0 has moved from index 0 to index 1 between the runs, so it must be found again by its
    // name and not by its place.
    EXPECT_EQ(serial, QStringLiteral("ttyS0:38400")) << "the stored port is still the one chosen";
}

} // namespace
