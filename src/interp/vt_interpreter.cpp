#include "interp/vt_interpreter.h"

#include "base/command_trace.h"
#include "base/remote_sender.h"
#include "base/sinks.h"
#include "screen/text_layer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <limits>

namespace {

// A sequence that has not ended by this many bytes (its ESC included) is
// given up, so the 255-byte buffer can never overflow and a stream of
// digits cannot hold the filter open for ever.
constexpr int kSequenceLimit = 250;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCsiParameterByte(uint8_t c) { return IsDigit(static_cast<char>(c)) || c == ';' || c == '?'; }

// A run of decimal digits that fits a signed 32-bit integer. Leading zeros are
// allowed, so the test is on the value and not on the number of digits.
bool ReadNumber(std::string_view digits, int& value)
{
    if (digits.empty())
        return false;
    int64_t v = 0;
    for (char c : digits) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int32_t>::max())
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

// One parameter as the tables read it: empty, malformed or too big is 0.
int ParameterValue(std::string_view text)
{
    int value = 0;
    return ReadNumber(text, value) ? value : 0;
}

// Limits a computed coordinate to the grid before it reaches SetCursor, where
// -1 would mean "keep" and a 64-bit sum would not fit.
int OnGrid(int64_t coordinate, int last) { return static_cast<int>(std::clamp<int64_t>(coordinate, 1, last)); }

// Count of a cursor move: one number, where 0 and nothing both mean 1.
bool MoveCount(std::string_view params, int& count)
{
    if (!SingleParam(params, count))
        return false;
    if (count == 0)
        count = 1;
    return true;
}

// SGR values and what each does to the text layer's attributes; values
// without a row are accepted and ignored.
struct SgrRow {
    int first;
    int last;
    void (*apply)(TextLayer& text, int value);
};

void ResetAttributes(TextLayer& t, int) { t.ResetPen(); }
void AddBold(TextLayer& t, int) { t.Attr.FontStyle |= StyleBold; }
void SetDim(TextLayer& t, int) { t.Attr.DimAttr = true; }
void AddUnderline(TextLayer& t, int) { t.Attr.FontStyle |= StyleUnderline; }
void SetReverse(TextLayer& t, int) { t.Attr.ReverseAttr = true; }
void SetForeground(TextLayer& t, int value) { t.Attr.CurrentFg = value - 30; }
void DefaultForeground(TextLayer& t, int) { t.Attr.CurrentFg = t.DefaultFg; }
void SetBackground(TextLayer& t, int value) { t.Attr.CurrentBg = value - 40; }
void DefaultBackground(TextLayer& t, int) { t.Attr.CurrentBg = t.DefaultBg; }

constexpr SgrRow kSgrRows[] = {
    {0, 0, ResetAttributes},
    {1, 1, AddBold},
    {2, 2, SetDim},
    {4, 4, AddUnderline},
    {7, 7, SetReverse},
    {30, 37, SetForeground},
    {39, 39, DefaultForeground},
    {40, 47, SetBackground},
    {49, 49, DefaultBackground},
};

void ApplySgr(TextLayer& text, int value)
{
    for (const SgrRow& row : kSgrRows) {
        if (value >= row.first && value <= row.last) {
            row.apply(text, value);
            return;
        }
    }
}

// One row of a dispatch table: `byte` is the final byte of a CSI sequence,
// or the byte after a lone ESC.
template <typename Action>
struct TableRow {
    char byte;
    Action action;
};

// The rows spread over the 7-bit bytes, so that a sequence finds its action
// with one index; a byte without a row finds none.
template <typename Action, size_t N>
constexpr std::array<Action, 128> ByByte(const TableRow<Action> (&rows)[N])
{
    std::array<Action, 128> table{};
    for (const TableRow<Action>& row : rows)
        table[static_cast<uint8_t>(row.byte)] = row.action;
    return table;
}

template <typename Action>
Action FindAction(const std::array<Action, 128>& table, uint8_t byte)
{
    return byte < table.size() ? table[byte] : nullptr;
}

} // namespace

// --- CSI parameter text -----------------------------------------------------

