// The rows that scrolled off the top of the screen, oldest first, kept as the
// characters they showed and the resolved colours and style they were painted
// with: enough to paint them again exactly, at whatever cell size the font
// has by then. A bounded ring of rows, each pushed by one short copy: a row
// is kept as far as it was written, its pens as runs, so that the common
// short line costs a few bytes and a full history stays small and warm.
// Written and read on the GUI thread only.
#pragma once

#include "base/grid.h"
#include "screen/unicode_cells.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// A cell's look as painted: glyph and box palette indexes (0..15) and the
// bold and underline bits.
using CellPen = uint16_t;
inline constexpr CellPen MakeCellPen(uint8_t glyph, uint8_t box, bool bold, bool underline)
{
    return static_cast<CellPen>((glyph & 15u) | (box & 15u) << 4 | (bold ? 1u << 8 : 0u) | (underline ? 1u << 9 : 0u));
}
inline constexpr uint8_t GlyphColourOf(CellPen pen) { return pen & 15u; }
inline constexpr uint8_t BoxColourOf(CellPen pen) { return (pen >> 4) & 15u; }
inline constexpr bool BoldOf(CellPen pen) { return pen & (1u << 8); }
inline constexpr bool UnderlineOf(CellPen pen) { return pen & (1u << 9); }

// One row as the screen showed it.
struct HistoryRow {
    std::array<CellChar, kColumns> chars;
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

    // A row leaves the screen. Its cells from `written` (0..80) on are
    // blanks that all have the pen of the last cell (what a row holds past the point
    // anything was painted on it since it was last blanked).
    void Push(const CellChar* chars, const CellPen* pens, int written);
    // 0 is the oldest row held, Count() - 1 the newest.
    HistoryRow Row(int index) const;
    // Forgets every row; the line numbers go on from where they were.
    void Clear();
    // Memory the rows take now.
    size_t BytesHeld() const;

private:
    // Rows are packed one after another into chunks; a chunk is given back
    // once the oldest row still held lies beyond it.
    static constexpr size_t kChunkBytes = 64 * 1024;
    // The most a row can take: its length, 80 characters (a byte each, or
    // four in a row with any character beyond the code page: the length's
    // top bit says which), the run count and a run (pen, length) for each
    // cell and one for the blanks after them.
    static constexpr uint8_t kWideRow = 0x80;
    static constexpr size_t kMaxRowBytes = 1 + kColumns * sizeof(CellChar) + 1 + (kColumns + 1) * 3;
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        int rows = 0; // rows still held in it
    };
    struct Entry {
        uint32_t chunk = 0; // serial number (wrapping) of the chunk that holds the row
        uint32_t offset = 0;
    };

    void NewChunk();
    void FreeEmptyChunks();

    int capacity_ = 0;
    int first_ = 0;
    int count_ = 0;
    uint64_t pushed_ = 0;
    std::vector<Entry> entries_; // a ring of Capacity() rows
    std::deque<Chunk> chunks_;
    uint32_t firstChunk_ = 0; // serial number of chunks_.front()
    uint32_t lastChunk_ = 0;  // and of chunks_.back(), where rows are added
    Chunk* current_ = nullptr; // chunks_.back(); a deque keeps its place as it grows
    uint8_t* chunkStart_ = nullptr;
    uint8_t* write_ = nullptr; // the next row's place in the last chunk
    uint8_t* chunkEnd_ = nullptr;
    std::unique_ptr<uint8_t[]> spare_; // a chunk given back, for the next one
};
