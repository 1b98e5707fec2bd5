// The stored settings that start-up applies: the display font (a preset size
// or a manual font), the default text colour, the dimming mode, the serial
// line, the history's size, the zoom, whether a lost adapter is waited
// for, how received bytes are read as characters, the keyboard's line
// endings, echo and Backspace, the log's format and the entries sent by
// "send bytes". A value
// that is missing, of the wrong type or out of range leaves its default.
#pragma once

#include "link/serial_line.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class CellFont;
class SettingsStore;
class TextLayer;

struct ManualFontInfo {
    QString name;
    int charset = 0;
    int points = 0;
    int cellWidth = 0;
};

struct StartupSettings {
    std::optional<int> presetPoints;        // 9, 12 or 14
    std::optional<ManualFontInfo> manual;   // FontSize negative and a well-formed FontInfo
    std::optional<int> defaultFg;           // 1..7
    std::optional<int> dimOption;           // 0..2
    std::optional<SerialLine> serialLine;   // a SerialLine that ParseSerialLine reads
    std::optional<int> scrollbackLines;     // 0..100000
    std::optional<int> zoom;                // 1..3
    std::optional<bool> reconnect;          // 0 or 1
    std::optional<int> charset;             // Charset: 0 CP437, 1 UTF-8
    std::optional<bool> backspaceDel;       // BackspaceDel: 0 or 1
    std::optional<int> enterSends;          // 0 CR, 1 LF, 2 CR LF
    std::optional<bool> lfNewLine;          // 0 or 1
    std::optional<bool> localEcho;          // 0 or 1
    std::optional<int> logFormat;           // 0..2
    QStringList sendHistory;                // at most kSendHistoryLength, most recent first
};

// "send bytes" keeps this many of the entries it sent.
inline constexpr qsizetype kSendHistoryLength = 20;
// The entries as they are stored: one a line (an entry is one line of a box).
QString FormatSendHistory(const QStringList& entries);
QStringList ParseSendHistory(const QString& stored);

StartupSettings ReadStartupSettings(const SettingsStore& store);
// `layerRoom` is the most the two layers may take on the screen (empty: no
// limit). A manual font whose layers would not fit there opens at the 9-point
// preset, so that the window is never larger than the screen; the stored
// choice is kept for a larger screen. The presets always open as they are.
void ApplyStartupSettings(const StartupSettings& settings, CellFont& font, TextLayer& text, QSize layerRoom = {});

// Splits like a comma-separated text list: items end at commas and at blanks
// outside double quotes; a quoted item keeps its commas and blanks.
QStringList SplitCommaText(const QString& text);
// "\"name\", charset, points, width" as stored for a manual font.
QString FormatFontInfo(const ManualFontInfo& info);
std::optional<ManualFontInfo> ParseFontInfo(const QString& text);
