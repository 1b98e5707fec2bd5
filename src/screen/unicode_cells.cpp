#include "screen/unicode_cells.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <locale.h>

Utf8Decoder::Result Utf8Decoder::Feed(uint8_t byte)
{
    badCount_ = 0;
    retry_ = false;
    if (have_ != 0) {
        if (byte < low_ || byte > high_) {
            // The open sequence ends here, short: each of its bytes is bad,
            // and this one is looked at again on its own.
            badCount_ = have_;
            retry_ = true;
            have_ = need_ = 0;
            return Result::Bad;
        }
        bytes_[static_cast<size_t>(have_++)] = byte;
        codePoint_ = codePoint_ << 6 | (byte & 0x3Fu);
        low_ = 0x80;
        high_ = 0xBF;
        if (have_ < need_)
            return Result::Pending;
        have_ = need_ = 0;
        return Result::Decoded;
    }
    // The second byte's range rules out the overlong forms, the surrogates
    // and whatever lies past U+10FFFF.
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        need_ = 2;
        codePoint_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        need_ = 3;
        codePoint_ = byte & 0x0Fu;
        if (byte == 0xE0)
            low_ = 0xA0;
        else if (byte == 0xED)
            high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        need_ = 4;
        codePoint_ = byte & 0x07u;
        if (byte == 0xF0)
            low_ = 0x90;
        else if (byte == 0xF4)
            high_ = 0x8F;
    } else {
        // A continuation byte alone, C0, C1 or F5..FF: bad by itself. It is
        // used up, so the caller must not give it again.
        bytes_[0] = byte;
        badCount_ = 1;
        return Result::Bad;
    }
    bytes_[0] = byte;
    have_ = 1;
    return Result::Pending;
}

namespace {

struct WidthRange {
    char32_t first, last;
    int8_t width;
};

// Every run of code points whose width is not 1, read once from glibc
// under a UTF-8 locale of this thread alone (the program's own locale is
// left as it is; in the "C" locale wcwidth knows no character above 127).
std::vector<WidthRange> ReadWidths()
{
    std::vector<WidthRange> ranges;
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8)
        utf8 = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    if (!utf8)
        return ranges; // every character one cell wide
    const locale_t previous = uselocale(utf8);
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const int width = wcwidth(static_cast<wchar_t>(cp));
        if (width == 1)
            continue;
        if (!ranges.empty() && ranges.back().last + 1 == cp && ranges.back().width == width)
            ranges.back().last = cp;
        else
            ranges.push_back({cp, cp, static_cast<int8_t>(width)});
    }
    uselocale(previous);
    freelocale(utf8);
    return ranges;
}

} // namespace

int CharWidth(char32_t cp)
{
    if (cp >= 0xA0 && cp < 0x300)
        return 1; // Latin-1 and its extensions, before the first combining marks
    static const std::vector<WidthRange> ranges = ReadWidths();
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                     [](char32_t c, const WidthRange& r) { return c < r.first; });
    if (it == ranges.begin())
        return 1;
    const WidthRange& range = *(it - 1);
    return cp <= range.last ? range.width : 1;
}

CellChar ClusterTable::AddMark(CellChar base, char32_t mark)
{
    std::u32string key(1, static_cast<char32_t>(BaseOf(base)));
    if (const std::u32string* marks = MarksOf(base))
        key += *marks;
    if (key.size() > kMaxMarks)
        return base;
    key += mark;
    if (const auto it = index_.find(key); it != index_.end())
        return kClusterCell | it->second;
    if (clusters_.size() >= kMaxClusters)
        return base;
    const auto index = static_cast<uint32_t>(clusters_.size());
    clusters_.push_back({static_cast<CellChar>(key[0]), key.substr(1)});
    index_.emplace(std::move(key), index);
    return kClusterCell | index;
}

CellChar ClusterTable::BaseOf(CellChar c) const
{
    if (!(c & kClusterCell))
        return c;
    const size_t index = c & ~kClusterCell;
    return index < clusters_.size() ? clusters_[index].base : CellChar{' '};
}

const std::u32string* ClusterTable::MarksOf(CellChar c) const
{
    if (!(c & kClusterCell))
        return nullptr;
    const size_t index = c & ~kClusterCell;
    return index < clusters_.size() ? &clusters_[index].marks : nullptr;
}
