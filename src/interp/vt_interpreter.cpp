#include "interp/vt_interpreter.h"

#include "base/command_trace.h"
#include "base/remote_sender.h"
#include "base/palette.h"
#include "base/sinks.h"
#include "screen/text_layer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>

namespace {

// A sequence that has not ended by this many bytes (its ESC included) is
// given up, so the 255-byte buffer can never overflow and a stream of
// digits cannot hold the filter open for ever.
constexpr int kSequenceLimit = 250;

constexpr uint8_t kCan = 24;
constexpr uint8_t kSub = 26;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The byte classes of ECMA-48 that a CSI sequence is made of.
bool IsParameterByte(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsMarker(uint8_t c) { return c >= '<' && c <= '?'; }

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

// --- SGR ----------------------------------------------------------------------

// The colour of an xterm 256-colour index: the 16 system colours are this
// palette's own, then the 6x6x6 cube and the 24 greys.
QRgb Xterm256(int index)
{
    if (index < 16)
        return Palette[static_cast<size_t>(index)];
    if (index < 232) {
        static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return qRgb(kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return qRgb(grey, grey, grey);
}

// The palette entry nearest to a colour, by distance in RGB.
int NearestPaletteIndex(QRgb colour)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < static_cast<int>(Palette.size()); ++i) {
        const int dr = qRed(colour) - qRed(Palette[i]);
        const int dg = qGreen(colour) - qGreen(Palette[i]);
        const int db = qBlue(colour) - qBlue(Palette[i]);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// A CSI sequence's list of values, walked left to right (SGR's extended
// colour takes the values after its 38 or 48 with it). Each value is read as
// ParameterValue reads it (empty, or beyond a 32-bit int, is 0), digit by
// digit in one walk: an SGR or a cursor move comes every few characters.
class ParamValues {
public:
    explicit ParamValues(std::string_view params) : params_(params) {}
    // Digits and semicolons only; a list with any other byte is refused whole.
    bool Valid() const
    {
        for (const char c : params_)
            if (!IsDigit(c) && c != ';')
                return false;
        return true;
    }
    // Only once Valid().
    bool Next(int& value)
    {
        if (done_)
            return false;
        constexpr int64_t kTooBig = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        int64_t v = 0;
        size_t at = start_;
        for (; at < params_.size() && params_[at] != ';'; ++at)
            v = std::min(v * 10 + (params_[at] - '0'), kTooBig); // stays too big, never overflows
        value = v == kTooBig ? 0 : static_cast<int>(v);
        done_ = at == params_.size();
        start_ = at + 1;
        return true;
    }

private:
    std::string_view params_;
    size_t start_ = 0;
    bool done_ = false;
};

// 38;5;n or 38;2;r;g;b (and the same after 48): the nearest palette index,
// or -1 when the values do not make a colour (they are then used up as far
// as they went, as xterm does).
int ExtendedColour(ParamValues& values)
{
    int kind = 0;
    if (!values.Next(kind))
        return -1;
    if (kind == 5) {
        int index = 0;
        if (!values.Next(index) || index < 0 || index > 255)
            return -1;
        return NearestPaletteIndex(Xterm256(index));
    }
    if (kind == 2) {
        int rgb[3] = {};
        for (int& c : rgb)
            if (!values.Next(c))
                return -1;
        return NearestPaletteIndex(qRgb(std::min(rgb[0], 255), std::min(rgb[1], 255), std::min(rgb[2], 255)));
    }
    return -1;
}

struct SgrRow {
    int first;
    int last;
    void (*apply)(TextLayer& text, int value, ParamValues& rest);
};

void ResetAttributes(TextLayer& t, int, ParamValues&) { t.ResetPen(); }
void AddBold(TextLayer& t, int, ParamValues&) { t.Attr.FontStyle |= StyleBold; }
void SetDim(TextLayer& t, int, ParamValues&) { t.Attr.DimAttr = true; }
void AddUnderline(TextLayer& t, int, ParamValues&) { t.Attr.FontStyle |= StyleUnderline; }
void SetReverse(TextLayer& t, int, ParamValues&) { t.Attr.ReverseAttr = true; }
// 22 is "normal intensity": neither bold nor dim.
void NormalIntensity(TextLayer& t, int, ParamValues&)
{
    t.Attr.FontStyle &= ~StyleBold;
    t.Attr.DimAttr = false;
}
void NoUnderline(TextLayer& t, int, ParamValues&) { t.Attr.FontStyle &= ~StyleUnderline; }
void NoReverse(TextLayer& t, int, ParamValues&) { t.Attr.ReverseAttr = false; }
void SetForeground(TextLayer& t, int value, ParamValues&) { t.Attr.CurrentFg = value - 30; }
void ExtendedForeground(TextLayer& t, int, ParamValues& rest)
{
    if (const int colour = ExtendedColour(rest); colour >= 0)
        t.Attr.CurrentFg = colour;
}
void DefaultForeground(TextLayer& t, int, ParamValues&) { t.Attr.CurrentFg = t.DefaultFg; }
void SetBackground(TextLayer& t, int value, ParamValues&) { t.Attr.CurrentBg = value - 40; }
void ExtendedBackground(TextLayer& t, int, ParamValues& rest)
{
    if (const int colour = ExtendedColour(rest); colour >= 0)
        t.Attr.CurrentBg = colour;
}
void DefaultBackground(TextLayer& t, int, ParamValues&) { t.Attr.CurrentBg = t.DefaultBg; }
void BrightForeground(TextLayer& t, int value, ParamValues&) { t.Attr.CurrentFg = value - 90 + 8; }
void BrightBackground(TextLayer& t, int value, ParamValues&) { t.Attr.CurrentBg = value - 100 + 8; }

// Values without a row (italic, blink, hidden, strike-out and their
// resets among them) are accepted and ignored.
constexpr SgrRow kSgrRows[] = {
    {0, 0, ResetAttributes},
    {1, 1, AddBold},
    {2, 2, SetDim},
    {4, 4, AddUnderline},
    {7, 7, SetReverse},
    {22, 22, NormalIntensity},
    {24, 24, NoUnderline},
    {27, 27, NoReverse},
    {30, 37, SetForeground},
    {38, 38, ExtendedForeground},
    {39, 39, DefaultForeground},
    {40, 47, SetBackground},
    {48, 48, ExtendedBackground},
    {49, 49, DefaultBackground},
    {90, 97, BrightForeground},
    {100, 107, BrightBackground},
};

// The rows spread over the values 0..107, so that each value of a list
// finds its action with one index.
using SgrAction = void (*)(TextLayer& text, int value, ParamValues& rest);
constexpr int kParamValues = 108;
constexpr std::array<SgrAction, kParamValues> kSgrByValue = [] {
    std::array<SgrAction, kParamValues> table{};
    for (const SgrRow& row : kSgrRows)
        for (int v = row.first; v <= row.last; ++v)
            table[static_cast<size_t>(v)] = row.apply;
    return table;
}();

void ApplySgr(TextLayer& text, int value, ParamValues& rest)
{
    if (value >= 0 && value < kParamValues)
        if (const SgrAction action = kSgrByValue[static_cast<size_t>(value)])
            action(text, value, rest);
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

// --- the sequences consumed with no effect ------------------------------------

namespace {
enum class ConsumedKind : uint8_t { Csi, Mode, Esc, String };
struct ConsumedRow {
    ConsumedKind kind;
    char marker;       // CSI and mode rows: the marker, or 0
    char intermediate; // CSI and ESC rows
    char final;        // CSI and ESC rows: the final byte; strings: the introducer
    int first;         // CSI rows: the first parameter it must have (-1 any); mode rows: the mode
    ConsumedSequence text;
};

// Each is recognised so that it is not shown as text, and has nothing to do
// on this terminal, for the reason given.
constexpr ConsumedRow kConsumedRows[] = {
    {ConsumedKind::String, 0, 0, ']', -1,
     {"ESC ] ... BEL, ESC ] ... ESC \\", "operating system command (title, colours, their queries): the caption "
                                         "stays the program's own and no colour is asked for or changed"}},
    {ConsumedKind::String, 0, 0, 'P', -1,
     {"ESC P ... ESC \\", "device control string (vim's probe, tmux's pass-through, DECRQSS): nothing here "
                         "takes a device control"}},
    {ConsumedKind::String, 0, 0, 'X', -1, {"ESC X ... ESC \\", "start of string: no use on a screen"}},
    {ConsumedKind::String, 0, 0, '^', -1, {"ESC ^ ... ESC \\", "privacy message: no use on a screen"}},
    {ConsumedKind::String, 0, 0, '_', -1, {"ESC _ ... ESC \\", "application program command: no use on a screen"}},
    {ConsumedKind::Csi, 0, 0, 't', 22,
     {"CSI 22 ; ... t", "push the window title: the caption stays the program's own, so there is none to keep"}},
    {ConsumedKind::Csi, 0, 0, 't', 23, {"CSI 23 ; ... t", "pop the window title: as CSI 22 t"}},
    {ConsumedKind::Csi, '>', 0, 'm', 4,
     {"CSI > 4 ; n m", "xterm's modifyOtherKeys: keys with modifiers keep the one encoding this terminal has"}},
    {ConsumedKind::Csi, '?', 0, 'm', 4,
     {"CSI ? 4 m", "query of modifyOtherKeys (vim): with no answer the program knows the mode is absent"}},
    {ConsumedKind::Csi, '>', 0, 'q', -1,
     {"CSI > q", "xterm's version query (vim, tmux): a VT220 gives no answer, so none is sent"}},
    {ConsumedKind::Csi, 0, '%', 'm', -1,
     {"CSI n % m", "vim's probe for a terminal that shows unknown sequences: ignoring it is the answer it hopes for"}},
    {ConsumedKind::Mode, '?', 0, 0, 4, {"CSI ? 4 h/l", "smooth scroll: lines always move at once"}},
    {ConsumedKind::Mode, '?', 0, 0, 12, {"CSI ? 12 h/l", "cursor blink: the block blinks as it always does"}},
    {ConsumedKind::Mode, '?', 0, 0, 1005,
     {"CSI ? 1005 h/l", "UTF-8 mouse coordinates: on 80x24 every coordinate byte is below 128, where the "
                        "encoding is X10's"}},
    {ConsumedKind::Mode, '?', 0, 0, 7727,
     {"CSI ? 7727 h/l", "mintty's application Escape key (tmux): Esc always sends the one ESC"}},
    {ConsumedKind::Mode, '?', 0, 0, 8, {"CSI ? 8 h/l", "keyboard auto-repeat: the operator's keyboard repeats as it is set"}},
    {ConsumedKind::Mode, '?', 0, 0, 40,
     {"CSI ? 40 h/l", "xterm's leave to switch to 132 columns: the screen stays 80 wide either way"}},
    {ConsumedKind::Mode, '?', 0, 0, 42,
     {"CSI ? 42 h/l", "national replacement sets (vttest): the sets here are ASCII, UK and line drawing"}},
    {ConsumedKind::Mode, '?', 0, 0, 45, {"CSI ? 45 h/l", "reverse wraparound: backspace stops at column 1"}},
    {ConsumedKind::Esc, 0, '(', '1', -1, {"ESC ( 1", "alternate character ROM into G0: a VT100 without one keeps its set"}},
    {ConsumedKind::Esc, 0, '(', '2', -1, {"ESC ( 2", "alternate graphics ROM into G0: as ESC ( 1"}},
    {ConsumedKind::Esc, 0, ')', '1', -1, {"ESC ) 1", "alternate character ROM into G1: as ESC ( 1"}},
    {ConsumedKind::Esc, 0, ')', '2', -1, {"ESC ) 2", "alternate graphics ROM into G1: as ESC ( 1"}},
    {ConsumedKind::Esc, 0, '*', 'A', -1, {"ESC * A", "a set into G2: nothing here shifts G2 in"}},
    {ConsumedKind::Esc, 0, '*', 'B', -1, {"ESC * B", "a set into G2: as ESC * A"}},
    {ConsumedKind::Esc, 0, '+', 'A', -1, {"ESC + A", "a set into G3: nothing here shifts G3 in"}},
    {ConsumedKind::Esc, 0, '+', 'B', -1, {"ESC + B", "a set into G3: as ESC + A"}},
    {ConsumedKind::Esc, 0, '#', '3', -1, {"ESC # 3", "double-height line, top half: lines stay single size"}},
    {ConsumedKind::Esc, 0, '#', '4', -1, {"ESC # 4", "double-height line, bottom half: lines stay single size"}},
    {ConsumedKind::Esc, 0, '#', '5', -1, {"ESC # 5", "single-width line: every line is"}},
    {ConsumedKind::Esc, 0, '#', '6', -1, {"ESC # 6", "double-width line: lines stay single width"}},
};

constexpr std::array<ConsumedSequence, std::size(kConsumedRows)> ConsumedTexts()
{
    std::array<ConsumedSequence, std::size(kConsumedRows)> texts{};
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = kConsumedRows[i].text;
    return texts;
}
constexpr auto kConsumedTexts = ConsumedTexts();

bool ConsumedCsi(const CsiSequence& s)
{
    for (const ConsumedRow& row : kConsumedRows)
        if (row.kind == ConsumedKind::Csi && row.marker == s.marker && row.intermediate == s.intermediate &&
            row.final == s.final && (row.first < 0 || ParamValue(s.params, 1) == row.first))
            return true;
    return false;
}

bool ConsumedMode(char marker, int mode)
{
    for (const ConsumedRow& row : kConsumedRows)
        if (row.kind == ConsumedKind::Mode && row.marker == marker && row.first == mode)
            return true;
    return false;
}

bool ConsumedEscape(char intermediate, char final)
{
    for (const ConsumedRow& row : kConsumedRows)
        if (row.kind == ConsumedKind::Esc && row.intermediate == intermediate && row.final == final)
            return true;
    return false;
}

bool StringIntroducer(uint8_t byte)
{
    for (const ConsumedRow& row : kConsumedRows)
        if (row.kind == ConsumedKind::String && static_cast<uint8_t>(row.final) == byte)
            return true;
    return false;
}
} // namespace

std::span<const ConsumedSequence> VtSequenceInterpreter::ConsumedNoEffect() { return kConsumedTexts; }

// --- dispatch tables --------------------------------------------------------

struct VtSequenceInterpreter::Dispatch {
    using CsiAction = bool (VtSequenceInterpreter::*)(const CsiSequence&);
    using EscAction = void (VtSequenceInterpreter::*)();

    // CSI sequences without a marker or an intermediate, by final byte.
    static constexpr TableRow<CsiAction> kCsiRows[] = {
        {'@', &VtSequenceInterpreter::InsertCharacters},
        {'A', &VtSequenceInterpreter::CursorUp},
        {'B', &VtSequenceInterpreter::CursorDown},
        {'C', &VtSequenceInterpreter::CursorRight},
        {'D', &VtSequenceInterpreter::CursorLeft},
        {'G', &VtSequenceInterpreter::CursorColumnAbsolute},
        {'`', &VtSequenceInterpreter::CursorColumnAbsolute},
        {'H', &VtSequenceInterpreter::CursorPosition},
        {'f', &VtSequenceInterpreter::CursorPosition},
        {'J', &VtSequenceInterpreter::EraseInDisplay},
        {'K', &VtSequenceInterpreter::EraseInLine},
        {'L', &VtSequenceInterpreter::InsertLines},
        {'M', &VtSequenceInterpreter::DeleteLines},
        {'P', &VtSequenceInterpreter::DeleteCharacters},
        {'S', &VtSequenceInterpreter::ScrollUp},
        {'T', &VtSequenceInterpreter::ScrollDown},
        {'X', &VtSequenceInterpreter::EraseCharacters},
        {'b', &VtSequenceInterpreter::Repeat},
        {'c', &VtSequenceInterpreter::DeviceAttributes},
        {'d', &VtSequenceInterpreter::CursorRowAbsolute},
        {'g', &VtSequenceInterpreter::ClearTabStops},
        {'h', &VtSequenceInterpreter::SetMode},
        {'l', &VtSequenceInterpreter::ResetMode},
        {'m', &VtSequenceInterpreter::SelectGraphicRendition},
        {'n', &VtSequenceInterpreter::DeviceStatusReport},
        {'r', &VtSequenceInterpreter::SetScrollRegion},
    };

    // CSI sequences with a marker or an intermediate.
    struct MarkedRow {
        char marker;
        char intermediate;
        char final;
        CsiAction action;
    };
    static constexpr MarkedRow kMarkedCsiRows[] = {
        {'?', 0, 'h', &VtSequenceInterpreter::SetMode},
        {'?', 0, 'l', &VtSequenceInterpreter::ResetMode},
        {'>', 0, 'c', &VtSequenceInterpreter::SecondaryDeviceAttributes},
    };

    struct EscRow {
        char intermediate;
        char final;
        EscAction action;
    };
    static constexpr EscRow kEscRows[] = {
        {0, '7', &VtSequenceInterpreter::SaveCursor},
        {0, '8', &VtSequenceInterpreter::RestoreCursor},
        {0, 'D', &VtSequenceInterpreter::Index},
        {0, 'E', &VtSequenceInterpreter::NextLine},
        {0, 'M', &VtSequenceInterpreter::ReverseIndex},
        {0, 'H', &VtSequenceInterpreter::SetTabStop},
        {0, '=', &VtSequenceInterpreter::ApplicationKeypad},
        {0, '>', &VtSequenceInterpreter::NormalKeypad},
        {0, 'c', &VtSequenceInterpreter::FullReset},
        {'#', '8', &VtSequenceInterpreter::ScreenAlignment},
        {'(', '0', &VtSequenceInterpreter::G0Graphics},
        {'(', 'B', &VtSequenceInterpreter::G0Ascii},
        {')', '0', &VtSequenceInterpreter::G1Graphics},
        {')', 'B', &VtSequenceInterpreter::G1Ascii},
        {'(', 'A', &VtSequenceInterpreter::G0Uk},
        {')', 'A', &VtSequenceInterpreter::G1Uk},
    };

    // The modes of CSI ? n h (on) and CSI ? n l (off), and of CSI n h / l.
    using ModeAction = void (VtSequenceInterpreter::*)(bool on);
    struct ModeRow {
        int mode;
        ModeAction apply;
    };
    static constexpr ModeRow kPrivateModes[] = {
        {1, &VtSequenceInterpreter::ApplicationCursorMode},
        {3, &VtSequenceInterpreter::ColumnMode},
        {5, &VtSequenceInterpreter::ReverseScreenMode},
        {6, &VtSequenceInterpreter::OriginMode},
        {7, &VtSequenceInterpreter::AutoWrapMode},
        {9, &VtSequenceInterpreter::MouseReportingMode},
        {25, &VtSequenceInterpreter::CursorVisibleMode},
        {47, &VtSequenceInterpreter::AlternateScreenMode},
        {1000, &VtSequenceInterpreter::PressReleaseMouseMode},
        {1002, &VtSequenceInterpreter::DragMouseMode},
        {1003, &VtSequenceInterpreter::AnyMotionMouseMode},
        {1004, &VtSequenceInterpreter::FocusReportMode},
        {1006, &VtSequenceInterpreter::SgrMouseMode},
        {1015, &VtSequenceInterpreter::UrxvtMouseMode},
        {1047, &VtSequenceInterpreter::AlternateScreenMode},
        {1048, &VtSequenceInterpreter::SaveCursorMode},
        {1049, &VtSequenceInterpreter::AlternateScreenSaveMode},
        {2004, &VtSequenceInterpreter::BracketedPasteMode},
    };
    static constexpr ModeRow kAnsiModes[] = {
        {4, &VtSequenceInterpreter::InsertMode},
        {20, &VtSequenceInterpreter::NewLineMode},
    };

    static constexpr std::array<CsiAction, 128> kCsiByFinal = ByByte(kCsiRows);

    static CsiAction FindCsi(const CsiSequence& s)
    {
        if (s.marker == 0 && s.intermediate == 0)
            if (const CsiAction action = FindAction(kCsiByFinal, static_cast<uint8_t>(s.final)))
                return action;
        for (const MarkedRow& row : kMarkedCsiRows)
            if (row.marker == s.marker && row.intermediate == s.intermediate && row.final == s.final)
                return row.action;
        return ConsumedCsi(s) ? &VtSequenceInterpreter::NoEffect : nullptr;
    }

    static EscAction FindEsc(char intermediate, char final)
    {
        for (const EscRow& row : kEscRows)
            if (row.intermediate == intermediate && row.final == final)
                return row.action;
        return ConsumedEscape(intermediate, final) ? &VtSequenceInterpreter::NoEffectEsc : nullptr;
    }

    // A mode's action; AcceptedMode for one consumed with no effect; null when unknown.
    static ModeAction FindMode(char marker, int mode)
    {
        const std::span<const ModeRow> rows = marker == '?' ? std::span<const ModeRow>(kPrivateModes)
                                                            : std::span<const ModeRow>(kAnsiModes);
        for (const ModeRow& row : rows)
            if (row.mode == mode)
                return row.apply;
        return ConsumedMode(marker, mode) ? &VtSequenceInterpreter::AcceptedMode : nullptr;
    }
};

// --- the collector ------------------------------------------------------------

VtSequenceInterpreter::VtSequenceInterpreter(TextLayer& text, CommandTrace& trace, RemoteSender& sender,
                                             SequenceSink& acted)
    : text_(text), trace_(trace), sender_(sender), acted_(acted)
{
}

void VtSequenceInterpreter::Open()
{
    InSequence = true;
    SeqBuffer.Clear();
    SeqBuffer.Push(kEsc);
    collecting_ = Collecting::Escape;
}

void VtSequenceInterpreter::Collect(uint8_t ch, ShortString& out)
{
    out.Clear();
    if (!InSequence) {
        Open(); // ch is the ESC
        return;
    }
    if (collecting_ == Collecting::String || collecting_ == Collecting::StringEsc) {
        CollectString(ch, out);
        return;
    }
    // An ESC inside an open sequence joins it: the sequence then fails at
    // that ESC, instead of the old one being dropped silently. CAN and SUB
    // cancel a sequence as on a VT100, and it is shown for what it was.
    if (ch == kEsc || ch == kCan || ch == kSub) {
        SeqBuffer.Push(ch);
        Fail(out);
        return;
    }
    // The other controls are carried out where they stand, as a VT100 does,
    // and the sequence goes on around them; DEL is a filler it ignores.
    if (ch < 0x20) {
        out.Push(ch);
        return;
    }
    if (ch == kDel)
        return;
    SeqBuffer.Push(ch);
    if (SeqBuffer.Length > kSequenceLimit) {
        Fail(out);
        return;
    }
    if (collecting_ == Collecting::Csi) {
        if (IsFinalByte(ch)) {
            FinishCsi(out);
        } else if (IsIntermediateByte(ch)) {
            csiIntermediate_ = true;
        } else if (!IsParameterByte(ch) || csiIntermediate_) {
            Fail(out); // a parameter after an intermediate, or a byte of no class
        }
        return;
    }
    // After a lone ESC.
    if (SeqBuffer.Length == 2 && ch == '[') {
        collecting_ = Collecting::Csi;
        csiIntermediate_ = false;
        return;
    }
    if (SeqBuffer.Length == 2 && StringIntroducer(ch)) {
        collecting_ = Collecting::String;
        stringLength_ = 0;
        return;
    }
    if (IsIntermediateByte(ch))
        return; // ESC ( , ESC ) , ESC # ... take their final byte
    if (ch >= 0x30 && ch <= 0x7E)
        FinishEscape(ch, out);
    else
        Fail(out);
}

size_t VtSequenceInterpreter::TakeCsiParameters(const uint8_t* bytes, size_t count)
{
    if (count == 0 || !TakesCsiParameter(bytes[0]))
        return 0;
    // Up to the limit; the byte beyond it fails the sequence in Collect.
    const size_t most = std::min(count, static_cast<size_t>(kSequenceLimit - SeqBuffer.Length));
    size_t taken = 0;
    while (taken < most && IsParameterByte(bytes[taken]))
        SeqBuffer.Bytes[SeqBuffer.Length++] = bytes[taken++];
    return taken;
}

void VtSequenceInterpreter::CollectString(uint8_t ch, ShortString& out)
{
    const bool osc = SeqBuffer.Bytes[1] == ']';
    if (collecting_ == Collecting::StringEsc) {
        if (ch == '\\') {
            Pass(); // ESC \ ends it
            return;
        }
        // Any other ESC ends the string unfinished and begins a sequence.
        Pass();
        Open();
        Collect(ch, out);
        return;
    }
    if (ch == kEsc) {
        collecting_ = Collecting::StringEsc;
        return;
    }
    if (ch == kBel && osc) {
        Pass(); // xterm's end of an OSC: no bell
        return;
    }
    if (ch == kCan || ch == kSub) {
        trace_.TraceFail(TraceKind::Esc, SequenceText());
        SeqBuffer.Clear();
        InSequence = false;
        return;
    }
    if (++stringLength_ > kStringLimit) {
        // A string that does not end cannot hold the screen: it is dropped
        // here, once, and what follows is text again.
        trace_.TraceFail(TraceKind::Esc, SequenceText());
        SeqBuffer.Clear();
        InSequence = false;
        return;
    }
    if (SeqBuffer.Length < kSequenceLimit)
        SeqBuffer.Push(ch); // the trace shows its start
}

void VtSequenceInterpreter::FinishEscape(uint8_t ch, ShortString& out)
{
    // ESC, at most one intermediate that the tables know, the final byte.
    const char intermediate = SeqBuffer.Length == 3 ? static_cast<char>(SeqBuffer.Bytes[1]) : 0;
    const Dispatch::EscAction action =
        SeqBuffer.Length <= 3 ? Dispatch::FindEsc(intermediate, static_cast<char>(ch)) : nullptr;
    if (!action) {
        Fail(out);
        return;
    }
    (this->*action)();
    Pass();
}

void VtSequenceInterpreter::FinishCsi(ShortString& out)
{
    // ESC [ marker? parameters intermediates final
    std::string_view body = SeqBuffer.View().substr(2);
    CsiSequence s;
    s.final = body.back();
    body.remove_suffix(1);
    if (!body.empty() && IsMarker(static_cast<uint8_t>(body.front()))) {
        s.marker = body.front();
        body.remove_prefix(1);
    }
    size_t paramsEnd = 0;
    while (paramsEnd < body.size() && IsParameterByte(static_cast<uint8_t>(body[paramsEnd])))
        ++paramsEnd;
    s.params = body.substr(0, paramsEnd);
    const std::string_view intermediates = body.substr(paramsEnd);
    if (intermediates.size() > 1) {
        Fail(out); // no sequence here has more than one
        return;
    }
    if (!intermediates.empty())
        s.intermediate = intermediates.front();
    const Dispatch::CsiAction action = Dispatch::FindCsi(s);
    if (action && (this->*action)(s))
        Pass();
    else
        Fail(out);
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
    // Controls carried out inside the sequence went before it.
    for (const uint8_t byte : SeqBuffer)
        out.Push(byte);
    SeqBuffer.Clear();
    InSequence = false;
}

int VtSequenceInterpreter::EraseColumn() const { return std::min(text_.CursorColumn, TextLayer::kColumns); }

int VtSequenceInterpreter::FirstRow() const { return originMode_ ? text_.TopMargin : 1; }

int VtSequenceInterpreter::LastRow() const { return originMode_ ? text_.BottomMargin : TextLayer::kRows; }

void VtSequenceInterpreter::Home() { text_.SetCursor(1, FirstRow()); }

void VtSequenceInterpreter::ResetRemoteState()
{
    Modes = {};
    MouseReporting = false;
    MouseMode = 0;
    originMode_ = false;
    text_.ResetModes();
    text_.ResetPen();
    text_.TopMargin = 1;
    text_.BottomMargin = TextLayer::kRows;
}

// --- CSI actions ------------------------------------------------------------

bool VtSequenceInterpreter::CursorUp(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    const int row = text_.CursorRow;
    int64_t target = int64_t{row} - k;
    // Inside the region the top margin stops the move; above it nothing does.
    if (row >= text_.TopMargin)
        target = std::max<int64_t>(target, text_.TopMargin);
    text_.SetCursor(-1, OnGrid(target, TextLayer::kRows));
    return true;
}

bool VtSequenceInterpreter::CursorDown(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    const int row = text_.CursorRow;
    int64_t target = int64_t{row} + k;
    if (row <= text_.BottomMargin)
        target = std::min<int64_t>(target, text_.BottomMargin);
    text_.SetCursor(-1, OnGrid(target, TextLayer::kRows));
    return true;
}

bool VtSequenceInterpreter::CursorRight(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.SetCursor(OnGrid(int64_t{text_.CursorColumn} + k, TextLayer::kColumns), -1);
    return true;
}

bool VtSequenceInterpreter::CursorLeft(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.SetCursor(OnGrid(int64_t{text_.CursorColumn} - k, TextLayer::kColumns), -1);
    return true;
}

bool VtSequenceInterpreter::CursorPosition(Csi s)
{
    // Row and column, each 1 when missing or 0; a third value refuses it.
    ParamValues values(s.params);
    int row = 0;
    int column = 0;
    int third = 0;
    if (!values.Valid())
        return false;
    values.Next(row);
    values.Next(column);
    if (values.Next(third))
        return false;
    row = std::max(row, 1);
    column = std::max(column, 1);
    // In origin mode rows count from the top margin and stay inside the region.
    const int64_t target = int64_t{FirstRow()} + row - 1;
    text_.SetCursor(column, static_cast<int>(std::clamp<int64_t>(target, FirstRow(), LastRow())));
    return true;
}

bool VtSequenceInterpreter::CursorColumnAbsolute(Csi s)
{
    int column = 0;
    if (!MoveCount(s.params, column))
        return false;
    text_.SetCursor(column, -1);
    return true;
}

bool VtSequenceInterpreter::CursorRowAbsolute(Csi s)
{
    int row = 0;
    if (!MoveCount(s.params, row))
        return false;
    const int64_t target = int64_t{FirstRow()} + row - 1;
    text_.SetCursor(-1, static_cast<int>(std::clamp<int64_t>(target, FirstRow(), LastRow())));
    return true;
}

bool VtSequenceInterpreter::EraseInDisplay(Csi s)
{
    int m = 0;
    if (!SingleParam(s.params, m))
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

bool VtSequenceInterpreter::EraseInLine(Csi s)
{
    int m = 0;
    if (!SingleParam(s.params, m))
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

bool VtSequenceInterpreter::EraseCharacters(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    const int col = EraseColumn();
    text_.ClearText(col, text_.CursorRow, OnGrid(int64_t{col} + k - 1, TextLayer::kColumns), text_.CursorRow);
    return true;
}

bool VtSequenceInterpreter::DeleteCharacters(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.DeleteCells(k);
    return true;
}

bool VtSequenceInterpreter::InsertCharacters(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.InsertBlanks(k);
    return true;
}

bool VtSequenceInterpreter::InsertLines(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.InsertLines(k);
    return true;
}

bool VtSequenceInterpreter::DeleteLines(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.DeleteLines(k);
    return true;
}

bool VtSequenceInterpreter::ScrollUp(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.ScrollRegion(k, +1);
    return true;
}

bool VtSequenceInterpreter::ScrollDown(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    text_.ScrollRegion(k, -1);
    return true;
}

bool VtSequenceInterpreter::Repeat(Csi s)
{
    int k = 0;
    if (!MoveCount(s.params, k))
        return false;
    // The last character printed, again; a count past a screenful would
    // only paint the same cells over.
    const uint8_t last = text_.LastChar;
    if (last < 0x20)
        return true;
    k = std::min(k, TextLayer::kColumns * TextLayer::kRows);
    if (last >= 0x80 && text_.Utf8()) {
        text_.RepeatLastPrinted(k); // the character the bytes made, not its last byte
        return true;
    }
    for (int i = 0; i < k; ++i)
        text_.PutChar(last);
    return true;
}

bool VtSequenceInterpreter::ClearTabStops(Csi s)
{
    int m = 0;
    if (!SingleParam(s.params, m))
        return false;
    switch (m) {
    case 0: text_.ClearTabStop(EraseColumn()); return true;
    case 3: text_.ClearTabStops(); return true;
    case 1:
    case 2: return true; // the VT132's line tab stops (vttest clears them): there are none here
    default: return false;
    }
}

bool VtSequenceInterpreter::SetMode(Csi s) { return ApplyModes(s, true); }

bool VtSequenceInterpreter::ResetMode(Csi s) { return ApplyModes(s, false); }

bool VtSequenceInterpreter::ApplyModes(Csi s, bool on)
{
    // Every mode of the list must be known before any is changed.
    const int count = ParamCount(s.params);
    if (count <= 0)
        return false;
    for (int n = 1; n <= count; ++n)
        if (!Dispatch::FindMode(s.marker, ParamValue(s.params, n)))
            return false;
    for (int n = 1; n <= count; ++n)
        (this->*Dispatch::FindMode(s.marker, ParamValue(s.params, n)))(on);
    return true;
}

bool VtSequenceInterpreter::SelectGraphicRendition(Csi s)
{
    ParamValues values(s.params.empty() ? std::string_view("0") : s.params);
    if (!values.Valid())
        return false;
    for (int value = 0; values.Next(value);)
        ApplySgr(text_, value, values);
    return true;
}

bool VtSequenceInterpreter::DeviceStatusReport(Csi s)
{
    int k = 0;
    if (!SingleParam(s.params, k))
        return false;
    if (k == 5) {
        sender_.SendToRemote("\x1b[0n"); // no malfunction
        return true;
    }
    if (k != 6)
        return false;
    // ESC [ row ; column R, the column as it stands (81 while a wrap is
    // pending), the row counted from the top margin in origin mode.
    char report[32];
    const int length =
        std::snprintf(report, sizeof report, "\x1b[%d;%dR", text_.CursorRow - FirstRow() + 1, text_.CursorColumn);
    sender_.SendToRemote(std::string_view(report, static_cast<size_t>(length)));
    return true;
}

bool VtSequenceInterpreter::DeviceAttributes(Csi s)
{
    int k = 0;
    if (!SingleParam(s.params, k) || k != 0)
        return false;
    // A VT220 (62) with ANSI colour (22).
    sender_.SendToRemote("\x1b[?62;22c");
    return true;
}

bool VtSequenceInterpreter::SecondaryDeviceAttributes(Csi s)
{
    int k = 0;
    if (!SingleParam(s.params, k) || k != 0)
        return false;
    // A VT220, firmware 1.0, no cartridge.
    sender_.SendToRemote("\x1b[>1;10;0c");
    return true;
}

bool VtSequenceInterpreter::SetScrollRegion(Csi s)
{
    switch (ParamCount(s.params)) {
    case 0:
        text_.TopMargin = 1;
        text_.BottomMargin = TextLayer::kRows;
        break;
    case 2: {
        const int top = std::max(ParamValue(s.params, 1), 1);
        const int bottom = std::min(ParamValue(s.params, 2), TextLayer::kRows);
        if (bottom > top) {
            text_.TopMargin = top;
            text_.BottomMargin = bottom;
        }
        break;
    }
    default:
        return false;
    }
    Home();
    return true;
}

bool VtSequenceInterpreter::NoEffect(Csi) { return true; }

// --- modes --------------------------------------------------------------------

void VtSequenceInterpreter::MouseTracking(MouseEvents events, bool on)
{
    // Setting one kind of tracking replaces another; resetting any ends reporting.
    MouseReporting = on;
    if (on)
        Modes.Events = events;
}

void VtSequenceInterpreter::MouseReportingMode(bool on) { MouseTracking(MouseEvents::Presses, on); }
void VtSequenceInterpreter::PressReleaseMouseMode(bool on) { MouseTracking(MouseEvents::PressRelease, on); }
void VtSequenceInterpreter::DragMouseMode(bool on) { MouseTracking(MouseEvents::Drag, on); }
void VtSequenceInterpreter::AnyMotionMouseMode(bool on) { MouseTracking(MouseEvents::AnyMotion, on); }
void VtSequenceInterpreter::SgrMouseMode(bool on) { MouseMode = on ? 1 : 0; }
void VtSequenceInterpreter::UrxvtMouseMode(bool on) { MouseMode = on ? 2 : 0; }
void VtSequenceInterpreter::ApplicationCursorMode(bool on) { Modes.ApplicationCursor = on; }
void VtSequenceInterpreter::FocusReportMode(bool on) { Modes.FocusReports = on; }
void VtSequenceInterpreter::BracketedPasteMode(bool on) { Modes.BracketedPaste = on; }
void VtSequenceInterpreter::ReverseScreenMode(bool on) { text_.SetReverseScreen(on); }
void VtSequenceInterpreter::AutoWrapMode(bool on) { text_.SetAutoWrap(on); }
void VtSequenceInterpreter::CursorVisibleMode(bool on) { text_.CursorVisible = on; }
void VtSequenceInterpreter::InsertMode(bool on) { text_.SetInsertMode(on); }
void VtSequenceInterpreter::AcceptedMode(bool) {}

void VtSequenceInterpreter::NewLineMode(bool on)
{
    // Both halves: a received LF returns to column 1, and Enter sends CR LF.
    text_.NewLineMode = on;
    Modes.NewLine = on;
}

void VtSequenceInterpreter::ColumnMode(bool)
{
    // The screen stays 80 wide; what a VT100 does around the switch stays:
    // the screen cleared, the margins reset and the cursor home.
    text_.TopMargin = 1;
    text_.BottomMargin = TextLayer::kRows;
    text_.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
    Home();
}

void VtSequenceInterpreter::OriginMode(bool on)
{
    originMode_ = on;
    Home();
}

void VtSequenceInterpreter::AlternateScreenMode(bool on)
{
    if (on)
        text_.EnterAlternateScreen();
    else
        text_.LeaveAlternateScreen();
}

void VtSequenceInterpreter::SaveCursorMode(bool on)
{
    if (on) {
        alternateSaved_ = {text_.CursorColumn, text_.CursorRow, text_.Attr};
    } else if (alternateSaved_.Column > 0) {
        text_.SetCursor(alternateSaved_.Column, alternateSaved_.Row);
        text_.CursorColumn = alternateSaved_.Column; // the pending wrap comes back too
        text_.Attr = alternateSaved_.Saved;
    }
}

void VtSequenceInterpreter::AlternateScreenSaveMode(bool on)
{
    // As xterm: the cursor saved before the switch and restored after it.
    if (on) {
        SaveCursorMode(true);
        text_.EnterAlternateScreen();
    } else {
        text_.LeaveAlternateScreen();
        SaveCursorMode(false);
    }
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

void VtSequenceInterpreter::SetTabStop() { text_.SetTabStop(EraseColumn()); }
void VtSequenceInterpreter::ApplicationKeypad() { Modes.ApplicationKeypad = true; }
void VtSequenceInterpreter::NormalKeypad() { Modes.ApplicationKeypad = false; }
void VtSequenceInterpreter::G0Ascii() { text_.Designate(0, TextLayer::CharacterSet::Ascii); }
void VtSequenceInterpreter::G0Graphics() { text_.Designate(0, TextLayer::CharacterSet::DecGraphics); }
void VtSequenceInterpreter::G1Ascii() { text_.Designate(1, TextLayer::CharacterSet::Ascii); }
void VtSequenceInterpreter::G1Graphics() { text_.Designate(1, TextLayer::CharacterSet::DecGraphics); }
void VtSequenceInterpreter::G0Uk() { text_.Designate(0, TextLayer::CharacterSet::Uk); }
void VtSequenceInterpreter::G1Uk() { text_.Designate(1, TextLayer::CharacterSet::Uk); }
void VtSequenceInterpreter::NoEffectEsc() {}

void VtSequenceInterpreter::FullReset()
{
    // Only what the remote side set: the log, a paste or a transfer, the
    // overlay, the history and the operator's choices are not its to reset.
    ResetRemoteState();
    text_.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
    Home();
}

void VtSequenceInterpreter::ScreenAlignment()
{
    // The E frame a VT100 fills its screen with for adjusting the tube.
    text_.TopMargin = 1;
    text_.BottomMargin = TextLayer::kRows;
    for (int row = 1; row <= TextLayer::kRows; ++row)
        for (int column = 1; column <= TextLayer::kColumns; ++column)
            text_.DrawCell(column, row, 'E');
    Home();
}
