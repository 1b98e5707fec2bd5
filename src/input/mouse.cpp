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
    const double cell = (pixels - origin) / cellSize + 1.0;
    return static_cast<int>(std::trunc(std::clamp(cell, -1e6, 1e6)));
}

} // namespace

std::string Mouse::Report(int mode, int column, int row)
{
    switch (mode) {
    case 0: {
        std::string report = "\x1b[M ";
        report += static_cast<char>(32 + column);
        report += static_cast<char>(32 + row);
        return report;
    }
    case 1: return "\x1b[<0;" + std::to_string(column) + ";" + std::to_string(row) + "M";
    case 2: return "\x1b[32;" + std::to_string(column) + ";" + std::to_string(row) + "M";
    default: return {};
    }
}

void Mouse::StoreCell(bool fromCursorLabel, double x, double y, int textLeft, int textTop)
{
    if (fromCursorLabel) {
        MouseColumn = std::min(host_.CursorColumn(), kColumns);
        MouseRow = host_.CursorRow();
        return;
    }
    MouseColumn = CellOf(x, textLeft, host_.CellWidth());
    MouseRow = CellOf(y, textTop, host_.CellHeight());
}

void Mouse::Press(bool fromCursorLabel, Qt::MouseButton button, double x, double y, int textLeft,
                          int textTop)
{
    if (!host_.LinkOnline() || !host_.MouseReporting() || button != Qt::LeftButton || host_.PasteRunning())
        return;
    StoreCell(fromCursorLabel, x, y, textLeft, textTop);
    if (MouseColumn < 1 || MouseColumn > kColumns || MouseRow < 1 || MouseRow > kRows)
        return;
    const std::string report = Report(host_.MouseMode(), MouseColumn, MouseRow);
    if (!report.empty())
        host_.Send(report);
}

void Mouse::Move(bool fromCursorLabel, double x, double y, int textLeft, int textTop)
{
    StoreCell(fromCursorLabel, x, y, textLeft, textTop);
}

void Mouse::Wheel(int delta)
{
    if (delta > 0)
        host_.Send("\x1b[A");
    else if (delta < 0)
        host_.Send("\x1b[B");
}
