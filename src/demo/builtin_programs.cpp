/*
 * Holds the demo programs as BASIC source text, and finds one by name. Three are fixed texts and
 * the fourth is generated line by line; all are gathered into one table on first use. Each program
 * is a run of numbered lines in ascending order, every one ended by a newline.
 */
#include "demo/builtin_programs.h"

#include <array>

namespace {

constexpr std::string_view kColors = R"(10 REM COLOURS: EVERY COLOUR ON EVERY BACKGROUND, AND THE ATTRIBUTES
20 CLS: GCLS
30 PRINT "EIGHT COLOURS ON EIGHT BACKGROUNDS (COLOR F,B):"
40 FOR B=0 TO 7
50 FOR F=0 TO 7
60 COLOR F,B: PRINT " ";F;
70 NEXT F
80 ATTR 0: PRINT
90 NEXT B
100 PRINT
110 PRINT "ATTR 1, 2, 4 AND 7: ";
120 ATTR 1: PRINT "BOLD";: ATTR 0: PRINT " ";
130 ATTR 2: PRINT "DIM";: ATTR 0: PRINT " ";
140 ATTR 4: PRINT "UNDERLINED";: ATTR 0: PRINT " ";
150 ATTR 7: PRINT "REVERSE";: ATTR 0: PRINT
160 ATTR 1: ATTR 4: COLOR 2: PRINT "BOLD, UNDERLINED AND GREEN";: ATTR 0: PRINT
170 FOR I=1 TO 7: COLOR I: PRINT MID$("RAINBOW",I,1);: NEXT I
180 ATTR 0: PRINT
)";

// Positions are worked out from W and H, so the drawing follows the terminal's size. The stripes
// at W-150 to W-100 are scrolled five times by 4, 20 pixels in all, which keeps them inside the
// scrolled area that ends at W-2.
constexpr std::string_view kGraphics = R"(10 REM GRAPHICS: DRAWN AT THE SIZE THE TERMINAL ANSWERS
20 GSIZE W,H
30 CLS: GCLS: COLOR 3
40 LOCATE 1,25: PRINT "THE OVERLAY IS";W;"BY";H;"PIXELS"
50 ATTR 0
60 REM A FRAME ROUND THE EDGE
70 INK 0,255,255,1: MOVE 0,0: DRAW W-1,0: DRAW W-1,H-1: DRAW 0,H-1: DRAW 0,0
80 REM RAYS FROM THE FOOT OF THE SCREEN TO THE LEFT OF ITS TOP
90 INK 255,255,0,1
100 FOR I=0 TO 10: LINE W/8,H-1,W*I/40,0: NEXT I
110 REM A WIDE ELLIPSE, AND A CIRCLE FILLED INSIDE IT
120 CX=W/2: CY=H/2: R=H/3
130 INK 255,0,255,3: ARC CX-R*1.5,CY-R,CX+R*1.5,CY+R
140 INK 0,0,255,2: ARC CX-R/2,CY-R/2,CX+R/2,CY+R/2: FILL CX,CY
150 REM THE UPPER HALF OF AN ELLIPSE, FROM BEARING 270 CLOCKWISE TO 90
160 INK 0,255,0,2: ARC CX-R,CY-R*0.8,CX+R,CY+R*0.8,270,90
170 REM STARS IN THE UPPER RIGHT
180 INK 255,255,255,1
190 FOR I=1 TO 40: PLOT W*3/4+RND(1)*(W/4-2),2+RND(1)*H/4: NEXT I
200 REM STRIPES THAT SCROLL TO THE RIGHT
210 INK 255,0,0,1
220 FOR X=W-150 TO W-100 STEP 10: LINE X,H-30,X,H-10: NEXT X
230 FOR S=1 TO 5: PAUSE 100: GSCROLL W-160,H-30,W-2,H-10,4,0: NEXT S
240 LOCATE 22,20: PRINT "DONE. GCLS CLEARS THE DRAWING, CLS THE TEXT"
)";

constexpr std::string_view kMouse = R"(10 REM MOUSE: A CIRCLE WHERE THE LEFT BUTTON IS PRESSED
20 GSIZE W,H: CW=W/80: CH=H/24
30 CLS: GCLS: MOUSE ON
40 PRINT "PRESS THE LEFT BUTTON ANYWHERE ON THE SCREEN. CTRL+C ENDS."
50 N=0
60 MOUSE C,R
70 X=(C-0.5)*CW: Y=(R-0.5)*CH
80 INK 255,255*(N MOD 2),0,2: ARC X-CW,Y-CH,X+CW,Y+CH
90 IF N>0 THEN INK 0,128,255,1: LINE PX,PY,X,Y
100 PX=X: PY=Y: N=N+1
110 LOCATE 2,1: PRINT "PRESSES:";N;"  LAST CELL:";C;",";R;"    "
120 GOTO 60
)";

constexpr std::array<std::string_view, 6> kPhrases{
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "A SMALL MACHINE AT THE FAR END OF A SERIAL LINE",
    "SCROLL BACK TO READ WHAT HAS GONE BY",
    "EIGHTY COLUMNS AND TWENTY-FOUR ROWS",
    "EVERY LINE ECHOED A CHARACTER AT A TIME",
    "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS",
};

// One hundred and fifty PRINT lines: more than six screens, listed or run.
std::string LongProgram()
{
    std::string text = "10 REM LONG: MORE LINES THAN THE SCREEN HOLDS, TO SCROLL BACK THROUGH\n"
                       "20 REM LIST SHOWS THEM ALL, RUN PRINTS THEM\n";
    constexpr int kLines = 150;
    for (int i = 1; i <= kLines; ++i) {
        text += std::to_string(90 + 10 * i) + " PRINT \"LINE " + std::to_string(i) + " OF "
            + std::to_string(kLines) + ": " + std::string(kPhrases[size_t(i) % kPhrases.size()]) + "\"\n";
    }
    text += std::to_string(100 + 10 * kLines) + " END\n";
    return text;
}

} // namespace

const std::vector<BuiltinProgram>& BuiltinPrograms()
{
    // Built once, at the first call, and not changed afterwards, so references and the pointers
    // from FindBuiltinProgram stay good while the program runs.
    static const std::vector<BuiltinProgram> programs{
        {"COLORS", "EVERY COLOUR ON EVERY BACKGROUND, BOLD, DIM, UNDERLINE, REVERSE", std::string(kColors)},
        {"GRAPHICS", "LINES, ARCS, A FILLED SHAPE AND A SCROLL AT THE TERMINAL'S SIZE", std::string(kGraphics)},
        {"MOUSE", "DRAWS WHERE THE LEFT BUTTON IS PRESSED (SGR MOUSE REPORTS)", std::string(kMouse)},
        {"LONG", "A LISTING OF 150 LINES, FOR THE SCROLLBACK", LongProgram()},
    };
    return programs;
}

// Returns null when no name matches. The case of `name` does not matter, but its length does:
// "mouse" finds MOUSE, while "MOUSE " with a space at the end finds nothing.
const BuiltinProgram* FindBuiltinProgram(std::string_view name)
{
    for (const BuiltinProgram& program : BuiltinPrograms()) {
        if (program.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            // Only the typed name is folded to capitals, so a table entry with a small letter in
            // its name could not be found.
            const char c = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
            same = c == program.name[i];
        }
        if (same)
            return &program;
    }
    return nullptr;
}
