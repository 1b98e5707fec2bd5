/*
 * Turns key events into escape sequences, typed bytes or terminal commands and hands them to the
 * host. Presses arrive through KeyDown, KeypadKey or FormKeyPress, while function keys and Alt
 * shortcuts wait for the release in FormKeyUp. Fixed tables map keys to bytes, and the modes the
 * remote side set choose between them. An Alt chord spans two events: ShortcutKeyPressed stores it
 * at the press and TakeAltChord consumes it at the release. While the copy view is shown nothing
 * is sent from here.
 */
#include "input/keyboard.h"

#include "base/control_bytes.h"

#include <Qt>
#include <array>

namespace {

// The bytes view string literals, so a sequence returned from a table stays valid for the whole
// run.
struct KeyDownRow {
    int key;
    std::string_view bytes;
};

// Editing and cursor keys, sent when pressed whatever the modifiers.
constexpr std::array<KeyDownRow, 10> kKeyDownTable = {{
    {VK_PRIOR, "\x1b[5~"},
    {VK_NEXT, "\x1b[6~"},
    {VK_END, "\x1b[4~"},
    {VK_HOME, "\x1b[1~"},
    {VK_LEFT, "\x1b[D"},
    {VK_UP, "\x1b[A"},
    {VK_RIGHT, "\x1b[C"},
    {VK_DOWN, "\x1b[B"},
    {VK_INSERT, "\x1b[2~"},
    {VK_DELETE, "\x7f"},
}};

// The arrows while the remote side asked for application cursor keys.
constexpr std::array<KeyDownRow, 4> kApplicationCursorTable = {{
    {VK_LEFT, "\x1bOD"},
    {VK_UP, "\x1bOA"},
    {VK_RIGHT, "\x1bOC"},
    {VK_DOWN, "\x1bOB"},
}};

// The keys that change while Backspace sends DEL, which Delete can then no
// longer send: it sends what a VT220's Remove key does.
constexpr std::array<KeyDownRow, 1> kBackspaceDelTable = {{
    {VK_DELETE, "\x1b[3~"},
}};

// The numeric keypad in application mode, by Qt key code.
constexpr std::array<KeyDownRow, 16> kApplicationKeypadTable = {{
    {Qt::Key_0, "\x1bOp"},
    {Qt::Key_1, "\x1bOq"},
    {Qt::Key_2, "\x1bOr"},
    {Qt::Key_3, "\x1bOs"},
    {Qt::Key_4, "\x1bOt"},
    {Qt::Key_5, "\x1bOu"},
    {Qt::Key_6, "\x1bOv"},
    {Qt::Key_7, "\x1bOw"},
    {Qt::Key_8, "\x1bOx"},
    {Qt::Key_9, "\x1bOy"},
    {Qt::Key_Enter, "\x1bOM"},
    {Qt::Key_Plus, "\x1bOk"},
    {Qt::Key_Minus, "\x1bOm"},
    {Qt::Key_Asterisk, "\x1bOj"},
    {Qt::Key_Slash, "\x1bOo"},
    {Qt::Key_Period, "\x1bOn"},
}};

struct FunctionKeyRow {
    int key;
    std::string_view plain;
    std::string_view shift; // empty: Shift with this key sends nothing
};

// The numbers have gaps (F5 is 15, F6 is 17), so the sequences are listed instead of computed from
// the key code.
constexpr std::array<FunctionKeyRow, 12> kFunctionKeyTable = {{
    {VK_F1, "\x1b[11~", ""},
    {VK_F2, "\x1b[12~", ""},
    {VK_F3, "\x1b[13~", "\x1b[25~"},
    {VK_F4, "\x1b[14~", "\x1b[26~"},
    {VK_F5, "\x1b[15~", "\x1b[28~"},
    {VK_F6, "\x1b[17~", "\x1b[29~"},
    {VK_F7, "\x1b[18~", "\x1b[31~"},
    {VK_F8, "\x1b[19~", "\x1b[32~"},
    {VK_F9, "\x1b[20~", "\x1b[33~"},
    {VK_F10, "\x1b[21~", "\x1b[34~"},
    {VK_F11, "\x1b[23~", ""},
    {VK_F12, "\x1b[24~", ""},
}};

struct AltRow {
    int key;
    Shortcut command;
};

// Read by both IsAltShortcut and FormKeyUp, so a new row is recognised and run alike. Its key must
// be below 256 for altChords_ to remember the press.
constexpr std::array<AltRow, 9> kAltTable = {{
    {VK_RETURN, Shortcut::Divider},
    {'A', Shortcut::ClearRing},
    {'B', Shortcut::Break},
    {'C', Shortcut::ClearGfx},
    {'D', Shortcut::ClearText},
    {'L', Shortcut::StopLog},
    {'P', Shortcut::PasteClipboard},
    {'R', Shortcut::Reset},
    {'Z', Shortcut::CancelPaste},
}};

} // namespace

std::string_view Keyboard::KeyDownSequence(int virtualKey, bool applicationCursor, bool backspaceDel)
{
    // The mode tables hold only the keys that differ and are searched first. With
    // applicationCursor, VK_UP gives ESC O A, while VK_HOME has no row here and falls through to
    // ESC [ 1 ~ below.
    if (applicationCursor)
        for (const auto& row : kApplicationCursorTable)
            if (row.key == virtualKey)
                return row.bytes;
    if (backspaceDel)
        for (const auto& row : kBackspaceDelTable)
            if (row.key == virtualKey)
                return row.bytes;
    for (const auto& row : kKeyDownTable)
        if (row.key == virtualKey)
            return row.bytes;
    return {};
}

