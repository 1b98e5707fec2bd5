#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/layer_views.h"
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QActionGroup>
#include <QTextBlock>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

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

} // namespace

namespace {

// The window online over a pseudo-terminal standing in for the adapter, so
// that what the operator's mouse and keys send is what the remote computer
// reads at the far end.
class MainWindowOnline : public MainWindow {
protected:
    PtyPair pty;

    void CreateOnline()
    {
        Create();
        terminal.Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        ASSERT_EQ(terminal.Status().LinkState, SerialOnline);
    }
    // Everything sent so far: a marker sent after it says where it ends, so
    // nothing waits for bytes that might still come.
    std::string Sent()
    {
        terminal.SendToRemote("|");
        std::string got;
        while (got.empty() || got.back() != '|') {
            const auto more = pty.Take(1, 2000);
            if (more.empty())
                break;
            got += static_cast<char>(more.front());
        }
        EXPECT_FALSE(got.empty()) << "the marker never arrived";
        if (!got.empty())
            got.pop_back();
        return got;
    }
    // The cursor block at a cell, shown as the status tick shows it.
    void CursorBlockAt(int column, int row)
    {
        Receive("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
        clock.Set(10000); // the first half of a second: the block is on
        form->Timer1Timer();
        ASSERT_TRUE(form->Cursor->isVisible());
        ASSERT_EQ(form->Cursor->pos(), QPoint((column - 1) * 8, Top() + (row - 1) * 12));
    }
    // The point in the window at the middle of a cell.
    QPoint CellCentre(int column, int row) const { return {(column - 1) * 8 + 4, Top() + (row - 1) * 12 + 6}; }
};

TEST_F(MainWindowOnline, APressOnTheCursorBlockIsReportedOnce)
{
    CreateOnline();
    struct Case {
        const char* name;
        const char* modes;
        const char* report;
    };
    const Case cases[] = {
        {"X10", "\x1b[?9h", "\x1b[M *%"},
        {"SGR", "\x1b[?9h\x1b[?1006h", "\x1b[<0;10;5M"},
        {"URXVT", "\x1b[?9h\x1b[?1015h", "\x1b[32;10;5M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receive(c.modes);
        CursorBlockAt(10, 5);
        QTest::mousePress(form->Cursor, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QTest::mouseRelease(form->Cursor, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(Sent(), c.report);
    }
}

TEST_F(MainWindowOnline, APressOnTheTextLayerIsReportedOnce)
{
    CreateOnline();
    Receive("\x1b[?9h");
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    EXPECT_EQ(Sent(), "\x1b[M !!");
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(80, 24));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(80, 24));
    EXPECT_EQ(Sent(), "\x1b[M p8");
}

TEST_F(MainWindowOnline, EachPressOfADoubleClickIsReportedOnce)
{
    // Through the window system, as a real double click comes: press,
    // release, press with a double-click event after it, release.
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 2));
    EXPECT_EQ(Sent(), "\x1b[M #\"\x1b[M #\"");
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, CellCentre(10, 5));
    EXPECT_EQ(Sent(), "\x1b[M *%\x1b[M *%") << "on the cursor block";
}

TEST_F(MainWindowOnline, OtherButtonsOnTheCursorBlockSendNothing)
{
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    QTest::mouseClick(form->Cursor, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseClick(form->Cursor, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Sent(), "");
}

TEST_F(MainWindowOnline, ARightClickOnTheCursorBlockStillOpensThePopupMenu)
{
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    bool opened = false;
    QTimer::singleShot(0, [&] {
        opened = form->PopupMenu1->isVisible();
        form->PopupMenu1->close();
    });
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, CellCentre(10, 5));
    EXPECT_TRUE(opened);
    EXPECT_EQ(Sent(), "");
}

} // namespace

namespace {

// Keys typed the way the window system delivers them: to the open popup menu
// while one is open, else to the widget that has the focus.
void Type(TForm1& form, Qt::Key key)
{
    QTest::keyClick(form.windowHandle(), key);
}

TEST_F(MainWindowOnline, SelectAndCopyChosenWithTheKeyboardStaysOpen)
{
    CreateOnline();
    Receive("READY");
    struct Case {
        const char* name;
        std::function<void()> openMenu;
    };
    const Case cases[] = {
        {"a right click", [&] { QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, CellCentre(40, 12)); }},
        // What the window system makes of the Menu key.
        {"the Menu key",
         [&] {
             QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), form->mapToGlobal(QPoint(0, 0)));
             QApplication::sendEvent(form.get(), &menuKey);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool reached = false;
        QTimer::singleShot(0, [&] {
            QMenu* menu = form->PopupMenu1;
            for (int step = 0; step < 30 && menu->activeAction() != form->Item(MenuId::Item8); ++step)
                Type(*form, Qt::Key_Down);
            reached = menu->activeAction() == form->Item(MenuId::Item8);
            // Return chooses the item on its press; its release comes after.
            Type(*form, reached ? Qt::Key_Return : Qt::Key_Escape);
        });
        c.openMenu();
        ASSERT_TRUE(reached) << "the menu reaches \"select and copy\" with the arrow keys";
        EXPECT_TRUE(form->Memo1->isVisible()) << "the release of the Return that chose the item";
        EXPECT_TRUE(terminal.CopyViewShown());
        EXPECT_TRUE(form->Memo1->toPlainText().startsWith(QStringLiteral("READY")));

        Type(*form, Qt::Key_Return);
        EXPECT_FALSE(form->Memo1->isVisible()) << "a Return pressed in the view closes it";
        EXPECT_FALSE(terminal.CopyViewShown());
        EXPECT_EQ(Sent(), "") << "neither Return reached the remote side";
    }
}

