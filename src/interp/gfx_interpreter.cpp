#include "interp/gfx_interpreter.h"

#include "base/command_trace.h"
#include "base/remote_sender.h"
#include "screen/gfx_layer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

constexpr int kMaxArguments = 6;

using Action = void (*)(GfxLayer& gfx, RemoteSender& sender, const int32_t* v);

struct GfxCommand {
    char letter;
    std::string_view word; // empty: only the letter names it
    int arguments;
    Action action;
};

// The size query answers "W, H" and a CR, as a remote BASIC program reads it.
void SendSize(GfxLayer& gfx, RemoteSender& sender)
{
    std::array<char, 32> text;
    char* end = std::to_chars(text.data(), text.data() + 12, gfx.GfxWidth()).ptr;
    *end++ = ',';
    *end++ = ' ';
    end = std::to_chars(end, end + 12, gfx.GfxHeight()).ptr;
    *end++ = '\r';
    sender.SendToRemote(std::string_view(text.data(), size_t(end - text.data())));
}

// clang-format off
constexpr std::array<GfxCommand, 10> kCommands{{
    {'C', "CLEAR",  4, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.ClearGfx(v[0], v[1], v[2], v[3]); }},
    {'I', "INK",    4, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxPen(v[0], v[1], v[2], v[3]); }},
    {'L', "LINE",   4, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxLine(v[0], v[1], v[2], v[3]); }},
    {'P', "PLOT",   2, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxPlot(v[0], v[1]); }},
    {'A', "ARC",    6, [](GfxLayer& g, RemoteSender&, const int32_t* v) {
         g.GfxArc(v[0], v[1], v[2], v[3], static_cast<float>(v[4]), static_cast<float>(v[5])); }},
    {'F', "FILL",   2, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxFill(v[0], v[1]); }},
    {'M', "MOVETO", 2, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxMoveTo(v[0], v[1]); }},
    {'D', "DRAWTO", 2, [](GfxLayer& g, RemoteSender&, const int32_t* v) { g.GfxDrawTo(v[0], v[1]); }},
    {'S', "SCROLL", 6, [](GfxLayer& g, RemoteSender&, const int32_t* v) {
         g.GfxScroll(v[0], v[1], v[2], v[3], v[4], v[5]); }},
    {'?', "",       0, [](GfxLayer& g, RemoteSender& s, const int32_t*) { SendSize(g, s); }},
}};
// clang-format on

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number (sign, digits, optional fraction after a point, optional
// exponent) truncated toward zero, saturated to the 32-bit range. Worked on
// the digits themselves, so "2147483647.9" and "1e12" come out exact and no
// locale decides what the point means.
bool ParseNumber(std::string_view text, int32_t& value)
{
    // Nearly every argument is a few plain digits, perhaps signed.
    if (!text.empty() && text.size() <= 10) {
        const bool negative = text[0] == '-';
        size_t i = negative || text[0] == '+' ? 1 : 0;
        int64_t magnitude = 0;
        while (i < text.size() && IsDigit(text[i]))
            magnitude = magnitude * 10 + (text[i++] - '0');
        if (i == text.size() && (text.size() > 1 || !(negative || text[0] == '+'))) {
            value = int32_t(std::clamp<int64_t>(negative ? -magnitude : magnitude,
                                                std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
            return true;
        }
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t intStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    const std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < text.size() && text[i] == '.') {
        const size_t fracStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty())
        return false;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        if (i >= text.size() || !IsDigit(text[i]))
            return false;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 100000);
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return false;

    // The integer part is the first (intDigits + exponent) digits of all the
    // mantissa's digits, padded with zeros.
    constexpr int64_t kSaturated = int64_t{1} << 31;
    const int64_t digitCount = int64_t(intDigits.size() + fracDigits.size());
    const int64_t wholeDigits = int64_t(intDigits.size()) + exponent;
    int64_t magnitude = 0;
    for (int64_t d = 0; d < wholeDigits && magnitude < kSaturated; ++d) {
        const int digit = d < digitCount
            ? (size_t(d) < intDigits.size() ? intDigits[d] : fracDigits[d - intDigits.size()]) - '0'
            : 0;
        if (d >= digitCount && magnitude == 0)
            break; // zeros after zeros
        magnitude = std::min(magnitude * 10 + digit, kSaturated);
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = int32_t(std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
    return true;
}

bool IsSeparator(uint8_t byte) { return byte <= 32 || byte == ',' || byte == ';'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

const GfxCommand* FindCommand(std::string_view name)
{
    if (name.size() == 1) {
        for (const GfxCommand& command : kCommands)
            if (command.letter == name[0])
                return &command;
        return nullptr;
    }
    for (const GfxCommand& command : kCommands)
        if (!command.word.empty() && command.word == name)
            return &command;
    return nullptr;
}

} // namespace

GfxCommandInterpreter::GfxCommandInterpreter(GfxLayer& gfx, CommandTrace& trace, RemoteSender& sender)
    : gfx_(gfx), trace_(trace), sender_(sender)
{
}

void GfxCommandInterpreter::Collect(uint8_t ch, ShortString& out)
{
    // The LF after a command is swallowed wherever it turns up, so that the
    // text screen does not move for a drawing.
    if (LfPending && ch == kLf) {
        LfPending = false;
        out.Clear();
        return;
    }
    if (ch == kDle)
        InCommand = true;
    if (!InCommand) {
        out.Bytes[0] = ch;
        out.Length = 1;
        return;
    }
    out.Clear();
    CmdBuffer.Push(ch);
    if (CmdBuffer.Length >= kCommandLimit) {
        Fail(out);
        return;
    }
    if (ch != kCr)
        return;
    if (Execute())
        Pass();
    else
        Fail(out);
}

bool GfxCommandInterpreter::Execute()
{
    // Separators (control bytes, space, comma, semicolon) split the command;
    // those at either end, its DLE and CR among them, count for nothing.
    const uint8_t* p = CmdBuffer.begin();
    const uint8_t* end = CmdBuffer.end();
    while (p < end && IsSeparator(*p))
        ++p;
    while (end > p && IsSeparator(end[-1]))
        --end;
    if (p == end)
        return false;

    // The name ends at the first separator or sign, and a sign stays with the
    // first argument; a command with no separator inside it is all name.
    const uint8_t* nameEnd = p;
    while (nameEnd < end && !IsSeparator(*nameEnd) && *nameEnd != '+' && *nameEnd != '-')
        ++nameEnd;
    if (std::none_of(nameEnd, end, IsSeparator))
        nameEnd = end;
    std::array<char, 8> upper;
    const size_t nameLength = size_t(nameEnd - p);
    if (nameLength > upper.size())
        return false; // longer than any name
    for (size_t i = 0; i < nameLength; ++i)
        upper[i] = Upper(char(p[i]));
    const GfxCommand* command = FindCommand(std::string_view(upper.data(), nameLength));
    if (!command)
        return false;

    std::array<int32_t, kMaxArguments> v{};
    const uint8_t* at = nameEnd;
    for (int n = 0; n < command->arguments; ++n) {
        while (at < end && IsSeparator(*at))
            ++at;
        const uint8_t* const token = at;
        while (at < end && !IsSeparator(*at))
            ++at;
        if (!ParseNumber(std::string_view(reinterpret_cast<const char*>(token), size_t(at - token)), v[n]))
            return false;
    }
    command->action(gfx_, sender_, v.data());
    return true;
}

void GfxCommandInterpreter::Pass()
{
    const std::string_view text = CmdBuffer.View();
    trace_.TracePass(TraceKind::Dle, text.substr(1, text.size() - 2));
    gfx_.Visible = true;
    CmdBuffer.Clear();
    InCommand = false;
    LfPending = true;
}

void GfxCommandInterpreter::Fail(ShortString& out)
{
    // The trace shows the text between the DLE and the byte that ended it.
    const std::string_view text = CmdBuffer.View();
    trace_.TraceFail(TraceKind::Dle, text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view());
    out = CmdBuffer;
    CmdBuffer.Clear();
    InCommand = false;
}
