/*
 * Turns clicks, slider moves and keys into calls of one command callback, and draws the replay's
 * state from what Show is given. The callback's number is the chosen speed for Speed, milliseconds
 * for Seek, and 0 for play, pause and stop. A control does not change the bar's captions itself:
 * they change with the next Show. The slider works in tenths of a second, so positions are divided
 * on the way in and multiplied on the way out.
 */
#include "windows/replay_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace {
// The slider counts tenths of a second: a recording of days still fits an int.
constexpr uint64_t kSliderStepMs = 100;

// The captions hold a non-ASCII sign, so the caller decodes them as UTF-8. A speed without a case
// of its own reads "at once".
const char* SpeedCaption(int speed)
{
    switch (speed) {
    case 1: return "×1";
    case 2: return "×2";
    case 4: return "×4";
    case 16: return "×16";
    default: return "at once";
    }
}
} // namespace

ReplayBar::ReplayBar(QWidget* mainWindow, Command command) : QFrame(mainWindow, Qt::Tool), command_(std::move(command))
{
    setObjectName(QStringLiteral("ReplayBar"));
    setWindowTitle(QStringLiteral("replay"));
    // Shown beside the main window, which keeps the keys.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    PlayButton = new QToolButton(this);
    PlayButton->setObjectName(QStringLiteral("ReplayPlay"));
    PlayButton->setToolTip(QStringLiteral("play or pause (Space)"));
    connect(PlayButton, &QToolButton::clicked, this, [this] { command_(ReplayCommand::PlayOrPause, 0); });
    SpeedBox = new QComboBox(this);
    SpeedBox->setObjectName(QStringLiteral("ReplaySpeed"));
    for (const int speed : kReplaySpeeds)
        SpeedBox->addItem(QString::fromUtf8(SpeedCaption(speed)), speed);
    // activated comes only from the user's choice, so a speed set by Show is not sent back as a
    // command.
    connect(SpeedBox, &QComboBox::activated, this,
            [this](int index) { command_(ReplayCommand::Speed, static_cast<uint64_t>(SpeedBox->itemData(index).toInt())); });
    SeekSlider = new QSlider(Qt::Horizontal, this);
    SeekSlider->setObjectName(QStringLiteral("ReplaySeek"));
    SeekSlider->setMinimumWidth(240);
    SeekSlider->setToolTip(QStringLiteral("seek: the recording is replayed from its start at once up to here"));
    connect(SeekSlider, &QSlider::sliderReleased, this, &ReplayBar::Seek);
    // A click beside the handle or a key on the slider moves it by a page.
    connect(SeekSlider, &QSlider::actionTriggered, this, [this](int action) {
        // The signal comes before the slider takes its new value, so Seek is queued to read it
        // afterwards. Dragging arrives as SliderMove and is left to sliderReleased, which seeks
        // once at the end.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, &ReplayBar::Seek, Qt::QueuedConnection);
    });
    PositionLabel = new QLabel(this);
    PositionLabel->setObjectName(QStringLiteral("ReplayPosition"));
    StopButton = new QToolButton(this);
    StopButton->setObjectName(QStringLiteral("ReplayStop"));
    StopButton->setText(QStringLiteral("stop"));
    StopButton->setToolTip(QStringLiteral("stop the replay (Esc): the screen stays as it is"));
    connect(StopButton, &QToolButton::clicked, this, [this] { command_(ReplayCommand::Stop, 0); });
    for (QWidget* control : {static_cast<QWidget*>(PlayButton), static_cast<QWidget*>(SpeedBox),
                             static_cast<QWidget*>(SeekSlider), static_cast<QWidget*>(StopButton)}) {
        // Without focus on a control, Space and Esc reach keyPressEvent instead of working a
        // button or the list.
        control->setFocusPolicy(Qt::NoFocus);
        row->addWidget(control);
    }
    // Index 3 puts the position between the slider and the stop button.
    row->insertWidget(3, PositionLabel);
    hide();
}

QString ReplayBar::TimeText(uint64_t ms)
{
    // 65340 ms gives 653 tenths, shown as 1:05.3; the rest is cut, not rounded. Minutes run on
    // past 59, as there is no hour field.
    const uint64_t tenths = ms / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

void ReplayBar::Show(const std::optional<ReplayShown>& shown)
{
    if (!shown) {
        hide();
        // The next replay places the bar afresh; until then it stays where the user moves it.
        placed_ = false;
        return;
    }
    PlayButton->setText(shown->paused ? QStringLiteral("play") : QStringLiteral("pause"));
    {
        const QSignalBlocker quiet(SpeedBox);
        SpeedBox->setCurrentIndex(SpeedBox->findData(shown->speed));
    }
    // A handle being dragged is left alone, or each update would pull it back to the playing
    // position.
    if (!SeekSlider->isSliderDown()) {
        const QSignalBlocker quiet(SeekSlider);
        SeekSlider->setRange(0, static_cast<int>(shown->lengthMs / kSliderStepMs));
        // A page is a tenth of the recording, but at least one step: a length of 500 ms has
        // maximum 5, and 5 / 10 would be 0.
        SeekSlider->setPageStep(std::max(1, SeekSlider->maximum() / 10));
        SeekSlider->setValue(static_cast<int>(shown->positionMs / kSliderStepMs));
    }
    QString position = TimeText(shown->positionMs) + QStringLiteral(" / ") + TimeText(shown->lengthMs);
    if (shown->answersDropped > 0)
        position += QStringLiteral("   %1 answers not sent").arg(shown->answersDropped);
    PositionLabel->setText(position);
    if (!placed_ && parentWidget()) {
        // Under the main window's lower edge, where it covers nothing of the screen.
        adjustSize();
        const QRect main = parentWidget()->frameGeometry();
        move(main.left() + (main.width() - width()) / 2, main.bottom() + 4);
        placed_ = true;
    }
    if (!isVisible())
        show();
}

void ReplayBar::Seek()
{
    command_(ReplayCommand::Seek, static_cast<uint64_t>(SeekSlider->value()) * kSliderStepMs);
}

void ReplayBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space)
        command_(ReplayCommand::PlayOrPause, 0);
    else if (event->key() == Qt::Key_Escape)
        command_(ReplayCommand::Stop, 0);
    else
        QFrame::keyPressEvent(event);
}
