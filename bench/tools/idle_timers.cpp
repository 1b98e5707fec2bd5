// The peers for idle cost, each a Qt window on the same X server:
//   (none)  the same two timers as the program's main window, 15 ms and
//           45 ms, precise, doing nothing;
//   labels  those timers and two labels whose text changes every 100 ms, as
//           the two elapsed times of an idle link do in its first minute
//           ("12.3s");
//   boxes   no timers but one: two small opaque boxes (the labels' size and
//           place) repainted with another colour every 100 ms, the least a
//           Qt window pays to show a change ten times a second.
//
//   idle_timers [labels|boxes]
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

class Box final : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void Turn()
    {
        light_ = !light_;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), light_ ? QColor(0xd0, 0xd0, 0xd0) : QColor(0xc0, 0xc0, 0xc0));
    }

private:
    bool light_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    const bool labels = std::strcmp(mode, "labels") == 0;
    const bool boxes = std::strcmp(mode, "boxes") == 0;
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(labels ? "idle labels" : boxes ? "idle boxes" : "idle timers"));
    window.resize(640, 304);
    int ticks = 0;
    QTimer fast, slow;
    if (!boxes) {
        for (auto [timer, interval] : {std::pair{&fast, 15}, std::pair{&slow, 45}}) {
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(interval);
            QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
            timer->start();
        }
    }
    QLabel first(&window), second(&window);
    first.setGeometry(140, 0, 50, 15);
    second.setGeometry(195, 0, 50, 15);
    Box left(&window), right(&window);
    left.setGeometry(196, 0, 35, 14);
    right.setGeometry(245, 0, 35, 14);
    left.setVisible(boxes);
    right.setVisible(boxes);
    QTimer tenths;
    int elapsed = 0;
    QObject::connect(&tenths, &QTimer::timeout, [&] {
        if (boxes) {
            left.Turn();
            right.Turn();
            return;
        }
        ++elapsed;
        const QString text = QString::asprintf("%02d.%ds", elapsed / 10 % 60, elapsed % 10);
        first.setText(text);
        second.setText(text);
    });
    if (labels || boxes) {
        tenths.setTimerType(Qt::PreciseTimer);
        tenths.start(100);
    }
    window.show();
    return QApplication::exec();
}
