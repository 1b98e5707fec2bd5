/*
 * Cuts a line of BASIC into tokens in one pass from left to right, choosing the kind of token by
 * its first character. Tokens carry offsets into the line rather than text, so whoever uses them
 * needs the same line at hand. Two constant tables drive the matching: kSpellings, which
 * KeywordName also reads in the other direction, and kSymbols, whose order matters. Tokenize has
 * no failure result: a character it cannot place becomes a Bad token and scanning goes on.
 */
#include "demo/basic_tokens.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

namespace {

struct Spelling {
    Keyword keyword;
    // Must be in capitals, because SameWord folds only the typed text; a name with a small letter
    // would never match.
    std::string_view name;
};

// clang-format off
constexpr std::array kSpellings{
    Spelling{Keyword::Print, "PRINT"},   Spelling{Keyword::Let, "LET"},       Spelling{Keyword::If, "IF"},
    Spelling{Keyword::Goto, "GOTO"},     Spelling{Keyword::Gosub, "GOSUB"},   Spelling{Keyword::Return, "RETURN"},
    Spelling{Keyword::For, "FOR"},       Spelling{Keyword::Next, "NEXT"},     Spelling{Keyword::Rem, "REM"},
    Spelling{Keyword::End, "END"},       Spelling{Keyword::Stop, "STOP"},     Spelling{Keyword::Input, "INPUT"},
    Spelling{Keyword::List, "LIST"},     Spelling{Keyword::Run, "RUN"},       Spelling{Keyword::New, "NEW"},
    Spelling{Keyword::Load, "LOAD"},     Spelling{Keyword::Dir, "DIR"},
    Spelling{Keyword::Cls, "CLS"},       Spelling{Keyword::Locate, "LOCATE"}, Spelling{Keyword::Color, "COLOR"},
    Spelling{Keyword::Attr, "ATTR"},
    Spelling{Keyword::Gcls, "GCLS"},     Spelling{Keyword::Ink, "INK"},       Spelling{Keyword::Line, "LINE"},
    Spelling{Keyword::Plot, "PLOT"},     Spelling{Keyword::Arc, "ARC"},       Spelling{Keyword::Fill, "FILL"},
    Spelling{Keyword::Move, "MOVE"},     Spelling{Keyword::Draw, "DRAW"},     Spelling{Keyword::Gscroll, "GSCROLL"},
    Spelling{Keyword::Gsize, "GSIZE"},   Spelling{Keyword::Mouse, "MOUSE"},   Spelling{Keyword::Pause, "PAUSE"},
    Spelling{Keyword::Xmodem, "XMODEM"},
    Spelling{Keyword::Then, "THEN"},     Spelling{Keyword::To, "TO"},         Spelling{Keyword::Step, "STEP"},
    Spelling{Keyword::On, "ON"},         Spelling{Keyword::Off, "OFF"},       Spelling{Keyword::Send, "SEND"},
    Spelling{Keyword::Receive, "RECEIVE"},
    Spelling{Keyword::And, "AND"},       Spelling{Keyword::Or, "OR"},         Spelling{Keyword::Not, "NOT"},
    Spelling{Keyword::Mod, "MOD"},
    Spelling{Keyword::Int, "INT"},       Spelling{Keyword::Abs, "ABS"},       Spelling{Keyword::Sin, "SIN"},
    Spelling{Keyword::Cos, "COS"},       Spelling{Keyword::Sqr, "SQR"},       Spelling{Keyword::Rnd, "RND"},
    Spelling{Keyword::Sgn, "SGN"},       Spelling{Keyword::Len, "LEN"},       Spelling{Keyword::Str, "STR$"},
    Spelling{Keyword::Val, "VAL"},       Spelling{Keyword::Left, "LEFT$"},    Spelling{Keyword::Right, "RIGHT$"},
    Spelling{Keyword::Mid, "MID$"},      Spelling{Keyword::Asc, "ASC"},       Spelling{Keyword::Inkey, "INKEY$"},
};
// clang-format on

struct SymbolSpelling {
    std::string_view text;
    Symbol symbol;
};

// Two-character symbols first, so that "<=" is not read as "<" and "=".
constexpr std::array kSymbols{
    SymbolSpelling{"<=", Symbol::LessEqual}, SymbolSpelling{">=", Symbol::GreaterEqual},
    SymbolSpelling{"<>", Symbol::NotEqual},  SymbolSpelling{"+", Symbol::Plus},
    SymbolSpelling{"-", Symbol::Minus},      SymbolSpelling{"*", Symbol::Times},
    SymbolSpelling{"/", Symbol::Divide},     SymbolSpelling{"^", Symbol::Power},
    SymbolSpelling{"=", Symbol::Equal},      SymbolSpelling{"<", Symbol::Less},
    SymbolSpelling{">", Symbol::Greater},    SymbolSpelling{"(", Symbol::Open},
    SymbolSpelling{")", Symbol::Close},      SymbolSpelling{",", Symbol::Comma},
    SymbolSpelling{";", Symbol::Semicolon},  SymbolSpelling{":", Symbol::Colon},
};

// Plain ASCII ranges, independent of the locale and defined for negative char values, which the
// <cctype> functions are not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SameWord(std::string_view text, std::string_view capitals)
{
    // Equal length is required first: it keeps the index below in range and stops PRINTER from
    // matching PRINT.
    if (text.size() != capitals.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != capitals[i])
            return false;
    return true;
}

// Digits with an optional fraction and exponent; an 'E' without digits after
// it is not part of the number.
size_t NumberLength(std::string_view text)
{
    // The caller has checked that a digit, or a point and a digit, comes first, so the length is
    // at least 1. "5." is taken whole.
    size_t i = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]);)
            ++i;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        // j looks ahead and i follows only once an exponent digit is found: "12.5E+3" gives 7,
        // while "2E+" gives 1 and leaves E and + to become tokens of their own.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

