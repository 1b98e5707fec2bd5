#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/layer_views.h"
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QActionGroup>
#include <QTextBlock>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// The window starts the terminal itself.
class MainWindow : public ::testing::Test, protected TerminalRig {
protected:
    MainWindow() : TerminalRig({.started = false}) {}

    std::unique_ptr<TForm1> form;

    void Create()
    {
        form = std::make_unique<TForm1>(terminal);
        form->show();
    }
    // Received and drained by the window's own tick, which also repaints.
    void Receive(std::string_view bytes)
    {
        PutInRing(terminal.Ring(), bytes);
        form->Timer2Timer();
    }
    int Top() const { return form->Label1->height() + 2; }
};

TEST_F(MainWindow, StartsWithABlackScreenUnderTheStatusRowAndTheCursorHome)
{
    Create();
    EXPECT_EQ(form->Image1->geometry(), QRect(0, Top(), 640, 288));
    EXPECT_EQ(form->Image2->geometry(), QRect(0, Top(), 640, 288));
    EXPECT_EQ(form->size(), QSize(640, Top() + 288));
    EXPECT_EQ(form->Cursor->geometry(), QRect(0, Top(), 8, 12));
    EXPECT_EQ(form->Cursor->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_FALSE(form->Image2->isVisible()) << "the overlay waits for the first graphics command";
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_FALSE(form->Memo1->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 15);
    EXPECT_EQ(form->Timer2->interval(), 45);
    EXPECT_EQ(form->Timer3->interval(), 100);
    EXPECT_EQ(form->Timer4->interval(), 200);
    EXPECT_FALSE(form->Timer4->isActive());
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, Top() + 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(3, Top() + 5), QColor(Qt::red)) << "the cursor block";
}

TEST_F(MainWindow, AStoredTwelvePointFontGivesTheLargerScreen)
{
    settings.Store().WriteInteger(QStringLiteral("FontSize"), 12);
    Create();
    EXPECT_EQ(form->Image1->size(), QSize(960, 384));
    EXPECT_EQ(form->size(), QSize(960, Top() + 384));
    EXPECT_EQ(form->Cursor->size(), QSize(12, 16));
}

TEST_F(MainWindow, ReceivedTextAndGraphicsShowOnTheWindow)
{
    Create();
    Receive("\x1b[2J\x1b[1;1H\x1b[32mGREEN\x1b[0m white\r\n"
            "\x10INK,255,255,0,1\r\n\x10LINE 0,200,639,200\r\n"
            "\x10INK,0,128,255,2\r\n\x10" "ARC 220,60,420,260,0,270\r\n");
    EXPECT_TRUE(form->Image2->isVisible());
    const QImage shot = form->grab().toImage();
    shot.save(QStringLiteral("/tmp/tarnwick-main-window.png"));
    EXPECT_EQ(shot.pixelColor(320, Top() + 200), QColor(255, 255, 0)) << "the line covers the text layer";
    EXPECT_EQ(shot.pixelColor(320, Top() + 150), QColor(Qt::black)) << "black overlay pixels are transparent";
    bool green = false;
    for (int x = 0; x < 40 && !green; ++x)
        for (int y = 0; y < 12 && !green; ++y)
            green = shot.pixelColor(x, Top() + y) == QColor(0, 255, 0);
    EXPECT_TRUE(green) << "bright green text in row 1";
    EXPECT_EQ(shot.pixelColor(320, Top() + 60), QColor(0, 128, 255)) << "the top of the arc";
}

TEST_F(MainWindow, ThePopupMenuHasEveryItemInOrder)
{
    Create();
    // Each item sits in its submenu, under its object name.
    for (const MenuRow& row : PopupMenuTable()) {
        QAction* action = form->Item(row.id);
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->objectName(), QString::fromLatin1(row.name));
        QMenu* home = row.parent ? form->Item(*row.parent)->menu() : form->PopupMenu1;
        EXPECT_TRUE(home->actions().contains(action)) << row.name;
    }
    EXPECT_EQ(form->Item(MenuId::Item1A)->text(), QStringLiteral("CONNECT"));
    EXPECT_EQ(form->Item(MenuId::Item1A)->toolTip(), QStringLiteral("connect to remote system"));
    EXPECT_EQ(form->Item(MenuId::Item4A)->text(), QStringLiteral("Terminal   9pt  (640 x 288)"));
    EXPECT_TRUE(form->Item(MenuId::Item5A)->actionGroup()->isExclusive());
    EXPECT_FALSE(form->Item(MenuId::Item4D)->isCheckable()) << "manual is outside the radio group";

    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Item1A)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::item1B)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::Item2B)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::Item3B)->isVisible());
    terminal.Status().LinkState = SerialCheck;
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->Item(MenuId::Item1A)->isVisible());
    EXPECT_TRUE(form->Item(MenuId::item1B)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::item1B)->isEnabled());
    terminal.Status().LinkState = Offline;
}

