// The mouse over the main window: presses (and, in the modes that ask for
// them, releases and motion) reported to the remote side in the encoding it
// asked for, the cell under the pointer kept for the status line, and wheel
// turns sent as cursor-up and cursor-down, or as wheel reports.
#pragma once

#include "base/remote_modes.h"

#include <Qt>
#include <optional>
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
    // Which events are reported while reporting is on.
    virtual MouseEvents ReportedEvents() const = 0;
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
    // The button numbers of a report; the modifier bits and kMotion are
    // added to them.
    static constexpr int kLeft = 0;
    static constexpr int kMiddle = 1;
    static constexpr int kReleased = 3; // X10 and URXVT: some button went up; no button in a motion
    static constexpr int kMotion = 32;
    static constexpr int kWheelUp = 64;
    static constexpr int kWheelDown = 65;

    explicit Mouse(MouseHost& host) : host_(host) {}

    // `x`, `y` are relative to the control that raised the event;
    // `textLeft`, `textTop` are the text layer's place in the window.
    // `fromCursorLabel`: the event came from the cursor block, which covers
    // the cursor's cell.
    void Press(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Release(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Move(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    void Wheel(int delta);

    // The last cell under the pointer, 1-based; -1 before the first event.
    // May lie outside the grid.
    int MouseColumn = -1;
    int MouseRow = -1;

    // The report of `code` for a cell in a mode, empty when the mode is
    // unknown. Without a code, the press of the left button.
    static std::string Report(int mode, int column, int row, int code = kLeft, bool release = false);
    // The report bits of Shift, Alt and Ctrl.
    static int ModifierBits(Qt::KeyboardModifiers modifiers);

private:
    // The button whose press was reported, with its modifier bits, until it
    // goes up: drags carry it, the release names it.
    struct Held {
        Qt::MouseButton button;
        int code;
    };

    void StoreCell(bool fromCursorLabel, double x, double y, int textLeft, int textTop);
    bool Reporting() const;
    bool InGrid() const;
    void SendReport(int code, int column, int row, bool release = false);
    // At the cell nearest the pointer's: a release or a wheel turn the
    // program must hear of even when the pointer has left the grid.
    void SendReportNear(int code, bool release = false);
    MouseHost& host_;
    std::optional<Held> held_;
    int motionColumn_ = -1; // the cell of the last report, so a motion is reported once a cell
    int motionRow_ = -1;
};
