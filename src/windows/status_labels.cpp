#include "windows/status_labels.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace {

// Label1, Label2, Label3 and Label8 size themselves to their text, keeping their left edge.
bool SizesToText(int label) { return label <= 3 || label == 8; }

constexpr int kLinkLabel = 5;
constexpr int kLinkLabelWidth = 70;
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
                           std::function<void(const QString&)> commandWindowStatus)
    : labels_(labels),
      window_(window),
      cursor_(cursor),
      textLayer_(textLayer),
      commandWindowVisible_(std::move(commandWindowVisible)),
      commandWindowStatus_(std::move(commandWindowStatus))
{
}

void StatusLabels::SetLabelText(int label, const QString& text)
{
    QLabel* l = labels_[label - 1];
    l->setText(text);
    if (SizesToText(label))
        l->resize(l->sizeHint().width(), l->height());
    if (label == kLinkLabel) {
        // "waiting for ..." is longer than "online": it widens over its neighbours.
        l->resize(std::max(kLinkLabelWidth, l->sizeHint().width()), l->height());
        l->raise();
    }
    if (label == kHistoryLabel)
        FitFont(l);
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