TEST_F(MainWindow, ClearCommandsFromTheMenu)
{
    Create();
    Receive("text\x10PLOT,5,5\r\n");
    ASSERT_TRUE(form->Image2->isVisible());
    form->Item(MenuId::Item7A)->trigger();
    EXPECT_FALSE(form->Image2->isVisible());
    EXPECT_EQ(terminal.Gfx().Pixel(5, 5), 0u);
    Receive("\x10PLOT,6,6\r\n");
    EXPECT_TRUE(form->Image2->isVisible()) << "the next command shows the overlay again";

    form->Item(MenuId::Item7B)->trigger();
    EXPECT_EQ(terminal.Text().ScreenChars(1, 1), ' ');
    EXPECT_EQ(terminal.Text().CursorColumn, 5) << "the cursor does not move";

    PutInRing(terminal.Ring(), std::string(1000, 'z'));
    form->Item(MenuId::Item7C)->trigger();
    EXPECT_TRUE(terminal.Ring().Empty());
    Receive("after");
    EXPECT_EQ(terminal.Text().ScreenChars(5, 1), 'a');
}

TEST_F(MainWindow, TheCommandWindowOpensFromTheMenuAndListsSequences)
{
    Create();
    TForm2 form2(terminal.Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    form->Item(MenuId::Item9)->trigger();
    EXPECT_TRUE(form2.isVisible());
    Receive("\x1b[2J\x1b[5n\x10LINE 1,1,5,5\r\n");
    ASSERT_EQ(form2.RichEdit1->document()->blockCount(), 3);
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(0).text(), QStringLiteral("000001  PASS: <ESC>[2J"));
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(1).text(), QStringLiteral("000002  FAIL: <ESC>[5n"));
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(2).text(),
              QStringLiteral("000003  PASS: <DLE>LINE 1,1,5,5"));
    form2.grab().save(QStringLiteral("/tmp/tarnwick-command-window.png"));
}

} // namespace

namespace {

TEST_F(MainWindow, PresetFontsResizeTheWindowAndMarkTheirItem)
{
    Create();
    using enum MenuId;
    const std::tuple<MenuId, QSize> presets[] = {
        {Item4B, QSize(960, 384)}, {Item4C, QSize(800, 432)}, {Item4A, QSize(640, 288)}};
    for (const auto& [item, size] : presets) {
        SCOPED_TRACE(MenuRowOf(item).name);
        form->Item(item)->trigger();
        EXPECT_EQ(form->Image1->size(), size);
        EXPECT_EQ(form->size(), QSize(size.width(), Top() + size.height()));
        form->PopupMenu1Popup();
        for (const MenuId other : {Item4A, Item4B, Item4C})
            EXPECT_EQ(form->Item(other)->isChecked(), other == item) << MenuRowOf(other).name;
    }
}

TEST_F(MainWindow, AManualFontUnmarksEveryPresetAndColourAndDimmingAreMarked)
{
    Create();
    form->Item(MenuId::Item4B)->trigger();
    dialogs.fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    dialogs.inputAnswers.push_back(QStringLiteral("11"));
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form->Item(MenuId::Item4D)->trigger();
    EXPECT_EQ(form->Image1->width(), 11 * 80);
    form->PopupMenu1Popup();
    for (const MenuId preset : {MenuId::Item4A, MenuId::Item4B, MenuId::Item4C})
        EXPECT_FALSE(form->Item(preset)->isChecked()) << MenuRowOf(preset).name;

    form->Item(MenuId::Item5D)->trigger();
    form->Item(MenuId::Item6C)->trigger();
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Item5D)->isChecked());
    EXPECT_FALSE(form->Item(MenuId::Item5G)->isChecked());
    EXPECT_TRUE(form->Item(MenuId::Item6C)->isChecked());
    EXPECT_EQ(terminal.Text().DefaultFg, 4);
    EXPECT_EQ(terminal.Text().DimOption, 2);
}

