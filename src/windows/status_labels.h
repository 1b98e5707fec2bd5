// The status line's view in the main window: Label1..Label8 and HistoryLabel, the window's
// caption, the Cursor block over the text layer, and the command window's
// status label reached through two callbacks (the window may not exist yet).
#pragma once

#include "core/status_line.h"

#include <QRect>
#include <array>
#include <functional>
#include <map>

class QLabel;
class QWidget;

class StatusLabels final : public StatusView {
public:
    // `labels` are Label1..Label8 and HistoryLabel in order; `textLayer` is Image1, whose
    // place in the window is the origin of the cursor's cells.
    // `rowMoved` runs when the row's right edge moves (see RowRight).
    StatusLabels(std::array<QLabel*, 9> labels, QWidget* window, QLabel* cursor, QWidget* textLayer,
                 std::function<bool()> commandWindowVisible, std::function<void(const QString&)> commandWindowStatus,
                 std::function<void()> rowMoved = {});

    void SetLabelText(int label, const QString& text) override;
    void SetLabelVisible(int label, bool visible) override;
    void SetLabelColor(int label, const QColor& colour) override;
    void SetLabelHint(int label, const QString& hint) override;
    void SetWindowCaption(const QString& caption) override;
    void SetApplicationTitle(const QString& title) override;
    void SetCursorVisible(bool visible) override;
    void SetCursorPosition(const QPoint& topLeft) override;
    QPoint TextOrigin() const override;
    QSize CursorSize() const override;
    bool CommandWindowVisible() const override;
    void SetCommandWindowStatus(const QString& text) override;

    // The title the task bar would show on the original platform. Qt on Linux
    // has no separate one (an application display name would be appended to
    // every window caption), so it is kept here for whoever wants to show it.
    QString ApplicationTitle() const { return title_; }

    // Whether anything was written since the last call: the window then has
    // a frame to compose.
    bool TakeWritten() override
    {
        const bool written = written_;
        written_ = false;
        return written;
    }

    // Where Label8's room ends: the window is at least as wide.
    int RowRight() const;

private:
    // The link label grows to show a longer text ("waiting for ...", a line
    // other than 8N1); the labels to its right move along, and the window
    // hears that the row's right edge moved.
    void FitLinkLabel();
    // The width a label that sizes itself takes for `text`.
    int WidthFor(QLabel* label, const QString& text);

    std::array<QLabel*, 9> labels_;
    // Label1..Label8's places as the window laid them out, before any growth.
    std::array<QRect, 8> designed_;
    std::function<void()> rowMoved_;
    QWidget* window_;
    QLabel* cursor_;
    QWidget* textLayer_;
    std::function<bool()> commandWindowVisible_;
    std::function<void(const QString&)> commandWindowStatus_;
    QString title_;
    bool written_ = false;
    // Widths by text length, per label, while the status font has a fixed
    // pitch: texts of one length are then as wide, and asking Qt for the
    // width of every new time or position would lay the text out anew.
    bool fixedPitch_ = false;
    std::array<std::map<qsizetype, int>, 8> widths_; // Label1..Label8
};
