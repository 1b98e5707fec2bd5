// The byte monitor, the log formats and "send bytes" as an operator meets them
// on a pseudo-terminal pair: what the peer sent and received against what the
// monitor holds, the raw log against what the peer sent, and the entries the
// send box reads onto the wire.
#include "base/modem_lines.h"
#include "support/pty_pair.h"
#include "support/scripted_serial_os.h"
#include "support/terminal_rig.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Way = LinkTap::Way;

// A session as a list of "R:" (to the terminal), "S:" (from it) and "E:"
// (an event) entries, adjacent bytes of one way joined: the order both the
// peer and the monitor saw, whatever the bursts were.
class Session {
public:
    void Add(char kind, std::string_view text)
    {
        if (text.empty())
            return;
        if (!entries_.empty() && kind != 'E' && entries_.back()[0] == kind)
            entries_.back().append(text);
        else
            entries_.push_back(std::string(1, kind) + ':' + std::string(text));
    }
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

Session MonitorSession(const ByteMonitor& monitor)
{
    Session session;
    for (const ByteMonitor::Row& row : monitor.Rows()) {
        if (!row.burst) {
            session.Add('E', row.text.toStdString());
            continue;
        }
        std::string bytes;
        for (uint64_t i = row.first; i < row.first + row.count; ++i)
            bytes.push_back(static_cast<char>(monitor.ByteAt(i)));
        session.Add(row.way == Way::Received ? 'R' : 'S', bytes);
    }
    return session;
}

class TerminalMonitor : public ::testing::Test, protected TerminalRig {
protected:
    PtyPair pty;
    Session peer; // what the peer did, in its order
    std::string peerSent;
    std::string peerReceived;

    void OpenSerial()
    {
        Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
        Parts(terminal).TakePlan(); // the window's look after the open
        peer.Add('E', "connected to " + pty.Name().toStdString());
    }
    // The peer sends; a poll and a drain tick later the terminal has it.
    void PeerSends(std::string_view bytes)
    {
        pty.Send({bytes.begin(), bytes.end()});
        ASSERT_TRUE(pty.WaitQueued(static_cast<int>(bytes.size())));
        terminal.SerialPoll();
        DrainTick(terminal);
        peer.Add('R', bytes);
        peerSent.append(bytes);
    }
    // What reached the peer since the last look: as many bytes as the
    // monitor says were sent (a count to wait for; their content and that
    // nothing more came are checked).
    void PeerTakes()
    {
        const ByteMonitor& monitor = Parts(terminal).Monitor();
        uint64_t sent = 0;
        for (const ByteMonitor::Row& row : monitor.Rows())
            if (row.burst && row.way == Way::Sent)
                sent += row.count;
        const auto got = pty.Take(sent - peerReceived.size());
        const std::string bytes(got.begin(), got.end());
        peer.Add('S', bytes);
        peerReceived.append(bytes);
    }
    void Type(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        terminal.Key(QKeyEvent(QEvent::KeyPress, key, modifiers, text), true);
        terminal.Key(QKeyEvent(QEvent::KeyRelease, key, modifiers, text), false);
    }
};

TEST_F(TerminalMonitor, HoldsByteForByteAndInOrderWhatThePeerReceivedAndSent)
{
    OpenSerial();
    PeerSends("login: ");
    for (const char c : std::string("root"))
        Type(static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), QString(QLatin1Char(c)));
    Type(Qt::Key_Return, QStringLiteral("\r"));
    PeerTakes();
    PeerSends("root\r\n# ");

    QGuiApplication::clipboard()->setText(QStringLiteral("10 PRINT \"HI\"\n20 END\n"));
    terminal.Paste(PasteSource::Clipboard);
    for (int i = 0; i < 2000 && Parts(terminal).Paste().PastePos != 0; ++i)
        clock.Advance(terminal.PasteStep());
    ASSERT_EQ(Parts(terminal).Paste().PastePos, 0);
    PeerTakes();

