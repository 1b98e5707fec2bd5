#include "windows/Unit2.h"

#include "base/command_trace.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {
constexpr int kWidth = 241; // the least: the list and the status at their designed size
// Room a title bar takes beside the caption: the icon, the buttons and the
// margins a window manager keeps. Openbox, for one, draws minimise and
// maximise beside close even on a dialog, and cuts the caption short in less.
constexpr int kTitleBarChrome = 128;
// A line of trace as wide as most: a cursor position sequence.
constexpr char kTypicalTraceLine[] = "000000  PASS: <ESC>[24;80H";
constexpr int kLabelHeight = 13;
constexpr int kEditTop = 16;
constexpr int kEditHeight = 137;
constexpr int kFontPixels = 11;
constexpr char16_t kControlPictures = 0x2400; // U+2400 SYMBOL FOR NULL onwards
constexpr char16_t kDeletePicture = 0x2421;
} // namespace

TForm2::TForm2(CommandTrace& trace, QWidget* parent)
    : TForm2(trace, [&trace](bool shown) { trace.Shown = shown; }, parent)
{
}

TForm2::TForm2(const CommandTrace& trace, std::function<void(bool)> shown, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      trace_(trace), shown_(std::move(shown))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("VT and GFX  Commands"));
    // The main window's close ends the program; this one never does.
    setAttribute(Qt::WA_QuitOnClose, false);
    // It is watched, not typed into: opening it leaves the keys where they were.
    setAttribute(Qt::WA_ShowWithoutActivating);

    QFont uiFont = font();
    uiFont.setPixelSize(kFontPixels);
    setFont(uiFont);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kFontPixels);
    Label1->setFont(fixed);
    Label1->setGeometry(0, 0, kWidth, kLabelHeight);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(0, kEditTop, kWidth, kEditHeight);
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nobody edits the trace: an undo history would only grow with it.
    RichEdit1->setUndoRedoEnabled(false);

    // As small as designed, but never so narrow that the title bar cuts the
    // caption or that a line of trace needs the scroll bar; from there it
    // can be made as large as the operator likes.
    QFont titleFont = QGuiApplication::font();
    titleFont.setBold(true);
    const int traceWidth = RichEdit1->fontMetrics().horizontalAdvance(QLatin1String(kTypicalTraceLine)) +
                           RichEdit1->verticalScrollBar()->sizeHint().width() + 2 * RichEdit1->frameWidth() +
                           2 * static_cast<int>(RichEdit1->document()->documentMargin());
    const int width = std::max({kWidth, QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarChrome,
                                traceWidth});
    setMinimumSize(width, kEditTop + kEditHeight);
    resize(width, kEditTop + kEditHeight);
    PlaceControls();
}

void TForm2::Item9Click()
{
    show();
    raise();
    ShownChanged(true);
    SyncTrace();
    // lines added while hidden (the separator) may have moved the end since
    ScrollToEnd();
}

void TForm2::ScrollToEnd()
{
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString TForm2::ShownText(const std::string& bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 32)
            *out++ = QChar(static_cast<char16_t>(kControlPictures + byte));
        else if (byte == 127)
            *out++ = QChar(kDeletePicture);
        else
            *out++ = QChar(static_cast<char16_t>(byte));
    }
    return text;
}

void TForm2::SyncTrace()
{
    const uint64_t removed = trace_.LinesRemoved();
    const uint64_t appended = trace_.LinesAppended();
    if (removed == shownFrom_ && appended == shownTo_)
        return;

    QTextCursor cursor(RichEdit1->document());
    cursor.beginEditBlock();
    // Lines the trace dropped since the last look; those appended and
    // dropped in between were never shown and are skipped.
    const uint64_t dropped = std::min(removed, shownTo_) - shownFrom_;
    uint64_t kept = shownTo_ - shownFrom_ - dropped;
    if (dropped > 0) {
        if (kept == 0) {
            cursor.select(QTextCursor::Document);
        } else {
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(dropped));
        }
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    const auto& lines = trace_.Lines();
    for (uint64_t i = std::max(shownTo_, removed); i < appended; ++i) {
        // An empty document already holds the one block the first line goes in.
        if (kept++ > 0)
            cursor.insertBlock();
        cursor.insertText(ShownText(lines[static_cast<size_t>(i - removed)]));
    }
    cursor.endEditBlock();
    shownFrom_ = removed;
    shownTo_ = appended;
    ScrollToEnd();
}

void TForm2::SetStatusText(const QString& text)
{
    if (Label1->text() != text)
        Label1->setText(text);
}

void TForm2::PlaceControls()
{
    // The status keeps its row; the list takes the rest, and a list that
    // showed its last line still does.
    const QScrollBar* bar = RichEdit1->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    Label1->setGeometry(0, 0, width(), kLabelHeight);
    RichEdit1->setGeometry(0, kEditTop, width(), height() - kEditTop);
    if (atEnd)
        ScrollToEnd();
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
}

void TForm2::showEvent(QShowEvent* event)
{
    placement_.Showing(*this, *event);
    QWidget::showEvent(event);
    ShownChanged(true);
}

void TForm2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide is the window being minimised: it is still open and
    // still records, as an open window does.
    if (!event->spontaneous())
        ShownChanged(false);
}

void TForm2::ShownChanged(bool shown)
{
    if (shown_)
        shown_(shown);
}
