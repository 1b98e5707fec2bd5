#include "screen/copy_text.h"

#include "base/control_bytes.h"
#include "screen/cell_font.h"
#include "screen/history_view.h"
#include "screen/text_layer.h"

namespace {

// One row of bytes as a line: control bytes as blanks, trailing blanks dropped.
QByteArray LineOf(const uint8_t* cells)
{
    QByteArray line(kColumns, static_cast<char>(kSpace));
    for (int column = 0; column < kColumns; ++column)
        line[column] = static_cast<char>(cells[column] < kSpace ? kSpace : cells[column]);
    qsizetype length = line.size();
    while (length > 0 && static_cast<uint8_t>(line[length - 1]) == kSpace)
        --length;
    line.truncate(length);
    return line;
}

void AddLine(CopyViewContent& content, const QByteArray& line, const CellFont& font)
{
    content.bytes += line;
    for (const char byte : line)
        content.text += font.ToUnicode(static_cast<uint8_t>(byte));
}

template <typename CellAt>
CopyViewContent ScreenText(CellAt cellAt, const CellFont& font)
{
    CopyViewContent content;
    content.bytes.reserve(kRows * (kColumns + 1));
    content.text.reserve(kRows * (kColumns + 1));
    for (int row = 1; row <= kRows; ++row) {
        uint8_t cells[kColumns];
        for (int column = 1; column <= kColumns; ++column)
            cells[column - 1] = cellAt(column, row);
        if (row > 1) {
            content.bytes += '\n';
            content.text += QLatin1Char('\n');
        }
        AddLine(content, LineOf(cells), font);
    }
    return content;
}

} // namespace

CopyViewContent CopyViewText(const TextLayer& text, const CellFont& font)
{
    return ScreenText([&](int column, int row) { return text.ScreenChars(column, row); }, font);
}

CopyViewContent CopyViewText(const HistoryView& view, const CellFont& font)
{
    return ScreenText([&](int column, int row) { return view.ShownChar(column, row); }, font);
}

QByteArray HistoryText(const TextLayer& text, const CellFont& font)
{
    const Scrollback& history = text.History();
    QString all;
    all.reserve((history.Count() + kRows) * 40);
    auto add = [&](const uint8_t* cells) {
        for (const char byte : LineOf(cells))
            all += font.ToUnicode(static_cast<uint8_t>(byte));
        all += QLatin1Char('\n');
    };
    for (int i = 0; i < history.Count(); ++i)
        add(history.Row(i).chars.data());
    for (int row = 1; row <= kRows; ++row) {
        uint8_t cells[kColumns];
        for (int column = 1; column <= kColumns; ++column)
            cells[column - 1] = text.ScreenChars(column, row);
        add(cells);
    }
    return all.toUtf8();
}
