#include "support/terminal_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class TerminalTest : public ::testing::Test, protected TerminalRig {};

TEST_F(TerminalTest, DrainShowsReceivedBytesThroughTheInterpreters)
{
    Receive(terminal, "hello\r\nworld");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "hello");
    EXPECT_EQ(ScreenRow(terminal.Text(), 2), "world");
    EXPECT_TRUE(terminal.Ring().Empty());
}

TEST_F(TerminalTest, DrainStopsOnceThirtyMillisecondsHavePassed)
{
    PutInRing(terminal.Ring(), std::string(100, 'x'));
    // Every read of the tick moves it on by 1 ms: the start, then one test per byte.
    clock.autoAdvance = 1;
    terminal.Timer2Timer();
    clock.autoAdvance = 0;
    EXPECT_EQ(terminal.Ring().Count(), 100u - 29u);
    EXPECT_EQ(terminal.Text().CursorColumn, 30);
    terminal.Timer2Timer();
    EXPECT_TRUE(terminal.Ring().Empty()) << "the rest waits for the next tick";
}

TEST_F(TerminalTest, AByteThatTakesLongerThanTheBudgetEndsTheTickRightAfterIt)
{
    struct SlowBeep : Beep {
        FakeClock& clock;
        explicit SlowBeep(FakeClock& c) : clock(c) {}
        void Sound(unsigned, unsigned ms) override { clock.Advance(ms); }
    };
    SlowBeep slow(clock);
    Terminal t({clock, dialogs, slow, settings.Store(), serialOs});
    t.Start();
    PutInRing(t.Ring(), "a\x07" "bc");
    t.Timer2Timer();
    EXPECT_EQ(t.Ring().Count(), 2u);
    EXPECT_EQ(t.Text().CursorColumn, 2);
}

TEST_F(TerminalTest, AParkedErrorIsShownFirstAndNothingIsDrainedThatTick)
{
    PutInRing(terminal.Ring(), std::string(65535, 'z'));
    terminal.Status().PendingErrorText.Set(QStringLiteral("first"));
    terminal.Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    terminal.Timer2Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(terminal.Ring().Count(), 65535u);
    EXPECT_TRUE(terminal.Status().PendingErrorText.Peek().isEmpty());
    terminal.Timer2Timer();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_LT(terminal.Ring().Count(), 65535u);
}

TEST_F(TerminalTest, AParkedErrorIsShownWithTheHelpParkedWithIt)
{
    terminal.Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"),
                                           QStringLiteral("Plug it in again."));
    terminal.Timer2Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].help, QStringLiteral("Plug it in again."));
}

