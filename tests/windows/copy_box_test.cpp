/*
 * Exercises the copy view: a read-only text box laid over the terminal screen so that its
 * characters can be selected and copied. The fixture draws bytes into the terminal's text layer,
 * has the terminal model take its text, and hands that text and the current font to the box. Tests
 * then check the box's look and placement, that later output leaves it unchanged, and that closing
 * empties it. A derived fixture starts with the box open and everything selected, and compares
 * what each way of copying leaves on the clipboard.
 */
#include "windows/copy_box.h"

#include "support/terminal_rig.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace {

class CopyViewTest : public ::testing::Test, protected TerminalRig {
protected:
    // Set up as the main window does: a borderless read-only box, hidden,
    // with its hint, over the layers of a shown window.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by `window`, which is declared first because its pointer is needed here and whose
    // destruction deletes the box.
    QPlainTextEdit* memo = new QPlainTextEdit(window.get());

    void SetUp() override
    {
        memo->setFrameStyle(QFrame::NoFrame);
        memo->setReadOnly(true);
        memo->setToolTip(QStringLiteral("the window's hint"));
        // Starting disabled and hidden makes the later checks meaningful: opening itself has to
        // enable and show the box.
        memo->setEnabled(false);
        memo->hide();
        window->resize(1000, 500);
        window->show();
        // The box can hold keyboard focus only in an active window, so activation is requested and
        // its events are processed before a test opens the view.
        window->activateWindow();
        QApplication::processEvents();
        // The clipboard is shared by the whole process; text left by an earlier test could
        // otherwise satisfy a check here.
        QGuiApplication::clipboard()->clear();
    }

    // Columns and rows count from 1. The cast keeps bytes above 0x7F positive where char is
    // signed: 0xC9 arrives as 201, not -55.
    void Put(int column, int row, std::string_view bytes)
    {
        for (const char c : bytes)
            Parts(terminal).Text().DrawCell(column++, row, static_cast<uint8_t>(c));
    }

    // Opened as the main window opens it: the model takes the snapshot.
    void Open() { CopyView::Open(*memo, Parts(terminal).Font(), terminal.OpenCopyView().text); }

    // Follows Qt's order for a real key: the ShortcutOverride offer, then press and release.
    // sendEvent delivers synchronously, so events on the stack are enough.
    void PressCtrlC()
    {
        QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        QApplication::sendEvent(memo, &over);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        QApplication::sendEvent(memo, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        QApplication::sendEvent(memo, &release);
    }
};

TEST_F(CopyViewTest, OpeningFillsAndShowsTheBoxOverTheLayers)
{
    // Chosen before opening, since the box takes its font and size from the terminal's font at
    // that moment.
    terminal.ApplyFontChoice(FontItem::Preset12);
    Put(1, 1, "READY");
    Put(1, 2, std::string(80, '#'));
    Put(3, 24, "\xc9\xcd\xbb");

    Open();

    EXPECT_TRUE(CopyView::IsOpen(*memo));
    EXPECT_TRUE(terminal.CopyViewShown());
    EXPECT_TRUE(memo->isVisible());
    EXPECT_TRUE(memo->isEnabled());
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(memo->hasFocus()) << "Ctrl+C reaches the box at once";
    // 80 columns of 12 pixels by 24 rows of 16.
    EXPECT_EQ(memo->size(), QSize(960, 384));
    EXPECT_EQ(memo->toPlainText(), CopyViewText(Parts(terminal).Text(), Parts(terminal).Font()).text);
    EXPECT_EQ(memo->document()->blockCount(), 24);
    // Drawn from column 3, so two spaces lead and no blanks trail. The untouched rows between
    // still count as lines, which keeps this one the 24th.
    EXPECT_EQ(memo->document()->lastBlock().text(), QStringLiteral("  ╔═╗"));

    const QFont shown = memo->font();
    EXPECT_EQ(shown.family(), Parts(terminal).Font().QtFont().family());
    EXPECT_FALSE(shown.bold());
    EXPECT_FALSE(shown.italic());
    EXPECT_FALSE(shown.underline());
    EXPECT_FALSE(shown.strikeOut());
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->toolTip(), QStringLiteral("the window's hint"));

