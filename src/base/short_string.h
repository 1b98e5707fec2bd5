// A count byte and up to 255 bytes: what each interpreter hands on per input
// byte, and what one serial write carries. Fixed size, so the receive path
// never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What one byte did to a filter of the receive path, for the drain's own
// loop: passed on unchanged, held (a sequence is being collected, or one was
// acted on), or the filter's output string holds the bytes that pass on.
enum class FilterStep { PassedOn, Held, Output };

struct ShortString {
    uint8_t Length = 0;
    // Left uninitialised: the receive path makes one per byte, and only the
    // first Length bytes are ever read.
    std::array<uint8_t, 255> Bytes;

    void Clear() { Length = 0; }
    // Bytes beyond 255 are dropped; no caller in the program needs more.
    void Push(uint8_t byte)
    {
        if (Length < Bytes.size())
            Bytes[Length++] = byte;
    }
    void Assign(std::string_view text)
    {
        Length = static_cast<uint8_t>(text.size() < Bytes.size() ? text.size() : Bytes.size());
        for (size_t i = 0; i < Length; ++i)
            Bytes[i] = static_cast<uint8_t>(text[i]);
    }
    std::string_view View() const { return {reinterpret_cast<const char*>(Bytes.data()), Length}; }
    const uint8_t* begin() const { return Bytes.data(); }
    const uint8_t* end() const { return Bytes.data() + Length; }
};
