// How the demo BASIC cuts a line into tokens: each row a line and its tokens
// written out, one per word, in a small notation of the test's own.
#include "demo/basic_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

// N:value  S:"text"  V:name  K:KEYWORD  +-*/^=<>( ... as themselves  R:"remark"  ?:bad
std::string Written(std::string_view line)
{
    // Indexed by the numeric value of the token's symbol, so the entries must stand in the same
    // order as that enum. A symbol added there needs its entry at the same place here.
    static const char* const kSymbols[] = {"+", "-", "*", "/", "^", "=", "<>", "<", ">", "<=", ">=", "(", ")", ",", ";", ":"};
    std::ostringstream out;
    for (const Token& t : Tokenize(line)) {
        // substr throws when the start lies beyond the end, so the start is clamped. A length that
        // is too large needs no care, as substr cuts it off itself.
        const std::string_view text = line.substr(std::min<size_t>(t.start, line.size()), t.length);
        switch (t.kind) {
        // No blank follows, so a row ends exactly at the bar, and a missing or repeated End token
        // shows up in the comparison.
        case TokenKind::End: out << "|"; break;
        // Infinity is spelled out because its text form is up to the library. Other numbers go
        // through a stream of their own with default formatting, so 1E3 reads 1000 and 2e-2 reads
        // 0.02.
        case TokenKind::Number: out << "N:" << (std::isinf(t.number) ? std::string("inf") : [&] {
            std::ostringstream n;
            n << t.number;
            return n.str();
        }()) << " "; break;
        // The quotes are added here. The token covers only what lies between them, so a closed and
        // an unclosed string are written alike.
        case TokenKind::String: out << "S:\"" << text << "\" "; break;
        case TokenKind::Name: out << "V:" << text << " "; break;
        // The keyword's own name is written, not the typed text, so print and ? both read PRINT.
        // Variable names are taken from the line and keep their case.
        case TokenKind::Word: out << "K:" << KeywordName(t.keyword) << " "; break;
        case TokenKind::Symbol: out << kSymbols[size_t(t.symbol)] << " "; break;
        case TokenKind::Remark: out << "R:\"" << text << "\" "; break;
        case TokenKind::Bad: out << "?:" << text << " "; break;
        }
    }
    return out.str();
}

struct TokenCase {
    const char* name;
    std::string line;
    std::string tokens;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, CutsTheLineSo) { EXPECT_EQ(Written(GetParam().line), GetParam().tokens); }

// Longer matches win: <> is one symbol, not two. An E counts as an exponent only if digits follow,
// so 1E gives the number 1 and the name E. REM is followed by a remark token even when nothing is
// left on the line, as in X=1:REM.
INSTANTIATE_TEST_SUITE_P(Lines, Tokenizer, ::testing::Values(
    TokenCase{"EmptyLineIsJustItsEnd", "", "|"},
    TokenCase{"KeywordsInAnyCaseNamesAsTyped", "print Abc; x$", "K:PRINT V:Abc ; V:x$ |"},
    TokenCase{"QuestionMarkIsPrint", "?1", "K:PRINT N:1 |"},
    TokenCase{"KeywordsOnlyAsWholeWords", "TOTAL=FORM", "V:TOTAL = V:FORM |"},
    TokenCase{"StringFunctionsKeepTheirDollar", "LEFT$(A$,2)", "K:LEFT$ ( V:A$ , N:2 ) |"},
    TokenCase{"Numbers", "1 2.5 .5 5. 1E3 2e-2 1E+2", "N:1 N:2.5 N:0.5 N:5 N:1000 N:0.02 N:100 |"},
    TokenCase{"AnEWithoutDigitsIsNoExponent", "1E", "N:1 V:E |"},
    TokenCase{"LiteralTooLargeIsInfinite", "1E999 1E-999", "N:inf N:0 |"},
    TokenCase{"TwoCharacterSymbolsFirst", "A<=B>=C<>D<E>F=G", "V:A <= V:B >= V:C <> V:D < V:E > V:F = V:G |"},
    TokenCase{"Operators", "-(1+2)*3/4^5", "- ( N:1 + N:2 ) * N:3 / N:4 ^ N:5 |"},
    TokenCase{"StringsKeepBlanksAndKeywords", "\" PRINT : \"", "S:\" PRINT : \" |"},
    TokenCase{"UnclosedStringRunsToTheEnd", "\"ABC", "S:\"ABC\" |"},
    TokenCase{"RemTakesTheRestOfTheLine", "REM A:B\"C", "K:REM R:\" A:B\"C\" |"},
    TokenCase{"RemAfterAColon", "X=1:REM", "V:X = N:1 : K:REM R:\"\" |"},
    TokenCase{"CharactersNoTokenStartsWith", "A@#", "V:A ?:@ ?:# |"},
    TokenCase{"StatementSeparators", "A:B", "V:A : V:B |"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, EveryTokenLiesInsideItsLine)
{
    const std::string line = "10 PRINT \"X\";A$(1E3<>2):REM THE END";
    // The closing End token is checked too. It may start at line.size() at the latest, and then
    // only with length 0.
    for (const Token& t : Tokenize(line))
        EXPECT_LE(size_t(t.start) + t.length, line.size());
}

} // namespace
