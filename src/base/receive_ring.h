// The 64 KiB receive ring between the link readers and the drain tick. One
// slot stays free, so it holds at most 65535 bytes. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

class ReceiveRing {
public:
    static constexpr uint32_t kSize = 65536;

    std::array<uint8_t, kSize> RingBuffer{};
    uint32_t RingWrite = 0; // slot for the next received byte
    uint32_t RingRead = 0;  // slot of the next byte to drain

    // The producer rule: a full ring drops the byte. False when dropped.
    bool RingPut(uint8_t byte)
    {
        const uint32_t next = (RingWrite + 1) % kSize;
        if (next == RingRead)
            return false;
        RingBuffer[RingWrite] = byte;
        RingWrite = next;
        return true;
    }
    // RingPut of each byte in turn, as one copy: the bytes that fit are
    // stored and the rest are dropped. Returns how many were stored.
    uint32_t RingPutBytes(const uint8_t* bytes, uint32_t count)
    {
        const uint32_t stored = count < Room() ? count : Room();
        if (stored == 0)
            return 0; // `bytes` may then be null, which memcpy must never see
        const uint32_t first = stored < kSize - RingWrite ? stored : kSize - RingWrite;
        std::memcpy(RingBuffer.data() + RingWrite, bytes, first);
        std::memcpy(RingBuffer.data(), bytes + first, stored - first);
        RingWrite = (RingWrite + stored) % kSize;
        return stored;
    }
    bool Empty() const { return RingWrite == RingRead; }
    // Bytes held, 0..65535.
    uint32_t Count() const { return (RingWrite + kSize - RingRead) % kSize; }
    uint32_t Room() const { return kSize - 1 - Count(); }
    // The next byte to drain, left in the ring; only while not Empty().
    uint8_t Peek() const { return RingBuffer[RingRead]; }
    uint8_t Take()
    {
        const uint8_t byte = RingBuffer[RingRead];
        RingRead = (RingRead + 1) % kSize;
        return byte;
    }
    // The bytes to drain next that lie in one piece: up to the last
    // received, or to the ring's end, where it wraps.
    std::span<const uint8_t> Readable() const
    {
        const uint32_t end = RingWrite >= RingRead ? RingWrite : kSize;
        return {RingBuffer.data() + RingRead, end - RingRead};
    }
    // Drains the first `count` bytes of Readable(), as that many Take()s.
    void Skip(uint32_t count) { RingRead = (RingRead + count) % kSize; }
    // Drops every byte not yet drained.
    void Reset() { RingWrite = RingRead; }
};
