// How long a byte takes to reach the screen: a TCP server on 127.0.0.1 for
// the terminal under measurement to connect to, which sends one byte at a
// time to the idle terminal and polls the cell it lands in with XGetImage
// until the byte shows. Prints each sample in milliseconds, then the median,
// the least and the most.
//
//   latency_probe PORT WINDOW_ID SAMPLES tarnwick|xterm
//
// WINDOW_ID may be @FILE: the id is read from FILE once the terminal has
// connected, for a terminal that connects as it starts, before its window
// can be known.
// It first draws a marker row (reverse-video spaces on row 5) to find the
// cells on the window. A byte shows in Tarnwick when a pixel of the cell
// turns the text's white (the cursor block over the cell is red and blinks);
// in xterm when any pixel of the cell changes (its cursor does not blink).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fstream>

#include "loopback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Send(int fd, const std::string& bytes)
{
    if (!loopback::SendAll(fd, bytes.data(), bytes.size())) {
        std::perror("send");
        std::exit(1);
    }
}

struct Grab {
    std::vector<unsigned long> pixels;
    int width = 0, height = 0;
};

Grab Take(Display* display, Window window, int x, int y, int width, int height)
{
    Grab grab;
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return grab;
    grab.width = width;
    grab.height = height;
    grab.pixels.reserve(static_cast<size_t>(width * height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            grab.pixels.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
    XDestroyImage(image);
    return grab;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT WINDOW_ID SAMPLES tarnwick|xterm\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string windowArgument = argv[2];
    const int samples = std::min(std::atoi(argv[3]), 78);
    const bool tarnwick = std::string(argv[4]) == "tarnwick";

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int fd = loopback::AcceptOne(port);
    Window window = 0;
    if (windowArgument.starts_with('@')) {
        for (int tries = 0; tries < 200 && !window; ++tries, Pause(50))
            std::ifstream(windowArgument.substr(1)) >> window;
    } else {
        window = std::strtoul(windowArgument.c_str(), nullptr, 0);
    }
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);

    // The marker: row 5 in reverse video, then the cells found from it.
    Send(fd, "\x1b[2J\x1b[1;1H");
    Pause(500);
    Send(fd, "\x1b[5;1H\x1b[7m" + std::string(80, ' ') + "\x1b[0m");
    Pause(800);
    // The row of the longest run of the marker's colour, and its rows above
    // and below of the same colour at the run's middle: a cursor or a border
    // elsewhere does not move it.
    const unsigned long marker = tarnwick ? 0xFFFFFF : 0x000000;
    const Grab whole = Take(display, window, 0, 0, attributes.width, attributes.height);
    const auto at = [&](int i, int j) { return whole.pixels[static_cast<size_t>(j * whole.width + i)]; };
    int bestRow = -1, bestStart = 0, bestLength = 0;
    for (int j = 0; j < whole.height; ++j)
        for (int i = 0; i < whole.width;) {
            int end = i;
            while (end < whole.width && at(end, j) == marker)
                ++end;
            if (end - i > bestLength) {
                bestLength = end - i;
                bestStart = i;
                bestRow = j;
            }
            i = end + 1;
        }
    if (bestLength < 80) {
        std::fprintf(stderr, "marker row not found\n");
        return 1;
    }
    const int middle = bestStart + bestLength / 2;
    int top = bestRow, bottom = bestRow;
    while (top > 0 && at(middle, top - 1) == marker)
        --top;
    while (bottom + 1 < whole.height && at(middle, bottom + 1) == marker)
        ++bottom;
    const int cellWidth = (bestLength + 40) / 80;
    const int cellHeight = bottom - top + 1;
    const int originX = bestStart, originY = top - 4 * cellHeight;
    std::printf("cells of %dx%d from (%d,%d)\n", cellWidth, cellHeight, originX, originY);

    Send(fd, "\x1b[10;1H");
    Pause(1500);
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> quiet(1100, 1600);
    std::vector<double> ms;
    for (int k = 0; k < samples; ++k) {
        const int x = originX + k * cellWidth, y = originY + 9 * cellHeight;
        const Grab before = Take(display, window, x, y, cellWidth, cellHeight);
        Pause(quiet(rng));
        const Clock::time_point sent = Clock::now();
        Send(fd, "X");
        double took = -1;
        while (took < 0) {
            const Grab now = Take(display, window, x, y, cellWidth, cellHeight);
            const bool shown = tarnwick
                ? std::find(now.pixels.begin(), now.pixels.end(), 0xFFFFFFul) != now.pixels.end()
                : now.pixels != before.pixels;
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            if (shown || elapsed > 1000)
                took = elapsed;
        }
        ms.push_back(took);
        std::printf("%.2f\n", took);
        std::fflush(stdout);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("median %.2f ms, least %.2f, most %.2f, of %zu\n", sorted[sorted.size() / 2], sorted.front(),
                sorted.back(), sorted.size());
    return 0;
}
