// The operator's keys in the main window: typed characters, editing and
// cursor keys, function keys and the Alt shortcuts, turned into bytes for the
// remote side or into terminal commands. Key codes are Windows virtual-key
// values so that the tables read like the key names; qt_keys maps Qt onto them.
#pragma once

#include "base/remote_modes.h"

#include <QChar>
#include <cstdint>
#include <bitset>
#include <optional>
#include <string_view>

// Virtual-key codes; letter keys use the codes of the capitals 'A'..'Z'.
enum VirtualKey : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
};

// The commands of the Alt shortcuts, acted on when the key is released.
enum class Shortcut {
    Divider,        // Alt+Enter: a divider in the command window
    ClearRing,      // Alt+A
    Break,          // Alt+B: starts a BREAK
    ClearGfx,       // Alt+C
    ClearText,      // Alt+D
    StopLog,        // Alt+L: stops a running log; never starts one
    PasteClipboard, // Alt+P
    Reset,          // Alt+R: the terminal reset
    CancelPaste,    // Alt+Z
};

// What the keyboard needs of the terminal around it.
class KeyboardHost {
public:
    virtual ~KeyboardHost() = default;
    virtual bool PasteRunning() const = 0;
    virtual bool LinkOffline() const = 0;
    // While the select-and-copy view is shown it keeps the keys it uses
    // (selection, Ctrl+C); the terminal only watches for Enter and Esc.
    virtual bool CopyViewShown() const = 0;
    virtual void CloseCopyView() = 0;
    // A typed byte shown on the screen while offline.
    virtual void Echo(uint8_t byte) = 0;
    // Bytes for the remote side, by the rule every answer and key goes by;
    // false when they did not go (no link, a paste owns it, the output is
    // held and the room behind the hold is full).
    virtual bool SendKey(std::string_view bytes) = 0;
    virtual void RunShortcut(Shortcut command) = 0;
    // The display font's byte for a typed character, if it has one.
    virtual std::optional<uint8_t> ByteOf(QChar ch) const = 0;
};

class Keyboard {
public:
    explicit Keyboard(KeyboardHost& host) : host_(host) {}
    // The modes the remote side set (cursor and keypad keys, new-line
    // mode); until they are given the keys send their plain bytes.
    void FollowModes(const RemoteModes& modes) { modes_ = &modes; }

    // A typed character: sent, shown as local echo while offline, or dropped.
    // Enter (CR) sends what EnterSends chooses; with LocalEcho a character
    // that went is also shown.
    void FormKeyPress(uint8_t ch);
    // An editing or cursor key went down (again on auto-repeat). True when
    // the terminal took the key; false for other keys and while the copy
    // view is shown, which then handles the key itself.
    bool KeyDown(int virtualKey);
    // A key went down while the copy view is shown. Only the release of an
    // Enter or Esc pressed here closes the view: the release of the Return
    // that chose "select and copy" in the menu, or of the Esc that closed the
    // view's own context menu, must not.
    void CopyViewKeyDown(int virtualKey);
    // The view has just opened: no key has been pressed in it yet.
    void CopyViewOpened() { closeKeyDown_[0] = closeKeyDown_[1] = false; }
    // A key was released: function keys send here, Alt shortcuts run here.
    // `virtualKey` becomes 0 for F10, marking its release as handled.
    void FormKeyUp(int& virtualKey, bool shift, bool alt);

    // The function-key sequence for a key, empty when it sends nothing.
    static std::string_view FunctionKeySequence(int virtualKey, bool shift);
    // The editing-key sequence for a key, empty for any other key; the
    // arrows in application cursor mode send ESC O A .. ESC O D, Delete
    // ESC [ 3 ~ while Backspace sends DEL.
    static std::string_view KeyDownSequence(int virtualKey, bool applicationCursor = false,
                                            bool backspaceDel = false);
    // A key of the numeric keypad (a Qt key code) in application keypad
    // mode, as a VT220's keypad sends it; false when the keypad is in
    // numeric mode or the key is none of its keys.
    bool KeypadKey(int qtKey);
    // Whether Alt with this key runs a shortcut.
    static bool IsAltShortcut(int virtualKey);
    // A shortcut's key was pressed (with Alt held, or not): its release
    // acts as an Alt chord when the press was one, even after Alt itself
    // was let go first, as input methods and remote desktops send them.
    void ShortcutKeyPressed(int virtualKey, bool alt);
    // Whether the release of `virtualKey` ends an Alt chord; forgets it.
    bool TakeAltChord(int virtualKey, bool altNow);

    bool CopyViewShown() const { return host_.CopyViewShown(); }
    std::optional<uint8_t> ByteOf(QChar ch) const { return host_.ByteOf(ch); }

    uint8_t LastKey = 0; // the last character typed, sent or not
    // "Backspace sends DEL" (stored): Backspace sends DEL (127), Linux's
    // erase character, and Ctrl+Backspace BS; Delete then sends ESC [ 3 ~.
    // Off, Backspace sends BS, which the BASIC machines expect.
    bool BackspaceDel = false;

    // What Enter sends, as stored under "EnterSends".
    enum class EnterRule : uint8_t { Cr = 0, Lf = 1, CrLf = 2 };
    EnterRule EnterSends = EnterRule::Cr;
    // Typed characters that went are also drawn on the text layer, for
    // boards that do not echo: the printable ones, CR (as CR LF), TAB and BS.
    bool LocalEcho = false;

private:
    // Enter and Esc pressed while the copy view is shown, not yet released.
    bool closeKeyDown_[2] = {false, false};
    // The shortcut keys pressed with Alt and not yet released, by virtual key.
    std::bitset<256> altChords_;
    bool* CloseKeyDown(int virtualKey);
    // The bytes a typed character sends: Enter's by the rules, else `ch`
    // itself (a view of it, so it must outlive the view).
    std::string_view BytesOf(const uint8_t& ch) const;
    // A character that went, drawn as local echo.
    void EchoSent(uint8_t ch);

    KeyboardHost& host_;
    const RemoteModes* modes_ = nullptr;
};
