#include "windows/status_labels.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace {

// Label1, Label2, Label3 and Label8 size themselves to their text, keeping their left edge.
bool SizesToText(int label) { return label <= 3 || label == 8; }

} // namespace

StatusLabels::StatusLabels(std::array<QLabel*, 8> labels, QWidget* window, QLabel* cursor, QWidget* textLayer,
                           std::function<bool()> commandWindowVisible,
                           std::function<void(const QString&)> commandWindowStatus)
    : labels_(labels),
      window_(window),
      cursor_(cursor),
      textLayer_(textLayer),
      commandWindowVisible_(std::move(commandWindowVisible)),
      commandWindowStatus_(std::move(commandWindowStatus))
{
    // Plain text, so that no text is looked at for markup, and a fixed size,
    // so that a new text does not ask the window to lay out its row again;
    // a label that sizes itself to its text is given its new width.
    for (QLabel* label : labels_) {
        label->setTextFormat(Qt::PlainText);
        label->setFixedSize(label->size());
    }
    // Asked of the glyphs the labels show, not of the font's name: fontconfig
    // does not always say a monospace face is one.
    const QFontMetrics metrics(labels_[0]->font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    fixedPitch_ = true;
    for (const QChar ch : QStringLiteral(" .%()>=ABCDEFabcdefgiklmnorswy,"))
        fixedPitch_ = fixedPitch_ && metrics.horizontalAdvance(ch) == advance;
    for (QLabel* label : labels_)
        fixedPitch_ = fixedPitch_ && label->font() == labels_[0]->font();
}

int StatusLabels::WidthFor(QLabel* label, const QString& text)
{
    const auto measure = [label] { return label->sizeHint().width(); };
    if (!fixedPitch_)
        return measure();
    auto& known = widths_[static_cast<size_t>(std::find(labels_.begin(), labels_.end(), label) - labels_.begin())];
    const auto found = known.find(text.size());
    if (found != known.end())
        return found->second;
    return known[text.size()] = measure();
}

void StatusLabels::SetLabelText(int label, const QString& text)
{
    written_ = true;
    QLabel* l = labels_[label - 1];
    l->setText(text);
    if (SizesToText(label)) {
        const int width = WidthFor(l, text);
        if (width != l->width())
            l->setFixedSize(width, l->height());
    }
}

void StatusLabels::SetLabelVisible(int label, bool visible)
{
    written_ = true;
    labels_[label - 1]->setVisible(visible);
}

void StatusLabels::SetLabelColor(int label, const QColor& colour)
{
    written_ = true;
    QLabel* l = labels_[label - 1];
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, colour);
    l->setPalette(palette);
    l->setAutoFillBackground(true);
}

void StatusLabels::SetWindowCaption(const QString& caption)
{
    written_ = true;
    window_->setWindowTitle(caption);
}

void StatusLabels::SetApplicationTitle(const QString& title) { title_ = title; }

void StatusLabels::SetCursorVisible(bool visible)
{
    written_ = true;
    cursor_->setVisible(visible);
}

void StatusLabels::SetCursorPosition(const QPoint& topLeft)
{
    written_ = true;
    cursor_->move(topLeft);
}

QPoint StatusLabels::TextOrigin() const { return textLayer_->pos(); }

QSize StatusLabels::CursorSize() const { return cursor_->size(); }

bool StatusLabels::CommandWindowVisible() const { return commandWindowVisible_ && commandWindowVisible_(); }

void StatusLabels::SetCommandWindowStatus(const QString& text)
{
    written_ = true;
    if (commandWindowStatus_)
        commandWindowStatus_(text);
}
