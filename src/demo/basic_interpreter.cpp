/*
 * Runs BASIC in small steps, so that a host can share its thread with it. EnterLine edits the
 * program or starts a direct line; Run then takes one statement a step, and each statement method
 * reads its own tokens from pos_ on, through the expression methods. A statement that has to wait
 * only sets state_ and returns; InputLine, SizeAnswer, Click, TransferInput or the time passed to
 * Run brings it back to Running. Errors are thrown as BasicFault, and Fail and Finish lead back to
 * Ready.
 */
#include "demo/basic_interpreter.h"

#include "base/control_bytes.h"
#include "base/grid.h"
#include "base/xmodem_block.h"
#include "demo/builtin_programs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view kCommandEnd = "\r\n"; // the terminal swallows the LF after a command
// Mode 9 reports button presses only, and mode 1006 sends their position as decimal numbers.
constexpr std::string_view kMouseOn = "\x1b[?9h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?9l\x1b[?1006l";
constexpr int kPrintZone = 14;
// Held to by literals, joined strings and INPUT fields; LEFT$, RIGHT$ and MID$ also take it as the
// largest count.
constexpr size_t kLongestString = 255;

// The signed difference keeps this right when the tick count wraps: now = 5 and at = 0xFFFFFFF0
// differ by 21, so the time is reached. The two must lie less than 2^31 ticks apart.
bool Reached(uint32_t now, uint32_t at) { return int32_t(now - at) >= 0; }

// Infinity and NaN end here as an overflow error, so a bad result stops the program at its own
// statement instead of spreading through variables.
double Checked(double value)
{
    if (!std::isfinite(value))
        throw BasicFault{BasicError::Overflow};
    return value;
}

