// The command window, headless: its caption and layout, the trace mirrored
// into RichEdit1 (also after trimming), hiding on close, the status label.
#include "windows/Unit2.h"

#include "base/command_trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// What RichEdit1 shows, one string per line (an empty document shows none).
QStringList ShownLines(const TForm2& form)
{
    const QTextDocument* doc = form.RichEdit1->document();
    // A QTextDocument has at least one block even when nothing was written to it, so without this
    // test an empty window would read as one empty line and not match an empty trace.
    if (doc->blockCount() == 1 && doc->firstBlock().text().isEmpty())
        return {};
    QStringList lines;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// Gives the expected side of the comparisons: the trace's own lines, put through the same
// ShownText that makes control bytes visible, so that a difference from ShownLines means the
// mirroring went wrong and not the spelling of a byte.
QStringList TraceLines(const CommandTrace& trace)
{
    QStringList lines;
    for (const std::string& line : trace.Lines())
        lines << TForm2::ShownText(line);
    return lines;
}

class Form2Test : public ::testing::Test {
protected:
    void TearDown() override { form.hide(); }

    // Declared before the form, which is built on it and switches its Shown flag: members are
    // destroyed in reverse order, so the trace outlives the window.
    CommandTrace trace;
    TForm2 form{trace};
};

TEST_F(Form2Test, IsASmallWindowWithOnlyMoveAndClose)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("VT and GFX  Commands"));
    EXPECT_EQ(form.objectName(), QStringLiteral("Form2"));
    const Qt::WindowFlags flags = form.windowFlags();
    // Qt::Dialog is made of several bits, one of them shared with an ordinary window, so the type
    // bits are masked out and compared whole. A plain AND would accept other window types too.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.isVisible()); // created hidden

    EXPECT_EQ(form.Label1->geometry(), QRect(0, 0, form.width(), 13));
    EXPECT_EQ(form.Label1->font().pixelSize(), 11);
    const QFontMetrics metrics(form.Label1->font());
    // A narrow and a wide letter with the same advance show that the font is fixed-pitch, whatever
    // family the machine supplies.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    // The list begins at 16, three pixels below the 13-pixel label, and 16 + 137 gives the
    // starting height of 153 checked in the next test.
    EXPECT_EQ(form.RichEdit1->geometry(), QRect(0, 16, form.width(), 137));
    EXPECT_TRUE(form.RichEdit1->isReadOnly());
    EXPECT_EQ(form.RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.RichEdit1->font().pixelSize(), 11);
}

TEST_F(Form2Test, StartsAtLeastAsLargeAsDesignedAndWideEnoughForItsTitle)
{
    // The width is only a lower bound, since it may grow to hold the caption in the machine's
    // font; the height does not depend on that and is exact.
    EXPECT_GE(form.width(), 241);
    EXPECT_EQ(form.height(), 153);
    QFont titleFont = QGuiApplication::font();
    titleFont.setBold(true);
    EXPECT_GT(form.width(), QFontMetrics(titleFont).horizontalAdvance(form.windowTitle()))
        << "the title bar has room for the whole caption";
    EXPECT_EQ(form.minimumSize(), form.size()) << "it is never made smaller than that";
}

TEST_F(Form2Test, CanBeMadeLargerAndTheListGrowsWithIt)
{
    form.Item9Click();
    // Equal minimum and maximum sizes are what a fixed-size window has, and a resize would then
    // have no effect.
    EXPECT_NE(form.minimumSize(), form.maximumSize()) << "not a fixed size";
    form.resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(640, 480));
    EXPECT_EQ(form.Label1->geometry(), QRect(0, 0, 640, 13));
    EXPECT_EQ(form.RichEdit1->geometry(), QRect(0, 16, 640, 480 - 16));

    // more lines fit: the list shows more of the trace without scrolling
    for (int i = 0; i < 200; ++i)
        trace.TracePass(TraceKind::Esc, "[K");
    form.SyncTrace();
    QApplication::processEvents();
    // The page step of a QPlainTextEdit's vertical bar follows the number of lines that fit, so it
    // stands for the visible height. It is read before the window shrinks, for comparison
    // afterwards.
    const int large = form.RichEdit1->verticalScrollBar()->pageStep();
    form.resize(form.minimumSize());
    QApplication::processEvents();
    EXPECT_GT(large, form.RichEdit1->verticalScrollBar()->pageStep());
    // Shrinking must not leave the view in the middle of the list: the newest line is still at the
    // bottom.
    EXPECT_EQ(form.RichEdit1->verticalScrollBar()->value(), form.RichEdit1->verticalScrollBar()->maximum());
}

