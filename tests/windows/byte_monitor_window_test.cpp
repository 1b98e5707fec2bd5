// The byte monitor window over a real main window: opened from the menu as a
// top-level window of the main window's, placed over it, following the
// record on its own timer and repainting only what changed; pause, clear,
// find and "save as text".
#include "windows/Unit1.h"
#include "windows/byte_monitor_window.h"

#include "support/terminal_rig.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Way = LinkTap::Way;

class MonitorWindow : public ::testing::Test, protected TerminalRig {
protected:
    MonitorWindow() : TerminalRig({.started = false}) {}
    void SetUp() override
    {
        form = std::make_unique<TForm1>(terminal);
        form->move(70, 150); // where the monitor fits the test screen, centred over it
        form->show();
        form->Item(MenuId::ByteMonitor)->trigger();
        window = form->MonitorWindow;
        ASSERT_NE(window, nullptr);
    }
    ByteMonitor& Monitor() { return Parts(terminal).Monitor(); }
    // A plan of the model, as after any of the window's events.
    void AnyPlan() { form->Apply(terminal.RepaintNow()); }
    // The monitor window's refresh timer going off.
    void Refresh()
    {
        ASSERT_TRUE(window->RefreshTimer->isActive());
        window->RefreshNow();
    }

    std::unique_ptr<TForm1> form;
    ByteMonitorWindow* window = nullptr;
};

TEST_F(MonitorWindow, OpensFromTheMenuAsATopLevelWindowOfTheMainWindowCentredOverIt)
{
    EXPECT_STREQ(MenuRowOf(MenuId::ByteMonitor).caption, "byte monitor");
    EXPECT_EQ(static_cast<size_t>(MenuId::ByteMonitor), static_cast<size_t>(MenuId::CommandWindow) + 1)
        << "beside the command window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), form.get());
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    // Centred as its frame will be, which is known only once it is shown:
    // a frame's width or two off at most.
    EXPECT_LE((window->frameGeometry().center() - form->frameGeometry().center()).manhattanLength(), 8);
    const QSize before = window->size();
    window->resize(before + QSize(100, 80));
    EXPECT_EQ(window->size(), before + QSize(100, 80)) << "resizable";
    window->resize(before);

    // Closed, moved by the operator before: it comes back where it was.
    window->move(40, 30);
    const QPoint left = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());
    form->Item(MenuId::ByteMonitor)->trigger();
    EXPECT_EQ(form->MonitorWindow, window) << "the same window, with its record";
    EXPECT_EQ(window->pos(), left);
    // A place on no screen (a monitor unplugged since): over the main window again.
    window->close();
    window->move(-20000, -20000);
    form->Item(MenuId::ByteMonitor)->trigger();
    EXPECT_LE((window->frameGeometry().center() - form->frameGeometry().center()).manhattanLength(), 8);
    // Over a main window in the screen's corner it stays on the screen.
    window->close();
    window->move(-20000, -20000);
    form->move(0, 0);
    form->Item(MenuId::ByteMonitor)->trigger();
    const QRect area = form->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "inside " << area.width() << "x" << area.height();
}

TEST_F(MonitorWindow, FollowsTheRecordOnItsOwnTimerAndRepaintsOnlyWhatChanged)
{
    window->RefreshNow();
    window->View->TakeRepainted();
    // A thousand reads with a plan after each: the timer starts once and the
    // view waits for it.
    for (int i = 0; i < 1000; ++i) {
        Monitor().LinkBytes(Way::Received, "x");
        AnyPlan();
    }
    EXPECT_TRUE(window->RefreshTimer->isActive());
    EXPECT_EQ(window->RefreshTimer->interval(), ByteMonitorWindow::kRefreshMs);
    EXPECT_TRUE(window->View->TakeRepainted().isEmpty()) << "not per byte";
    Refresh();
    EXPECT_FALSE(window->View->TakeRepainted().isEmpty());
    EXPECT_EQ(window->View->TopLine() + window->View->LinesShown(), Monitor().EndLine()) << "the last line shown";

    // One more byte that fits the last line: that line alone is repainted.
    Monitor().LinkBytes(Way::Received, "y");
    AnyPlan();
    Refresh();
    const QRect repainted = window->View->TakeRepainted();
    EXPECT_FALSE(repainted.isEmpty());
    EXPECT_LE(repainted.height(), window->View->viewport()->height() / 4);

    // A full view that follows: new lines scroll the rest up as pixels, and
    // only the rows of the new lines (and the one that grew) are painted.
    Monitor().LinkBytes(Way::Received, std::string(2000, 'z'));
    AnyPlan();
    Refresh();
    window->View->TakeRepainted();
    Monitor().LinkBytes(Way::Received, std::string(32, 'w'));
    AnyPlan();
    Refresh();
    EXPECT_LE(window->View->TakeRepainted().height(), 4 * QFontMetrics(window->View->font()).height());
    EXPECT_EQ(window->View->TopLine() + window->View->LinesShown(), Monitor().EndLine());

    // Nothing new: no timer, nothing repainted.
    AnyPlan();
    EXPECT_FALSE(window->RefreshTimer->isActive());
}

TEST_F(MonitorWindow, PauseHoldsTheViewStillAndClearEmptiesTheRecord)
{
    Monitor().LinkBytes(Way::Received, std::string(4000, 'a'));
    window->RefreshNow();
    const uint64_t top = window->View->TopLine();
    window->PauseButton->click();
    Monitor().LinkBytes(Way::Sent, std::string(4000, 'b'));
    AnyPlan();
    EXPECT_FALSE(window->RefreshTimer->isActive());
    window->RefreshNow();
    EXPECT_EQ(window->View->TopLine(), top) << "paused";
    window->PauseButton->click();
    EXPECT_GT(window->View->TopLine(), top) << "following again";

    window->ClearButton->click();
    EXPECT_EQ(window->Summary->text(), QStringLiteral("0 bytes held, 0 dropped"));
    EXPECT_EQ(Monitor().FirstLine(), Monitor().EndLine());
}

TEST_F(MonitorWindow, FindsHexOrTextAndSaysWhatItCouldNotRead)
{
    Monitor().LinkBytes(Way::Received, std::string(3000, '.') + "OK\r\n");
    Monitor().LinkBytes(Way::Sent, "\x1b[A");
    window->RefreshNow();
    QTest::keyClicks(window->FindEdit, QStringLiteral("1B 5B"));
    window->FindButton->click();
    EXPECT_TRUE(window->Summary->text().endsWith(QStringLiteral("found at byte 3004"))) << window->Summary->text().toStdString();
    EXPECT_FALSE(window->View->Following());
    window->FindEdit->setText(QStringLiteral("OK\\r"));
    window->FindButton->click();
    EXPECT_TRUE(window->Summary->text().endsWith(QStringLiteral("found at byte 3000")));
    window->FindEdit->setText(QStringLiteral("1B 5X"));
    window->FindButton->click();
    EXPECT_TRUE(window->Summary->text().contains(QStringLiteral("find: \"5X\" at character 4 is no hex byte")));
    window->FindEdit->setText(QStringLiteral("NO CARRIER"));
    window->FindButton->click();
    EXPECT_TRUE(window->Summary->text().endsWith(QStringLiteral("not found")));
}

TEST_F(MonitorWindow, SaveAsTextWritesTheLinesInTheTimeChosen)
{
    Monitor().LinkBytes(Way::Received, "hello");
    window->TimeChoice->setCurrentIndex(1);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bytes.txt"));
    dialogs.saveAnswers.push_back(path);
    window->SaveButton->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Monitor().Text(MonitorTime::SinceConnect));
}

} // namespace
