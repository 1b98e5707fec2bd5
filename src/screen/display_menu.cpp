#include "screen/display_menu.h"

#include "core/settings.h"
#include "core/terminal.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"
#include "screen/cell_font.h"

#include <QFont>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinCellWidth = 8;
constexpr int kMaxCellWidth = 32;

int PresetPoints(FontItem item)
{
    switch (item) {
    case FontItem::Preset9: return 9;
    case FontItem::Preset12: return 12;
    case FontItem::Preset14: return 14;
    default: return 0;
    }
}

// The dialog may hand back a font sized in pixels (pointSize() is then -1);
// the stored size is in points, so convert at the usual 96 pixels per inch.
int PointsOf(const QFont& font, int fallback)
{
    if (font.pointSize() > 0)
        return font.pointSize();
    if (font.pointSizeF() > 0)
        return std::max(1, static_cast<int>(std::lround(font.pointSizeF())));
    if (font.pixelSize() > 0)
        return std::max(1, static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0)));
    return fallback;
}

} // namespace

int AutomaticCellWidth(const CellFont& font)
{
    int widest = 0;
    for (char16_t code = 32; code <= 126; ++code) {
        if (code != u'@')
            widest = std::max(widest, font.CaptionWidth(QChar(code)));
    }
    return std::max(widest, kMinCellWidth);
}

DisplayMarks Marks(const Terminal& terminal, DisplayMarks previous)
{
    DisplayMarks marks = previous;
    const CellFont& font = terminal.Font;
    if (!font.AutoSize()) {
        marks.font = {};
    } else {
        const int points = font.PointSize();
        if (points == 9 || points == 12 || points == 14)
            marks.font = {points == 9, points == 12, points == 14};
    }
    const int fg = terminal.Text.DefaultFg;
    if (fg >= 1 && fg <= 7) {
        marks.colour = {};
        marks.colour[static_cast<size_t>(fg - 1)] = true;
    }
    const int dim = terminal.Text.DimOption;
    if (dim >= 0 && dim <= 2) {
        marks.dimming = {};
        marks.dimming[static_cast<size_t>(dim)] = true;
    }
    return marks;
}

bool DisplayMenu::Item4Click(FontItem item)
{
    switch (item) {
    case FontItem::Preset9:
    case FontItem::Preset12:
    case FontItem::Preset14:
        Preset(PresetPoints(item));
        return true;
    case FontItem::Manual:
        return Manual();
    case FontItem::Submenu:
        break;
    }
    return false;
}

void DisplayMenu::Preset(int points)
{
    CellFont& font = terminal_.Font;
    font.SetPreset(points);
    terminal_.ResizeLayers();
    terminal_.settings.WriteInteger(QStringLiteral("FontSize"), font.PointSize());
    terminal_.settings.WriteString(QStringLiteral("FontInfo"), QStringLiteral("auto"));
}

bool DisplayMenu::Manual()
{
    CellFont& font = terminal_.Font;
    Dialogs& dialogs = terminal_.dialogs;

    const std::optional<QFont> chosen = dialogs.ChooseFont(font.QtFont());
    if (!chosen)
        return false;
    QString entered = QString::number(font.CellWidth());
    if (!dialogs.InputQuery(QStringLiteral("CELL WIDTH"), QStringLiteral("enter cell width (0=auto, or 8..32)"),
                            entered))
        return false;
    const MsgResult oem =
        dialogs.MessageDlg(QStringLiteral("force codepage 437 (OEM/DOS) ?"), MsgType::Confirmation, MsgButtons::YesNo);
    if (oem != MsgResult::Yes && oem != MsgResult::No)
        return false;
    bool isNumber = false;
    const qlonglong number = entered.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        return false;
    // A minus sign is taken as a slip: -12 means 12.
    const qlonglong width = number < 0 ? -number : number;

    if (width == 0 || (width >= kMinCellWidth && width <= kMaxCellWidth)) {
        // A Qt font has no character set of its own, so keeping the dialog's
        // means Windows-1252, the set every font that is not OEM stands for.
        const int charset = oem == MsgResult::Yes ? CellFont::kOemCharset : CellFont::kAnsiCharset;
        const QString family = chosen->family();
        const int points = PointsOf(*chosen, font.PointSize());
        int cellWidth = static_cast<int>(width);
        if (cellWidth == 0) {
            // Measure in the new face first; the width is only known afterwards.
            font.SetManual(family, charset, points, kMinCellWidth);
            cellWidth = AutomaticCellWidth(font);
        }
        font.SetManual(family, charset, points, std::max(cellWidth, kMinCellWidth));
    }
    // A width out of range keeps the font, yet the layers are still rebuilt
    // and the font in use is stored as a manual one.
    terminal_.ResizeLayers();
    terminal_.settings.WriteInteger(QStringLiteral("FontSize"), -1);
    terminal_.settings.WriteString(
        QStringLiteral("FontInfo"),
        FormatFontInfo(ManualFontInfo{font.Name(), font.Charset(), font.PointSize(), font.CellWidth()}));
    return true;
}

void DisplayMenu::Item5Click(int colour)
{
    if (colour < 1 || colour > 7)
        return;
    TextLayer& text = terminal_.Text;
    text.DefaultFg = colour;
    text.CurrentFg = colour;
    terminal_.settings.WriteInteger(QStringLiteral("DefaultFG"), colour);
}

void DisplayMenu::Item6Click(int dimOption)
{
    if (dimOption < 0 || dimOption > 2)
        return;
    terminal_.Text.DimOption = dimOption;
    terminal_.settings.WriteInteger(QStringLiteral("DimOption"), dimOption);
}
