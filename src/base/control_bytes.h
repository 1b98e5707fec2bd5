// The ASCII control bytes the parts act on, named once: the screen, the
// filters, the paste pump and the demo machine all mean the same byte.
#pragma once

#include <cstdint>

inline constexpr uint8_t kBel = 7;
inline constexpr uint8_t kBs = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLf = 10;
inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kDle = 16;
inline constexpr uint8_t kEsc = 27;
// The first printable byte: below it a byte is a control.
inline constexpr uint8_t kSpace = 32;
inline constexpr uint8_t kDel = 127;
