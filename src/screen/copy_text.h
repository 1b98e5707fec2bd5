// What "select and copy" shows and copies, and what "save history to file"
// writes: screen rows as text, the way the operator sees them.
#pragma once

#include <QByteArray>
#include <QString>

class CellFont;
class HistoryView;
class TextLayer;

// The 24 rows, one line each, joined by LF with none after the last:
// control bytes shown as blanks, trailing blanks dropped, a wide character
// once, combining marks after their character, a malformed byte as U+FFFD.
struct CopyViewContent {
    QByteArray bytes; // code page bytes as the cells hold them, other characters as UTF-8
    QString text;     // the same through the font's character set, as the screen shows them
};
// The live screen's rows.
CopyViewContent CopyViewText(const TextLayer& text, const CellFont& font);
// The rows the window shows: older rows while it looks back.
CopyViewContent CopyViewText(const HistoryView& view, const CellFont& font);
// Every history row, oldest first, then the 24 screen rows, through the font's
// character set as UTF-8, each line ended by LF; lines as CopyViewText makes them.
QByteArray HistoryText(const TextLayer& text, const CellFont& font);
