// The terminal and the demo machine end to end, on one fake clock: the
// terminal (the model, headless) connects over TCP on 127.0.0.1 or opens the
// machine's pseudo-terminal as its serial port, the operator types, RUNs the
// graphics demo and pastes a program file, and the overlay's pixels, the
// screen and the machine's program store show what arrived.
#include "demo/demo_server.h"

#include "support/demo_ends.h"

#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <string>

namespace {

const QColor kCyan(0, 255, 255), kYellow(255, 255, 0), kMagenta(255, 0, 255), kBlue(0, 0, 255),
    kGreen(0, 255, 0), kWhite(255, 255, 255), kRed(255, 0, 0), kBlack(0, 0, 0);

bool Lit(const GfxLayer& gfx, int x, int y, const QColor& colour)
{
    return gfx.Image().pixelColor(x, y).rgb() == colour.rgb();
}

// Within `radius` pixels: rounding of a wide pen or an arc's ends.
bool LitNear(const GfxLayer& gfx, int x, int y, const QColor& colour, int radius = 2)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (gfx.Image().rect().contains(x + dx, y + dy) && Lit(gfx, x + dx, y + dy, colour))
                return true;
    return false;
}

int CountLit(const GfxLayer& gfx, QRect area, const QColor& colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += Lit(gfx, x, y, colour);
    return n;
}

