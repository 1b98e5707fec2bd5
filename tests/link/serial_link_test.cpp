/*
 * Drives a SerialLink through opening, reading, writing, breaks, checking and closing, and
 * compares what each leaves in the LinkStatus, the dialogs and the port. One fixture runs it over
 * a pseudo-terminal with real system calls, the other over a scripted port where a named call can
 * be made to fail or throw. A failure while opening shows a box, and a failure in use closes the
 * port, goes offline and parks its text in PendingErrorText. Tables whose cases would disturb each
 * other build a new link per row. BuildCommDCB, which turns the mode text into port settings, is
 * also tested alone.
 */
#include "link/serial_link.h"

#include "support/fake_clock.h"
#include "support/recording_tap.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <cstring>
#include <termios.h>

namespace {

// The usual open: 38400 baud, which differs from the 9600 a scripted port starts with, so a rate
// that was really set can be told from one left alone.
const QString kMode = QStringLiteral("baud=38400 parity=n data=8 stop=1");

QString ModeFor(uint32_t baud)
{
    return QStringLiteral("baud=%1 parity=n data=8 stop=1").arg(baud);
}

// The tests put at most 255 bytes into one ShortString, the most a single read hands out. Longer
// data is split, as in 255 bytes and then 1 for all 256 values.
ShortString Bytes(const std::vector<uint8_t>& bytes)
{
    ShortString s;
    for (uint8_t b : bytes)
        s.Push(b);
    return s;
}

// Counts up from the first value and wraps after 255, since the elements are single bytes.
// Range(256) holds each value once, and in Range(300) the last element is 299 - 256 = 43.
std::vector<uint8_t> Range(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// ---------------------------------------------------------------------------
// A pseudo-terminal as the port.

class SerialLinkOnPty : public ::testing::Test {
protected:
    // A failed assertion in a helper leaves the helper and not the test, so the lines after the
    // call still run. The last box's text is added to the failure, because it tells why the port
    // did not open.
    void OpenPort(const QString& mode = kMode)
    {
        link.SerialOpen(pty.Name(), mode);
        ASSERT_EQ(status.LinkState, SerialOnline) << (dialogs.messages.empty()
                                                          ? std::string()
                                                          : dialogs.messages.back().text.toStdString());
    }

    PtyPair pty;
    LinkStatus status;
    FakeClock clock{5000};
    ScriptedDialogs dialogs;
    PosixSerialOs os;
    // Declared last because it is built from references to the members above, and so it is also
    // destroyed first, while the port calls it may need still exist.
    SerialLink link{status, clock, dialogs, os};
};

TEST_F(SerialLinkOnPty, OpenGoesOnlineAndStampsTheTicks)
{
    // All three ticks start at a value other than the clock's 5000, so each one has to be written
    // by the open to pass.
    status.LastRxTick = status.LastKeyTick = status.PasteStartTick = 1;
    OpenPort();
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(link.SerialPortName, pty.Name());
    EXPECT_EQ(link.SerialBaud, 38400u);
    EXPECT_EQ(status.LastRxTick, 5000u);
    EXPECT_EQ(status.LastKeyTick, 5000u);
    EXPECT_EQ(status.PasteStartTick, 5000u);
}

TEST_F(SerialLinkOnPty, LineIsRawEightNoneOneWithoutFlowControl)
{
    OpenPort();
    termios t{};
    // The settings belong to the terminal and not to one descriptor, so the test's own slave
    // descriptor shows what the link has set through its own.
    ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // Each of these flags would alter or swallow input: ICRNL turns CR into LF, ISTRIP clears the
    // eighth bit, and IXON eats the XON and XOFF bytes.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // ICANON would hold input back until a line ends, ECHO would send it back to the far end, and
    // ISIG would turn ^C into a signal.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(SerialLinkOnPty, EveryByteValueArrivesUnchangedBothWays)
{
    RecordingTap tap;
    link.SetTap(&tap);
    OpenPort();
    // XON, XOFF, CR, LF, ^C and 255 among them: none may be eaten or turned.
    const std::vector<uint8_t> all = Range(256);
    // The clock gets another value before the read and again before the write, so that 7000 can
    // come only from receiving and 8000 only from sending.
    clock.Set(7000);
    pty.Send(all);
    // Bytes sent at the master may take a moment to reach the slave, so the test waits for the
    // full count before it reads.
    ASSERT_TRUE(pty.WaitQueued(256));
    EXPECT_EQ(ReadAll(link), all);
    EXPECT_EQ(status.LastRxTick, 7000u);

    clock.Set(8000);
    // One ShortString cannot carry all 256 values: the first write sends 0 to 254 and the second
    // sends 255.
    EXPECT_TRUE(link.SerialWrite(Bytes(Range(255))));
    EXPECT_TRUE(link.SerialWrite(Bytes({255})));
    EXPECT_EQ(pty.Take(256), all);
    EXPECT_EQ(status.LastKeyTick, 8000u);
    const std::string bytes(all.begin(), all.end());
    EXPECT_EQ(tap.received, bytes) << "the tap hears what was read";
    EXPECT_EQ(tap.sent, bytes) << "and what was written";
}

// One SerialRead hands out at most 255 bytes and leaves the rest in the port. Of 300 bytes the
// first read takes numbers 0 to 254 and the second takes 255 to 299. The last byte is therefore
// 299 cut to eight bits, which is 43.
TEST_F(SerialLinkOnPty, ThreeHundredWaitingBytesAreReadAs255Then45)
{
    OpenPort();
    pty.Send(Range(300));
    ASSERT_TRUE(pty.WaitQueued(300));
    ShortString buf;
    ASSERT_TRUE(link.SerialRead(buf));
    EXPECT_EQ(buf.Length, 255);
    EXPECT_EQ(buf.Bytes[254], 254);
    ASSERT_TRUE(link.SerialRead(buf));
    EXPECT_EQ(buf.Length, 45);
    EXPECT_EQ(buf.Bytes[0], 255);
    EXPECT_EQ(buf.Bytes[44], static_cast<uint8_t>(299));
    EXPECT_FALSE(link.SerialRead(buf));
    // A read that finds nothing leaves the buffer as the previous read filled it, so a caller has
    // to go by the return value and not by the length.
    EXPECT_EQ(buf.Length, 45);
}

TEST_F(SerialLinkOnPty, NothingWaitingLeavesBufferAndRxTickAlone)
{
    OpenPort();
    // The clock stands at 5100 during the read, so a tick that is still 5000 shows that an empty
    // read makes no stamp.
    clock.Advance(100);
    ShortString buf = Bytes({1, 2, 3});
    EXPECT_FALSE(link.SerialRead(buf));
    EXPECT_EQ(buf.View(), std::string_view("\1\2\3"));
    EXPECT_EQ(status.LastRxTick, 5000u);
    EXPECT_EQ(status.LinkState, SerialOnline);
    // The busy flag has to be cleared on this early way out as well as after a read that brought
    // data.
    EXPECT_FALSE(link.SerialReadBusy);
}

// The list includes 14400, for which Linux has no speed constant, so the rate must be set as a
// plain number. Each round opens the port while the link still holds it from the round before.
TEST_F(SerialLinkOnPty, EveryOfferedRateIsSetOnThePort)
{
    for (uint32_t baud : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 57600u,
                          115200u, 230400u, 460800u, 921600u}) {
        SCOPED_TRACE(baud);
        link.SerialOpen(pty.Name(), ModeFor(baud));
        EXPECT_EQ(status.LinkState, SerialOnline);
        EXPECT_EQ(link.SerialBaud, baud);
        // Read back from the terminal through the test's own descriptor. SerialBaud alone would
        // show just what the link believes.
        PortSettings held;
        ASSERT_EQ(os.GetSettings(pty.Slave(), held), 0);
        EXPECT_EQ(held.Baud, baud);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SerialLinkOnPty, PortInUseIsRefusedWithTheCreateFileText)
{
    OpenPort();
    // The second link has its own status and dialogs, so its refusal can be told apart from the
    // state of the first, which must not change.
    LinkStatus otherStatus;
    ScriptedDialogs otherDialogs;
    SerialLink other(otherStatus, clock, otherDialogs, os);
    other.SerialOpen(pty.Name(), kMode);

    EXPECT_EQ(otherStatus.LinkState, Offline);
    EXPECT_FALSE(other.IsOpen());
    ASSERT_EQ(otherDialogs.messages.size(), 1u);
    EXPECT_EQ(otherDialogs.messages[0].text,
              QStringLiteral("Serial I/O error: CreateFile failed\r(16)  \"Device or resource busy\""));
    EXPECT_EQ(otherDialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(otherDialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(status.LinkState, SerialOnline); // the first owner goes on
    EXPECT_TRUE(link.SerialWrite(Bytes({'k'})));
}

TEST_F(SerialLinkOnPty, MissingPortShowsTheCreateFileBoxAndStaysOffline)
{
    link.SerialOpen(QStringLiteral("ttyTarnwickNoSuchPort9"), kMode);
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(link.IsOpen());
    // A failed open leaves no trace of the attempt: the port name is empty and the rate is 0, as
    // if nothing had been opened.
    EXPECT_TRUE(link.SerialPortName.isEmpty());
    EXPECT_EQ(link.SerialBaud, 0u);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Serial I/O error: CreateFile failed\r(2)  \"No such file or directory\""));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
}

TEST_F(SerialLinkOnPty, OpeningAnotherPortReleasesTheFirst)
{
    OpenPort();
    PtyPair second;
    link.SerialOpen(second.Name(), kMode);
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_EQ(link.SerialPortName, second.Name());

    // A direct open serves as the probe: a port that another handle still holds is refused as
    // busy, as the test above shows, so 0 means it was released.
    int handle = -1;
    EXPECT_EQ(os.Open(pty.Name().toStdString(), handle), 0) << "the first port is still held";
    // The probe would hold the port in its turn, so it is closed at once.
    os.Close(handle);

    // A failed open after a good one leaves nothing open.
    link.SerialOpen(QStringLiteral("ttyTarnwickNoSuchPort9"), kMode);
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(os.Open(second.Name().toStdString(), handle), 0) << "the second port is still held";
    os.Close(handle);
}

// The second open meets a port held by the link itself. It succeeds because the old handle is
// closed before the new open, which would otherwise fail as busy.
TEST_F(SerialLinkOnPty, ReopeningTheSamePortWorks)
{
    OpenPort();
    OpenPort();
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SerialLinkOnPty, HungUpPortFailsTheReadOrTheWriteAndGoesOffline)
{
    struct Case {
        const char* name;
        // What is done to the port after the hang-up. Both functions use the fixture's link, which
        // the loop has opened anew on that case's own terminal.
        std::function<bool()> use;
        QString parked;
    };
    const Case cases[] = {
        {"read",
         [&] {
             ShortString buf;
             return link.SerialRead(buf);
         },
         QStringLiteral("Serial I/O error: ClearCommError failed\r(5)  \"Input/output error\"")},
        {"write", [&] { return link.SerialWrite(Bytes({'x'})); },
         QStringLiteral("Serial I/O error: WriteFile failed\r(5)  \"Input/output error\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair port; // each case hangs up a port of its own
        link.SerialOpen(port.Name(), kMode);
        ASSERT_EQ(status.LinkState, SerialOnline);
        // Closing the master hangs up the slave. The read then fails already when it asks how many
        // bytes wait, which is why its text names ClearCommError and not ReadFile.
        port.CloseMaster();
        EXPECT_FALSE(c.use());
        EXPECT_EQ(status.LinkState, Offline);
        EXPECT_FALSE(link.IsOpen());
        // Take empties the slot, so the second case cannot pass on the text that the first one
        // parked.
        EXPECT_EQ(status.PendingErrorText.Take(), c.parked);
    }
}

TEST_F(SerialLinkOnPty, PortThatTakesNothingFailsTheWriteAfterTheStallLimit)
{
    OpenPort();
    // A short limit keeps the last write, the one that waits in vain, brief.
    link.WriteStallMs = 50;
    // Nobody reads at the master, so the pty's buffers fill and then the
    // driver takes nothing more.
    int writes = 0;
    // The upper bound ends the loop if a write should never fail. It allows some 25 million bytes,
    // far more than a pseudo-terminal buffers.
    while (link.SerialWrite(Bytes(Range(255))) && writes < 100000)
        ++writes;
    // Some writes have to succeed first, so that the failure comes from buffers that filled up and
    // not from a port that was dead from the start.
    EXPECT_GT(writes, 0);
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Serial I/O error: WriteFile failed\r(110)  \"Connection timed out\""));
}

// ---------------------------------------------------------------------------
// A scripted port, for failures a pseudo-terminal cannot produce.

class SerialLinkScripted : public ::testing::Test {
protected:
    void OpenPort()
    {
        link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        ASSERT_EQ(status.LinkState, SerialOnline);
    }
    // The calls after the last Open.
    std::vector<std::string> CallsSinceOpen() const
    {
        // Works on one copy of the call list, so that both iterators of the result belong to the
        // same vector.
        const auto calls = os.Calls();
        // Searching from the back finds the last Open. The base of a reverse iterator lies one
        // past its element, so one step back makes the result begin with "Open" itself. The list
        // must hold an Open, or that step would leave the vector.
        const auto open = std::find(calls.rbegin(), calls.rend(), "Open");
        return {open.base() - 1, calls.end()};
    }

    LinkStatus status;
    FakeClock clock{5000};
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink link{status, clock, dialogs, os};
};

// A link over a scripted port of its own, for table cases that each need a
// clean start.
struct FreshLink {
    // The clock belongs to the caller and runs on from case to case. The link is initialised after
    // the other members because it is declared last, and it needs them to exist.
    explicit FreshLink(Clock& clock) : link(status, clock, dialogs, os) {}
    LinkStatus status;
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink link;
};

struct SetupStep {
    const char* step; // as the message names it
    const char* call; // the call behind it
};
// The steps after Open, in the order they run, each with the port call that can be scripted to
// fail. Reading the mode text, named BuildCommDCB in messages, is a step too but makes no port
// call, so it has a test of its own.
const SetupStep kSteps[] = {
    {"SetupComm", "SetupQueues"},
    {"GetCommState", "GetSettings"},
    {"SetCommState", "SetSettings"},
    {"SetCommTimeouts", "SetNonBlocking"},
};

TEST_F(SerialLinkScripted, OpenRunsTheStepsInOrder)
{
    OpenPort();
    EXPECT_EQ(os.Paths(), std::vector<std::string>{"/dev/ttyUSB0"});
    // The whole sequence is compared, so an extra call fails as well. With a plain mode text no
    // modem line is touched between SetSettings and SetNonBlocking.
    EXPECT_EQ(CallsSinceOpen(), (std::vector<std::string>{"Open", "SetupQueues", "GetSettings", "SetSettings",
                                                          "SetNonBlocking"}));
    EXPECT_EQ(os.Applied().Baud, 38400u);
    EXPECT_EQ(link.SerialBaud, 38400u);
}

TEST_F(SerialLinkScripted, RetryRepeatsOnlyTheFailedStep)
{
    for (const SetupStep& s : kSteps) {
        SCOPED_TRACE(s.step);
        FreshLink fresh(clock);
        // The call fails twice and then works. Two Retry answers therefore give three calls of
        // this step and two boxes, while each other step still runs once.
        fresh.os.Script(s.call, EIO, 2);
        fresh.dialogs.messageAnswers = {MsgResult::Retry, MsgResult::Retry};

        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);

        EXPECT_EQ(fresh.status.LinkState, SerialOnline);
        EXPECT_EQ(fresh.os.Count(s.call), 3);
        for (const char* other : {"Open", "SetupQueues", "GetSettings", "SetSettings", "SetNonBlocking"}) {
            if (std::string(other) != s.call) {
                EXPECT_EQ(fresh.os.Count(other), 1) << other;
            }
        }
        ASSERT_EQ(fresh.dialogs.messages.size(), 2u);
        for (const auto& m : fresh.dialogs.messages) {
            EXPECT_EQ(m.text, QStringLiteral("Serial I/O error: %1 failed\r(5)  \"Something went wrong\"")
                                  .arg(QLatin1String(s.step)));
            EXPECT_EQ(m.type, MsgType::Warning);
            EXPECT_EQ(m.buttons, MsgButtons::AbortRetryIgnore);
        }
    }
}

// Ignore goes on with the step after the failed one. Each call is still counted once, so the
// failed step is not repeated and the later ones are not skipped, and the link ends online.
TEST_F(SerialLinkScripted, IgnorePassesOverTheFailedStep)
{
    for (const SetupStep& s : kSteps) {
        SCOPED_TRACE(s.step);
        FreshLink fresh(clock);
        fresh.os.Script(s.call, EIO);
        fresh.dialogs.messageAnswers = {MsgResult::Ignore};

        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);

        EXPECT_EQ(fresh.status.LinkState, SerialOnline);
        EXPECT_TRUE(fresh.link.IsOpen());
        EXPECT_EQ(fresh.dialogs.messages.size(), 1u);
        for (const char* call : {"Open", "SetupQueues", "GetSettings", "SetSettings", "SetNonBlocking"})
            EXPECT_EQ(fresh.os.Count(call), 1) << call;
    }
}

TEST_F(SerialLinkScripted, UnreadableModeTextAsksAndIgnoreKeepsTheEarlierSettings)
{
    // Retry reads the same text again and fails again, which brings the second box. Ignore then
    // ends the asking.
    dialogs.messageAnswers = {MsgResult::Retry, MsgResult::Ignore};
    const PortSettings before = os.Applied();
    link.SerialOpen(QStringLiteral("ttyUSB0"), QStringLiteral("baud=fast parity=n data=8 stop=1"));

    ASSERT_EQ(dialogs.messages.size(), 2u);
    for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.text, QStringLiteral("Serial I/O error: BuildCommDCB failed\r(22)  \"Something went wrong\""));
        EXPECT_EQ(m.buttons, MsgButtons::AbortRetryIgnore);
    }
    EXPECT_EQ(status.LinkState, SerialOnline);
    // The text gave no usable rate, so the link reports the one the port already had.
    EXPECT_EQ(link.SerialBaud, 9600u);
    EXPECT_EQ(os.Applied(), before); // the port runs on as it was
}

