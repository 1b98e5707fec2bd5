// The help beneath the serial link's messages: for each failure Linux has a
// known cause for, what it says, reached through the serial port calls as
// the link meets them; permission denied also for real, on a pseudo-terminal
// whose owner and mode are set, opened by an ordinary user.
#include "link/serial_help.h"

#include "link/serial_link.h"
#include "link/usb_watch.h"
#include "support/fake_clock.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace {

// The mode text must be one the link can read, because an unreadable one raises a box of its own
// and would upset the counts of one message below.
const QString kMode = QStringLiteral("baud=38400 parity=n data=8 stop=1");

// A link over scripted parts, built anew for each case so that no script, message or state carries
// over. The link takes references to the members above it, so it stays last: members are built in
// order of declaration and destroyed in reverse.
struct Opened {
    LinkStatus status;
    FakeClock clock{5000};
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink link{status, clock, dialogs, os};
};

// Each row scripts one error for Open and sets what the help can look up, the device's owner and
// the adapters' lasting names. The help is compared by fragments, so the wording between them may
// change, while the message above it is compared whole.
TEST(SerialHelp, AnOpenThatFailsSaysWhatToDoAndKeepsItsMessage)
{
    struct Case {
        const char* what;
        int error;
        // Rows that give an empty owner leave it at its defaults, which stands for an owner that
        // could not be looked at.
        DeviceOwner owner;
        std::vector<StablePortName> plugged;
        // Fragments that must each occur in the help. A leading \r, the line break of these texts,
        // also pins the fragment to the start of a line, so that a command or a device name stands
        // on a line of its own.
        QStringList says;
    };
    const Case cases[] = {
        {"permission denied: the group that owns the device and how to join it",
         EACCES,
         {.known = true, .gid = 20, .group = "dialout"},
         {},
         {"You may not open /dev/ttyUSB0", "the group \"dialout\"", "\r    sudo usermod -aG dialout $USER\r",
          "log out and log in again"}},
        {"a group without a name is named by its number",
         EPERM,
         {.known = true, .gid = 4242, .group = "4242"},
         {},
         {"the group \"4242\"", "sudo usermod -aG 4242 $USER"}},
        {"a device of root's group is not fixed by joining it",
         EACCES,
         {.known = true, .gid = 0, .group = "root"},
         {},
         {"belongs to root alone", "a udev rule"}},
        {"an owner that cannot be looked at still gets the way in",
         EACCES,
         {},
         {},
         {"ls -l /dev/ttyUSB0", "sudo usermod -aG GROUP $USER"}},
        {"busy: another program holds the port",
         EBUSY,
         {},
         {},
         {"/dev/ttyUSB0 is held by another program", "minicom", "ModemManager"}},
        {"no such device and no adapter: not plugged in",
         ENOENT,
         {},
         {},
         {"/dev/ttyUSB0 is not there: the adapter is not plugged in, or it came back under another name",
          "No USB serial adapter is plugged in now."}},
        {"no such device: the adapters plugged in now, by their lasting names",
         ENODEV,
         {},
         {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB1"},
          {"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0", "/dev/ttyUSB2"}},
         {"is not there", "Adapters plugged in now:",
          "\r    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  (ttyUSB1)",
          "\r    /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0  (ttyUSB2)", "hold Shift while choosing CONNECT"}},
        {"no device behind the name", ENXIO, {}, {}, {"is not there"}},
        {"a file that is no terminal", ENOTTY, {}, {}, {"/dev/ttyUSB0 is not a serial port."}},
        {"any other failure names the device", EROFS, {}, {}, {"Opening /dev/ttyUSB0 failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened port;
        port.os.Script("Open", c.error);
        port.os.owner = c.owner;
        port.os.stableNames = c.plugged;
        // The port is named without its directory, yet the help must say /dev/ttyUSB0, a name the
        // user can paste into a shell.
        port.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        // An assertion and not an expectation, since the lines below read the first message and
        // there may be none.
        ASSERT_EQ(port.dialogs.messages.size(), 1u);
        const ScriptedDialogs::Message& box = port.dialogs.messages[0];
        EXPECT_EQ(box.text, QStringLiteral("Serial I/O error: CreateFile failed\r(%1)  \"Something went wrong\"")
                                .arg(c.error))
            << "the link's own message stays as it was";
        EXPECT_EQ(box.type, MsgType::Error);
        for (const QString& part : c.says)
            EXPECT_TRUE(box.help.contains(part)) << box.help.toStdString() << "\n  lacks: " << part.toStdString();
        EXPECT_EQ(port.status.LinkState, Offline);
    }
}

// A name that already begins with /dev/ must not get the prefix a second time. The help has to
// start with the path as given, so a doubled prefix fails here.
TEST(SerialHelp, AnAbsolutePortNameIsTheDeviceTheHelpNames)
{
    Opened port;
    port.os.Script("Open", EBUSY);
    port.link.SerialOpen(QStringLiteral("/dev/serial/by-id/usb-x"), kMode);
    ASSERT_EQ(port.dialogs.messages.size(), 1u);
    EXPECT_TRUE(port.dialogs.messages[0].help.startsWith(QStringLiteral("/dev/serial/by-id/usb-x is held")));
}

// A failure after the port has opened offers three answers, and the help explains each. The port
// is ttyACM0 here, which shows that the name comes from the open in hand.
TEST(SerialHelp, ASetUpStepThatFailsNamesTheDeviceAndTheThreeAnswers)
{
    Opened port;
    port.os.Script("SetSettings", EINVAL);
    // Abort ends the open after this one box. Retry would run the step again, and Ignore would go
    // on to the steps after it.
    port.dialogs.messageAnswers.push_back(MsgResult::Abort);
    port.link.SerialOpen(QStringLiteral("ttyACM0"), kMode);
    ASSERT_EQ(port.dialogs.messages.size(), 1u);
    EXPECT_TRUE(port.dialogs.messages[0].text.startsWith(QStringLiteral("Serial I/O error: SetCommState failed\r")));
    EXPECT_EQ(port.dialogs.messages[0].help,
              QStringLiteral("Setting up /dev/ttyACM0 failed at this step. Retry tries the step again, Ignore goes "
                             "on without it, Abort closes the port."));
}

// Once the port is online, a failure raises no box from the link: it closes the port and parks a
// text with its help in PendingErrorText. Several errors share one help, and an error without a
// known cause, or an exception, gets the general one.
TEST(SerialHelp, AFailureInUseIsParkedWithItsHelp)
{
    struct Case {
        const char* what;
        // Names the port call that fails and so decides which method is run below: "Write" is
        // reached through SerialWrite, while "BytesWaiting" and "Read" are reached through
        // SerialRead.
        const char* call;
        int error;
        QString help;
    };
    const QString unplugged = QStringLiteral("The adapter on /dev/ttyUSB0 was unplugged, or the line was hung up. "
                                             "Plug it in again, then choose CONNECT.");
    const Case cases[] = {
        {"an I/O error reading: unplugged or hung up", "Read", EIO, unplugged},
        {"the device gone while asking what waits", "BytesWaiting", ENXIO, unplugged},
        {"an I/O error writing", "Write", EIO, unplugged},
        {"no such device writing", "Write", ENODEV, unplugged},
        {"a write that never gets through",
         "Write",
         ETIMEDOUT,
         QStringLiteral("/dev/ttyUSB0 stopped taking data: the adapter hangs, or the far end holds the line. "
                        "Choose CONNECT to open it again.")},
        {"anything else names the device",
         "Read",
         EINVAL,
         QStringLiteral("/dev/ttyUSB0 failed while in use. Choose CONNECT to open it again.")},
        {"an exception names the device",
         "Read",
         ScriptedSerialOs::kThrow,
         QStringLiteral("/dev/ttyUSB0 failed while in use. Choose CONNECT to open it again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened port;
        port.link.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        ASSERT_EQ(port.status.LinkState, SerialOnline);
        // A waiting byte gives the "Read" rows something to fetch, so the scripted failure is met
        // there.
        port.os.Receive({1});
        port.os.Script(c.call, c.error);
        ShortString buf;
        // The write needs at least one byte, because an empty write succeeds without sending
        // anything. For the read the buffer is just the target.
        buf.Push('x');
        if (std::string(c.call) == "Write")
            port.link.SerialWrite(buf);
        else
            port.link.SerialRead(buf);
        EXPECT_EQ(port.status.LinkState, Offline);
        // Peek leaves the parked text where it is, whereas Take empties it, and the help that
        // belongs to it is read next.
        EXPECT_FALSE(port.status.PendingErrorText.Peek().isEmpty());
        EXPECT_EQ(port.status.PendingErrorText.PeekHelp(), c.help);
    }
}

// The pull-out is noticed without any read or write: the watch is told that a device changed,
// waits for quiet, and then has the port checked. The parked help must still name the device
// although the link has gone offline by then.
TEST(SerialHelp, AnAdapterPulledOutIsParkedWithTheDeviceItWas)
{
    Opened port;
    UsbWatch watch(port.status, port.link, port.clock);
    port.link.SerialOpen(QStringLiteral("ttyUSB3"), kMode);
    ASSERT_EQ(port.status.LinkState, SerialOnline);
    // This has to follow the open, which calls GetSettings itself and would otherwise stop at a
    // box. From here on the call keeps failing, however often the check asks.
    port.os.Always("GetSettings", ENODEV);
    watch.DeviceChanged();
    // The clock moves by the whole quiet time before the timer runs, so that the change counts as
    // settled.
    port.clock.Advance(UsbWatch::kQuietMs);
    watch.Timer4Timer();
    // The outcome may arrive after the timer call has returned, so the test waits for the state
    // instead of reading it at once.
    ASSERT_TRUE(WaitFor([&] { return port.status.LinkState == Offline; }));
    EXPECT_EQ(port.status.PendingErrorText.Peek(), QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(port.status.PendingErrorText.PeekHelp(),
              QStringLiteral("The adapter on /dev/ttyUSB3 was unplugged, or the line was hung up. Plug it in again, "
                             "then choose CONNECT."));
}

// An adapter on a Debian machine: owned by root and the group dialout, read
// and write for both, and opened by a user who is not in dialout. Root
// cannot be refused, so the open runs in a child that has dropped to nobody.
TEST(SerialHelp, PermissionDeniedForRealNamesTheGroupThatOwnsTheDevice)
{
    // The pseudo-terminal is made, and its owner and mode are set, before the child drops its
    // rights, since nobody could not hand a device to another owner.
    PtyPair pty;
    const QByteArray device = pty.Name().toLocal8Bit();
    std::string group;
    if (::geteuid() == 0) {
        const struct group* dialout = ::getgrnam("dialout");
        ASSERT_NE(dialout, nullptr) << "Debian has the group dialout";
        // With root as owner, dialout as group and mode 0660, the user nobody falls under
        // "others", whose digit is 0, and the open is refused.
        ASSERT_EQ(::chown(device.constData(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(device.constData(), 0660), 0);
        group = "dialout";
    } else {
        // An ordinary user owns the pseudo-terminal it made: take every right
        // away, the owner's too.
        ASSERT_EQ(::chmod(device.constData(), 0), 0);
        // Reading the owner still works at mode 0: stat needs search permission on the
        // directories, not a right on the device itself.
        struct stat st {};
        ASSERT_EQ(::stat(device.constData(), &st), 0);
        const struct group* owner = ::getgrgid(st.st_gid);
        // A group without a name is written as its number, the same form the help uses for it.
        group = owner ? owner->gr_name : std::to_string(st.st_gid);
    }

    // The link is built and used inside the child, over the real system calls. Boxes recorded
    // there do not exist in this process, so the result comes back as one string and is checked
    // here.
    const std::string answer = AsUnprivileged([&] {
        LinkStatus status;
        FakeClock clock;
        ScriptedDialogs dialogs;
        PosixSerialOs os;
        SerialLink link(status, clock, dialogs, os);
        link.SerialOpen(pty.Name(), kMode);
        // This text matches none of the checks below, so no box, or more than one, fails the test
        // and shows why.
        if (dialogs.messages.size() != 1)
            return std::string("no single box");
        // The message breaks its lines with \r, so the \n marks where it ends and the help begins.
        // The first check below includes it and thereby pins the whole message.
        return (dialogs.messages[0].text + QLatin1Char('\n') + dialogs.messages[0].help).toStdString();
    });
    // The function above never returns a text that starts like this, so such an answer is no
    // result of the link and the checks below would mean nothing.
    ASSERT_FALSE(answer.starts_with("child:")) << answer;
    const QString shown = QString::fromStdString(answer);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Serial I/O error: CreateFile failed\r(13)  \"Permission denied\"\n")))
        << answer;
    EXPECT_TRUE(shown.contains(QStringLiteral("You may not open ") + pty.Name())) << answer;
    EXPECT_TRUE(shown.contains(QStringLiteral("the group \"%1\"").arg(QString::fromStdString(group)))) << answer;
    EXPECT_TRUE(shown.contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(QString::fromStdString(group))))
        << answer;
}

} // namespace
