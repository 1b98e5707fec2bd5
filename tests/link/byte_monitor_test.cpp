// The byte monitor's record on a fake clock: bursts split by the gap and by
// the direction, events as rows of their own, the 4 MiB bound and what it
// dropped, the lines a window shows, find, and the saved text.
#include "link/byte_monitor.h"

#include "support/fake_clock.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Way = LinkTap::Way;
using namespace std::string_view_literals;

// Every held byte of one way, in order.
std::string HeldBytes(const ByteMonitor& monitor, Way way)
{
    std::string bytes;
    for (const ByteMonitor::Row& row : monitor.Rows()) {
        if (!row.burst || row.way != way)
            continue;
        // A burst may have lost its front, so its first byte can lie before the first one still
        // held. The walk then starts at the held one: with first 0, count 10 and FirstHeld() 4 it
        // reads bytes 4 to 9.
        for (uint64_t i = std::max(row.first, monitor.FirstHeld()); i < row.first + row.count; ++i)
            bytes.push_back(static_cast<char>(monitor.ByteAt(i)));
    }
    return bytes;
}

QStringList Lines(const ByteMonitor& monitor, MonitorTime time = MonitorTime::SinceConnect)
{
    QStringList lines;
    // Line numbers need not start at zero once rows have been dropped. Each number from
    // FirstLine() up to, but not including, EndLine() must have a line, since LineAt() is
    // dereferenced unchecked here.
    for (uint64_t n = monitor.FirstLine(); n < monitor.EndLine(); ++n)
        lines << monitor.LineText(*monitor.LineAt(n), time);
    return lines;
}

class ByteMonitorTest : public ::testing::Test {
protected:
    FakeClock clock;
    ByteMonitor monitor{clock};
};