TEST_F(MainWindow, TheCopyViewShowsASnapshotAndOnlyEnterOrEscapeLeaveIt)
{
    Create();
    Receive("first row\r\n\xc4\xc4\xb3 caf\x82");
    form->Item(MenuId::Item8)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    EXPECT_TRUE(terminal.CopyViewShown());
    const QString snapshot = form->Memo1->toPlainText();
    EXPECT_TRUE(snapshot.startsWith(QStringLiteral("first row\n\u2500\u2500\u2502 caf\u00e9\n")));
    EXPECT_EQ(snapshot.count(QLatin1Char('\n')), 23);

    Receive("more text");
    EXPECT_EQ(form->Memo1->toPlainText(), snapshot) << "the view does not follow the screen";

    QKeyEvent pressX(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent releaseX(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(form->Memo1, &pressX);
    QApplication::sendEvent(form->Memo1, &releaseX);
    EXPECT_TRUE(form->Memo1->isVisible()) << "other keys leave the view open";
    EXPECT_EQ(terminal.Text().ScreenChars(1, 3), ' ') << "and are not echoed";

    QKeyEvent pressEnter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QKeyEvent releaseEnter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(form->Memo1, &pressEnter);
    QApplication::sendEvent(form->Memo1, &releaseEnter);
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_FALSE(terminal.CopyViewShown());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(terminal.Text().CursorColumn, 18) << "the Enter that closed the view was not echoed";
}

TEST_F(MainWindow, TheSerialLineSubmenuHasFourRadioGroupsAndThreeCheckItemsMarkedFromTheStoredLine)
{
    settings.Store().WriteString(QStringLiteral("SerialLine"), QStringLiteral("7E1:dtr=off"));
    Create();
    using enum MenuId;
    QMenu* line = form->Item(LineMenu)->menu();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(form->Item(LineMenu)->text(), QStringLiteral("serial line"));
    QStringList captions;
    for (QAction* action : line->actions())
        if (!action->isSeparator())
            captions << action->text();
    EXPECT_EQ(captions, (QStringList{"7 data bits", "8 data bits", "no parity", "even parity", "odd parity",
                                     "1 stop bit", "2 stop bits", "no flow control", "RTS/CTS", "XON/XOFF", "DTR on",
                                     "RTS on", "keep DTR after disconnect"}));
    for (const MenuId id : {LineData7, LineParityNone, LineStop1, LineFlowNone})
        EXPECT_TRUE(form->Item(id)->actionGroup()->isExclusive()) << MenuRowOf(id).name;
    EXPECT_NE(form->Item(LineData7)->actionGroup(), form->Item(LineParityNone)->actionGroup());
    EXPECT_NE(form->Item(LineStop1)->actionGroup(), form->Item(LineFlowNone)->actionGroup());
    for (const MenuId id : {LineDtrOn, LineRtsOn, LineKeepDtr}) {
        EXPECT_TRUE(form->Item(id)->isCheckable()) << MenuRowOf(id).name;
        EXPECT_EQ(form->Item(id)->actionGroup(), nullptr) << MenuRowOf(id).name;
    }

    form->PopupMenu1Popup();
    auto marked = [&] {
        std::vector<MenuId> ids;
        for (const MenuRow& row : PopupMenuTable())
            if (row.parent == LineMenu && form->Item(row.id)->isChecked())
                ids.push_back(row.id);
        return ids;
    };
    EXPECT_EQ(marked(), (std::vector{LineData7, LineParityEven, LineStop1, LineFlowNone, LineRtsOn}));

    form->Item(LineData8)->trigger();
    form->Item(LineFlowRtsCts)->trigger();
    form->Item(LineDtrOn)->trigger();
    form->Item(LineKeepDtr)->trigger();
    form->PopupMenu1Popup();
    EXPECT_EQ(marked(),
              (std::vector{LineData8, LineParityEven, LineStop1, LineFlowRtsCts, LineDtrOn, LineRtsOn, LineKeepDtr}));
    EXPECT_FALSE(form->Item(LineRtsOn)->isEnabled()) << "RTS/CTS drives RTS";
    EXPECT_EQ(settings.Store().ReadString(QStringLiteral("SerialLine")),
              QStringLiteral("8E1:rtscts:dtr=on:hupcl=off"));
}

TEST_F(MainWindow, TheLinkLabelShowsTheLineInForceAndSaysWhenTheRemoteSideHoldsTheOutput)
{
    PtyPair pty;
    Create();
    const int designedRight = form->width();
    const int logLabelLeft = form->Label6->x();
    ASSERT_TRUE(terminal.Connection().OpenSerialTarget(pty.Name() + QStringLiteral(":9600:8N2:xonxoff")));
    form->Timer1Timer();
    EXPECT_TRUE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online 8N2 XON/XOFF"));
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF"));
    const int growth = form->Label5->width() - 70;
    EXPECT_GE(form->Label5->width(), form->Label5->sizeHint().width()) << "the whole text shows";
    EXPECT_EQ(form->Label6->x(), logLabelLeft + growth) << "the labels to its right move along";
    EXPECT_GE(form->width(), form->Label8->x() + 49);
    EXPECT_GE(form->width(), designedRight);

    pty.Send({0x13, 'm'}); // XOFF
    ASSERT_TRUE(pty.WaitQueued(1));
    form->Timer1Timer();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(form.get(), &press);
    form->Timer1Timer();
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF; output held by the remote side"));
    Receive("\x1b[2J\x1b[1;1Hstill drawn");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "still drawn") << "the window goes on while its output waits";

    pty.Send({0x11, 'n'}); // XON
    ASSERT_TRUE(pty.WaitQueued(1));
    form->Timer1Timer();
    form->Timer1Timer();
    const auto sent = pty.Take(1);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "x");
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF"));
    form->grab().save(QStringLiteral("/tmp/tarnwick-line-label.png"));

    TForm3 connectDialog;
    form->AttachForms(nullptr, &connectDialog);
    form->Item(MenuId::item1B)->trigger(); // DISCONNECT
    form->Timer1Timer();
    EXPECT_FALSE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
    EXPECT_EQ(form->Label5->width(), 70);
    EXPECT_EQ(form->Label6->x(), logLabelLeft);
}

} // namespace

