// What the fuzz targets share: the tests' terminal built once for the whole
// run over a headless application, and the check that ends a run with the
// invariant it broke.
#pragma once

#include "support/terminal_rig.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

struct FuzzTerminal {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<TerminalRig> rig;

    FuzzTerminal()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        rig = std::make_unique<TerminalRig>();
        rig->terminal.Trace().Shown = true; // trace every sequence too
    }
};

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
