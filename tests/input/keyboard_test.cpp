#include "input/keyboard.h"

#include "core/terminal.h"
#include "input/qt_keys.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    TempSettings settings;
    Terminal terminal{{clock, dialogs, beep, settings.Store()}};
    Keyboard keyboard{terminal};

    void SetUp() override { terminal.Start(); }

    std::string Row(int row) const
    {
        std::string text;
        for (int c = 1; c <= 80; ++c)
            text += static_cast<char>(terminal.Text.ScreenChars(c, row));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    void Receive(std::string_view bytes)
    {
        for (const char c : bytes)
            terminal.Ring.RingPut(static_cast<uint8_t>(c));
        terminal.Timer2Timer();
    }
    void Release(int key, bool shift = false, bool alt = false) { keyboard.FormKeyUp(key, shift, alt); }
    bool Press(int qtKey, Qt::KeyboardModifiers mods = {}, const QString& text = {}, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyPress, qtKey, mods, text, autoRepeat);
        return HandleKeyPress(keyboard, event);
    }
    bool QtRelease(int qtKey, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyRelease, qtKey, mods, QString(), autoRepeat);
        return HandleKeyRelease(keyboard, event);
    }
};

TEST_F(KeyboardTest, OfflineTypingShowsOnTheTextLayerAndEnterIsCarriageReturnOnly)
{
    for (const char c : std::string("AB\rC"))
        keyboard.FormKeyPress(static_cast<uint8_t>(c));
    EXPECT_EQ(Row(1), "CB");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(terminal.Text.CursorRow, 1);
    EXPECT_EQ(terminal.Text.CursorColumn, 2);
    EXPECT_EQ(keyboard.LastKey, 'C');
}

TEST_F(KeyboardTest, OfflineEditingAndFunctionKeysDoNothing)
{
    keyboard.FormKeyPress('x');
    for (const int key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_HOME, VK_DELETE})
        EXPECT_TRUE(keyboard.KeyDown(key));
    for (int key = VK_F1; key <= VK_F12; ++key)
        Release(key);
    EXPECT_EQ(Row(1), "x");
    EXPECT_EQ(terminal.Text.CursorColumn, 2);
    EXPECT_EQ(terminal.Text.CursorRow, 1);
}

TEST_F(KeyboardTest, OnlyEditingAndCursorKeysAreTakenOnKeyDown)
{
    for (const int key : {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_INSERT, VK_DELETE})
        EXPECT_TRUE(keyboard.KeyDown(key)) << key;
    for (const int key : {int(VK_RETURN), int(VK_TAB), int(VK_F5), int('A'), int(VK_ESCAPE), 0})
        EXPECT_FALSE(keyboard.KeyDown(key)) << key;
}

TEST_F(KeyboardTest, ReleasingF10MarksTheKeyHandled)
{
    int key = VK_F10;
    keyboard.FormKeyUp(key, false, false);
    EXPECT_EQ(key, 0);
    key = VK_F9;
    keyboard.FormKeyUp(key, false, true);
    EXPECT_EQ(key, VK_F9);
}

TEST_F(KeyboardTest, AltEnterAddsTheSeparatorEvenWithTheCommandWindowClosed)
{
    Release(VK_RETURN, false, true);
    ASSERT_EQ(terminal.Trace.Lines().size(), 2u);
    EXPECT_EQ(terminal.Trace.Lines()[0], std::string(24, '_'));
    EXPECT_EQ(terminal.Trace.Lines()[1], "");
    Release(VK_RETURN); // without Alt: nothing
    EXPECT_EQ(terminal.Trace.Lines().size(), 2u);
}

TEST_F(KeyboardTest, AltClearShortcutsClearTheRingTheTextAndTheOverlay)
{
    terminal.Ring.RingPut('q');
    Release('A', false, true);
    EXPECT_TRUE(terminal.Ring.Empty());

    Receive("hello");
    Release('D');
    EXPECT_EQ(Row(1), "hello") << "the letter alone is no shortcut";
    Release('D', false, true);
    EXPECT_EQ(Row(1), "");

    Receive("\x10PLOT 5,6\r");
    ASSERT_TRUE(terminal.Gfx.Visible);
    ASSERT_EQ(terminal.Gfx.Pixel(5, 6) & 0xFFFFFF, 0xFF0000u);
    Release('C', false, true);
    EXPECT_FALSE(terminal.Gfx.Visible);
    EXPECT_EQ(terminal.Gfx.Pixel(5, 6) & 0xFFFFFF, 0u);
}

TEST_F(KeyboardTest, AltBStartsABreakEvenOffline)
{
    terminal.BreakElapsed = -1;
    Release('B', false, true);
    EXPECT_EQ(terminal.BreakElapsed, 0);
}

TEST_F(KeyboardTest, AltLStopsARunningLogButNeverStartsOne)
{
    Release('L', false, true);
    EXPECT_FALSE(terminal.Log.Logging);
    EXPECT_TRUE(dialogs.fileOptions.empty()) << "no file dialog";

    QTemporaryDir dir;
    ASSERT_TRUE(terminal.Log.Start(dir.filePath(QStringLiteral("log.txt"))));
    Release('L', false, true);
    EXPECT_FALSE(terminal.Log.Logging);
}