namespace {

// ----- the hint on how to begin

// Pixels where the window shows something the text layer does not hold,
// the cursor block aside.
int HintPixels(TForm1& form)
{
    const QImage shot = form.grab().toImage();
    const QImage layer = form.Image1->grab().toImage();
    const QPoint at = form.Image1->pos();
    const QRect cursor = form.Cursor->geometry();
    int differ = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (!cursor.contains(at.x() + x, at.y() + y))
                differ += shot.pixel(at.x() + x, at.y() + y) != layer.pixel(x, y);
    return differ;
}

TEST_F(MainWindow, TheFirstRunHintShowsOverTheEmptyScreenAndIsNoPartOfIt)
{
    Create();
    ASSERT_TRUE(form->Hint->isVisible());
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("Right-click")));
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("CONNECT")));
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("tarnwick ttyUSB0:115200")));
    EXPECT_EQ(form->Hint->geometry(), form->Image1->geometry()) << "over the screen, centred in it";
    EXPECT_TRUE(form->Hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    form->grab().save(QStringLiteral("/tmp/tarnwick-first-run-hint.png"));
    EXPECT_GT(HintPixels(*form), 100) << "the window shows it";
    for (int row = 1; row <= TextLayer::kRows; ++row)
        EXPECT_EQ(ScreenRow(terminal.Text(), row), "") << "nor in ScreenChars, row " << row;
    const QImage layer = form->Image1->grab().toImage();
    for (int y = 20; y < layer.height(); y += 7)
        for (int x = 0; x < layer.width(); x += 5)
            ASSERT_EQ(layer.pixelColor(x, y), QColor(Qt::black)) << "the text layer stays blank at " << x << "," << y;
}

TEST_F(MainWindow, TheFirstRunHintGoesAtTheFirstRightClick)
{
    Create();
    ASSERT_TRUE(form->Hint->isVisible());
    // A left click is no way to the menu.
    QTest::mouseClick(form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, Top() + 100));
    EXPECT_TRUE(form->Hint->isVisible());
    QTimer::singleShot(0, form->PopupMenu1, [this] { form->PopupMenu1->close(); });
    QTest::mouseClick(form.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, Top() + 100));
    EXPECT_FALSE(form->Hint->isVisible());
    EXPECT_EQ(HintPixels(*form), 0);
    form->Timer1Timer();
    EXPECT_FALSE(form->Hint->isVisible()) << "and stays gone";
}

TEST_F(MainWindow, TheFirstRunHintGoesAtTheFirstKeyBeforeItsEchoIsShown)
{
    Create();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::NoModifier);
    EXPECT_FALSE(form->Hint->isVisible());
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "h") << "offline, the key is echoed";
}

