// The fixed 16-colour palette: 0..7 the normal half in SGR order (black, red,
// green, yellow, blue, magenta, cyan, white), 8..15 the bright half of the
// same hues. A half is chosen by OR-ing 8 into an index.
#pragma once

#include <QColor>
#include <array>

inline constexpr std::array<QRgb, 16> Palette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};
