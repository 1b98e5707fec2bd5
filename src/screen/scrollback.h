// The rows that scrolled off the top of the screen, oldest first, kept as the
// bytes they showed and the resolved colours and style they were painted
// with: enough to paint them again exactly, at whatever cell size the font
// has by then. A bounded ring; each scroll costs one row copy.
#pragma once

#include "base/grid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A cell's look as painted: glyph and box palette indexes (0..15) and the
// bold and underline bits. Two bytes a cell keeps 100000 rows near 24 MB.
using CellPen = uint16_t;
inline constexpr CellPen MakeCellPen(uint8_t glyph, uint8_t box, bool bold, bool underline)
{
    return static_cast<CellPen>((glyph & 15u) | (box & 15u) << 4 | (bold ? 1u << 8 : 0u) | (underline ? 1u << 9 : 0u));
}
inline constexpr uint8_t GlyphColourOf(CellPen pen) { return pen & 15u; }
inline constexpr uint8_t BoxColourOf(CellPen pen) { return (pen >> 4) & 15u; }
inline constexpr bool BoldOf(CellPen pen) { return pen & (1u << 8); }
inline constexpr bool UnderlineOf(CellPen pen) { return pen & (1u << 9); }

struct HistoryRow {
    std::array<uint8_t, kColumns> chars;
    std::array<CellPen, kColumns> pens;
};

class Scrollback {
public:
    static constexpr int kDefaultLines = 10000;
    static constexpr int kMaxLines = 100000;

    // Drops what is held and keeps at most `lines` rows from now on (0 keeps
    // none); a value outside 0..kMaxLines is held to that range.
    void SetCapacity(int lines);
    int Capacity() const { return capacity_; }
    int Count() const { return count_; }
    // Rows ever pushed since start-up: row i of the history is line
    // Pushed() - Count() + i of the whole scroll, which never renumbers.
    uint64_t Pushed() const { return pushed_; }

    void Push(const uint8_t* chars, const CellPen* pens)
    {
        if (capacity_ == 0)
            return;
        int slot;
        if (count_ < capacity_) {
            slot = first_ + count_;
            if (slot >= capacity_)
                slot -= capacity_;
            ++count_;
        } else {
            slot = first_;
            if (++first_ == capacity_)
                first_ = 0;
        }
        HistoryRow& row = SlotRow(slot);
        std::copy(chars, chars + kColumns, row.chars.begin());
        std::copy(pens, pens + kColumns, row.pens.begin());
        ++pushed_;
    }
    // 0 is the oldest row held, Count() - 1 the newest.
    const HistoryRow& Row(int index) const;
    // Forgets every row; the line numbers go on from where they were.
    void Clear();
    // Memory the rows take now.
    size_t BytesHeld() const;

private:
    static constexpr int kBlockRows = 1024;
    using Block = std::array<HistoryRow, kBlockRows>;

    HistoryRow& SlotRow(int slot)
    {
        auto& block = blocks_[static_cast<size_t>(slot / kBlockRows)];
        if (!block)
            block = std::make_unique<Block>(); // only as the history first reaches it
        return (*block)[static_cast<size_t>(slot % kBlockRows)];
    }

    int capacity_ = 0;
    int first_ = 0;
    int count_ = 0;
    uint64_t pushed_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;
};
