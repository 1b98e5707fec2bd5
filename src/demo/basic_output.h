// The bytes the demo machine has for the terminal and not yet handed to the
// link, with the column the text has reached: PRINT's comma zones, and a
// message that must start on a fresh line, need it.
#pragma once

#include "base/grid.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class BasicOutput {
public:
    // Printable text: every byte moves the column, and the terminal wraps
    // after the last one. A CR in it returns to the first column; an LF
    // only moves down.
    void Text(std::string_view text)
    {
        bytes_ += text;
        for (const char c : text) {
            if (c == '\r')
                column_ = 0;
            else if (c != '\n')
                column_ = (column_ + 1) % kColumns;
        }
    }
    // Escape sequences and graphics commands, which leave the cursor alone.
    void Sequence(std::string_view bytes) { bytes_ += bytes; }
    void NewLine()
    {
        bytes_ += "\r\n";
        column_ = 0;
    }
    // A message's first line must not follow text on the same row.
    void FreshLine()
    {
        if (column_ != 0)
            NewLine();
    }
    // The editor's rub-out: back one, blank, back one.
    void Rubout()
    {
        bytes_ += "\b \b";
        if (column_ > 0)
            --column_;
    }
    void SetColumn(int column) { column_ = column; }
    int Column() const { return column_; }

    const std::string& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    // The link took the first `count` bytes.
    void Consume(size_t count) { bytes_.erase(0, count); }
    std::string Take() { return std::exchange(bytes_, std::string()); }

private:
    std::string bytes_;
    int column_ = 0;
};
