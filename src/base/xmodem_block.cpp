/*
 * Builds and checks XMODEM blocks in memory. AppendBlock and BlockIntact run the check over the
 * same span, the padded data without the three bytes before it, and place a CRC high byte first,
 * so a block framed by one passes the other.
 */
#include "base/xmodem_block.h"
#include <algorithm>

namespace xmodem {

uint16_t Crc16(std::string_view data)
{
    uint16_t crc = 0;
    for (const char c : data) {
        crc ^= uint16_t(uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint8_t Checksum(std::string_view data)
{
    uint8_t sum = 0;
    for (const char c : data)
        sum = uint8_t(sum + uint8_t(c));
    return sum;
}

void AppendBlock(std::string& out, uint8_t number, std::string_view data, size_t payload, bool crc, uint8_t pad)
{
    out += char(payload == kLongBlock ? STX : SOH);
    out += char(number);
    out += char(uint8_t(~number));
    const size_t start = out.size();
    out.append(data.substr(0, payload));
    // Padding goes in before the check is computed, so the check covers it: 100 data bytes in a
    // 128-byte block gain 28 pads.
    out.append(payload - std::min(payload, data.size()), char(pad));
    const std::string_view body(out.data() + start, payload);
    if (crc) {
        const uint16_t check = Crc16(body);
        out += char(check >> 8);
        out += char(check & 0xFF);
    } else {
        out += char(Checksum(body));
    }
}

bool BlockIntact(std::string_view framed, bool crc)
{
    if (framed.size() < 4)
        return false;
    // The length comes from the frame's size, not its header byte: 133 bytes with a CRC give 128.
    const size_t payload = framed.size() - 3 - (crc ? 2 : 1);
    if (uint8_t(framed[1]) != uint8_t(~uint8_t(framed[2])))
        return false;
    const std::string_view body = framed.substr(3, payload);
    if (crc) {
        const uint16_t check = Crc16(body);
        return uint8_t(framed[3 + payload]) == (check >> 8) && uint8_t(framed[4 + payload]) == (check & 0xFF);
    }
    return uint8_t(framed[3 + payload]) == Checksum(body);
}

std::string_view CancelSequence()
{
    static constexpr char kSequence[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
    // The subtraction leaves out the literal's terminating zero, so 16 bytes go out.
    return {kSequence, sizeof kSequence - 1};
}

} // namespace xmodem
