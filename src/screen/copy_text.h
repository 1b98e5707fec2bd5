// What "select and copy" shows and copies: the 24 screen rows as text, the
// way the operator sees them, for the box the window lays over the layers.
#pragma once

#include <QByteArray>
#include <QString>

class CellFont;
class TextLayer;

// The 24 screen rows, one line each, joined by LF with none after the last:
// control bytes shown as blanks, trailing blanks dropped.
struct CopyViewContent {
    QByteArray bytes; // as the cells hold them
    QString text;     // the same through the font's character set, as the screen shows them
};
CopyViewContent CopyViewText(const TextLayer& text, const CellFont& font);
