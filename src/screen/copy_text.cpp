#include "screen/copy_text.h"

#include "screen/cell_font.h"
#include "screen/text_layer.h"

namespace {
constexpr uint8_t kSpace = 32;
} // namespace

CopyViewContent CopyViewText(const TextLayer& text, const CellFont& font)
{
    CopyViewContent content;
    content.bytes.reserve(kRows * (kColumns + 1));
    content.text.reserve(kRows * (kColumns + 1));
    for (int row = 1; row <= kRows; ++row) {
        QByteArray line(kColumns, static_cast<char>(kSpace));
        for (int column = 1; column <= kColumns; ++column) {
            const uint8_t byte = text.ScreenChars(column, row);
            line[column - 1] = static_cast<char>(byte < kSpace ? kSpace : byte);
        }
        qsizetype length = line.size();
        while (length > 0 && static_cast<uint8_t>(line[length - 1]) == kSpace)
            --length;
        line.truncate(length);
        if (row > 1) {
            content.bytes += '\n';
            content.text += QLatin1Char('\n');
        }
        content.bytes += line;
        for (const char byte : line)
            content.text += font.ToUnicode(static_cast<uint8_t>(byte));
    }
    return content;
}
