// The peers for idle cost: an empty Qt window that runs the same two timers
// as the program's main window, 15 ms and 45 ms, precise, doing nothing; and
// with "labels", the same window whose two labels change their text every
// 100 ms, as the two elapsed times of an idle link do in its first minute
// ("12.3s"): the least a Qt window pays for what the operator then sees.
//
//   idle_timers [labels]
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool labels = argc > 1 && std::strcmp(argv[1], "labels") == 0;
    QWidget window;
    window.setWindowTitle(labels ? QStringLiteral("idle labels") : QStringLiteral("idle timers"));
    window.resize(640, 304);
    int ticks = 0;
    QTimer fast, slow;
    for (auto [timer, interval] : {std::pair{&fast, 15}, std::pair{&slow, 45}}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer->start();
    }
    QLabel first(&window), second(&window);
    first.setGeometry(140, 0, 50, 15);
    second.setGeometry(195, 0, 50, 15);
    QTimer tenths;
    int elapsed = 0;
    QObject::connect(&tenths, &QTimer::timeout, [&] {
        ++elapsed;
        const QString text = QString::asprintf("%02d.%ds", elapsed / 10 % 60, elapsed % 10);
        first.setText(text);
        second.setText(text);
    });
    if (labels) {
        tenths.setTimerType(Qt::PreciseTimer);
        tenths.start(100);
    }
    window.show();
    return QApplication::exec();
}