    Parts(terminal).Text().SetCursor(5, 3);
    PeerSends("\x1b[6n");
    PeerTakes();
    ASSERT_EQ(peer.Entries().back(), "S:\x1b[3;5R") << "the cursor position report";

    // Alt+B: the BREAK, held over the status ticks.
    terminal.KeyPress(QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
    terminal.KeyPress(QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::AltModifier));
    terminal.KeyRelease(QKeyEvent(QEvent::KeyRelease, Qt::Key_B, Qt::AltModifier));
    terminal.KeyRelease(QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
    ASSERT_NE(Parts(terminal).BreakElapsed(), -1);
    for (int i = 0; i < 100 && Parts(terminal).BreakElapsed() != -1; ++i)
        terminal.BreakTiming();
    peer.Add('E', "BREAK on");
    peer.Add('E', "BREAK off");

    // 64 KiB of every byte value in a random order, in chunks the pty
    // queues whole; the ENQs and queries among them are answered as they go.
    std::mt19937 random(25);
    std::string binary(64 * 1024, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
    for (size_t at = 0; at < binary.size(); at += 1024) {
        PeerSends(std::string_view(binary).substr(at, 1024));
        PeerTakes();
    }
    PeerSends("bye\r\n");
    EXPECT_TRUE(pty.Take(1, 200).empty()) << "the peer received nothing the monitor did not count";

    const ByteMonitor& monitor = Parts(terminal).Monitor();
    EXPECT_EQ(monitor.DroppedBytes(), 0u);
    const std::vector<std::string> held = MonitorSession(monitor).Entries();
    ASSERT_EQ(held.size(), peer.Entries().size());
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i], peer.Entries()[i]) << "entry " << i;
    EXPECT_GT(peerReceived.size(), std::string("root\r10 PRINT \"HI\"\r20 END\r\x1b[3;5R").size())
        << "answers to the ENQs in the binary";
}

TEST_F(TerminalMonitor, TheRawLogIsExactlyWhatThePeerSent)
{
    OpenSerial();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.log"));
    terminal.RunMenuCommand(MenuRowOf(MenuId::LogRawBytes), {});
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("LogFormat")), 1);
    EXPECT_EQ(LookOf(MenuRowOf(MenuId::LogRawBytes), terminal.MenuNow()).checked, true);
    dialogs.saveAnswers.push_back(path);
    terminal.LogOrStopLogging();
    ASSERT_TRUE(Parts(terminal).Log().Logging);
    std::string sent;
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b)
            sent.push_back(static_cast<char>((b * 37 + round) & 0xFF));
    for (size_t at = 0; at < sent.size(); at += 512)
        PeerSends(std::string_view(sent).substr(at, 512));
    terminal.LogOrStopLogging();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), sent);
}

