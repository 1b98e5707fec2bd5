// The real dialogs behind the Dialogs seam: a message box shows its help
// beneath the message, and the manual font's dialog offers monospaced fonts
// alone, opened on the regular style of the family.
#include "windows/qt_dialogs.h"

#include "link/paste_pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFileDialog>
#include <QFile>
#include <QFontDialog>
#include <QTemporaryDir>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the message box that is about to open: reads it, then presses OK.
struct BoxSeen {
    QString text;
    QString informative;
    // Starts as AutoText, which is not the PlainText the tests expect, so a box that was never
    // read fails the format check instead of passing by default.
    Qt::TextFormat format = Qt::AutoText;
};

// MessageDlg does not return until the box is answered, so the reader has to be queued before the
// call. The zero timer then fires from the event loop that the open box runs, where the box is the
// active modal widget. The timer fires once only, and `seen` is filled by reference before
// MessageDlg returns.
BoxSeen ShowAndRead(const QString& text, const QString& help)
{
    BoxSeen seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Everything is copied out before the click, since the click ends the box and `box` must
        // not be used after it.
        seen = {box->text(), box->informativeText(), box->textFormat()};
        box->button(QMessageBox::Ok)->click();
    });
    QtDialogs dialogs;
    EXPECT_EQ(dialogs.MessageDlg(text, MsgType::Error, MsgButtons::Ok, help), MsgResult::Ok);
    return seen;
}

TEST(QtDialogsMessage, TheHelpStandsBeneathTheMessageWithItsLineBreaks)
{
    // Both texts go in with a bare carriage return as the line break. The box must hold a line
    // feed in its place, with the double blank and the indentation of the command kept as they
    // were.
    const BoxSeen seen = ShowAndRead(QStringLiteral("Serial I/O error: CreateFile failed\r(13)  \"Permission denied\""),
                                     QStringLiteral("Add yourself to the group:\r    sudo usermod -aG dialout $USER"));
    EXPECT_EQ(seen.text, QStringLiteral("Serial I/O error: CreateFile failed\n(13)  \"Permission denied\""));
    EXPECT_EQ(seen.informative, QStringLiteral("Add yourself to the group:\n    sudo usermod -aG dialout $USER"));
    EXPECT_EQ(seen.format, Qt::PlainText) << "a device name may hold '<'";
}

TEST(QtDialogsMessage, WithoutHelpThereIsNoSecondText)
{
    const BoxSeen seen = ShowAndRead(QStringLiteral("invalid scroll value (+1,-1 required)"), QString());
    EXPECT_EQ(seen.text, QStringLiteral("invalid scroll value (+1,-1 required)"));
    EXPECT_TRUE(seen.informative.isEmpty());
}

// The window the next message box stands over, once it is shown and answered.
std::optional<QWidget*> ParentOfTheBox(QtDialogs& dialogs)
{
    // Two kinds of nothing are kept apart: an empty optional means no message box was found, while
    // an optional holding nullptr means a box was seen that has no parent. The tests compare
    // against the second, so a box that never appeared cannot pass for one that stands alone.
    std::optional<QWidget*> parent;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.MessageDlg(QStringLiteral("Serial I/O error: CreateFile failed"), MsgType::Error, MsgButtons::Ok);
    return parent;
}

TEST(QtDialogsMessage, WhileNoWindowIsActiveItStandsOverTheMainWindow)
{
    QWidget main;
    main.resize(640, 300);
    main.show();
    QApplication::setActiveWindow(nullptr); // as at start, before the window manager gives the focus
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QtDialogs dialogs;
    EXPECT_EQ(ParentOfTheBox(dialogs), std::optional<QWidget*>(nullptr)) << "no main window named: alone";
    dialogs.SetMainWindow(&main);
    // Cleared again before each box, because showing and closing the one before may have changed
    // which window is active, and this test is about none being active.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(ParentOfTheBox(dialogs), std::optional<QWidget*>(&main));
    main.hide();
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(ParentOfTheBox(dialogs), std::optional<QWidget*>(nullptr)) << "a hidden window is nothing to stand over";
}

TEST(QtDialogsMessage, WhileAnotherWindowIsActiveItStillStandsOverTheMainWindow)
{
    QWidget main;
    main.show();
    // A window of its own despite its parent, because of the Dialog flag. It is declared after
    // `main` so that it is destroyed first; the other way round `main` would delete a child that
    // lives on the stack.
    QWidget commandWindow(&main, Qt::Dialog);
    commandWindow.show();
    QApplication::setActiveWindow(&commandWindow);
    ASSERT_EQ(QApplication::activeWindow(), &commandWindow);
    QtDialogs dialogs;
    dialogs.SetMainWindow(&main);
    EXPECT_EQ(ParentOfTheBox(dialogs), std::optional<QWidget*>(&main))
        << "over the command window it would be kept in front of that alone";
}

