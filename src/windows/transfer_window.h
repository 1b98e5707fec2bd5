// The progress of a file transfer: the file, the bytes done of the total,
// the blocks and retries, the rate and the time left, and a Cancel button.
// Not modal: the main window stays in view and the drain goes on. It shows
// what the model works out (TransferFigures) and holds no rule of its own.
#pragma once

#include "core/transfer_run.h"
#include "windows/window_placement.h"

#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TransferWindow final : public QWidget {
    Q_OBJECT
public:
    // `cancel`: the operator pressed Cancel or closed the window.
    TransferWindow(std::function<void()> cancel, QWidget* parent);

    void Show(const TransferFigures& figures);

    QPushButton* CancelButton() const { return cancel_; }
    // The label of one line: 0 file, 1 bytes, 2 blocks, 3 retries, 4 rate, 5 time left.
    QLabel* Line(int line) const { return values_[static_cast<size_t>(line)]; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onCancel_;
    std::array<QLabel*, 6> values_{};
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    WindowPlacement placement_;
};
