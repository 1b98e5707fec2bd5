#include "windows/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <algorithm>

namespace {

// How far below a frame's top edge the title bar is grabbed.
constexpr int kTitleGrip = 8;

QVector<QRect> ScreenAreas()
{
    QVector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

} // namespace

QRect CentredOn(QSize size, const QRect& over, const QRect& area)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(over.center());
    if (area.isEmpty())
        return placed;
    // Right and bottom first, so that a window larger than the area keeps
    // its title bar and left edge in it.
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    return placed;
}

bool OnAScreen(const QRect& frame, const QVector<QRect>& screens)
{
    const QPoint grip(frame.center().x(), frame.top() + kTitleGrip);
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& area) { return area.contains(grip); });
}

void WindowPlacement::Showing(QWidget& window, const QShowEvent& event)
{
    if (event.spontaneous())
        return;
    const QVector<QRect> screens = ScreenAreas();
    if (!placedOnce_ && kept_ && OnAScreen(*kept_, screens)) {
        window.move(kept_->topLeft());
        placedOnce_ = true;
        return;
    }
    if (placedOnce_ && OnAScreen(window.frameGeometry(), screens))
        return;
    placedOnce_ = true;
    // Centred on the main window, or on the screen when there is none (a
    // window made on its own, as the tests make them). Client areas are
    // centred on each other: the frame the window manager adds is not known
    // before the first show, and the two frames are alike.
    const QWidget* main = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = main && main->isVisible() ? main->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect over = main && main->isVisible() ? main->geometry() : area;
    window.setGeometry(CentredOn(window.size(), over, area));
}
