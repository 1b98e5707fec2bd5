// The programs the demo machine holds: each loads, runs to its end (or to
// Ctrl+C) without an error, and shows what it is there to show.
#include "demo/builtin_programs.h"

#include "support/basic_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kReady = "READY\r\n";
const std::string kSizeQuery = "\x10?\r\n";

// LOAD and RUN, answering the size query as a 640 by 288 terminal would.
std::string LoadAndRun(BasicSession& s, const std::string& name)
{
    // Seven is the length of LOADED and its blank. Only this beginning is compared, and whatever
    // follows the name is left open.
    EXPECT_EQ(s.Enter("LOAD \"" + name + "\"").substr(0, 7 + name.size()), "LOADED " + name);
    std::string out = s.Enter("RUN");
    // The answer is typed only when the program asked. COLORS, say, must end at READY, where the
    // numbers would be taken as a new line of input.
    if (out.find(kSizeQuery) != std::string::npos)
        out += s.Type("640, 288\r", 2000);
    return out;
}

TEST(BuiltinPrograms, EachHasANameADescriptionAndNumberedLinesInOrder)
{
    // A program added to the machine needs this count raised.
    ASSERT_EQ(BuiltinPrograms().size(), 4u);
    for (const BuiltinProgram& program : BuiltinPrograms()) {
        EXPECT_FALSE(program.description.empty()) << program.name;
        // Compares addresses: the lookup must return the entry of the list itself, not a copy.
        EXPECT_EQ(FindBuiltinProgram(program.name), &program);
        BasicSession s;
        s.Enter("LOAD \"" + std::string(program.name) + "\"");
        std::string listed = s.machine.Interpreter().Program().Listing();
        // The listing ends its lines with CR LF and the stored text with LF alone. Erasing the CR
        // leaves the LF at the same index, so the search goes on from there.
        for (size_t at = 0; (at = listed.find("\r\n", at)) != std::string::npos;)
            listed.erase(at, 1);
        EXPECT_EQ(listed, program.text) << program.name; // every line stored, none out of order
    }
    EXPECT_EQ(FindBuiltinProgram("nope"), nullptr);
}

TEST(BuiltinPrograms, ColorsShowsEveryColourOnEveryBackgroundAndEachAttribute)
{
    BasicSession s;
    const std::string out = LoadAndRun(s, "COLORS");
    for (int f = 0; f <= 7; ++f)
        for (int b = 0; b <= 7; ++b)
            EXPECT_NE(out.find("\x1b[3" + std::to_string(f) + ";4" + std::to_string(b) + "m"), std::string::npos)
                << f << " on " << b;
    // The failure message skips the first two characters, the escape and the bracket, so that the
    // log does not switch attributes itself.
    for (const char* attribute : {"\x1b[1mBOLD", "\x1b[2mDIM", "\x1b[4mUNDERLINED", "\x1b[7mREVERSE"})
        EXPECT_NE(out.find(attribute), std::string::npos) << attribute + 2;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - kReady.size()), kReady);
}

TEST(BuiltinPrograms, GraphicsAsksTheSizeAndDrawsEveryKindOfCommandWithinIt)
{
    BasicSession s;
    const std::string out = LoadAndRun(s, "GRAPHICS");
    EXPECT_EQ(out.find(kSizeQuery), 0u); // before anything is drawn
    // Some literals are split after \x10 because C, A, F and D are hex digits and would be read as
    // part of the escape. INK or LINE can follow directly.
    for (const char* command : {"\x10" "CLEAR ", "\x10INK ", "\x10LINE ", "\x10PLOT ", "\x10" "ARC ", "\x10" "FILL ",
                                "\x10MOVETO ", "\x10" "DRAWTO ", "\x10SCROLL "})
        EXPECT_NE(out.find(command), std::string::npos) << command + 1;
    // Pixels count from 0, so the last ones of 640 by 288 are 639 and 287.
    EXPECT_NE(out.find("\x10" "DRAWTO 639,287\r\n"), std::string::npos); // the frame's far corner
    EXPECT_NE(out.find("THE OVERLAY IS 640 BY 288 PIXELS"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - kReady.size()), kReady);
}

TEST(BuiltinPrograms, MouseDrawsWhereEachPressIsUntilCtrlC)
{
    BasicSession s;
    std::string out = LoadAndRun(s, "MOUSE");
    // Mode 9 asks the terminal to report button presses, and mode 1006 selects the decimal form of
    // report that is typed below.
    EXPECT_NE(out.find("\x1b[?9h\x1b[?1006h"), std::string::npos);
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::MouseWait);
    // a press in cell (1, 1) of 8 by 12 pixels: a circle round (4, 6)
    out = s.Type("\x1b[<0;1;1M");
    // The first four numbers are the corners of a box: -4 to 12 across and -6 to 18 down, with its
    // middle at (4, 6).
    EXPECT_NE(out.find("\x10" "ARC -4,-6,12,18,0,0\r\n"), std::string::npos) << out;
    out = s.Type("\x1b[<0;80;24M");
    // Cells count from 1, so column 80 has its middle at 79 * 8 + 4 = 636 and row 24 at 23 * 12 +
    // 6 = 282. The line starts from the press before.
    EXPECT_NE(out.find("\x10LINE 4,6,636,282\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PRESSES: 2   LAST CELL: 80 , 24"), std::string::npos) << out;
    out = s.Type("\x03");
    // The break also turns both mouse modes off again, before READY, so the terminal does not go
    // on sending reports to the line editor.
    EXPECT_EQ(out, "BREAK IN 60\r\n\x1b[?9l\x1b[?1006l" + kReady);
}

TEST(BuiltinPrograms, LongListsAndPrintsMoreThanSixScreens)
{
    BasicSession s;
    s.Enter("LOAD \"LONG\"");
    const std::string listing = s.Enter("LIST");
    size_t lines = 0;
    for (size_t at = 0; (at = listing.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    // Six screens of 24 rows are 144 lines, and the listing must have more line ends than that.
    EXPECT_GT(lines, 6u * 24u);
    const std::string out = s.Enter("RUN");
    EXPECT_NE(out.find("LINE 150 OF 150"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos);
}

} // namespace
