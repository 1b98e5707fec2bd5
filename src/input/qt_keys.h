// Qt's key events mapped onto the keyboard's handlers: a press types a
// character or repeats an editing key, a release sends a function key or runs
// an Alt shortcut. The window forwards its key events here and accepts the
// ones these functions report as taken.
#pragma once

#include <cstdint>
#include <string>

class Keyboard;
class QKeyEvent;

// The virtual-key code of a Qt key, 0 for keys the terminal has no use for.
int VirtualKeyOf(int qtKey);

// The bytes a press types, as the character event sees them: Enter 13,
// Backspace 8 (127 while it sends DEL; Ctrl swaps the two), Tab 9, Escape 27, Ctrl with a letter its control code, other
// text through the display font's character set (which the keyboard's host
// knows). Empty for editing, function and Alt keys, which act elsewhere.
std::string TypedBytes(const Keyboard& keyboard, const QKeyEvent& event);

// True when the terminal took the key (the caller accepts the event and
// passes it on no further). While the copy view is shown both let every key
// through except the release of an Enter or Esc pressed in the view, which
// closes it.
bool HandleKeyPress(Keyboard& keyboard, const QKeyEvent& event);
bool HandleKeyRelease(Keyboard& keyboard, const QKeyEvent& event);