// Closing the box without an answer counts as Abort. Whichever step failed, the port that Open
// delivered is closed exactly once, and name and rate are cleared.
TEST_F(SerialLinkScripted, AbortOrClosingTheBoxClosesThePort)
{
    for (const MsgResult answer : {MsgResult::Abort, MsgResult::Closed}) {
        for (const SetupStep& s : kSteps) {
            SCOPED_TRACE(s.step);
            FreshLink fresh(clock);
            fresh.os.Script(s.call, EIO);
            fresh.dialogs.messageAnswers = {answer};

            fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);

            EXPECT_EQ(fresh.status.LinkState, Offline);
            EXPECT_FALSE(fresh.link.IsOpen());
            EXPECT_EQ(fresh.os.Count("Close"), 1);
            EXPECT_EQ(fresh.os.Calls().back(), "Close"); // no later step ran
            EXPECT_TRUE(fresh.link.SerialPortName.isEmpty());
            EXPECT_EQ(fresh.link.SerialBaud, 0u);
        }
    }
}

// An exception is not offered a Retry: the box has just an OK button, names the step, and carries
// no error number because there is none.
TEST_F(SerialLinkScripted, ExceptionWhileOpeningClosesAndNamesTheStep)
{
    const SetupStep withOpen[] = {{"CreateFile", "Open"}, {"SetupComm", "SetupQueues"},
                                  {"GetCommState", "GetSettings"}, {"SetCommState", "SetSettings"},
                                  {"SetCommTimeouts", "SetNonBlocking"}};
    for (const SetupStep& s : withOpen) {
        SCOPED_TRACE(s.step);
        FreshLink fresh(clock);
        fresh.os.Script(s.call, ScriptedSerialOs::kThrow);

        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);

        EXPECT_EQ(fresh.status.LinkState, Offline);
        EXPECT_FALSE(fresh.link.IsOpen());
        // If Open itself throws there is no handle to give back, so Close must not be called.
        // After any later step the handle exists and is closed once.
        EXPECT_EQ(fresh.os.Count("Close"), std::string(s.call) == "Open" ? 0 : 1);
        ASSERT_EQ(fresh.dialogs.messages.size(), 1u);
        EXPECT_EQ(fresh.dialogs.messages[0].text,
                  QStringLiteral("Serial I/O error: %1 exception").arg(QLatin1String(s.step)));
        EXPECT_EQ(fresh.dialogs.messages[0].type, MsgType::Error);
        EXPECT_EQ(fresh.dialogs.messages[0].buttons, MsgButtons::Ok);
    }
}

