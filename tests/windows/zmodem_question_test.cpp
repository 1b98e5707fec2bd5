// The main window's ZMODEM question, when a board on a pseudo-terminal
// starts sz: a box that holds nothing up, has no default button and that no
// typed key answers (the keys go on to the board, the focus stays on the
// terminal); a click answers it, and the model closes it when the far side
// gives up.
#include "windows/Unit1.h"

#include "support/board_on_pty.h"
#include "support/terminal_rig.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

const std::string kZrqinit = "**\x18" "B00000000000000\r\x8a\x11";

class ZmodemQuestion : public ::testing::Test, protected TerminalRig {
protected:
    ZmodemQuestion() : TerminalRig({.started = false}) {}

    void SetUp() override
    {
        if (!ZmodemAvailable())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
        form = std::make_unique<TForm1>(terminal);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(board.Open());
    }
    void TearDown() override
    {
        if (form)
            terminal.CancelTransfer();
        form.reset();
    }

    // The board sends; the window's status tick polls, its drain tick drains.
    void BoardSends(std::string_view bytes)
    {
        board.pty.Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(board.pty.WaitQueued(static_cast<int>(bytes.size())));
        clock.Advance(15);
        form->Timer1Timer();
        form->Timer2Timer();
        QApplication::processEvents();
    }
    QMessageBox* Box() const
    {
        auto* box = form->findChild<QMessageBox*>(QStringLiteral("ZmodemQuestion"));
        return box && box->isVisible() ? box : nullptr;
    }

    std::unique_ptr<TForm1> form;
    BoardOnPty board{terminal};
};

TEST_F(ZmodemQuestion, HoldsNothingUpHasNoDefaultAndNoTypedKeyAnswersIt)
{
    BoardSends("rz\r" + kZrqinit);
    QMessageBox* box = Box();
    ASSERT_TRUE(box) << "asked";
    EXPECT_EQ(box->text().toStdString(), "The far side is sending files by ZMODEM. Receive them?");
    EXPECT_EQ(box->parentWidget(), form.get());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->defaultButton(), nullptr);
    ASSERT_EQ(box->buttons().size(), 2);
    for (QAbstractButton* button : box->buttons()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->text().toStdString();
        EXPECT_TRUE(button->shortcut().isEmpty()) << button->text().toStdString();
        EXPECT_FALSE(qobject_cast<QPushButton*>(button)->autoDefault()) << button->text().toStdString();
    }
    EXPECT_EQ(QApplication::activeWindow(), form.get()) << "the terminal keeps the focus";

    // Typed into the window, and even into the box: each goes to the board.
    for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(box)}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Space);
        QTest::keyClick(target, Qt::Key_Y);
        QTest::keyClick(target, Qt::Key_N);
        QTest::keyClick(target, Qt::Key_Escape);
        QApplication::processEvents();
    }
    EXPECT_EQ(Box(), box) << "no key answered it";
    EXPECT_EQ(board.Received(10), "\r yn\x1b\r yn\x1b");
    EXPECT_FALSE(terminal.MenuNow().transferring);

    // The timers go on underneath; a click on No lets the bytes go to the screen.
    form->Timer2Timer();
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "rz");
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Box(), nullptr);
    form->Timer2Timer();
    EXPECT_NE(ScreenRow(Parts(terminal).Text(), 1).find("B00000000000000"), std::string::npos)
        << ScreenRow(Parts(terminal).Text(), 1);
    EXPECT_FALSE(terminal.MenuNow().transferring);
}

TEST_F(ZmodemQuestion, YesAsksForTheFolderAndStartsTheReceive)
{
    QTemporaryDir folder;
    dialogs.folderAnswers.push_back(folder.path());
    BoardSends("rz\r" + kZrqinit);
    ASSERT_TRUE(Box());
    QTest::mouseClick(Box()->button(QMessageBox::Yes), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Box(), nullptr);
    EXPECT_TRUE(dialogs.folderAnswers.empty()) << "the folder was asked for";
    EXPECT_TRUE(terminal.MenuNow().transferring);
    ASSERT_TRUE(terminal.TransferShown());
    EXPECT_EQ(terminal.TransferShown()->title, "ZMODEM receive");
    // rz, on the window's transfer ticks, answers the held ZRQINIT with its ZRINIT.
    std::string answer;
    for (int i = 0; i < 500 && answer.size() < 4; ++i) {
        QApplication::processEvents();
        form->TimerFired(WindowTimer::TransferTick);
        answer += board.Received(4 - answer.size(), 10);
    }
    EXPECT_EQ(answer, "**\x18" "B");
}

TEST_F(ZmodemQuestion, TheFarSidesCancelClosesItUnanswered)
{
    dialogs.folderAnswers.push_back(QDir::tempPath());
    BoardSends("rz\r" + kZrqinit);
    ASSERT_TRUE(Box());
    BoardSends(std::string(8, '\x18') + std::string(10, '\b'));
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(dialogs.folderAnswers.size(), 1u) << "closing it answered nothing";
    EXPECT_FALSE(terminal.MenuNow().transferring);
}

} // namespace
