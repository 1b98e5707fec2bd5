// What the operator types to name bytes: for "send bytes…" and the byte
// monitor's find. Hex bytes ("1B 5B 41", "0x03"), or text with C escapes
// ("AT\r", "\x1B[A"), or text in double quotes when it would read as hex
// ("\"be\""). A malformed entry is not guessed at: the error names what
// could not be read and where.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ByteEntry {
    std::string bytes;
    QString error; // empty when the whole entry was read
    bool ok() const { return error.isEmpty(); }
};

// The byte a typed character stands for (the display font's character set),
// none when it has no byte there.
using ByteOfChar = std::function<std::optional<uint8_t>(QChar)>;

// The entry's bytes. An entry is hex when its first blank-separated word is a
// hex byte: two hex digits, or 0x and one or two; every word must then be
// one. Anything else is text, taken as typed, in which \r, \n, \t, \xHH,
// \\ and \" stand for their bytes. Positions in messages count characters
// from 1.
ByteEntry ReadByteEntry(const QString& entry, const ByteOfChar& byteOf);

// Latin-1: a character below 256 is its own byte.
std::optional<uint8_t> Latin1ByteOf(QChar ch);
