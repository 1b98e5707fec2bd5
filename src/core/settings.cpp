#include "core/settings.h"

#include "base/grid.h"
#include "platform/settings_store.h"
#include "screen/cell_font.h"
#include "screen/text_layer.h"

// For example, "Courier New", 1, 12, 8 gives four items, the first with its blank and without its
// quotes. Two commas in a row give an empty item between them; an empty or blank text gives none.
QStringList SplitCommaText(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Control characters count as blanks too, as everything up to the space does.
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= ' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) { // doubled quote
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        }
        // Also takes characters that directly follow a closing quote, so "ab"cd is the one item
        // abcd.
        while (i < n && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
            item += text[i++];
        items << item;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            // The loop is about to end and would not add the item after the last comma.
            if (i == n)
                items << QString(); // a trailing comma ends with an empty item
        }
    }
    return items;
}

std::optional<ManualFontInfo> ParseFontInfo(const QString& text)
{
    const QStringList items = SplitCommaText(text);
    // The count must be exact: a name stored without quotes splits at its blanks and is refused.
    if (items.size() != 4)
        return std::nullopt;
    ManualFontInfo info;
    info.name = items[0];
    bool ok1 = false, ok2 = false, ok3 = false;
    info.charset = items[1].toInt(&ok1);
    info.points = items[2].toInt(&ok2);
    info.cellWidth = items[3].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    return info;
}

QString FormatFontInfo(const ManualFontInfo& info)
{
    return QStringLiteral("\"%1\", %2, %3, %4").arg(info.name).arg(info.charset).arg(info.points).arg(info.cellWidth);
}

StartupSettings ReadStartupSettings(const SettingsStore& store)
{
    StartupSettings settings;
    if (const auto size = store.ReadInteger(QStringLiteral("FontSize"))) {
        if (*size == 9 || *size == 12 || *size == 14)
            settings.presetPoints = *size;
        else if (*size < 0)
            settings.manual = ParseFontInfo(store.ReadString(QStringLiteral("FontInfo")));
    }
    if (const auto fg = store.ReadInteger(QStringLiteral("DefaultFG")); fg && *fg >= 1 && *fg <= 7)
        settings.defaultFg = *fg;
    if (const auto dim = store.ReadInteger(QStringLiteral("DimOption")); dim && *dim >= 0 && *dim <= 2)
        settings.dimOption = *dim;
    settings.serialLine = ParseSerialLine(store.ReadString(QStringLiteral("SerialLine")));
    if (const auto lines = store.ReadInteger(QStringLiteral("ScrollbackLines"));
        lines && *lines >= 0 && *lines <= Scrollback::kMaxLines)
        settings.scrollbackLines = *lines;
    if (const auto zoom = store.ReadInteger(QStringLiteral("Zoom")); zoom && *zoom >= 1 && *zoom <= 3)
        settings.zoom = *zoom;
    const auto flag = [&](const char* name) -> std::optional<bool> {
        const auto value = store.ReadInteger(QString::fromLatin1(name));
        if (value && (*value == 0 || *value == 1))
            return *value == 1;
        return std::nullopt;
    };
    settings.reconnect = flag("Reconnect");
    if (const auto enter = store.ReadInteger(QStringLiteral("EnterSends")); enter && *enter >= 0 && *enter <= 2)
        settings.enterSends = *enter;
    settings.lfNewLine = flag("LfNewLine");
    settings.localEcho = flag("LocalEcho");
    if (const auto charset = store.ReadInteger(QStringLiteral("Charset")); charset && (*charset == 0 || *charset == 1))
        settings.charset = *charset;
    settings.backspaceDel = flag("BackspaceDel");
    if (const auto format = store.ReadInteger(QStringLiteral("LogFormat")); format && *format >= 0 && *format <= 2)
        settings.logFormat = *format;
    settings.sendHistory = ParseSendHistory(store.ReadString(QStringLiteral("SendHistory")));
    return settings;
}

QString FormatSendHistory(const QStringList& entries)
{
    return entries.join(QLatin1Char('\n'));
}

QStringList ParseSendHistory(const QString& stored)
{
    QStringList entries;
    for (const QString& entry : stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (entries.size() == kSendHistoryLength)
            break;
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}

void ApplyStartupSettings(const StartupSettings& settings, CellFont& font, TextLayer& text, QSize layerRoom)
{
    if (settings.presetPoints) {
        font.SetPreset(*settings.presetPoints);
    } else if (settings.manual) {
        font.SetManual(settings.manual->name, settings.manual->charset, settings.manual->points,
                       settings.manual->cellWidth);
        const QSize layers(font.CellWidth() * kColumns, font.CellHeight() * kRows);
        if (layerRoom.isValid() && (layers.width() > layerRoom.width() || layers.height() > layerRoom.height()))
            font.SetPreset(9);
    }
    if (settings.defaultFg) {
        text.DefaultFg = *settings.defaultFg;
        text.Attr.CurrentFg = *settings.defaultFg;
    }
    if (settings.dimOption)
        text.DimOption = *settings.dimOption;
    text.SetUtf8(settings.charset.value_or(0) == 1);
    text.History().SetCapacity(settings.scrollbackLines.value_or(Scrollback::kDefaultLines));
}