TEST_F(SerialLinkScripted, CreateFileFailureIsNotOfferedARetry)
{
    os.Script("Open", EACCES);
    // A Retry lies ready to show that it has no effect here: Open still runs once, because this
    // box offers no such choice.
    dialogs.messageAnswers = {MsgResult::Retry};
    link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
    EXPECT_EQ(os.Count("Open"), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Serial I/O error: CreateFile failed\r(13)  \"Something went wrong\""));
    EXPECT_EQ(status.LinkState, Offline);
}

// Blanks, tabs, line ends and full stops are stripped from the end of the system text, and those
// inside it stay. In the row of 255 x the text is cut to 256 characters, which leaves the x and
// one full stop, and the trim then removes the stop. Trimming first would have found a y at the
// end and removed nothing.
TEST_F(SerialLinkScripted, FailureTextTrimsTheSystemText)
{
    const struct {
        std::string system;
        QString shown;
    } cases[] = {
        {"Access is denied.\r\n", QStringLiteral("Access is denied")},
        {"Trailing blanks and stops . .. \t", QStringLiteral("Trailing blanks and stops")},
        {"No trimming inside. Here", QStringLiteral("No trimming inside. Here")},
        {"...", QString()},
        // Cut to 256 characters first, then trimmed.
        {std::string(255, 'x') + ". " + std::string(40, 'y'), QString(255, QLatin1Char('x'))},
        {std::string(300, 'z'), QString(256, QLatin1Char('z'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        FreshLink fresh(clock);
        fresh.os.errorText = c.system;
        fresh.os.Script("Open", ENOENT);
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        ASSERT_EQ(fresh.dialogs.messages.size(), 1u);
        EXPECT_EQ(fresh.dialogs.messages[0].text,
                  QStringLiteral("Serial I/O error: CreateFile failed\r(2)  \"") + c.shown + QLatin1Char('"'));
    }
}

// The limit of 80 counts the prefix: "/dev/" takes 5 characters, so a name of 75 just fits and a
// name of 100 loses its last 25. A name that begins with /dev/ gets no prefix and is cut to its
// first 80 characters.
TEST_F(SerialLinkScripted, DevicePathIsPrefixedAndCutTo80Characters)
{
    const QString longName(100, QLatin1Char('a'));
    const QString longPath = QStringLiteral("/dev/serial/by-id/") + QString(90, QLatin1Char('b'));
    const struct {
        QString name;
        std::string path;
    } cases[] = {
        {QStringLiteral("ttyUSB0"), "/dev/ttyUSB0"},
        {QStringLiteral("/dev/ttyACM1"), "/dev/ttyACM1"},
        {QString(75, QLatin1Char('a')), "/dev/" + std::string(75, 'a')},
        {longName, "/dev/" + std::string(75, 'a')},
        {longPath, longPath.left(80).toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FreshLink fresh(clock);
        fresh.link.SerialOpen(c.name, kMode);
        EXPECT_EQ(fresh.os.Paths(), std::vector<std::string>{c.path});
        EXPECT_LE(fresh.os.Paths()[0].size(), 80u);
        EXPECT_EQ(fresh.link.SerialPortName, c.name); // the name as given, without the prefix
    }
}

TEST_F(SerialLinkScripted, OpenWhileOpenClosesTheOldPortFirst)
{
    OpenPort();
    status.LinkState = SerialOnline;
    // The new port fails to open, which shows that the old one is not kept as a fallback: it is
    // closed before the attempt and the link ends offline.
    os.Script("Open", ENOENT);
    link.SerialOpen(QStringLiteral("ttyUSB1"), kMode);
    const auto all = os.Calls();
    // Close came before the second Open.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "Close");
    EXPECT_EQ(all.back(), "Open");
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(link.IsOpen());
}

// One way a port in use can fail: the call, the error it returns or throws, and the exact text
// that must be parked.
struct InUseFailure {
    const char* call;
    int error;
    QString parked;
};

// Asking how many bytes wait is reported as ClearCommError, and fetching them as ReadFile. An
// error and an exception end the same way, with the port closed, the link offline and the busy
// flag cleared, and differ in the text alone.
TEST_F(SerialLinkScripted, ReadFailureGoesOfflineClosesAndParksItsTextOnce)
{
    const InUseFailure cases[] = {
        {"BytesWaiting", EIO, QStringLiteral("Serial I/O error: ClearCommError failed\r(5)  \"Something went wrong\"")},
        {"Read", ENXIO, QStringLiteral("Serial I/O error: ReadFile failed\r(6)  \"Something went wrong\"")},
        {"BytesWaiting", ScriptedSerialOs::kThrow, QStringLiteral("Serial I/O error: ClearCommError exception")},
        {"Read", ScriptedSerialOs::kThrow, QStringLiteral("Serial I/O error: ReadFile exception")},
    };
    for (const InUseFailure& c : cases) {
        SCOPED_TRACE(c.parked.toStdString());
        FreshLink fresh(clock);
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        // Bytes are waiting, so the rows that script Read have something to fetch when the failure
        // strikes.
        fresh.os.Receive({1, 2, 3});
        fresh.os.Script(c.call, c.error);

        ShortString buf;
        EXPECT_FALSE(fresh.link.SerialRead(buf));
        EXPECT_EQ(fresh.status.LinkState, Offline);
        EXPECT_FALSE(fresh.link.IsOpen());
        EXPECT_EQ(fresh.os.Count("Close"), 1);
        EXPECT_FALSE(fresh.link.SerialReadBusy);
        EXPECT_EQ(fresh.status.PendingErrorText.Take(), c.parked);

        // Nothing more happens on the dead link, and nothing more is said.
        const size_t callsBefore = fresh.os.Calls().size();
        EXPECT_FALSE(fresh.link.SerialRead(buf));
        EXPECT_FALSE(fresh.link.SerialWrite(Bytes({1})));
        // An unchanged call count shows that neither method reached the port, which has been
        // closed and must not be used again.
        EXPECT_EQ(fresh.os.Calls().size(), callsBefore);
        EXPECT_TRUE(fresh.status.PendingErrorText.Take().isEmpty());
    }
}

TEST_F(SerialLinkScripted, WriteFailureGoesOfflineClosesAndParksItsTextOnce)
{
    const InUseFailure cases[] = {
        {"Write", EIO, QStringLiteral("Serial I/O error: WriteFile failed\r(5)  \"Something went wrong\"")},
        {"Write", ScriptedSerialOs::kThrow, QStringLiteral("Serial I/O error: WriteFile exception")},
    };
    for (const InUseFailure& c : cases) {
        SCOPED_TRACE(c.parked.toStdString());
        FreshLink fresh(clock);
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        const uint32_t keyTick = fresh.status.LastKeyTick;
        // The clock moves on after the open, so a key tick stamped by the failed write would
        // differ from the value saved above.
        clock.Advance(10);
        fresh.os.Script(c.call, c.error);

        EXPECT_FALSE(fresh.link.SerialWrite(Bytes({'a', 'b'})));
        EXPECT_EQ(fresh.status.LinkState, Offline);
        EXPECT_FALSE(fresh.link.IsOpen());
        EXPECT_EQ(fresh.status.LastKeyTick, keyTick);
        EXPECT_FALSE(fresh.link.SerialWriteBusy);
        EXPECT_EQ(fresh.status.PendingErrorText.Take(), c.parked);

        // A byte lies ready, so the read below returns false because the link is offline and not
        // because there is nothing to read.
        fresh.os.Receive({1});
        ShortString buf;
        EXPECT_FALSE(fresh.link.SerialWrite(Bytes({1})));
        EXPECT_FALSE(fresh.link.SerialRead(buf));
        EXPECT_EQ(fresh.os.Count("Write"), 1);
        EXPECT_TRUE(fresh.status.PendingErrorText.Take().isEmpty());
    }
}

// There is room for one parked text, and the newest failure wins over one that nobody has taken
// yet.
TEST_F(SerialLinkScripted, ParkedTextReplacesOneStillWaiting)
{
    OpenPort();
    status.PendingErrorText.Set(QStringLiteral("older"));
    os.Script("Write", EIO);
    EXPECT_FALSE(link.SerialWrite(Bytes({1})));
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Serial I/O error: WriteFile failed\r(5)  \"Something went wrong\""));
}

// An empty write is a success and not a failure or a no-op: it stamps the key tick although no
// byte goes out.
TEST_F(SerialLinkScripted, WriteOfNoBytesSucceedsAndStampsTheKeyTick)
{
    OpenPort();
    clock.Set(9000);
    EXPECT_TRUE(link.SerialWrite(ShortString{}));
    EXPECT_EQ(status.LastKeyTick, 9000u);
    EXPECT_TRUE(os.Written().empty());
}

TEST_F(SerialLinkScripted, WriteGoesOnUntilTheDriverHasTakenEveryByte)
{
    OpenPort();
    // The driver takes one byte per call, so 255 bytes need 255 calls. The link has to carry on
    // from where each partial write stopped, without losing or repeating a byte.
    os.writeRoom = 1;
    EXPECT_TRUE(link.SerialWrite(Bytes(Range(255))));
    EXPECT_EQ(os.Written(), Range(255));
    EXPECT_EQ(os.Count("Write"), 255);
}

TEST_F(SerialLinkScripted, StuckPortFailsTheWriteWithinTheStallLimit)
{
    OpenPort();
    link.WriteStallMs = 30;
    os.writeRoom = 0;
    // Measured in real time, because the fake clock stands still here. Five seconds is far above
    // the 30 ms limit, so a slow machine does not fail the test, but a write that never gives up
    // does.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.SerialWrite(Bytes({1, 2, 3})));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Serial I/O error: WriteFile failed\r(110)  \"Something went wrong\""));
}

// An error while waiting for room ends the write at once and is reported under WriteFile with its
// own number, here 5, and not as the timeout 110.
TEST_F(SerialLinkScripted, FailedWaitForRoomFailsTheWrite)
{
    OpenPort();
    os.writeRoom = 0;
    os.Script("WaitWritable", EIO);
    EXPECT_FALSE(link.SerialWrite(Bytes({1})));
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Serial I/O error: WriteFile failed\r(5)  \"Something went wrong\""));
}