TEST_F(MainWindowOnline, EscapeInTheCopyViewsContextMenuClosesOnlyTheMenu)
{
    CreateOnline();
    form->Item(MenuId::Item8)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    bool menuOpened = false;
    QTimer::singleShot(0, [&] {
        menuOpened = QApplication::activePopupWidget() != nullptr;
        Type(*form, Qt::Key_Escape);
    });
    const QPoint inMemo = form->Memo1->geometry().center();
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, inMemo);
    ASSERT_TRUE(menuOpened) << "the view's own context menu";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(form->Memo1->isVisible()) << "the Escape closed the context menu alone";
    EXPECT_TRUE(terminal.CopyViewShown());

    Type(*form, Qt::Key_Escape);
    EXPECT_FALSE(form->Memo1->isVisible()) << "the next Escape closes the view";
    EXPECT_EQ(Sent(), "") << "and goes nowhere else";
    Type(*form, Qt::Key_Escape);
    EXPECT_EQ(Sent(), "\x1b") << "with the view closed, Escape is the remote side's";
}

TEST_F(MainWindowOnline, OnlyTheReleaseOfAKeyPressedInTheViewClosesIt)
{
    CreateOnline();
    form->Item(MenuId::Item8)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    // Releases whose presses went elsewhere, as after a menu or a dialog.
    QTest::keyRelease(form->windowHandle(), Qt::Key_Escape);
    QTest::keyRelease(form->windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(form->Memo1->isVisible());
    QTest::keyPress(form->windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(form->Memo1->isVisible()) << "the view closes on the release";
    QTest::keyRelease(form->windowHandle(), Qt::Key_Enter);
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_EQ(Sent(), "");
}

} // namespace

namespace {

// Start-up against a screen of the test's size: the room the window has is
// the screen's available area, whatever the headless platform reports.
class MainWindowOnAScreen : public MainWindow {
protected:
    void CreateOn(QSize screen)
    {
        form = std::make_unique<TForm1>(terminal, nullptr, screen);
        form->show();
    }
    void Store(int fontSize, const QString& fontInfo)
    {
        settings.Store().WriteInteger(QStringLiteral("FontSize"), fontSize);
        settings.Store().WriteString(QStringLiteral("FontInfo"), fontInfo);
    }
};

TEST_F(MainWindowOnAScreen, AStoredManualFontThatDoesNotFitOpensAtNinePointsAndStaysStored)
{
    struct Case {
        const char* name;
        QSize screen;
        const char* fontInfo;
        QSize layers;
    };
    const Case cases[] = {
        {"the largest manual font on 1280x1024", {1280, 1024}, "\"DejaVu Sans Mono\", 0, 48, 48", {640, 288}},
        {"880 pixels wide on an 800 pixel screen", {800, 600}, "\"DejaVu Sans Mono\", 0, 10, 11", {640, 288}},
        {"the same font on 1280x1024 fits", {1280, 1024}, "\"DejaVu Sans Mono\", 0, 10, 11", {880, 0}},
        {"exactly as wide as the screen fits", {880, 1024}, "\"DejaVu Sans Mono\", 0, 10, 11", {880, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        terminal.Item4Click(FontItem::Preset9); // the designed font again, as at a fresh start
        Store(-1, QString::fromLatin1(c.fontInfo));
        CreateOn(c.screen);
        EXPECT_EQ(form->Image1->width(), c.layers.width());
        if (c.layers.height() > 0) {
            EXPECT_EQ(form->Image1->size(), c.layers);
            EXPECT_TRUE(terminal.Font().AutoSize()) << "the 9-point preset";
            EXPECT_EQ(terminal.Font().PointSize(), 9);
        } else {
            EXPECT_FALSE(terminal.Font().AutoSize()) << "the manual font";
            EXPECT_LE(form->height(), c.screen.height());
        }
        EXPECT_LE(form->width(), c.screen.width());
        const auto stored = settings.Reopen();
        EXPECT_EQ(stored->ReadInteger(QStringLiteral("FontSize")), -1) << "the stored choice is left as it is";
        EXPECT_EQ(stored->ReadString(QStringLiteral("FontInfo")), QString::fromLatin1(c.fontInfo));
    }
}

TEST_F(MainWindowOnAScreen, ThePresetsOpenAsTheyAreOnAnyScreen)
{
    const std::tuple<int, QSize> presets[] = {{9, {640, 288}}, {12, {960, 384}}, {14, {800, 432}}};
    for (const auto& [points, layers] : presets) {
        SCOPED_TRACE(points);
        form.reset();
        Store(points, QStringLiteral("auto"));
        CreateOn({320, 200});
        EXPECT_EQ(form->Image1->size(), layers);
        EXPECT_EQ(terminal.Font().PointSize(), points);
    }
}

} // namespace
