#include "screen/scrollback.h"

#include <algorithm>
#include <cstring>

void Scrollback::SetCapacity(int lines)
{
    capacity_ = std::clamp(lines, 0, kMaxLines);
    entries_.clear();
    entries_.shrink_to_fit();
    chunks_.clear();
    spare_.reset();
    firstChunk_ = lastChunk_ = 0;
    chunkStart_ = write_ = chunkEnd_ = nullptr;
    current_ = nullptr;
    first_ = 0;
    count_ = 0;
}

void Scrollback::Clear()
{
    // The chunks go too: a cleared history gives its memory back.
    SetCapacity(capacity_);
}

void Scrollback::NewChunk()
{
    if (chunks_.empty())
        firstChunk_ = lastChunk_ = 0; // only differences of serials count
    Chunk chunk;
    chunk.bytes = spare_ ? std::move(spare_) : std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes);
    chunkStart_ = write_ = chunk.bytes.get();
    chunkEnd_ = chunkStart_ + kChunkBytes;
    if (!chunks_.empty())
        ++lastChunk_;
    chunks_.push_back(std::move(chunk));
    current_ = &chunks_.back();
}

void Scrollback::FreeEmptyChunks()
{
    while (chunks_.front().rows == 0 && &chunks_.front() != current_) {
        spare_ = std::move(chunks_.front().bytes);
        chunks_.pop_front();
        ++firstChunk_;
    }
}

void Scrollback::Push(const CellChar* chars, const CellPen* pens, int written)
{
    if (capacity_ == 0)
        return;
    if (count_ == capacity_) {
        // The oldest row goes. Rows lie in chunk order, so it is in the
        // oldest chunk, which is free once none of its rows is left. (Its
        // index entry, written a whole history ago, is not read: that would
        // wait on memory at every line feed.)
        first_ = first_ + 1 == capacity_ ? 0 : first_ + 1;
        --count_;
        if (--chunks_.front().rows == 0)
            FreeEmptyChunks();
    }
    if (static_cast<size_t>(chunkEnd_ - write_) < kMaxRowBytes)
        NewChunk();
    uint8_t* out = write_;
    CellChar all = 0;
    for (int column = 0; column < written; ++column)
        all |= chars[column];
    const bool wide = all > 0xFF;
    *out++ = static_cast<uint8_t>(written | (wide ? kWideRow : 0));
    if (wide) {
        std::memcpy(out, chars, static_cast<size_t>(written) * sizeof(CellChar));
        out += static_cast<size_t>(written) * sizeof(CellChar);
    } else {
        for (int column = 0; column < written; ++column)
            out[column] = static_cast<uint8_t>(chars[column]);
        out += written;
    }
    uint8_t* const runCount = out++;
    uint8_t runs = 0;
    auto addRun = [&](CellPen pen, int length) {
        out[0] = static_cast<uint8_t>(pen);
        out[1] = static_cast<uint8_t>(pen >> 8);
        out[2] = static_cast<uint8_t>(length);
        out += 3;
        ++runs;
    };
    for (int column = 0; column < written;) {
        const CellPen pen = pens[column];
        int end = column + 1;
        while (end < written && pens[end] == pen)
            ++end;
        addRun(pen, end - column);
        column = end;
    }
    if (written < kColumns)
        addRun(pens[kColumns - 1], kColumns - written);
    *runCount = runs;
    int slot = first_ + count_;
    if (slot >= capacity_)
        slot -= capacity_;
    const Entry entry{lastChunk_, static_cast<uint32_t>(write_ - chunkStart_)};
    // The index grows with the history up to its capacity (until then the
    // next slot is its end), so a short session never holds the whole ring.
    if (static_cast<size_t>(slot) == entries_.size()) {
        if (entries_.size() == entries_.capacity()) // doubled, but never past the ring
            entries_.reserve(std::min(static_cast<size_t>(capacity_), std::max<size_t>(256, 2 * entries_.size())));
        entries_.push_back(entry);
    }
    else
        entries_[static_cast<size_t>(slot)] = entry;
    write_ = out;
    ++current_->rows;
    ++count_;
    ++pushed_;
}

HistoryRow Scrollback::Row(int index) const
{
    int slot = first_ + index;
    if (slot >= capacity_)
        slot -= capacity_;
    const Entry& entry = entries_[static_cast<size_t>(slot)];
    const uint8_t* in =
        chunks_[static_cast<size_t>(static_cast<uint32_t>(entry.chunk - firstChunk_))].bytes.get() + entry.offset;
    HistoryRow row;
    const bool wide = *in & kWideRow;
    const int written = *in++ & ~kWideRow;
    if (wide) {
        std::memcpy(row.chars.data(), in, static_cast<size_t>(written) * sizeof(CellChar));
        in += static_cast<size_t>(written) * sizeof(CellChar);
    } else {
        std::copy(in, in + written, row.chars.begin());
        in += written;
    }
    std::fill(row.chars.begin() + written, row.chars.end(), CellChar{' '});
    const int runs = *in++;
    int column = 0;
    for (int run = 0; run < runs; ++run, in += 3) {
        const auto pen = static_cast<CellPen>(in[0] | in[1] << 8);
        const int length = std::min<int>(in[2], kColumns - column);
        std::fill_n(row.pens.begin() + column, length, pen);
        column += length;
    }
    return row;
}

size_t Scrollback::BytesHeld() const
{
    return chunks_.size() * kChunkBytes + (spare_ ? kChunkBytes : 0) + entries_.capacity() * sizeof(Entry);
}
