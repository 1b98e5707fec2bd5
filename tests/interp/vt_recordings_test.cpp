// Real programs' output, recorded behind a pseudo-terminal at 80x24 with
// TERM=vt220 and TERM=xterm-256color in a UTF-8 locale (tests/data/record.py),
// replayed through the terminal model: no sequence may be shown as text, and
// the screen's characters, colours and attributes must equal those of
// Debian's libvterm fed the same bytes, cell for cell.
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include "base/palette.h"
#include "screen/cell_font.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <QKeyEvent>
#include <optional>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Recordings()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TARNWICK_VT_RECORDINGS))
        if (entry.path().extension() == ".bytes")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadRecording(const std::string& name)
{
    std::ifstream file(fs::path(TARNWICK_VT_RECORDINGS) / (name + ".bytes"), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same palette arithmetic the terminal uses for extended colours,
// written out again here so that a slip in one shows against the other.
int Nearest16(QRgb colour)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < 16; ++i) {
        const int dr = qRed(colour) - qRed(Palette[i]);
        const int dg = qGreen(colour) - qGreen(Palette[i]);
        const int db = qBlue(colour) - qBlue(Palette[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int PaletteIndexOf(const VTermColor& c, int defaultIndex)
{
    if ((VTERM_COLOR_IS_DEFAULT_FG(&c) && defaultIndex != 0) || (VTERM_COLOR_IS_DEFAULT_BG(&c) && defaultIndex == 0))
        return defaultIndex;
    if (VTERM_COLOR_IS_RGB(&c))
        return Nearest16(qRgb(c.rgb.red, c.rgb.green, c.rgb.blue));
    const int i = c.indexed.idx;
    if (i < 16)
        return i;
    if (i < 232) {
        static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        return Nearest16(qRgb(kLevels[(i - 16) / 36], kLevels[(i - 16) / 6 % 6], kLevels[(i - 16) % 6]));
    }
    const int grey = 8 + 10 * (i - 232);
    return Nearest16(qRgb(grey, grey, grey));
}

// libvterm as the reference screen: UTF-8, the alternate screen on.
class Reference {
public:
    Reference() : vt_(vterm_new(24, 80))
    {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    VTermScreenCell Cell(int column, int row) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    VTermPos Cursor() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

class Recording : public ::testing::TestWithParam<std::string> {
protected:
    // The recording through the receive path, a few hundred bytes a tick so
    // that the command window's list (1000 lines) never drops a line unread.
    std::vector<std::string> ReplayAndCollectFailures(const std::string& bytes)
    {
        std::vector<std::string> failed;
        Terminal& t = rig.terminal;
        Parts(t).Trace().Shown = true;
        uint64_t seen = 0;
        for (size_t at = 0; at < bytes.size(); at += 256) {
            Receive(t, std::string_view(bytes).substr(at, 256));
            const auto& lines = Parts(t).Trace().Lines();
            const uint64_t first = Parts(t).Trace().LinesRemoved();
            for (uint64_t n = std::max(seen, first); n < Parts(t).Trace().LinesAppended(); ++n) {
                const std::string& line = lines[n - first];
                if (line.find("FAIL: ") != std::string::npos)
                    failed.push_back(line);
            }
            seen = Parts(t).Trace().LinesAppended();
        }
        return failed;
    }


    // A cell's text as libvterm holds it: the character and its marks, a
    // space for an empty cell, nothing for the right half of a wide one.
    static std::u32string ReferenceText(const VTermScreenCell& cell)
    {
        if (cell.chars[0] == static_cast<uint32_t>(-1))
            return {};
        if (cell.chars[0] == 0)
            return U" ";
        std::u32string text;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            text += static_cast<char32_t>(cell.chars[i]);
        return text;
    }
    std::u32string OwnText(int column, int row) const
    {
        const TextLayer& text = Parts(rig.terminal).Text();
        QString shown;
        AppendCellText(shown, text.ScreenChars(column, row), text.Clusters(), Cp437ToUnicode);
        const QList<uint> ucs4 = shown.toUcs4();
        return {ucs4.begin(), ucs4.end()};
    }
    static std::string Hex(const std::u32string& text)
    {
        std::ostringstream out;
        out << std::hex;
        for (const char32_t c : text)
            out << "U+" << static_cast<uint32_t>(c) << ' ';
        return out.str();
    }

    void CompareScreens(const Reference& reference)
    {
        const TextLayer& text = Parts(rig.terminal).Text();
        for (int row = 1; row <= 24; ++row) {
            std::ostringstream mismatches;
            int count = 0;
            for (int column = 1; column <= 80; ++column) {
                const VTermScreenCell want = reference.Cell(column, row);
                const std::u32string wantText = ReferenceText(want);
                const std::u32string gotText = OwnText(column, row);
                const CellPen pen = text.ScreenPen(column, row);
                const int fg16 = PaletteIndexOf(want.fg, text.DefaultFg);
                const int bg16 = PaletteIndexOf(want.bg, 0);
                // The default dimming rule: the colours 0..7 chosen by a program
                // show in the bright half, a background in the normal one.
                int glyph = fg16 < 8 ? fg16 | 8 : fg16;
                int box = bg16;
                if (want.attrs.reverse)
                    std::swap(glyph, box);
                const bool blank = wantText == U" ";
                const bool same = (gotText == wantText || Accepted(wantText, gotText)) && BoxColourOf(pen) == box &&
                                  (blank || (GlyphColourOf(pen) == glyph && BoldOf(pen) == bool(want.attrs.bold) &&
                                             UnderlineOf(pen) == bool(want.attrs.underline)));
                if (!same && ++count <= 4)
                    mismatches << " col " << column << ": got " << Hex(gotText) << int(GlyphColourOf(pen)) << "/"
                               << int(BoxColourOf(pen)) << (BoldOf(pen) ? " bold" : "") << (UnderlineOf(pen) ? " ul" : "")
                               << ", want " << Hex(wantText) << glyph << "/" << box << (want.attrs.bold ? " bold" : "")
                               << (want.attrs.underline ? " ul" : "") << ";";
            }
            EXPECT_EQ(count, 0) << "row " << row << ":" << mismatches.str();
        }
        const VTermPos cursor = reference.Cursor();
        EXPECT_EQ(std::min(text.CursorColumn, 80), cursor.col + 1) << "cursor column";
        EXPECT_EQ(text.CursorRow, cursor.row + 1) << "cursor row";
    }

    // Pairs of libvterm's character and the one drawn here that count as
    // equal; none but where a test names them.
    struct Substitute {
        char32_t want;
        char32_t got;
    };
    std::vector<Substitute> substitutes;
    bool Accepted(const std::u32string& want, const std::u32string& got) const
    {
        return want.size() == 1 && got.size() == 1 &&
               std::any_of(substitutes.begin(), substitutes.end(),
                           [&](const Substitute& s) { return s.want == want[0] && s.got == got[0]; });
    }

    TerminalRig rig;
};

TEST_P(Recording, NoSequenceIsShownAsText)
{
    const std::string bytes = ReadRecording(GetParam());
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> failed = ReplayAndCollectFailures(bytes);
    std::ostringstream list;
    for (const std::string& line : failed)
        list << "\n  " << line;
    EXPECT_TRUE(failed.empty()) << failed.size() << " sequences shown as text:" << list.str();
}

// The terminal reads the bytes as UTF-8, as the board's locale writes them.
// The screens compared at four points of the session, each time the two
// have been fed the same bytes: the program's screens, not only its last.
TEST_P(Recording, ScreenEqualsLibvtermCellForCell)
{
    const std::string bytes = ReadRecording(GetParam());
    Parts(rig.terminal).Text().SetUtf8(true);
    size_t fed = 0;
    for (int quarter = 1; quarter <= 4; ++quarter) {
        const size_t upTo = bytes.size() * quarter / 4;
        ReplayAndCollectFailures(bytes.substr(fed, upTo - fed));
        fed = upTo;
        // libvterm is given everything so far in one write: a later write
        // that starts with a UTF-8 sequence comes out as U+FFFD there.
        Reference reference;
        reference.Write(bytes.substr(0, upTo));
        SCOPED_TRACE("after " + std::to_string(fed) + " of " + std::to_string(bytes.size()) + " bytes");
        CompareScreens(reference);
    }
}

std::string NameOf(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording, ::testing::ValuesIn(Recordings()), NameOf);

// vttest's menus 1, 2, 3, 6 and 8, recorded with the terminal's answers
// (tests/data/record.py vttest): each screen vttest showed, up to the key
// that ended it, is acted on whole and equals libvterm's. A screen with
// double-width lines or the 132-column switch is not compared: lines stay
// single width here and the screen 80 wide, where libvterm does otherwise.
// Nor is a screen shown in reverse (CSI ? 5 h): here the cells keep their
// colours and the painting swaps them (its own tests look at the pixels),
// where libvterm reports the cells swapped.
class VttestMenu : public Recording {
protected:
    static std::vector<size_t> Marks(const std::string& menu)
    {
        std::ifstream file(fs::path(TARNWICK_VTTEST_RECORDINGS) / (menu + ".marks"));
        std::vector<size_t> marks;
        for (size_t at = 0; file >> at;)
            marks.push_back(at);
        return marks;
    }
    static std::string Bytes(const std::string& menu)
    {
        std::ifstream file(fs::path(TARNWICK_VTTEST_RECORDINGS) / (menu + ".bytes"), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static bool Excepted(std::string_view screen)
    {
        for (const char* sequence : {"\x1b[?3h", "\x1b[?3l", "\x1b#3", "\x1b#4", "\x1b#5", "\x1b#6"})
            if (screen.find(sequence) != std::string_view::npos)
                return true;
        return false;
    }
};

TEST_P(VttestMenu, EachScreenIsActedOnAndEqualsLibvterm)
{
    // vttest prints the whole line-drawing set and DEL: the glyphs code page
    // 437 lacks are drawn with the nearest it has (docs/vt_sequences.md),
    // the set's 0x5F is the DEC blank, and DEL shows as the code page's
    // house, as it always has for the BASIC machines (libvterm drops it).
    substitutes = {{U'\u25c6', U'\u2666'}, {U'\u2260', U'\u256a'}, {U'\u23ba', U'\u2500'}, {U'\u23bb', U'\u2500'},
                   {U'\u23bc', U'\u2500'}, {U'\u23bd', U'\u2500'}, {U'\u2a7d', U'\u2264'}, {U'\u2a7e', U'\u2265'},
                   {U'\u2409', U'\u2219'}, {U'\u240a', U'\u2219'}, {U'\u240b', U'\u2219'}, {U'\u240c', U'\u2219'},
                   {U'\u240d', U'\u2219'}, {U'\u2424', U'\u2219'}, {U'_', U' '},           {U' ', U'\u2302'}};
    const std::string bytes = Bytes(GetParam());
    const std::vector<size_t> marks = Marks(GetParam());
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(marks.empty());
    size_t fed = 0;
    int compared = 0;
    for (size_t screen = 0; screen < marks.size(); ++screen) {
        const std::string_view part = std::string_view(bytes).substr(fed, marks[screen] - fed);
        SCOPED_TRACE("screen " + std::to_string(screen) + ", bytes " + std::to_string(fed) + ".." +
                     std::to_string(marks[screen]));
        const std::vector<std::string> failed = ReplayAndCollectFailures(std::string(part));
        std::ostringstream list;
        for (const std::string& line : failed)
            list << "\n  " << line;
        EXPECT_TRUE(failed.empty()) << failed.size() << " sequences shown as text:" << list.str();
        fed = marks[screen];
        if (Excepted(part) || Parts(rig.terminal).Text().ReverseScreen())
            continue;
        Reference reference;
        reference.Write(bytes.substr(0, fed));
        CompareScreens(reference);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Menus, VttestMenu, ::testing::Values("menu1", "menu2", "menu3", "menu6", "menu8"));

// One live session a program: the program on a pseudo-terminal of its own
// with TERM=vt220 and a UTF-8 locale, bridged to the terminal's serial port
// (a second pseudo-terminal), so the terminal's answers reach it; keys typed
// through the terminal's keyboard. Skipped when the program is missing.
struct LiveKey {
    int waitMs;
    Qt::Key key;
    const char* text;
};
struct LiveCase {
    const char* name;
    std::vector<std::string> argv;
    std::vector<LiveKey> keys; // the last ends the program
    const char* screenAfter;   // text the screen shows before the last key, or nullptr
    std::optional<std::pair<std::string, std::string>> result = {}; // a file the program writes, and its text
};

class LiveProgram : public Recording {
protected:
    ~LiveProgram() override
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (program_ >= 0)
            ::close(program_);
    }
    bool Start(const std::vector<std::string>& argv)
    {
        Parts(rig.terminal).Serial().SerialOpen(port_.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        winsize size{24, 80, 0, 0};
        child_ = ::forkpty(&program_, nullptr, nullptr, &size);
        if (child_ == 0) {
            ::setenv("TERM", "vt220", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return child_ > 0 && Parts(rig.terminal).Status().LinkState == SerialOnline;
    }
    // Bytes across the bridge for `ms` of real time, each through the
    // terminal's receive path; the sequences it failed collected.
    void Run(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Copy(program_, port_.Master());
            Copy(port_.Master(), program_);
            rig.terminal.SerialPoll();
            DrainTick(rig.terminal);
            const auto& trace = Parts(rig.terminal).Trace();
            for (uint64_t n = std::max(seen_, trace.LinesRemoved()); n < trace.LinesAppended(); ++n)
                if (trace.Lines()[n - trace.LinesRemoved()].find("FAIL: ") != std::string::npos)
                    failed.push_back(trace.Lines()[n - trace.LinesRemoved()]);
            seen_ = trace.LinesAppended();
        }
    }
    void Type(Qt::Key key, const char* text)
    {
        const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        const QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text));
        rig.terminal.Key(press, true);
        rig.terminal.Key(release, false);
    }
    bool Exited(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Run(20);
            if (::waitpid(child_, nullptr, WNOHANG) == child_) {
                child_ = -1;
                return true;
            }
        }
        return false;
    }
    std::string ScreenText()
    {
        std::string all;
        for (int row = 1; row <= 24; ++row)
            all += ScreenRow(Parts(rig.terminal).Text(), row) + "\n";
        return all;
    }

    std::vector<std::string> failed;

private:
    void Copy(int from, int to)
    {
        pollfd p{from, POLLIN, 0};
        if (::poll(&p, 1, 2) <= 0 || !(p.revents & POLLIN))
            return;
        char chunk[4096];
        const ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n <= 0)
            return;
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = ::write(to, chunk + done, static_cast<size_t>(n - done));
            if (put <= 0)
                return;
            done += put;
        }
    }

    PtyPair port_;
    int program_ = -1;
    pid_t child_ = -1;
    uint64_t seen_ = 0;
};

bool Installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<LiveCase> LiveCases()
{
    const std::vector<std::string> menu = {"--menu", "Pick one", "15", "40", "4", "a", "Alpha", "b",
                                           "Beta",   "c",        "Gamma", "d", "Delta"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::string choice = "/tmp/tarnwick-live-choice-" + std::to_string(::getpid());
    return {
        {"bash", {"bash", "--norc", "--noprofile", "-i"}, {{500, Qt::Key_E, "echo live ok\r"}, {400, Qt::Key_E, "exit\r"}}, "live ok"},
        {"less", {"less", "/etc/services"}, {{800, Qt::Key_Down, ""}, {300, Qt::Key_Q, "q"}}, nullptr},
        {"nano", {"nano", "--ignorercfiles", "/tmp/tarnwick-live-nano"}, {{800, Qt::Key_H, "hi"}, {300, Qt::Key_X, "\x18"}, {300, Qt::Key_N, "n"}}, "hi"},
        {"vim.tiny", {"vim.tiny", "-N", "-u", "NONE", "-i", "NONE"}, {{800, Qt::Key_I, "ihello vim\x1b"}, {300, Qt::Key_Colon, ":q!\r"}}, "hello vim"},
        {"top", {"top", "-d", "1"}, {{1500, Qt::Key_Q, "q"}}, "Tasks:"},
        {"htop", {"htop", "-d", "10"}, {{1500, Qt::Key_Down, ""}, {300, Qt::Key_Q, "q"}}, "Mem"},
        {"whiptail", with({"whiptail"}, menu), {{800, Qt::Key_Down, ""}, {300, Qt::Key_Return, "\r"}}, "Beta"},
        // dialog's choice goes to a file: Down moved it from Alpha to Beta
        {"dialog", {"sh", "-c", "dialog --menu 'Pick one' 15 40 4 a Alpha b Beta c Gamma d Delta 2>" + choice},
         {{800, Qt::Key_Down, ""}, {300, Qt::Key_Down, ""}, {300, Qt::Key_Up, ""}, {300, Qt::Key_Return, "\r"}}, "Gamma",
         std::make_pair(choice, std::string("b"))},
        {"tmux", {"tmux", "-f", "/dev/null", "-L", "tarnwick-live-" + std::to_string(::getpid()), "new-session", "bash --norc --noprofile -i"},
         {{1000, Qt::Key_E, "echo in tmux\r"}, {500, Qt::Key_E, "exit\r"}}, "in tmux"},
        // vttest waits for the device-attributes answer before its menu
        {"vttest", {"vttest"}, {{1000, Qt::Key_0, "0\r"}}, "Choose test type"},
    };
}

TEST_P(LiveProgram, RunsThroughTheTerminalWithNoSequenceShownAsText)
{
    const std::vector<LiveCase> cases = LiveCases();
    const auto c = std::find_if(cases.begin(), cases.end(), [](const LiveCase& l) { return l.name == GetParam(); });
    ASSERT_NE(c, cases.end());
    if (!Installed(c->argv[0] == "sh" ? c->name : c->argv[0]))
        GTEST_SKIP() << c->name << " is not installed here: its live session is skipped (the recording still runs)";
    ASSERT_TRUE(Start(c->argv));
    for (size_t i = 0; i < c->keys.size(); ++i) {
        Run(c->keys[i].waitMs);
        if (i + 1 == c->keys.size() && c->screenAfter)
            EXPECT_NE(ScreenText().find(c->screenAfter), std::string::npos) << "the screen:\n" << ScreenText();
        Type(c->keys[i].key, c->keys[i].text);
    }
    EXPECT_TRUE(Exited(5000)) << c->name << " did not end: the screen:\n" << ScreenText();
    std::ostringstream list;
    for (const std::string& line : failed)
        list << "\n  " << line;
    EXPECT_TRUE(failed.empty()) << failed.size() << " sequences shown as text:" << list.str();
    if (c->result) {
        std::ifstream file(c->result->first);
        const std::string chosen{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(chosen, c->result->second) << "Down, Down, Up left the menu on the second item";
        std::filesystem::remove(c->result->first);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveProgram,
                         ::testing::Values("bash", "less", "nano", "vim.tiny", "top", "htop", "whiptail", "dialog",
                                           "tmux", "vttest"),
                         [](const auto& info) { std::string n = info.param; std::replace(n.begin(), n.end(), '.', '_'); return n; });

// The terminfo entry the package carries says only what the screen does:
// each string a program takes from it, compiled by tic and expanded by tput
// as curses would, is acted on, and leaves the screen as libvterm's.
class TerminfoEntry : public Recording {
protected:
    // tput's expansion of one capability, empty when it has none.
    static std::string Expanded(const QString& terminfo, const std::string& capability)
    {
        const std::string command = "TERMINFO='" + terminfo.toStdString() + "' tput -T tarnwick " + capability;
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char chunk[256];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
                out.append(chunk, n);
            ::pclose(pipe);
        }
        return out;
    }
};

TEST_F(TerminfoEntry, EveryStringAProgramSendsIsActedOnAsLibvtermDoes)
{
    if (std::system("command -v tic >/dev/null && command -v tput >/dev/null") != 0)
        GTEST_SKIP() << "tic or tput missing: apt install ncurses-bin";
    QTemporaryDir terminfo;
    ASSERT_TRUE(terminfo.isValid());
    const std::string compile = "tic -x -o '" + terminfo.path().toStdString() + "' '" TARNWICK_TERMINFO "'";
    ASSERT_EQ(std::system(compile.c_str()), 0);

    // The output capabilities with arguments as a program gives them; text
    // between them, so that each leaves a mark on the screen.
    std::vector<std::string> capabilities = {
        "rs1", "clear", "cup 4 9", "cub 3", "cuf 5", "cud 2", "cuu 1", "cub1", "cud1", "cuf1", "cuu1", "csr 2 20",
        "hpa 10", "vpa 5", "dch 2", "dch1", "dl 1", "dl1", "il 2", "il1", "ich 2", "ech 3", "el", "el1", "ed",
        "ind", "indn 2", "rin 2", "ri", "nel", "hts", "ht", "tbc", "sc", "cup 0 0", "rc", "smir", "rmir", "rmam",
        "smam", "smacs", "rmacs", "dim", "sgr0", "bold", "rev", "smul", "rmul", "smso", "rmso", "sgr0",
        "sgr 1 1 1 1 0 1 0 0 1", "sgr0", "sgr 0 0 0 0 1 0 0 0 0", "sgr0", "op", "civis", "cnorm", "flash", "smkx", "rmkx", "BE", "BD", "fe", "fd",
        "XM 1", "XM 0", "u7", "u9", "smcup", "home", "rmcup", "csr 0 23", "home"};
    for (int colour = 0; colour < 16; ++colour) {
        capabilities.push_back("setaf " + std::to_string(colour));
        capabilities.push_back("setab " + std::to_string(15 - colour));
    }
    std::string stream;
    int mark = 0;
    for (const std::string& capability : capabilities) {
        const std::string bytes = Expanded(terminfo.path(), capability);
        EXPECT_FALSE(bytes.empty()) << capability << " is in the entry";
        // A mark outside the line-drawing set; none under dim, whose half
        // colour is this terminal's own (libvterm keeps the colour and
        // marks the cell faint).
        stream += bytes;
        if (capability != "dim" && capability.find("sgr 0 0 0 0 1") != 0)
            stream += "#" + std::to_string(mark++ % 10);
    }
    const std::vector<std::string> failed = ReplayAndCollectFailures(stream);
    std::ostringstream list;
    for (const std::string& line : failed)
        list << "\n  " << line;
    EXPECT_TRUE(failed.empty()) << failed.size() << " sequences of the entry shown as text:" << list.str();
    Reference reference;
    reference.Write(stream);
    CompareScreens(reference);
}

} // namespace
