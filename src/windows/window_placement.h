// Where a window of the program other than the main window opens. Each one
// (the command window, the connect dialog, and any window to come) is a
// child of the main window, so that the window manager keeps it in front of
// the main window as its transient. The first time it opens it is centred on
// the main window; after that, or when a place was kept for it, it opens
// where it was, as long as that place is still on a screen (a monitor taken
// away since would leave it out of reach).
#pragma once

#include <QRect>
#include <QVector>
#include <optional>

class QShowEvent;
class QWidget;

class WindowPlacement {
public:
    // `kept`: where the window stood in an earlier run, its frame in
    // screen coordinates; none while nothing keeps one.
    explicit WindowPlacement(std::optional<QRect> kept = std::nullopt) : kept_(kept) {}

    // From the window's showEvent, which comes before the window is mapped:
    // places it. A spontaneous show (the window coming back from being
    // minimised) leaves it where it is.
    void Showing(QWidget& window, const QShowEvent& event);

private:
    std::optional<QRect> kept_;
    bool placedOnce_ = false;
};

// `size` centred on `over`, then moved into `area` as far as it fits.
QRect CentredOn(QSize size, const QRect& over, const QRect& area);
// Whether a window whose frame is `frame` can be reached on one of the
// `screens` (their available areas): the middle of its title bar is on one.
bool OnAScreen(const QRect& frame, const QVector<QRect>& screens);