// Nine significant digits, integers without a point, and the same in every
// locale.
std::string FormatNumber(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    // Nine digits with sign, point and exponent, as in -1.23456789e-308, take 16 characters, so
    // the conversion can't run out of room and its error code isn't looked at.
    char text[32];
    // The general format picks the shape: 0.1+0.2 gives 0.3, 123456789 stays as it is, and
    // 1000000000 has ten digits and becomes 1E+09.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    std::string s(text, result.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

// As PRINT and STR$ show a number: a blank where a minus would go.
std::string SignedNumber(double value) { return (value < 0 ? "" : " ") + FormatNumber(value); }

// Drops the fraction, then pulls the value to the nearest 32-bit limit, since converting a double
// outside the range is undefined. 2.9 gives 2 and 1E12 gives 2147483647.
int32_t Saturated(double value)
{
    const double truncated = std::trunc(value);
    return int32_t(std::clamp(truncated, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// Plain ASCII only, so the locale has no say in which variable a name means.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// One field of an INPUT answer: a quoted text, or everything up to the next
// comma without its surrounding blanks.
std::optional<std::string> NextField(std::string_view& rest)
{
    size_t i = rest.find_first_not_of(' ');
    // Only blanks left means the field is missing, which differs from an empty one: in "1,,2" the
    // second field is an empty text, while after "1," there is no second field.
    if (i == std::string_view::npos) {
        rest = {};
        return std::nullopt;
    }
    std::string field;
    if (rest[i] == '"') {
        const size_t close = rest.find('"', i + 1);
        // A quote that is never closed takes everything to the end of the answer, commas included.
        field = std::string(rest.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        i = close == std::string_view::npos ? rest.size() : close + 1;
        // Whatever stands between the closing quote and the next comma is passed over, so "A"X,B
        // gives A and then B.
        i = std::min(rest.find(',', i), rest.size());
    } else {
        const size_t comma = std::min(rest.find(',', i), rest.size());
        std::string_view text = rest.substr(i, comma - i);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        field = std::string(text);
        i = comma;
    }
    // Steps over the comma, so the next call starts at the following field; the caller finds
    // leftover fields in rest.
    rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
    return field;
}

std::optional<double> ParseNumber(std::string_view text)
{
    // from_chars doesn't accept a leading plus, so it is cut off first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12X" is refused, and so is an empty text. The last test is
    // there because from_chars also reads words such as "inf" and "nan".
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// ---------------------------------------------------------------- the tables

struct BasicInterpreter::StatementRow {
    Keyword keyword;
    void (BasicInterpreter::*run)();
};

struct BasicInterpreter::FunctionRow {
    Keyword keyword;
    std::string_view arguments; // 'N' a number, 'S' a string, in order
    size_t required;            // the rest may be left out
    // count is how many arguments were really given; slots of args beyond it hold default values
    // and mustn't be taken for input.
    Value (*call)(BasicInterpreter& basic, const std::array<Value, 3>& args, size_t count);
};

void BasicInterpreter::Execute(const Token& first)
{
    // A method is called with its keyword already taken, so it starts at its first argument. It
    // must either read up to the end of the statement or set jumped_, or Step reports a syntax
    // error.
    static constexpr std::array kStatements{
        StatementRow{Keyword::Print, &BasicInterpreter::Print},
        StatementRow{Keyword::Let, &BasicInterpreter::Let},
        StatementRow{Keyword::If, &BasicInterpreter::If},
        StatementRow{Keyword::Goto, &BasicInterpreter::Goto},
        StatementRow{Keyword::Gosub, &BasicInterpreter::Gosub},
        StatementRow{Keyword::Return, &BasicInterpreter::Return},
        StatementRow{Keyword::For, &BasicInterpreter::For},
        StatementRow{Keyword::Next, &BasicInterpreter::Next},
        StatementRow{Keyword::Rem, &BasicInterpreter::Rem},
        StatementRow{Keyword::End, &BasicInterpreter::End},
        StatementRow{Keyword::Stop, &BasicInterpreter::Stop},
        StatementRow{Keyword::Input, &BasicInterpreter::Input},
        StatementRow{Keyword::List, &BasicInterpreter::List},
        StatementRow{Keyword::Run, &BasicInterpreter::RunProgram},
        StatementRow{Keyword::New, &BasicInterpreter::New},
        StatementRow{Keyword::Load, &BasicInterpreter::Load},
        StatementRow{Keyword::Dir, &BasicInterpreter::Dir},
        StatementRow{Keyword::Cls, &BasicInterpreter::Cls},
        StatementRow{Keyword::Locate, &BasicInterpreter::Locate},
        StatementRow{Keyword::Color, &BasicInterpreter::Color},
        StatementRow{Keyword::Attr, &BasicInterpreter::Attr},
        StatementRow{Keyword::Gcls, &BasicInterpreter::Gcls},
        StatementRow{Keyword::Ink, &BasicInterpreter::Ink},
        StatementRow{Keyword::Line, &BasicInterpreter::Line},
        StatementRow{Keyword::Plot, &BasicInterpreter::Plot},
        StatementRow{Keyword::Arc, &BasicInterpreter::Arc},
        StatementRow{Keyword::Fill, &BasicInterpreter::Fill},
        StatementRow{Keyword::Move, &BasicInterpreter::Move},
        StatementRow{Keyword::Draw, &BasicInterpreter::Draw},
        StatementRow{Keyword::Gscroll, &BasicInterpreter::Gscroll},
        StatementRow{Keyword::Gsize, &BasicInterpreter::Gsize},
        StatementRow{Keyword::Mouse, &BasicInterpreter::Mouse},
        StatementRow{Keyword::Pause, &BasicInterpreter::Pause},
        StatementRow{Keyword::Xmodem, &BasicInterpreter::Xmodem},
    };
    if (first.kind == TokenKind::Name) {
        // The name isn't taken here, because Let reads it itself; that way "A=1" and "LET A=1"
        // reach it at the same token.
        Let(); // LET is optional
        return;
    }
    if (first.kind == TokenKind::Word) {
        for (const StatementRow& row : kStatements) {
            if (row.keyword == first.keyword) {
                Take();
                (this->*row.run)();
                return;
            }
        }
    }
    // Also the end for a keyword that can't begin a statement, such as THEN or TO.
    throw BasicFault{BasicError::Syntax};
}

// Reads one operand: a literal, a variable, a bracketed expression, INKEY$ or a function call. The
// end of the line and a misplaced symbol both fall through to the syntax error.
BasicInterpreter::Value BasicInterpreter::Primary()
{
    using Args = std::array<Value, 3>;
    // CallFunction has checked the kinds against the arguments string before a row is called, so
    // the functions read number or text without looking at isString. INT rounds down: INT(-2.5) is
    // -3.
    static const std::array kFunctions{
        FunctionRow{Keyword::Int, "N", 1, [](BasicInterpreter&, const Args& a, size_t) { return NumberValue(std::floor(a[0].number)); }},
        FunctionRow{Keyword::Abs, "N", 1, [](BasicInterpreter&, const Args& a, size_t) { return NumberValue(std::fabs(a[0].number)); }},
        FunctionRow{Keyword::Sin, "N", 1, [](BasicInterpreter&, const Args& a, size_t) { return NumberValue(std::sin(a[0].number)); }},
        FunctionRow{Keyword::Cos, "N", 1, [](BasicInterpreter&, const Args& a, size_t) { return NumberValue(std::cos(a[0].number)); }},
        FunctionRow{Keyword::Sqr, "N", 1, [](BasicInterpreter&, const Args& a, size_t) {
            // Refused here because the NaN from sqrt would otherwise be reported as an overflow by
            // CallFunction.
            if (a[0].number < 0)
                throw BasicFault{BasicError::IllegalQuantity};
            return NumberValue(std::sqrt(a[0].number)); }},
        FunctionRow{Keyword::Rnd, "N", 1, [](BasicInterpreter& b, const Args& a, size_t) { return NumberValue(b.Random(a[0].number)); }},
        FunctionRow{Keyword::Sgn, "N", 1, [](BasicInterpreter&, const Args& a, size_t) {
            // The two tests count as 1 or 0, so -4 gives 0 - 1 = -1 and zero gives 0.
            return NumberValue(double((a[0].number > 0) - (a[0].number < 0))); }},
        FunctionRow{Keyword::Len, "S", 1, [](BasicInterpreter&, const Args& a, size_t) { return NumberValue(double(a[0].text.size())); }},
        FunctionRow{Keyword::Str, "N", 1, [](BasicInterpreter&, const Args& a, size_t) {
            return StringValue(SignedNumber(a[0].number)); }},
        FunctionRow{Keyword::Val, "S", 1, [](BasicInterpreter&, const Args& a, size_t) {
            // the longest number at the start, as a typed literal is read
            const std::string_view s = a[0].text;
            // A text of blanks only gives npos, which min turns into an empty rest. tokens[0] is
            // read without a check, so Tokenize must give at least one token even then.
            const size_t from = std::min(s.find_first_not_of(' '), s.size());
            const std::vector<Token> tokens = Tokenize(s.substr(from));
            bool negative = false;
            size_t i = 0;
            if (tokens[0].Is(Symbol::Minus) || tokens[0].Is(Symbol::Plus)) {
                negative = tokens[0].Is(Symbol::Minus);
                i = 1;
            }
            // "-12AB" is a minus and the number 12, so -12; "AB" and "--5" have no number in this
            // place and give 0.
            const double n = tokens[i].kind == TokenKind::Number && std::isfinite(tokens[i].number) ? tokens[i].number : 0;
            return NumberValue(negative ? -n : n); }},
        FunctionRow{Keyword::Left, "SN", 2, [](BasicInterpreter&, const Args& a, size_t) {
            // The range is checked before the conversion, since a negative double has no size_t
            // value. A fraction is dropped, and substr itself stops at the end of a shorter text.
            if (a[1].number < 0 || a[1].number > double(kLongestString))
                throw BasicFault{BasicError::IllegalQuantity};
            return StringValue(a[0].text.substr(0, size_t(a[1].number))); }},
        FunctionRow{Keyword::Right, "SN", 2, [](BasicInterpreter&, const Args& a, size_t) {
            if (a[1].number < 0 || a[1].number > double(kLongestString))
                throw BasicFault{BasicError::IllegalQuantity};
            // Without the min, size() - n would wrap below zero for a text shorter than asked:
            // RIGHT$("ABC",5) has n = 3 and gives all of it.
            const size_t n = std::min(size_t(a[1].number), a[0].text.size());
            return StringValue(a[0].text.substr(a[0].text.size() - n)); }},
        FunctionRow{Keyword::Mid, "SNN", 2, [](BasicInterpreter&, const Args& a, size_t n) {
            if (a[1].number < 1 || a[1].number > double(kLongestString)
                || (n > 2 && (a[2].number < 0 || a[2].number > double(kLongestString))))
                throw BasicFault{BasicError::IllegalQuantity};
            // BASIC counts characters from 1: MID$("HELLO",2,3) has from = 1 and length = 3 and
            // gives ELL.
            const size_t from = size_t(a[1].number) - 1;
            // With no third argument the length is the longest a string can be, which reaches the
            // end of the text.
            const size_t length = n > 2 ? size_t(a[2].number) : kLongestString;
            // substr throws when it starts past the end, so such a start gives an empty string
            // instead.
            return StringValue(from < a[0].text.size() ? a[0].text.substr(from, length) : std::string()); }},
        FunctionRow{Keyword::Asc, "S", 1, [](BasicInterpreter&, const Args& a, size_t) {
            // Without a first character there is no code to give.
            if (a[0].text.empty())
                throw BasicFault{BasicError::IllegalQuantity};
            // Through uint8_t, so that bytes from 128 up give 128 to 255 and not negative numbers
            // where char is signed.
            return NumberValue(double(uint8_t(a[0].text[0]))); }},
    };
    const Token& t = Take();
    switch (t.kind) {
    case TokenKind::Number:
        return NumberValue(Checked(t.number));
    case TokenKind::String:
        if (t.length > kLongestString)
            throw BasicFault{BasicError::StringTooLong};
        return StringValue(std::string(TextOf(t)));
    case TokenKind::Name:
        return Variable(NameOf(t));
    case TokenKind::Symbol:
        if (t.symbol == Symbol::Open) {
            // Brackets go back to the top of the chain, so each pair counts towards the nesting
            // limit.
            Value inner = Expression();
            Expect(Symbol::Close);
            return inner;
        }
        break;
    case TokenKind::Word:
        if (t.keyword == Keyword::Inkey) {
            // A negative key gives the empty string, while key 0 gives a string holding one zero
            // byte.
            const int key = keys_.TakeKey();
            return StringValue(key < 0 ? std::string() : std::string(1, char(key)));
        }
        for (const FunctionRow& row : kFunctions)
            if (row.keyword == t.keyword)
                return CallFunction(row);
        break;
    default:
        break;
    }
    throw BasicFault{BasicError::Syntax};
}

// Reads the bracketed arguments against the row's pattern before calling it, so a function never
// runs with a missing or wrongly typed argument.
BasicInterpreter::Value BasicInterpreter::CallFunction(const FunctionRow& row)
{
    std::array<Value, 3> args;
    size_t count = 0;
    Expect(Symbol::Open);
    for (; count < row.arguments.size(); ++count) {
        // A missing comma ends the list, which is fine once the required arguments are there:
        // MID$(A$,2) stops with count 2, MID$(A$) fails with count 1. One argument too many fails
        // at the closing bracket.
        if (count > 0 && !TakeIf(Symbol::Comma)) {
            if (count < row.required)
                throw BasicFault{BasicError::Syntax};
            break;
        }
        args[count] = Expression();
        if (args[count].isString != (row.arguments[count] == 'S'))
            throw BasicFault{BasicError::TypeMismatch};
    }
    Expect(Symbol::Close);
    Value result = row.call(*this, args, count);
    // One check for all functions, so a row needs no test of its own against an infinite result.
    if (!result.isString)
        Checked(result.number);
    return result;
}

// ---------------------------------------------------------------- set-up

BasicInterpreter::BasicInterpreter(BasicOutput& out, KeySource& keys, BasicLimits limits)
    : out_(out), keys_(keys), limits_(limits), program_(limits.programBytes), stored_(limits.storedPrograms)
{
    direct_.tokens = Tokenize({});
}

// A line that begins with a number edits the program and prints nothing unless it is refused; any
// other line runs at once. state_ isn't looked at, so the caller must not pass a line here while a
// program runs: the edit could remove the tokens being read.
void BasicInterpreter::EnterLine(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return;
    text.remove_prefix(first);
    if (const std::optional<NumberedLine> numbered = CutNumberedLine(text)) {
        if (numbered->number > ProgramStore::kLargestLineNumber)
            Report(BasicError::Syntax);
        else if (numbered->text.empty())
            program_.Delete(uint16_t(numbered->number));
        else if (!program_.Store(uint16_t(numbered->number), numbered->text))
            Report(BasicError::OutOfMemory);
        return;
    }
    direct_.text.assign(text);
    // Tokens hold positions in the text, not copies of it, so direct_.text and direct_.tokens must
    // be replaced together.
    direct_.tokens = Tokenize(direct_.text);
    Jump(Position{});
    state_ = State::Running;
}

// ---------------------------------------------------------------- running

int BasicInterpreter::Run(uint32_t now, int steps, size_t outputLimit)
{
    // All statements of one call see the same time, so a deadline set by one of them counts from
    // the start of the call.
    now_ = now;
    int taken = 0;
    // A transfer gets one turn per call, whatever the number of steps. While it goes on, no step
    // is counted; when it ends, that counts as one, and the next statement may still run in this
    // call.
    if (state_ == State::Transfer && steps > 0) {
        transfer_->Run(now);
        EndTransferIfOver();
        if (state_ == State::Transfer)
            return 0;
        ++taken;
    }
    // The limit is looked at between steps only, so a single statement may write past it.
    while (taken < steps && out_.Size() < outputLimit) {
        if (state_ == State::SizeWait && Reached(now, waitUntil_)) {
            Fail(BasicError::NoSizeAnswer);
            break;
        }
        // The pause ends and the next statement runs in the same step.
        if (state_ == State::Paused && Reached(now, waitUntil_))
            state_ = State::Running;
        if (state_ == State::Running)
            Step();
        else if (state_ == State::Listing)
            ListStep();
        else
            break;
        ++taken;
    }
    return taken;
}

// Tells the host when to call Run again: now_ means at once, and no value means that only an event
// from outside, such as a typed line or a click, moves things on.
std::optional<uint32_t> BasicInterpreter::WakeAt() const
{
    switch (state_) {
    case State::Running:
    case State::Listing:
        return now_;
    case State::SizeWait:
    case State::Paused:
        return waitUntil_;
    case State::Transfer:
        return transfer_->WakeAt();
    default:
        return std::nullopt;
    }
}

void BasicInterpreter::Step()
{
    try {
        // Starts afresh for each statement, because a refused nesting leaves the count raised.
        depth_ = 0;
        const Token& t = Peek();
        if (t.kind == TokenKind::End) {
            NextLine();
            return;
        }
        // A colon takes a step of its own, so empty statements such as "::" are harmless.
        if (t.Is(Symbol::Colon)) {
            Take();
            return;
        }
        jumped_ = false;
        // NEW, LOAD and a jump can leave t pointing into a line that is no longer current or no
        // longer there, so t isn't read after this.
        Execute(t);
        // Catches what a statement left unread: CLS 5 clears the screen, then fails on the 5.
        // After a jump the position belongs to another statement, so there is nothing to check.
        if (!jumped_ && !AtStatementEnd())
            throw BasicFault{BasicError::Syntax};
    } catch (const BasicFault& fault) {
        Fail(fault.error);
    }
}

// The one place that moves to another line. tokens_, text_ and pos_ change together here, and the
// pointers hold only as long as that line stays in the program.
void BasicInterpreter::Jump(Position to)
{
    if (to.direct) {
        tokens_ = &direct_.tokens;
        text_ = &direct_.text;
    } else {
        const ProgramLine* line = program_.Find(to.line);
        if (!line)
            throw BasicFault{BasicError::UndefinedLine};
        tokens_ = &line->tokens;
        text_ = &line->text;
    }
    // Keeps the position on a real token: one past the end becomes the line's last.
    to.token = std::min<uint32_t>(to.token, uint32_t(tokens_->size() - 1));
    pos_ = to;
    jumped_ = true;
}

void BasicInterpreter::JumpToLine(uint32_t number)
{
    if (number > ProgramStore::kLargestLineNumber || !program_.Find(uint16_t(number)))
        throw BasicFault{BasicError::UndefinedLine};
    Jump(Position{.direct = false, .line = uint16_t(number)});
}

void BasicInterpreter::NextLine()
{
    // Nothing follows a direct line, so it ends like the last line of a program: Finish prints
    // READY.
    const std::optional<uint16_t> next = pos_.direct ? std::nullopt : program_.After(pos_.line);
    if (!next) {
        Finish();
        return;
    }
    Jump(Position{.direct = false, .line = *next});
}

// The way back to the prompt for a normal end, an error and a break alike. Loops, returns and
// input names are dropped, but variables stay, so their values can still be printed from a direct
// line.
void BasicInterpreter::Finish()
{
    state_ = State::Ready;
    gosubs_.clear();
    fors_.clear();
    inputNames_.clear();
    // Left on, the terminal would go on sending clicks to the prompt.
    if (mouseOn_) {
        out_.Sequence(kMouseOff);
        mouseOn_ = false;
    }
    out_.FreshLine();
    out_.Text("READY");
    out_.NewLine();
}

std::optional<uint16_t> BasicInterpreter::CurrentLine() const
{
    // In a listing, pos_ may still be on the line that held LIST, which is not where anything went
    // wrong, so no line is named.
    if (state_ == State::Ready || state_ == State::Listing || pos_.direct)
        return std::nullopt;
    return pos_.line;
}

void BasicInterpreter::Fail(BasicError error)
{
    out_.FreshLine();
    std::string message = "?" + std::string(ErrorWords(error)) + " ERROR";
    // The line must be asked for before Finish, which sets Ready and so hides it.
    if (const auto line = CurrentLine())
        message += " IN " + std::to_string(*line);
    out_.Text(message);
    out_.NewLine();
    Finish();
}

void BasicInterpreter::Report(BasicError error)
{
    // For errors in a typed line: Ready makes CurrentLine give nothing, so the message doesn't
    // name the line where the last program stood.
    state_ = State::Ready;
    Fail(error);
}

void BasicInterpreter::Break()
{
    // At the prompt a break does nothing, so no second READY appears.
    if (state_ == State::Ready)
        return;
    // transfer_ is filled only while state_ is Transfer, so it must be emptied before Finish
    // leaves that state.
    if (transfer_) {
        transfer_->Stop();
        transfer_.reset();
    }
    out_.FreshLine();
    std::string message = "BREAK";
    if (const auto line = CurrentLine())
        message += " IN " + std::to_string(*line);
    out_.Text(message);
    out_.NewLine();
    Finish();
}

// Lists one line a step, so Run's output limit and a break take effect between lines.
void BasicInterpreter::ListStep()
{
    const std::optional<uint16_t> at = program_.AtOrAfter(listNext_);
    if (!at || *at > listLast_) {
        Finish();
        return;
    }
    out_.Text(program_.Listed(*at));
    listNext_ = uint32_t(*at) + 1;
}

// ---------------------------------------------------------------- reading

const Token& BasicInterpreter::Take()
{
    const Token& t = Peek();
    // The End token is never passed, so reading on at the end of a line gives End again and can't
    // leave the token list.
    if (t.kind != TokenKind::End)
        ++pos_.token;
    return t;
}

// Moves on only when the symbol is there; otherwise the position is unchanged and the caller can
// try something else.
bool BasicInterpreter::TakeIf(Symbol symbol)
{
    if (!Peek().Is(symbol))
        return false;
    Take();
    return true;
}

bool BasicInterpreter::TakeIf(Keyword keyword)
{
    if (!Peek().Is(keyword))
        return false;
    Take();
    return true;
}

void BasicInterpreter::Expect(Symbol symbol)
{
    if (!TakeIf(symbol))
        throw BasicFault{BasicError::Syntax};
}

bool BasicInterpreter::AtStatementEnd() const
{
    const Token& t = Peek();
    return t.kind == TokenKind::End || t.Is(Symbol::Colon);
}

std::string_view BasicInterpreter::TextOf(const Token& token) const
{
    // The token must belong to the line that is current now: its start and length are cut out of
    // *text_.
    return std::string_view(*text_).substr(token.start, token.length);
}

// Names are stored in capitals, so a$ and A$ are one variable.
std::string BasicInterpreter::NameOf(const Token& token) const
{
    std::string name(TextOf(token));
    for (char& c : name)
        c = Upper(c);
    return name;
}

std::string BasicInterpreter::TakeName(bool numeric)
{
    const Token& t = Take();
    if (t.kind != TokenKind::Name)
        throw BasicFault{BasicError::Syntax};
    std::string name = NameOf(t);
    // The final $ is what makes a name a string variable. With numeric set, FOR, NEXT, GSIZE and
    // MOUSE refuse such a name before anything is stored.
    if (numeric && name.back() == '$')
        throw BasicFault{BasicError::TypeMismatch};
    return name;
}

// ---------------------------------------------------------------- expressions

namespace {

// Holds the nesting of one expression within its limit, so that no line,
// however it is built, runs the parser's stack deep.
class Nesting {
public:
    Nesting(int& depth, int limit) : depth_(depth)
    {
        // When this throws, the destructor doesn't run and the count stays one too high; Step sets
        // it back to 0 before the next statement.
        if (++depth_ > limit)
            throw BasicFault{BasicError::FormulaTooComplex};
    }
    ~Nesting() { --depth_; }
    // A copy would count down a second time for one step up.
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    int& depth_;
};

// The operand of AND, OR and NOT: the fraction is dropped, and a value outside 32 bits is an error
// here, not pulled to the limit as Saturated does.
int32_t Bits(double value)
{
    const double t = std::trunc(value);
    if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
        throw BasicFault{BasicError::IllegalQuantity};
    return int32_t(t);
}

// True is -1 because all its bits are set, so the bitwise NOT, AND and OR also work as logic: NOT
// -1 is 0.
double Truth(bool b) { return b ? -1.0 : 0.0; }

} // namespace

// Top of a chain in which each method calls the next tighter one: OR, AND, NOT, comparison, plus
// and minus, times, divide and MOD, signs, power, operand. What binds tighter is worked out deeper
// down, so 1+2*3 adds 1 to a finished 6.
BasicInterpreter::Value BasicInterpreter::Expression()
{
    Nesting nest(depth_, limits_.expressionDepth);
    return Disjunction();
}

// Works on bits, so 1 OR 2 is 3. Both sides are worked out, even when the left alone settles the
// result. A lone operand passes through unchanged, strings included.
BasicInterpreter::Value BasicInterpreter::Disjunction()
{
    Value left = Conjunction();
    while (TakeIf(Keyword::Or)) {
        const Value right = Conjunction();
        if (left.isString || right.isString)
            throw BasicFault{BasicError::TypeMismatch};
        left.number = double(Bits(left.number) | Bits(right.number));
    }
    return left;
}

BasicInterpreter::Value BasicInterpreter::Conjunction()
{
    Value left = Negation();
    while (TakeIf(Keyword::And)) {
        const Value right = Negation();
        if (left.isString || right.isString)
            throw BasicFault{BasicError::TypeMismatch};
        // Bitwise as well: 6 AND 3 is 2.
        left.number = double(Bits(left.number) & Bits(right.number));
    }
    return left;
}

BasicInterpreter::Value BasicInterpreter::Negation()
{
    if (!TakeIf(Keyword::Not))
        return Comparison();
    // A row of NOTs calls this method again without passing through Expression, so it has to count
    // its own depth.
    Nesting nest(depth_, limits_.expressionDepth);
    const Value operand = Negation();
    if (operand.isString)
        throw BasicFault{BasicError::TypeMismatch};
    // NOT 0 is -1, but NOT 1 is -2, which still counts as true.
    return NumberValue(double(~Bits(operand.number)));
}

BasicInterpreter::Value BasicInterpreter::Comparison()
{
    Value left = Sum();
    // Comparisons can be chained and go from left to right: 3>2>1 first gives -1, and -1>1 is 0.
    for (;;) {
        const Token& t = Peek();
        if (t.kind != TokenKind::Symbol)
            return left;
        const Symbol op = t.symbol;
        if (op != Symbol::Equal && op != Symbol::NotEqual && op != Symbol::Less && op != Symbol::Greater
            && op != Symbol::LessEqual && op != Symbol::GreaterEqual)
            return left;
        Take();
        const Value right = Sum();
        if (left.isString != right.isString)
            throw BasicFault{BasicError::TypeMismatch};
        // Strings compare byte by byte, so capitals come before small letters and "AB" before
        // "ABC".
        const int order = left.isString ? left.text.compare(right.text)
                                        : (left.number < right.number ? -1 : left.number > right.number ? 1 : 0);
        bool result = false;
        switch (op) {
        case Symbol::Equal: result = order == 0; break;
        case Symbol::NotEqual: result = order != 0; break;
        case Symbol::Less: result = order < 0; break;
        case Symbol::Greater: result = order > 0; break;
        case Symbol::LessEqual: result = order <= 0; break;
        // Only GreaterEqual is left, since other symbols returned above.
        default: result = order >= 0; break;
        }
        left = NumberValue(Truth(result));
    }
}

BasicInterpreter::Value BasicInterpreter::Sum()
{
    Value left = Product();
    // The loop takes terms from left to right, so 10-3-2 is 5.
    for (;;) {
        const bool plus = Peek().Is(Symbol::Plus);
        if (!plus && !Peek().Is(Symbol::Minus))
            return left;
        Take();
        const Value right = Product();
        if (left.isString != right.isString)
            throw BasicFault{BasicError::TypeMismatch};
        if (left.isString) {
            // Minus has no meaning for strings; plus joins them, with the length tested before the
            // text grows.
            if (!plus)
                throw BasicFault{BasicError::TypeMismatch};
            if (left.text.size() + right.text.size() > kLongestString)
                throw BasicFault{BasicError::StringTooLong};
            left.text += right.text;
        } else {
            left.number = Checked(plus ? left.number + right.number : left.number - right.number);
        }
    }
}

BasicInterpreter::Value BasicInterpreter::Product()
{
    Value left = Unary();
    for (;;) {
        const Token& t = Peek();
        const bool times = t.Is(Symbol::Times), divide = t.Is(Symbol::Divide), mod = t.Is(Keyword::Mod);
        if (!times && !divide && !mod)
            return left;
        Take();
        const Value right = Unary();
        if (left.isString || right.isString)
            throw BasicFault{BasicError::TypeMismatch};
        if (times) {
            left.number = Checked(left.number * right.number);
        } else if (divide) {
            if (right.number == 0)
                throw BasicFault{BasicError::DivisionByZero};
            left.number = Checked(left.number / right.number);
        } else {
            // MOD works on whole numbers and keeps the sign of the left side: 7.9 MOD 2.5 is 7 MOD
            // 2 = 1, and -7 MOD 3 is -1.
            const double a = std::trunc(left.number), b = std::trunc(right.number);
            // Tested after the fraction is dropped, so 5 MOD 0.5 is a division by zero too.
            if (b == 0)
                throw BasicFault{BasicError::DivisionByZero};
            left.number = Checked(std::fmod(a, b));
        }
    }
}

BasicInterpreter::Value BasicInterpreter::Unary()
{
    const bool minus = Peek().Is(Symbol::Minus);
    if (!minus && !Peek().Is(Symbol::Plus))
        return Power();
    Take();
    // Signs in a row call this method again, so they count towards the nesting limit.
    Nesting nest(depth_, limits_.expressionDepth);
    Value operand = Unary();
    if (operand.isString)
        throw BasicFault{BasicError::TypeMismatch};
    if (minus)
        operand.number = -operand.number;
    return operand;
}

BasicInterpreter::Value BasicInterpreter::Power()
{
    Value base = Primary();
    if (!TakeIf(Symbol::Power))
        return base;
    // Right to left, and tighter than a sign: 2^3^2 is 512, -2^2 is -4.
    Nesting nest(depth_, limits_.expressionDepth);
    // Reading the exponent as a signed value allows 2^-1 and makes the operator group to the
    // right, because Unary goes on to read a further power.
    const Value exponent = Unary();
    if (base.isString || exponent.isString)
        throw BasicFault{BasicError::TypeMismatch};
    // pow gives infinity here, which would be reported as an overflow.
    if (base.number == 0 && exponent.number < 0)
        throw BasicFault{BasicError::DivisionByZero};
    const double result = std::pow(base.number, exponent.number);
    // A negative base with a fractional exponent, as in (-8)^0.5, has no real result; (-2)^3 is
    // fine and gives -8.
    if (std::isnan(result))
        throw BasicFault{BasicError::IllegalQuantity};
    base.number = Checked(result);
    return base;
}

double BasicInterpreter::Number()
{
    const Value v = Expression();
    if (v.isString)
        throw BasicFault{BasicError::TypeMismatch};
    return v.number;
}

std::string BasicInterpreter::Text()
{
    Value v = Expression();
    if (!v.isString)
        throw BasicFault{BasicError::TypeMismatch};
    return std::move(v.text);
}

int64_t BasicInterpreter::Integer(int64_t lowest, int64_t highest)
{
    // The fraction is dropped before the range is tested, and both bounds are allowed: with 0 to
    // 7, both 7.9 and -0.5 pass, as 7 and 0.
    const double n = std::trunc(Number());
    if (n < double(lowest) || n > double(highest))
        throw BasicFault{BasicError::IllegalQuantity};
    return int64_t(n);
}

// ---------------------------------------------------------------- variables

BasicInterpreter::Value BasicInterpreter::Variable(const std::string& name) const
{
    // A variable not set yet reads as 0 or as an empty string, and reading doesn't create it, so
    // it takes nothing from the limit on variables.
    if (name.back() == '$') {
        const auto it = strings_.find(name);
        return StringValue(it == strings_.end() ? std::string() : it->second);
    }
    const auto it = numbers_.find(name);
    return NumberValue(it == numbers_.end() ? 0.0 : it->second);
}

void BasicInterpreter::Assign(const std::string& name, const Value& value)
{
    const bool isString = name.back() == '$';
    if (isString != value.isString)
        throw BasicFault{BasicError::TypeMismatch};
    const bool known = isString ? strings_.count(name) > 0 : numbers_.count(name) > 0;
    // Only a new name can run into the limit; known variables can still be changed when the table
    // is full.
    if (!known && VariableCount() >= limits_.variables)
        throw BasicFault{BasicError::OutOfMemory};
    if (!isString) {
        numbers_[name] = value.number;
        return;
    }
    const size_t old = known ? strings_[name].size() : 0;
    // The old text is taken off before the new one is counted: with 100 bytes in use, replacing 40
    // by 60 is tested as 120. A refused assignment leaves the old value in place.
    if (stringBytes_ - old + value.text.size() > limits_.stringBytes)
        throw BasicFault{BasicError::OutOfMemory};
    stringBytes_ = stringBytes_ - old + value.text.size();
    strings_[name] = value.text;
}

void BasicInterpreter::ClearVariables()
{
    numbers_.clear();
    strings_.clear();
    // The count must go with the strings, or the next program would start with less room.
    stringBytes_ = 0;
}

double BasicInterpreter::Random(double argument)
{
    // RND(0) repeats the last number without moving the sequence on.
    if (argument == 0)
        return lastRandom_;
    // A negative argument starts the sequence again from a seed of its own, so the same argument
    // brings the same numbers. The lowest bit is set because a state of 0 would stay 0 for ever.
    // The size of a positive argument doesn't matter.
    if (argument < 0)
        random_ = uint64_t(std::fabs(argument) * 1000003.0) | 1;
    // xorshift64*: the same numbers on every machine, for tests and demos.
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    // The upper 53 bits, as many as a double holds exactly, divided by 2^53: the result is at
    // least 0 and always below 1.
    lastRandom_ = double((random_ * 0x2545F4914F6CDD1DULL) >> 11) / double(uint64_t{1} << 53);
    return lastRandom_;
}

// ---------------------------------------------------------------- statements

void BasicInterpreter::Print()
{
    // True again after each value and false after a separator, so a final semicolon or comma keeps
    // the cursor on the line, and PRINT alone gives an empty line.
    bool newLine = true;
    while (!AtStatementEnd()) {
        if (TakeIf(Symbol::Semicolon)) {
            newLine = false;
            continue;
        }
        if (TakeIf(Symbol::Comma)) {
            // The next multiple of 14 after the current column: from column 5 to 14, so 9 blanks,
            // and from 14 to 28. A zone that would start past the screen's edge becomes a new
            // line.
            const int next = (out_.Column() / kPrintZone + 1) * kPrintZone;
            if (next >= kColumns)
                out_.NewLine();
            else
                out_.Text(std::string(size_t(next - out_.Column()), ' '));
            newLine = false;
            continue;
        }
        const Value v = Expression();
        // A number gets a blank after it as well, so 1;2 doesn't run together.
        out_.Text(v.isString ? v.text : SignedNumber(v.number) + " ");
        newLine = true;
    }
    if (newLine)
        out_.NewLine();
}

void BasicInterpreter::Let()
{
    const std::string name = TakeName(false);
    Expect(Symbol::Equal);
    // The value is worked out before the name is created, so A=A+1 with a new A gives 1. Assign
    // refuses a string for a number and the reverse.
    Assign(name, Expression());
}

void BasicInterpreter::If()
{
    const double condition = Number();
    const bool viaGoto = TakeIf(Keyword::Goto);
    if (!viaGoto && !TakeIf(Keyword::Then))
        throw BasicFault{BasicError::Syntax};
    // "IF A THEN 100", "IF A GOTO 100" and "IF A THEN GOTO 100" are all accepted; the last goes
    // the other way, as a statement after THEN.
    if (viaGoto || Peek().kind == TokenKind::Number) {
        // Read even when the condition fails, so a target out of range is an error either way;
        // whether the line exists matters only when the jump is made.
        const int64_t target = Integer(0, ProgramStore::kLargestLineNumber);
        if (!AtStatementEnd())
            throw BasicFault{BasicError::Syntax};
        if (condition != 0)
            JumpToLine(uint32_t(target));
        else
            NextLine();
        // Set here as well, because NextLine doesn't jump when it ends the program.
        jumped_ = true;
        return;
    }
    // The statements after THEN run only when it holds; otherwise the rest
    // of the line is passed over.
    if (condition == 0)
        NextLine();
    // Needed even when the condition holds: the position is then on the statement after THEN, with
    // no colon before it, and Step would call that a syntax error. The next step runs it.
    jumped_ = true;
}

// The target is an expression, so GOTO 100+A*10 works.
void BasicInterpreter::Goto() { JumpToLine(uint32_t(Integer(0, ProgramStore::kLargestLineNumber))); }

void BasicInterpreter::Gosub()
{
    const int64_t target = Integer(0, ProgramStore::kLargestLineNumber);
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    if (gosubs_.size() >= limits_.gosubDepth)
        throw BasicFault{BasicError::OutOfMemory};
    // Taken before the jump, at the colon or line end behind GOSUB, which is where RETURN goes on.
    const Position back = pos_;
    JumpToLine(uint32_t(target));
    // Pushed only after the jump worked, so an undefined line leaves no return behind.
    gosubs_.push_back(back);
}

void BasicInterpreter::Return()
{
    if (gosubs_.empty())
        throw BasicFault{BasicError::ReturnWithoutGosub};
    const Position back = gosubs_.back();
    gosubs_.pop_back();
    // FOR loops begun in the subroutine are not dropped here; they stay until a NEXT, a new FOR or
    // the end of the program removes them.
    Jump(back);
}

void BasicInterpreter::For()
{
    const std::string name = TakeName(true);
    Expect(Symbol::Equal);
    const double start = Number();
    if (!TakeIf(Keyword::To))
        throw BasicFault{BasicError::Syntax};
    const double limit = Number();
    const double step = TakeIf(Keyword::Step) ? Number() : 1.0;
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    Assign(name, NumberValue(start));
    // A loop started again on the same variable replaces the old one and
    // every loop inside it.
    const auto same = std::find_if(fors_.begin(), fors_.end(), [&](const ForFrame& f) { return f.name == name; });
    // When no loop uses this variable, same is the end and nothing is erased.
    fors_.erase(same, fors_.end());
    if (fors_.size() >= limits_.forDepth)
        throw BasicFault{BasicError::OutOfMemory};
    // pos_ is just behind the FOR statement, where NEXT jumps back to. The limit is tested only in
    // NEXT, so FOR I=5 TO 1 runs its body once.
    fors_.push_back(ForFrame{name, limit, step, pos_});
}

void BasicInterpreter::Next()
{
    for (;;) {
        std::string name;
        if (Peek().kind == TokenKind::Name)
            name = TakeName(true);
        auto frame = fors_.end();
        // Without a name, NEXT belongs to the innermost loop.
        if (name.empty()) {
            if (!fors_.empty())
                frame = fors_.end() - 1;
        } else {
            frame = std::find_if(fors_.begin(), fors_.end(), [&](const ForFrame& f) { return f.name == name; });
        }
        if (frame == fors_.end())
            throw BasicFault{BasicError::NextWithoutFor};
        // A named NEXT ends the loops opened inside its own, so leaving an inner loop early
        // doesn't keep its frame alive.
        fors_.erase(frame + 1, fors_.end());
        const double value = Checked(Variable(fors_.back().name).number + fors_.back().step);
        Assign(fors_.back().name, NumberValue(value));
        const ForFrame& f = fors_.back();
        // A negative step counts down to the limit. After FOR I=1 TO 3 the variable is left at 4,
        // the first value past it. A step of 0 repeats for as long as the start isn't above the
        // limit.
        if (f.step >= 0 ? value <= f.limit : value >= f.limit) {
            Jump(f.body);
            return;
        }
        fors_.pop_back();
        if (name.empty() || !TakeIf(Symbol::Comma))
            return;
    }
}

// The remark must come as a single token, since Step expects the statement to end right after it.
void BasicInterpreter::Rem() { Take(); }

void BasicInterpreter::End()
{
    Finish();
    // The program is over and READY is printed, so Step must not look for more of this statement.
    jumped_ = true;
}

void BasicInterpreter::Stop()
{
    // Break runs while the state is still Running, so the message names the line that held STOP.
    Break();
    jumped_ = true;
}

void BasicInterpreter::Input()
{
    if (pos_.direct)
        throw BasicFault{BasicError::IllegalDirect};
    std::string prompt;
    bool question = true;
    if (Peek().kind == TokenKind::String) {
        prompt = std::string(TextOf(Take()));
        // A comma after the prompt leaves out the question mark; a semicolon keeps it.
        if (TakeIf(Symbol::Comma))
            question = false;
        else
            Expect(Symbol::Semicolon);
    }
    std::vector<std::string> names{TakeName(false)};
    while (TakeIf(Symbol::Comma))
        names.push_back(TakeName(false));
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    inputPrompt_ = prompt + (question ? "? " : "");
    // Stored only once the whole statement has been read. The position is then at its end, so the
    // program goes on from there when InputLine sets Running.
    inputNames_ = std::move(names);
    out_.Text(inputPrompt_);
    state_ = State::Input;
}

void BasicInterpreter::InputLine(std::string_view text)
{
    if (state_ != State::Input)
        return;
    // The answer is read into values first and assigned only when each field fits, so a bad second
    // field doesn't leave the first variable changed.
    std::vector<Value> values;
    std::string_view rest = text;
    for (const std::string& name : inputNames_) {
        const std::optional<std::string> field = NextField(rest);
        std::optional<double> number;
        if (field && name.back() != '$')
            number = ParseNumber(*field);
        // A missing field, text where a number belongs, or a text too long asks the whole question
        // again; the state stays Input. For A,B$ the answer "5,X" passes and "X,5" does not.
        if (!field || (name.back() != '$' && !number) || field->size() > kLongestString) {
            out_.Text("?REDO FROM START");
            out_.NewLine();
            out_.Text(inputPrompt_);
            return;
        }
        values.push_back(number ? NumberValue(*number) : StringValue(*field));
    }
    try {
        for (size_t i = 0; i < values.size(); ++i)
            Assign(inputNames_[i], values[i]);
    } catch (const BasicFault& fault) {
        // Fail leaves the Input state and clears the names itself.
        Fail(fault.error);
        return;
    }
    if (rest.find_first_not_of(' ') != std::string_view::npos) {
        out_.Text("?EXTRA IGNORED");
        out_.NewLine();
    }
    inputNames_.clear();
    state_ = State::Running;
}

std::optional<uint32_t> BasicInterpreter::TakeLineNumber()
{
    if (Peek().kind != TokenKind::Number)
        return std::nullopt;
    const double n = Take().number;
    if (n != std::trunc(n) || n < 0 || n > ProgramStore::kLargestLineNumber)
        throw BasicFault{BasicError::Syntax};
    return uint32_t(n);
}

void BasicInterpreter::List()
{
    // Line numbers, not expressions: "LIST 20-30" is a range.
    uint32_t from = 0, last = ProgramStore::kLargestLineNumber;
    // A single number shows just that line, so last follows from. A minus then reopens the end:
    // "LIST 20-" runs to the last line and "LIST -30" starts at 0.
    if (const auto first = TakeLineNumber())
        from = last = *first;
    if (TakeIf(Symbol::Minus))
        last = TakeLineNumber().value_or(ProgramStore::kLargestLineNumber);
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    listNext_ = from;
    listLast_ = last;
    // Run now calls ListStep instead of Step, and the listing ends in Finish, so LIST inside a
    // program also ends that program.
    state_ = State::Listing;
    jumped_ = true;
}

void BasicInterpreter::RunProgram()
{
    const std::optional<uint32_t> start = TakeLineNumber();
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    // Each run starts without old variables, loops or returns. The random sequence isn't reset, so
    // a second run draws further numbers.
    ClearVariables();
    gosubs_.clear();
    fors_.clear();
    if (start) {
        JumpToLine(*start);
        return;
    }
    const std::optional<uint16_t> first = program_.AtOrAfter(0);
    // With no program there is nothing to jump to, and RUN just gives READY.
    if (!first) {
        Finish();
        jumped_ = true;
        return;
    }
    Jump(Position{.direct = false, .line = *first});
}

void BasicInterpreter::New()
{
    program_.Clear();
    ClearVariables();
    Finish();
    // When NEW stood in a program line, its tokens went with the program; this keeps Step from
    // looking at them.
    jumped_ = true;
}

// Looks among received programs before the built-in ones. The pointer leads into their storage, so
// it mustn't be kept once that may change; null means neither has the name.
const std::string* BasicInterpreter::ProgramText(std::string_view name) const
{
    if (const std::string* stored = stored_.Find(name))
        return stored;
    const BuiltinProgram* builtin = FindBuiltinProgram(name);
    return builtin ? &builtin->text : nullptr;
}

void BasicInterpreter::Load()
{
    const std::string name = Text();
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    const std::string* text = ProgramText(name);
    if (!text)
        throw BasicFault{BasicError::FileNotFound};
    // Built-in and received texts are programs already: only a machine
    // with less memory than one needs refuses it, and keeps what it had.
    if (program_.ReadText(*text).fault != TextFault::None)
        throw BasicFault{BasicError::OutOfMemory};
    // Variables are cleared only after the text was taken in, so a refused LOAD leaves them alone.
    ClearVariables();
    out_.FreshLine();
    out_.Text("LOADED " + StoredPrograms::Canonical(name) + ": " + std::to_string(program_.LineCount())
              + " LINES. TYPE RUN TO START IT, LIST TO READ IT");
    out_.NewLine();
    Finish();
    // The old program's lines are gone, so Step must not read on in them.
    jumped_ = true;
}

void BasicInterpreter::Dir()
{
    out_.FreshLine();
    for (const BuiltinProgram& program : BuiltinPrograms()) {
        std::string name(program.name);
        // Pads the name to 10 characters but leaves at least one blank: a name of 12 becomes 13.
        name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
        out_.Text(name + std::string(program.description));
        out_.NewLine();
    }
    for (const auto& [name, text] : stored_.All()) {
        std::string shown = name;
        shown.resize(std::max<size_t>(shown.size() + 1, 10), ' ');
        out_.Text(shown + "RECEIVED BY XMODEM, " + std::to_string(text.size()) + " BYTES");
        out_.NewLine();
    }
    out_.Text("LOAD \"NAME\" TAKES ONE IN; RUN STARTS IT");
    out_.NewLine();
    Finish();
    jumped_ = true;
}

void BasicInterpreter::Cls()
{
    out_.Sequence("\x1b[2J\x1b[H");
    // PRINT's commas measure from out_.Column(), so it must be told where the sequence put the
    // cursor.
    out_.SetColumn(0);
}

void BasicInterpreter::Locate()
{
    const int64_t row = Integer(1, kRows);
    int64_t column = 1;
    if (TakeIf(Symbol::Comma))
        column = Integer(1, kColumns);
    out_.Sequence("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    // The terminal counts columns from 1 and out_ from 0: LOCATE 5,20 sets 19.
    out_.SetColumn(int(column - 1));
}

void BasicInterpreter::Color()
{
    // COLOR 1,4 sends 31;44. With one argument only the text colour changes and the background
    // stays.
    std::string sequence = "\x1b[" + std::to_string(30 + Integer(0, 7));
    if (TakeIf(Symbol::Comma))
        sequence += ";" + std::to_string(40 + Integer(0, 7));
    out_.Sequence(sequence + "m");
}

void BasicInterpreter::Attr()
{
    // The SGR numbers themselves: 0 normal (colours too), 1 bold, 2 dim,
    // 4 underline, 7 reverse.
    const int64_t attribute = Integer(0, 7);
    if (attribute == 3 || attribute == 5 || attribute == 6)
        throw BasicFault{BasicError::IllegalQuantity};
    out_.Sequence("\x1b[" + std::to_string(attribute) + "m");
}

std::string BasicInterpreter::GraphicsArguments(int count)
{
    std::string arguments;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            Expect(Symbol::Comma);
            arguments += ',';
        }
        // Fractions are dropped and huge values limited, so what is sent is always a 32-bit
        // integer: 10.7,1E12 becomes 10,2147483647.
        arguments += std::to_string(Saturated(Number()));
    }
    return arguments;
}

// PLOT 10,20 goes out as a DLE byte, "PLOT 10,20" and the line end, put together first and handed
// to out_ in one call. Without arguments the blank is left out too.
void BasicInterpreter::SendGraphics(std::string_view command, std::string_view arguments)
{
    std::string bytes(1, char(kDle));
    bytes += command;
    if (!arguments.empty()) {
        bytes += ' ';
        bytes += arguments;
    }
    bytes += kCommandEnd;
    out_.Sequence(bytes);
}

void BasicInterpreter::Gcls() { SendGraphics("CLEAR", "0,0,32767,32767"); }

void BasicInterpreter::Ink()
{
    std::string arguments = GraphicsArguments(3);
    // The fourth value may be left out and is then sent as -1, so the command always carries four.
    arguments += "," + (TakeIf(Symbol::Comma) ? GraphicsArguments(1) : std::string("-1"));
    SendGraphics("INK", arguments);
}

void BasicInterpreter::Line() { SendGraphics("LINE", GraphicsArguments(4)); }
void BasicInterpreter::Plot() { SendGraphics("PLOT", GraphicsArguments(2)); }

void BasicInterpreter::Arc()
{
    std::string arguments = GraphicsArguments(4);
    // The last two values come as a pair: give both or neither, and neither sends 0,0.
    arguments += "," + (TakeIf(Symbol::Comma) ? GraphicsArguments(2) : std::string("0,0"));
    SendGraphics("ARC", arguments);
}

void BasicInterpreter::Fill() { SendGraphics("FILL", GraphicsArguments(2)); }
void BasicInterpreter::Move() { SendGraphics("MOVETO", GraphicsArguments(2)); }
void BasicInterpreter::Draw() { SendGraphics("DRAWTO", GraphicsArguments(2)); }
void BasicInterpreter::Gscroll() { SendGraphics("SCROLL", GraphicsArguments(6)); }

void BasicInterpreter::TakeAnswerNames()
{
    std::string first = TakeName(true);
    Expect(Symbol::Comma);
    std::string second = TakeName(true);
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    // Stored only after the whole statement was read, ready for Answered, which assigns them when
    // the reply comes.
    answerNames_ = {std::move(first), std::move(second)};
}

void BasicInterpreter::Answered(State waiting, int first, int second)
{
    // An answer that comes too late, or that no statement asked for, is dropped and changes no
    // variable.
    if (state_ != waiting)
        return;
    try {
        Assign(answerNames_[0], NumberValue(double(first)));
        Assign(answerNames_[1], NumberValue(double(second)));
    } catch (const BasicFault& fault) {
        Fail(fault.error);
        return;
    }
    state_ = State::Running;
}

void BasicInterpreter::Gsize()
{
    // Names first, so a statement with a mistake sends no question to the terminal.
    TakeAnswerNames();
    SendGraphics("?", {});
    // If SizeAnswer hasn't been called by then, Run ends the program with NO SIZE ANSWER.
    waitUntil_ = now_ + limits_.sizeAnswerMs;
    state_ = State::SizeWait;
}

void BasicInterpreter::SizeAnswer(int width, int height) { Answered(State::SizeWait, width, height); }

void BasicInterpreter::Mouse()
{
    if (Peek().Is(Keyword::On) || Peek().Is(Keyword::Off)) {
        mouseOn_ = Take().Is(Keyword::On);
        out_.Sequence(mouseOn_ ? kMouseOn : kMouseOff);
        return;
    }
    TakeAnswerNames();
    // Reporting is switched on when needed and stays on after the click, until MOUSE OFF or the
    // end of the program.
    if (!mouseOn_) {
        out_.Sequence(kMouseOn);
        mouseOn_ = true;
    }
    // This wait has no deadline; only a click or a break ends it.
    state_ = State::MouseWait;
}

void BasicInterpreter::Click(int column, int row) { Answered(State::MouseWait, column, row); }

void BasicInterpreter::Pause()
{
    const int64_t ms = Integer(0, limits_.longestPauseMs);
    // PAUSE 0 is over in the next step. The longest pause must stay below 2^31 ms for Reached to
    // compare rightly.
    waitUntil_ = now_ + uint32_t(ms);
    state_ = State::Paused;
}

// ---------------------------------------------------------------- XMODEM

namespace {

struct TextFaultRow {
    TextFault fault;
    bool numbered; // the words follow "LINE n OF THE FILE"
    std::string_view words;
};
constexpr std::array kTextFaults{
    TextFaultRow{TextFault::NoNumber, true, "HAS NO LINE NUMBER"},
    TextFaultRow{TextFault::NumberTooLarge, true, "IS NUMBERED ABOVE 63999"},
    TextFaultRow{TextFault::NotText, true, "HOLDS BYTES THAT ARE NOT TEXT"},
    TextFaultRow{TextFault::LineTooLong, true, "IS LONGER THAN 250 CHARACTERS"},
    TextFaultRow{TextFault::NoLines, false, "THE FILE HOLDS NO PROGRAM LINES"},
    TextFaultRow{TextFault::OutOfMemory, false, "THE PROGRAM DOES NOT FIT IN MEMORY"},
};

// The line number given counts the lines of the file, since the faulty line may have no BASIC
// number. No fault gives an empty text.
std::string TextFaultWords(const TextVerdict& verdict)
{
    for (const TextFaultRow& row : kTextFaults)
        if (row.fault == verdict.fault)
            return row.numbered ? "LINE " + std::to_string(verdict.line) + " OF THE FILE " + std::string(row.words)
                                : std::string(row.words);
    return {};
}

} // namespace

void BasicInterpreter::Xmodem()
{
    const bool sending = TakeIf(Keyword::Send);
    if (!sending && !TakeIf(Keyword::Receive))
        throw BasicFault{BasicError::Syntax};
    const std::string name = Text();
    if (!AtStatementEnd())
        throw BasicFault{BasicError::Syntax};
    // The canonical form of the name serves both the messages and, at the end, the storage.
    const std::string shown = StoredPrograms::Canonical(name);
    if (sending) {
        const std::string* text = ProgramText(name);
        if (!text)
            throw BasicFault{BasicError::FileNotFound};
        out_.FreshLine();
        out_.Text("SENDING " + shown + ", " + std::to_string(text->size()) + " BYTES: START THE XMODEM RECEIVE NOW");
        out_.NewLine();
        transfer_.emplace(XmodemSession::Sender(*text, out_, now_));
    } else {
        // The ROM's programs keep their names: a received one would hide them.
        if (!StoredPrograms::NameAllowed(name) || FindBuiltinProgram(name))
            throw BasicFault{BasicError::BadFileName};
        // Asked before the transfer starts, so a full store is reported at once and not after the
        // file has come in.
        if (!stored_.Room(name))
            throw BasicFault{BasicError::OutOfMemory};
        out_.FreshLine();
        out_.Text("RECEIVING " + shown + ": START THE XMODEM SEND NOW");
        out_.NewLine();
        // Room for the longest text a program of the machine's size can
        // have: short lines spend more on their numbers and line ends.
        transfer_.emplace(XmodemSession::Receiver(2 * limits_.programBytes + xmodem::kLongBlock, out_, now_));
    }
    transferName_ = shown;
    // Ends this Run call's loop; the session gets its turns from the next calls and from
    // TransferInput.
    state_ = State::Transfer;
}

void BasicInterpreter::TransferInput(std::string_view bytes, uint32_t now)
{
    if (state_ != State::Transfer)
        return;
    // Bytes can arrive between two Run calls, so the time is brought up to date for whatever
    // follows the transfer.
    now_ = now;
    transfer_->Feed(bytes, now);
    EndTransferIfOver();
}

void BasicInterpreter::EndTransferIfOver()
{
    if (!transfer_ || !transfer_->Over())
        return;
    // Moved out first, so transfer_ is already empty when a case below prints, fails or ends the
    // program.
    const XmodemSession done = std::move(*transfer_);
    transfer_.reset();
    // The statement after XMODEM runs next, unless the end is an error.
    state_ = State::Running;
    const std::string block = std::to_string(done.Block());
    switch (done.End()) {
    case XmodemEnd::Done:
        if (!done.Sending()) {
            Received(done.Received());
            return;
        }
        out_.FreshLine();
        out_.Text("SENT " + transferName_ + ", " + std::to_string(done.Bytes()) + " BYTES");
        out_.NewLine();
        return;
    case XmodemEnd::CancelledThere:
        Fail(BasicError::TransferCancelled);
        return;
    case XmodemEnd::NoAnswer:
        // The reason is printed on a line of its own, above the general error.
        FailWith(done.Sending() ? "THE RECEIVER DID NOT ANSWER FOR 60 SECONDS" : "NO SENDER STARTED WITHIN 60 SECONDS",
                 BasicError::TransferFailed);
        return;
    case XmodemEnd::Retries:
        FailWith("BLOCK " + block + " FAILED 10 RETRIES: THE LINE IS NOISY OR THE RATES DIFFER",
                 BasicError::TransferFailed);
        return;
    case XmodemEnd::OutOfStep:
        FailWith("THE BLOCK NUMBERS WENT OUT OF STEP AT BLOCK " + block, BasicError::TransferFailed);
        return;
    case XmodemEnd::TooLong:
        FailWith("MORE CAME THAN A PROGRAM CAN HOLD", BasicError::OutOfMemory);
        return;
    case XmodemEnd::Running:
    case XmodemEnd::Stopped:
        Finish();
        return;
    }
}

void BasicInterpreter::Received(std::string_view bytes)
{
    // The text is read into a separate store of the machine's size, so the program in memory isn't
    // touched, and what is accepted here will also fit when it is loaded.
    ProgramStore read(limits_.programBytes);
    const TextVerdict verdict = read.ReadText(bytes);
    if (verdict.fault != TextFault::None) {
        FailWith("NOTHING STORED: " + TextFaultWords(verdict),
                 verdict.fault == TextFault::OutOfMemory ? BasicError::OutOfMemory : BasicError::BadProgram);
        return;
    }
    // Reached only when the whole text was read without fault, so a bad file never replaces a good
    // one. What is kept is the text as the store gives it back, not the raw bytes received.
    stored_.Put(transferName_, read.Text());
    out_.FreshLine();
    out_.Text("RECEIVED " + transferName_ + ": " + std::to_string(read.LineCount()) + " LINES. LOAD \""
              + transferName_ + "\" TAKES IT IN");
    out_.NewLine();
}

void BasicInterpreter::FailWith(std::string_view why, BasicError error)
{
    out_.FreshLine();
    out_.Text(why);
    out_.NewLine();
    // The error line follows the reason and names the program line, as in "?TRANSFER FAILED ERROR
    // IN 40".
    Fail(error);
}
