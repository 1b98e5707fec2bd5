/*
 * Runs the POSIX serial calls against the slave side of a pseudo-terminal, with the test acting as
 * the device on the master side. The calls return 0 or an errno value and hand their results back
 * through reference arguments. The fixture opens the port before each test and closes it
 * afterwards, unless the test has set the handle to -1. Settings are read, changed and written
 * back as a whole, and tests that move bytes first put the terminal in raw mode.
 */
#include "platform/serial_os.h"

#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <cerrno>
#include <termios.h>

namespace {

class PosixSerialOsOnPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(os.Open(pty.Name().toStdString(), handle), 0); }
    void TearDown() override
    {
        // A test that closes the port itself must set the handle to -1, or the same number would
        // be closed twice.
        if (handle >= 0)
            os.Close(handle);
    }
    void MakeRaw()
    {
        // Starts from the current settings, so the rate and the control flags not named below keep
        // their values.
        PortSettings s;
        ASSERT_EQ(os.GetSettings(handle, s), 0);
        s.InputFlags = 0;
        s.OutputFlags = 0;
        // Without this the terminal would keep input back until a line end, and "abc" could not be
        // read. It would also echo input back to the master.
        s.LocalFlags = 0;
        // CSIZE covers several bits, so it is cleared before CS8 is set; otherwise bits of the old
        // size could remain.
        s.ControlFlags = (s.ControlFlags & ~(CSIZE | PARENB)) | CS8 | CREAD | CLOCAL;
        // With both at 0 a read returns at once with whatever is there, even nothing.
        s.ControlChars[VMIN] = 0;
        s.ControlChars[VTIME] = 0;
        ASSERT_EQ(os.SetSettings(handle, s), 0);
    }

    PtyPair pty;
    PosixSerialOs os;
    int handle = -1;
};

TEST_F(PosixSerialOsOnPty, EveryOfferedRateIsTakenAndReadBack)
{
    for (uint32_t baud : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 57600u,
                          115200u, 230400u, 460800u, 921600u}) {
        SCOPED_TRACE(baud);
        PortSettings s;
        ASSERT_EQ(os.GetSettings(handle, s), 0);
        // 14400 has no B-code in termios, so this list cannot be covered by the B-codes alone.
        s.Baud = baud;
        ASSERT_EQ(os.SetSettings(handle, s), 0);
        EXPECT_EQ(s.Baud, baud); // what the driver reports it took
        PortSettings back;
        ASSERT_EQ(os.GetSettings(handle, back), 0);
        EXPECT_EQ(back.Baud, baud);
    }
}

TEST_F(PosixSerialOsOnPty, ClassicRatesStayVisibleToOrdinaryTermiosCalls)
{
    // Other tools on the machine (stty, a second program) read the rate with
    // tcgetattr, which knows only the B-codes.
    PortSettings s;
    ASSERT_EQ(os.GetSettings(handle, s), 0);
    s.Baud = 115200;
    ASSERT_EQ(os.SetSettings(handle, s), 0);
    termios t{};
    // Asks through the pair's own descriptor and not through handle; the settings belong to the
    // terminal, so both see the same rate.
    ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
}

TEST_F(PosixSerialOsOnPty, SettingsComeBackAsApplied)
{
    PortSettings s;
    ASSERT_EQ(os.GetSettings(handle, s), 0);
    EXPECT_EQ(s.ControlFlags & CBAUD, 0u) << "the rate lives only in Baud";
    // A pty keeps every flag but the data size and parity, which it holds at
    // 8 and none.
    s.InputFlags = IGNPAR | INPCK;
    s.OutputFlags = 0;
    s.LocalFlags = NOFLSH;
    s.ControlFlags = (s.ControlFlags & ~(CSIZE | PARENB | HUPCL)) | CS8 | CSTOPB | CREAD | CLOCAL;
    s.ControlChars[VMIN] = 0;
    s.ControlChars[VTIME] = 0;
    // A rate without a B-code, so this also shows that the flags and control characters survive
    // when such a rate is set.
    s.Baud = 14400;
    ASSERT_EQ(os.SetSettings(handle, s), 0);
    PortSettings back;
    ASSERT_EQ(os.GetSettings(handle, back), 0);
    EXPECT_EQ(back, s);
}

TEST_F(PosixSerialOsOnPty, SecondOpenIsRefusedAsBusyUntilTheFirstCloses)
{
    int second = -1;
    EXPECT_EQ(os.Open(pty.Name().toStdString(), second), EBUSY);
    // A refused open must leave the handle alone, since a value of 0 or more is taken to mean an
    // open port.
    EXPECT_EQ(second, -1);
    ASSERT_EQ(os.Close(handle), 0);
    handle = -1;
    EXPECT_EQ(os.Open(pty.Name().toStdString(), second), 0);
    os.Close(second);
}

