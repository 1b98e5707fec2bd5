// The sequence trace behind the command window: one numbered line per escape
// sequence or graphics command that an interpreter finished, kept only while
// the window is shown. The window mirrors `Lines()` using the two counters.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

enum class TraceKind { Esc, Dle };

class CommandTrace {
public:
    static constexpr size_t kLineLimit = 1000;

    void TracePass(TraceKind kind, std::string_view text) { Trace(true, kind, text); }
    void TraceFail(TraceKind kind, std::string_view text) { Trace(false, kind, text); }
    // The operator's divider: 24 underscores and an empty line, shown or not,
    // outside the line limit.
    void AddSeparator();

    // Whether the command window is visible; set by the window.
    bool Shown = false;
    // Lines written since start-up, counted only while shown.
    uint32_t TraceCount = 0;

    // Raw bytes of each line, in order (sequence bytes unchanged).
    const std::deque<std::string>& Lines() const { return lines_; }
    // Running totals of lines appended and removed from the front, so a
    // view can apply just the difference since it last looked.
    uint64_t LinesAppended() const { return appended_; }
    uint64_t LinesRemoved() const { return removed_; }

private:
    void Trace(bool pass, TraceKind kind, std::string_view text);
    void Append(std::string line);

    std::deque<std::string> lines_;
    uint64_t appended_ = 0;
    uint64_t removed_ = 0;
};