int ParamCount(std::string_view params)
{
    if (params.empty())
        return 0;
    int semicolons = 0;
    for (char c : params) {
        if (c == ';')
            ++semicolons;
        else if (!IsDigit(c))
            return -1;
    }
    return semicolons + 1;
}

int ParamValue(std::string_view params, int n)
{
    if (n < 1)
        return 0;
    size_t start = 0;
    for (int skipped = 1; skipped < n; ++skipped) {
        const size_t semicolon = params.find(';', start);
        if (semicolon == std::string_view::npos)
            return 0;
        start = semicolon + 1;
    }
    const size_t end = params.find(';', start);
    return ParameterValue(params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool SingleParam(std::string_view params, int& value)
{
    value = 0;
    if (params.empty())
        return true;
    if (ReadNumber(params, value))
        return true;
    value = 0;
    return false;
}

// --- dispatch tables --------------------------------------------------------

struct VtSequenceInterpreter::Dispatch {
    using CsiAction = bool (VtSequenceInterpreter::*)(std::string_view params);
    using EscAction = void (VtSequenceInterpreter::*)();

    static constexpr TableRow<CsiAction> kCsiRows[] = {
        {'A', &VtSequenceInterpreter::CursorUp},
        {'B', &VtSequenceInterpreter::CursorDown},
        {'C', &VtSequenceInterpreter::CursorRight},
        {'D', &VtSequenceInterpreter::CursorLeft},
        {'H', &VtSequenceInterpreter::CursorPosition},
        {'f', &VtSequenceInterpreter::CursorPosition},
        {'J', &VtSequenceInterpreter::EraseInDisplay},
        {'K', &VtSequenceInterpreter::EraseInLine},
        {'h', &VtSequenceInterpreter::SetMode},
        {'l', &VtSequenceInterpreter::ResetMode},
        {'m', &VtSequenceInterpreter::SelectGraphicRendition},
        {'n', &VtSequenceInterpreter::DeviceStatusReport},
        {'r', &VtSequenceInterpreter::SetScrollRegion},
    };

    static constexpr TableRow<EscAction> kEscRows[] = {
        {'7', &VtSequenceInterpreter::SaveCursor},
        {'8', &VtSequenceInterpreter::RestoreCursor},
        {'D', &VtSequenceInterpreter::Index},
        {'E', &VtSequenceInterpreter::NextLine},
        {'M', &VtSequenceInterpreter::ReverseIndex},
    };

    // The private modes of ESC [ ? n h (on) and ESC [ ? n l (off).
    using ModeAction = void (VtSequenceInterpreter::*)(bool on);
    struct ModeRow {
        std::string_view params;
        ModeAction apply;
    };
    static constexpr ModeRow kPrivateModes[] = {
        {"?9", &VtSequenceInterpreter::MouseReportingMode},
        {"?1006", &VtSequenceInterpreter::SgrMouseMode},
        {"?1015", &VtSequenceInterpreter::UrxvtMouseMode},
    };

    static constexpr std::array<CsiAction, 128> kCsiByFinal = ByByte(kCsiRows);
    static constexpr std::array<EscAction, 128> kEscBySecond = ByByte(kEscRows);
};

// --- the filter -------------------------------------------------------------

VtSequenceInterpreter::VtSequenceInterpreter(TextLayer& text, CommandTrace& trace, RemoteSender& sender,
                                             SequenceSink& acted)
    : text_(text), trace_(trace), sender_(sender), acted_(acted)
{
}

void VtSequenceInterpreter::Collect(uint8_t ch, ShortString& out)
{
    // An ESC inside an open sequence joins it: the sequence then fails at
    // that ESC below, instead of the old one being dropped silently.
    InSequence = true;
    out.Clear();
    SeqBuffer.Push(ch);
    if (SeqBuffer.Length == 1)
        return;
    if (SeqBuffer.Length > kSequenceLimit) {
        Fail(out);
        return;
    }

    if (SeqBuffer.Bytes[1] == '[') {
        if (SeqBuffer.Length == 2 || IsCsiParameterByte(ch))
            return;
        const Dispatch::CsiAction action = FindAction(Dispatch::kCsiByFinal, ch);
        const std::string_view params = SeqBuffer.View().substr(2, SeqBuffer.Length - 3);
        if (action && (this->*action)(params))
            Pass();
        else
            Fail(out);
        return;
    }

    const Dispatch::EscAction action = FindAction(Dispatch::kEscBySecond, ch);
    if (!action) {
        Fail(out);
        return;
    }
    (this->*action)();
    Pass();
}

std::string_view VtSequenceInterpreter::SequenceText() const { return SeqBuffer.View().substr(1); }

void VtSequenceInterpreter::Pass()
{
    trace_.TracePass(TraceKind::Esc, SequenceText());
    SeqBuffer.Clear();
    InSequence = false;
    acted_.SequenceActedOn();
}

void VtSequenceInterpreter::Fail(ShortString& out)
{
    trace_.TraceFail(TraceKind::Esc, SequenceText());
    out = SeqBuffer;
    SeqBuffer.Clear();
    InSequence = false;
}

int VtSequenceInterpreter::EraseColumn() const { return std::min(text_.CursorColumn, TextLayer::kColumns); }

// --- CSI actions ------------------------------------------------------------

bool VtSequenceInterpreter::CursorUp(std::string_view params)
{
    int k = 0;
    if (!MoveCount(params, k))
        return false;
    const int row = text_.CursorRow;
    int64_t target = int64_t{row} - k;
    // Inside the region the top margin stops the move; above it nothing does.
    if (row >= text_.TopMargin)
        target = std::max<int64_t>(target, text_.TopMargin);
    text_.SetCursor(-1, OnGrid(target, TextLayer::kRows));
    return true;
}

bool VtSequenceInterpreter::CursorDown(std::string_view params)
{
    int k = 0;
    if (!MoveCount(params, k))
        return false;
    const int row = text_.CursorRow;
    int64_t target = int64_t{row} + k;
    if (row <= text_.BottomMargin)
        target = std::min<int64_t>(target, text_.BottomMargin);
    text_.SetCursor(-1, OnGrid(target, TextLayer::kRows));
    return true;
}

bool VtSequenceInterpreter::CursorRight(std::string_view params)
{
    int k = 0;
    if (!MoveCount(params, k))
        return false;
    text_.SetCursor(OnGrid(int64_t{text_.CursorColumn} + k, TextLayer::kColumns), -1);
    return true;
}

bool VtSequenceInterpreter::CursorLeft(std::string_view params)
{
    int k = 0;
    if (!MoveCount(params, k))
        return false;
    text_.SetCursor(OnGrid(int64_t{text_.CursorColumn} - k, TextLayer::kColumns), -1);
    return true;
}

bool VtSequenceInterpreter::CursorPosition(std::string_view params)
{
    const auto oneBased = [](int v) { return v == 0 ? 1 : v; };
    switch (ParamCount(params)) {
    case 0:
        text_.SetCursor(1, 1);
        return true;
    case 1:
        text_.SetCursor(1, oneBased(ParamValue(params, 1)));
        return true;
    case 2:
        text_.SetCursor(oneBased(ParamValue(params, 2)), oneBased(ParamValue(params, 1)));
        return true;
    default:
        return false;
    }
}

bool VtSequenceInterpreter::EraseInDisplay(std::string_view params)
{
    int m = 0;
    if (!SingleParam(params, m))
        return false;
    const int col = EraseColumn();
    const int row = text_.CursorRow;
    switch (m) {
    case 0:
        text_.ClearText(col, row, TextLayer::kColumns, row);
        if (row < TextLayer::kRows)
            text_.ClearText(1, row + 1, TextLayer::kColumns, TextLayer::kRows);
        return true;
    case 1:
        if (row > 1)
            text_.ClearText(1, 1, TextLayer::kColumns, row - 1);
        text_.ClearText(1, row, col, row);
        return true;
    case 2:
        text_.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
        return true;
    default:
        return false;
    }
}

bool VtSequenceInterpreter::EraseInLine(std::string_view params)
{
    int m = 0;
    if (!SingleParam(params, m))
        return false;
    const int col = EraseColumn();
    const int row = text_.CursorRow;
    switch (m) {
    case 0:
        text_.ClearText(col, row, TextLayer::kColumns, row);
        return true;
    case 1:
        text_.ClearText(1, row, col, row);
        return true;
    case 2:
        text_.ClearText(1, row, TextLayer::kColumns, row);
        return true;
    default:
        return false;
    }
}

bool VtSequenceInterpreter::SetMode(std::string_view params) { return SetPrivateMode(params, true); }

bool VtSequenceInterpreter::ResetMode(std::string_view params) { return SetPrivateMode(params, false); }

bool VtSequenceInterpreter::SetPrivateMode(std::string_view params, bool on)
{
    for (const auto& row : Dispatch::kPrivateModes) {
        if (row.params == params) {
            (this->*row.apply)(on);
            return true;
        }
    }
    return false;
}

void VtSequenceInterpreter::MouseReportingMode(bool on) { MouseReporting = on; }
void VtSequenceInterpreter::SgrMouseMode(bool on) { MouseMode = on ? 1 : 0; }
void VtSequenceInterpreter::UrxvtMouseMode(bool on) { MouseMode = on ? 2 : 0; }

bool VtSequenceInterpreter::SelectGraphicRendition(std::string_view params)
{
    if (params.empty())
        params = "0";
    if (ParamCount(params) < 0)
        return false;
    // One walk over the list, left to right; the same values ParamValue(1..count)
    // gives, without rescanning a long list for every entry.
    size_t start = 0;
    for (;;) {
        const size_t end = params.find(';', start);
        const bool last = end == std::string_view::npos;
        ApplySgr(text_, ParameterValue(params.substr(start, last ? std::string_view::npos : end - start)));
        if (last)
            return true;
        start = end + 1;
    }
}

bool VtSequenceInterpreter::DeviceStatusReport(std::string_view params)
{
    int k = 0;
    if (!SingleParam(params, k) || k != 6)
        return false;
    // ESC [ row ; column R, the column as it stands (81 while a wrap is pending).
    char report[32];
    const int length = std::snprintf(report, sizeof report, "\x1b[%d;%dR", text_.CursorRow, text_.CursorColumn);
    sender_.SendToRemote(std::string_view(report, static_cast<size_t>(length)));
    return true;
}

bool VtSequenceInterpreter::SetScrollRegion(std::string_view params)
{
    switch (ParamCount(params)) {
    case 0:
        text_.TopMargin = 1;
        text_.BottomMargin = TextLayer::kRows;
        break;
    case 2: {
        const int top = std::max(ParamValue(params, 1), 1);
        const int bottom = std::min(ParamValue(params, 2), TextLayer::kRows);
        if (bottom > top) {
            text_.TopMargin = top;
            text_.BottomMargin = bottom;
        }
        break;
    }
    default:
        return false;
    }
    text_.SetCursor(1, 1);
    return true;
}

// --- ESC actions ------------------------------------------------------------

void VtSequenceInterpreter::SaveCursor()
{
    SavedCursor = {text_.CursorColumn, text_.CursorRow, text_.Attr};
}

void VtSequenceInterpreter::RestoreCursor()
{
    if (SavedCursor.Column <= 0 || SavedCursor.Row <= 0)
        return;
    text_.SetCursor(SavedCursor.Column, SavedCursor.Row);
    text_.Attr = SavedCursor.Saved;
    // One save serves one restore.
    SavedCursor.Column = -1;
    SavedCursor.Row = -1;
}

void VtSequenceInterpreter::Index()
{
    const int row = text_.CursorRow;
    if (row < text_.BottomMargin)
        text_.SetCursor(-1, row + 1);
    else
        text_.ScrollText(1, text_.TopMargin, TextLayer::kColumns, text_.BottomMargin, +1);
}

void VtSequenceInterpreter::NextLine()
{
    const int row = text_.CursorRow;
    if (row < text_.BottomMargin) {
        text_.SetCursor(1, row + 1);
    } else {
        text_.ScrollText(1, text_.TopMargin, TextLayer::kColumns, text_.BottomMargin, +1);
        text_.SetCursor(1, -1);
    }
}

void VtSequenceInterpreter::ReverseIndex()
{
    const int row = text_.CursorRow;
    if (row > text_.TopMargin)
        text_.SetCursor(-1, row - 1);
    else
        text_.ScrollText(1, text_.TopMargin, TextLayer::kColumns, text_.BottomMargin, -1);
}
