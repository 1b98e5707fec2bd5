#include "windows/status_labels.h"

#include "windows/status_label.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <algorithm>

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

// The width a label's text needs. Its size hint grows to the label's
// minimum, which the fixed size sets, and is kept until the text changes:
// it is taken without the minimum and made afresh.
int NaturalWidth(QLabel* label)
{
    const QSize held = label->minimumSize();
    label->setMinimumSize(0, 0);
    const QString text = label->text();
    label->clear();
    label->setText(text);
    const int width = label->sizeHint().width();
    label->setMinimumSize(held);
    return width;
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
    // Plain text, so that no text is looked at for markup, and a fixed size,
    // so that a new text does not ask the window to lay out its row again;
    // a label that sizes itself to its text is given its new width. The
    // history label is sized by the window and is shown only while the
    // operator looks back.
    for (QLabel* label : labels_)
        label->setTextFormat(Qt::PlainText);
    for (size_t i = 0; i < designed_.size(); ++i)
        labels_[i]->setFixedSize(labels_[i]->size());
    // Asked of the glyphs the labels show, not of the font's name: fontconfig
    // does not always say a monospace face is one.
    fixedPitch_ = StatusLabel::LaysOutAtOnePitch(labels_[0]->font());
    for (size_t i = 0; i < designed_.size(); ++i)
        fixedPitch_ = fixedPitch_ && labels_[i]->font() == labels_[0]->font();
}

int StatusLabels::WidthFor(QLabel* label, const QString& text)
{
    const auto measure = [label] { return NaturalWidth(label); };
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
    if (label == kLinkLabel)
        FitLinkLabel();
    if (label == kHistoryLabel)
        FitFont(l);
}

void StatusLabels::FitLinkLabel()
{
    QLabel* link = labels_[kLinkLabel - 1];
    const QRect& designed = designed_[kLinkLabel - 1];
    const int width = std::max(designed.width(), NaturalWidth(link));
    if (width == link->width())
        return;
    link->setFixedSize(width, link->height());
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

void StatusLabels::SetLabelHint(int label, const QString& hint)
{
    written_ = true;
    labels_[label - 1]->setToolTip(hint);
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
