// The demo machine's XMODEM with the terminal's, end to end through the
// real main window: the operator types XMODEM SEND or XMODEM RECEIVE at the
// demo's READY, chooses the matching row of the "file transfer" submenu and
// answers its file dialog; the demo server runs in the test, on the same
// fake clock, at the far end of a TCP connection on 127.0.0.1.
#include "windows/Unit1.h"

#include "demo/builtin_programs.h"
#include "demo/demo_server.h"
#include "support/demo_ends.h"
#include "support/terminal_rig.h"
#include "support/transfer_wire.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class DemoXmodemThroughTheWindow : public ::testing::Test, protected TerminalRig {
protected:
    DemoXmodemThroughTheWindow()
        : TerminalRig({.startTick = 1000, .started = false}), server(MachineOptions{}, [this] { return clock.Now(); })
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(ours.isValid());
        form = std::make_unique<TForm1>(terminal);
        form->show();
        std::string error;
        ASSERT_TRUE(server.Listen("127.0.0.1:0", error)) << error;
        NetworkPage page(QString::fromStdString(server.Address()));
        terminal.ConnectOrDisconnect(false, page);
        ASSERT_TRUE(RunUntil([&] { return server.Connected() && Shows("READY"); })) << Screen();
    }

    // One turn of both ends: the server moves bytes and runs the machine;
    // the window's socket events, its drain and its transfer's ticks run.
    void Turn()
    {
        server.Service(0);
        QApplication::processEvents();
        form->TimerFired(WindowTimer::DrainTick);
        form->TimerFired(WindowTimer::TransferTick);
    }
    // Turns, the fake clock 5 ms on after each, until `done` holds; false
    // when it does not within `mostMs` of fake time.
    bool RunUntil(const std::function<bool()>& done, uint32_t mostMs = 20000)
    {
        for (uint32_t elapsed = 0; elapsed <= mostMs; elapsed += 5) {
            Turn();
            if (done())
                return true;
            clock.Advance(5);
        }
        return false;
    }

    // Keys typed into the main window, then Enter; until the demo has
    // answered with `answer` on the screen.
    bool Enter(const QString& line, std::string_view answer)
    {
        QTest::keyClicks(form.get(), line);
        QTest::keyClick(form.get(), Qt::Key_Return);
        return RunUntil([&] { return Shows(answer); });
    }

    void Choose(MenuId id)
    {
        form->PopupMenu1Popup(); // the menu's state, as when it opens
        ASSERT_TRUE(form->Item(id)->isEnabled()) << int(id);
        form->Item(id)->trigger();
    }
    bool Transferring() { return terminal.MenuNow().transferring; }

    std::string Screen() const { return ScreenText(Parts(terminal).Text()); }
    bool Shows(std::string_view text) const { return Screen().find(text) != std::string::npos; }
    std::string Ended() { return Parts(terminal).Status().PendingErrorText.Peek().toStdString(); }

    QTemporaryDir ours;
    DemoServer server;
    std::unique_ptr<TForm1> form;
};