struct FontCase {
    const char* name;
    FontItem font;
    int width, height;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class GraphicsDemo : public ::testing::TestWithParam<FontCase> {};

TEST_P(GraphicsDemo, DrawsOnTheOverlayAtTheSizeTheTerminalAnswers)
{
    const FontCase& c = GetParam();
    DemoEnds ends;
    if (c.font != FontItem::Preset9)
        ends.terminal.ApplyFontChoice(c.font);
    const GfxLayer& gfx = Parts(ends.terminal).Gfx();
    ASSERT_EQ(gfx.GfxWidth(), c.width);
    ASSERT_EQ(gfx.GfxHeight(), c.height);
    ASSERT_TRUE(ends.ConnectNetwork());
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000)) << ends.Screen();

    ends.Type("LOAD \"GRAPHICS\"\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("LOADED GRAPHICS"); }, 1000)) << ends.Screen();
    ends.Type("RUN\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("DONE.") && ends.LastLine() == "READY"; }, 5000))
        << ends.Screen();

    const int W = c.width, H = c.height, CX = W / 2, CY = H / 2, R = H / 3;
    EXPECT_EQ(ScreenRow(Parts(ends.terminal).Text(), 1),
              std::string(24, ' ') + "THE OVERLAY IS " + std::to_string(W) + " BY " + std::to_string(H) + " PIXELS");
    // the frame round the edge of the real size
    EXPECT_TRUE(Lit(gfx, W / 2, 0, kCyan));
    EXPECT_TRUE(Lit(gfx, W - 1, H / 2, kCyan));
    EXPECT_TRUE(Lit(gfx, W / 2, H - 1, kCyan));
    EXPECT_TRUE(Lit(gfx, W - 1, H - 1, kCyan));
    // the last ray, from an eighth along the foot to a quarter along the top
    EXPECT_TRUE(LitNear(gfx, W * 3 / 16, H / 2, kYellow, 1));
    EXPECT_FALSE(LitNear(gfx, W / 16, H - 8, kYellow, 4)); // the corner where READY goes is left clear
    // the wide ellipse at its top and bottom, the filled circle inside
    EXPECT_TRUE(LitNear(gfx, CX, CY - R, kMagenta));
    EXPECT_TRUE(LitNear(gfx, CX, CY + R, kMagenta));
    EXPECT_TRUE(Lit(gfx, CX, CY, kBlue));
    EXPECT_TRUE(Lit(gfx, CX + R / 4, CY - R / 4, kBlue));
    EXPECT_FALSE(Lit(gfx, CX + R, CY, kBlue)); // outside the circle
    // the arc from bearing 270 clockwise to 90: the upper half only
    EXPECT_TRUE(LitNear(gfx, CX, CY - R * 4 / 5, kGreen));
    EXPECT_FALSE(LitNear(gfx, CX, CY + R * 4 / 5, kGreen, 3));
    // forty stars in the upper right
    EXPECT_GE(CountLit(gfx, QRect(W * 3 / 4, 0, W / 4, H / 4 + 4), kWhite), 30);
    // six stripes from W-150 to W-100, scrolled right five times by 4
    for (int x = W - 150; x <= W - 100; x += 10) {
        EXPECT_TRUE(Lit(gfx, x + 20, H - 20, kRed)) << x;
        EXPECT_FALSE(Lit(gfx, x + 15, H - 20, kRed)) << x;
    }
    EXPECT_TRUE(Lit(gfx, W - 150, H - 20, kBlack));
    // every command and sequence the machine sent was one the terminal could use
    EXPECT_EQ(ends.Failures(), "");
}

INSTANTIATE_TEST_SUITE_P(Fonts, GraphicsDemo, ::testing::Values(
    FontCase{"NinePoints", FontItem::Preset9, 640, 288},
    FontCase{"TwelvePoints", FontItem::Preset12, 960, 384},
    FontCase{"FourteenPoints", FontItem::Preset14, 800, 432}),
    [](const auto& info) { return std::string(info.param.name); });

QByteArray ExampleFile()
{
    QFile file(QStringLiteral(TARNWICK_EXAMPLES_DIR "/spiral.bas"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "examples/spiral.bas";
    return file.readAll();
}

TEST(PastedProgram, ArrivesWholeInTheMachinesStoreAtTheEchosPace)
{
    DemoEnds ends; // the machine echoes at its usual pace, 3 ms a byte
    ASSERT_TRUE(ends.ConnectNetwork());
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000));

    const QByteArray file = ExampleFile();
    ASSERT_FALSE(file.isEmpty());
    ends.dialogs.openAnswers.push_back(QStringLiteral(TARNWICK_EXAMPLES_DIR "/spiral.bas"));
    ends.terminal.Paste(PasteSource::TextFile);
    ASSERT_EQ(Parts(ends.terminal).Paste().PasteSize, file.size()); // LF line ends, one CR each
    ends.pasting = true;
    ends.nextPumpTick = ends.clock.Now();
    const uint32_t start = ends.clock.Now();
    BasicMachine* machine = ends.server.Session();
    ASSERT_NE(machine, nullptr);
    ASSERT_TRUE(ends.RunUntil([&] { return Parts(ends.terminal).Paste().PastePos == 0; }, 60000));
    // the last line is on its way: give it the time its echo takes
    ends.Pass(500);
    const uint32_t took = ends.clock.Now() - start;

    // LIST, as the machine's own listing, matches the file line for line
    QByteArray listing = QByteArray::fromStdString(machine->Interpreter().Program().Listing());
    EXPECT_EQ(listing.replace("\r\n", "\n").toStdString(), file.toStdString());
    // no byte was faster than the machine could echo it
    EXPECT_GE(took, uint32_t(file.size()) * 3);

    ends.Type("LIST 500-\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 2000));
    EXPECT_TRUE(ends.Shows("550 RETURN\nREADY\n")) << ends.Screen();
    EXPECT_EQ(ends.Failures(), "");
}

TEST(PastedProgram, RunsAndDraws)
{
    DemoEnds ends(0);
    ASSERT_TRUE(ends.ConnectNetwork());
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000));
    ends.dialogs.openAnswers.push_back(QStringLiteral(TARNWICK_EXAMPLES_DIR "/spiral.bas"));
    ends.terminal.Paste(PasteSource::TextFile);
    ends.pasting = true;
    ends.nextPumpTick = ends.clock.Now();
    ASSERT_TRUE(ends.RunUntil([&] { return Parts(ends.terminal).Paste().PastePos == 0; }, 60000));
    ends.pasting = false;
    ends.Type("RUN\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("A SPIRAL OF 241 STEPS ON 640 BY 288 PIXELS") && ends.LastLine() == "READY"; }, 5000))
        << ends.Screen();
    const GfxLayer& gfx = Parts(ends.terminal).Gfx();
    EXPECT_GE(CountLit(gfx, QRect(0, 0, 640, 288), QColor(255, 200, 0)), 500); // the spiral
    EXPECT_TRUE(LitNear(gfx, 320, 0, QColor(0, 255, 128))); // the ring's top
    EXPECT_TRUE(ends.Shows(" 5             25            2.236")) << ends.Screen();
    EXPECT_EQ(ends.Failures(), "");
}

TEST(Serving, OneTerminalAtATimeAndEachConnectionMeetsAFreshMachine)
{
    DemoEnds ends(0);
    ASSERT_TRUE(ends.ConnectNetwork());
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000));
    ends.Type("10 PRINT \"KEPT?\"\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.server.Session()->Interpreter().Program().LineCount() == 1; }, 1000));

    // a second terminal is told and let go; the first goes on
    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), ends.server.Port());
    QByteArray told;
    ASSERT_TRUE(WaitFor([&] {
        ends.Turn();
        told += second.readAll();
        return second.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(told, QByteArray("TARNWICK DEMO: ANOTHER TERMINAL IS CONNECTED. TRY AGAIN WHEN IT HAS GONE.\r\n"));
    EXPECT_EQ(ends.server.Sessions(), 1u);
    ends.Type("?6*7\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows(" 42"); }, 1000)) << ends.Screen();

    // DISCONNECT, then CONNECT again: power-on, nothing of the old program
    NetworkPage page(QString::fromStdString(ends.server.Address()));
    ends.terminal.ConnectOrDisconnect(false, page);
    ASSERT_EQ(Parts(ends.terminal).Status().LinkState, Offline);
    ASSERT_TRUE(WaitFor([&] {
        ends.Turn();
        return !ends.server.Connected();
    }));
    ends.terminal.Clear(Terminal::ClearCommand::TextLayer);
    ends.terminal.ConnectOrDisconnect(false, page);
    ASSERT_TRUE(WaitFor([&] {
        ends.Turn();
        return ends.server.Connected() && ends.LastLine() == "READY";
    }));
    EXPECT_TRUE(ends.Shows("*** TARNWICK DEMO BASIC ***")) << ends.Screen();
    EXPECT_EQ(ends.server.Session()->Interpreter().Program().LineCount(), 0u);
    EXPECT_EQ(ends.server.Sessions(), 2u);
}

TEST(Serving, APseudoTerminalTypedIntoTheShiftBoxIsASerialPortToTheMachine)
{
    DemoEnds ends(0);
    std::string error;
    ASSERT_TRUE(ends.server.OpenPty(error)) << error;
    ASSERT_EQ(ends.server.PtyPath().substr(0, 9), "/dev/pts/");
    EXPECT_FALSE(ends.server.Connected()); // nobody holds the slave yet

    // CONNECT with Shift held: "enter <port>:<baud>", and the path as it is
    const QString target = QString::fromStdString(ends.server.PtyPath()) + QStringLiteral(":38400");
    ends.dialogs.inputAnswers.push_back(target);
    NetworkPage unused(QString{});
    ends.terminal.ConnectOrDisconnect(true, unused);
    ASSERT_EQ(Parts(ends.terminal).Status().LinkState, SerialOnline);
    ASSERT_EQ(ends.dialogs.inputs.size(), 1u);
    EXPECT_EQ(ends.dialogs.inputs[0].prompt, QStringLiteral("enter <port>:<baud>"));
    // the server looks for a holder of the slave every 100 ms
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000, 5)) << ends.Screen();
    EXPECT_TRUE(ends.Shows("*** TARNWICK DEMO BASIC ***"));
    ends.Type("PRINT 2+2\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("\n 4\nREADY\n"); }, 1000)) << ends.Screen();
    ends.Type("PRINT \"LEFT UNREAD\"\r");
    ends.server.Service(0);

    // DISCONNECT ends the session; the next CONNECT meets a fresh machine,
    // not what the last one did not read
    ends.terminal.ConnectOrDisconnect(false, unused);
    ASSERT_EQ(Parts(ends.terminal).Status().LinkState, Offline);
    ASSERT_TRUE(WaitFor([&] {
        ends.server.Service(0);
        return !ends.server.Connected();
    }));
    ends.terminal.Clear(Terminal::ClearCommand::TextLayer);
    ends.dialogs.inputAnswers.push_back(target);
    ends.terminal.ConnectOrDisconnect(true, unused);
    ASSERT_EQ(Parts(ends.terminal).Status().LinkState, SerialOnline);
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000, 5)) << ends.Screen();
    const std::string screen = ends.Screen();
    EXPECT_EQ(screen.substr(screen.find_first_not_of('\n'), 28), "*** TARNWICK DEMO BASIC ***\n") << screen;
    EXPECT_FALSE(ends.Shows("LEFT UNREAD"));
    EXPECT_EQ(ends.server.Sessions(), 2u);
    Parts(ends.terminal).Serial().SerialClose();
}

} // namespace
