#include "input/mouse.h"

#include "base/grid.h"

#include <algorithm>
#include <cmath>

namespace {

// One cell coordinate: truncated toward zero, so a point up to a cell before
// the grid gives 0. Wild or broken coordinates are held to a range an int
// can carry.
int CellOf(double pixels, int origin, int cellSize)
{
    if (cellSize <= 0 || !std::isfinite(pixels))
        return 0;
    // Adding 1 makes cells 1-based: x 25 with origin 10 and width 8 gives 2.875, so column 2.
    const double cell = (pixels - origin) / cellSize + 1.0;
    return static_cast<int>(std::trunc(std::clamp(cell, -1e6, 1e6)));
}

} // namespace

std::string Mouse::Report(int mode, int column, int row, int code, bool release)
{
    const std::string place = std::to_string(column) + ";" + std::to_string(row);
    switch (mode) {
    case 0: {
        std::string report = "\x1b[M";
        report += static_cast<char>(32 + code);
        report += static_cast<char>(32 + column);
        report += static_cast<char>(32 + row);
        return report;
    }
    case 1: return "\x1b[<" + std::to_string(code) + ";" + place + (release ? "m" : "M");
    case 2: return "\x1b[" + std::to_string(32 + code) + ";" + place + "M";
    default: return {};
    }
}

int Mouse::ModifierBits(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? 4 : 0) | (modifiers & Qt::AltModifier ? 8 : 0) |
           (modifiers & Qt::ControlModifier ? 16 : 0);
}

void Mouse::StoreCell(bool fromCursorLabel, double x, double y, int textLeft, int textTop)
{
    if (fromCursorLabel) {
        // Uncapped, a pending wrap's column 81 would fail the grid test in FormMouseDown and lose
        // the press.
        MouseColumn = std::min(host_.CursorColumn(), kColumns);
        MouseRow = host_.CursorRow();
        return;
    }
    MouseColumn = CellOf(x, textLeft, host_.CellWidth());
    MouseRow = CellOf(y, textTop, host_.CellHeight());
}

bool Mouse::Reporting() const { return host_.LinkOnline() && host_.MouseReporting() && !host_.PasteRunning(); }

bool Mouse::InGrid() const { return MouseColumn >= 1 && MouseColumn <= kColumns && MouseRow >= 1 && MouseRow <= kRows; }

void Mouse::SendReport(int code, int column, int row, bool release)
{
    const std::string report = Report(host_.MouseMode(), column, row, code, release);
    if (report.empty())
        return;
    host_.Send(report);
    motionColumn_ = column;
    motionRow_ = row;
}

void Mouse::SendReportNear(int code, bool release)
{
    SendReport(code, std::clamp(MouseColumn, 1, kColumns), std::clamp(MouseRow, 1, kRows), release);
}

void Mouse::Press(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop,
                  Qt::KeyboardModifiers modifiers)
{
    if (!Reporting())
        return;
    // ? 9 reports the left button alone, bare, as it always has; the later
    // modes the middle one too, with the modifiers. The right button is the
    // menu's in every mode.
    const bool pressesOnly = host_.ReportedEvents() == MouseEvents::Presses;
    const int number = button == Qt::LeftButton ? kLeft : button == Qt::MiddleButton && !pressesOnly ? kMiddle : -1;
    if (number < 0)
        return;
    StoreCell(fromCursorLabel, x, y, textLeft, textTop);
    if (!InGrid())
        return;
    const int code = pressesOnly ? number : number + ModifierBits(modifiers);
    SendReport(code, MouseColumn, MouseRow);
    if (!pressesOnly)
        held_ = Held{button, code};
}

void Mouse::Release(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft, int textTop,
                    Qt::KeyboardModifiers modifiers)
{
    if (!held_ || held_->button != button)
        return;
    const Held released = *held_;
    held_.reset(); // gone up, whether or not its release can be told
    if (!Reporting() || host_.ReportedEvents() == MouseEvents::Presses)
        return;
    // A release outside the window is told at the nearest cell: the program
    // saw the press and must see it end.
    StoreCell(fromCursorLabel, x, y, textLeft, textTop);
    const bool sgr = host_.MouseMode() == 1;
    SendReportNear(sgr ? released.code : kReleased + ModifierBits(modifiers), true);
}

void Mouse::Move(bool fromCursorLabel, double x, double y, int textLeft, int textTop)
{
    StoreCell(fromCursorLabel, x, y, textLeft, textTop);
    if (!Reporting() || !InGrid() || (MouseColumn == motionColumn_ && MouseRow == motionRow_))
        return;
    const MouseEvents events = host_.ReportedEvents();
    if (held_ && (events == MouseEvents::Drag || events == MouseEvents::AnyMotion))
        SendReport(held_->code + kMotion, MouseColumn, MouseRow);
    else if (!held_ && events == MouseEvents::AnyMotion)
        SendReport(kReleased + kMotion, MouseColumn, MouseRow);
}

void Mouse::Wheel(int delta)
{
    if (delta == 0)
        return;
    if (Reporting() && host_.ReportedEvents() != MouseEvents::Presses) {
        // At the pointer's last cell, or the nearest one when it left the grid.
        SendReportNear(delta > 0 ? kWheelUp : kWheelDown);
        return;
    }
    host_.Send(delta > 0 ? "\x1b[A" : "\x1b[B");
}
