#include "core/display_choices.h"

#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"
#include "screen/cell_font.h"
#include "screen/text_layer.h"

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
    case FontItem::Manual: break;
    }
    return 0;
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

FontItem PresetItem(int points)
{
    switch (points) {
    case 9: return FontItem::Preset9;
    case 12: return FontItem::Preset12;
    case 14: return FontItem::Preset14;
    default: return FontItem::Manual;
    }
}

bool DisplayChoices::ApplyFontChoice(FontItem item)
{
    switch (item) {
    case FontItem::Preset9:
    case FontItem::Preset12:
    case FontItem::Preset14:
        Preset(PresetPoints(item));
        return true;
    case FontItem::Manual:
        return Manual();
    }
    return false;
}

void DisplayChoices::Preset(int points)
{
    font_.SetPreset(points);
    settings_.WriteInteger(QStringLiteral("FontSize"), font_.PointSize());
    settings_.WriteString(QStringLiteral("FontInfo"), QStringLiteral("auto"));
}

bool DisplayChoices::Manual()
{
    CellFont& font = font_;
    Dialogs& dialogs = dialogs_;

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
    settings_.WriteInteger(QStringLiteral("FontSize"), -1);
    settings_.WriteString(
        QStringLiteral("FontInfo"),
        FormatFontInfo(ManualFontInfo{font.Name(), font.Charset(), font.PointSize(), font.CellWidth()}));
    return true;
}

void DisplayChoices::ChooseColour(int colour)
{
    if (colour < 1 || colour > 7)
        return;
    text_.DefaultFg = colour;
    text_.Attr.CurrentFg = colour;
    settings_.WriteInteger(QStringLiteral("DefaultFG"), colour);
}

void DisplayChoices::ChooseDimming(int dimOption)
{
    if (dimOption < 0 || dimOption > 2)
        return;
    text_.DimOption = dimOption;
    settings_.WriteInteger(QStringLiteral("DimOption"), dimOption);
}

void DisplayChoices::ChooseZoom(int zoom)
{
    if (zoom < 1 || zoom > 3)
        return;
    Zoom = zoom;
    settings_.WriteInteger(QStringLiteral("Zoom"), zoom);
}
