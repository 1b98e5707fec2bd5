// The replay bar on the real main window: shown by the command line's
// --replay with the position and the length, its speed box and its seek
// slider reaching the model, Space on the main window pausing, Esc there
// stopping and taking the bar away.
#include "windows/Unit1.h"
#include "windows/replay_bar.h"

#include "support/terminal_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// `form` works on the rig's `terminal`. Bases are destroyed after members, so the terminal
// outlives the window, and `form`, declared last, goes before the folder with the recording.
class ReplayBarTest : public ::testing::Test, protected TerminalRig {
protected:
    ReplayBarTest() : TerminalRig({.started = false})
    {
        path = dir.filePath(QStringLiteral("r.cast"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        CastHeader header;
        header.tarnwick = RecordedDisplay{};
        // Two pieces of output, "one" at 0 and " two" at 65300 ms, so the replay is 1:05.3 long
        // with a gap that no test could wait out at normal speed.
        f.write(QByteArray::fromStdString(CastHeaderLine(header) + CastEventLine(0, LinkTap::Way::Received, "one") +
                                          CastEventLine(65300, LinkTap::Way::Received, " two")));
        form = std::make_unique<TForm1>(terminal);
        form->show();
    }
    // Sends the press and the release straight to the main window, whichever widget has the focus.
    // sendEvent handles them before it returns and does not take ownership, so both events can
    // live on the stack.
    void Key(int key, const char* text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(form.get(), &press);
        QApplication::sendEvent(form.get(), &release);
    }
    ReplayBar& Bar() { return *form->ReplayPanel; }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TForm1> form;
};

TEST_F(ReplayBarTest, TheBarShowsTheReplayAndItsControlsAndKeysReachTheModel)
{
    EXPECT_FALSE(Bar().isVisible());
    form->ConnectAtStart({.kind = StartTarget::Kind::Replay, .text = path, .replaySpeed = 2});
    ASSERT_TRUE(Bar().isVisible());
    EXPECT_EQ(Bar().parentWidget(), form.get());
    EXPECT_EQ(Bar().PositionLabel->text(), QStringLiteral("0:00.0 / 1:05.3"));
    EXPECT_EQ(Bar().SpeedBox->currentText(), QStringLiteral("×2"));
    EXPECT_EQ(Bar().PlayButton->text(), QStringLiteral("pause"));
    EXPECT_FALSE(form->Hint->isVisible()) << "no first-run hint over a replay";

    Key(Qt::Key_Space, " ");
    EXPECT_EQ(Bar().PlayButton->text(), QStringLiteral("play"));
    Bar().PlayButton->click();
    EXPECT_EQ(Bar().PlayButton->text(), QStringLiteral("pause"));

    Bar().SpeedBox->setCurrentIndex(Bar().SpeedBox->findText(QStringLiteral("at once")));
    // Qt emits `activated` only for a user's choice, not for setCurrentIndex, so the test emits it
    // by hand. The same goes for `sliderReleased` after setValue below.
    emit Bar().SpeedBox->activated(Bar().SpeedBox->currentIndex());
    EXPECT_EQ(terminal.MenuNow().replaying, true);
    // Both pieces must show within two seconds, although they were recorded over a minute apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenRow(Parts(terminal).Text(), 1) == "one two"; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bar().PositionLabel->text() == QStringLiteral("1:05.3 / 1:05.3"); }, 2000));
    EXPECT_EQ(Bar().SeekSlider->value(), Bar().SeekSlider->maximum());

    Bar().SpeedBox->setCurrentIndex(0);
    emit Bar().SpeedBox->activated(0);
    // The slider counts tenths of a second, so 10 lies after "one" at 0 and well before " two" at
    // 65.3 seconds. Seeking back must therefore take " two" off the screen again.
    Bar().SeekSlider->setValue(10); // one second in
    emit Bar().SeekSlider->sliderReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenRow(Parts(terminal).Text(), 1) == "one"; }, 2000));

    Key(Qt::Key_Escape, "\x1b");
    EXPECT_FALSE(Bar().isVisible());
    EXPECT_FALSE(terminal.MenuNow().replaying);
    // Stopping leaves the screen as the replay had drawn it.
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "one");
}

TEST(ReplayBarTimes, TimesShowMinutesSecondsAndTenths)
{
    EXPECT_EQ(ReplayBar::TimeText(0), QStringLiteral("0:00.0"));
    // Tenths are cut off, not rounded: 65399 ms is one minute and 5.399 seconds, shown as 5.3.
    EXPECT_EQ(ReplayBar::TimeText(65399), QStringLiteral("1:05.3"));
    // There is no hours field, so minutes run on past 59.
    EXPECT_EQ(ReplayBar::TimeText(3600000), QStringLiteral("60:00.0"));
}

} // namespace
