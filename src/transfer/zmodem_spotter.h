// Watches received bytes for the header a ZMODEM program sends as it
// starts: ZRQINIT ("** ZDLE B00", sz on the board asking to send) or ZRINIT
// ("** ZDLE B01", rz on the board ready to receive). It keeps six bytes of
// state whatever arrives; outside a header it skips to the next '*' with
// memchr, so plain text costs next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ZmodemStart { None, RemoteSends, RemoteReceives };

class ZmodemSpotter {
public:
    // Where the header that `bytes` completes ends, if it completes one:
    // the first found, and `at` one past its last byte.
    struct Spotted {
        ZmodemStart start = ZmodemStart::None;
        size_t at = 0;
    };
    Spotted Feed(std::string_view bytes);
    void Reset() { matched_ = 0; }
    // How many of the last bytes fed may begin a header the next bytes
    // complete (0..5).
    int Pending() const { return matched_; }

private:
    int Step(uint8_t byte);

    int matched_ = 0; // of "**", ZDLE, 'B', '0' and the type digit
};