double NumberValue(std::string_view text)
{
    // from_chars leaves the value untouched when it fails, so the range case has to be told apart
    // by its error code.
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc::result_out_of_range)
        return value;
    // Out of range only through the exponent: too large stays infinite, so
    // that using it is an overflow; too small is zero.
    const size_t e = text.find_first_of("Ee");
    // "1E-999" has a minus after the E and becomes 0; "1E999" becomes infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    return tiny ? 0.0 : std::numeric_limits<double>::infinity();
}

} // namespace

std::string_view KeywordName(Keyword keyword)
{
    for (const Spelling& s : kSpellings)
        if (s.keyword == keyword)
            return s.name;
    // Reached only for a value that is not in the table. The views returned above point at string
    // literals, so they stay valid for the whole run.
    return {};
}

std::vector<Token> Tokenize(std::string_view line)
{
    // Token offsets are 16 bits wide. After this cut even the End token's start, which equals the
    // line length, fits, so the casts in `push` lose nothing.
    if (line.size() > std::numeric_limits<uint16_t>::max())
        line = line.substr(0, std::numeric_limits<uint16_t>::max());
    std::vector<Token> tokens;
    size_t i = 0;
    auto push = [&](Token token, size_t start, size_t length) {
        token.start = uint16_t(start);
        token.length = uint16_t(length);
        tokens.push_back(token);
    };
    while (i < line.size()) {
        const char c = line[i];
        // Only the space separates tokens silently; a tab would come out as Bad.
        if (c == ' ') {
            ++i;
            continue;
        }
        // A point with no digit after it is not a number and ends up as Bad. Signs are never part
        // of a literal: "-5" is Minus and then 5.
        if (IsDigit(c) || (c == '.' && i + 1 < line.size() && IsDigit(line[i + 1]))) {
            const size_t length = NumberLength(line.substr(i));
            Token t{.kind = TokenKind::Number};
            t.number = NumberValue(line.substr(i, length));
            push(t, i, length);
            i += length;
            continue;
        }
        if (c == '"') {
            const size_t close = line.find('"', i + 1);
            // The token covers the text without its quotes: in PRINT "HI" the opening quote is at
            // 6, so start is 7, length is 2 and scanning resumes at 10. A string left open runs to
            // the end of the line, and "" has length 0.
            const size_t end = close == std::string_view::npos ? line.size() : close;
            push(Token{.kind = TokenKind::String}, i + 1, end - i - 1);
            i = close == std::string_view::npos ? end : end + 1;
            continue;
        }
        if (c == '?') {
            // The token is the same as for PRINT, but its length is 1 because the line still holds
            // the question mark.
            push(Token{.kind = TokenKind::Word, .keyword = Keyword::Print}, i, 1);
            ++i;
            continue;
        }
        if (IsLetter(c)) {
            // Takes the longest run before looking it up, so PRINTA and FORI are variable names,
            // not a keyword with something after it.
            size_t end = i + 1;
            while (end < line.size() && (IsLetter(line[end]) || IsDigit(line[end])))
                ++end;
            // One '$' belongs to the word; LEFT$ needs it to match its table entry, and A$ keeps
            // it as part of the name.
            if (end < line.size() && line[end] == '$')
                ++end;
            const std::string_view word = line.substr(i, end - i);
            const Spelling* spelling = nullptr;
            // The table's names all differ, so at most one entry matches and the loop needs no
            // early exit.
            for (const Spelling& s : kSpellings)
                if (SameWord(word, s.name))
                    spelling = &s;
            if (!spelling) {
                push(Token{.kind = TokenKind::Name}, i, word.size());
                i = end;
                continue;
            }
            push(Token{.kind = TokenKind::Word, .keyword = spelling->keyword}, i, word.size());
            i = end;
            if (spelling->keyword == Keyword::Rem) {
                // The rest of the line is one token, so quotes and colons in a remark mean
                // nothing: "REM A:B" gives a Remark with start 3 and length 4. A bare REM gets one
                // of length 0.
                push(Token{.kind = TokenKind::Remark}, i, line.size() - i);
                i = line.size();
            }
            continue;
        }
        const SymbolSpelling* symbol = nullptr;
        for (const SymbolSpelling& s : kSymbols) {
            // substr stops at the end of the line, so a final "<" is compared with "<=" without
            // reading past it. The first match wins.
            if (line.substr(i, s.text.size()) == s.text) {
                symbol = &s;
                break;
            }
        }
        if (symbol) {
            push(Token{.kind = TokenKind::Symbol, .symbol = symbol->symbol}, i, symbol->text.size());
            i += symbol->text.size();
            continue;
        }
        // One token per byte, so a character of several bytes in UTF-8 gives several Bad tokens.
        push(Token{.kind = TokenKind::Bad}, i, 1);
        ++i;
    }
    // Added even for an empty line, so a reader of the list can stop at End without checking its
    // size.
    push(Token{.kind = TokenKind::End}, line.size(), 0);
    return tokens;
}
