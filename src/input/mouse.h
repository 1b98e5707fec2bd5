// The mouse over the main window: left-button presses reported to the remote
// side in the encoding it asked for, the cell under the pointer kept for the
// status line, and wheel turns sent as cursor-up and cursor-down.
#pragma once

#include <Qt>
#include <string>
#include <string_view>

// What the mouse needs of the terminal around it.
class MouseHost {
public:
    virtual ~MouseHost() = default;
    // A link is online that reports may be written to.
    virtual bool LinkOnline() const = 0;
    virtual bool PasteRunning() const = 0;
    // The remote side's request: presses reported or not, and how (0 X10, 1 SGR, 2 URXVT).
    virtual bool MouseReporting() const = 0;
    virtual int MouseMode() const = 0;
    // The cursor's cell, the column 81 of a pending wrap included.
    virtual int CursorColumn() const = 0;
    virtual int CursorRow() const = 0;
    virtual int CellWidth() const = 0;
    virtual int CellHeight() const = 0;
    // Bytes for the remote side, by the rule every answer and key goes by.
    virtual void Send(std::string_view bytes) = 0;
};

class Mouse {
public:
    explicit Mouse(MouseHost& host) : host_(host) {}

    // `x`, `y` are relative to the control that raised the event;
    // `textLeft`, `textTop` are the text layer's place in the window.
    // `fromCursorLabel`: the event came from the cursor block, which covers
    // the cursor's cell.
    void Press(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop);
    void Move(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    void Wheel(int delta);

    // The last cell under the pointer, 1-based; -1 before the first event.
    // May lie outside the grid.
    int MouseColumn = -1;
    int MouseRow = -1;

    // The press report for a cell in a mode, empty when the mode is unknown.
    static std::string Report(int mode, int column, int row);

private:
    void StoreCell(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    MouseHost& host_;
};
