// The replay bar: a small window of its own beside the main window while a
// recording is replayed, with the position and the length, play and pause,
// the speed, a slider to seek and stop. It shows what the model's plans say
// and hands each control to the model; it holds no replay state itself.
#pragma once

#include "core/session_replay.h"

#include <QFrame>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

class ReplayBar final : public QFrame {
    Q_OBJECT
public:
    using Command = std::function<void(ReplayCommand, uint64_t)>;
    ReplayBar(QWidget* mainWindow, Command command);

    // Shown with this state; hidden while no replay runs.
    void Show(const std::optional<ReplayShown>& shown);

    // 1:05.3
    static QString TimeText(uint64_t ms);

    QToolButton* PlayButton = nullptr;
    QComboBox* SpeedBox = nullptr;
    QSlider* SeekSlider = nullptr;
    QLabel* PositionLabel = nullptr;
    QToolButton* StopButton = nullptr;

protected:
    // Space and Esc act here as on the main window, should the bar have the keys.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Seek();

    Command command_;
    bool placed_ = false;
};
