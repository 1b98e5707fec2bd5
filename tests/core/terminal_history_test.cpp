// The history as the terminal keeps it: its stored size, the view going back
// to live on a typed key, the clear and save commands, and the remote side
// seeing only the live screen while the operator looks back.
#include "screen/copy_text.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <string>

namespace {

// Each line ends with CR LF, so the cursor is left on an empty row below the last one. On a screen
// of 24 rows that leaves 23 lines visible, and n lines put n - 23 rows into the history.
std::string Listing(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += std::to_string(i) + " PRINT \"LINE " + std::to_string(i) + "\"\r\n";
    return text;
}

TEST(HistorySettings, ScrollbackLinesEdges)
{
    // Values from 0 to 100000 are taken as they are. Anything outside falls back to the default of
    // 10000 instead of the nearest limit, so 100001 gives 10000. The rows have no [General]
    // header; keys ahead of a section are read as the same settings.
    const struct {
        const char* name;
        QByteArray ini;
        int capacity;
    } cases[] = {
        {"absent", "", 10000},
        {"off", "ScrollbackLines=0\n", 0},
        {"one", "ScrollbackLines=1\n", 1},
        {"the largest", "ScrollbackLines=100000\n", 100000},
        {"above the largest", "ScrollbackLines=100001\n", 10000},
        {"negative", "ScrollbackLines=-1\n", 10000},
        {"not a number", "ScrollbackLines=lots\n", 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings file;
        file.WriteRaw(c.ini);
        StartedTerminal s(file);
        EXPECT_EQ(Parts(s.terminal).Text().History().Capacity(), c.capacity);
    }
}

TEST(HistorySettings, ZoomAndReconnectEdges)
{
    // Zoom accepts 1 to 3 and Reconnect accepts 0 or 1; a refused value gives zoom 1 and no
    // reconnecting. Zoom is checked in the menu state too, which must agree with the display.
    const struct {
        const char* name;
        QByteArray ini;
        int zoom;
        bool reconnect;
    } cases[] = {
        {"absent", "", 1, false},
        {"zoom 2, reconnect on", "Zoom=2\nReconnect=1\n", 2, true},
        {"zoom 3, reconnect off", "Zoom=3\nReconnect=0\n", 3, false},
        {"zoom 0, reconnect 2", "Zoom=0\nReconnect=2\n", 1, false},
        {"zoom 4", "Zoom=4\n", 1, false},
        {"not numbers", "Zoom=big\nReconnect=yes\n", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings file;
        file.WriteRaw(c.ini);
        StartedTerminal s(file);
        EXPECT_EQ(Parts(s.terminal).Display().Zoom, c.zoom);
        EXPECT_EQ(s.terminal.MenuNow().zoom, c.zoom);
        EXPECT_EQ(Parts(s.terminal).Reconnect().Enabled, c.reconnect);
    }
}

class TerminalHistory : public ::testing::Test, protected TerminalRig {
protected:
    // Returns what KeyPress returned, which the history keys below are expected to make true. It
    // sends no release, so an Alt shortcut needs a KeyRelease of its own.
    bool Press(int key, Qt::KeyboardModifiers mods = {}, const QString& text = {})
    {
        const QKeyEvent event(QEvent::KeyPress, key, mods, text);
        return terminal.KeyPress(event);
    }
};

TEST_F(TerminalHistory, ATypedKeyReturnsToLiveAndIsStillTyped)
{
    Receive(terminal, Listing(1, 200));
    // Scrolling back by the full count puts the oldest history row at the top of the view.
    Parts(terminal).View().ScrollTo(Parts(terminal).Text().History().Count());
    ASSERT_FALSE(Parts(terminal).View().Live());
    Press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(Parts(terminal).View().Live()) << "a modifier alone is no typed key";
    // Read before the key is pressed, because typing q moves the cursor one column on.
    const int column = Parts(terminal).Text().CursorColumn;
    Press(Qt::Key_Q, {}, QStringLiteral("q"));
    EXPECT_TRUE(Parts(terminal).View().Live());
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(column, Parts(terminal).Text().CursorRow), 'q') << "offline, echoed as ever";
}

// The ways into the history that xterm and Konsole have: none of them sends
// anything, while Shift with every other key still does.
TEST_F(TerminalHistory, ShiftPageKeysShiftEndAndTheShiftWheelMoveTheViewAndSendNothing)
{
    // A real serial link over a pseudo-terminal lets the test read exactly what the terminal
    // sends.
    PtyPair pty;
    Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    // 100 lines leave 77 rows in the history, the limit that the last step runs into.
    Receive(terminal, Listing(1, 100));
    struct Step {
        const char* what;
        std::function<void()> act;
        int linesBack;
    };
    // The steps build on each other, so their order matters. Shift+Page Up goes back 24 rows at a
    // time; two notches of 120 add 2 * 3 rows, from 24 to 30, and one notch forward leaves 27.
    const Step steps[] = {
        {"Shift+Page Up: a screen back", [&] { EXPECT_TRUE(Press(Qt::Key_PageUp, Qt::ShiftModifier)); }, 24},
        {"again", [&] { Press(Qt::Key_PageUp, Qt::ShiftModifier); }, 48},
        {"Shift+Page Down: a screen on", [&] { EXPECT_TRUE(Press(Qt::Key_PageDown, Qt::ShiftModifier)); }, 24},
        {"Shift+wheel back: three rows a notch", [&] { terminal.MouseWheel(2 * 120, true); }, 30},
        {"Shift+wheel on", [&] { terminal.MouseWheel(-120, true); }, 27},
        {"Shift+End: the live screen", [&] { EXPECT_TRUE(Press(Qt::Key_End, Qt::ShiftModifier)); }, 0},
        {"Shift+Page Down at the live screen stays there", [&] { Press(Qt::Key_PageDown, Qt::ShiftModifier); }, 0},
        {"back further than the history holds: its oldest row", [&] {
             // Ten pages ask for 240 rows, but the view stops at the 77 that exist. That count is
             // taken when the table is built, and stays right because nothing is received during
             // the steps.
             for (int i = 0; i < 10; ++i)
                 Press(Qt::Key_PageUp, Qt::ShiftModifier);
         }, Parts(terminal).Text().History().Count()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(Parts(terminal).View().LinesBack(), step.linesBack);
    }
    EXPECT_TRUE(pty.Take(1, 50).empty()) << "none of them went to the remote side";

    // The last step left the view at the oldest row, so the check for Live below proves that this
    // key brought it back.
    Press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(pty.Take(3), (std::vector<uint8_t>{27, '[', 'A'})) << "Shift+Up is the remote side's, as before";
    EXPECT_TRUE(Parts(terminal).View().Live()) << "and, typed, it returns to live";
    Press(Qt::Key_PageUp, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(pty.Take(4), (std::vector<uint8_t>{27, '[', '5', '~'})) << "with Ctrl too it is no history key";
}

TEST_F(TerminalHistory, ClearHistoryEmptiesItAndResetKeepsIt)
{
    Receive(terminal, Listing(1, 50));
    const int count = Parts(terminal).Text().History().Count();
    // 50 lines and the empty cursor row make 51 rows; the 24 on the screen leave 27 in the
    // history.
    ASSERT_EQ(count, 50 - 23);
    Press(Qt::Key_R, Qt::AltModifier, QStringLiteral("r"));
    terminal.KeyRelease(QKeyEvent(QEvent::KeyRelease, Qt::Key_R, Qt::AltModifier)); // Alt shortcuts act on release
    EXPECT_EQ(Parts(terminal).Text().History().Count(), count) << "Alt+R resets the screen, not the history";
    // The empty first row proves that the reset took place, so the unchanged count above is not
    // just a shortcut that did nothing.
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "");
    terminal.Clear(Terminal::ClearCommand::TextLayer);
    EXPECT_EQ(Parts(terminal).Text().History().Count(), count) << "a clear is no scroll";
    // Looks back first, so that the final check shows that clearing the history also returns the
    // view to live.
    Parts(terminal).View().ScrollTo(5);
    terminal.Clear(Terminal::ClearCommand::History);
    EXPECT_EQ(Parts(terminal).Text().History().Count(), 0);
    EXPECT_TRUE(Parts(terminal).View().Live());
}

TEST_F(TerminalHistory, OffKeepsNoHistory)
{
    // The capacity is read at the start, so this case needs a terminal of its own and not the
    // rig's, which is already running.
    TempSettings file;
    file.WriteRaw("ScrollbackLines=0\n");
    StartedTerminal off(file);
    Receive(off.terminal, Listing(1, 100));
    EXPECT_EQ(Parts(off.terminal).Text().History().Count(), 0);
    // With no rows to go back to, the request for 10 is held at zero and the view stays live.
    Parts(off.terminal).View().ScrollTo(10);
    EXPECT_TRUE(Parts(off.terminal).View().Live());
}

TEST_F(TerminalHistory, SelectAndCopyTakesWhatTheWindowShows)
{
    Receive(terminal, Listing(1, 100));
    Parts(terminal).View().ScrollTo(Parts(terminal).Text().History().Count());
    const CopyViewContent back = terminal.OpenCopyView();
    EXPECT_TRUE(back.text.startsWith(QStringLiteral("1 PRINT \"LINE 1\"\n2 PRINT")));
    // 24 rows joined by 23 line feeds: the copy has none after its last row.
    EXPECT_EQ(back.text.count(QLatin1Char('\n')), 23);
    Parts(terminal).View().ReturnToLive();
    EXPECT_TRUE(terminal.OpenCopyView().text.startsWith(QStringLiteral("78 PRINT")));
}

// In UTF-8 the cells hold code page bytes, characters of their own, wide
// ones, marks and bad bytes; the copy view and the saved file say the same.
TEST_F(TerminalHistory, InUtf8TheCopyViewAndTheSavedHistoryGiveTheSameText)
{
    terminal.RunMenuCommand(MenuRowOf(MenuId::CharsetUtf8), {});
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("Charset")), 1) << "stored at the moment of the choice";
    // Holds a two-byte letter, box drawing, two wide characters, a combining accent, the euro sign
    // and a byte 0xFF that is not valid UTF-8 and must read as U+FFFD.
    const std::string line = "caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x95\xAE \xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81 \xE2\x82\xAC \xFF!";
    const QString shown = QStringLiteral("café ┌─╮ 中文 e\u0301 € \uFFFD!");
    // The line comes twice around 30 listing rows, 32 rows in all. The first copy scrolls into the
    // history with 7 listing rows, and the second, without a line end, stays on the bottom row of
    // the screen.
    Receive(terminal, line + "\r\n" + Listing(1, 30) + line);
    const CopyViewContent live = terminal.OpenCopyView();
    EXPECT_TRUE(live.text.endsWith(QLatin1Char('\n') + shown)) << live.text.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    dialogs.saveAnswers.push_back(path);
    terminal.SaveHistory();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // 8 history rows and 24 screen rows, plus the empty piece that split gives after the final
    // line feed.
    ASSERT_EQ(lines.size(), 8 + 24 + 1);
    EXPECT_EQ(lines[0], shown) << "the row that went into the history";
    EXPECT_EQ(QStringList(lines.mid(8, 24)).join(QLatin1Char('\n')), live.text) << "the screen as the copy view has it";
    const HistoryRow first = Parts(terminal).Text().History().Row(0);
    // Cell 18 is right only if each wide character takes two cells and the accent takes none: four
    // cells for café, one blank, three box characters, one blank, four cells for the wide pair, a
    // blank, e, a blank, the euro sign and a blank come before it.
    EXPECT_EQ(first.chars[18], kBadByteCell | 0xFF) << "the history keeps the bad byte itself";
}

TEST_F(TerminalHistory, SaveHistoryWritesHistoryAndScreenAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    std::string high;
    for (int byte = 128; byte <= 255; ++byte)
        high += static_cast<char>(byte);
    // Two rows of 64 bytes, short enough not to wrap at column 80, then 30 lines and the cursor
    // row make 33 rows, 9 of them in the history.
    Receive(terminal, high.substr(0, 64) + "\r\n" + high.substr(64) + "\r\n" + Listing(1, 30));
    // SaveHistory takes its path from this queue, so the answer has to be there before the call.
    // With the queue empty the dialog counts as cancelled.
    dialogs.saveAnswers.push_back(path);
    terminal.SaveHistory();
    ASSERT_EQ(dialogs.fileOptions.size(), 1u);
    EXPECT_EQ(dialogs.fileOptions[0].defaultExtension, QStringLiteral("txt"));
    EXPECT_EQ(dialogs.fileOptions[0].filter, kTextFileFilter);
    EXPECT_TRUE(dialogs.messages.empty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    QString expectedHigh;
    for (int byte = 128; byte <= 255; ++byte)
        expectedHigh += Parts(terminal).Font().ToUnicode(static_cast<uint8_t>(byte));
    // Saved rows carry no blanks at their end, so the expected text must lose them too.
    while (expectedHigh.endsWith(QLatin1Char(' ')))
        expectedHigh.chop(1);
    const QStringList lines = saved.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9 + 24 + 1) << "9 rows of history, the 24 screen rows, each ending LF";
    EXPECT_EQ(lines[0] + lines[1], expectedHigh) << "bytes 128-255 through code page 437";
    EXPECT_EQ(lines[2], QStringLiteral("1 PRINT \"LINE 1\""));
    EXPECT_EQ(lines.back(), QString());
    EXPECT_FALSE(saved.contains(QLatin1Char('\r')));
}

TEST_F(TerminalHistory, ASaveThatFailsNamesTheFileAndTheReason)
{
    // /dev/full can be opened but refuses every write, while the missing folder already fails at
    // the open, so both stages of a save are covered. The reasons are the system's own English
    // error texts.
    const struct {
        const char* name;
        QString path;
        QString reason;
    } cases[] = {
        {"a full disk", QStringLiteral("/dev/full"), QStringLiteral("No space left on device")},
        {"no such folder", QStringLiteral("/nonexistent-folder/history.txt"), QStringLiteral("No such file or directory")},
    };
    Receive(terminal, Listing(1, 40));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below refers to this save alone.
        dialogs.messages.clear();
        dialogs.saveAnswers.push_back(c.path);
        terminal.SaveHistory();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.path)) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.reason)) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    }
    dialogs.messages.clear();
    terminal.SaveHistory(); // cancelled
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(TerminalHistory, TheRemoteSideSeesOnlyTheLiveScreenWhileTheViewLooksBack)
{
    PtyPair pty;
    Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    // Puts the live cursor at row 5, column 7, the position that the report requested further down
    // must give.
    Receive(terminal, Listing(1, 60) + "\x1b[5;7H");
    Parts(terminal).View().ScrollTo(30);
    Receive(terminal, "\x1b[6n");
    const std::vector<uint8_t> answer = pty.Take(6);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "\x1b[5;7R") << "the cursor of the live screen";
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 1), '3') << "ScreenChars are the live rows (row 1 is line 38)";
    EXPECT_EQ(Parts(terminal).View().LinesBack(), 30);
    // Without the Shift argument the wheel sends ESC [ A to the remote side instead of moving the
    // view.
    terminal.MouseWheel(120);
    EXPECT_EQ(pty.Take(3), (std::vector<uint8_t>{27, '[', 'A'})) << "the wheel over the screen is the remote side's";
    EXPECT_EQ(Parts(terminal).View().LinesBack(), 30);
}

} // namespace
