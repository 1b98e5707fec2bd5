// The demo BASIC's statements as the terminal sees them: a line typed at
// READY (or a program typed in and RUN) and the exact bytes that come back,
// VT sequences and DLE commands included.
#include "demo/basic_interpreter.h"

#include "demo/builtin_programs.h"

#include "base/command_trace.h"
#include "base/short_string.h"
#include "interp/gfx_interpreter.h"
#include "screen/gfx_layer.h"
#include "support/basic_session.h"
#include "support/recording_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A std::string and not a literal, so that a literal on its left can be joined to it with +.
const std::string kReady = "READY\r\n";

// One line typed at READY and its reply. Four tables below build these: expressions, statements,
// screen and graphics, and errors.
struct DirectCase {
    const char* name;
    std::string line;
    // A \x escape in C++ swallows any hex digits that follow it. So the DLE before CLEAR, ARC,
    // FILL or DRAWTO stands in a literal of its own, as in "\x10" "ARC", while "\x10LINE" needs no
    // split because L is no hex digit.
    std::string expected; // after the line's echo
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DirectCase. Without it a failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }


// The result becomes the last part of the test's name. GoogleTest takes only letters, digits and
// underscores there, and no name twice within one table.
std::string CaseName(const char* name) { return name; }

class DirectStatement : public ::testing::TestWithParam<DirectCase> {};

// A new session for each case keeps variables, cursor column and colours from leaking into the
// next. The comparison is of the whole reply, so a stray blank or a second READY fails it too.
TEST_P(DirectStatement, SendsExactlyTheseBytes)
{
    BasicSession s;
    EXPECT_EQ(s.Enter(GetParam().line), GetParam().expected);
    // Errors have to bring the interpreter back to READY just as a finished statement does.
    EXPECT_FALSE(s.machine.Interpreter().Busy());
}

// The blanks that pad "-1 " to the 14-column zone.
const std::string kZone = std::string(11, ' ');