TEST_F(TerminalTest, ALogThatFailsInTheDrainIsToldAtTheNextTickAndTheScreenGoesOn)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    dialogs.saveAnswers.push_back(QStringLiteral("/dev/full"));
    terminal.Item2Click();
    ASSERT_TRUE(terminal.Log().Logging);
    Receive(terminal, "AB");
    EXPECT_FALSE(terminal.Log().Logging);
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "AB") << "what failed to be logged is still shown";
    EXPECT_TRUE(dialogs.messages.empty()) << "not in the middle of the drain";
    Receive(terminal, "C");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Log error: writing to /dev/full failed, logging stopped\r"
                                                       "(28)  \"No space left on device\""));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_FALSE(dialogs.messages[0].help.isEmpty());
    Receive(terminal, "D");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "ABCD") << "the C waited a tick behind the message";
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// The start folder as a user meets it: first the program's folder (a build
// in a folder they own), then wherever they last chose a file, the log and
// the paste dialogs alike.
TEST(TerminalFileFolders, TheDialogsStartWhereAFileWasLastChosenInEither)
{
    QTemporaryDir program, logs, programs;
    TerminalRig rig({.started = false});
    rig.terminal.Start(program.path());
    const auto startedIn = [&] { return rig.dialogs.fileOptions.back().startFolder; };

    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.Item2Click();
    EXPECT_EQ(startedIn(), program.path());

    rig.dialogs.saveAnswers.push_back(logs.filePath(QStringLiteral("session.txt")));
    rig.terminal.Item2Click();
    ASSERT_TRUE(rig.terminal.Log().Logging);
    rig.terminal.Item2Click(); // stops: no dialog
    rig.dialogs.openAnswers.push_back(std::nullopt);
    rig.terminal.Item3Click(PasteSource::TextFile);
    EXPECT_EQ(startedIn(), logs.path()) << "the paste dialog starts where the log was saved";

    const QString prog = programs.filePath(QStringLiteral("game.bas"));
    {
        QFile f(prog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("10 PRINT\n");
    }
    rig.dialogs.openAnswers.push_back(prog);
    rig.terminal.Item3Click(PasteSource::TextFile);
    EXPECT_EQ(rig.terminal.Paste().PastePos, 1);
    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.Item2Click();
    EXPECT_EQ(startedIn(), programs.path()) << "and the log dialog where the program was read";

    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.Item2Click();
    EXPECT_EQ(startedIn(), programs.path()) << "a cancelled dialog moves nothing";
}

TEST(TerminalFileFolders, AProgramFolderThatCannotBeWrittenGivesTheHomeFolder)
{
    TerminalRig rig({.started = false});
    rig.terminal.Start(QStringLiteral("/no/such/folder"));
    EXPECT_EQ(rig.terminal.FileFolder().Current(), QDir::homePath());
}

// ----- the hint on how to begin

QKeyEvent KeyA(QEvent::Type type)
{
    return QKeyEvent(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
}

// The status tick's view, for a tick whose labels nobody looks at.
struct StatusLabelsSink final : StatusView {
    void SetLabelText(int, const QString&) override {}
    void SetLabelVisible(int, bool) override {}
    void SetLabelColor(int, const QColor&) override {}
    void SetWindowCaption(const QString&) override {}
    void SetApplicationTitle(const QString&) override {}
    void SetCursorVisible(bool) override {}
    void SetCursorPosition(const QPoint&) override {}
    QPoint TextOrigin() const override { return {}; }
    QSize CursorSize() const override { return {8, 12}; }
    bool CommandWindowVisible() const override { return false; }
    void SetCommandWindowStatus(const QString&) override {}
};

TEST_F(TerminalTest, TheFirstRunHintShowsUntilTheFirstKeyRightClickOrConnect)
{
    struct Case {
        const char* what;
        std::function<void(Terminal&)> act;
    };
    const Case cases[] = {
        {"a key", [](Terminal& t) { t.KeyPress(KeyA(QEvent::KeyPress)); }},
        {"a right-click", [](Terminal& t) { t.MousePress(false, Qt::RightButton, 10, 30, QPoint(0, 15)); }},
        {"the link seen online by the status tick",
         [](Terminal& t) {
             t.Status().LinkState = NetworkOnline;
             StatusLabelsSink sink;
             t.RefreshStatus(sink);
             t.Status().LinkState = Offline;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRig rig;
        EXPECT_TRUE(rig.terminal.FirstRunHintShown());
        rig.terminal.MousePress(false, Qt::LeftButton, 10, 30, QPoint(0, 15));
        EXPECT_TRUE(rig.terminal.FirstRunHintShown()) << "a left click is no way to the menu";
        c.act(rig.terminal);
        EXPECT_FALSE(rig.terminal.FirstRunHintShown());
        StatusLabelsSink sink;
        rig.terminal.RefreshStatus(sink);
        EXPECT_FALSE(rig.terminal.FirstRunHintShown()) << "it never comes back";
    }
}

TEST_F(TerminalTest, TheFirstRunHintIsNoPartOfTheScreen)
{
    ASSERT_TRUE(terminal.FirstRunHintShown());
    for (int row = 1; row <= TextLayer::kRows; ++row)
        EXPECT_EQ(ScreenRow(terminal.Text(), row), "") << row;
    EXPECT_FALSE(FirstRunHint::Text().isEmpty());
}

TEST_F(TerminalTest, EnqIsNeverShown)
{
    Receive(terminal, "a\x05" "b");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "ab");
    EXPECT_EQ(terminal.Text().LastChar, 'b');
}

TEST_F(TerminalTest, AReceivedSequenceActedOnRestartsThePastesSlowPhaseAndAFailedOneDoesNot)
{
    clock.Set(7000);
    Receive(terminal, "\x1b[2J");
    EXPECT_EQ(terminal.Status().PasteStartTick, 7000u);
    clock.Set(8000);
    Receive(terminal, "\x1b[5n text");
    EXPECT_EQ(terminal.Status().PasteStartTick, 7000u);
}

} // namespace