TEST_F(KeyboardTest, AltRResetsTheScreenStateAndASequenceHalfReceivedCompletesAfterIt)
{
    Receive("\x1b[31;44mabc\x1b[3;10r\x1b[?9h\x1b[?1006h");
    ASSERT_TRUE(terminal.Vt.MouseReporting);
    Receive("\x10PLOT 1,1\r");
    Receive("\x1b[1"); // an open sequence: row 1..
    terminal.Ring.RingPut('z');

    Release('R', false, true);
    EXPECT_TRUE(terminal.Ring.Empty());
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(terminal.Text.CurrentFg, terminal.Text.DefaultFg);
    EXPECT_EQ(terminal.Text.CurrentBg, 0);
    EXPECT_EQ(terminal.Text.TopMargin, 1);
    EXPECT_EQ(terminal.Text.BottomMargin, 24);
    EXPECT_FALSE(terminal.Vt.MouseReporting);
    EXPECT_EQ(terminal.Vt.MouseMode, 0);
    EXPECT_FALSE(terminal.Gfx.Visible);
    EXPECT_EQ(terminal.Gfx.Pixel(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(terminal.Text.CursorColumn, 1);
    EXPECT_EQ(terminal.Text.CursorRow, 1);

    Receive("2;7H"); // ..2;7H: the sequence ends normally
    EXPECT_EQ(terminal.Text.CursorRow, 12);
    EXPECT_EQ(terminal.Text.CursorColumn, 7);
}

// --- the Qt side: which events type, act or are left alone

TEST_F(KeyboardTest, QtPressesTypeTheBytesTheCharacterEventExpects)
{
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string bytes;
    };
    const Row rows[] = {
        {Qt::Key_A, {}, QStringLiteral("a"), "a"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_Return, {}, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, QString(), "\r"},
        {Qt::Key_Backspace, {}, QStringLiteral("\b"), "\b"},
        {Qt::Key_Tab, {}, QStringLiteral("\t"), "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, QString(), "\t"},
        {Qt::Key_Escape, {}, QString(), "\x1b"},
        {Qt::Key_C, Qt::ControlModifier, QString(), "\x03"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1a"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, QString(), "\x1b"},
        {Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), ""},
        {Qt::Key_A, Qt::AltModifier, QStringLiteral("a"), ""},
        {Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"), ""},
        {Qt::Key_Delete, {}, QStringLiteral("\x7f"), ""},
        {Qt::Key_Right, {}, QString(), ""},
        {Qt::Key_F5, {}, QString(), ""},
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), ""},
        {Qt::Key_2, Qt::KeypadModifier, QStringLiteral("2"), "2"},
        {Qt::Key_unknown, {}, QStringLiteral("ab"), "ab"},
    };
    for (const Row& r : rows) {
        const QKeyEvent event(QEvent::KeyPress, r.key, r.mods, r.text);
        EXPECT_EQ(TypedBytes(terminal.Font, event), r.bytes) << "key " << std::hex << r.key;
    }
}

TEST_F(KeyboardTest, QtAltLetterTypesNothingAndActsOnlyOnItsRealRelease)
{
    Receive("hello");
    EXPECT_TRUE(Press(Qt::Key_D, Qt::AltModifier, QStringLiteral("d")));
    EXPECT_EQ(Row(1), "hello");
    EXPECT_TRUE(QtRelease(Qt::Key_D, Qt::AltModifier, true)) << "an auto-repeat release";
    EXPECT_TRUE(Press(Qt::Key_D, Qt::AltModifier, QStringLiteral("d"), true));
    EXPECT_EQ(Row(1), "hello");
    EXPECT_TRUE(QtRelease(Qt::Key_D, Qt::AltModifier));
    EXPECT_EQ(Row(1), "");
}

TEST_F(KeyboardTest, QtF10AndAltAreTakenSoNoMenuOpens)
{
    EXPECT_TRUE(Press(Qt::Key_F10));
    EXPECT_TRUE(QtRelease(Qt::Key_F10));
    EXPECT_TRUE(Press(Qt::Key_Alt, Qt::AltModifier));
    EXPECT_TRUE(QtRelease(Qt::Key_Alt));
    EXPECT_FALSE(QtRelease(Qt::Key_Q)) << "a letter's release is nobody's business";
}

TEST_F(KeyboardTest, QtTypingOfflineEchoesAndUpdatesLastKey)
{
    EXPECT_TRUE(Press(Qt::Key_H, {}, QStringLiteral("h")));
    EXPECT_TRUE(Press(Qt::Key_I, {}, QStringLiteral("i")));
    EXPECT_TRUE(Press(Qt::Key_Tab, {}, QStringLiteral("\t")));
    EXPECT_EQ(Row(1), "hi");
    EXPECT_EQ(terminal.Text.CursorColumn, 9);
    EXPECT_EQ(keyboard.LastKey, 9);
}

} // namespace
