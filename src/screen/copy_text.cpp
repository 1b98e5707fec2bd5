/*
 * Turns rows of character cells into text for copying and for saving the history. The CopyViewText
 * overloads hand ScreenText a cell accessor, and it gathers each row into an array; HistoryText
 * passes stored rows straight on and gathers only the live screen's. Both paths end in AddLine,
 * which appends one row without a line break, so the callers place the LF themselves.
 */
#include "screen/copy_text.h"

#include "base/control_bytes.h"
#include "screen/cell_font.h"
#include "screen/history_view.h"
#include "screen/text_layer.h"

namespace {

bool IsBlankCell(CellChar c) { return c <= kSpace; }

// One row of cells as a line: control bytes as blanks, trailing blanks
// dropped, a wide character once, a character with its marks. `bytes` gets
// the code page bytes as the cells hold them and other characters as UTF-8.
void AddLine(QString& text, QByteArray* bytes, const CellChar* cells, const ClusterTable& clusters,
             const CellFont& font)
{
    // Trimming looks at the raw cells, so trailing control bytes go too: "AB" followed by blanks
    // gives length 2, and an all-blank row adds nothing.
    int length = kColumns;
    while (length > 0 && IsBlankCell(cells[length - 1]))
        --length;
    for (int column = 0; column < length; ++column) {
        const CellChar c = cells[column] < kSpace ? CellChar{kSpace} : cells[column];
        // Up to 0xFF a cell is a code page byte: the text gets the font's translation, `bytes` the
        // untranslated value.
        if (c <= 0xFF) {
            text += font.ToUnicode(static_cast<uint8_t>(c));
            if (bytes)
                *bytes += static_cast<char>(c);
            continue;
        }
        QString shown;
        AppendCellText(shown, c, clusters, [&](uint8_t byte) { return font.ToUnicode(byte); });
        text += shown;
        if (bytes)
            *bytes += shown.toUtf8();
    }
}

template <typename CellAt>
CopyViewContent ScreenText(CellAt cellAt, const ClusterTable& clusters, const CellFont& font)
{
    CopyViewContent content;
    content.bytes.reserve(kRows * (kColumns + 1));
    content.text.reserve(kRows * (kColumns + 1));
    for (int row = 1; row <= kRows; ++row) {
        CellChar cells[kColumns];
        // Accessors count from 1, the array from 0.
        for (int column = 1; column <= kColumns; ++column)
            cells[column - 1] = cellAt(column, row);
        if (row > 1) {
            content.bytes += '\n';
            content.text += QLatin1Char('\n');
        }
        AddLine(content.text, &content.bytes, cells, clusters, font);
    }
    return content;
}

} // namespace

CopyViewContent CopyViewText(const TextLayer& text, const CellFont& font)
{
    return ScreenText([&](int column, int row) { return text.ScreenChars(column, row); }, text.Clusters(), font);
}

CopyViewContent CopyViewText(const HistoryView& view, const CellFont& font)
{
    return ScreenText([&](int column, int row) { return view.ShownChar(column, row); }, view.Clusters(), font);
}

QByteArray HistoryText(const TextLayer& text, const CellFont& font)
{
    const Scrollback& history = text.History();
    QString all;
    // 40 characters a row is only a reservation; longer text still fits by growing.
    all.reserve((history.Count() + kRows) * 40);
    auto add = [&](const CellChar* cells) {
        AddLine(all, nullptr, cells, text.Clusters(), font);
        all += QLatin1Char('\n');
    };
    // AddLine starts at cell kColumns - 1, so every history row must hold at least kColumns cells.
    for (int i = 0; i < history.Count(); ++i)
        add(history.Row(i).chars.data());
    for (int row = 1; row <= kRows; ++row) {
        CellChar cells[kColumns];
        for (int column = 1; column <= kColumns; ++column)
            cells[column - 1] = text.ScreenChars(column, row);
        add(cells);
    }
    return all.toUtf8();
}