TEST_F(SerialLinkScripted, ReadAndWriteDoNothingUnlessSerialOnline)
{
    OpenPort();
    os.Receive({1, 2});
    // The port stays open throughout and has bytes waiting, so the state alone holds both methods
    // back. They return false without a port call, a parked text or a change of state.
    for (const int32_t state : {SerialCheck, Offline, NetworkOnline}) {
        SCOPED_TRACE(state);
        status.LinkState = state;
        ShortString buf = Bytes({9});
        EXPECT_FALSE(link.SerialRead(buf));
        EXPECT_EQ(buf.Length, 1);
        EXPECT_FALSE(link.SerialWrite(Bytes({1})));
        EXPECT_EQ(status.LinkState, state);
    }
    EXPECT_EQ(os.Count("BytesWaiting"), 0);
    EXPECT_EQ(os.Count("Write"), 0);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

// The port's write hook calls SerialWrite from inside a running one. The inner call must return at
// once without sending, since its bytes could otherwise land in the middle of the outer write.
TEST_F(SerialLinkScripted, WriteEnteredAgainWhileRunningReturnsFalseAtOnce)
{
    OpenPort();
    // Starts as true, so the false expected below can come only from the inner call.
    bool nested = true;
    os.onWrite = [&] {
        EXPECT_TRUE(link.SerialWriteBusy);
        os.onWrite = nullptr;
        nested = link.SerialWrite(Bytes({'n'}));
    };
    EXPECT_TRUE(link.SerialWrite(Bytes({'o'})));
    EXPECT_FALSE(nested);
    EXPECT_EQ(os.Written(), std::vector<uint8_t>{'o'});
    EXPECT_FALSE(link.SerialWriteBusy);
}

// A break that fails is no reason to drop the link: an error and an exception are both swallowed,
// with nothing parked.
TEST_F(SerialLinkScripted, BreakFailuresAndExceptionsAreIgnored)
{
    OpenPort();
    os.Script("SetBreakOn", EIO);
    os.Script("SetBreakOff", ScriptedSerialOs::kThrow);
    link.SerialSetBreak();
    link.SerialClearBreak();
    // The second round shows that an earlier failure does not stop later breaks from reaching the
    // port.
    link.SerialSetBreak();
    link.SerialClearBreak();
    EXPECT_EQ(os.Count("SetBreakOn"), 2);
    EXPECT_EQ(os.Count("SetBreakOff"), 2);
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

// The link counts as closed even when Close throws, so the handle is given up after one attempt
// and the second SerialClose does not use it again.
TEST_F(SerialLinkScripted, CloseIgnoresFailureAndRunsOnce)
{
    OpenPort();
    os.Script("Close", ScriptedSerialOs::kThrow);
    link.SerialClose();
    EXPECT_FALSE(link.IsOpen());
    link.SerialClose();
    EXPECT_EQ(os.Count("Close"), 1);
}

// The check reads the port's settings and writes the same ones back, and either call failing means
// the port is gone. The link stays open over all rows, as a failed check by itself does not close
// it.
TEST_F(SerialLinkScripted, RevalidateNeedsBothSettingsCallsToWork)
{
    const struct {
        const char* call;
        int error;
        bool valid;
    } cases[] = {
        {"GetSettings", 0, true},
        {"GetSettings", EIO, false},
        {"SetSettings", EIO, false},
        {"GetSettings", ScriptedSerialOs::kThrow, false},
        {"SetSettings", ScriptedSerialOs::kThrow, false},
    };
    OpenPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        if (c.error != 0)
            os.Script(c.call, c.error);
        const PortSettings before = os.Applied();
        EXPECT_EQ(link.SerialRevalidate(), c.valid);
        EXPECT_EQ(os.Applied(), before); // the port's own settings, given back unchanged
    }
    link.SerialClose();
    // Without an open port the check simply answers false.
    EXPECT_FALSE(link.SerialRevalidate());
}

// ---------------------------------------------------------------------------
// The mode text.

TEST(BuildCommDCB, NamedSettingsAreTakenAndTheLineMadeRaw)
{
    // Starts with the flags of a terminal meant for people, so that everything the parser has to
    // clear is set beforehand and a flag it forgets shows up.
    PortSettings cooked;
    cooked.InputFlags = ICRNL | IXON | IXOFF | ISTRIP | BRKINT;
    cooked.OutputFlags = OPOST | ONLCR;
    cooked.ControlFlags = CS7 | PARENB | CRTSCTS | HUPCL;
    cooked.LocalFlags = ECHO | ICANON | ISIG | IEXTEN;
    // Both must become 0, which makes a read return at once with whatever is there instead of
    // waiting for a first byte.
    cooked.ControlChars[VMIN] = 1;
    cooked.ControlChars[VTIME] = 5;
    cooked.Baud = 9600;

    // Keys and values may be in either case and blanks may repeat. A missing rate keeps the 9600
    // already held, but a missing size becomes 8 bits although the record says 7. When a key
    // appears twice the last one counts, so "baud=300 baud=1200" gives 1200.
    const struct {
        const char* mode;
        uint32_t baud;
        tcflag_t control; // size, parity and stop bits
    } cases[] = {
        {"baud=38400 parity=n data=8 stop=1", 38400, CS8},
        {"baud=14400 parity=n data=8 stop=1", 14400, CS8},
        {"BAUD=921600 Parity=N DATA=8 STOP=1", 921600, CS8},
        {"  baud=110   parity=e data=7 stop=2 ", 110, CS7 | PARENB | CSTOPB},
        {"parity=o data=5", 9600, CS5 | PARENB | PARODD},
        {"parity=m data=6", 9600, CS6 | PARENB | PARODD | CMSPAR},
        {"parity=s", 9600, CS8 | PARENB | CMSPAR},
        {"baud=300 baud=1200", 1200, CS8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PortSettings s = cooked;
        ASSERT_TRUE(BuildCommDCB(QString::fromLatin1(c.mode), s));
        EXPECT_EQ(s.Baud, c.baud);
        EXPECT_EQ(s.ControlFlags & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.control);
        EXPECT_EQ(s.ControlFlags & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(s.ControlFlags & CRTSCTS, 0u);
        EXPECT_EQ(s.ControlFlags & HUPCL, tcflag_t(HUPCL)); // what the text does not name stays
        EXPECT_EQ(s.InputFlags & (IXON | IXOFF | ICRNL | ISTRIP | BRKINT), 0u);
        // Input parity is checked exactly when the line has a parity. Without one the flag has to
        // be off.
        EXPECT_EQ((s.InputFlags & INPCK) != 0, (c.control & PARENB) != 0);
        EXPECT_EQ(s.OutputFlags & OPOST, 0u);
        EXPECT_EQ(s.LocalFlags & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(s.ControlChars[VMIN], 0);
        EXPECT_EQ(s.ControlChars[VTIME], 0);
    }
}

// It is all or nothing: one bad part refuses the whole text, even behind four good ones as in the
// last row. The rate must be plain digits, above 0 and within 32 bits, so 4294967296, which is one
// too many, is refused instead of wrapping to 0.
TEST(BuildCommDCB, TextItCannotUseLeavesTheSettingsAlone)
{
    for (const char* mode : {"", "   ", "baud=", "baud=abc", "baud=96OO", "baud=-9600", "baud=+9600", "baud=0",
                             "baud=4294967296", "baud=99999999999", "parity=x", "data=9", "data=4", "data=",
                             "stop=1.5", "stop=0", "speed=9600", "baud9600", "=9600",
                             "baud=9600 parity=n data=8 stop=1 xon=on"}) {
        SCOPED_TRACE(mode);
        PortSettings s;
        // The rate and the flag are values a partly applied text would change, so the comparison
        // below catches settings written before the error was found.
        s.Baud = 4800;
        s.InputFlags = IXON;
        const PortSettings before = s;
        EXPECT_FALSE(BuildCommDCB(QString::fromLatin1(mode), s));
        EXPECT_EQ(s, before);
    }
    // The text is fine in itself, but neither it nor the record gives a rate, so there is nothing
    // to set the port to.
    PortSettings noRate; // a record that never got a rate
    EXPECT_FALSE(BuildCommDCB(QStringLiteral("parity=n"), noRate));
}

// ---------------------------------------------------------------------------
// The serial line: frame, flow control and modem lines.

QString ModeOf(const SerialLine& line) { return ModeText(QStringLiteral("9600"), line); }

// The modem-line calls among the calls since the last Open, with the calls
// on either side that show where they ran.
std::vector<std::string> ModemLineCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> shown;
    // Searching backwards from position 0 tests for a prefix, which also catches the combined
    // calls such as "RaiseRTS+DTR".
    for (const std::string& call : calls)
        if (call.rfind("Raise", 0) == 0 || call.rfind("Drop", 0) == 0 || call == "SetSettings" ||
            call == "SetNonBlocking")
            shown.push_back(call);
    return shown;
}

TEST_F(SerialLinkScripted, DataBitsAndParityReachThePortSettings)
{
    // A pseudo-terminal holds every line at 8 bits and no parity, so the
    // frame is read where the link hands it to the port.
    const struct {
        const char* name;
        // Fields that a row leaves out keep their defaults of 8 data bits, no parity and 1 stop
        // bit, so even parity with 2 stop bits means 8E2.
        SerialLine line;
        tcflag_t control; // size, parity and stop bits
    } cases[] = {
        {"7E1", {.dataBits = 7, .parity = Parity::Even}, CS7 | PARENB},
        {"7O1", {.dataBits = 7, .parity = Parity::Odd}, CS7 | PARENB | PARODD},
        {"8E2", {.parity = Parity::Even, .stopBits = 2}, CS8 | PARENB | CSTOPB},
        {"7N2", {.dataBits = 7, .stopBits = 2}, CS7 | CSTOPB},
        {"8N1", {}, CS8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLink fresh(clock);
        // The line goes the whole way: it is written as mode text, parsed again by the open, and
        // handed to the port as flags.
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf(c.line));
        ASSERT_EQ(fresh.status.LinkState, SerialOnline);
        const PortSettings applied = fresh.os.Applied();
        EXPECT_EQ(applied.ControlFlags & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.control);
        EXPECT_EQ((applied.InputFlags & INPCK) != 0, c.line.parity != Parity::None) << "parity is checked on input";
        EXPECT_EQ(applied.Baud, 9600u);
        // The line in force must come back as the same frame that was asked for, which proves the
        // trip in the other direction.
        EXPECT_EQ(LineShownText(fresh.link.LineInForce, false), QLatin1String(c.name));
        EXPECT_EQ(fresh.link.OpenedMode, ModeOf(c.line)) << "what opening it again uses";
    }
}

// A line that says nothing of DTR, RTS or the hang-up is not the same as one that switches them
// on: unset means hands off, and what the port had is kept.
TEST_F(SerialLinkScripted, TheDefaultLineMakesNoModemLineCallAndLeavesTheHangupAlone)
{
    OpenPort();
    EXPECT_EQ(ModemLineCalls(CallsSinceOpen()), (std::vector<std::string>{"SetSettings", "SetNonBlocking"}));
    EXPECT_NE(os.Applied().ControlFlags & HUPCL, 0u) << "the scripted port hangs up on close, and still does";
    EXPECT_EQ(link.LineInForce, SerialLine{});
}

// Lines that go the same way change in one call, and lines that go opposite ways take two, the
// drop first. Under RTS/CTS the wish for RTS is passed over, since the handshake drives that line.
// Keeping DTR over the close is part of the settings and makes no line call.
TEST_F(SerialLinkScripted, ModemLinesAreSetAfterTheSettingsDroppedBeforeRaised)
{
    const struct {
        const char* name;
        SerialLine line;
        std::vector<std::string> calls;
    } cases[] = {
        {"DTR off", {.dtr = false}, {"SetSettings", "DropDTR", "SetNonBlocking"}},
        {"RTS off", {.rts = false}, {"SetSettings", "DropRTS", "SetNonBlocking"}},
        {"both on", {.dtr = true, .rts = true}, {"SetSettings", "RaiseRTS+DTR", "SetNonBlocking"}},
        {"both off", {.dtr = false, .rts = false}, {"SetSettings", "DropRTS+DTR", "SetNonBlocking"}},
        {"DTR on, RTS off", {.dtr = true, .rts = false}, {"SetSettings", "DropRTS", "RaiseDTR", "SetNonBlocking"}},
        {"RTS by hand under RTS/CTS", {.flow = FlowControl::RtsCts, .dtr = false, .rts = true},
         {"SetSettings", "DropDTR", "SetNonBlocking"}},
        {"only the hang-up", {.keepDtr = true}, {"SetSettings", "SetNonBlocking"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLink fresh(clock);
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf(c.line));
        ASSERT_EQ(fresh.status.LinkState, SerialOnline);
        EXPECT_EQ(ModemLineCalls(fresh.os.Calls()), c.calls);
        EXPECT_EQ(fresh.link.LineInForce.dtr, c.line.dtr);
    }
}

// ENOTTY and EINVAL are taken to mean that the port has no such lines, as with a pseudo-terminal,
// so the open goes on without a box. Any other error asks, as the next test shows.
TEST_F(SerialLinkScripted, APortWithoutModemLinesIsNoFailure)
{
    for (const int error : {ENOTTY, EINVAL}) {
        SCOPED_TRACE(error);
        FreshLink fresh(clock);
        fresh.os.Script("DropDTR", error);
        fresh.os.Script("RaiseRTS", error);
        fresh.link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.dtr = false, .rts = true}));
        EXPECT_EQ(fresh.status.LinkState, SerialOnline);
        EXPECT_TRUE(fresh.dialogs.messages.empty());
        EXPECT_EQ(fresh.os.Count("RaiseRTS"), 1) << "the second line is still tried";
    }
}

TEST_F(SerialLinkScripted, AModemLineFailureAsksLikeEverySetUpStep)
{
    // Fails once, so one Retry leads to a second DropDTR that works and the link still comes
    // online.
    os.Script("DropDTR", EIO);
    dialogs.messageAnswers = {MsgResult::Retry};
    link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.dtr = false}));
    EXPECT_EQ(status.LinkState, SerialOnline);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Serial I/O error: EscapeCommFunction failed\r(5)  \"Something went wrong\""));
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(os.Count("DropDTR"), 2);

    FreshLink aborted(clock);
    aborted.os.Script("DropDTR", EIO);
    aborted.dialogs.messageAnswers = {MsgResult::Abort};
    aborted.link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.dtr = false}));
    EXPECT_EQ(aborted.status.LinkState, Offline);
    EXPECT_FALSE(aborted.link.IsOpen());
}

