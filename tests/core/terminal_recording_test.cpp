// Recording a session from the terminal: "record session…" and "stop
// recording" in the menu, the bytes both ways from the links' tap on a real
// pseudo-terminal with their times, the title and the hint while it runs, a
// file that cannot be made, and another listener on the same tap.
#include "support/board_on_pty.h"
#include "support/shown_status.h"
#include "support/pty_pair.h"
#include "support/recording_tap.h"
#include "support/terminal_rig.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Taking a string_view keeps the length with the text, so a zero byte in the middle would not cut
// it short.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

class TerminalRecording : public ::testing::Test, protected TerminalRig {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void OpenSerial() { ASSERT_TRUE(board.Open()); }
    void RemoteSends(std::string_view bytes) { board.Sends(bytes); }
    void Choose(MenuId id) { terminal.RunMenuCommand(MenuRowOf(id), {}); }
    // The row's look is worked out from the menu state at the moment of the call, so the same
    // question can be asked before and after a command.
    bool Shown(MenuId id) { return LookOf(MenuRowOf(id), terminal.MenuNow()).visible; }

    QTemporaryDir dir;
    // The board is built on the rig's terminal, which exists by now because bases are constructed
    // before members.
    BoardOnPty board{terminal};
    // This refers into the board, so it has to be declared after it.
    PtyPair& pty = board.pty;
};

TEST_F(TerminalRecording, TheMenuRecordsEveryByteBothWaysWithItsTimeUntilStopRecording)
{
    OpenSerial();
    ASSERT_TRUE(Shown(MenuId::RecordSession));
    ASSERT_FALSE(Shown(MenuId::StopRecording));
    const QString path = PathOf("board.cast");
    // The dialog's answer is queued before the command, since the command asks for the path while
    // it runs.
    dialogs.saveAnswers.push_back(path);
    // Read before recording starts: choosing a file moves this folder to the one chosen, and the
    // old value is needed for the comparison below.
    const QString folder = Parts(terminal).FileFolder().Current();
    Choose(MenuId::RecordSession);
    ASSERT_EQ(dialogs.fileOptions.size(), 1u);
    EXPECT_EQ(dialogs.fileOptions[0].defaultExtension, QStringLiteral("cast"));
    EXPECT_EQ(dialogs.fileOptions[0].startFolder, folder) << "where the log and paste dialogs start";
    EXPECT_EQ(Parts(terminal).FileFolder().Current(), dir.path()) << "and they start here from now on";
    EXPECT_TRUE(Shown(MenuId::StopRecording));
    EXPECT_FALSE(Shown(MenuId::RecordSession));

    // Event times count from the start of the recording, so the three pieces are expected at 250,
    // 250 + 1000 = 1250 and 1250 + 40 = 1290 ms.
    clock.Advance(250);
    // The escape sequence and the control byte must come back from the file just as they arrived,
    // not as the screen shows them.
    RemoteSends("READY\r\n\x1b[31mred\x10PLOT,1,1\r");
    clock.Advance(1000);
    Parts(terminal).Keys().FormKeyPress('x'); // a key goes out through the same tap
    ASSERT_EQ(pty.Take(1), Bytes("x"));
    clock.Advance(40);
    // The length is given because a plain C string would end at the zero byte. None of this is
    // valid UTF-8 text either, so it tests that arbitrary bytes survive the way into the file and
    // back.
    RemoteSends(std::string("\xff\x00\x80", 3));
    Choose(MenuId::StopRecording);
    EXPECT_TRUE(Shown(MenuId::RecordSession));
    // These bytes reach the terminal after the stop; the count of three events below shows that
    // they were left out.
    RemoteSends("after the stop");

    const CastRead read = ReadCastFile(path);
    ASSERT_TRUE(read.recording) << read.error.toStdString();
    const CastRecording& r = *read.recording;
    ASSERT_TRUE(r.header.tarnwick);
    EXPECT_EQ(*r.header.tarnwick, (RecordedDisplay{.fontPoints = 9, .colour = 7, .dimming = 0, .characters = "cp437"}));
    EXPECT_EQ(r.header.title, (pty.Name() + QStringLiteral(":115200")).toStdString());
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[0].ms, 250u);
    EXPECT_EQ(r.events[0].way, LinkTap::Way::Received);
    EXPECT_EQ(r.Data(r.events[0]), "READY\r\n\x1b[31mred\x10PLOT,1,1\r");
    EXPECT_EQ(r.events[1].ms, 1250u);
    EXPECT_EQ(r.events[1].way, LinkTap::Way::Sent);
    EXPECT_EQ(r.Data(r.events[1]), "x");
    EXPECT_EQ(r.events[2].ms, 1290u);
    EXPECT_EQ(r.Data(r.events[2]), std::string_view("\xff\x00\x80", 3));
}