// A number prints with a blank or a minus before it and a blank after it, so 14 is " 14 " and -4
// is "-4 ". True is -1, all bits set, which lets AND, OR and NOT serve both bits and conditions.
// MOD drops fractions first: 7.9 MOD 3 is 7 MOD 3, thus 1, where 8 would give 2. Nine significant
// digits are kept, so 2^40 = 1099511627776 shows as 1.09951163E+12. STR$ keeps the leading blank
// but not the trailing one.
INSTANTIATE_TEST_SUITE_P(Expressions, DirectStatement, ::testing::Values(
    DirectCase{"TimesBeforePlus", "PRINT 2+3*4", " 14 \r\n" + kReady},
    DirectCase{"ParenthesesFirst", "PRINT (2+3)*4", " 20 \r\n" + kReady},
    DirectCase{"PowerRightToLeft", "PRINT 2^3^2", " 512 \r\n" + kReady},
    DirectCase{"PowerBeforeSign", "PRINT -2^2", "-4 \r\n" + kReady},
    DirectCase{"SignedExponent", "PRINT 2^-1", " 0.5 \r\n" + kReady},
    DirectCase{"MinusIsLeftToRight", "PRINT 10-4-3", " 3 \r\n" + kReady},
    DirectCase{"DivisionIsFloating", "PRINT 10/4", " 2.5 \r\n" + kReady},
    DirectCase{"NineDigits", "PRINT 1/3", " 0.333333333 \r\n" + kReady},
    DirectCase{"LargeWithExponent", "PRINT 2^40", " 1.09951163E+12 \r\n" + kReady},
    DirectCase{"SmallWithExponent", "PRINT 1.5E-5", " 1.5E-05 \r\n" + kReady},
    DirectCase{"IntegersStayExact", "PRINT 123456789*2", " 246913578 \r\n" + kReady},
    DirectCase{"ModOfIntegers", "PRINT 7 MOD 3; -7 MOD 3; 7.9 MOD 3", " 1 -1  1 \r\n" + kReady},
    DirectCase{"ComparisonsAreMinusOneOrZero", "PRINT 3>2, 2>3", "-1 " + kZone + " 0 \r\n" + kReady},
    DirectCase{"AllSixComparisons", "PRINT 1=1;1<>1;1<2;2>1;1<=1;2>=3", "-1  0 -1 -1 -1  0 \r\n" + kReady},
    DirectCase{"AndOrNotOnBits", "PRINT 6 AND 3; 6 OR 3; NOT 0", " 2  7 -1 \r\n" + kReady},
    DirectCase{"ComparisonBindsTighterThanAnd", "PRINT 1<2 AND 3<4", "-1 \r\n" + kReady},
    DirectCase{"StringsJoinAndCompare", "PRINT \"AB\"+\"C\"; \"AB\"<\"B\"", "ABC-1 \r\n" + kReady},
    DirectCase{"NumericFunctions", "PRINT INT(-2.5); ABS(-3); SQR(16); SGN(-9); SIN(0); COS(0)",
               "-3  3  4 -1  0  1 \r\n" + kReady},
    DirectCase{"StringFunctions", "PRINT LEN(\"HELLO\"); LEFT$(\"HELLO\",2); RIGHT$(\"HELLO\",3); MID$(\"HELLO\",2,3)",
               " 5 HELLOELL\r\n" + kReady},
    DirectCase{"MidWithoutLength", "PRINT MID$(\"HELLO\",4); MID$(\"HI\",9); \"|\"", "LO|\r\n" + kReady},
    DirectCase{"StrAndVal", "PRINT STR$(5)+\"|\"; VAL(\" -12.5X\"); VAL(\"X\")", " 5|-12.5  0 \r\n" + kReady},
    DirectCase{"Asc", "PRINT ASC(\"A\")", " 65 \r\n" + kReady},
    DirectCase{"RndIsBetweenZeroAndOne", "X=RND(1): PRINT X>=0 AND X<1; RND(0)=X", "-1 -1 \r\n" + kReady},
    DirectCase{"InkeyWithNothingTyped", "PRINT \"[\"+INKEY$+\"]\"", "[]\r\n" + kReady},
    DirectCase{"KeywordsInAnyCase", "print abs(-1)", " 1 \r\n" + kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

// Commas move to columns 0, 14, 28, 42, 56 and 70; the next zone would start at 84, past the 80
// columns, so the seventh item goes to a new line. FOR I=5 TO 1 still prints 5 because the limit
// is first tested at NEXT. A false IF drops the rest of its line, statements after a colon
// included. When a semicolon leaves the cursor in mid-line, READY sends CR LF first; otherwise it
// adds none.
INSTANTIATE_TEST_SUITE_P(Statements, DirectStatement, ::testing::Values(
    DirectCase{"PrintAloneIsABlankLine", "PRINT", "\r\n" + kReady},
    DirectCase{"QuestionMarkIsPrint", "? 1", " 1 \r\n" + kReady},
    DirectCase{"SemicolonKeepsTheLineAndReadyStartsAFreshOne", "PRINT \"A\";", "A\r\n" + kReady},
    DirectCase{"CommaGoesToTheNextZone", "PRINT \"A\",\"B\"", "A" + std::string(13, ' ') + "B\r\n" + kReady},
    DirectCase{"CommaPastTheLastZoneStartsALine", "PRINT \"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"G\"",
               "A" + std::string(13, ' ') + "B" + std::string(13, ' ') + "C" + std::string(13, ' ') + "D"
                   + std::string(13, ' ') + "E" + std::string(13, ' ') + "F\r\nG\r\n" + kReady},
    DirectCase{"ItemsWithoutASeparator", "PRINT \"X=\" 5", "X= 5 \r\n" + kReady},
    DirectCase{"LetAndPlainAssignment", "LET A=5: B$=\"X\": PRINT A; B$", " 5 X\r\n" + kReady},
    DirectCase{"LongNamesAreDistinct", "TOTAL=1: TOTALS=2: PRINT TOTAL; TOTALS", " 1  2 \r\n" + kReady},
    DirectCase{"UnsetVariablesAreZeroAndEmpty", "PRINT Q; \"[\"+Q$+\"]\"", " 0 []\r\n" + kReady},
    DirectCase{"ForLoopInOneLine", "FOR I=1 TO 3: PRINT I;: NEXT", " 1  2  3 \r\n" + kReady},
    DirectCase{"ForWithStepDown", "FOR I=3 TO 1 STEP -1: PRINT I;: NEXT I", " 3  2  1 \r\n" + kReady},
    DirectCase{"ForRunsOnceWhenPastTheLimit", "FOR I=5 TO 1: PRINT I;: NEXT", " 5 \r\n" + kReady},
    DirectCase{"NestedLoopsClosedByOneNext", "FOR I=1 TO 2: FOR J=1 TO 2: PRINT I*10+J;: NEXT J,I",
               " 11  12  21  22 \r\n" + kReady},
    DirectCase{"IfThenStatements", "IF 1 THEN PRINT \"YES\": PRINT \"TOO\"", "YES\r\nTOO\r\n" + kReady},
    DirectCase{"FalseIfSkipsTheRestOfTheLine", "IF 0 THEN PRINT \"YES\": PRINT \"TOO\"", kReady},
    DirectCase{"RemIsPassedOver", "PRINT 1: REM PRINT 2", " 1 \r\n" + kReady},
    DirectCase{"EmptyStatementsBetweenColons", "PRINT 1:: PRINT 2", " 1 \r\n 2 \r\n" + kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

// The bytes a screen or graphics statement sends: VT sequences that keep the
// column, and DLE commands ended by CR LF, whose LF the terminal swallows.
INSTANTIATE_TEST_SUITE_P(ScreenAndGraphics, DirectStatement, ::testing::Values(
    DirectCase{"ClsClearsAndHomes", "CLS", "\x1b[2J\x1b[H" + kReady},
    DirectCase{"LocateRowColumn", "LOCATE 5,10: PRINT \"X\";", "\x1b[5;10HX\r\n" + kReady},
    DirectCase{"LocateRowOnly", "LOCATE 24", "\x1b[24;1H" + kReady},
    DirectCase{"ColorForeground", "COLOR 2", "\x1b[32m" + kReady},
    DirectCase{"ColorForegroundAndBackground", "COLOR 7,4", "\x1b[37;44m" + kReady},
    DirectCase{"AttrBoldDimUnderlineReverseNormal", "ATTR 1: ATTR 2: ATTR 4: ATTR 7: ATTR 0",
               "\x1b[1m\x1b[2m\x1b[4m\x1b[7m\x1b[0m" + kReady},
    DirectCase{"GclsClearsTheWholeOverlay", "GCLS", "\x10" "CLEAR 0,0,32767,32767\r\n" + kReady},
    DirectCase{"InkKeepsTheWidthWhenNoneIsGiven", "INK 255,0,0", "\x10INK 255,0,0,-1\r\n" + kReady},
    DirectCase{"InkWithAWidth", "INK 1,2,3,4", "\x10INK 1,2,3,4\r\n" + kReady},
    DirectCase{"Line", "LINE 1,2,3,4", "\x10LINE 1,2,3,4\r\n" + kReady},
    DirectCase{"PlotTruncatesTowardZero", "PLOT 5.9,-5.9", "\x10PLOT 5,-5\r\n" + kReady},
    DirectCase{"PlotHoldsHugeNumbersToThe32BitRange", "PLOT 1E12,-1E12", "\x10PLOT 2147483647,-2147483648\r\n" + kReady},
    DirectCase{"ArcWithoutBearingsIsTheWholeEllipse", "ARC 0,0,10,10", "\x10" "ARC 0,0,10,10,0,0\r\n" + kReady},
    DirectCase{"ArcWithBearings", "ARC 0,0,10,10,90,180", "\x10" "ARC 0,0,10,10,90,180\r\n" + kReady},
    DirectCase{"Fill", "FILL 3,4", "\x10" "FILL 3,4\r\n" + kReady},
    DirectCase{"MoveAndDraw", "MOVE 1,1: DRAW 2*3,2", "\x10MOVETO 1,1\r\n\x10" "DRAWTO 6,2\r\n" + kReady},
    DirectCase{"Gscroll", "GSCROLL 0,0,9,9,1,-1", "\x10SCROLL 0,0,9,9,1,-1\r\n" + kReady},
    DirectCase{"ExpressionsAsArguments", "X=10: LINE X,X/2,X*2,-X", "\x10LINE 10,5,20,-10\r\n" + kReady},
    DirectCase{"MouseOnLastsTillReady", "MOUSE ON", "\x1b[?9h\x1b[?1006h\x1b[?9l\x1b[?1006l" + kReady},
    DirectCase{"MouseOff", "MOUSE OFF", "\x1b[?9l\x1b[?1006l" + kReady},
    DirectCase{"GraphicsLeaveTheTextColumn", "PRINT \"AB\";: PLOT 1,1: PRINT \"C\"", "AB\x10PLOT 1,1\r\nC\r\n" + kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

// Every error a line can meet, typed at READY: the message, and READY.
INSTANTIATE_TEST_SUITE_P(Errors, DirectStatement, ::testing::Values(
    DirectCase{"UnclosedParenthesis", "PRINT (1", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"NameWithoutAssignment", "FOO", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"CharacterNoTokenStartsWith", "PRINT 1 @ 2", " 1 \r\n?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"MissingTo", "FOR I=1 5", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"ThenMissing", "IF 1 PRINT 2", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"FunctionWithTooFewArguments", "PRINT LEFT$(\"A\")", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"LineNumberTooLarge", "64000 PRINT", "?SYNTAX ERROR\r\n" + kReady},
    DirectCase{"ReturnWithoutGosub", "RETURN", "?RETURN WITHOUT GOSUB ERROR\r\n" + kReady},
    DirectCase{"NextWithoutFor", "NEXT", "?NEXT WITHOUT FOR ERROR\r\n" + kReady},
    DirectCase{"NextOfAnotherVariable", "FOR I=1 TO 2: NEXT J", "?NEXT WITHOUT FOR ERROR\r\n" + kReady},
    DirectCase{"GotoAMissingLine", "GOTO 500", "?UNDEF'D STATEMENT ERROR\r\n" + kReady},
    DirectCase{"RunFromAMissingLine", "RUN 500", "?UNDEF'D STATEMENT ERROR\r\n" + kReady},
    DirectCase{"DivisionByZero", "PRINT 1/0", "?DIVISION BY ZERO ERROR\r\n" + kReady},
    DirectCase{"ModByZero", "PRINT 5 MOD 0.5", "?DIVISION BY ZERO ERROR\r\n" + kReady},
    DirectCase{"ZeroToANegativePower", "PRINT 0^-1", "?DIVISION BY ZERO ERROR\r\n" + kReady},
    DirectCase{"LiteralTooLarge", "PRINT 1E999", "?OVERFLOW ERROR\r\n" + kReady},
    DirectCase{"ProductTooLarge", "PRINT 1E300*1E300", "?OVERFLOW ERROR\r\n" + kReady},
    DirectCase{"PowerTooLarge", "PRINT 10^400", "?OVERFLOW ERROR\r\n" + kReady},
    DirectCase{"TinyLiteralIsZero", "PRINT 1E-999", " 0 \r\n" + kReady},
    DirectCase{"StringPlusNumber", "PRINT \"A\"+1", "?TYPE MISMATCH ERROR\r\n" + kReady},
    DirectCase{"NumberIntoAStringVariable", "A$=1", "?TYPE MISMATCH ERROR\r\n" + kReady},
    DirectCase{"StringIntoANumberVariable", "A=\"X\"", "?TYPE MISMATCH ERROR\r\n" + kReady},
    DirectCase{"StringForLoop", "FOR A$=1 TO 2", "?TYPE MISMATCH ERROR\r\n" + kReady},
    DirectCase{"StringArgumentToANumberFunction", "PRINT ABS(\"X\")", "?TYPE MISMATCH ERROR\r\n" + kReady},
    DirectCase{"RootOfANegative", "PRINT SQR(-1)", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"FractionalPowerOfANegative", "PRINT (-8)^0.5", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"LocateOffTheScreen", "LOCATE 25,1", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"ColumnOffTheScreen", "LOCATE 1,81", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"ColorOutOfRange", "COLOR 8", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"AttrThatIsNoAttribute", "ATTR 5", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"MidFromZero", "PRINT MID$(\"A\",0)", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"AscOfNothing", "PRINT ASC(\"\")", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"BitsOfAHugeNumber", "PRINT 1E10 AND 1", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"PauseTooLong", "PAUSE 60001", "?ILLEGAL QUANTITY ERROR\r\n" + kReady},
    DirectCase{"JoinedStringTooLong",
               "A$=\"" + std::string(200, 'X') + "\": B$=A$+A$", "?STRING TOO LONG ERROR\r\n" + kReady},
    DirectCase{"NestingTooDeep", "PRINT " + std::string(40, '(') + "1" + std::string(40, ')'),
               "?FORMULA TOO COMPLEX ERROR\r\n" + kReady},
    DirectCase{"SignsTooDeep", "PRINT " + std::string(40, '-') + "1", "?FORMULA TOO COMPLEX ERROR\r\n" + kReady},
    DirectCase{"NotsTooDeep", "PRINT" + [] { std::string s; for (int i = 0; i < 40; ++i) s += " NOT"; return s; }() + " 0",
               "?FORMULA TOO COMPLEX ERROR\r\n" + kReady},
    DirectCase{"InputAtReady", "INPUT A", "?ILLEGAL DIRECT ERROR\r\n" + kReady},
    DirectCase{"LoadOfAMissingProgram", "LOAD \"NOPE\"", "?FILE NOT FOUND ERROR\r\n" + kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

// A program typed in line by line and then RUN once. The lines may be given in any order, since
// their numbers decide how they run.
struct ProgramCase {
    const char* name;
    std::vector<std::string> lines;
    std::string expected; // what RUN brings, READY included
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }


class RunProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RunProgram, PrintsExactlyThis)
{
    BasicSession s;
    s.Program(GetParam().lines);
    // Typing program lines brings no READY, so the only one expected here is that at the end of
    // RUN.
    EXPECT_EQ(s.Enter("RUN"), GetParam().expected);
    EXPECT_FALSE(s.machine.Interpreter().Busy());
    // Both stacks have to be empty at READY, whether the program ran out of lines, met END or
    // STOP, or failed.
    EXPECT_EQ(s.machine.Interpreter().GosubDepth(), 0u);
    EXPECT_EQ(s.machine.Interpreter().ForDepth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, RunProgram, ::testing::Values(
    ProgramCase{"LinesRunInNumberOrder", {"20 PRINT 2", "10 PRINT 1", "30 PRINT 3"}, " 1 \r\n 2 \r\n 3 \r\n" + kReady},
    ProgramCase{"GotoJumps", {"10 GOTO 30", "20 PRINT \"NO\"", "30 PRINT \"YES\""}, "YES\r\n" + kReady},
    ProgramCase{"GosubReturnsAfterItself", {"10 GOSUB 100: PRINT \"BACK\"", "20 END", "100 PRINT \"SUB\"", "110 RETURN"},
                "SUB\r\nBACK\r\n" + kReady},
    ProgramCase{"NestedGosubs", {"10 GOSUB 100: END", "100 GOSUB 200: PRINT 1;: RETURN", "200 PRINT 2;: RETURN"},
                " 2  1 \r\n" + kReady},
    ProgramCase{"LoopAcrossLines", {"10 FOR I=1 TO 3", "20 PRINT I;", "30 NEXT I", "40 PRINT \"END\""},
                " 1  2  3 END\r\n" + kReady},
    ProgramCase{"FractionalStep", {"10 FOR X=0 TO 1 STEP 0.25: PRINT X;: NEXT"}, " 0  0.25  0.5  0.75  1 \r\n" + kReady},
    ProgramCase{"RestartedLoopReplacesTheOld", {"10 FOR I=1 TO 2", "20 FOR I=5 TO 6: PRINT I;: NEXT I"},
                " 5  6 \r\n" + kReady},
    ProgramCase{"IfThenLineNumber", {"10 A=5", "20 IF A>3 THEN 40", "30 PRINT \"SMALL\"", "40 PRINT \"BIG\""},
                "BIG\r\n" + kReady},
    ProgramCase{"IfGoto", {"10 IF 0 GOTO 30", "20 PRINT \"FELL\"", "30 PRINT \"THROUGH\""}, "FELL\r\nTHROUGH\r\n" + kReady},
    ProgramCase{"FalseIfGoesToTheNextLine", {"10 IF 0 THEN PRINT \"A\": PRINT \"B\"", "20 PRINT \"C\""}, "C\r\n" + kReady},
    ProgramCase{"EndStopsAtOnce", {"10 PRINT 1: END: PRINT 2", "20 PRINT 3"}, " 1 \r\n" + kReady},
    ProgramCase{"StopIsABreak", {"10 PRINT 1", "20 STOP", "30 PRINT 3"}, " 1 \r\nBREAK IN 20\r\n" + kReady},
    ProgramCase{"RunClearsTheVariables", {"10 PRINT A: A=7"}, " 0 \r\n" + kReady},
    ProgramCase{"ErrorNamesItsLine", {"10 PRINT 1", "120 PRINT (", "130 PRINT 3"}, " 1 \r\n?SYNTAX ERROR IN 120\r\n" + kReady},
    ProgramCase{"ErrorOnAFreshLine", {"10 PRINT \"X\";: PRINT 1/0"}, "X\r\n?DIVISION BY ZERO ERROR IN 10\r\n" + kReady},
    ProgramCase{"ReturnWithoutGosubInAProgram", {"10 RETURN"}, "?RETURN WITHOUT GOSUB ERROR IN 10\r\n" + kReady},
    ProgramCase{"GotoAMissingLineInAProgram", {"10 GOTO 99"}, "?UNDEF'D STATEMENT ERROR IN 10\r\n" + kReady},
    ProgramCase{"EmptyProgramIsJustReady", {}, kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

struct ListCase {
    const char* name;
    std::string command;
    // Only the listed lines; unlike in the other tables, READY is added by the test itself.
    std::string expected;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }


class ListCommand : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListCommand, ShowsTheLinesInItsRange)
{
    BasicSession s;
    // Typed out of order and with one line in small letters, so the listing shows both the sorting
    // by number and that the text keeps its case.
    s.Program({"30 PRINT \"C\"", "10 REM A", "40 END", "20 print b"});
    EXPECT_EQ(s.Enter(GetParam().command), GetParam().expected + kReady);
}

// Both ends of a range are included and either may be left out. A range that meets no line lists
// nothing and is no error, whereas GOTO or RUN with a missing number is.
INSTANTIATE_TEST_SUITE_P(Ranges, ListCommand, ::testing::Values(
    ListCase{"Everything", "LIST", "10 REM A\r\n20 print b\r\n30 PRINT \"C\"\r\n40 END\r\n"},
    ListCase{"OneLine", "LIST 20", "20 print b\r\n"},
    ListCase{"FromTo", "LIST 20-30", "20 print b\r\n30 PRINT \"C\"\r\n"},
    ListCase{"UpTo", "LIST -20", "10 REM A\r\n20 print b\r\n"},
    ListCase{"From", "LIST 30-", "30 PRINT \"C\"\r\n40 END\r\n"},
    ListCase{"ALineThatIsNotThere", "LIST 25", ""},
    ListCase{"ARangeBetweenLines", "LIST 11-19", ""}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(ProgramLines, AreStoredAsTypedReplacedAndDeletedByTheirNumberAlone)
{
    BasicSession s;
    s.Program({"10PRINT 1", "20    print   2", "30 PRINT 3", "20 PRINT \"TWO\"", "30", "  5 REM FIRST"});
    EXPECT_EQ(s.Enter("LIST"), "5 REM FIRST\r\n10 PRINT 1\r\n20 PRINT \"TWO\"\r\n" + kReady);
    EXPECT_EQ(s.machine.Interpreter().Program().LineCount(), 3u);
    EXPECT_EQ(s.Enter("40"), ""); // deleting a line that is not there changes nothing
    EXPECT_EQ(s.Enter("RUN"), " 1 \r\nTWO\r\n" + kReady);
}

TEST(ProgramLines, NewForgetsTheProgramAndTheVariables)
{
    BasicSession s;
    s.Program({"10 PRINT 1"});
    EXPECT_EQ(s.Enter("A=5: B$=\"X\""), kReady);
    // Numeric and string variables share one count, so A and B$ make 2.
    EXPECT_EQ(s.machine.Interpreter().VariableCount(), 2u);
    EXPECT_EQ(s.Enter("NEW"), kReady);
    EXPECT_EQ(s.machine.Interpreter().Program().LineCount(), 0u);
    EXPECT_EQ(s.machine.Interpreter().VariableCount(), 0u);
    // The text of strings is counted apart from the variables, so NEW has to give back both.
    EXPECT_EQ(s.machine.Interpreter().StringBytes(), 0u);
    EXPECT_EQ(s.Enter("LIST"), kReady);
}

TEST(BuiltinPrograms, DirListsEachAndLoadTakesOneInAnyCase)
{
    BasicSession s;
    const std::string dir = s.Enter("DIR");
    // Names are looked up in the program table and not written out here, so a program added to the
    // table is checked without a change to this test.
    for (const BuiltinProgram& program : BuiltinPrograms())
        EXPECT_NE(dir.find(std::string(program.name)), std::string::npos) << program.name;
    EXPECT_EQ(dir.substr(dir.size() - kReady.size()), kReady);

    // This line must be gone after LOAD: the LIST below is compared with the built-in text alone,
    // so a merge of old and new would fail.
    s.Program({"5 PRINT \"OLD\""});
    const std::string loaded = s.Enter("LOAD \"graphics\"");
    // "LOADED GRAPHICS:" is 16 characters long; whatever follows the colon is left unchecked.
    EXPECT_EQ(loaded.substr(0, 16), "LOADED GRAPHICS:");
    const BuiltinProgram* graphics = FindBuiltinProgram("GRAPHICS");
    // An ASSERT and not an EXPECT, because the next statement reads through the pointer.
    ASSERT_NE(graphics, nullptr);
    std::string expected = graphics->text;
    // The built-in text ends its lines with LF, while LIST sends CR LF. Stepping on by 2 passes
    // the pair just put in: in "A\nB" the LF at 1 becomes CR LF at 1 and 2, and the search goes on
    // from 3. A step of 1 would find the same LF again and never end.
    for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
        expected.replace(at, 1, "\r\n");
    EXPECT_EQ(s.Enter("LIST"), expected + kReady);
}

TEST(InputStatement, AsksTakesFieldsAndAsksAgainForWhatItCannotUse)
{
    BasicSession s;
    // After a prompt, a semicolon adds "? " and a comma adds nothing, hence "NAME? " but plain "NO
    // MARK" below.
    s.Program({"10 INPUT \"NAME\";N$: INPUT A,B", "20 PRINT N$;A+B", "30 INPUT \"NO MARK\",C$: PRINT C$"});
    EXPECT_EQ(s.Enter("RUN"), "NAME? ");
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::Input);
    EXPECT_EQ(s.Enter("BOB"), "? ");
    // X is no number, so the whole INPUT A,B is asked again and not just the field that failed. A
    // line with too few fields, as in the next step, is treated the same way.
    EXPECT_EQ(s.Enter("X,2"), "?REDO FROM START\r\n? ");
    EXPECT_EQ(s.Enter("1"), "?REDO FROM START\r\n? ");
    // Blanks around a field and a leading plus are accepted, and the third field is dropped with a
    // notice. 1 and 2.5 give 3.5, and the program runs on to its next question.
    EXPECT_EQ(s.Enter(" 1 , +2.5 ,3"), "?EXTRA IGNORED\r\nBOB 3.5 \r\nNO MARK");
    // Quotes make the comma part of the text; without them it would separate two fields.
    EXPECT_EQ(s.Enter("\"A, B\""), "A, B\r\n" + kReady);
}

TEST(InputStatement, CtrlCStopsItWithItsLine)
{
    BasicSession s;
    s.Program({"10 PRINT 1", "20 INPUT A"});
    EXPECT_EQ(s.Enter("RUN"), " 1 \r\n? ");
    // Type sends just the bytes given, with no Enter after them, so Ctrl-C works on a half-typed
    // answer. The cursor stands behind the "? ", so the message begins with CR LF.
    EXPECT_EQ(s.Type("12\x03"), "\r\nBREAK IN 20\r\n" + kReady);
}

struct AnswerCase {
    const char* name;
    std::string answer; // what the terminal sends back to DLE ?
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }


class SizeAnswer : public ::testing::TestWithParam<AnswerCase> {};

// GSIZE asks the terminal for its size, and the answer comes back in the same stream as typed
// keys. Whatever stray input a case puts before the answer, the variables must end up as 640 and
// 288.
TEST_P(SizeAnswer, FillsTheTwoVariables)
{
    BasicSession s;
    s.Program({"10 GSIZE W,H: PRINT W;H"});
    EXPECT_EQ(s.Enter("RUN"), "\x10?\r\n");
    // The program is suspended here in mid-line; the PRINT after the colon runs only once the
    // answer is complete.
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::SizeWait);
    EXPECT_EQ(s.Type(GetParam().answer), " 640  288 \r\n" + kReady);
}

// Stray input must neither end the wait nor spoil the numbers: a letter just before the digits, a
// whole line without numbers, or the escape sequence of a cursor key. In the case with HELLO, the
// first CR ends a line that is no answer, and the wait goes on to the second.
INSTANTIATE_TEST_SUITE_P(Answers, SizeAnswer, ::testing::Values(
    AnswerCase{"AsTheTerminalSendsIt", "640, 288\r"},
    AnswerCase{"WithoutTheBlank", "640,288\r"},
    AnswerCase{"AfterAKeyTypedOnTheSameLine", "x640, 288\r"},
    AnswerCase{"AfterALineThatIsNoAnswer", "HELLO\r640, 288\r"},
    AnswerCase{"AfterACursorKey", "\x1b[A640, 288\r"}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(SizeAnswer, ArrivingAByteAtATimeIsTheSame)
{
    BasicSession s;
    s.Program({"10 GSIZE W,H: PRINT W;H"});
    EXPECT_EQ(s.Enter("RUN"), "\x10?\r\n");
    std::string out;
    // The partly read answer has to survive from one call to the next, as it would on a slow line.
    // The replies are joined, so any output sent too early would show up as well.
    for (const char c : std::string("960, 384\r"))
        out += s.Type(std::string(1, c));
    EXPECT_EQ(out, " 960  384 \r\n" + kReady);
}

TEST(SizeAnswer, ThatNeverComesEndsTheProgramAfterTwoSeconds)
{
    BasicSession s;
    s.Program({"10 PRINT 1", "20 GSIZE W,H"});
    EXPECT_EQ(s.Enter("RUN"), " 1 \r\n\x10?\r\n");
    // 1999 ms pass in silence, and the one more below makes the full 2000. Testing both sides of
    // the edge catches a limit that is off by a single millisecond.
    EXPECT_EQ(s.Settle(1999), "");
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::SizeWait);
    EXPECT_EQ(s.Settle(1), "?NO SIZE ANSWER ERROR IN 20\r\n" + kReady);
}

struct ClickCase {
    const char* name;
    // The bytes of a mouse report, with any input before it. In each case the left press to be
    // read is at column 12, row 5.
    std::string report;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }


class MouseStatement : public ::testing::TestWithParam<ClickCase> {};

TEST_P(MouseStatement, ReadsALeftPressAndTurnsReportingOffAtReady)
{
    BasicSession s;
    s.Program({"10 MOUSE C,R: PRINT C;R"});
    // Waiting for a click switches reporting on by itself, with no MOUSE ON before it: ?9h asks
    // for presses, ?1006h for the SGR form of the report.
    EXPECT_EQ(s.Enter("RUN"), "\x1b[?9h\x1b[?1006h");
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::MouseWait);
    // The column comes first here, the other way round from LOCATE, which takes the row first.
    // Reporting goes off before READY, so later clicks do not arrive as typed text.
    EXPECT_EQ(s.Type(GetParam().report), " 12  5 \r\n\x1b[?9l\x1b[?1006l" + kReady);
}

// SGR writes button, column and row in decimal and ends with M for a press, m for a release. X10
// sends each value as one byte with 32 added: blank, comma and percent are 32, 44 and 37, so
// button 0, column 12, row 5. Urxvt uses decimals but adds 32 to the button alone. The last case
// first sends keys, a release and two presses of button 2, in SGR and in X10 form, all of which
// must be passed over.
INSTANTIATE_TEST_SUITE_P(Reports, MouseStatement, ::testing::Values(
    ClickCase{"Sgr", "\x1b[<0;12;5M"},
    ClickCase{"X10", "\x1b[M ,%"},
    ClickCase{"Urxvt", "\x1b[32;12;5M"},
    ClickCase{"AfterKeysAReleaseAndOtherButtons", "AB\r\x1b[A\x1b[<0;1;1m\x1b[<2;1;1M\x1b[M\"!!\x1b[<0;12;5M"}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(PauseStatement, WaitsItsTimeOnTheClock)
{
    BasicSession s;
    s.Program({"10 PRINT 1: PAUSE 500: PRINT 2"});
    EXPECT_EQ(s.Enter("RUN"), " 1 \r\n");
    // Nothing may come at 499 ms; the millisecond after it completes the 500, and the line goes on
    // behind its PAUSE.
    EXPECT_EQ(s.Settle(499), "");
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::Paused);
    EXPECT_EQ(s.Settle(1), " 2 \r\n" + kReady);
}

// The machine's memory, each part shrunk so a short test reaches its end.
TEST(MemoryLimits, AProgramThatWouldNotFitIsRefusedLineByLine)
{
    MachineOptions options = BasicSession::Instant();
    // A line costs 38 bytes here, so two take 76 and a third would need 114.
    options.limits.programBytes = 100;
    BasicSession s(options);
    const std::string line = "REM " + std::string(30, 'X'); // 34 bytes and 4 for the line
    EXPECT_EQ(s.Enter("10 " + line), "");
    EXPECT_EQ(s.Enter("20 " + line), "");
    // A refused line does bring READY, unlike one that is stored, and the program keeps its two
    // lines.
    EXPECT_EQ(s.Enter("30 " + line), "?OUT OF MEMORY ERROR\r\n" + kReady);
    EXPECT_EQ(s.machine.Interpreter().Program().LineCount(), 2u);
    EXPECT_LE(s.machine.Interpreter().Program().BytesUsed(), 100u);
    // The old line's bytes have to be given back in the reckoning: 76 - 38 + 40 = 78 fits, while
    // 76 + 40 = 116 would be refused.
    EXPECT_EQ(s.Enter("10 " + line + "YY"), ""); // a longer line in its place still fits
    EXPECT_EQ(s.Enter("20"), "");
    // The line refused before now fits, as deleting 20 left 40 bytes in use and 40 + 38 = 78.
    EXPECT_EQ(s.Enter("30 " + line), "");
    EXPECT_EQ(s.Enter("LIST"), "10 " + line + "YY\r\n30 " + line + "\r\n" + kReady);
}

TEST(MemoryLimits, TheBannerTellsTheBytesFree)
{
    BasicSession s;
    // The expected number is taken from the default limits, so changing the default needs no
    // change here. With no program typed yet, all of it is free.
    EXPECT_NE(s.banner.find(std::to_string(BasicLimits{}.programBytes) + " BYTES FREE"), std::string::npos) << s.banner;
}

TEST(MemoryLimits, VariablesStringsAndStacksEachHaveTheirEnd)
{
    MachineOptions options = BasicSession::Instant();
    options.limits.variables = 3;
    options.limits.stringBytes = 300;
    options.limits.gosubDepth = 5;
    options.limits.forDepth = 2;
    BasicSession s(options);
    // A, B and C$ fill the three places, so D is the one refused; the assignments before it in the
    // line stay done.
    EXPECT_EQ(s.Enter("A=1: B=2: C$=\"3\": D=4"), "?OUT OF MEMORY ERROR\r\n" + kReady);
    EXPECT_EQ(s.machine.Interpreter().VariableCount(), 3u);
    EXPECT_EQ(s.Enter("A=9: PRINT A"), " 9 \r\n" + kReady); // known ones still change

    // Each limit gets a session of its own, since variables left from the part before would use up
    // places and bring the same message for another reason.
    BasicSession t(options);
    // The copy would bring the text to 400 bytes, over the 300 allowed. The string itself is only
    // 200 long, so it is the memory limit that is met and not the one on a single string's length.
    EXPECT_EQ(t.Enter("A$=\"" + std::string(200, 'X') + "\": B$=A$"), "?OUT OF MEMORY ERROR\r\n" + kReady);
    EXPECT_EQ(t.machine.Interpreter().StringBytes(), 200u);
    EXPECT_EQ(t.Enter("A$=\"\": B$=\"" + std::string(200, 'Y') + "\""), kReady); // the room was given back

    BasicSession g(options);
    // The line calls itself and never returns: five calls fill the stack and the sixth fails.
    g.Program({"10 GOSUB 10"});
    EXPECT_EQ(g.Enter("RUN"), "?OUT OF MEMORY ERROR IN 10\r\n" + kReady);
    EXPECT_EQ(g.machine.Interpreter().GosubDepth(), 0u);

    BasicSession f(options);
    // Three different variables are needed, because a second FOR on the same one replaces the loop
    // already open. They just fit the limit of 3 variables, so the error comes from the third loop
    // and not from K.
    EXPECT_EQ(f.Enter("FOR I=1 TO 2: FOR J=1 TO 2: FOR K=1 TO 2"), "?OUT OF MEMORY ERROR\r\n" + kReady);
}

TEST(MemoryLimits, DeepGosubNestingAtTheRealLimitIsAnErrorNotACrash)
{
    BasicSession s;
    // N is raised before the GOSUB, so it also counts the pass whose call is refused: a limit of 5
    // would leave N at 6, hence the + 1 below. N can still be read afterwards because an error
    // keeps the variables.
    s.Program({"10 N=N+1: GOSUB 10"});
    EXPECT_EQ(s.Enter("RUN"), "?OUT OF MEMORY ERROR IN 10\r\n" + kReady);
    EXPECT_EQ(s.Enter("PRINT N"), " " + std::to_string(BasicLimits{}.gosubDepth + 1) + " \r\n" + kReady);
}

// Every command a graphics statement sends is one the terminal draws.
TEST(GraphicsCommands, AreAllAcceptedByTheTerminalsInterpreter)
{
    BasicSession s;
    // 3E9 is beyond the 32-bit range on purpose: it is sent as 2147483647, and the terminal has to
    // accept that too.
    const std::string out = s.Enter("GCLS: INK 1,2,3: INK 1,2,3,4: LINE -1,-2,3E9,4: PLOT 1,2: ARC 1,2,3,4: "
                                    "ARC 1,2,3,4,5,6: FILL 1,2: MOVE 1,2: DRAW 3,4: GSCROLL 1,2,3,4,5,-6");
    GfxLayer gfx;
    gfx.Resize(640, 288);
    CommandTrace trace;
    trace.Shown = true;
    RecordingSender sender;
    GfxCommandInterpreter interp(gfx, trace, sender);
    std::string passedOn;
    ShortString piece;
    for (const char c : out) {
        // Fed one byte at a time, so the interpreter itself has to remember a half-read command.
        // The call leaves in piece what is to go on to the text screen for this byte; nothing
        // clears piece here, so the call has to set it afresh.
        interp.GfxInterpreter(uint8_t(c), piece);
        passedOn += piece.View();
    }
    EXPECT_EQ(passedOn, kReady); // every command drawn, every LF after one swallowed
    // Eleven commands: GCLS, two INK, LINE, PLOT, two ARC, FILL, MOVE, DRAW and GSCROLL. The count
    // comes first because the loop below would pass without checking anything if the trace were
    // empty.
    ASSERT_EQ(trace.Lines().size(), 11u);
    // The first eight characters of a trace line are skipped; the six after them say whether the
    // command was accepted.
    for (const std::string& line : trace.Lines())
        EXPECT_EQ(line.substr(8, 6), "PASS: ") << line;
}

} // namespace
