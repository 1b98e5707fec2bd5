// The mouse over the main window: left-button presses reported to the remote
// side in the encoding it asked for, the cell under the pointer kept for the
// status line, and wheel turns sent as cursor-up and cursor-down.
#pragma once

#include <Qt>
#include <string>

class Terminal;

class Mouse {
public:
    explicit Mouse(Terminal& terminal);

    // `x`, `y` are relative to the control that raised the event;
    // `textLeft`, `textTop` are the text layer's place in the window.
    // `fromCursorLabel`: the event came from the cursor block, which covers
    // the cursor's cell.
    void FormMouseDown(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop);
    void FormMouseMove(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    void FormMouseWheel(int delta);

    // The last cell under the pointer, 1-based; -1 before the first event.
    // May lie outside the grid.
    int MouseColumn = -1;
    int MouseRow = -1;

    // The press report for a cell in a mode, empty when the mode is unknown.
    static std::string Report(int mode, int column, int row);

private:
    void StoreCell(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    Terminal& terminal_;
};
