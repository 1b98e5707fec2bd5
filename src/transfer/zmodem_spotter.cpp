#include "transfer/zmodem_spotter.h"

#include <cstring>

namespace {

constexpr uint8_t kZdle = 0x18;
constexpr char kPrefix[] = {'*', '*', char(kZdle), 'B', '0'};
constexpr int kPrefixLength = int(sizeof kPrefix);

} // namespace

// Returns 0, or the header's type digit + 1 once the whole header is seen.
int ZmodemSpotter::Step(uint8_t byte)
{
    if (matched_ == kPrefixLength) {
        matched_ = byte == '*' ? 1 : 0;
        return (byte == '0' || byte == '1') ? byte - '0' + 1 : 0;
    }
    if (byte == uint8_t(kPrefix[matched_])) {
        ++matched_;
        return 0;
    }
    // "***" still ends in "**"; any other miss starts over, at a '*' if it is one.
    matched_ = byte == '*' ? (matched_ == 2 ? 2 : 1) : 0;
    return 0;
}

ZmodemSpotter::Spotted ZmodemSpotter::Feed(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (matched_ == 0) {
            // Nothing begun: only a '*' can begin a header.
            const void* star = std::memchr(bytes.data() + i, '*', bytes.size() - i);
            if (!star)
                return {};
            i = size_t(static_cast<const char*>(star) - bytes.data());
        }
        if (const int type = Step(uint8_t(bytes[i])))
            return {type == 1 ? ZmodemStart::RemoteSends : ZmodemStart::RemoteReceives, i + 1};
    }
    return {};
}
