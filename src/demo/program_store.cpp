/*
 * Keeps program lines in a map ordered by number and counts the bytes they cost in `used_`. Store,
 * Delete and Clear change the map and the count together, while AtOrAfter and After give the steps
 * by which Listing walks the lines.
 */
#include "demo/program_store.h"

bool ProgramStore::Store(uint16_t number, std::string_view text)
{
    const auto old = lines_.find(number);
    const size_t freed = old == lines_.end() ? 0 : Cost(old->second.text);
    // A replaced line gives its bytes back first: with 98 of 100 used, a 14-byte line can become
    // 16, as 98 - 14 + 16 = 100.
    if (used_ - freed + Cost(text) > capacity_)
        return false;
    used_ = used_ - freed + Cost(text);
    ProgramLine& line = lines_[number];
    line.text.assign(text);
    line.tokens = Tokenize(line.text);
    return true;
}

void ProgramStore::Delete(uint16_t number)
{
    const auto it = lines_.find(number);
    if (it == lines_.end())
        return;
    used_ -= Cost(it->second.text);
    lines_.erase(it);
}

void ProgramStore::Clear()
{
    lines_.clear();
    used_ = 0;
}

const ProgramLine* ProgramStore::Find(uint16_t number) const
{
    const auto it = lines_.find(number);
    return it == lines_.end() ? nullptr : &it->second;
}

std::optional<uint16_t> ProgramStore::AtOrAfter(uint32_t number) const
{
    // Checked before the cast, which would turn 70000 into 4464 and find the wrong line.
    if (number > kLargestLineNumber)
        return std::nullopt;
    const auto it = lines_.lower_bound(uint16_t(number));
    return it == lines_.end() ? std::nullopt : std::optional<uint16_t>(it->first);
}

std::optional<uint16_t> ProgramStore::After(uint16_t number) const
{
    const auto it = lines_.upper_bound(number);
    return it == lines_.end() ? std::nullopt : std::optional<uint16_t>(it->first);
}

std::string ProgramStore::Listed(uint16_t number) const
{
    const ProgramLine* line = Find(number);
    if (!line)
        return {};
    return std::to_string(number) + " " + line->text + "\r\n";
}

std::string ProgramStore::Listing(uint32_t from, uint32_t to) const
{
    std::string text;
    // Ends past `to` or after the last line; neither bound needs to exist as a line.
    for (auto at = AtOrAfter(from); at && *at <= to; at = After(*at))
        text += Listed(*at);
    return text;
}
