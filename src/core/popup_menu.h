// The popup menu as one table: every item in menu order with its name,
// caption, kind, submenu, hint, command and the state it is shown in. What
// each item looks like when the menu opens (shown, enabled, checked) is
// derived from its row and a few facts of the terminal's state; the radio
// groups are the radio items of one submenu.
#pragma once

#include "base/modem_lines.h"
#include "link/serial_line.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// One id per item, in menu order; the table has a row for each.
enum class MenuId : uint8_t {
    Connect, Disconnect, TryDemo,
    LineMenu, LineData7, LineData8, LineN1, LineParityNone, LineParityEven, LineParityOdd, LineN2,
    LineStop1, LineStop2, LineN3, LineFlowNone, LineFlowRtsCts, LineFlowXonXoff, LineN4,
    LineDtrOn, LineRtsOn, LineKeepDtr, LineN5, LineCts, LineDsr, LineDcd, LineRi, Reconnect, SendBreak,
    Log, StopLog, LogFormatMenu, LogScreenText, LogRawBytes, LogTimedText,
    RecordSession, StopRecording, ReplayRecording, StopReplay,
    PasteMenu, PasteClipboard, PasteTextFile, CancelPaste, SendBytes,
    TransferMenu, SendXmodem, SendXmodem1K, SendYmodem, SendZmodem, ReceiveXmodem, ReceiveYmodem, ReceiveZmodem,
    SendRaw, CancelTransfer,
    KeyboardMenu, EnterCr, EnterLf, EnterCrLf, KeyboardN1, LfNewLine, LocalEcho, BackspaceDel, Gap1,
    FontMenu, Font9pt, Font12pt, Font14pt, FontManual, FontN1, CharsetCp437, CharsetUtf8,
    ColourMenu, ColourRed, ColourGreen, ColourYellow, ColourBlue, ColourMagenta, ColourCyan, ColourWhite,
    DimMenu, DimEnabled, DimBright1, DimBright2,
    ZoomMenu, Zoom1, Zoom2, Zoom3,
    ClearMenu, ClearGfx, ClearText, ClearRing, ClearHistory, Gap2, SelectAndCopy, SaveHistory, CommandWindow, ByteMonitor, Gap3,
    About,
    Count
};
inline constexpr size_t kMenuItems = static_cast<size_t>(MenuId::Count);

// A mark shows a fact (a modem line up or down) as a check that the
// operator cannot change.
enum class ItemKind : uint8_t { Command, Submenu, Radio, Check, Mark, Separator, Inert };

// What choosing an item does. Radio items carry the value they choose in
// their row: the preset's points, the colour 1..7, the dimming mode 0..2,
// the zoom 1..3, the data bits, the Parity, the stop bits, the FlowControl,
// the Charset 0..1, the LogFormat.
// The radio items of one command in one submenu are a group; check items
// turn their choice over. Marks carry the modem line they show.
enum class MenuCommand : uint8_t {
    None,
    ConnectOrDisconnect,
    TryDemo,
    LogOrStopLogging,
    PasteClipboard,
    PasteTextFile,
    CancelPaste,
    PresetFont,
    ManualFont,
    FontColour,
    Dimming,
    ClearGfx,
    ClearText,
    ClearRing,
    SelectAndCopy,
    CommandWindow,
    LineDataBits,
    LineParity,
    LineStopBits,
    LineFlow,
    LineDtr,
    LineRts,
    LineKeepDtr,
    ToggleReconnect,
    Zoom,
    ClearHistory,
    SaveHistory,
    Charset,
    ToggleBackspaceDel,
    SendBreak,
    EnterSends,
    ToggleLfNewLine,
    ToggleLocalEcho,
    ModemLine,
    RecordOrStopRecording,
    ReplayRecording,
    StopReplay,
    LogFormat,
    SendBytes,
    ByteMonitor,
    SendFiles,    // value: the TransferKind
    ReceiveFiles, // value: the TransferKind
    CancelTransfer,
};

