// The programs the demo machine holds in its ROM, for LOAD "name" and DIR:
// each shows one side of the terminal (colours, graphics at the terminal's
// size, mouse reports, a listing long enough to scroll back through).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct BuiltinProgram {
    std::string_view name;        // in capitals, as DIR shows it
    std::string_view description; // one line for DIR
    std::string text;             // numbered lines, each ending in LF
};

const std::vector<BuiltinProgram>& BuiltinPrograms();
// The program of that name in any case, or null.
const BuiltinProgram* FindBuiltinProgram(std::string_view name);
