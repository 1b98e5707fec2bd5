#include "base/command_trace.h"

#include <cstdio>

void CommandTrace::Trace(bool pass, TraceKind kind, std::string_view text)
{
    if (!Shown)
        return;
    ++TraceCount;
    // Trim before appending, so that tracing alone holds the list at 1001 lines
    // and separators added in between go at the next trace line.
    while (lines_.size() > kLineLimit) {
        lines_.pop_front();
        ++removed_;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%.6u  ", static_cast<unsigned>(TraceCount % 1000000));
    std::string line(number);
    line += pass ? "PASS: " : "FAIL: ";
    line += kind == TraceKind::Esc ? "<ESC>" : "<DLE>";
    line += text;
    Append(std::move(line));
}

void CommandTrace::AddSeparator()
{
    Append(std::string(24, '_'));
    Append(std::string());
}

void CommandTrace::Append(std::string line)
{
    lines_.push_back(std::move(line));
    ++appended_;
}