TEST(PosixSerialOs, OpenReportsWhyAPathIsNoPort)
{
    PosixSerialOs os;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The three paths fail for different reasons: nothing has that name, a plain file that exists
    // is no terminal, and a directory cannot be opened for writing. Even the plain file must leave
    // the handle at -1.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"/dev/ttyTarnwickNoSuchPort9", ENOENT},
        {file.fileName().toStdString(), ENOTTY},
        {"/dev/", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int handle = -1;
        EXPECT_EQ(os.Open(c.path, handle), c.error);
        EXPECT_EQ(handle, -1);
    }
}

TEST_F(PosixSerialOsOnPty, BytesMoveBothWaysWithoutWaiting)
{
    MakeRaw();
    ASSERT_EQ(os.SetNonBlocking(handle), 0);
    uint8_t buffer[16];
    // Starts at a value the read cannot give, so a Read that left it untouched would show.
    size_t got = 99;
    EXPECT_EQ(os.Read(handle, buffer, sizeof buffer, got), 0); // nothing there is no failure
    EXPECT_EQ(got, 0u);

    pty.Send({'a', 'b', 'c'});
    // Bytes sent by the master reach the slave in the background, so the count is asked for only
    // once all three are queued.
    ASSERT_TRUE(pty.WaitQueued(3));
    int waiting = 0;
    ASSERT_EQ(os.BytesWaiting(handle, waiting), 0);
    EXPECT_EQ(waiting, 3);
    ASSERT_EQ(os.Read(handle, buffer, 3, got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "abc");

    bool ready = false;
    ASSERT_EQ(os.WaitWritable(handle, 1000, ready), 0);
    EXPECT_TRUE(ready);
    const uint8_t out[] = {'x', 'y'};
    size_t put = 0;
    ASSERT_EQ(os.Write(handle, out, 2, put), 0);
    EXPECT_EQ(put, 2u);
    EXPECT_EQ(pty.Take(2), (std::vector<uint8_t>{'x', 'y'}));
}

TEST_F(PosixSerialOsOnPty, FullPortTakesNothingAndWaitingForRoomTimesOut)
{
    MakeRaw();
    const std::vector<uint8_t> block(4096, 'f');
    // The kernel moves written bytes on to the master side in the background,
    // so room can appear just after a write took nothing; fill again until
    // the whole path is full and stays full.
    bool ready = true;
    for (int round = 0; round < 100 && ready; ++round) {
        // Starts at 1 only to enter the inner loop, which writes until the port takes nothing. The
        // limit of 10000 writes, about 40 MB a round, keeps it from running on if the port never
        // fills.
        size_t put = 1;
        for (int writes = 0; put > 0 && writes < 10000; ++writes)
            ASSERT_EQ(os.Write(handle, block.data(), block.size(), put), 0);
        EXPECT_EQ(put, 0u);
        // Running out of time is no error: the call returns 0 and leaves ready false, which also
        // ends the outer loop.
        ASSERT_EQ(os.WaitWritable(handle, 20, ready), 0);
    }
    EXPECT_FALSE(ready);
}

TEST_F(PosixSerialOsOnPty, BreakCanBeAssertedAndReleased)
{
    // Only the return values are checked; the master side is not looked at for a break.
    EXPECT_EQ(os.SetBreak(handle, true), 0);
    EXPECT_EQ(os.SetBreak(handle, false), 0);
}

TEST_F(PosixSerialOsOnPty, EveryCallFailsOnceTheDeviceHasGone)
{
    // The handle itself stays open after the hang-up, so TearDown still closes it.
    pty.CloseMaster();
    PortSettings s;
    EXPECT_EQ(os.GetSettings(handle, s), EIO);
    EXPECT_EQ(os.SetSettings(handle, s), EIO);
    int waiting = 0;
    EXPECT_EQ(os.BytesWaiting(handle, waiting), EIO);
    const uint8_t out = 'x';
    size_t put = 0;
    EXPECT_EQ(os.Write(handle, &out, 1, put), EIO);
}

TEST(PosixSerialOs, ErrorTextIsTheSystemText)
{
    PosixSerialOs os;
    // These are the English texts of glibc; another C library or a translated locale may word them
    // differently.
    EXPECT_EQ(os.ErrorText(EBUSY), "Device or resource busy");
    EXPECT_EQ(os.ErrorText(ENOENT), "No such file or directory");
}

} // namespace