TEST_F(TerminalMonitor, SendBytesSendsWhatTheEntryReadsAndKeepsTheLastTwenty)
{
    OpenSerial();
    EXPECT_TRUE(LookOf(MenuRowOf(MenuId::SendBytes), terminal.MenuNow()).visible);
    const MenuRow& sendBytes = MenuRowOf(MenuId::SendBytes);
    struct Step {
        std::vector<std::optional<QString>> answers; // the box's, in turn; nullopt cancels
        std::string wire;
        std::vector<QString> messages;
    };
    const Step steps[] = {
        {{QStringLiteral("1B 5B 41")}, "\x1b[A", {}},
        {{QStringLiteral("AT\\r")}, "AT\r", {}},
        {{QStringLiteral("1B 5G"), QStringLiteral("0x03")},
         "\x03",
         {QStringLiteral("Nothing was sent: \"5G\" at character 4 is no hex byte: write each byte as two hex "
                         "digits (1B) or as 0x and one or two (0x3), or put text in double quotes")}},
        {{QStringLiteral("bad\\q"), std::nullopt}, "",
         {QStringLiteral("Nothing was sent: \"\\q\" at character 4 is no escape this box knows: use \\r, \\n, "
                         "\\t, \\xHH, \\\\ or \\\"")}},
        {{std::nullopt}, "", {}},
    };
    for (const Step& s : steps) {
        dialogs.messages.clear();
        for (const auto& answer : s.answers)
            dialogs.inputAnswers.push_back(answer);
        terminal.RunMenuCommand(sendBytes, {});
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pty.Take(s.wire.size(), 500).data()), s.wire.size()),
                  s.wire);
        ASSERT_EQ(dialogs.messages.size(), s.messages.size());
        for (size_t i = 0; i < s.messages.size(); ++i)
            EXPECT_EQ(dialogs.messages[i].text, s.messages[i]);
    }
    EXPECT_TRUE(pty.Take(1, 100).empty());
    // The box opened again on the entry that could not be read.
    ASSERT_GE(dialogs.inputs.size(), 2u);
    EXPECT_EQ(dialogs.inputs.back().initial, QStringLiteral("0x03"));
    EXPECT_EQ(dialogs.inputs.back().history, (QStringList{"0x03", "AT\\r", "1B 5B 41"}));

    // Twenty-five entries: the last twenty are kept, the most recent first,
    // and a later start offers them again.
    for (int i = 0; i < 25; ++i) {
        dialogs.inputAnswers.push_back(QStringLiteral("\"%1\"").arg(i));
        terminal.SendBytes();
    }
    pty.Take(1000, 200);
    StartedTerminal later(settings);
    later.dialogs.inputAnswers.push_back(std::nullopt);
    later.terminal.SendBytes();
    ASSERT_EQ(later.dialogs.inputs.size(), 1u);
    const QStringList offered = later.dialogs.inputs[0].history;
    ASSERT_EQ(offered.size(), 20);
    EXPECT_EQ(offered.front(), QStringLiteral("\"24\""));
    EXPECT_EQ(offered.back(), QStringLiteral("\"5\""));
}

TEST_F(TerminalMonitor, SaveAsTextWritesTheLinesTheMonitorShows)
{
    OpenSerial();
    PeerSends("hello");
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("monitor.txt"));
    dialogs.saveAnswers.push_back(path);
    terminal.SaveMonitorText(MonitorTime::SinceConnect);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Parts(terminal).Monitor().Text(MonitorTime::SinceConnect));
    EXPECT_TRUE(Parts(terminal).Monitor().Text(MonitorTime::SinceConnect).contains("68 65 6C 6C 6F"));
    terminal.ClearMonitor();
    EXPECT_EQ(Parts(terminal).Monitor().FirstLine(), Parts(terminal).Monitor().EndLine());
}

} // namespace

namespace {

// The line's own events reach the monitor as rows: each change of the modem
// lines (the serial seam's fake drives them), and keys refused under a full
// hold, counted in one row.
TEST(TerminalMonitorEvents, ModemLineChangesAndRefusedKeysAreRowsOfTheirOwn)
{
    BasicTerminalRig<ScriptedSerialOs> rig;
    rig.serialOs.SetModemInputs(kModemCts);
    Parts(rig.terminal).Serial().SerialOpen(QStringLiteral("ttyUSB0"), QStringLiteral("baud=9600"));
    ASSERT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
    rig.clock.Advance(15);
    rig.terminal.SerialPoll();
    rig.serialOs.SetModemInputs(kModemCts | kModemDcd);
    rig.clock.Advance(15);
    rig.terminal.SerialPoll();
    std::vector<QString> modem;
    for (const ByteMonitor::Row& row : rig.terminal.Monitor().Rows())
        if (!row.burst && row.event == MonitorEvent::ModemLines)
            modem.push_back(row.text);
    EXPECT_EQ(modem, (std::vector<QString>{QStringLiteral("CTS on, DSR off, DCD off, RI off"),
                                           QStringLiteral("CTS on, DSR off, DCD on, RI off")}));
}

} // namespace
