// The demo BASIC's numbered lines, kept in order with their tokens, inside a
// fixed number of bytes: a line that does not fit is refused, so no program
// typed or pasted can take more memory than the machine owns.
#pragma once

#include "demo/basic_tokens.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ProgramLine {
    std::string text; // as typed after the number and its blanks
    std::vector<Token> tokens;
};

// "120 PRINT X" cut as the editor cuts it: the number (held at 100000 when
// larger, so that too large a number stays too large) and the text after its
// blanks. None when the line does not start with a digit.
struct NumberedLine {
    uint32_t number;
    std::string_view text;
};
std::optional<NumberedLine> CutNumberedLine(std::string_view line);

// Why a program's text could not be read, and on which of its lines (from 1).
enum class TextFault : uint8_t { None, NoNumber, NumberTooLarge, NotText, LineTooLong, NoLines, OutOfMemory };
struct TextVerdict {
    TextFault fault = TextFault::None;
    size_t line = 0;
};

class ProgramStore {
public:
    static constexpr uint16_t kLargestLineNumber = 63999;
    // What a line costs beyond its text: its number and length.
    static constexpr size_t kLineOverhead = 4;
    // The longest line the editor takes, and so the longest a program's text may hold.
    static constexpr size_t kLongestLine = 250;

    explicit ProgramStore(size_t capacity) : capacity_(capacity) {}

    // Stores or replaces line `number`; false, and the program unchanged,
    // when it would not fit.
    bool Store(uint16_t number, std::string_view text);
    void Delete(uint16_t number);
    void Clear();

    const ProgramLine* Find(uint16_t number) const;
    // The first line numbered `number` or more, or after `number`.
    std::optional<uint16_t> AtOrAfter(uint32_t number) const;
    std::optional<uint16_t> After(uint16_t number) const;

    // The program in place of this one from a program's text: numbered
    // lines as they would be typed (LF, CR or CR LF after each; a number
    // alone deletes its line; empty lines passed over; a TAB is a blank).
    // On a fault nothing is changed.
    TextVerdict ReadText(std::string_view text);
    // The program as a text file holds it: "10 PRINT X" and LF, line by line.
    std::string Text() const;

    // "10 PRINT X" and CR LF: how LIST shows a line.
    std::string Listed(uint16_t number) const;
    // Every line from `from` to `to`, as LIST shows them.
    std::string Listing(uint32_t from = 0, uint32_t to = kLargestLineNumber) const;

    size_t LineCount() const { return lines_.size(); }
    size_t BytesUsed() const { return used_; }
    size_t BytesFree() const { return capacity_ - used_; }

private:
    static size_t Cost(std::string_view text) { return text.size() + kLineOverhead; }

    size_t capacity_;
    size_t used_ = 0;
    std::map<uint16_t, ProgramLine> lines_;
};
