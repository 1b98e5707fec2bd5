// What every fuzz target shares: a headless application made once, and the
// check that stops the run with the invariant's name when one breaks.
#pragma once

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// Never destroyed: at exit Qt's own globals go first, and an application
// destroyed after them crashes.
inline void StartFuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
