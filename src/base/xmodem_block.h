// The XMODEM block as it goes over the line, shared by the terminal's
// transfers and the demo machine's: the control bytes, the two checks and the
// framing of one block. Both sides frame blocks here so that they cannot
// disagree on the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xmodem {

constexpr uint8_t SOH = 0x01; // a 128-byte block follows
constexpr uint8_t STX = 0x02; // a 1024-byte block follows
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A; // pads the last block
constexpr uint8_t CRC_REQUEST = 'C';

constexpr size_t kShortBlock = 128;
constexpr size_t kLongBlock = 1024;

// The protocol's timing, as its own description gives it, for both ends.
constexpr uint32_t kRequestIntervalMs = 3000; // between a receiver's C or NAK asking for the first block
constexpr int kCrcRequests = 3;               // Cs before a receiver falls back to NAK
constexpr uint32_t kStartWaitMs = 60000;      // for the far side to begin
constexpr uint32_t kBlockWaitMs = 10000;      // receiver: for the next block to begin
constexpr uint32_t kByteWaitMs = 1000;        // between the bytes of a block, and the quiet a purge waits for
constexpr uint32_t kAnswerWaitMs = 60000;     // sender: for an ACK or NAK to a block
constexpr int kMostRetries = 10;              // of one block
// A sender's EOT unanswered this long is said again, so many times; then
// the file counts as sent, since every block was taken: a receiver that
// ends at once can lose its ACK of the EOT (lrzsz's empties its line as it
// exits, and on a pseudo-terminal that takes the ACK not yet read).
constexpr uint32_t kEotRepeatMs = 2000;
constexpr int kEotRepeats = 4;
constexpr int kCansWhilePurging = 5;          // two CANs in a row may be the data of a spoiled block

// CRC-16 with polynomial 0x1021 and start value 0, as XMODEM-CRC sends it.
uint16_t Crc16(std::string_view data);
// The 8-bit sum of the data bytes, the original XMODEM check.
uint8_t Checksum(std::string_view data);

// How many bytes a block of `payload` data bytes takes on the line: header,
// number, its complement, the data and the check.
constexpr size_t FramedSize(size_t payload, bool crc) { return 3 + payload + (crc ? 2 : 1); }

// Appends one framed block to `out`. `data` holds at most `payload` bytes
// (128 or 1024); the rest is padded with `pad`.
void AppendBlock(std::string& out, uint8_t number, std::string_view data, size_t payload, bool crc,
                 uint8_t pad = SUB);

// The data of a block as it arrived, header byte first, `FramedSize` bytes:
// whether the number matches its complement and the check matches the data.
bool BlockIntact(std::string_view framed, bool crc);

// The bytes that end a transfer from either side: enough CANs that a peer
// reading in the middle of a block still sees two in a row, then backspaces
// to wipe them from a screen that shows them.
std::string_view CancelSequence();

} // namespace xmodem
