/*
 * Keeps a BASIC program in a map by line number, so listing it and stepping to the next line
 * follow the numbers whatever order the lines came in. Tokens are made once, when a line is
 * stored. `used_` is the summed cost of the lines held and changes together with the map, which is
 * what keeps the program within its capacity. Reading a whole text fills a second store and moves
 * it over this one only after the last line has passed.
 */
#include "demo/program_store.h"

#include <algorithm>

std::optional<NumberedLine> CutNumberedLine(std::string_view line)
{
    // For a line of blanks alone find gives npos; the min turns that into removing everything.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.empty() || line[0] < '0' || line[0] > '9')
        return std::nullopt;
    uint32_t number = 0;
    size_t i = 0;
    // Held down at each digit, so a long run of digits cannot overflow: the largest step is 100000
    // * 10 + 9.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        number = std::min<uint32_t>(number * 10 + uint32_t(line[i] - '0'), 100000);
    line.remove_prefix(i);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return NumberedLine{number, line};
}

TextVerdict ProgramStore::ReadText(std::string_view text)
{
    ProgramStore read(capacity_);
    std::string line;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        line.assign(text.substr(0, end));
        text.remove_prefix(end);
        if (text.starts_with("\r\n"))
            text.remove_prefix(2);
        else if (!text.empty())
            text.remove_prefix(1);
        // Before the test for printable characters, which would refuse a TAB.
        std::replace(line.begin(), line.end(), '\t', ' ');
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        if (std::any_of(line.begin(), line.end(), [](char c) { return c < ' ' || c > '~'; }))
            return {TextFault::NotText, lineNumber};
        if (line.size() > kLongestLine)
            return {TextFault::LineTooLong, lineNumber};
        const std::optional<NumberedLine> numbered = CutNumberedLine(line);
        if (!numbered)
            return {TextFault::NoNumber, lineNumber};
        if (numbered->number > kLargestLineNumber)
            return {TextFault::NumberTooLarge, lineNumber};
        if (numbered->text.empty())
            read.Delete(uint16_t(numbered->number));
        else if (!read.Store(uint16_t(numbered->number), numbered->text))
            return {TextFault::OutOfMemory, lineNumber};
    }
    // Also reached when the text deleted each line it had stored.
    if (read.LineCount() == 0)
        return {TextFault::NoLines, lineNumber};
    *this = std::move(read);
    return {};
}

std::string ProgramStore::Text() const
{
    std::string text;
    for (const auto& [number, line] : lines_)
        text += std::to_string(number) + " " + line.text + "\n";
    return text;
}

// Checks neither the number's range nor the text's length; ReadText does so before it calls.
bool ProgramStore::Store(uint16_t number, std::string_view text)
{
    const auto old = lines_.find(number);
    const size_t freed = old == lines_.end() ? 0 : Cost(old->second.text);
    // The old line's bytes count as free: with a capacity of 20 and one line costing 10, its
    // replacement may cost 20.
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
    if (number > kLargestLineNumber)
        return std::nullopt;
    const auto it = lines_.lower_bound(uint16_t(number));
    return it == lines_.end() ? std::nullopt : std::optional<uint16_t>(it->first);
}

// Line `number` itself need not exist, so stepping on works after it was deleted.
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
    for (auto at = AtOrAfter(from); at && *at <= to; at = After(*at))
        text += Listed(*at);
    return text;
}
