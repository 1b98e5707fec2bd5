// What a cell of the text screen holds once text may arrive as UTF-8: a byte
// of the font's code page as before, or a character the code page lacks, the
// right half of a double-width character, a character with combining marks,
// or a byte that was no part of well-formed UTF-8. Also the UTF-8 decoder and
// the character widths (glibc's wcwidth) the screen lays text out by.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

// 0..255: a byte of the font's code page. Above, one of the forms below;
// the low 21 bits then hold a code point (or the bad byte, or a cluster's index).
using CellChar = uint32_t;
inline constexpr CellChar kCodePointCell = 1u << 24; // a character the code page has no byte for
inline constexpr CellChar kRightHalfCell = 1u << 25; // with kCodePointCell: the right half of a wide one
inline constexpr CellChar kClusterCell = 1u << 26;   // a character with combining marks, by index
inline constexpr CellChar kBadByteCell = 1u << 27;   // a byte of malformed UTF-8
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr CellChar kCodePointMask = 0x1FFFFF;

inline constexpr CellChar CodePointCell(char32_t cp) { return kCodePointCell | (cp & kCodePointMask); }
inline constexpr bool IsCodePointCell(CellChar c) { return (c & kCodePointCell) != 0; }
inline constexpr bool IsRightHalf(CellChar c) { return (c & kRightHalfCell) != 0; }
inline constexpr char32_t CodePointOf(CellChar c) { return c & kCodePointMask; }

// Decodes UTF-8 a byte at a time. A byte that cannot begin or continue a
// well-formed sequence (an overlong form, a surrogate, a value past
// U+10FFFF, a continuation byte alone, a lead cut short) makes each byte
// taken so far bad, one at a time, so that every bad byte is seen.
class Utf8Decoder {
public:
    enum class Result : uint8_t { Pending, Decoded, Bad };
    // Takes one byte of 0x80..0xFF, or any byte while Pending(). After Bad,
    // the bad bytes are in BadBytes(); when Retry(), the byte just given
    // ended an open sequence short and was not used: hand it to Feed again
    // if it is 0x80 or above, else act on it.
    Result Feed(uint8_t byte);
    bool Pending() const { return have_ != 0; }
    char32_t CodePoint() const { return codePoint_; }
    const uint8_t* BadBytes() const { return bytes_.data(); }
    int BadCount() const { return badCount_; }
    bool Retry() const { return retry_; }
    void Reset() { have_ = need_ = badCount_ = 0; }

private:
    std::array<uint8_t, 4> bytes_{};
    int have_ = 0;      // bytes of the open sequence taken
    int need_ = 0;      // bytes it has in all
    int badCount_ = 0;
    bool retry_ = false;
    char32_t codePoint_ = 0;
    uint8_t low_ = 0x80, high_ = 0xBF; // what the next continuation byte may be
};

// The cells a character takes, as glibc's wcwidth has it in a UTF-8 locale
// (whatever the program's own locale): 0 for a combining mark, 2 for a wide
// one, -1 for one that is no printable character, else 1.
int CharWidth(char32_t cp);

// Characters with combining marks, each kept once under a small index that a
// cell holds. Bounded: past kMaxClusters the marks of new ones are dropped
// (the character itself stays), so a hostile stream of marks cannot grow it.
class ClusterTable {
public:
    static constexpr size_t kMaxClusters = 4096;
    static constexpr size_t kMaxMarks = 8; // a character keeps its first marks

    // `base` with one more mark; `base` itself when the table or the
    // character has no room.
    CellChar AddMark(CellChar base, char32_t mark);
    // What a cluster cell shows: its character without marks.
    CellChar BaseOf(CellChar c) const;
    // The marks of a cluster cell (none for any other cell).
    const std::u32string* MarksOf(CellChar c) const;

private:
    struct Cluster {
        CellChar base;
        std::u32string marks;
    };
    std::vector<Cluster> clusters_;
    std::unordered_map<std::u32string, uint32_t> index_; // base as a first char, then the marks
};

// A cell's character as text: a code page byte through `byteToUnicode`, a
// bad byte as U+FFFD, a right half as nothing, a cluster with its marks.
template <typename ByteToUnicode>
void AppendCellText(QString& out, CellChar c, const ClusterTable& clusters, ByteToUnicode byteToUnicode)
{
    if (c & kClusterCell) {
        AppendCellText(out, clusters.BaseOf(c), clusters, byteToUnicode);
        if (const std::u32string* marks = clusters.MarksOf(c))
            for (const char32_t mark : *marks)
                out += QString::fromUcs4(&mark, 1);
        return;
    }
    if (c < 256) {
        out += byteToUnicode(static_cast<uint8_t>(c));
    } else if (c & kBadByteCell) {
        out += QChar(static_cast<char16_t>(kReplacementCharacter));
    } else if (!IsRightHalf(c)) {
        const char32_t cp = CodePointOf(c);
        out += QString::fromUcs4(&cp, 1);
    }
}