TEST_F(MainWindow, TheFirstRunHintGoesAtAConnectAndNeverCoversTheRemoteSide)
{
    Create();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TForm2 form2(terminal.Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    QTimer::singleShot(0, &form3, [&] {
        form3.Label2Click();
        form3.Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        form3.Button3->click();
    });
    form->Item(MenuId::Item1A)->trigger();
    ASSERT_EQ(terminal.Status().LinkState, NetworkOnline);
    EXPECT_FALSE(form->Hint->isVisible());
    Receive("READY\r\n");
    EXPECT_EQ(HintPixels(*form), 0);
    terminal.Status().LinkState = Offline; // the far end gone, or DISCONNECT
    form->Timer1Timer();
    EXPECT_FALSE(form->Hint->isVisible()) << "once connected, never again this run";
}

// ----- the command line's target, connected once the window shows

TEST_F(MainWindow, AStartUpTargetConnectsTheWindowAndTheStatusRowShowsIt)
{
    PtyPair pty;
    Create();
    TForm3 form3;
    form->AttachForms(nullptr, &form3);
    form->ConnectAtStart({.kind = StartTarget::Kind::Serial, .text = pty.Name() + QStringLiteral(":9600")});
    ASSERT_EQ(terminal.Status().LinkState, SerialOnline);
    EXPECT_FALSE(form->Hint->isVisible()) << "connected: the hint on how to begin is gone";
    EXPECT_FALSE(form3.isVisible());
    pty.Send({'R', 'E', 'A', 'D', 'Y'});
    ASSERT_TRUE(pty.WaitQueued(5));
    form->Timer1Timer();
    form->Timer2Timer();
    EXPECT_TRUE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "READY");
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::item1B)->isVisible()) << "the menu offers DISCONNECT";
    EXPECT_FALSE(form->Item(MenuId::Item1A)->isVisible());
}

TEST_F(MainWindow, AStartUpConnectThatFailsShowsItsMessageAndLeavesTheWindowOfflineWithoutTheDialog)
{
    Create();
    TForm3 form3;
    bool dialogShown = false;
    // Were it shown, it would be closed at once, so that the test ends.
    form3.PortsPresent = [&] {
        dialogShown = true;
        QTimer::singleShot(0, &form3, [&] { form3.reject(); });
        return std::vector<SerialPortEntry>{};
    };
    form->AttachForms(nullptr, &form3);
    form->ConnectAtStart({.kind = StartTarget::Kind::Serial, .text = QStringLiteral("/dev/tarnwick-no-such-port")});
    EXPECT_EQ(terminal.Status().LinkState, Offline);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Serial I/O error: CreateFile failed")));
    for (int tick = 0; tick < 3; ++tick) {
        form->Timer1Timer();
        form->Timer2Timer();
    }
    EXPECT_FALSE(dialogShown) << "no connect dialog after the message";
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.inputs.empty()) << "nor the Shift box";
    EXPECT_FALSE(form->Label5->isVisible()) << "offline";
    EXPECT_TRUE(form->Hint->isVisible()) << "never connected: the hint on how to begin stays";
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Item1A)->isVisible()) << "the menu offers CONNECT";
}

// ----- the menu and its Alt shortcuts

TEST_F(MainWindow, EachMenuItemWithAnAltShortcutShowsItBesideItsUnchangedCaption)
{
    Create();
    for (const MenuRow& row : PopupMenuTable()) {
        SCOPED_TRACE(row.name);
        QAction* action = form->Item(row.id);
        if (row.caption && row.kind != ItemKind::Separator) {
            EXPECT_EQ(action->text(), QString::fromLatin1(row.caption));
        }
        if (!row.altKey) {
            EXPECT_TRUE(action->shortcut().isEmpty());
            continue;
        }
        EXPECT_EQ(action->shortcut().toString(), QStringLiteral("Alt+%1").arg(QLatin1Char(row.altKey)));
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
    }
    EXPECT_EQ(form->Item(MenuId::Item2B)->shortcut().toString(), QStringLiteral("Alt+L"));
    EXPECT_EQ(form->Item(MenuId::Item3B)->shortcut().toString(), QStringLiteral("Alt+Z"));
    EXPECT_TRUE(form->Item(MenuId::Item2A)->shortcut().isEmpty()) << "Alt+L never starts a log";

    // The menu as the operator sees it: captions, and the shortcuts beside.
    form->PopupMenu1Popup();
    QMenu* clear = form->Item(MenuId::Item7)->menu();
    clear->popup(QPoint(0, 0));
    QApplication::processEvents();
    clear->grab().save(QStringLiteral("/tmp/tarnwick-menu-shortcuts.png"));
    const QRect item = clear->actionGeometry(form->Item(MenuId::Item7A));
    EXPECT_GT(clear->width(), QFontMetrics(clear->font()).horizontalAdvance(QStringLiteral("GFX layer   Alt+C")))
        << "there is room for the shortcut column";
    EXPECT_FALSE(item.isEmpty());
    clear->close();
}

