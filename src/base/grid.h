// The size of the character grid every part of the terminal shares: what the
// remote side addresses, what the status line shows and the mouse reports.
#pragma once

inline constexpr int kColumns = 80;
inline constexpr int kRows = 24;