TEST_F(ByteMonitorTest, ABurstEndsAfterTheGapOrAtADirectionChange)
{
    struct Step {
        uint32_t after; // ms since the step before
        Way way;
        const char* bytes;
    };
    // The steps fall at 0, 50, 101, 101 and 111 ms. "cd" joins "ab", "ef" comes 51 ms later and
    // starts anew, and "x" and "g" each change the direction, which leaves rows of 4, 2, 1 and 1
    // bytes.
    const Step steps[] = {
        {0, Way::Received, "ab"}, {50, Way::Received, "cd"}, // a gap of exactly 50 ms goes on
        {51, Way::Received, "ef"},                           // one of 51 starts a burst
        {0, Way::Sent, "x"},                                 // the other way: a burst
        {10, Way::Received, "g"},
    };
    for (const Step& s : steps) {
        clock.Advance(s.after);
        monitor.LinkBytes(s.way, s.bytes);
    }
    ASSERT_EQ(monitor.Rows().size(), 4u);
    const std::pair<Way, uint64_t> expected[] = {{Way::Received, 4}, {Way::Received, 2}, {Way::Sent, 1}, {Way::Received, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(monitor.Rows()[i].way, expected[i].first) << i;
        EXPECT_EQ(monitor.Rows()[i].count, expected[i].second) << i;
    }
    // The gap is changed on a monitor already in use and applies to the next read: "h" comes 400
    // ms after "g", which the 50 ms used so far would have split.
    monitor.BurstGapMs = 500;
    clock.Advance(400);
    monitor.LinkBytes(Way::Received, "h");
    EXPECT_EQ(monitor.Rows().size(), 4u) << "a chosen gap of 500 ms keeps 400 ms in one burst";
    EXPECT_EQ(HeldBytes(monitor, Way::Received), "abcdefgh");
}

TEST_F(ByteMonitorTest, LinesShowTimesHexAndThePrintableFormAndEventsOnTheirOwn)
{
    // Moving the clock before the link opens shows what the times count from: the first row must
    // read 0.000, not 1.234.
    clock.Advance(1234);
    monitor.LinkOpened(QStringLiteral("/dev/pts/7"));
    clock.Advance(5);
    // The length is given because the text holds a zero byte. 13 letters and signs, CR, LF, the
    // zero and three bytes of escape sequence make 19, so 16 fill the first line and 3 go to a
    // second at offset 000010.
    monitor.LinkBytes(Way::Received, std::string("Hello, world!\r\n\x00\x1b[A", 19));
    clock.Advance(2);
    monitor.Event(MonitorEvent::Break, QStringLiteral("BREAK on"));
    monitor.LinkBytes(Way::Sent, "\x1b[12;34R");
    // Two counts of the same kind in a row share one row that adds them up. This call gives no
    // number and adds 1, the next adds 2, so the row reads 3.
    monitor.Count(MonitorEvent::RefusedKeys, QStringLiteral("keys refused"));
    monitor.Count(MonitorEvent::RefusedKeys, QStringLiteral("keys refused"), 2);
    monitor.TelnetCommand("\xff\xfd\x01", true);
    // The sv suffix keeps the zero bytes, where a plain literal would end at the first. The
    // doubled FF inside the subnegotiation stands for one data byte, so it is shown once.
    monitor.TelnetCommand("\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xff\xff\xf0"sv, false);
    const QStringList expected = {
        QStringLiteral("+      0.000  ** connected to /dev/pts/7"),
        QStringLiteral("+      0.005  received"),
        QStringLiteral("  000000  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0D 0A 00  Hello, world!..."),
        QStringLiteral("  000010  1B 5B 41                                         .[A"),
        QStringLiteral("+      0.007  ** BREAK on"),
        QStringLiteral("+      0.007  sent"),
        QStringLiteral("  000000  1B 5B 31 32 3B 33 34 52                          .[12;34R"),
        QStringLiteral("+      0.007  ** keys refused: 3"),
        QStringLiteral("+      0.007  ** telnet received IAC DO ECHO"),
        QStringLiteral("+      0.007  ** telnet sent IAC SB COM-PORT-OPTION 01 00 00 25 80 FF IAC SE"),
    };
    EXPECT_EQ(Lines(monitor).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    // The read came at 1234 + 5 = 1239 ms on the fake clock. The expected text is made from the
    // same wall start in local time, so the check holds in any time zone.
    const QString wall = QDateTime::fromMSecsSinceEpoch(clock.wallStart + 1239).toString(QStringLiteral("HH:mm:ss.zzz"));
    EXPECT_EQ(Lines(monitor, MonitorTime::WallClock)[1].toStdString(), (wall + QStringLiteral("  received")).toStdString());
}

TEST_F(ByteMonitorTest, KeepsTheLastFourMebibytesAndSaysHowMuchItDropped)
{
    // 5 MiB in reads of 4000 bytes, numbered so that every byte is known.
    std::string block(4000, '\0');
    uint64_t sent = 0;
    // 1311 reads make 5244000 bytes, so 1049696 must go to leave 4194304. The clock stands still,
    // so all of them belong to one burst whose front is cut away.
    while (sent < 5u << 20) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((sent + i) * 7 % 251);
        monitor.LinkBytes(Way::Received, block);
        sent += block.size();
    }
    EXPECT_EQ(monitor.EndHeld() - monitor.FirstHeld(), ByteMonitor::kCapacity);
    EXPECT_EQ(monitor.DroppedBytes(), sent - ByteMonitor::kCapacity);
    // About a thousand samples stand for the four million bytes. The stride is no multiple of the
    // read length, so they land at changing places within the reads.
    for (uint64_t i = monitor.FirstHeld(); i < monitor.EndHeld(); i += 4093)
        ASSERT_EQ(monitor.ByteAt(i), static_cast<uint8_t>(i * 7 % 251)) << i;
    EXPECT_EQ(monitor.Summary().toStdString(), "4194304 bytes held, " + std::to_string(sent - ByteMonitor::kCapacity) + " dropped");
    // The first line shown is the one of the first byte held, its dropped places blank.
    const auto first = monitor.LineAt(monitor.FirstLine());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, ByteMonitor::LineKind::Bytes);
    EXPECT_LE(first->first, monitor.FirstHeld());
    // With the check above, this pins the line down: it begins at or before the first held byte
    // and ends after it.
    EXPECT_GT(first->first + ByteMonitor::kBytesPerLine, monitor.FirstHeld());

    // A single write larger than the whole record keeps its end.
    std::string huge(ByteMonitor::kCapacity + 100, 'a');
    huge.replace(huge.size() - 3, 3, "end");
    monitor.LinkBytes(Way::Sent, huge);
    EXPECT_EQ(monitor.EndHeld() - monitor.FirstHeld(), ByteMonitor::kCapacity);
    EXPECT_EQ(monitor.ByteAt(monitor.EndHeld() - 1), 'd');
    EXPECT_EQ(monitor.Rows().size(), 1u) << "the received bursts are gone whole";

    monitor.Clear();
    EXPECT_EQ(monitor.Summary().toStdString(), "0 bytes held, 0 dropped");
    EXPECT_EQ(monitor.FirstLine(), monitor.EndLine());
}