TEST_F(MainWindow, AnAltShortcutStillActsOnItsReleaseNotThroughTheMenu)
{
    Create();
    QTemporaryDir dir;
    ASSERT_TRUE(terminal.Log().Start(dir.filePath(QStringLiteral("log.txt"))));
    QTest::keyPress(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(terminal.Log().Logging) << "a press does nothing: the key acts when it is let go";
    QTest::keyRelease(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_FALSE(terminal.Log().Logging);

    // Once only: the menu's item was not triggered besides.
    int triggered = 0;
    QObject::connect(form->Item(MenuId::Item2B), &QAction::triggered, [&] { ++triggered; });
    ASSERT_TRUE(terminal.Log().Start(dir.filePath(QStringLiteral("log2.txt"))));
    QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_FALSE(terminal.Log().Logging);
    EXPECT_EQ(triggered, 0);
    EXPECT_TRUE(dialogs.fileOptions.empty()) << "and no dialog asked for a new log";
}

// Each shortcut the menu shows does what its item does: once by the item,
// once by the key on a window of its own.
TEST(MainWindowShortcuts, TheShortcutBesideAnItemDoesWhatTheItemDoes)
{
    struct Case {
        MenuId item;
        std::function<void(Terminal&, const QString& folder)> before;
        std::function<bool(Terminal&)> done;
    };
    using enum MenuId;
    const Case cases[] = {
        {Item2B, [](Terminal& t, const QString& folder) { t.Log().Start(folder + QStringLiteral("/log.txt")); },
         [](Terminal& t) { return !t.Log().Logging; }},
        {Item3A1, [](Terminal&, const QString&) { QGuiApplication::clipboard()->setText(QStringLiteral("RUN\r\n")); },
         [](Terminal& t) { return t.Paste().PastePos == 1 && t.Paste().PasteBuffer == "RUN\r"; }},
        {Item3B,
         [](Terminal& t, const QString&) {
             QGuiApplication::clipboard()->setText(QStringLiteral("LIST\r\n"));
             t.Item3Click(PasteSource::Clipboard);
         },
         [](Terminal& t) { return t.Paste().PastePos == 0; }},
        {Item7A, [](Terminal& t, const QString&) { Receive(t, "\x10PLOT,5,5\r\n"); },
         [](Terminal& t) { return !t.Gfx().Visible && t.Gfx().Pixel(5, 5) == 0u; }},
        {Item7B, [](Terminal& t, const QString&) { Receive(t, "abc"); },
         [](Terminal& t) { return ScreenRow(t.Text(), 1).empty(); }},
        {Item7C, [](Terminal& t, const QString&) { PutInRing(t.Ring(), "waiting"); },
         [](Terminal& t) { return t.Ring().Empty(); }},
    };
    std::set<MenuId> covered;
    for (const Case& c : cases) {
        const MenuRow& row = MenuRowOf(c.item);
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.altKey, 0);
        covered.insert(c.item);
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(byKey ? "by the key" : "by the item");
            QTemporaryDir dir;
            TerminalRig rig({.started = false});
            TForm1 form(rig.terminal);
            form.show();
            c.before(rig.terminal, dir.path());
            ASSERT_FALSE(c.done(rig.terminal));
            if (byKey)
                QTest::keyClick(&form, static_cast<Qt::Key>(row.altKey), Qt::AltModifier);
            else
                form.Item(c.item)->trigger();
            EXPECT_TRUE(c.done(rig.terminal));
        }
    }
    for (const MenuRow& row : PopupMenuTable()) {
        if (row.altKey) {
            EXPECT_TRUE(covered.count(row.id)) << row.name << " shows a shortcut no case tries";
        }
    }
    QGuiApplication::clipboard()->clear();
}

// ----- the command window

TEST_F(MainWindow, OpeningTheCommandWindowLeavesTheKeysWithTheMainWindow)
{
    Create();
    form->activateWindow();
    QApplication::processEvents();
    TForm2 form2(terminal.Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    form->Item(MenuId::Item9)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), form.get());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_X);
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "x") << "a key typed now reaches the terminal";
}

} // namespace
