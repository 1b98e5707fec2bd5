#include "screen/scrollback.h"

#include <algorithm>

void Scrollback::SetCapacity(int lines)
{
    capacity_ = std::clamp(lines, 0, kMaxLines);
    blocks_.clear();
    blocks_.resize(static_cast<size_t>((capacity_ + kBlockRows - 1) / kBlockRows));
    first_ = 0;
    count_ = 0;
}

const HistoryRow& Scrollback::Row(int index) const
{
    int slot = first_ + index;
    if (slot >= capacity_)
        slot -= capacity_;
    return (*blocks_[static_cast<size_t>(slot / kBlockRows)])[static_cast<size_t>(slot % kBlockRows)];
}

void Scrollback::Clear()
{
    // The blocks go too: a cleared history gives its memory back.
    SetCapacity(capacity_);
}

size_t Scrollback::BytesHeld() const
{
    size_t blocks = 0;
    for (const auto& block : blocks_)
        blocks += block ? 1 : 0;
    return blocks * sizeof(Block) + blocks_.capacity() * sizeof(blocks_[0]);
}
