#include "windows/status_labels.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <QWidget>

namespace {

// Label1, Label2, Label3 and Label8 size themselves to their text, keeping their left edge.
bool SizesToText(int label) { return label <= 3 || label == 8; }

constexpr int kLinkLabel = 5;
constexpr int kLastRowLabel = 8;
constexpr int kHistoryLabel = 9;

// The history label has the room right of Label8 to the window's edge: a
// number too long for it is drawn smaller rather than cut off.
void FitFont(QLabel* label)
{
    QFont font = label->font();
    int pixels = label->property("statusPixels").toInt();
    if (pixels <= 0) {
        pixels = QFontInfo(font).pixelSize();
        label->setProperty("statusPixels", pixels);
    }
    font.setPixelSize(pixels);
    while (pixels > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
        font.setPixelSize(--pixels);
    }
    label->setFont(font);
}

} // namespace

StatusLabels::StatusLabels(std::array<QLabel*, 9> labels, QWidget* window, QLabel* cursor, QWidget* textLayer,
                           std::function<bool()> commandWindowVisible,
                           std::function<void(const QString&)> commandWindowStatus,
                           std::function<void()> rowMoved)
    : labels_(labels),
      rowMoved_(std::move(rowMoved)),
      window_(window),
      cursor_(cursor),
      textLayer_(textLayer),
      commandWindowVisible_(std::move(commandWindowVisible)),
      commandWindowStatus_(std::move(commandWindowStatus))
{
    for (size_t i = 0; i < designed_.size(); ++i)
        designed_[i] = labels_[i]->geometry();
}

void StatusLabels::SetLabelText(int label, const QString& text)
{
    QLabel* l = labels_[label - 1];
    l->setText(text);
    if (SizesToText(label))
        l->resize(l->sizeHint().width(), l->height());
    if (label == kLinkLabel)
        FitLinkLabel();
    if (label == kHistoryLabel)
        FitFont(l);
}

void StatusLabels::FitLinkLabel()
{
    QLabel* link = labels_[kLinkLabel - 1];
    const QRect& designed = designed_[kLinkLabel - 1];
    const int width = std::max(designed.width(), link->sizeHint().width());
    if (width == link->width())
        return;
    link->resize(width, link->height());
    const int growth = width - designed.width();
    for (size_t i = kLinkLabel; i < designed_.size(); ++i)
        labels_[i]->move(designed_[i].x() + growth, labels_[i]->y());
    if (rowMoved_)
        rowMoved_();
}

int StatusLabels::RowRight() const
{
    const QRect& last = designed_[kLastRowLabel - 1];
    return labels_[kLastRowLabel - 1]->x() + last.width();
}

void StatusLabels::SetLabelVisible(int label, bool visible) { labels_[label - 1]->setVisible(visible); }

void StatusLabels::SetLabelColor(int label, const QColor& colour)
{
    QLabel* l = labels_[label - 1];
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, colour);
    l->setPalette(palette);
    l->setAutoFillBackground(true);
}

void StatusLabels::SetLabelHint(int label, const QString& hint) { labels_[label - 1]->setToolTip(hint); }

void StatusLabels::SetWindowCaption(const QString& caption) { window_->setWindowTitle(caption); }

void StatusLabels::SetApplicationTitle(const QString& title) { title_ = title; }

void StatusLabels::SetCursorVisible(bool visible) { cursor_->setVisible(visible); }

void StatusLabels::SetCursorPosition(const QPoint& topLeft) { cursor_->move(topLeft); }

QPoint StatusLabels::TextOrigin() const { return textLayer_->pos(); }

QSize StatusLabels::CursorSize() const { return cursor_->size(); }

bool StatusLabels::CommandWindowVisible() const { return commandWindowVisible_ && commandWindowVisible_(); }

void StatusLabels::SetCommandWindowStatus(const QString& text)
{
    if (commandWindowStatus_)
        commandWindowStatus_(text);
}
