// The peer for idle cost: an empty Qt window that runs the same two timers as
// the program's main window, 15 ms and 45 ms, precise, doing nothing.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("idle timers"));
    window.resize(640, 304);
    int ticks = 0;
    QTimer fast, slow;
    for (auto [timer, interval] : {std::pair{&fast, 15}, std::pair{&slow, 45}}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer->start();
    }
    window.show();
    return QApplication::exec();
}
