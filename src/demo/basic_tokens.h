// The demo BASIC's words and the tokenizer that cuts one program line into
// them. A stored line keeps its text as typed (LIST shows it unchanged) and
// its tokens beside it, so running a line never scans its characters again.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Every reserved word: statements, the words inside them, operators and
// functions. Matched as whole words in either case.
enum class Keyword : uint8_t {
    // statements and commands
    Print, Let, If, Goto, Gosub, Return, For, Next, Rem, End, Stop, Input,
    List, Run, New, Load, Dir,
    Cls, Locate, Color, Attr,
    Gcls, Ink, Line, Plot, Arc, Fill, Move, Draw, Gscroll, Gsize, Mouse, Pause,
    Xmodem,
    // words inside statements
    Then, To, Step, On, Off, Send, Receive,
    // operators
    And, Or, Not, Mod,
    // functions
    Int, Abs, Sin, Cos, Sqr, Rnd, Sgn, Len, Str, Val, Left, Right, Mid, Asc, Inkey,
};

// The keyword as it is spelt in a program, in capitals.
std::string_view KeywordName(Keyword keyword);

enum class Symbol : uint8_t {
    Plus, Minus, Times, Divide, Power,
    Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual,
    Open, Close, Comma, Semicolon, Colon,
};

enum class TokenKind : uint8_t {
    End,     // the end of the line; every token list ends with one
    Number,  // `number` holds the value (infinite when the literal is too large)
    String,  // the text between the quotes: [start, start + length)
    Name,    // a variable; a string variable's name ends in '$'
    Word,    // a keyword
    Symbol,
    Remark,  // everything after REM
    Bad,     // a character no token starts with
};

struct Token {
    TokenKind kind = TokenKind::End;
    Keyword keyword = Keyword::Print;
    Symbol symbol = Symbol::Plus;
    uint16_t start = 0;  // where the token's text starts in the line
    uint16_t length = 0; // its length
    double number = 0;

    bool Is(Symbol s) const { return kind == TokenKind::Symbol && symbol == s; }
    bool Is(Keyword k) const { return kind == TokenKind::Word && keyword == k; }
};

// The tokens of one line, always ending in an End token. Lines longer than
// 65535 bytes are cut there; the editor never takes one that long.
std::vector<Token> Tokenize(std::string_view line);
