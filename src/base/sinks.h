// The small one-way interfaces by which a part tells another what happened,
// without knowing who listens: the text layer hands on every byte it shows
// (the log file takes them), the VT interpreter says that it acted on a
// sequence (the paste pump restarts its slow phase).
#pragma once

#include <cstdint>

class ShownByteSink {
public:
    virtual ~ShownByteSink() = default;
    // A byte the screen painted, or acted on as a line-forming control code.
    virtual void ByteShown(uint8_t byte) = 0;
};

class SequenceSink {
public:
    virtual ~SequenceSink() = default;
    // An escape sequence was recognised and carried out.
    virtual void SequenceActedOn() = 0;
};