TEST_F(ByteMonitorTest, RowsAreBoundedEvenWhenEveryBurstIsOneByte)
{
    // The direction changes with each byte, so each one is a burst even though the clock stands
    // still. Ten rows too many push out the ten oldest, one byte each.
    for (size_t i = 0; i < ByteMonitor::kMaxRows + 10; ++i)
        monitor.LinkBytes(i % 2 ? Way::Sent : Way::Received, i % 2 ? "s" : "r");
    EXPECT_EQ(monitor.Rows().size(), ByteMonitor::kMaxRows);
    EXPECT_EQ(monitor.DroppedBytes(), 10u);
    // An event takes a row as a burst does, so in a full record the oldest row makes way for it.
    monitor.Event(MonitorEvent::Break, QStringLiteral("BREAK on"));
    EXPECT_EQ(monitor.Rows().size(), ByteMonitor::kMaxRows);
    EXPECT_EQ(monitor.Rows().back().text.toStdString(), "BREAK on");
}

TEST_F(ByteMonitorTest, AnEventOlderThanTheDroppedBytesGoesWithThem)
{
    monitor.Event(MonitorEvent::Break, QStringLiteral("BREAK on"));
    // This fills the record exactly, so byte 0, the one right after the event, is still held. The
    // next byte pushes it out, and the event in front of it goes too.
    monitor.LinkBytes(Way::Received, std::string(ByteMonitor::kCapacity, 'x'));
    EXPECT_EQ(monitor.DroppedEvents(), 0u) << "no byte after it was dropped yet";
    monitor.LinkBytes(Way::Received, "y");
    EXPECT_EQ(monitor.DroppedEvents(), 1u);
    EXPECT_TRUE(monitor.Rows().front().burst);
}

TEST_F(ByteMonitorTest, FindGoesOnFromWhereItWasAndWrapsToTheStart)
{
    monitor.LinkBytes(Way::Received, "OK\r\nready\r\n");
    monitor.LinkBytes(Way::Sent, "AT\r");
    clock.Advance(100);
    monitor.LinkBytes(Way::Received, "OK\r\n");
    // The reads lie at bytes 0 to 10, 11 to 13 and 14 to 17, so "OK" with its CR stands at 0 and
    // at 14. Going on needs the last place plus one, or the same match would be found again.
    const auto first = monitor.Find("OK\r", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 0u);
    const auto second = monitor.Find("OK\r", *first + 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 14u);
    EXPECT_EQ(monitor.Find("OK\r", *second + 1), first) << "past the last match: from the start";
    EXPECT_EQ(monitor.Find("\r\nAT", 0), 9u) << "across bursts, in the order the bytes went";
    EXPECT_FALSE(monitor.Find("NO CARRIER", 0));
    EXPECT_FALSE(monitor.Find("", 0));
    // Byte 14 opens the third burst. That burst's first line is its heading, so its bytes begin
    // one line below.
    EXPECT_EQ(monitor.LineOfByte(14), monitor.Rows()[2].firstLine + 1);
}

TEST_F(ByteMonitorTest, SavedTextIsTheLinesUnderWhatWasHeld)
{
    monitor.LinkBytes(Way::Received, "hi");
    const QByteArray text = monitor.Text(MonitorTime::SinceConnect);
    const QString since = QDateTime::fromMSecsSinceEpoch(clock.wallStart).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_EQ(text.toStdString(), ("2 bytes held, 0 dropped since " + since +
                     "\n+      0.000  received\n  000000  68 69                                            hi\n")
                        .toStdString());
}

TEST_F(ByteMonitorTest, AppendingStaysCheapAtAnyLength)
{
    // 64 MiB in 64-byte reads, alternating with answers: every append is
    // O(1) amortised, so this takes well under a second on any machine.
    const std::string read(64, 'r');
    // The real steady clock is used here, as the fake one does not move by itself. The limit below
    // is generous for a slow machine, yet an append that shifted the full 4 MiB each time would
    // overrun it.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < (1 << 20); ++i) {
        monitor.LinkBytes(Way::Received, read);
        if (i % 64 == 0)
            monitor.LinkBytes(Way::Sent, "k");
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(monitor.EndHeld() - monitor.FirstHeld(), ByteMonitor::kCapacity);
}

} // namespace
