// The programs the demo machine has received by XMODEM, by name, beside the
// built-in ones: LOAD and XMODEM SEND find them, DIR lists them. A fixed
// number of them, each no larger than a program the machine can hold, so
// the machine's memory stays bounded however many arrive.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class StoredPrograms {
public:
    static constexpr size_t kLongestName = 12;

    explicit StoredPrograms(size_t most) : most_(most) {}

    // 1 to 12 letters, digits, '.', '-' or '_'.
    static bool NameAllowed(std::string_view name);
    // The name as DIR shows it and as it is kept: in capitals.
    static std::string Canonical(std::string_view name);

    // Whether `name` could be put now: a free place, or a program of that
    // name to replace.
    bool Room(std::string_view name) const;
    // Keeps `text` under `name`, replacing one of that name; false when
    // there is no room.
    bool Put(std::string_view name, std::string text);
    // The text kept under `name` in any case, or null.
    const std::string* Find(std::string_view name) const;
    // Name and text, in the order of their names.
    const std::map<std::string, std::string>& All() const { return programs_; }

private:
    size_t most_;
    std::map<std::string, std::string> programs_;
};
