// The byte streams the speed measurements feed: the named workloads of the
// real-path benchmark and of the paced TCP peer, each a deterministic stream
// of a given size (the same bytes on every run and in every program).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace workloads {

constexpr size_t kDefaultSize = size_t{4} << 20;

// Lines cut to `size` bytes; `line(i, rng)` makes line i.
template <typename Line>
std::string Lines(size_t size, uint32_t seed, Line line)
{
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(size + 512);
    for (int i = 0; s.size() < size; ++i)
        line(s, i, rng);
    s.resize(size);
    return s;
}

inline int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// 78 printable characters and CR LF.
inline std::string Text80(size_t size = kDefaultSize)
{
    return Lines(size, 1, [](std::string& s, int i, std::mt19937&) {
        for (int c = 0; c < 78; ++c)
            s += static_cast<char>(33 + (i + c) % 94);
        s += "\r\n";
    });
}

// 8 printable characters and CR LF: the screen scrolls every ten bytes.
inline std::string Short(size_t size = kDefaultSize)
{
    return Lines(size, 2, [](std::string& s, int i, std::mt19937&) {
        for (int c = 0; c < 8; ++c)
            s += static_cast<char>('a' + (i + c) % 26);
        s += "\r\n";
    });
}

// Every byte from 32 to 255 in turn, CR LF after every 80.
inline std::string Bytes(size_t size = kDefaultSize)
{
    std::string s;
    s.reserve(size + 2);
    for (int n = 0; s.size() < size; ++n) {
        s += static_cast<char>(32 + n % 224);
        if (n % 80 == 79)
            s += "\r\n";
    }
    s.resize(size);
    return s;
}

// Words with TABs and runs of BS, lines of 40 to 78 columns ending in CR LF,
// one line in ten in a lone CR (the next line overwrites it).
inline std::string Tabs(size_t size = kDefaultSize)
{
    return Lines(size, 4, [](std::string& s, int i, std::mt19937& rng) {
        const int width = Pick(rng, 40, 78);
        int column = 0;
        while (column < width) {
            const int word = std::min(Pick(rng, 2, 7), width - column);
            for (int c = 0; c < word; ++c)
                s += static_cast<char>('a' + Pick(rng, 0, 25));
            column += word;
            const int what = Pick(rng, 0, 9);
            if (what < 4 && (column / 8 + 1) * 8 <= width) {
                s += '\t';
                column = (column / 8 + 1) * 8;
            } else if (what < 6 && column > 3) {
                const int back = Pick(rng, 1, 3);
                s.append(static_cast<size_t>(back), '\b');
                column -= back;
            } else if (column < width) {
                s += ' ';
                ++column;
            }
        }
        s += i % 10 == 9 ? "\r" : "\r\n";
    });
}

// ESC [ 3x ; 4y m before every 3 to 6 characters, 78 visible a line.
inline std::string Sgr(size_t size = kDefaultSize)
{
    return Lines(size, 5, [](std::string& s, int i, std::mt19937& rng) {
        int column = 0;
        while (column < 78) {
            s += "\x1b[3" + std::to_string(Pick(rng, 0, 7)) + ";4" + std::to_string(Pick(rng, 0, 7)) + "m";
            const int run = std::min(Pick(rng, 3, 6), 78 - column);
            for (int c = 0; c < run; ++c)
                s += static_cast<char>(33 + (i + column + c) % 94);
            column += run;
        }
        s += "\r\n";
    });
}

// ESC [ r ; c H and 10 to 20 characters at places where they fit, and
// ESC [ 2 J every 2000 bytes.
inline std::string Cursor(size_t size = kDefaultSize)
{
    size_t nextClear = 0;
    return Lines(size, 6, [&nextClear](std::string& s, int i, std::mt19937& rng) {
        if (s.size() >= nextClear) {
            s += "\x1b[2J";
            nextClear = s.size() + 2000;
        }
        const int length = Pick(rng, 10, 20);
        s += "\x1b[" + std::to_string(Pick(rng, 1, 24)) + ";" + std::to_string(Pick(rng, 1, 81 - length)) + "H";
        for (int c = 0; c < length; ++c)
            s += static_cast<char>(33 + (i + c) % 94);
    });
}

// Graphics commands inside 640 x 288: 70 % LINE 90 to 110 pixels long, 20 %
// PLOT, 10 % ARC of about the lines' size (boxes 20 to 60 pixels a side), in
// a few colours.
inline std::string Gfx(size_t size = kDefaultSize)
{
    return Lines(size, 7, [](std::string& s, int i, std::mt19937& rng) {
        if (i % 64 == 0)
            s += "\x10INK," + std::to_string(Pick(rng, 64, 255)) + "," + std::to_string(Pick(rng, 64, 255)) + "," +
                 std::to_string(Pick(rng, 64, 255)) + ",1\r";
        const int what = Pick(rng, 0, 9);
        if (what < 7) {
            const double angle = std::uniform_real_distribution<double>(0, 6.283185307179586)(rng);
            const double length = Pick(rng, 90, 110);
            const int dx = static_cast<int>(length * std::cos(angle));
            const int dy = static_cast<int>(length * std::sin(angle));
            const int x = Pick(rng, std::max(0, -dx), std::min(639, 639 - dx));
            const int y = Pick(rng, std::max(0, -dy), std::min(287, 287 - dy));
            s += "\x10LINE " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + dx) + "," +
                 std::to_string(y + dy) + "\r";
        } else if (what < 9) {
            s += "\x10PLOT " + std::to_string(Pick(rng, 0, 639)) + "," + std::to_string(Pick(rng, 0, 287)) + "\r";
        } else {
            const int w = Pick(rng, 20, 60), h = Pick(rng, 20, 60);
            const int x = Pick(rng, 0, 639 - w), y = Pick(rng, 0, 287 - h);
            s += "\x10" "ARC " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + w) + "," +
                 std::to_string(y + h) + "," + std::to_string(Pick(rng, 0, 359)) + "," +
                 std::to_string(Pick(rng, 0, 359)) + "\r";
        }
    });
}

} // namespace workloads
