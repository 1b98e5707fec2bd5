// The one text form of a serial target and its line, as the Shift box, the
// stored value and the command line read it, and the mode text it becomes.
#include "link/serial_line.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a QString as readable text when a check fails. It stands outside the
// unnamed namespace because GoogleTest finds PrintTo through the namespace of the argument's type,
// which for QString is the global one.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using P = Parity;
using F = FlowControl;

TEST(SerialTarget, GoodFormsGiveThePortTheRateAndTheLineTheyCarry)
{
    // The rate stays text, so 09600 comes back with its leading zero. line is empty when none was
    // typed, which is not the same as a typed 8N1.
    struct Case {
        const char* text;
        const char* port;
        const char* rate;
        std::optional<SerialLine> line;
    };
    // 4294967295 is the largest rate that fits 32 bits; one more is among the refused forms.
    // Letter case does not matter in the frame or the options, and modem settings and flow control
    // may come in either order. hupcl is the reverse of keepDtr: off means that DTR is kept.
    const Case cases[] = {
        {"ttyUSB0:9600", "ttyUSB0", "9600", std::nullopt},
        {"COM12:57600", "COM12", "57600", std::nullopt},
        {"/dev/ttyS0:110", "/dev/ttyS0", "110", std::nullopt},
        {"ttyUSB0:09600", "ttyUSB0", "09600", std::nullopt},
        {"ttyUSB0:4294967295", "ttyUSB0", "4294967295", std::nullopt},
        {"ttyUSB0:9600:7E1", "ttyUSB0", "9600", SerialLine{.dataBits = 7, .parity = P::Even}},
        {"ttyUSB0:115200:8N1:rtscts", "ttyUSB0", "115200", SerialLine{.flow = F::RtsCts}},
        {"ttyACM0:38400:8n2:XonXoff", "ttyACM0", "38400", SerialLine{.stopBits = 2, .flow = F::XonXoff}},
        {"ttyS1:1200:7o1:none", "ttyS1", "1200", SerialLine{.dataBits = 7, .parity = P::Odd}},
        {"ttyS1:1200:5M2", "ttyS1", "1200", SerialLine{.dataBits = 5, .parity = P::Mark, .stopBits = 2}},
        {"ttyS1:1200:6S1", "ttyS1", "1200", SerialLine{.dataBits = 6, .parity = P::Space}},
        {"ttyUSB0:9600:8N1:dtr=off:rts=on", "ttyUSB0", "9600", SerialLine{.dtr = false, .rts = true}},
        {"ttyUSB0:9600:8N1:hupcl=off:rtscts", "ttyUSB0", "9600", SerialLine{.flow = F::RtsCts, .keepDtr = true}},
        {"ttyUSB0:9600:8N1:HUPCL=ON", "ttyUSB0", "9600", SerialLine{.keepDtr = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto target = ParseSerialTarget(QString::fromLatin1(c.text));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->port, QLatin1String(c.port));
        EXPECT_EQ(target->rate, QLatin1String(c.rate));
        EXPECT_EQ(target->line, c.line);
        // With ttyUSB0:9600:7E1 this gives ttyUSB0:9600; the line is left out.
        EXPECT_EQ(CommPortText(*target), QStringLiteral("%1:%2").arg(QLatin1String(c.port), QLatin1String(c.rate)))
            << "CommPort keeps port and rate only";
    }
}

TEST(SerialTarget, BadFormsAreRefused)
{
    // A rate is digits only, with no sign or blank, above 0 and within 32 bits. The frame must
    // come before any option, no part may be empty, and a setting may be given once only, so even
    // none twice is refused.
    for (const char* text : {
             "", "ttyUSB0", ":9600", "ttyUSB0:", "ttyUSB0:fast", "ttyUSB0:0", "ttyUSB0:-9600", "ttyUSB0:+9600",
             "ttyUSB0:96 00", "ttyUSB0:4294967296", "ttyUSB0:99999999999", "ttyUSB0:9600:", "ttyUSB0:9600:1",
             "ttyUSB0:9600:8N", "ttyUSB0:9600:8N1x", "ttyUSB0:9600:9N1", "ttyUSB0:9600:4N1", "ttyUSB0:9600:8X1",
             "ttyUSB0:9600:8N3", "ttyUSB0:9600:8N0", "ttyUSB0:9600:8N1.5", "ttyUSB0:9600:rtscts",
             "ttyUSB0:9600:8N1:", "ttyUSB0:9600:8N1:hardware", "ttyUSB0:9600:8N1:rtscts:xonxoff",
             "ttyUSB0:9600:8N1:none:none", "ttyUSB0:9600:8N1:dtr", "ttyUSB0:9600:8N1:dtr=", "ttyUSB0:9600:8N1:dtr=1",
             "ttyUSB0:9600:8N1:dtr=off:dtr=on", "ttyUSB0:9600:8N1:cts=on", "ttyUSB0:9600:8N1::rtscts",
             "ttyUSB0:9600:8N1 rtscts", "ttyUSB0:9600: 8N1", "ttyUSB0:9600:8N1:rtscts:"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSerialTarget(QString::fromLatin1(text)));
    }
}

TEST(SerialTarget, ARefusalSaysWhichPartIsWrong)
{
    struct Case {
        const char* what;
        const char* text;
        const char* why;
    };
    // The parts are judged from left to right: ttyUSB0:0:7E1 is refused for its rate. A bad line
    // is quoted whole, from the frame to the end, even if only its last word is at fault.
    const Case cases[] = {
        {"no colon", "ttyUSB0", "no rate after the port (port:rate, such as ttyUSB0:115200)"},
        {"nothing before the colon", ":9600", "no port before the rate"},
        {"an empty rate", "ttyUSB0:", "'' is not a baud rate, a whole number such as 115200"},
        {"a rate of letters", "ttyUSB0:fast", "'fast' is not a baud rate, a whole number such as 115200"},
        {"a rate of 0", "ttyUSB0:0:7E1", "'0' is not a baud rate, a whole number such as 115200"},
        {"a frame it does not know", "ttyUSB0:9600:8X1",
         "'8X1' is not a serial line such as 8N1, 7E1 or 8N1:rtscts"},
        {"two flow controls", "ttyUSB0:9600:8N1:rtscts:xonxoff",
         "'8N1:rtscts:xonxoff' is not a serial line such as 8N1, 7E1 or 8N1:rtscts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_FALSE(ParseSerialTarget(QString::fromLatin1(c.text), {}, &why));
        EXPECT_EQ(why, QLatin1String(c.why));
    }
    // The reason is written on a refusal only, so a caller may pass a string that already holds
    // something.
    QString untouched = QStringLiteral("as it was");
    EXPECT_TRUE(ParseSerialTarget(QStringLiteral("ttyUSB0:9600"), {}, &untouched));
    EXPECT_EQ(untouched, QStringLiteral("as it was")) << "a good target leaves the reason alone";
}

TEST(StoredRate, IsTheRateAfterTheFirstColonOr38400)
{
    struct Case {
        const char* what;
        const char* commPort;
        const char* rate;
    };
    // This reading is looser than ParseSerialTarget about the port, which may be missing, but all
    // that follows the first colon must be the rate. COM7:9600:1 leaves 9600:1, which is no
    // number, and so falls back to 38400.
    const Case cases[] = {
        {"port and rate", "ttyUSB0:115200", "115200"},
        {"a rate the dialog does not offer", "ttyUSB0:12345", "12345"},
        {"a path", "/dev/serial/by-id/usb-FTDI-if00-port0:9600", "9600"},
        {"nothing stored", "", "38400"},
        {"a port alone", "COM7", "38400"},
        {"a rate that is not a number", "COM7:fast", "38400"},
        {"a rate of 0", "COM7:0", "38400"},
        {"more after the rate", "COM7:9600:1", "38400"},
        {"a rate without a port", ":921600", "921600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoredRate(QString::fromLatin1(c.commPort)), QLatin1String(c.rate));
    }
}

TEST(SerialTarget, ATypedLineSetsFrameAndFlowAndKeepsTheModemLinesItDoesNotName)
{
    // Each value differs from the default line, so the cases can tell what is carried over from
    // what is reset.
    const SerialLine inUse{.flow = F::RtsCts, .dtr = false, .rts = true, .keepDtr = true};
    // 7E1 alone drops the RTS/CTS in use, since frame and flow come from the typed text, but keeps
    // dtr, rts and keepDtr. In the last case dtr=on and hupcl=on replace the old values, while
    // rts, not named, stays on.
    const struct {
        const char* text;
        SerialLine line;
    } cases[] = {
        {"t:9600:7E1", {.dataBits = 7, .parity = P::Even, .dtr = false, .rts = true, .keepDtr = true}},
        {"t:9600:8N1:rtscts", {.flow = F::RtsCts, .dtr = false, .rts = true, .keepDtr = true}},
        {"t:9600:8N1:dtr=on:hupcl=on", {.dtr = true, .rts = true, .keepDtr = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto target = ParseSerialTarget(QString::fromLatin1(c.text), inUse);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->line, c.line);
    }
}

TEST(SerialLineText, EveryLineComesBackFromItsStoredForm)
{
    // dtr, rts and keepDtr have three states: on, off and not set, and one that is not set leaves
    // no word in the stored form. The shown text adds them on request only. With RTS/CTS flow,
    // rts=off is stored but not shown even then.
    const struct {
        SerialLine line;
        const char* stored;
        const char* shown;
        const char* shownWithModemLines;
    } cases[] = {
        {{}, "8N1", "8N1", "8N1"},
        {{.dataBits = 7, .parity = P::Even}, "7E1", "7E1", "7E1"},
        {{.stopBits = 2, .flow = F::XonXoff}, "8N2:xonxoff", "8N2 XON/XOFF", "8N2 XON/XOFF"},
        {{.dataBits = 7, .parity = P::Odd, .flow = F::RtsCts, .rts = false},
         "7O1:rtscts:rts=off", "7O1 RTS/CTS", "7O1 RTS/CTS"},
        {{.dtr = false, .rts = true, .keepDtr = true}, "8N1:dtr=off:rts=on:hupcl=off", "8N1",
         "8N1, DTR off, RTS on, DTR kept after disconnect"},
        {{.parity = P::Mark, .dtr = true, .keepDtr = false}, "8M1:dtr=on:hupcl=on", "8M1",
         "8M1, DTR on, DTR dropped at disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SerialLineText(c.line), QLatin1String(c.stored));
        // The stored form must lose nothing: reading it back has to give an equal line, with unset
        // values still unset.
        EXPECT_EQ(ParseSerialLine(QLatin1String(c.stored)), c.line);
        EXPECT_EQ(LineShownText(c.line, false), QLatin1String(c.shown));
        EXPECT_EQ(LineShownText(c.line, true), QLatin1String(c.shownWithModemLines));
    }
}

TEST(ModeText, TheDefaultLineGivesTheModeTextTheOpenAlwaysHad)
{
    // An empty line means eight data bits, no parity, one stop bit and no word for flow or modem
    // lines, so the text ends after stop=1.
    EXPECT_EQ(ModeText(QStringLiteral("38400"), {}), QStringLiteral("baud=38400 parity=n data=8 stop=1"));
    // ModeText does not check the rate; 9600:1 passes straight through, and judging it is left to
    // whoever reads the mode text.
    EXPECT_EQ(ModeText(QStringLiteral("9600:1"), {}), QStringLiteral("baud=9600:1 parity=n data=8 stop=1"))
        << "the rate goes in as given";
}

TEST(ModeText, EveryLineReadsBackFromItsModeText)
{
    // Parity is a small letter here, where the stored form has a capital. Flow, dtr, rts and hupcl
    // appear only when they differ from the default, and keepDtr true is again written as
    // hupcl=off.
    const struct {
        SerialLine line;
        const char* mode;
    } cases[] = {
        {{.dataBits = 7, .parity = P::Even}, "baud=9600 parity=e data=7 stop=1"},
        {{.stopBits = 2, .flow = F::RtsCts}, "baud=9600 parity=n data=8 stop=2 flow=rtscts"},
        {{.parity = P::Space, .flow = F::XonXoff}, "baud=9600 parity=s data=8 stop=1 flow=xonxoff"},
        {{.dataBits = 5, .parity = P::Odd, .dtr = false, .rts = true, .keepDtr = true},
         "baud=9600 parity=o data=5 stop=1 dtr=off rts=on hupcl=off"},
        {{.keepDtr = false}, "baud=9600 parity=n data=8 stop=1 hupcl=on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(ModeText(QStringLiteral("9600"), c.line), QLatin1String(c.mode));
        // Read back from the expected text and not from ModeText's result, so a fault in the
        // writer cannot hide one in the reader.
        const auto parsed = ParseModeText(QLatin1String(c.mode));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->baud, 9600u);
        EXPECT_EQ(parsed->line, c.line);
    }
}

TEST(ModeText, WordsItDoesNotKnowAreRefused)
{
    // Some of these, such as octs=on or dtr=hs, are words of the Windows mode command. They fail
    // the whole text instead of being skipped, so a setting that cannot be honoured does not
    // vanish unnoticed. A known word with an empty or missing value fails too.
    for (const char* mode : {"baud=9600 flow=hardware", "baud=9600 dtr=hs", "baud=9600 rts=tg", "baud=9600 hupcl=",
                             "baud=9600 xon=on", "baud=9600 octs=on", "baud=9600 flow"}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(ParseModeText(QLatin1String(mode)));
    }
}

} // namespace
