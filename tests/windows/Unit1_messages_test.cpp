// Messages parked during background work, shown by the main window in boxes
// that do not hold up the program: a USB adapter (a pseudo-terminal and the
// scripted adapter table) pulled and plugged back twice while the boxes are
// left open, and the program still draws and answers what the board sends.
#include "windows/Unit1.h"

#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

const AdapterIdentity kAdapter{QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A50285BI"),
                               QStringLiteral("1-1.2")};
// A pulled adapter's line hangs up under the serial poll's read.
const QString kLost = QStringLiteral("Serial I/O error: ");

class NoDialog final : public ConnectDialogRunner {
public:
    int Run(QString&, QString&) override { return 0; }
};

class ParkedMessages : public ::testing::Test, protected TerminalRig {
protected:
    ParkedMessages() : TerminalRig({.started = false}) {}

    void SetUp() override
    {
        form = std::make_unique<TForm1>(terminal);
        form->show();
        terminal.ToggleReconnect();
        adapters.PlugIn(board->Name(), kAdapter);
        dialogs.inputAnswers.push_back(board->Name() + QStringLiteral(":57600"));
        NoDialog none;
        terminal.ConnectOrDisconnect(true, none); // Shift+CONNECT, the target typed
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    }
    void TearDown() override
    {
        for (QMessageBox* box : OpenBoxes())
            box->done(QMessageBox::Ok);
        form.reset();
    }

    void Tick()
    {
        clock.Advance(15);
        form->Timer1Timer();
    }
    // The adapter is pulled (its line hangs up, the system forgets it) and
    // the window's ticks run as its timers would.
    void Pull()
    {
        board->CloseMaster();
        adapters.Unplug(board->Name());
        Tick();
        ASSERT_EQ(Parts(terminal).Status().LinkState, Offline);
        form->Timer2Timer();
    }
    // It comes back under a new tty name and is reopened.
    void PlugBack()
    {
        board = std::make_unique<PtyPair>();
        adapters.PlugIn(board->Name(), kAdapter);
        form->WMDeviceChange();
        Tick();
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    }
    std::vector<QMessageBox*> OpenBoxes() const
    {
        std::vector<QMessageBox*> open;
        for (QMessageBox* box : form->findChildren<QMessageBox*>())
            if (box->isVisible())
                open.push_back(box);
        return open;
    }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<PtyPair> board = std::make_unique<PtyPair>();
};

TEST_F(ParkedMessages, TwoLossesWithTheirBoxesLeftOpenHoldUpNeitherTheDrainNorTheAnswers)
{
    Pull();
    ASSERT_EQ(OpenBoxes().size(), 1u) << "the first loss is shown";
    EXPECT_TRUE(OpenBoxes()[0]->text().startsWith(kLost));
    EXPECT_EQ(OpenBoxes()[0]->parentWidget(), form.get());
    PlugBack();

    Pull();
    EXPECT_EQ(OpenBoxes().size(), 1u) << "the second message waits for the first box, not stacked on it";
    EXPECT_FALSE(terminal.DrainPending()) << "a message that waits for a box is no work for the drain tick";
    PlugBack();

    // The board talks while both messages are still the operator's.
    const std::string sent = "hello\x1b[6n";
    board->Send(std::vector<uint8_t>(sent.begin(), sent.end()));
    ASSERT_TRUE(board->WaitQueued(static_cast<int>(sent.size())));
    Tick(); // the serial poll into the ring
    EXPECT_TRUE(form->Timer(WindowTimer::SoonDrain)->isActive() || form->Timer(WindowTimer::DrainTick)->isActive());
    form->Timer2Timer();
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hello");
    EXPECT_TRUE(Parts(terminal).Ring().Empty()) << "nothing left behind";
    const std::vector<uint8_t> answer = board->Take(6);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "\x1b[1;6R") << "the cursor position request is answered";

    // Closing the first box brings the one that waited; closing that, none.
    QMessageBox* first = OpenBoxes()[0];
    first->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(form->Timer(WindowTimer::DrainTick)->isActive()) << "the waiting message is the drain tick's again";
    form->Timer2Timer();
    QApplication::processEvents();
    ASSERT_EQ(OpenBoxes().size(), 1u);
    EXPECT_NE(OpenBoxes()[0], first);
    EXPECT_TRUE(OpenBoxes()[0]->text().startsWith(kLost));
    OpenBoxes()[0]->button(QMessageBox::Ok)->click();
    form->Timer2Timer();
    QApplication::processEvents();
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(dialogs.messages.size(), 0u) << "none went through a modal dialog";
}

TEST_F(ParkedMessages, ANewerMessageReplacesOneThatWaitsForTheOpenBox)
{
    Pull();
    ASSERT_EQ(OpenBoxes().size(), 1u);
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Network I/O error: first"));
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Network I/O error: second"));
    form->Timer2Timer();
    ASSERT_EQ(OpenBoxes().size(), 1u);
    OpenBoxes()[0]->button(QMessageBox::Ok)->click();
    form->Timer2Timer();
    QApplication::processEvents();
    ASSERT_EQ(OpenBoxes().size(), 1u);
    EXPECT_EQ(OpenBoxes()[0]->text(), QStringLiteral("Network I/O error: second"));
}

} // namespace