TEST_F(DemoXmodemThroughTheWindow, AStoredProgramComesIntoAFileByReceiveByXmodem)
{
    ASSERT_TRUE(Enter(QStringLiteral("XMODEM SEND \"LONG\""), "START THE XMODEM RECEIVE NOW")) << Screen();
    const QString path = ours.filePath(QStringLiteral("long.bas"));
    dialogs.saveAnswers.push_back(path);
    Choose(MenuId::ReceiveXmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    ASSERT_TRUE(RunUntil([&] { return !Transferring(); })) << "the transfer did not end";
    EXPECT_EQ(Ended(), "");
    std::string expected = FindBuiltinProgram("LONG")->text;
    expected.resize((expected.size() + 127) / 128 * 128, '\x1a');
    EXPECT_EQ(ReadFile(path.toStdString()), expected) << "the program's text and the last block's SUB padding";
    EXPECT_TRUE(RunUntil([&] { return Shows("SENT LONG, " + std::to_string(FindBuiltinProgram("LONG")->text.size())); }))
        << Screen();
    // The demo's READY, and its line editor, are back.
    EXPECT_TRUE(Enter(QStringLiteral("PRINT 6*7"), " 42")) << Screen();
}

struct SendRow {
    const char* name;
    MenuId row;
};
void PrintTo(const SendRow& r, std::ostream* os) { *os << r.name; }

class SendToTheDemo : public DemoXmodemThroughTheWindow, public ::testing::WithParamInterface<SendRow> {};

TEST_P(SendToTheDemo, AFileSentByXmodemIsStoredAndRunsAfterLoad)
{
    // More than 1K, so that the XMODEM-1K row sends long blocks; the lines
    // end in CR LF, as an editor on a PC writes them.
    std::string file = "10 PRINT \"HELLO FROM A FILE\"\r\n20 FOR I=1 TO 3: PRINT I*I: NEXT I\r\n30 END\r\n";
    for (int line = 100; line < 1700; line += 50)
        file += std::to_string(line) + " REM PADDING TO MAKE THE FILE LONGER THAN ONE LONG BLOCK\r\n";
    ASSERT_GT(file.size(), 1024u);
    const QString path = ours.filePath(QStringLiteral("hello.bas"));
    WriteFile(path.toStdString(), file);

    ASSERT_TRUE(Enter(QStringLiteral("XMODEM RECEIVE \"hello\""), "START THE XMODEM SEND NOW")) << Screen();
    dialogs.openAnswers.push_back(path);
    Choose(GetParam().row);
    ASSERT_TRUE(Transferring()) << Ended();
    // The demo asked with C before the terminal listened: it asks again 3 s later.
    ASSERT_TRUE(RunUntil([&] { return !Transferring(); })) << "the transfer did not end";
    EXPECT_EQ(Ended(), "");
    ASSERT_TRUE(RunUntil([&] { return Shows("RECEIVED HELLO: 35 LINES. LOAD \"HELLO\" TAKES IT IN"); })) << Screen();

    std::string kept = file;
    std::erase(kept, '\r');
    ASSERT_NE(server.Session()->Interpreter().Stored().Find("HELLO"), nullptr);
    EXPECT_EQ(*server.Session()->Interpreter().Stored().Find("HELLO"), kept);

    ASSERT_TRUE(Enter(QStringLiteral("LOAD \"HELLO\""), "LOADED HELLO: 35 LINES")) << Screen();
    ASSERT_TRUE(Enter(QStringLiteral("LIST -20"), "20 FOR I=1 TO 3: PRINT I*I: NEXT I")) << Screen();
    EXPECT_TRUE(Shows("10 PRINT \"HELLO FROM A FILE\"")) << Screen();
    ASSERT_TRUE(Enter(QStringLiteral("RUN"), "HELLO FROM A FILE\n 1\n 4\n 9\nREADY")) << Screen();
}

INSTANTIATE_TEST_SUITE_P(Rows, SendToTheDemo, ::testing::Values(
    SendRow{"Xmodem", MenuId::SendXmodem},
    SendRow{"Xmodem1K", MenuId::SendXmodem1K}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoXmodemThroughTheWindow, EscInTheWindowCancelsAndTheDemoSaysSo)
{
    ASSERT_TRUE(Enter(QStringLiteral("XMODEM SEND \"LONG\""), "START THE XMODEM RECEIVE NOW")) << Screen();
    dialogs.saveAnswers.push_back(ours.filePath(QStringLiteral("cut.bas")));
    Choose(MenuId::ReceiveXmodem);
    ASSERT_TRUE(Transferring());
    dialogs.messageAnswers = {MsgResult::Yes};
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(RunUntil([&] { return !Transferring(); }));
    EXPECT_NE(Ended().find("cancelled"), std::string::npos) << Ended();
    EXPECT_TRUE(RunUntil([&] { return Shows("?TRANSFER CANCELLED ERROR"); })) << Screen();
    EXPECT_TRUE(Enter(QStringLiteral("PRINT 6*7"), " 42")) << Screen();
}

} // namespace
