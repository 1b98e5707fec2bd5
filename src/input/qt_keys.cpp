#include "input/qt_keys.h"

#include "input/keyboard.h"

#include <QKeyEvent>
#include <utility>

namespace {

constexpr std::pair<int, int> kVirtualKeys[] = {
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
};

// Ctrl with these keys types the control codes a Windows keyboard gives them.
constexpr std::pair<int, char> kCtrlCodes[] = {
    {Qt::Key_At, 0},
    {Qt::Key_BracketLeft, 27},
    {Qt::Key_Backslash, 28},
    {Qt::Key_BracketRight, 29},
    {Qt::Key_AsciiCircum, 30},
    {Qt::Key_Underscore, 31},
    {Qt::Key_Space, ' '},
};

bool IsFunctionKey(int vk) { return vk >= VK_F1 && vk <= VK_F12; }

} // namespace

int VirtualKeyOf(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    for (const auto& [qt, vk] : kVirtualKeys)
        if (qt == qtKey)
            return vk;
    return 0;
}

std::string TypedBytes(const Keyboard& keyboard, const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const int vk = VirtualKeyOf(key);
    // Alt chords are shortcuts, acted on at the release; they type nothing.
    if ((mods & Qt::AltModifier) || IsFunctionKey(vk) || !Keyboard::KeyDownSequence(vk).empty())
        return {};
    switch (vk) {
    case VK_RETURN: return std::string(1, ctrl ? '\n' : '\r');
    case VK_BACK: return std::string(1, ctrl != keyboard.BackspaceDel ? '\x7f' : '\b');
    case VK_TAB: return std::string(1, '\t');
    case VK_ESCAPE: return std::string(1, '\x1b');
    default: break;
    }
    if (ctrl) {
        if (vk >= 'A' && vk <= 'Z')
            return std::string(1, static_cast<char>(vk - 'A' + 1));
        for (const auto& [qt, code] : kCtrlCodes)
            if (qt == key)
                return std::string(1, code);
        // Ctrl with a digit or sign types nothing, as on the keyboards the
        // remote programs were written for.
        return {};
    }
    std::string bytes;
    for (const QChar ch : event.text()) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
            bytes += static_cast<char>(ch.unicode());
        } else if (const auto byte = keyboard.ByteOf(ch)) {
            bytes += static_cast<char>(*byte);
        }
    }
    return bytes;
}

bool HandleKeyPress(Keyboard& keyboard, const QKeyEvent& event)
{
    const int vk = VirtualKeyOf(event.key());
    if (keyboard.CopyViewShown()) {
        keyboard.CopyViewKeyDown(vk);
        return false;
    }
    if (Keyboard::IsAltShortcut(vk) && !event.isAutoRepeat())
        keyboard.ShortcutKeyPressed(vk, event.modifiers() & Qt::AltModifier);
    if ((event.modifiers() & Qt::KeypadModifier) && keyboard.KeypadKey(event.key()))
        return true;
    if (keyboard.KeyDown(vk))
        return true;
    // Function keys and Alt chords act when released; their press is taken so
    // that nothing else sees it.
    if (IsFunctionKey(vk) || vk == VK_MENU || (event.modifiers() & Qt::AltModifier))
        return true;
    const std::string bytes = TypedBytes(keyboard, event);
    for (const char byte : bytes)
        keyboard.FormKeyPress(static_cast<uint8_t>(byte));
    return !bytes.empty();
}

bool HandleKeyRelease(Keyboard& keyboard, const QKeyEvent& event)
{
    int vk = VirtualKeyOf(event.key());
    if (keyboard.CopyViewShown()) {
        if (event.isAutoRepeat() || (vk != VK_RETURN && vk != VK_ESCAPE))
            return false;
        keyboard.FormKeyUp(vk, false, false);
        return true;
    }
    if (vk == 0)
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    // A held key repeats as release-and-press pairs; only the real release
    // counts, so a held function key sends once. A shortcut's key pressed
    // with Alt is an Alt chord, whichever of the two is let go first.
    const bool real = !event.isAutoRepeat();
    bool alt = mods & Qt::AltModifier;
    if (real && Keyboard::IsAltShortcut(vk))
        alt = keyboard.TakeAltChord(vk, alt);
    const bool taken = IsFunctionKey(vk) || vk == VK_MENU || (alt && Keyboard::IsAltShortcut(vk));
    if (real)
        keyboard.FormKeyUp(vk, mods & Qt::ShiftModifier, alt);
    return taken;
}