// The steps run one after another on the same open port, and each is compared with what the
// previous one left, so their order matters. Before "both flipped" DTR is off and RTS is on, which
// gives DropRTS and then RaiseDTR.
TEST_F(SerialLinkScripted, DtrAndRtsChangeAtOnceOnAnOpenPortAndOnlyWhatChanged)
{
    OpenPort();
    const struct {
        const char* name;
        SerialLine line;
        std::vector<std::string> calls;
    } steps[] = {
        {"DTR off", {.dtr = false}, {"DropDTR"}},
        {"DTR off again", {.dtr = false}, {}},
        {"RTS on beside it", {.dtr = false, .rts = true}, {"RaiseRTS"}},
        {"both flipped", {.dtr = true, .rts = false}, {"DropRTS", "RaiseDTR"}},
        {"a frame change waits for the next open", {.dataBits = 7, .dtr = true, .rts = false}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The call list keeps growing, so its length beforehand marks where the calls of this step
        // begin.
        const size_t before = os.Calls().size();
        link.ApplyLineControls(s.line);
        const auto calls = os.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                  s.calls);
    }
    // The step that asked for 7 bits made no call, and the line in force must not claim a frame
    // the port does not have.
    EXPECT_EQ(link.LineInForce.dataBits, 8);

    // The state is set by hand and the port is still open underneath, so the test shows that the
    // state decides.
    status.LinkState = Offline;
    const size_t before = os.Calls().size();
    link.ApplyLineControls({.dtr = false});
    EXPECT_EQ(os.Calls().size(), before) << "offline, the port is not touched";
}

