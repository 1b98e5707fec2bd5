// The "display font", "font colour" and "dimmable text" commands of the popup
// menu: each changes the display at once and stores the choice for the next
// start; Marks gives the radio marks the menu shows for the current state.
#pragma once

#include <array>

class CellFont;
class Terminal;

// Item4A..Item4C, Item4D and the "display font" submenu item itself.
enum class FontItem { Preset9, Preset12, Preset14, Manual, Submenu };

// The check marks of the three radio groups, in menu order:
// font[0..2] = Item4A..Item4C, colour[0..6] = Item5A..Item5G, dimming[0..2] = Item6A..Item6C.
struct DisplayMarks {
    std::array<bool, 3> font{};
    std::array<bool, 7> colour{};
    std::array<bool, 3> dimming{};
    bool operator==(const DisplayMarks&) const = default;
};

// What the popup shows when it opens. A group whose state names none of its
// items keeps the marks it had (`previous`); a manual font unmarks the presets.
DisplayMarks Marks(const Terminal& terminal, DisplayMarks previous);

class DisplayMenu {
public:
    explicit DisplayMenu(Terminal& terminal) : terminal_(terminal) {}

    // True when the layers were rebuilt: new bitmaps (perhaps of a new size),
    // both blank, the cursor home. The window must then re-place and resize
    // its layer controls and repaint them. False when nothing changed (the
    // submenu item, or a manual choice cancelled or given a non-number).
    bool Item4Click(FontItem item);
    // colour 1..7: Red, Green, Yellow, Blue, Magenta, Cyan, WHITE. Other values do nothing.
    void Item5Click(int colour);
    // 0 "enabled", 1 "bright #1", 2 "bright #2". Other values do nothing.
    void Item6Click(int dimOption);

private:
    void Preset(int points);
    bool Manual();

    Terminal& terminal_;
};

// The cell width a manual font gets when the operator asks for 0: the widest
// caption among the printable ASCII characters, the at sign left out (it
// overhangs its cell in many faces), but never under 8 pixels.
int AutomaticCellWidth(const CellFont& font);
