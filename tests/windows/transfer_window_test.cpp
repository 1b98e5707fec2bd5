// A file transfer through the real main window: started from the menu, its
// progress in the window beside the main one, the Cancel button, and the
// window gone when it ends. The far end is our own YMODEM receiver on a
// TCP connection.
#include "windows/Unit1.h"
#include "windows/transfer_window.h"

#include "support/remote_end.h"
#include "support/terminal_rig.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The far end's writes, onto the server's socket.
class SocketLink final : public TransferLink {
public:
    explicit SocketLink(RemoteEnd& remote) : remote_(remote) {}
    bool Write(std::string_view bytes) override
    {
        return remote_.Peer().write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    }

private:
    RemoteEnd& remote_;
};

class TransferThroughTheWindow : public ::testing::Test, protected TerminalRig {
protected:
    TransferThroughTheWindow() : TerminalRig({.startTick = 1000, .started = false}) {}

    void SetUp() override
    {
        ASSERT_TRUE(ours.isValid() && theirs.isValid());
        form = std::make_unique<TForm1>(terminal);
        form->show();
        ASSERT_TRUE(remote.ConnectNetwork());
        far.emplace(true, theirs.path().toStdString(), "", link, clock);
        far->Start();
    }
    TransferWindow* Progress() { return form->findChild<TransferWindow*>(); }
    // The far end fed what has arrived; the event loop run a little, and the
    // terminal's clock moved on a millisecond with the transfer's tick, as
    // its timer would bring it.
    void Step()
    {
        clock.Advance(1);
        form->TimerFired(WindowTimer::TransferTick);
        QApplication::processEvents();
        const QByteArray got = remote.Peer().readAll();
        if (!got.isEmpty() && far->Running())
            far->Feed(std::string_view(got.constData(), size_t(got.size())));
        remote.Peer().flush();
    }
    void Choose(MenuId id)
    {
        form->PopupMenu1Popup(); // the menu's state, as when it opens
        ASSERT_TRUE(form->Item(id)->isEnabled());
        form->Item(id)->trigger();
    }

    QTemporaryDir ours;
    QTemporaryDir theirs;
    std::unique_ptr<TForm1> form;
    RemoteEnd remote{terminal};
    SocketLink link{remote};
    std::optional<BlockReceiver> far;
};

TEST_F(TransferThroughTheWindow, TheMenuStartsItAndTheProgressWindowFollowsItToTheEnd)
{
    const std::string bytes = TestBytes(200000, 9);
    WriteFile(ours.filePath(QStringLiteral("prog.bin")).toStdString(), bytes);
    dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("prog.bin"))});
    Choose(MenuId::SendYmodem);
    ASSERT_NE(Progress(), nullptr) << "the progress window opens with the transfer";
    EXPECT_EQ(Progress()->parentWidget(), form.get());
    EXPECT_EQ(Progress()->windowTitle(), QStringLiteral("YMODEM send"));
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::CancelTransfer)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::ReceiveYmodem)->isEnabled()) << "one transfer at a time";
    bool midway = false;
    for (int i = 0; i < 20000 && far->Running(); ++i) {
        Step();
        if (!midway && Progress() && Progress()->Line(1)->text().startsWith(QStringLiteral("1024 of 200000"))) {
            midway = true;
            EXPECT_EQ(Progress()->Line(0)->text(), QStringLiteral("prog.bin"));
            EXPECT_FALSE(Progress()->isModal());
        }
    }
    for (int i = 0; i < 200 && Progress(); ++i)
        Step();
    EXPECT_TRUE(midway) << "the bytes done were shown on the way";
    EXPECT_EQ(far->State(), TransferState::Done) << far->Message();
    EXPECT_EQ(ReadFile(theirs.filePath(QStringLiteral("prog.bin")).toStdString()), bytes);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Progress(), nullptr) << "the progress window goes with the transfer";
}

TEST_F(TransferThroughTheWindow, CancelInTheProgressWindowEndsItAndTellsTheFarSide)
{
    WriteFile(ours.filePath(QStringLiteral("prog.bin")).toStdString(), TestBytes(500000, 2));
    dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("prog.bin"))});
    Choose(MenuId::SendYmodem);
    ASSERT_NE(Progress(), nullptr);
    for (int i = 0; i < 2000 && far->Progress().bytesDone < 4096; ++i)
        Step();
    Progress()->CancelButton()->click();
    for (int i = 0; i < 2000 && far->Running(); ++i) {
        Step();
        clock.Advance(20); // the cancel's wait for a quiet line
    }
    EXPECT_EQ(far->State(), TransferState::Cancelled) << far->Message();
    for (int i = 0; i < 200 && terminal.MenuNow().transferring; ++i) {
        clock.Advance(100);
        terminal.TimerFired(WindowTimer::TransferTick);
        Step();
    }
    EXPECT_FALSE(terminal.MenuNow().transferring);
    EXPECT_EQ(Parts(terminal).Status().LinkState, NetworkOnline) << "a cancel leaves the connection";
}

// The main window closed while a file arrives: the far side is told, the
// connection goes, what had arrived stays as NAME.part, and nothing waits.
TEST_F(TransferThroughTheWindow, ClosingTheWindowMidFileTellsTheFarSideAndKeepsThePart)
{
    WriteFile(theirs.filePath(QStringLiteral("big.bin")).toStdString(), TestBytes(500000, 4));
    far.reset();
    BlockSender sender(BlockProtocol::Ymodem, {theirs.filePath(QStringLiteral("big.bin")).toStdString()}, link, clock);
    dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveYmodem);
    ASSERT_TRUE(terminal.MenuNow().transferring);
    sender.Start();
    const auto feed = [&] {
        QApplication::processEvents();
        const QByteArray got = remote.Peer().readAll();
        if (!got.isEmpty() && sender.Running())
            sender.Feed(std::string_view(got.constData(), size_t(got.size())));
        sender.Tick();
        remote.Peer().flush();
    };
    for (int i = 0; i < 5000 && sender.Progress().bytesDone < 20000; ++i) {
        feed();
        clock.Advance(5);
        terminal.TimerFired(WindowTimer::TransferTick);
    }
    ASSERT_GE(sender.Progress().bytesDone, 20000);
    form->close();
    EXPECT_FALSE(terminal.MenuNow().transferring) << "closing ends the transfer at once";
    for (int i = 0; i < 2000 && sender.Running(); ++i) {
        feed();
        clock.Advance(20);
    }
    EXPECT_FALSE(sender.Running()) << "the far side was told, or lost the line";
    EXPECT_TRUE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin.part"))));
    EXPECT_FALSE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin"))));
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
}

} // namespace