TEST_F(Form2Test, ALineOfTraceIsReadableWithoutScrollingAtTheStartingSize)
{
    form.Item9Click();
    trace.TracePass(TraceKind::Esc, "[24;80H");
    form.SyncTrace();
    QApplication::processEvents();
    ASSERT_EQ(ShownLines(form).size(), 1);
    // The line is 26 characters, "000001  PASS: <ESC>[24;80H". A maximum of 0 means that the
    // horizontal bar has nowhere to go, so the whole line fits.
    EXPECT_EQ(form.RichEdit1->horizontalScrollBar()->maximum(), 0) << ShownLines(form).front().toStdString();
}

TEST_F(Form2Test, OpensWithoutTakingTheKeyboard)
{
    EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(Form2Placement, OpensCentredOnTheMainWindowTheFirstTimeAndWhereItWasAfter)
{
    // Declared before the form because it is the form's parent: the form is destroyed first and
    // takes itself off the parent's child list. The other way round, the parent would delete an
    // object on the stack.
    QWidget main;
    main.setGeometry(40, 60, 640, 400);
    main.show();
    CommandTrace trace;
    TForm2 form(trace, &main);
    EXPECT_TRUE(form.isWindow()) << "a window of its own, not a control of the main window";
    EXPECT_EQ(form.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);

    form.Item9Click();
    EXPECT_EQ(form.geometry().center(), main.geometry().center());

    const QPoint moved = form.pos() + QPoint(50, 30); // as the operator drags it
    // The new place differs from the centred one, so a form that centred itself at each opening
    // would fail the comparison below.
    form.move(moved);
    form.close();
    form.Item9Click();
    EXPECT_EQ(form.pos(), moved);
    form.hide();
}

TEST_F(Form2Test, OpeningStartsTheTraceAndClosingHidesAndKeepsTheLines)
{
    trace.TracePass(TraceKind::Esc, "[H"); // closed: not recorded
    form.Item9Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(trace.Shown);
    trace.TracePass(TraceKind::Esc, "[2J");
    trace.TraceFail(TraceKind::Dle, "Q");
    form.SyncTrace();

    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(trace.Shown);
    trace.TracePass(TraceKind::Esc, "[K"); // closed again: not recorded
    form.SyncTrace();
    // Numbering counts recorded lines only: the "[H" sent before opening took no number, so "[2J"
    // is 000001. In the same way the "[K" sent after closing leaves 000003 free for the next line.
    EXPECT_EQ(ShownLines(form), (QStringList{"000001  PASS: <ESC>[2J", "000002  FAIL: <DLE>Q"}));

    form.Item9Click();
    trace.TracePass(TraceKind::Esc, "[0m");
    form.SyncTrace();
    EXPECT_EQ(ShownLines(form).last(), QStringLiteral("000003  PASS: <ESC>[0m"));
    EXPECT_EQ(ShownLines(form).size(), 3);
}

TEST_F(Form2Test, HidingByAnyRouteStopsTheTrace)
{
    // Shown directly, without Item9Click, so the trace flag has to follow the window's visibility
    // itself and not the menu command or the close event.
    form.show();
    EXPECT_TRUE(trace.Shown);
    form.hide();
    EXPECT_FALSE(trace.Shown);
}

TEST_F(Form2Test, MirrorsTheTraceThroughTrimmingAndSeparators)
{
    form.Item9Click();
    // several syncs of different sizes, as drain ticks of different loads
    // would make, then a separator, then enough lines to trim it away
    const int bursts[] = {1, 7, 300, 0, 900, 2};
    for (const int n : bursts) {
        for (int i = 0; i < n; ++i)
            trace.TracePass(TraceKind::Dle, "L1,2,3,4");
        form.SyncTrace();
        // Stops at the first mismatch, because each later burst builds on the document as this
        // sync left it. The burst of 0 checks a sync with nothing new.
        ASSERT_EQ(ShownLines(form), TraceLines(trace)) << "after a burst of " << n;
    }
    trace.AddSeparator();
    form.SyncTrace();
    // The bursts add up to 1210 lines, of which 1001 are left; the separator adds its two lines
    // without trimming, which makes 1003.
    EXPECT_EQ(ShownLines(form).size(), 1003);
    EXPECT_EQ(ShownLines(form).mid(1001), (QStringList{"________________________", ""}));
    trace.TraceFail(TraceKind::Esc, "[?");
    form.SyncTrace();
    EXPECT_EQ(ShownLines(form), TraceLines(trace));
    // The next traced line trims again: 1003 + 1 comes back to 1001, so the three oldest lines go
    // while the separator near the end stays.
    EXPECT_EQ(ShownLines(form).size(), 1001);

    // more lines than the cap between two looks: the view starts over right
    for (int i = 0; i < 2500; ++i)
        trace.TracePass(TraceKind::Esc, "M");
    // None of the lines shown at the last sync is left in the trace, so there is no common part to
    // append to and the whole text has to be replaced.
    form.SyncTrace();
    EXPECT_EQ(ShownLines(form), TraceLines(trace));
}

TEST_F(Form2Test, EmptySeparatorLineIsALineOfItsOwn)
{
    trace.AddSeparator(); // added while the window is closed
    form.Item9Click();
    // The separator is recorded even while the window is closed, unlike a traced sequence, and
    // opening alone brings it into the view: no SyncTrace is called here.
    EXPECT_EQ(ShownLines(form), (QStringList{"________________________", ""}));
    trace.TracePass(TraceKind::Esc, "[H");
    form.SyncTrace();
    // The new line must come after the empty one. Appending that wrote into the last block because
    // it was empty would lose a line and put the view out of step with the trace.
    EXPECT_EQ(ShownLines(form), (QStringList{"________________________", "", "000001  PASS: <ESC>[H"}));
}

TEST_F(Form2Test, ShowsTheLastLineAfterEachSync)
{
    form.Item9Click();
    for (int i = 0; i < 200; ++i)
        trace.TracePass(TraceKind::Esc, "[K");
    form.SyncTrace();
    QApplication::processEvents();
    const QScrollBar* bar = form.RichEdit1->verticalScrollBar();
    // Makes sure there is something to scroll; otherwise the next check would pass with both
    // values at 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Form2Test, SyncWithoutNewLinesLeavesTheDocumentAlone)
{
    form.Item9Click();
    trace.TracePass(TraceKind::Esc, "[H");
    form.SyncTrace();
    int changes = 0;
    QObject::connect(form.RichEdit1->document(), &QTextDocument::contentsChange, [&] { ++changes; });
    for (int i = 0; i < 100; ++i)
        form.SyncTrace();
    EXPECT_EQ(changes, 0);
    for (int i = 0; i < 1500; ++i)
        trace.TracePass(TraceKind::Esc, "[J");
    form.SyncTrace();
    // 1 + 1500 lines exceed what the trace keeps, so old lines are removed and new ones added, yet
    // the document may report a single change. Separate edits would each raise the signal and lay
    // the text out again.
    EXPECT_EQ(changes, 1); // trimming and appending in one batch
}

TEST_F(Form2Test, RawSequenceBytesAreShownVisibly)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    // A control byte is shown as the symbol at 0x2400 plus its value, so 0x1B becomes 0x241B; 0x7F
    // has its own symbol at 0x2421. Bytes from 0x80 up are shown as the character of the same
    // number and not decoded as UTF-8. The second case gives its length, 5, because it ends in a
    // NUL that a plain C string would drop.
    const Case cases[] = {
        {"[2J", QStringLiteral("[2J")},
        {std::string("\x1b\r\n\t\0", 5), QString(QChar(0x241B)) + QChar(0x240D) + QChar(0x240A) + QChar(0x2409) +
                                              QChar(0x2400)},
        {"\x7f", QString(QChar(0x2421))},
        {"\xe9\xff\x80", QString(QChar(0xE9)) + QChar(0xFF) + QChar(0x80)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TForm2::ShownText(c.bytes), c.shown);

    // a control byte inside a trace line stays on that line
    form.Item9Click();
    trace.TraceFail(TraceKind::Esc, std::string("[1\r\n", 4));
    form.SyncTrace();
    EXPECT_EQ(ShownLines(form), QStringList{QStringLiteral("000001  FAIL: <ESC>[1") + QChar(0x240D) + QChar(0x240A)});
}

TEST_F(Form2Test, StatusLabelIsRepaintedOnlyWhenItsTextChanges)
{
    form.Item9Click();
    form.SetStatusText(QStringLiteral("FG07 BG00 T01 B24 M0"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("FG07 BG00 T01 B24 M0"));
    // Lets the paint for the first text happen before the counter is installed, so that it is not
    // counted below.
    QApplication::processEvents();

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            // Returning false passes the event on, so the label still paints itself while it is
            // being counted.
            return false;
        }
    } counter;
    form.Label1->installEventFilter(&counter);
    for (int i = 0; i < 50; ++i)
        form.SetStatusText(QStringLiteral("FG07 BG00 T01 B24 M0"));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    form.SetStatusText(QStringLiteral("FG02 BG00 T01 B24 M1"));
    QApplication::processEvents();
    // At least one and not exactly one, since Qt may split or repeat a repaint for reasons of its
    // own.
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("FG02 BG00 T01 B24 M1"));
}

} // namespace