TEST_F(SerialLinkScripted, WithFlowControlAPortThatTakesNothingHoldsTheBytesInsteadOfFailing)
{
    OpenPort(); // and once more with flow control
    link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.flow = FlowControl::RtsCts}));
    ASSERT_EQ(status.LinkState, SerialOnline);
    RecordingTap tap;
    link.SetTap(&tap);
    // The driver takes nothing, as when the far end holds the line. Without flow control this runs
    // into the stall limit, while here the write reports success and the link keeps the bytes for
    // PushHeld.
    os.writeRoom = 0;
    EXPECT_TRUE(link.SerialWrite(Bytes({'a', 'b'})));
    EXPECT_TRUE(link.OutputHeld());
    EXPECT_EQ(tap.sent, "") << "held bytes have not gone yet";
    EXPECT_EQ(os.Count("WaitWritable"), 0) << "no waiting on the GUI thread";
    // A thousand polls of 15 ms put 15 seconds on the clock, and the hold still must not turn into
    // an error.
    for (int tick = 0; tick < 1000; ++tick) {
        clock.Advance(15);
        link.PushHeld();
    }
    // New bytes queue up behind the held ones, so that the order is kept when the hold lifts.
    EXPECT_TRUE(link.SerialWrite(Bytes({'c'})));
    EXPECT_EQ(status.LinkState, SerialOnline) << "a hold is no failure";
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());

    os.writeRoom = 2; // the hold lifts, the driver takes a little at a time
    clock.Advance(15);
    // One push goes on as long as the driver takes something: with room for 2 bytes a call, "ab"
    // goes first and then "c".
    link.PushHeld();
    EXPECT_EQ(os.Written(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(tap.sent, "abc") << "heard as they went";
    EXPECT_FALSE(link.OutputHeld());
    // The key tick is the time the held bytes left, not the time they were handed in.
    EXPECT_EQ(status.LastKeyTick, clock.GetTickCount());
}

// A write that would pass the limit is refused whole instead of being cut. With a limit of 1000,
// say, three chunks make 765 bytes and the fourth would make 1020, so three are taken, which is
// the integer division below. The refusal does not take the link offline.
TEST_F(SerialLinkScripted, WhatAHoldKeepsBackIsBounded)
{
    link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.flow = FlowControl::XonXoff}));
    ASSERT_EQ(status.LinkState, SerialOnline);
    os.writeRoom = 0;
    const ShortString chunk = Bytes(Range(255));
    size_t taken = 0;
    while (link.SerialWrite(chunk))
        ++taken;
    EXPECT_EQ(taken, SerialLink::kHeldLimit / 255);
    EXPECT_EQ(status.LinkState, SerialOnline);
}