// The README's own examples/spiral.bas must show when the paste dialog opens,
// without the operator first picking another filter.
TEST(QtDialogsFile, ThePasteDialogOpensOnBasicProgramsAndTextInEitherCase)
{
    QTemporaryDir dir;
    // Three names the first filter must list, with the extension in either case, and two it must
    // leave out: an image and a file with no extension.
    for (const char* name : {"spiral.bas", "OLD.BAS", "notes.txt", "picture.png", "README"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString filter;
    QStringList filters;
    QStringList shown;
    // A repeating timer, unlike the single shot used for message boxes, because the first look may
    // come before the folder's files are in the list.
    QTimer look;
    int looks = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filter = dialog->selectedNameFilter();
        filters = dialog->nameFilters();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // Each look reads the list again from its first row. Without the clearing, one file seen
        // on three looks would count as three and end the wait too early.
        shown.clear();
        // Rows are counted beneath the view's root index, which is the folder on show; the model's
        // own top level is not that folder.
        if (list && list->model())
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
        // The folder is read in the background: until its files are listed.
        if (shown.size() >= 3 || ++looks > 200)
            dialog->reject();
    });
    look.start(10);
    QtDialogs dialogs;
    // The dialog was rejected, so no file name may come back. The timer is already running here,
    // as this call blocks until the dialog closes.
    EXPECT_FALSE(dialogs.OpenFileName({QStringLiteral("txt"), PasteFileFilter(), dir.path()}));
    EXPECT_EQ(filter, QStringLiteral("BASIC and text files (*.bas *.BAS *.txt)"));
    // Sorting makes the comparison independent of the view's order. It is case-sensitive, so
    // OLD.BAS comes before the lower-case names.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("OLD.BAS"), QStringLiteral("notes.txt"), QStringLiteral("spiral.bas")}));
    ASSERT_EQ(filters.size(), 5);
    EXPECT_EQ(filters.last(), QStringLiteral("All files (*)"));
}

TEST(QtDialogsFont, OffersMonospacedFamiliesAloneOpenedOnTheRegularStyle)
{
    QFont initial(QStringLiteral("DejaVu Sans Mono"), 12);
    initial.setBold(true); // a bold display font must still open on the regular style
    initial.setItalic(true);
    const auto dialog = MonospacedFontDialog(initial, nullptr);
    EXPECT_TRUE(dialog->testOption(QFontDialog::MonospacedFonts));
    // Qt's own dialog is needed for the family list to be found among its child widgets further
    // down.
    EXPECT_TRUE(dialog->testOption(QFontDialog::DontUseNativeDialog));

    const QFont current = dialog->currentFont();
    EXPECT_EQ(current.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(current.weight(), QFont::Normal);
    EXPECT_FALSE(current.italic());
    EXPECT_EQ(current.pointSize(), 12);

    // The first list of the dialog is its families.
    const QList<QListView*> lists = dialog->findChildren<QListView*>();
    ASSERT_FALSE(lists.isEmpty());
    const QAbstractItemModel* families = lists.first()->model();
    // An empty list would let the loop below pass without checking a single family.
    ASSERT_GT(families->rowCount(), 0);
    for (int row = 0; row < families->rowCount(); ++row) {
        const QString family = families->index(row, 0).data().toString();
        EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
    }
    EXPECT_FALSE(families->match(families->index(0, 0), Qt::DisplayRole, QStringLiteral("DejaVu Sans Mono")).isEmpty());
    // The match must be exact: the default looks for a prefix, and "DejaVu Sans" would then find
    // "DejaVu Sans Mono", which is rightly in the list.
    EXPECT_TRUE(families->match(families->index(0, 0), Qt::DisplayRole, QStringLiteral("DejaVu Sans"), 1,
                                Qt::MatchExactly)
                    .isEmpty())
        << "the proportional face is not offered";
}

TEST(QtDialogsFont, TheRegularStyleOfAFamilyIsItsUprightNormalWeight)
{
    // One monospaced and one proportional family, so the rule does not depend on the pitch.
    for (const QString& family : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Sans")}) {
        SCOPED_TRACE(family.toStdString());
        QFont bold(family);
        bold.setBold(true);
        bold.setStyle(QFont::StyleOblique);
        const QFont regular = RegularStyleOf(bold);
        ASSERT_FALSE(regular.styleName().isEmpty());
        // The style name is looked up in the font database and the resulting face is judged, not
        // the name itself, since families name their regular style differently, for example Book
        // or Regular.
        const QFont face = QFontDatabase::font(family, regular.styleName(), 12);
        EXPECT_EQ(face.weight(), QFont::Normal) << regular.styleName().toStdString();
        EXPECT_EQ(face.style(), QFont::StyleNormal) << regular.styleName().toStdString();
    }
}

} // namespace
