// Where a window other than the main window opens: centred on the main
// window and kept on its screen, and whether a place it was in is still on
// a screen.
#include "windows/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <string_view>

TEST(CentredOn, CentresOnTheMainWindowAndStaysInTheScreensArea)
{
    const QRect area(0, 0, 1280, 1000);
    struct Case {
        const char* what;
        QSize size;
        QRect over;
        QRect placed;
    } const cases[] = {
        {"in the middle", {200, 100}, {100, 100, 600, 400}, {300, 250, 200, 100}},
        {"main window off the left edge", {200, 100}, {-500, 100, 600, 400}, {0, 250, 200, 100}},
        {"main window off the bottom right", {200, 100}, {1000, 900, 600, 400}, {1080, 900, 200, 100}},
        {"larger than the area: the title bar and left edge stay in it", {1500, 1200}, {100, 100, 600, 400},
         {0, 0, 1500, 1200}},
        {"no area known: centred alone", {200, 100}, {-500, 100, 600, 400}, {-299, 250, 200, 100}},
    };
    for (const Case& c : cases) {
        const bool noArea = std::string_view(c.what).starts_with("no area");
        EXPECT_EQ(CentredOn(c.size, c.over, noArea ? QRect() : area), c.placed) << c.what;
    }
}

TEST(OnAScreen, AWindowIsOnAScreenWhileTheMiddleOfItsTitleBarIs)
{
    const QVector<QRect> screens = {{0, 0, 1280, 1000}, {1280, 0, 1024, 768}};
    struct Case {
        const char* what;
        QRect frame;
        bool on;
    } const cases[] = {
        {"on the first", {100, 100, 300, 200}, true},
        {"on the second", {1500, 100, 300, 200}, true},
        {"half off the left edge", {-140, 100, 300, 200}, true},
        {"mostly off the left edge", {-200, 100, 300, 200}, false},
        {"title bar above the top", {100, -20, 300, 200}, false},
        {"below the second screen, beside the first", {1500, 800, 300, 200}, false},
        {"where a monitor was taken away", {2400, 100, 300, 200}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnAScreen(c.frame, screens), c.on) << c.what;
    EXPECT_FALSE(OnAScreen({100, 100, 300, 200}, {})) << "no screen at all";
}

// A window of the program as WindowPlacement places it.
class PlacedWindow final : public QWidget {
public:
    PlacedWindow(QWidget* main, std::optional<QRect> kept) : QWidget(main, Qt::Dialog), placement(kept) {}
    WindowPlacement placement;

protected:
    void showEvent(QShowEvent* event) override
    {
        placement.Showing(*this, *event);
        QWidget::showEvent(event);
    }
};

TEST(WindowPlacement, AKeptPlaceIsUsedWhileItIsOnAScreenAndAPlaceOffEveryScreenIsLeftForTheMainWindow)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(area.left() + 40, area.top() + 60, 640, 400);
    main.show();

    PlacedWindow kept(&main, QRect(area.topLeft() + QPoint(10, 20), QSize(200, 100)));
    kept.resize(200, 100);
    kept.show();
    EXPECT_EQ(kept.pos(), area.topLeft() + QPoint(10, 20));

    PlacedWindow lost(&main, QRect(area.topRight() + QPoint(500, 20), QSize(200, 100)));
    lost.resize(200, 100);
    lost.show();
    EXPECT_EQ(lost.geometry().center(), main.geometry().center()) << "kept off every screen";

    // Moved off the screens while it was open (as a monitor taken away
    // leaves it): it comes back on the main window when opened again.
    lost.move(area.bottomRight() + QPoint(300, 300));
    lost.hide();
    lost.show();
    EXPECT_EQ(lost.geometry().center(), main.geometry().center());
}