TEST_F(SerialLinkScripted, AWriteFailureWhileHeldGoesOfflineAndDropsTheHeldBytes)
{
    link.SerialOpen(QStringLiteral("ttyUSB0"), ModeOf({.flow = FlowControl::RtsCts}));
    os.writeRoom = 0;
    ASSERT_TRUE(link.SerialWrite(Bytes({'a'})));
    os.Script("Write", EIO);
    // The failure strikes in the poll and not in a write, so no caller is told by a return value.
    // It shows in the state and the parked text, and the held bytes are dropped with the port.
    link.PushHeld();
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(link.OutputHeld());
    EXPECT_EQ(status.PendingErrorText.Peek(),
              QStringLiteral("Serial I/O error: WriteFile failed\r(5)  \"Something went wrong\""));
}

// A pseudo-terminal of its own for each case, read back from the far side:
// the master's settings calls act on the slave's line.
struct FreshPty {
    explicit FreshPty(Clock& clock) : link(status, clock, dialogs, os) {}
    termios FarSide() const
    {
        // Zeroed first, so that a failed call yields empty settings and not leftover memory.
        termios t{};
        ::tcgetattr(pty.Master(), &t);
        return t;
    }
    // Declared first, so the terminal outlives the link that has it open.
    PtyPair pty;
    LinkStatus status;
    ScriptedDialogs dialogs;
    PosixSerialOs os;
    SerialLink link;
};

