// The modes a program on the remote side sets for the keys, the mouse and a
// paste: the VT interpreter writes them as the sequences arrive, the keyboard,
// the mouse and the paste pump read them to choose the bytes they send.
#pragma once

// Which mouse events are reported while reporting is on.
enum class MouseEvents {
    Presses,      // ? 9: presses only
    PressRelease, // ? 1000: presses and releases
    Drag,         // ? 1002: and motion with a button held
    AnyMotion,    // ? 1003: and every motion
};

struct RemoteModes {
    bool ApplicationCursor = false; // ? 1: the arrows send ESC O A .. ESC O D
    bool ApplicationKeypad = false; // ESC = / ESC >: the keypad sends ESC O p ..
    bool NewLine = false;           // 20: Enter sends CR LF
    bool BracketedPaste = false;    // ? 2004: a paste goes out between ESC [ 200 ~ and ESC [ 201 ~
    bool FocusReports = false;      // ? 1004: focus in and out are sent
    MouseEvents Events = MouseEvents::Presses;

    bool operator==(const RemoteModes&) const = default;
};