TEST_F(TerminalRecording, TheTitleAndTheLinkHintShowTheRecordingAndItsSize)
{
    OpenSerial();
    ShownStatus view;
    terminal.RefreshStatus(view);
    EXPECT_FALSE(view.title.contains(QStringLiteral("recording")));
    const QString path = PathOf("shown.cast");
    dialogs.saveAnswers.push_back(path);
    terminal.RecordOrStopRecording();
    terminal.RefreshStatus(view);
    // Nothing has been received yet, so the size on disk is that of the header alone. It has to be
    // written by now for the title to agree with it.
    const uint64_t header = QFileInfo(path).size();
    EXPECT_EQ(view.title, pty.Name() + QStringLiteral(":115200   recording %1 B").arg(header));
    EXPECT_TRUE(view.caption.startsWith(view.title + QStringLiteral("   Tarnwick")));
    EXPECT_TRUE(view.Hint(5).endsWith(QStringLiteral("; recording %1 B into %2").arg(header).arg(path)))
        << view.Hint(5).toStdString();

    // The bytes are stored inside an event line with its time and direction, so the file grows by
    // more than the 2000 sent. That takes it past 1024 and the title changes from B to KiB with
    // one decimal: 2304 bytes would read 2.3 KiB.
    RemoteSends(std::string(2000, 'a'));
    terminal.RefreshStatus(view);
    EXPECT_GT(QFileInfo(path).size(), header + 2000);
    EXPECT_EQ(view.title, pty.Name() + QStringLiteral(":115200   recording %1 KiB")
                                           .arg(static_cast<double>(QFileInfo(path).size()) / 1024, 0, 'f', 1));
    // The same call starts and stops: with a recording running it asks for no file and ends it.
    terminal.RecordOrStopRecording();
    terminal.RefreshStatus(view);
    EXPECT_EQ(view.title, pty.Name() + QStringLiteral(":115200"));
    EXPECT_FALSE(view.Hint(5).contains(QStringLiteral("recording")));
}

TEST_F(TerminalRecording, AFileThatCannotBeMadeSaysSoAndNothingIsRecorded)
{
    // The parent folders do not exist and are not created, so opening the file fails with system
    // error 2, which the message quotes.
    const QString path = PathOf("no/folder/x.cast");
    dialogs.saveAnswers.push_back(path);
    terminal.RecordOrStopRecording();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Recording error: cannot record to %1\r(2)  \"No such file or directory\"").arg(path));
    EXPECT_FALSE(terminal.MenuNow().recording);
    dialogs.saveAnswers.push_back(std::nullopt); // cancelled: nothing, no message
    terminal.RecordOrStopRecording();
    // Still the one message from the failed attempt above.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(terminal.MenuNow().recording);
}

// The byte monitor listens on the same tap as the recording: both hear
// every byte, and one that leaves hears no more.
TEST_F(TerminalRecording, AnotherListenerOnTheLinksTapHearsTheSameBytesBesideTheRecording)
{
    OpenSerial();
    dialogs.saveAnswers.push_back(PathOf("both.cast"));
    terminal.RecordOrStopRecording();
    RecordingTap monitor;
    terminal.JoinTap(monitor);
    RemoteSends("hello");
    Parts(terminal).Keys().FormKeyPress('k');
    ASSERT_EQ(pty.Take(1), Bytes("k"));
    // The monitor leaves while the recording goes on, so the next bytes separate the two: the
    // recording hears them, the monitor does not. Leaving also comes before the monitor, a local,
    // goes out of scope.
    terminal.LeaveTap(monitor);
    RemoteSends("unheard");
    EXPECT_EQ(monitor.received, "hello");
    EXPECT_EQ(monitor.sent, "k");
    terminal.RecordOrStopRecording();
    const CastRead read = ReadCastFile(PathOf("both.cast"));
    ASSERT_TRUE(read.recording);
    // The three are "hello", the key and "unheard": a listener that leaves does not disturb the
    // one that stays.
    EXPECT_EQ(read.recording->events.size(), 3u);
}

} // namespace
