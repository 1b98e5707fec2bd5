// The modem-control lines of a serial port as one mask, with the bit values
// Linux's TIOCM_* constants have, so that a TIOCMGET result is one already;
// and the lines a board drives, by name, in the order they are shown.
#pragma once

#include <array>

inline constexpr unsigned kModemDtr = 0x002;
inline constexpr unsigned kModemRts = 0x004;
inline constexpr unsigned kModemCts = 0x020;
inline constexpr unsigned kModemDcd = 0x040; // TIOCM_CAR
inline constexpr unsigned kModemRi = 0x080;
inline constexpr unsigned kModemDsr = 0x100;

struct ModemLineName {
    unsigned mask;
    const char* name;
};
// The input lines, the ones the far end raises and drops.
inline constexpr std::array<ModemLineName, 4> kModemInputs = {{
    {kModemCts, "CTS"},
    {kModemDsr, "DSR"},
    {kModemDcd, "DCD"},
    {kModemRi, "RI"},
}};
