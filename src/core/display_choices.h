// The "display font", "font colour", "dimmable text" and "zoom" commands of
// the popup menu: each changes the display at once and stores the choice for
// the next start.
#pragma once

class CellFont;
class Dialogs;
class SettingsStore;
class TextLayer;

// The display font submenu: the three preset font items and the manual one.
enum class FontItem { Preset9, Preset12, Preset14, Manual };
// The preset item of a point size; Manual for sizes that are no preset.
FontItem PresetItem(int points);

class DisplayChoices {
public:
    DisplayChoices(CellFont& font, TextLayer& text, Dialogs& dialogs, SettingsStore& settings)
        : font_(font), text_(text), dialogs_(dialogs), settings_(settings)
    {
    }

    // True when the font was set (and stored): the layers must then be
    // rebuilt at the new cell size. False when nothing changed (the submenu
    // item, or a manual choice cancelled or given a non-number).
    bool ApplyFontChoice(FontItem item);
    // colour 1..7: Red, Green, Yellow, Blue, Magenta, Cyan, WHITE. Other values do nothing.
    void ChooseColour(int colour);
    // 0 "enabled", 1 "bright #1", 2 "bright #2". Other values do nothing.
    void ChooseDimming(int dimOption);
    // 1..3: the zoom stored for the window to use where the screen has room.
    // Other values do nothing.
    void ChooseZoom(int zoom);

    // The stored zoom; the window may draw at less where the screen is small.
    int Zoom = 1;

private:
    void Preset(int points);
    bool Manual();

    CellFont& font_;
    TextLayer& text_;
    Dialogs& dialogs_;
    SettingsStore& settings_;
};

// The cell width a manual font gets when the operator asks for 0: the widest
// caption among the printable ASCII characters, the at sign left out (it
// overhangs its cell in many faces), but never under 8 pixels.
int AutomaticCellWidth(const CellFont& font);
