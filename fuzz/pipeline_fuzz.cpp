// Arbitrary bytes from the remote side through the whole receive chain onto
// real layers. Whatever arrives, the cursor stays on the grid (81 only as the
// pending wrap), the margins stay ordered inside 1..24, the layers keep their
// size, and no input takes long.
#include "support/fuzz_terminal.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tests' terminal, over a clock that stands still: the drain's budget
    // never runs out, so every input is drained whole in one tick.
    static FuzzTerminal world;
    Terminal& t = world.rig->terminal;
    world.rig->beep.tones.clear();
    world.rig->dialogs.messages.clear();
    const auto start = std::chrono::steady_clock::now();
    const int width = t.Text().Width();
    const int height = t.Text().Height();
    size_t i = 0;
    while (i < size) {
        while (i < size && t.Ring().RingPut(data[i]))
            ++i;
        t.Timer2Timer();
        t.Text().TakeDirtyRows();
        t.Gfx().TakeDamage();
    }
    Check(t.Text().CursorColumn >= 1 && t.Text().CursorColumn <= 81, "cursor column in 1..81");
    Check(t.Text().CursorRow >= 1 && t.Text().CursorRow <= 24, "cursor row in 1..24");
    Check(t.Text().TopMargin >= 1 && t.Text().TopMargin < t.Text().BottomMargin && t.Text().BottomMargin <= 24,
          "margins 1 <= top < bottom <= 24");
    Check(t.Text().Width() == width && t.Text().Height() == height, "text layer keeps its size");
    Check(t.Gfx().GfxWidth() == width && t.Gfx().GfxHeight() == height, "overlay keeps its size");
    Check(t.Text().Compose().size() == QSize(width, height), "text image keeps its size");
    Check(t.Gfx().Image().size() == QSize(width, height), "overlay image keeps its size");
    Check(t.Trace().Lines().size() <= CommandTrace::kLineLimit + 1, "trace stays bounded");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    Check(elapsed < std::chrono::milliseconds(100), "an input takes less than 100 ms");
    return 0;
}
