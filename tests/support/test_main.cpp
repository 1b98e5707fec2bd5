// Every test program runs headless, so fonts, sockets and the clipboard work
// as in the program: the model tests with a QGuiApplication, in which no
// widget can be made, the window tests with a QApplication.
#ifdef TARNWICK_WINDOW_TESTS
#include <QApplication>
using Application = QApplication;
#else
#include <QGuiApplication>
using Application = QGuiApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