// The state an item is shown in.
enum class ShownWhen : uint8_t {
    Always, Offline, Connected, NotLogging, Logging, NoPaste, Pasting,
    // While the open port's driver reports its modem lines.
    ModemLines,
    NotRecording, Recording,
    // Offline, with no paste and no replay running: a replay may start.
    ReplayMayStart, Replaying,
    // While a file transfer runs.
    Transferring
};
// The state an item can be chosen in.
// RTS by hand means nothing while RTS/CTS flow control drives it; a BREAK
// reaches only a line that is online; a mark is never chosen.
// A transfer starts only on a link that is online and free: no paste, no
// other transfer; ZMODEM also needs lrzsz's programs.
enum class EnabledWhen : uint8_t {
    Always, PortNotInCheck, NoHardwareFlow, LinkOnline, Never, LinkFree, LinkFreeWithLrzsz
};

struct MenuRow {
    MenuId id;
    const char* name; // the item's object name
    const char* caption = nullptr;
    ItemKind kind = ItemKind::Command;
    std::optional<MenuId> parent; // the submenu it belongs to
    const char* hint = nullptr;
    MenuCommand command = MenuCommand::None;
    int value = 0;
    ShownWhen shown = ShownWhen::Always;
    EnabledWhen enabled = EnabledWhen::Always;
    // The letter of the Alt shortcut that runs the same command, shown beside
    // the caption; 0 for none. The key itself goes through the keyboard's
    // rules (it acts on release), never through the menu.
    char altKey = 0;
};

const std::array<MenuRow, kMenuItems>& PopupMenuTable();
inline const MenuRow& MenuRowOf(MenuId id) { return PopupMenuTable()[static_cast<size_t>(id)]; }

// The facts of the terminal's state that the menu follows.
struct MenuState {
    int32_t linkState = 0;
    bool logging = false;
    bool pasting = false;
    bool manualFont = false;
    int fontPoints = 9;
    int defaultFg = 7;
    int dimOption = 0;
    SerialLine serialLine; // as stored: the next open's line
    int zoom = 1;         // the stored zoom, which the radio items show
    bool reconnect = false;
    int charset = 0; // 1 while received bytes are read as UTF-8
    bool backspaceDel = false;
    // Offline, but waiting for a lost adapter to come back: DISCONNECT ends the wait.
    bool reconnectWaiting = false;
    // The keyboard's choices: what Enter sends (0 CR, 1 LF, 2 CR LF), a
    // received LF shown as a new line, local echo.
    int enterSends = 0;
    bool lfNewLine = false;
    bool localEcho = false;
    // The open port's modem lines (a mask of kModemCts ...); empty when its
    // driver has none or no port is open.
    std::optional<unsigned> modemLines;
    bool recording = false; // a session is recorded
    bool replaying = false; // a recording is replayed
    int logFormat = 0; // the stored LogFormat
    bool transferring = false;
    bool lrzszInstalled = false;
};

struct ItemLook {
    bool visible = true;
    bool enabled = true;
    // Radio and check items: checked or not; empty when the state names none
    // of a radio group's items, which then keep the marks they had.
    std::optional<bool> checked;
    // The item needs lrzsz, which is not installed: its caption and hint say so.
    bool needsLrzsz = false;
};
inline constexpr const char* kNeedsLrzszCaption = " (needs lrzsz)";
inline constexpr const char* kNeedsLrzszHint = "ZMODEM runs lrzsz's sz and rz: sudo apt install lrzsz";
ItemLook LookOf(const MenuRow& row, const MenuState& state);
// How many presses of Down in the just opened menu reach a top-level item:
// the first selects the first item that can be chosen, each after that the
// next; 0 when the item is not shown or cannot be chosen in `state`. For
// tools and tests that drive the real menu by keyboard.
int DownPressesTo(MenuId item, const MenuState& state);

// The line after the operator chose one of the "serial line" items.
SerialLine LineWithChoice(const SerialLine& line, const MenuRow& row);