TEST_F(SerialLinkOnPty, StopBitsFlowControlAndTheHangupReadBackOnTheFarSide)
{
    const struct {
        const char* name;
        SerialLine line;
        // Bits that must be set, followed by those that must be clear, for control flags and then
        // for input flags. A bit named in neither mask is not checked, and a mask of 0 checks
        // nothing.
        tcflag_t controlSet;
        tcflag_t controlClear;
        tcflag_t inputSet;
        tcflag_t inputClear;
    } cases[] = {
        // A pseudo-terminal starts without HUPCL, and the default leaves it so.
        {"8N1", {}, CS8, CSTOPB | CRTSCTS | HUPCL, 0, IXON | IXOFF},
        {"two stop bits", {.stopBits = 2}, CSTOPB, CRTSCTS, 0, IXON | IXOFF},
        {"RTS/CTS", {.flow = FlowControl::RtsCts}, CRTSCTS, CSTOPB, 0, IXON | IXOFF},
        {"XON/XOFF", {.flow = FlowControl::XonXoff}, 0, CRTSCTS, IXON | IXOFF, IXANY},
        {"DTR kept", {.keepDtr = true}, 0, HUPCL, 0, 0},
        {"DTR dropped", {.keepDtr = false}, HUPCL, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPty fresh(clock);
        fresh.link.SerialOpen(fresh.pty.Name(), ModeOf(c.line));
        ASSERT_EQ(fresh.status.LinkState, SerialOnline);
        EXPECT_TRUE(fresh.dialogs.messages.empty());
        const termios t = fresh.FarSide();
        EXPECT_EQ(t.c_cflag & c.controlSet, c.controlSet);
        EXPECT_EQ(t.c_cflag & c.controlClear, 0u);
        EXPECT_EQ(t.c_iflag & c.inputSet, c.inputSet);
        EXPECT_EQ(t.c_iflag & c.inputClear, 0u);
        // Flow control works only if both ends agree on the characters, here XON as 0x11 and XOFF
        // as 0x13. IXANY has to be clear, or any byte from the far end would lift a hold.
        if (c.line.flow == FlowControl::XonXoff) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        EXPECT_EQ(fresh.link.LineInForce, c.line);
    }
}

// A pseudo-terminal keeps 8 bits and no parity whatever is asked. tcsetattr counts as successful
// once any one change took effect, so its result alone would not reveal this, and the open has to
// report it as EOPNOTSUPP.
TEST_F(SerialLinkOnPty, AFrameThePortCannotDoIsRefusedWithTheReason)
{
    dialogs.messageAnswers = {MsgResult::Ignore};
    link.SerialOpen(pty.Name(), ModeOf({.dataBits = 7, .parity = Parity::Even}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Serial I/O error: SetCommState failed\r(%1)  \"%2\"")
                  .arg(EOPNOTSUPP)
                  .arg(QString::fromLocal8Bit(std::strerror(EOPNOTSUPP))));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Warning);
    EXPECT_EQ(status.LinkState, SerialOnline) << "Ignore goes on with what the port kept";
    EXPECT_EQ(LineShownText(link.LineInForce, false), QStringLiteral("8N1")) << "and the hint tells what that is";
}

// The same rule as in the scripted test, now with the errors a real terminal without modem lines
// returns, both while opening and when the lines are changed later.
TEST_F(SerialLinkOnPty, ModemLinesOfAPortThatHasNoneAreNoFailure)
{
    OpenPort(ModeOf({.dtr = false, .rts = true}));
    EXPECT_TRUE(dialogs.messages.empty());
    link.ApplyLineControls({.dtr = true, .rts = false});
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

// The change acts on the open port, because it matters when that port is closed. A pseudo-terminal
// starts with HUPCL clear, so the second half, which sets it, shows that the call reaches the
// terminal.
TEST_F(SerialLinkOnPty, KeepingDtrChangesTheHangupOfAnOpenPortAtOnce)
{
    OpenPort();
    termios t{};
    link.ApplyLineControls({.keepDtr = true});
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "the close will leave DTR up";
    link.ApplyLineControls({.keepDtr = false});
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(t.c_cflag & HUPCL, tcflag_t(HUPCL));
}

TEST_F(SerialLinkOnPty, XoffFromTheFarEndHoldsTheOutputInOrderUntilXon)
{
    OpenPort(ModeOf({.flow = FlowControl::XonXoff}));
    // The marker after XOFF shows that the line discipline has acted on it.
    pty.Send({0x13, 'm'});
    // Just one byte is expected for the two that were sent, since the line discipline keeps XOFF
    // for itself.
    ASSERT_TRUE(pty.WaitQueued(1));
    ShortString in;
    ASSERT_TRUE(link.SerialRead(in));
    EXPECT_EQ(in.View(), "m") << "XOFF itself is not data";

    EXPECT_TRUE(link.SerialWrite(Bytes({'o', 'n', 'e'})));
    EXPECT_TRUE(link.OutputHeld());
    for (int tick = 0; tick < 400; ++tick) { // six seconds of polls
        clock.Advance(15);
        link.PushHeld();
    }
    // Handed in during the hold, so it has to wait behind "one" although nothing has failed.
    EXPECT_TRUE(link.SerialWrite(Bytes({'t', 'w', 'o'})));
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
    // Asks without waiting, so a byte that had slipped past the hold would be found here.
    EXPECT_TRUE(pty.Take(1, 0).empty()) << "nothing left while held";

    // XON lifts the hold, and the marker behind it again shows that it has been acted on before
    // the next push.
    pty.Send({0x11, 'n'});
    ASSERT_TRUE(pty.WaitQueued(1));
    link.PushHeld();
    EXPECT_FALSE(link.OutputHeld());
    // Written after the held bytes have gone, so it must come last: 3 + 3 + 1 gives the 7 bytes
    // taken below.
    EXPECT_TRUE(link.SerialWrite(Bytes({'!'})));
    const auto out = pty.Take(7);
    EXPECT_EQ(std::string(out.begin(), out.end()), "onetwo!");
}

} // namespace
