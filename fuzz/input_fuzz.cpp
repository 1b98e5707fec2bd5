// Random sequences of the operator's key, mouse button, motion and wheel events, with the
// link, a paste, the copy view and the remote side's mouse modes changing
// between them, through the terminal as the main window forwards them. Each
// event is held against a small model of what it must send: the editing keys
// on their press (auto-repeat too), the function keys on their real release,
// typed characters, wheel turns and mouse reports (presses, releases, drags,
// any motion, wheel reports) in the mode the remote side chose, for the cell
// under the pointer. Nothing leaves while a paste
// runs, off line or with the copy view shown, and the view closes only on
// the release of an Enter or Esc pressed while it was shown.
//
// Input: a stream of events, each an opcode byte and the bytes it reads.
#include "fuzz_support.h"
#include "core/terminal.h"
#include "support/terminal_probe.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "platform/settings_store.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"
#include "support/temp_settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <memory>
#include <map>
#include <string>

namespace {

// The input, read a byte at a time; zeros once it is used up.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    // The position stops at the end, so an event whose argument bytes are cut off still runs, with
    // zeros for the rest, and `More` stays false after it.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The cast to 16 bits gives the sign: two 0xFF bytes read as -1, and the range is -32768 to
    // 32767.
    int Signed16() { return static_cast<int16_t>(Byte() << 8 | Byte()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// `Key` picks an entry by a byte modulo the table's size, so adding, removing or moving an entry
// changes which keys an existing input presses.
constexpr Qt::Key kKeys[] = {
    Qt::Key_A,        Qt::Key_B,           Qt::Key_C,        Qt::Key_D,           Qt::Key_L,
    Qt::Key_P,        Qt::Key_R,           Qt::Key_Z,        Qt::Key_X,           Qt::Key_1,
    Qt::Key_Space,    Qt::Key_BracketLeft, Qt::Key_Backslash, Qt::Key_BracketRight, Qt::Key_At,
    Qt::Key_Underscore, Qt::Key_AsciiCircum, Qt::Key_Return,  Qt::Key_Enter,       Qt::Key_Escape,
    Qt::Key_Tab,      Qt::Key_Backtab,     Qt::Key_Backspace, Qt::Key_F1,          Qt::Key_F2,
    Qt::Key_F3,       Qt::Key_F4,          Qt::Key_F5,       Qt::Key_F6,          Qt::Key_F7,
    Qt::Key_F8,       Qt::Key_F9,          Qt::Key_F10,      Qt::Key_F11,         Qt::Key_F12,
    Qt::Key_PageUp,   Qt::Key_PageDown,    Qt::Key_End,      Qt::Key_Home,        Qt::Key_Left,
    Qt::Key_Up,       Qt::Key_Right,       Qt::Key_Down,     Qt::Key_Insert,      Qt::Key_Delete,
    Qt::Key_Shift,    Qt::Key_Control,     Qt::Key_Alt,      Qt::Key_Menu,        Qt::Key_Eacute,
    Qt::Key_Comma,    Qt::Key_Exclam,
};

// What the model expects of the keys, by Qt key.
struct KeyModel {
    // An empty result also serves as the test for "not an editing key", both in `Typed` and in
    // `Key`, so a key added here stops being expected as a typed character.
    static std::string Editing(int key)
    {
        switch (key) {
        case Qt::Key_PageUp: return "\x1b[5~";
        case Qt::Key_PageDown: return "\x1b[6~";
        case Qt::Key_End: return "\x1b[4~";
        case Qt::Key_Home: return "\x1b[1~";
        case Qt::Key_Left: return "\x1b[D";
        case Qt::Key_Up: return "\x1b[A";
        case Qt::Key_Right: return "\x1b[C";
        case Qt::Key_Down: return "\x1b[B";
        case Qt::Key_Insert: return "\x1b[2~";
        case Qt::Key_Delete: return "\x7f";
        default: return {};
        }
    }
    // Shift alone with these moves the view over the history: nothing is sent.
    static bool HistoryKey(int key, Qt::KeyboardModifiers mods)
    {
        // The keypad flag is masked out, so Shift with End on the keypad counts too, while Shift
        // and Control together do not match and the key sends its editing sequence.
        return (mods & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
               (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End);
    }
    // Qt numbers F1 to F12 consecutively, so the difference gives 1 to 12; 0 stands for any other
    // key.
    static int FunctionNumber(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F12 ? key - Qt::Key_F1 + 1 : 0; }
    static std::string Function(int key, bool shift)
    {
        // The VT numbers skip 16 and 22; shifted, F3..F10 send 25..34 without 27 and 30.
        static const int plain[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
        // A zero marks a key that sends nothing when shifted: F1, F2, F11 and F12. Shift+F5 has n
        // = 5, takes `shifted[4]` = 28 and sends ESC [ 28 ~; unshifted it takes 15.
        static const int shifted[] = {0, 0, 25, 26, 28, 29, 31, 32, 33, 34, 0, 0};
        const int n = FunctionNumber(key);
        if (n == 0)
            return {};
        const int code = shift ? shifted[n - 1] : plain[n - 1];
        return code ? "\x1b[" + std::to_string(code) + "~" : std::string();
    }
    // Return and Enter are one key to the shortcuts.
    static int ChordKey(int key) { return key == Qt::Key_Enter ? Qt::Key_Return : key; }
    static bool ClosesView(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }
    static bool IsAltShortcut(int key)
    {
        // Return and Enter both belong here, and `ChordKey` folds them into one, so a chord begun
        // with either is ended by the release of the other.
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_A || key == Qt::Key_B ||
               key == Qt::Key_C || key == Qt::Key_D || key == Qt::Key_L || key == Qt::Key_P || key == Qt::Key_R ||
               key == Qt::Key_Z;
    }
    // The bytes a press types, as the character event hands them on.
    static std::string Typed(int key, Qt::KeyboardModifiers mods, const QString& text, const CellFont& font)
    {
        const bool ctrl = mods & Qt::ControlModifier;
        // Alt combinations act on release, function keys send on release and editing keys have
        // their own sequence, so none of them types a character. Alt itself needs its own test:
        // when it is pressed with the Alt flag set, Qt reports the modifier as off.
        if ((mods & Qt::AltModifier) || key == Qt::Key_Alt || FunctionNumber(key) || !Editing(key).empty())
            return {};
        // These keys are settled before the event's text is looked at, so whatever text the input
        // attached to them makes no difference.
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return ctrl ? "\n" : "\r";
        case Qt::Key_Backspace: return ctrl ? "\x7f" : "\b";
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return "\t";
        case Qt::Key_Escape: return "\x1b";
        default: break;
        }
        // With Control the key alone decides and the text is ignored. Ctrl+C gives 'C' - 'A' + 1 =
        // 3; a key that has no control code here types nothing.
        if (ctrl) {
            if (key >= Qt::Key_A && key <= Qt::Key_Z)
                return std::string(1, static_cast<char>(key - Qt::Key_A + 1));
            switch (key) {
            // The count and character form is needed because a "\0" literal would convert to an
            // empty string, which the model reads as "nothing typed".
            case Qt::Key_At: return std::string(1, '\0');
            case Qt::Key_BracketLeft: return "\x1b";
            case Qt::Key_Backslash: return "\x1c";
            case Qt::Key_BracketRight: return "\x1d";
            case Qt::Key_AsciiCircum: return "\x1e";
            case Qt::Key_Underscore: return "\x1f";
            case Qt::Key_Space: return " ";
            default: return {};
            }
        }
        std::string bytes;
        for (const QChar ch : text) {
            // Control characters pass unchanged, the others go through the font's mapping, and a
            // character the font has no byte for is dropped, so a non-empty text may still type
            // nothing.
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                bytes += static_cast<char>(ch.unicode());
            else if (const auto byte = font.FromUnicode(ch))
                bytes += static_cast<char>(*byte);
        }
        return bytes;
    }
};

// The model's copy of the mouse's memory: the button whose press was
// reported until it goes up, and the cell of the last report.
struct MouseModel {
    std::optional<std::pair<Qt::MouseButton, int>> held; // button, report code
    // -1 matches no cell of the grid, so the first move inside it counts as a new cell.
    int column = -1;
    int row = -1;
};

struct Run {
    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    ScriptedSerialOs serialOs;
    TempSettings settings;
    // Members are built in the order they are declared, so the terminal has to stay below the
    // clock, dialogs, beep, port and settings that its initialiser uses; they are also destroyed
    // after it.
    Terminal terminal{{clock, dialogs, beep, settings.Store(), serialOs}};
    // How many of the bytes in the port's record `Sent` has already handed out.
    size_t seen = 0;
    bool closeKeyDown[2] = {false, false}; // Return/Enter, Escape pressed in the view
    std::map<int, bool> altChord;          // by Qt key: pressed with Alt, not yet released
    MouseModel mouse;

    // Each input starts with the link up; if the port did not open, most checks would only compare
    // one empty string with another.
    Run()
    {
        terminal.Start();
        Parts(terminal).Serial().SerialOpen(QStringLiteral("ttyFUZZ"), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        Check(Parts(terminal).Status().LinkState == SerialOnline, "the in-memory port opens");
    }
    // What went out since the last look.
    std::string Sent()
    {
        // The record covers the whole run, so only the part after `seen` is new. Each event has to
        // take its bytes before the next one starts, or they would be counted against the wrong
        // event.
        const std::vector<uint8_t> all = serialOs.Written();
        std::string fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    // Handlers ask this before they pass the event on, because the event itself may start or stop
    // a paste.
    bool Sendable() { return Parts(terminal).Status().LinkState == SerialOnline && Parts(terminal).Paste().PastePos == 0; }
    bool* CloseKey(int key)
    {
        // Return and Enter share one flag, so pressing one and releasing the other closes the
        // view. Null means that the key never closes it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return &closeKeyDown[0];
        return key == Qt::Key_Escape ? &closeKeyDown[1] : nullptr;
    }
};

QString TextOf(int key, Qt::KeyboardModifiers mods, uint8_t pick, Reader& in)
{
    // Case 1 gives the text a keyboard would plausibly send. The others cover no text, any single
    // UTF-16 unit (which uses up two more input bytes), and several characters ending in a control
    // character, so that the last one can be told from the first.
    switch (pick % 4) {
    case 0: return {};
    case 1: {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar((mods & Qt::ShiftModifier ? 'A' : 'a') + (key - Qt::Key_A));
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return QStringLiteral("\r");
        if (key == Qt::Key_Escape)
            return QStringLiteral("\x1b");
        if (key < 0x100 && key >= 0x20)
            return QChar(key);
        return {};
    }
    case 2: return QChar(static_cast<char16_t>(in.Byte() << 8 | in.Byte()));
    default: return QString::fromLatin1("ab\x01");
    }
}

// One key event: the state the outcome depends on is saved, the event is passed to the terminal,
// and what it sent and changed is compared with the model. A press and a release are separate
// events, so the input may repeat presses or release a key that was never pressed.
void Key(Run& r, Reader& in, bool press)
{
    Terminal& t = r.terminal;
    const int key = kKeys[in.Byte() % std::size(kKeys)];
    // Bits 0 to 2 are Shift, Control and Alt, bit 3 is auto-repeat, and the bits from 4 up choose
    // the text. 26, for example, is Control (2) with auto-repeat (8) and text choice 1 (16).
    const uint8_t flags = in.Byte();
    Qt::KeyboardModifiers mods;
    if (flags & 1)
        mods |= Qt::ShiftModifier;
    if (flags & 2)
        mods |= Qt::ControlModifier;
    if (flags & 4)
        mods |= Qt::AltModifier;
    const bool repeat = flags & 8;
    const QString text = TextOf(key, mods, flags >> 4, in);
    const QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, text, repeat);
    // Qt flips the modifier of a modifier key itself: Control pressed with
    // Shift held reports Shift and Control.
    mods = event.modifiers();

    // Taken before the event, since a shortcut or a closing key can change these values and the
    // expectation depends on how things stood when the key arrived.
    const bool viewShown = t.CopyViewShown();
    const bool sendable = r.Sendable();
    const int32_t pastePos = Parts(t).Paste().PastePos;
    const uint8_t lastKey = Parts(t).Keys().LastKey;
    if (press) {
        // A shortcut's key pressed with Alt is a chord until its release,
        // whether or not Alt is still held then.
        if (!viewShown && !repeat && KeyModel::IsAltShortcut(key) && !KeyModel::HistoryKey(key, mods))
            r.altChord[KeyModel::ChordKey(key)] = (mods & Qt::AltModifier) != 0;
        t.KeyPress(event);
        std::string expected;
        // `expected` stays empty in this branch, so the check at the end also proves that a press
        // in the view sends nothing. The press is only remembered, for the release that may close
        // the view.
        if (viewShown) {
            if (bool* down = r.CloseKey(key))
                *down = true;
            Check(Parts(t).Keys().LastKey == lastKey, "the copy view keeps typed keys from the terminal");
        } else if (KeyModel::HistoryKey(key, mods)) {
            Check(Parts(t).Keys().LastKey == lastKey, "a history key is no typed key");
        } else if (!KeyModel::Editing(key).empty()) {
            // Neither auto-repeat nor the remaining modifiers matter here: each press event of an
            // editing key is expected to send its sequence.
            expected = KeyModel::Editing(key);
        } else {
            // `LastKey` is compared with the last byte of the typed string, even when the link or
            // a paste keeps that string from being sent. A press that types nothing must leave it
            // alone.
            const std::string typed = KeyModel::Typed(key, mods, text, Parts(t).Font());
            expected = typed;
            Check(typed.empty() ? Parts(t).Keys().LastKey == lastKey : Parts(t).Keys().LastKey == uint8_t(typed.back()),
                  "LastKey is the last character typed, sent or not");
            if (Parts(t).Status().LinkState == Offline)
                expected.clear(); // shown as local echo instead
        }
        Check(r.Sent() == (sendable ? expected : std::string()), "a press sends what its key types or edits");
        return;
    }

    t.KeyRelease(event);
    const std::string sent = r.Sent();
    if (viewShown) {
        bool* down = r.CloseKey(key);
        // An auto-repeat release is not a real one and leaves the flag set. Closing clears both
        // flags, so if Enter and Escape were both down, the first release closes the view and the
        // other leaves no mark for the next showing.
        const bool closes = down && *down && !repeat;
        if (closes)
            r.closeKeyDown[0] = r.closeKeyDown[1] = false;
        Check(t.CopyViewShown() == !closes, "only the release of an Enter or Esc pressed in the view closes it");
        Check(sent.empty(), "nothing leaves while the copy view is shown");
        // This return comes before the chord is looked up, so one begun before the view opened
        // stays recorded.
        return;
    }
    bool alt = mods & Qt::AltModifier;
    // With Alt+B pressed, Alt let go first and then B, the modifiers no longer show Alt but the
    // recorded chord does. The exchange clears the record, so one chord serves one release.
    if (!repeat && KeyModel::IsAltShortcut(key))
        alt = std::exchange(r.altChord[KeyModel::ChordKey(key)], false) || alt;
    // Alt does not suppress a function key's sequence. An auto-repeat release expects nothing,
    // because only the real release sends.
    std::string expected = repeat ? std::string() : KeyModel::Function(key, mods & Qt::ShiftModifier);
    // Shortcuts without a case below are held only to the last check: they are not function keys,
    // so their release must send nothing.
    if (!repeat && alt && KeyModel::IsAltShortcut(key)) {
        switch (key) {
        case Qt::Key_B: Check(Parts(t).BreakElapsed() == 0, "Alt+B starts a BREAK"); break;
        case Qt::Key_A: Check(Parts(t).Ring().Empty(), "Alt+A empties the ring"); break;
        case Qt::Key_Z: Check(Parts(t).Paste().PastePos == 0, "Alt+Z cancels a paste"); break;
        case Qt::Key_R:
            Check(Parts(t).Paste().PastePos == 0 && !Parts(t).Vt().MouseReporting && Parts(t).Vt().MouseMode == 0 &&
                      Parts(t).Text().CursorColumn == 1 && Parts(t).Text().CursorRow == 1,
                  "Alt+R resets the paste, the mouse modes and the cursor");
            break;
        default: break;
        }
    } else {
        // Auto-repeat releases come here as well, even those of a shortcut's key with Alt held.
        Check(Parts(t).Paste().PastePos == pastePos, "only a shortcut starts or stops a paste");
    }
    Check(sent == (sendable ? expected : std::string()), "a release sends its function key's sequence");
}

std::string Encoded(int mode, int code, int column, int row, bool release)
{
    const std::string place = std::to_string(column) + ";" + std::to_string(row);
    switch (mode) {
    case 0: {
        // X10 packs each value into one byte offset by 32. The grid's last column gives 32 + 80 =
        // 112, and the largest code used here, 65 for the wheel, gives 97, so the check below
        // holds as long as cells are inside the grid.
        std::string report = std::string("\x1b[M") + char(32 + code) + char(32 + column) + char(32 + row);
        Check(static_cast<uint8_t>(report[3]) < 128 && static_cast<uint8_t>(report[4]) < 128 &&
                  static_cast<uint8_t>(report[5]) < 128,
              "an X10 report stays below 128");
        return report;
    }
    // Only this mode marks a release by its final letter, m instead of M. A left press at column
    // 80, row 24 is ESC [ < 0 ; 80 ; 24 M.
    case 1: return "\x1b[<" + std::to_string(code) + ";" + place + (release ? "m" : "M");
    case 2: return "\x1b[" + std::to_string(32 + code) + ";" + place + "M";
    default: return {};
    }
}

bool Reporting(Run& r)
{
    Terminal& t = r.terminal;
    return Parts(t).Status().LinkState == SerialOnline && Parts(t).Vt().MouseReporting && Parts(t).Paste().PastePos == 0;
}

// In this mode the model expects left presses alone, without modifier bits: no middle button,
// releases, motion or wheel reports.
bool PressesOnly(Run& r) { return Parts(r.terminal).Vt().Modes.Events == MouseEvents::Presses; }

// A report the model expects: remembered as the last reported cell.
std::string Expect(Run& r, int code, int column, int row, bool release = false)
{
    std::string report = Encoded(Parts(r.terminal).Vt().MouseMode, code, column, row, release);
    // An unknown mode encodes to nothing, and then the remembered cell has to stay, since no
    // report went out for it.
    if (!report.empty()) {
        r.mouse.column = column;
        r.mouse.row = row;
    }
    return report;
}

bool InGrid(int column, int row) { return column >= 1 && column <= 80 && row >= 1 && row <= 24; }

// Reads the same flag bits as `Modifiers`, so the two must change together. Flags 40 (8 + 32) are
// Shift and Control and add 4 + 16 = 20 to the button's code.
int ModifierBits(uint8_t flags) { return (flags & 8 ? 4 : 0) | (flags & 16 ? 8 : 0) | (flags & 32 ? 16 : 0); }

Qt::KeyboardModifiers Modifiers(uint8_t flags)
{
    Qt::KeyboardModifiers mods;
    if (flags & 8)
        mods |= Qt::ShiftModifier;
    if (flags & 16)
        mods |= Qt::AltModifier;
    if (flags & 32)
        mods |= Qt::ControlModifier;
    return mods;
}

// The cell of a point, as the mouse computes it.
std::pair<int, int> CellAt(Run& r, bool fromCursor, double x, double y, const QPoint& origin)
{
    Terminal& t = r.terminal;
    if (fromCursor)
        return {std::min(Parts(t).Text().CursorColumn, 80), Parts(t).Text().CursorRow};
    // Truncation is towards zero, so points just left of or above the grid give 0, which `InGrid`
    // refuses. With cells 8 wide, x = 0 gives 1 and x = -4 gives 0.5, cut to 0. Only y has the
    // origin taken off.
    return {static_cast<int>(std::trunc(x / Parts(t).Text().CellWidth() + 1.0)),
            static_cast<int>(std::trunc((y - origin.y()) / Parts(t).Text().CellHeight() + 1.0))};
}

// A button event's input: the flags (button, cursor block, modifiers) and the point.
struct Click {
    uint8_t flags;
    Qt::MouseButton button;
    bool fromCursor;
    double x;
    double y;
};

Click ReadClick(Reader& in)
{
    const uint8_t flags = in.Byte();
    // Bit 0 wins over bit 1, and neither means the middle button. Bit 2 says that the event came
    // from the cursor block, bits 3 to 5 are the modifiers.
    const Qt::MouseButton button = flags & 1 ? Qt::LeftButton : flags & 2 ? Qt::RightButton : Qt::MiddleButton;
    // Quarter pixels, from -8192 to 8191.75, so points fall between pixels and well outside the
    // grid on every side.
    const double x = in.Signed16() / 4.0;
    const double y = in.Signed16() / 4.0;
    return {flags, button, (flags & 4) != 0, x, y};
}

void MousePress(Run& r, Reader& in)
{
    Terminal& t = r.terminal;
    const auto [flags, button, fromCursor, x, y] = ReadClick(in);
    const QPoint origin(0, 15);
    const int columnBefore = Parts(t).MouseInput().MouseColumn;
    const int rowBefore = Parts(t).MouseInput().MouseRow;
    const bool pressesOnly = PressesOnly(r);
    const bool reports =
        Reporting(r) && (button == Qt::LeftButton || (button == Qt::MiddleButton && !pressesOnly));
    t.MousePress(fromCursor, button, x, y, origin, Modifiers(flags));
    if (!reports) {
        Check(Parts(t).MouseInput().MouseColumn == columnBefore && Parts(t).MouseInput().MouseRow == rowBefore,
              "a press that is not reported leaves the cell as it was");
        Check(r.Sent().empty(), "a press that is not reported sends nothing");
        return;
    }
    const auto [column, row] = CellAt(r, fromCursor, x, y, origin);
    Check(Parts(t).MouseInput().MouseColumn == column && Parts(t).MouseInput().MouseRow == row, "a press stores its cell");
    std::string expected;
    // A press outside the grid still stores its cell, as checked above, but sends nothing and is
    // not held, so its release is not told either.
    if (InGrid(column, row)) {
        const int code = (button == Qt::LeftButton ? 0 : 1) + (pressesOnly ? 0 : ModifierBits(flags));
        expected = Expect(r, code, column, row);
        // Just one button is held: a second reported press replaces the first, whose release then
        // goes untold. Where only presses are reported there is no release to wait for.
        if (!pressesOnly && !expected.empty())
            r.mouse.held = {button, code};
    }
    Check(r.Sent() == expected, "a press is reported once, in the remote side's mode, for its cell");
}

void MouseRelease(Run& r, Reader& in)
{
    Terminal& t = r.terminal;
    const auto [flags, button, fromCursor, x, y] = ReadClick(in);
    const QPoint origin(0, 15);
    const auto held = r.mouse.held;
    const bool ends = held && held->first == button;
    const bool told = ends && Reporting(r) && !PressesOnly(r);
    t.MouseRelease(fromCursor, button, x, y, origin, Modifiers(flags));
    // The button is forgotten even if the release could not be told, for instance off line;
    // otherwise later moves would be expected as drags.
    if (ends)
        r.mouse.held.reset();
    std::string expected;
    if (told) {
        const auto [column, row] = CellAt(r, fromCursor, x, y, origin);
        const bool sgr = Parts(t).Vt().MouseMode == 1;
        // The SGR form repeats the code of the press, modifiers included; the other forms send 3
        // for any button, plus the modifiers held now. After Shift and middle (1 + 4) the first
        // sends 5. A release off the grid is moved to its nearest edge, so the remote side still
        // learns of it.
        expected = Expect(r, sgr ? held->second : 3 + ModifierBits(flags), std::clamp(column, 1, 80),
                          std::clamp(row, 1, 24), true);
    }
    Check(r.Sent() == expected, "only the release of a reported press is told, once, at the nearest cell");
}

void MouseMove(Run& r, Reader& in)
{
    Terminal& t = r.terminal;
    const bool fromCursor = in.Byte() & 1;
    const double x = in.Signed16() / 4.0;
    const double y = in.Signed16() / 4.0;
    const bool reporting = Reporting(r);
    t.MouseMove(fromCursor, x, y, QPoint(0, 15));
    const auto [column, row] = CellAt(r, fromCursor, x, y, QPoint(0, 15));
    Check(Parts(t).MouseInput().MouseColumn == column, "a move stores the cell under the pointer, whatever the link");
    std::string expected;
    const MouseEvents events = Parts(t).Vt().Modes.Events;
    // The comparison is with the last reported cell, not the last one the pointer crossed, so
    // leaving the grid and coming back to the same cell sends nothing.
    if (reporting && InGrid(column, row) && (column != r.mouse.column || row != r.mouse.row)) {
        // Motion adds 32 to the code: a left drag sends 32, and a move with no button sends 3 + 32
        // = 35, the latter only in the any-motion mode.
        if (r.mouse.held && (events == MouseEvents::Drag || events == MouseEvents::AnyMotion))
            expected = Expect(r, r.mouse.held->second + 32, column, row);
        else if (!r.mouse.held && events == MouseEvents::AnyMotion)
            expected = Expect(r, 3 + 32, column, row);
    }
    Check(r.Sent() == expected, "a move is reported only in the drag and motion modes, once a cell");
}

void Wheel(Run& r, Reader& in)
{
    const int delta = in.Signed16();
    // Odd turns are therefore the shifted ones and even turns the plain ones; a turn of 0 is plain
    // and sends nothing.
    const bool shift = delta & 1; // a bit of the turn chooses Shift
    const bool sendable = r.Sendable() && !shift;
    const bool reports = Reporting(r) && !shift && !PressesOnly(r) && delta != 0;
    r.terminal.MouseWheel(delta, shift);
    std::string expected;
    // A wheel report uses the cell stored by an earlier press or move, which may lie outside the
    // grid and is clamped. It also becomes the last reported cell, so a move within it stays
    // silent. Where only presses are reported, the wheel sends cursor keys instead.
    if (reports)
        expected = Expect(r, delta > 0 ? 64 : 65, std::clamp(Parts(r.terminal).MouseInput().MouseColumn, 1, 80),
                          std::clamp(Parts(r.terminal).MouseInput().MouseRow, 1, 24));
    else if (sendable)
        expected = delta > 0 ? "\x1b[A" : delta < 0 ? "\x1b[B" : "";
    Check(r.Sent() == expected, "one wheel event sends one cursor key, or one wheel report; Shift keeps it local");
}

// Between the operator's events: the link, a paste, the view, the remote side.
void Change(Run& r, Reader& in)
{
    Terminal& t = r.terminal;
    const uint8_t what = in.Byte();
    // The low three bits choose the change and the higher ones its variant: 1 sets the link to
    // `Offline`, 9 to `SerialCheck`.
    switch (what % 8) {
    case 0: Parts(t).Status().LinkState = SerialOnline; break;
    case 1: Parts(t).Status().LinkState = what & 8 ? SerialCheck : Offline; break;
    case 2:
        QGuiApplication::clipboard()->setText(what & 8 ? QStringLiteral("10 PRINT 1\r\n") : QStringLiteral(" \t "));
        t.Paste(PasteSource::Clipboard);
        break;
    case 3: t.Paste(PasteSource::Cancel); break;
    case 4:
        if (!t.CopyViewShown()) {
            t.OpenCopyView();
            // The view closes only for a press made while it is shown, so it opens with no key
            // marked as down.
            r.closeKeyDown[0] = r.closeKeyDown[1] = false;
        }
        break;
    case 5: {
        // The remote side switches the mouse modes.
        static const char* const modes[] = {"\x1b[?9h",    "\x1b[?9l",    "\x1b[?1006h",      "\x1b[?1006l",
                                            "\x1b[?1015h", "\x1b[?1015l", "\x1b[?1000h",      "\x1b[?1000l",
                                            "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1006;1000h", "\x1b[?1003l"};
        // The sequences go in through the ring and are drained like received bytes, so the
        // terminal's own parser sets the modes. For 13 the index is 13 >> 3 = 1, which switches ?9
        // off.
        for (const char* c = modes[(what >> 3) % std::size(modes)]; *c; ++c)
            Parts(t).Ring().RingPut(static_cast<uint8_t>(*c));
        DrainTick(t);
        break;
    }
    // Both values stay inside the 80 by 24 grid, counted from 1.
    case 6: Parts(t).Text().SetCursor(1 + in.Byte() % 80, 1 + in.Byte() % 24); break;
    default:
        // Time passes: the paste pump and the BREAK timing move on.
        r.clock.Advance(what);
        // A paste begun by an earlier change moves forward here, so several key and mouse events
        // can fall in the middle of it.
        t.PasteStep();
        t.BreakTiming();
        break;
    }
    r.Sent(); // a paste writes on its own; that is not the operator's event
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    // Built anew for each input, so no link state, held button or chord carries over from the one
    // before.
    Run run;
    Reader in(data, size);
    int events = 0;
    // The cap bounds the time a long input takes, since each event copies the port's whole record.
    while (in.More() && events++ < 2000) {
        // Each handler reads its own arguments, so the next opcode is whatever byte follows them,
        // and one changed byte can shift the meaning of all that come after.
        switch (in.Byte() % 7) {
        case 0: Key(run, in, true); break;
        case 1: Key(run, in, false); break;
        case 2: MousePress(run, in); break;
        case 3: MouseMove(run, in); break;
        case 4: Wheel(run, in); break;
        case 5: MouseRelease(run, in); break;
        default: Change(run, in); break;
        }
    }
    return 0;
}