    // No inner margins: the first character starts at the box's top left.
    EXPECT_EQ(memo->document()->documentMargin(), 0);
    // The viewport covering the whole box means that no frame or margin shifts the text off the
    // cells beneath.
    EXPECT_EQ(memo->viewport()->geometry(), memo->rect());
    QTextCursor first(memo->document());
    const QRect caret = memo->cursorRect(first);
    EXPECT_LE(caret.left(), 0);
    EXPECT_EQ(caret.top(), 0);

    // Characters sit over their cells: the 80th column of row 2 and row 24.
    QTextCursor lastColumn(memo->document()->findBlockByNumber(1));
    // From the line's start, 79 steps put the caret before the 80th character, expected near x =
    // 948. Row 2 was filled with 80 characters to allow this.
    lastColumn.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 79);
    EXPECT_NEAR(memo->cursorRect(lastColumn).left(), 79 * 12, 2);
    const QTextCursor lastRow(memo->document()->lastBlock());
    EXPECT_LE(memo->cursorRect(lastRow).bottom(), 384);
}

TEST_F(CopyViewTest, TheViewIsASnapshot)
{
    Put(1, 1, "before");
    Open();
    const QString shown = memo->toPlainText();
    Parts(terminal).Text().SetCursor(1, 1);
    for (const char c : std::string_view("after the view opened\r\nmore"))
        Parts(terminal).Text().PutChar(static_cast<uint8_t>(c));
    // Proves that the terminal's screen did change, without which the unchanged box would show
    // nothing.
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 1), 'a');
    EXPECT_EQ(memo->toPlainText(), shown);
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("before\n")));
}

TEST_F(CopyViewTest, ClosingEmptiesDisablesAndHidesTheBox)
{
    Put(1, 1, "text");
    Open();
    CopyView::Close(*memo);
    EXPECT_FALSE(CopyView::IsOpen(*memo));
    EXPECT_FALSE(memo->isVisible());
    EXPECT_FALSE(memo->isEnabled());
    EXPECT_TRUE(memo->toPlainText().isEmpty());

    // A second opening shows the screen as it is then.
    Put(1, 1, "TEXT");
    // The same four cells were overwritten while the box was closed, so text kept from the first
    // opening would fail here.
    Open();
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("TEXT\n")));
}

class CopyViewClipboardTest : public CopyViewTest {
protected:
    // 24 rows are joined by 23 line feeds: one after the first row, 22 after the second, none
    // after the last. Trailing blanks are left out, and the terminal's bytes appear as Unicode,
    // 0x82 as é and 0x81 as ü.
    const QString expected = QStringLiteral("┌───┐\n│ é ü") + QString(22, QLatin1Char('\n'));

    void SetUp() override
    {
        // The base setup comes first: it shows the window and clears the clipboard before the box
        // is opened and selected.
        CopyViewTest::SetUp();
        Put(1, 1, "\xda\xc4\xc4\xc4\xbf");
        Put(1, 2, "\xb3 \x82 \x81");
        Open();
        memo->selectAll();
    }
};

TEST_F(CopyViewClipboardTest, CtrlCPutsTheCharactersShownOnTheClipboardAsPlainText)
{
    PressCtrlC();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), expected);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")}) << "no HTML in the box's colours";
}

TEST_F(CopyViewClipboardTest, TheBoxsOwnCopyGivesTheSameText)
{
    memo->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(CopyViewClipboardTest, TheContextMenuCopyIsPlainTextToo)
{
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(CopyView::ContextMenu(*memo));
    QAction* copy = nullptr;
    for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("edit-copy"))
            copy = action;
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), expected);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
}

TEST_F(CopyViewClipboardTest, APartOfALineCopiesJustThatPart)
{
    // Block numbers start at 0, so this is row 2. Two steps pass "│ ", then three with the anchor
    // kept select "é ü".
    QTextCursor cursor(memo->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 3);
    memo->setTextCursor(cursor);
    PressCtrlC();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("é ü"));
}

TEST_F(CopyViewClipboardTest, CtrlCWithNothingSelectedLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Moving without keeping the anchor drops the selection made in SetUp.
    memo->moveCursor(QTextCursor::Start);
    PressCtrlC();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
}

} // namespace
