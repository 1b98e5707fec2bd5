#include "windows/copy_box.h"

#include "base/grid.h"
#include "screen/cell_font.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cmath>

namespace {

const QColor kSilver(192, 192, 192);
constexpr const char* kFilterName = "copyViewKeys";

// The box's own copy would also offer the selection as HTML in the box's font
// and colours; this sends Ctrl+C and the context menu's Copy to plain text.
class CopyCommands final : public QObject {
public:
    explicit CopyCommands(QPlainTextEdit& memo) : QObject(&memo), memo_(memo)
    {
        setObjectName(QString::fromLatin1(kFilterName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed here so that no window shortcut takes the key first.
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                CopyView::CopySelection(memo_);
                return true;
            }
            break;
        case QEvent::ContextMenu:
            if (watched == memo_.viewport() || watched == &memo_) {
                QMenu* menu = CopyView::ContextMenu(memo_);
                menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
                delete menu;
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPlainTextEdit& memo_;
};

void InstallCopyCommands(QPlainTextEdit& memo)
{
    if (memo.findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    auto* commands = new CopyCommands(memo);
    memo.installEventFilter(commands);
    memo.viewport()->installEventFilter(commands);
}

// The display font with no style, set so that the box's characters sit over
// the layer's cells: the rows inside the box's height (a face that runs taller
// than its cell would otherwise push the last rows behind a scroll bar) and,
// for a fixed-pitch face, each character one cell wide.
QFont CellAlignedFont(const CellFont& cells, int zoom)
{
    QFont font = cells.QtFont();
    font.setPixelSize(QFontInfo(font).pixelSize() * zoom);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setOverline(false);
    // The box lays each row out at the line spacing rounded up.
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > 1 && std::ceil(QFontMetricsF(font).lineSpacing()) > cells.CellHeight() * zoom)
        font.setPixelSize(--pixels);
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    if (advance > 0 && advance == metrics.horizontalAdvance(QLatin1Char('i')))
        font.setLetterSpacing(QFont::AbsoluteSpacing, cells.CellWidth() * zoom - advance);
    return font;
}

} // namespace

namespace CopyView {

void Open(QPlainTextEdit& memo, const CellFont& font, const QString& snapshot, int zoom)
{
    memo.resize(font.CellWidth() * kColumns * zoom, font.CellHeight() * kRows * zoom);
    memo.setFont(CellAlignedFont(font, zoom));
    QPalette palette = memo.palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, kSilver);
    memo.setPalette(palette);
    memo.setFrameStyle(QFrame::NoFrame);
    memo.setContentsMargins(0, 0, 0, 0);
    memo.setReadOnly(true);
    memo.setUndoRedoEnabled(false);
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    // The 24 rows fit; the box would still keep a pixel spare below the last
    // and offer a one-line scroll for it.
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.setWordWrapMode(QTextOption::NoWrap);
    memo.setPlainText(snapshot);
    // Columns start at the layer's left edge, rows at its top.
    memo.document()->setDocumentMargin(0);
    InstallCopyCommands(memo);
    memo.setEnabled(true);
    memo.show();
    memo.raise();
    memo.setFocus(Qt::OtherFocusReason);
    memo.viewport()->update();
}

void Close(QPlainTextEdit& memo)
{
    memo.clear();
    memo.setEnabled(false);
    memo.hide();
}

bool IsOpen(const QPlainTextEdit& memo)
{
    return !memo.isHidden();
}

void CopySelection(const QPlainTextEdit& memo)
{
    QString selected = memo.textCursor().selectedText();
    if (selected.isEmpty())
        return;
    // The selection marks its line breaks as paragraph separators.
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    selected.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(selected, QClipboard::Clipboard);
}

QMenu* ContextMenu(QPlainTextEdit& memo)
{
    QMenu* menu = memo.createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-copy")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, &memo, [&memo] { CopySelection(memo); });
        }
    }
    return menu;
}

} // namespace CopyView