std::string_view Keyboard::FunctionKeySequence(int virtualKey, bool shift)
{
    for (const auto& row : kFunctionKeyTable)
        if (row.key == virtualKey)
            return shift ? row.shift : row.plain;
    return {};
}

void Keyboard::ShortcutKeyPressed(int virtualKey, bool alt)
{
    // Code 0 stands for a key without a mapping and is not stored. Assigning `alt`, not just
    // setting the bit, lets a later press without Alt clear a mark whose release never came.
    if (virtualKey > 0 && virtualKey < static_cast<int>(altChords_.size()))
        altChords_[static_cast<size_t>(virtualKey)] = alt;
}

bool Keyboard::TakeAltChord(int virtualKey, bool altNow)
{
    // Such a key was never stored, so only the present state of Alt can decide.
    if (virtualKey <= 0 || virtualKey >= static_cast<int>(altChords_.size()))
        return altNow;
    const bool pressedWithAlt = altChords_[static_cast<size_t>(virtualKey)];
    // One press counts for one release; a mark left behind would turn a later plain release into a
    // chord.
    altChords_[static_cast<size_t>(virtualKey)] = false;
    return altNow || pressedWithAlt;
}

bool Keyboard::IsAltShortcut(int virtualKey)
{
    for (const auto& row : kAltTable)
        if (row.key == virtualKey)
            return true;
    return false;
}

void Keyboard::FormKeyPress(uint8_t ch)
{
    if (CopyViewShown())
        return;
    LastKey = ch;
    if (host_.PasteRunning())
        return;
    if (host_.LinkOffline()) {
        host_.Echo(ch);
        return;
    }
    // The view from BytesOf may point at `ch`, which lives until this call returns. The echo gets
    // `ch` and not the bytes sent, so Enter looks the same under every EnterSends rule.
    if (host_.SendKey(BytesOf(ch)) && LocalEcho)
        EchoSent(ch);
}

std::string_view Keyboard::BytesOf(const uint8_t& ch) const
{
    if (ch != kCr)
        return std::string_view(reinterpret_cast<const char*>(&ch), 1);
    // In new-line mode Enter is CR LF, whatever else was chosen.
    if (modes_ && modes_->NewLine)
        return "\r\n";
    switch (EnterSends) {
    case EnterRule::Lf: return "\n";
    case EnterRule::CrLf: return "\r\n";
    case EnterRule::Cr: break;
    }
    return "\r";
}

void Keyboard::EchoSent(uint8_t ch)
{
    // Only what a line printer would show of the typing: a key's escape
    // sequence or a control code would act on the screen, not show the key.
    switch (ch) {
    case kCr:
        host_.Echo(kCr);
        host_.Echo(kLf);
        return;
    case kTab:
    case kBs:
        host_.Echo(ch);
        return;
    default:
        // Bytes above DEL pass too, so the font's upper half is echoed.
        if (ch >= kSpace && ch != kDel)
            host_.Echo(ch);
        return;
    }
}

bool Keyboard::KeypadKey(int qtKey)
{
    if (CopyViewShown() || !modes_ || !modes_->ApplicationKeypad)
        return false;
    for (const auto& row : kApplicationKeypadTable) {
        if (row.key == qtKey) {
            // The key counts as taken even when the host could not send it; returning false would
            // let HandleKeyPress go on and type it as an ordinary character.
            host_.SendKey(row.bytes);
            return true;
        }
    }
    return false;
}

bool Keyboard::KeyDown(int virtualKey)
{
    // The copy view keeps its keys: arrows and Page keys move its selection.
    if (CopyViewShown())
        return false;
    const std::string_view bytes = KeyDownSequence(virtualKey, modes_ && modes_->ApplicationCursor, BackspaceDel);
    if (bytes.empty())
        return false;
    host_.SendKey(bytes);
    return true;
}

// The slot that remembers a press of Enter or Esc in the copy view; null for other keys, which
// cannot close it.
bool* Keyboard::CloseKeyDown(int virtualKey)
{
    switch (virtualKey) {
    case VK_RETURN: return &closeKeyDown_[0];
    case VK_ESCAPE: return &closeKeyDown_[1];
    default: return nullptr;
    }
}

void Keyboard::CopyViewKeyDown(int virtualKey)
{
    if (bool* down = CloseKeyDown(virtualKey); down && CopyViewShown())
        *down = true;
}

void Keyboard::FormKeyUp(int& virtualKey, bool shift, bool alt)
{
    // Every release ends here while the view is shown, so no function key or shortcut acts behind
    // it.
    if (CopyViewShown()) {
        bool* down = CloseKeyDown(virtualKey);
        if (down && *down) {
            CopyViewOpened(); // nothing pressed in it counts any more
            host_.CloseCopyView();
        }
        return;
    }
    // Looked up before F10 is zeroed below; afterwards its sequence could no longer be found.
    const std::string_view sequence = FunctionKeySequence(virtualKey, shift);
    if (alt) {
        for (const auto& row : kAltTable) {
            if (row.key == virtualKey) {
                host_.RunShortcut(row.command);
                break;
            }
        }
    }
    if (virtualKey == VK_F10)
        virtualKey = 0;
    if (!sequence.empty())
        host_.SendKey(sequence);
}
