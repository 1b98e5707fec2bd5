/*
 * Turns one constant table of menu rows and a snapshot of the terminal's state into what an item
 * looks like: visible, enabled, checked. LookOf is the centre: it hands the row's two conditions
 * to Shown and Enabled, and its command to ChosenValue for a radio item or to Checked for a check
 * item or mark. DownPressesTo walks the same table through LookOf, and LineWithChoice works out
 * the serial line that follows from a chosen item. Nothing here runs a command or keeps state, so
 * the answers depend on the arguments and the table alone.
 */
#include "core/popup_menu.h"

#include "base/link_status.h"
#include "core/transfer_run.h"

namespace {

using enum MenuId;
using K = ItemKind;
using C = MenuCommand;
using S = ShownWhen;

// clang-format off
constexpr std::array<MenuRow, kMenuItems> kPopupMenu = {{
    {.id = Connect, .name = "Item1A", .caption = "CONNECT", .hint = "connect to remote system",
     .command = C::ConnectOrDisconnect, .shown = S::Offline},
    {.id = Disconnect, .name = "item1B", .caption = "DISCONNECT", .command = C::ConnectOrDisconnect,
     .shown = S::Connected, .enabled = EnabledWhen::PortNotInCheck},
    {.id = TryDemo, .name = "ItemDemo", .caption = "try the demo machine",
     .hint = "a small BASIC machine that Tarnwick starts itself: no board needed", .command = C::TryDemo,
     .shown = S::Offline},
    {.id = LineMenu, .name = "LineMenu", .caption = "serial line", .kind = K::Submenu},
    {.id = LineData7, .name = "LineData7", .caption = "7 data bits", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineDataBits, .value = 7},
    {.id = LineData8, .name = "LineData8", .caption = "8 data bits", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineDataBits, .value = 8},
    {.id = LineN1, .name = "LineN1", .kind = K::Separator, .parent = LineMenu},
    {.id = LineParityNone, .name = "LineParityNone", .caption = "no parity", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineParity, .value = static_cast<int>(Parity::None)},
    {.id = LineParityEven, .name = "LineParityEven", .caption = "even parity", .kind = K::Radio,
     .parent = LineMenu, .command = C::LineParity, .value = static_cast<int>(Parity::Even)},
    {.id = LineParityOdd, .name = "LineParityOdd", .caption = "odd parity", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineParity, .value = static_cast<int>(Parity::Odd)},
    {.id = LineN2, .name = "LineN2", .kind = K::Separator, .parent = LineMenu},
    {.id = LineStop1, .name = "LineStop1", .caption = "1 stop bit", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineStopBits, .value = 1},
    {.id = LineStop2, .name = "LineStop2", .caption = "2 stop bits", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineStopBits, .value = 2},
    {.id = LineN3, .name = "LineN3", .kind = K::Separator, .parent = LineMenu},
    {.id = LineFlowNone, .name = "LineFlowNone", .caption = "no flow control", .kind = K::Radio,
     .parent = LineMenu, .command = C::LineFlow, .value = static_cast<int>(FlowControl::None)},
    {.id = LineFlowRtsCts, .name = "LineFlowRtsCts", .caption = "RTS/CTS", .kind = K::Radio, .parent = LineMenu,
     .command = C::LineFlow, .value = static_cast<int>(FlowControl::RtsCts)},
    {.id = LineFlowXonXoff, .name = "LineFlowXonXoff", .caption = "XON/XOFF", .kind = K::Radio,
     .parent = LineMenu, .command = C::LineFlow, .value = static_cast<int>(FlowControl::XonXoff)},
    {.id = LineN4, .name = "LineN4", .kind = K::Separator, .parent = LineMenu},
    {.id = LineDtrOn, .name = "LineDtrOn", .caption = "DTR on", .kind = K::Check, .parent = LineMenu,
     .command = C::LineDtr},
    {.id = LineRtsOn, .name = "LineRtsOn", .caption = "RTS on", .kind = K::Check, .parent = LineMenu,
     .command = C::LineRts, .enabled = EnabledWhen::NoHardwareFlow},
    {.id = LineKeepDtr, .name = "LineKeepDtr", .caption = "keep DTR after disconnect", .kind = K::Check,
     .parent = LineMenu, .command = C::LineKeepDtr},
    // The modem lines the far end drives, read while the port is open.
    {.id = LineN5, .name = "LineN5", .kind = K::Separator, .parent = LineMenu, .shown = S::ModemLines},
    {.id = LineCts, .name = "LineCts", .caption = "CTS", .kind = K::Mark, .parent = LineMenu, .hint = "clear to send",
     .command = C::ModemLine, .value = kModemCts, .shown = S::ModemLines, .enabled = EnabledWhen::Never},
    {.id = LineDsr, .name = "LineDsr", .caption = "DSR", .kind = K::Mark, .parent = LineMenu,
     .hint = "data set ready", .command = C::ModemLine, .value = kModemDsr, .shown = S::ModemLines,
     .enabled = EnabledWhen::Never},
    {.id = LineDcd, .name = "LineDcd", .caption = "DCD", .kind = K::Mark, .parent = LineMenu,
     .hint = "data carrier detect", .command = C::ModemLine, .value = kModemDcd, .shown = S::ModemLines,
     .enabled = EnabledWhen::Never},
    {.id = LineRi, .name = "LineRi", .caption = "RI", .kind = K::Mark, .parent = LineMenu, .hint = "ring indicator",
     .command = C::ModemLine, .value = kModemRi, .shown = S::ModemLines, .enabled = EnabledWhen::Never},
    {.id = Reconnect, .name = "ItemReconnect", .caption = "reconnect when the adapter returns", .kind = K::Check,
     .hint = "a USB adapter is known again by its identity, under whatever name it returns; any other port (a "
             "/dev/serial/by-id link, ttyS0, a pty bridge, an rfcomm port) is waited for at the same path",
     .command = C::ToggleReconnect},
    {.id = SendBreak, .name = "ItemBreak", .caption = "send BREAK", .command = C::SendBreak,
     .enabled = EnabledWhen::LinkOnline, .altKey = 'B'},
    {.id = Log, .name = "Item2A", .caption = "LOG to file", .command = C::LogOrStopLogging, .shown = S::NotLogging},
    {.id = StopLog, .name = "Item2B", .caption = "STOP logging", .command = C::LogOrStopLogging, .shown = S::Logging,
     .altKey = 'L'},
    {.id = LogFormatMenu, .name = "ItemLogFormat", .caption = "log format", .kind = K::Submenu},
    {.id = LogScreenText, .name = "ItemLogFormat0", .caption = "screen text", .kind = K::Radio, .parent = LogFormatMenu,
     .hint = "what the screen shows, as it is", .command = C::LogFormat, .value = 0},
    {.id = LogRawBytes, .name = "ItemLogFormat1", .caption = "raw bytes received", .kind = K::Radio,
     .parent = LogFormatMenu, .hint = "every byte the link received, exactly", .command = C::LogFormat, .value = 1},
    {.id = LogTimedText, .name = "ItemLogFormat2", .caption = "text with time stamps", .kind = K::Radio,
     .parent = LogFormatMenu, .hint = "screen text, each line after the time it began", .command = C::LogFormat,
     .value = 2},
    {.id = RecordSession, .name = "ItemRecord", .caption = "record session…",
     .hint = "every byte received and sent, with its time, into an asciicast file that replays the session",
     .command = C::RecordOrStopRecording, .shown = S::NotRecording},
    {.id = StopRecording, .name = "ItemStopRecord", .caption = "stop recording", .command = C::RecordOrStopRecording,
     .shown = S::Recording},
    {.id = ReplayRecording, .name = "ItemReplay", .caption = "replay a recording…",
     .hint = "a recorded session shown again through the screen, offline", .command = C::ReplayRecording,
     .shown = S::ReplayMayStart},
    {.id = StopReplay, .name = "ItemStopReplay", .caption = "stop replay", .command = C::StopReplay,
     .shown = S::Replaying},
    {.id = PasteMenu, .name = "Item3A", .caption = "paste", .kind = K::Submenu, .shown = S::NoPaste},
    {.id = PasteClipboard, .name = "Item3A1", .caption = "from clipboard", .parent = PasteMenu, .command = C::PasteClipboard,
     .altKey = 'P'},
    {.id = PasteTextFile, .name = "Item3A2", .caption = "from text file", .parent = PasteMenu, .command = C::PasteTextFile},
    {.id = CancelPaste, .name = "Item3B", .caption = "CANCEL paste", .command = C::CancelPaste, .shown = S::Pasting,
     .altKey = 'Z'},
    {.id = SendBytes, .name = "ItemSendBytes", .caption = "send bytes…",
     .hint = "hex such as 1B 5B 41 or 0x03, or text with \\r \\n \\t \\xHH \\\\", .command = C::SendBytes,
     .shown = S::Connected},
    {.id = TransferMenu, .name = "ItemTransfer", .caption = "file transfer", .kind = K::Submenu},
    {.id = SendXmodem, .name = "ItemSendXmodem", .caption = "send file by XMODEM", .parent = TransferMenu,
     .hint = "start the receive on the board first, e.g. XMODEM RECEIVE or loadx", .command = C::SendFiles,
     .value = static_cast<int>(TransferKind::Xmodem), .enabled = EnabledWhen::LinkFree},
    {.id = SendXmodem1K, .name = "ItemSendXmodem1K", .caption = "send file by XMODEM-1K", .parent = TransferMenu,
     .hint = "1024-byte blocks, for receivers that take them", .command = C::SendFiles,
     .value = static_cast<int>(TransferKind::Xmodem1K), .enabled = EnabledWhen::LinkFree},
    {.id = SendYmodem, .name = "ItemSendYmodem", .caption = "send files by YMODEM", .parent = TransferMenu,
     .hint = "names and lengths go with the files, e.g. for loady or rb", .command = C::SendFiles,
     .value = static_cast<int>(TransferKind::Ymodem), .enabled = EnabledWhen::LinkFree},
    {.id = SendZmodem, .name = "ItemSendZmodem", .caption = "send files by ZMODEM", .parent = TransferMenu,
     .hint = "for a board running Linux: rz there takes them", .command = C::SendFiles,
     .value = static_cast<int>(TransferKind::Zmodem), .enabled = EnabledWhen::LinkFreeWithLrzsz},
    {.id = ReceiveXmodem, .name = "ItemReceiveXmodem", .caption = "receive by XMODEM", .parent = TransferMenu,
     .hint = "asks for the file name first: XMODEM carries none", .command = C::ReceiveFiles,
     .value = static_cast<int>(TransferKind::Xmodem), .enabled = EnabledWhen::LinkFree},
    {.id = ReceiveYmodem, .name = "ItemReceiveYmodem", .caption = "receive by YMODEM", .parent = TransferMenu,
     .hint = "into a folder you choose, under the sender's names", .command = C::ReceiveFiles,
     .value = static_cast<int>(TransferKind::Ymodem), .enabled = EnabledWhen::LinkFree},
    {.id = ReceiveZmodem, .name = "ItemReceiveZmodem", .caption = "receive by ZMODEM", .parent = TransferMenu,
     .hint = "into a folder you choose; sz on the board sends", .command = C::ReceiveFiles,
     .value = static_cast<int>(TransferKind::Zmodem), .enabled = EnabledWhen::LinkFreeWithLrzsz},
    {.id = SendRaw, .name = "ItemSendRaw", .caption = "send file as it is", .parent = TransferMenu,
     .hint = "the file's bytes at the line's pace: no cleaning, no wait for an echo", .command = C::SendFiles,
     .value = static_cast<int>(TransferKind::Raw), .enabled = EnabledWhen::LinkFree},
    {.id = CancelTransfer, .name = "ItemCancelTransfer", .caption = "cancel transfer", .parent = TransferMenu,
     .command = C::CancelTransfer, .shown = S::Transferring},
    {.id = KeyboardMenu, .name = "ItemKeyboard", .caption = "keyboard", .kind = K::Submenu},
    {.id = EnterCr, .name = "ItemEnterCr", .caption = "Enter sends CR", .kind = K::Radio, .parent = KeyboardMenu,
     .command = C::EnterSends, .value = 0},
    {.id = EnterLf, .name = "ItemEnterLf", .caption = "Enter sends LF", .kind = K::Radio, .parent = KeyboardMenu,
     .command = C::EnterSends, .value = 1},
    {.id = EnterCrLf, .name = "ItemEnterCrLf", .caption = "Enter sends CR LF", .kind = K::Radio,
     .parent = KeyboardMenu, .command = C::EnterSends, .value = 2},
    {.id = KeyboardN1, .name = "ItemKeyboardN1", .kind = K::Separator, .parent = KeyboardMenu},
    {.id = LfNewLine, .name = "ItemLfNewLine", .caption = "show a received LF as a new line", .kind = K::Check,
     .parent = KeyboardMenu, .hint = "a line feed also returns to column 1, for boards that end lines with LF alone",
     .command = C::ToggleLfNewLine},
    {.id = LocalEcho, .name = "ItemLocalEcho", .caption = "local echo", .kind = K::Check, .parent = KeyboardMenu,
     .hint = "what you type is also shown on the screen, for boards that do not echo it",
     .command = C::ToggleLocalEcho},
    {.id = BackspaceDel, .name = "ItemBackspaceDel", .caption = "Backspace sends DEL", .kind = K::Check,
     .parent = KeyboardMenu, .hint = "as a Linux board expects; Delete then sends ESC [ 3 ~",
     .command = C::ToggleBackspaceDel},
    {.id = Gap1, .name = "N1", .kind = K::Separator},
    {.id = FontMenu, .name = "Item4", .caption = "display font", .kind = K::Submenu},
    {.id = Font9pt, .name = "Item4A", .caption = "Terminal   9pt  (640 x 288)", .kind = K::Radio, .parent = FontMenu,
     .command = C::PresetFont, .value = 9},
    {.id = Font12pt, .name = "Item4B", .caption = "Terminal 12pt  (960 x 384)", .kind = K::Radio, .parent = FontMenu,
     .command = C::PresetFont, .value = 12},
    {.id = Font14pt, .name = "Item4C", .caption = "Terminal 14pt  (800 x 432)", .kind = K::Radio, .parent = FontMenu,
     .command = C::PresetFont, .value = 14},
    {.id = FontManual, .name = "Item4D", .caption = "manual", .parent = FontMenu, .command = C::ManualFont},
    {.id = FontN1, .name = "Item4N1", .kind = K::Separator, .parent = FontMenu},
    {.id = CharsetCp437, .name = "ItemCharsetCp437", .caption = "characters: CP437", .kind = K::Radio,
     .parent = FontMenu, .command = C::Charset, .value = 0},
    {.id = CharsetUtf8, .name = "ItemCharsetUtf8", .caption = "characters: UTF-8", .kind = K::Radio,
     .parent = FontMenu, .hint = "for a Linux board: bytes 128..255 read as UTF-8", .command = C::Charset,
     .value = 1},
    {.id = ColourMenu, .name = "Item5", .caption = "font colour", .kind = K::Submenu},
    {.id = ColourRed, .name = "Item5A", .caption = "Red", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 1},
    {.id = ColourGreen, .name = "Item5B", .caption = "Green", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 2},
    {.id = ColourYellow, .name = "Item5C", .caption = "Yellow", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 3},
    {.id = ColourBlue, .name = "Item5D", .caption = "Blue", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 4},
    {.id = ColourMagenta, .name = "Item5E", .caption = "Magenta", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 5},
    {.id = ColourCyan, .name = "Item5F", .caption = "Cyan", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 6},
    {.id = ColourWhite, .name = "Item5G", .caption = "WHITE", .kind = K::Radio, .parent = ColourMenu, .command = C::FontColour, .value = 7},
    {.id = DimMenu, .name = "Item6", .caption = "dimmable text", .kind = K::Submenu},
    {.id = DimEnabled, .name = "Item6A", .caption = "enabled", .kind = K::Radio, .parent = DimMenu, .command = C::Dimming, .value = 0},
    {.id = DimBright1, .name = "Item6B", .caption = "bright #1", .kind = K::Radio, .parent = DimMenu, .command = C::Dimming, .value = 1},
    {.id = DimBright2, .name = "Item6C", .caption = "bright #2", .kind = K::Radio, .parent = DimMenu, .command = C::Dimming, .value = 2},
    {.id = ZoomMenu, .name = "ItemZoom", .caption = "zoom", .kind = K::Submenu},
    {.id = Zoom1, .name = "ItemZoom1", .caption = "x1", .kind = K::Radio, .parent = ZoomMenu, .command = C::Zoom, .value = 1},
    {.id = Zoom2, .name = "ItemZoom2", .caption = "x2", .kind = K::Radio, .parent = ZoomMenu, .command = C::Zoom, .value = 2},
    {.id = Zoom3, .name = "ItemZoom3", .caption = "x3", .kind = K::Radio, .parent = ZoomMenu, .command = C::Zoom, .value = 3},
    {.id = ClearMenu, .name = "Item7", .caption = "clear", .kind = K::Submenu},
    {.id = ClearGfx, .name = "Item7A", .caption = "GFX layer", .parent = ClearMenu, .command = C::ClearGfx, .altKey = 'C'},
    {.id = ClearText, .name = "Item7B", .caption = "text layer", .parent = ClearMenu, .command = C::ClearText, .altKey = 'D'},
    {.id = ClearRing, .name = "Item7C", .caption = "ring buffer", .parent = ClearMenu, .command = C::ClearRing, .altKey = 'A'},
    {.id = ClearHistory, .name = "Item7D", .caption = "history", .parent = ClearMenu, .command = C::ClearHistory},
    {.id = Gap2, .name = "N2", .kind = K::Separator},
    {.id = SelectAndCopy, .name = "Item8", .caption = "select and copy", .command = C::SelectAndCopy},
    {.id = SaveHistory, .name = "ItemSaveHistory", .caption = "save history to file",
     .hint = "the history and the screen as text; Shift+Page Up, Shift+Page Down, Shift+End and Shift+wheel "
             "move through the history",
     .command = C::SaveHistory},
    {.id = CommandWindow, .name = "Item9", .caption = "command window", .command = C::CommandWindow},
    {.id = ByteMonitor, .name = "ItemByteMonitor", .caption = "byte monitor",
     .hint = "every byte sent and received, in hex, with its time", .command = C::ByteMonitor},
    {.id = Gap3, .name = "N3", .kind = K::Separator},
    {.id = About, .name = "Item10", .caption = "Tarnwick  -  a terminal for small computers, by Brackwater",
     .kind = K::Inert},
}};
// clang-format on

constexpr bool RowsInIdOrder()
{
    // The id doubles as the index: MenuRowOf picks a row by position and compares nothing, so a
    // row out of step would silently give another item's caption and command. A row left out is
    // caught too: the array's unfilled tail is value-initialised, its id is then 0, which is
    // Connect, and that does not match the last index.
    for (size_t i = 0; i < kPopupMenu.size(); ++i)
        if (static_cast<size_t>(kPopupMenu[i].id) != i)
            return false;
    return true;
}
// Evaluated while compiling, so a new MenuId needs its row at the same place in the table before
// the program builds again.
static_assert(RowsInIdOrder(), "the menu table has one row per id, in id order");

// Whether a row's own condition holds. The submenu it sits in is not consulted: during a paste the
// "paste" submenu is hidden, yet its two items still answer true, so a caller must judge the
// parent by itself.
bool Shown(ShownWhen when, const MenuState& state)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new ShownWhen that has no case yet.
    switch (when) {
    case S::Always: return true;
    // No connection while a replay shows a recorded one.
    case S::Offline: return state.linkState == Offline && !state.reconnectWaiting && !state.replaying;
    // Wider than online: a port being checked counts, and so does the wait for a lost adapter.
    // Offline is not its exact opposite: in a replay with the link offline and no wait, neither
    // holds, and both CONNECT and DISCONNECT are hidden.
    case S::Connected: return state.linkState != Offline || state.reconnectWaiting;
    // Exact opposite of Logging. The two log items carry the same command, so one of them shows at
    // a time and the pair acts as a single item that changes its caption; the recording pair works
    // alike.
    case S::NotLogging: return !state.logging;
    case S::Logging: return state.logging;
    case S::NoPaste: return !state.pasting;
    case S::Pasting: return state.pasting;
    // Asks whether a mask is there, not whether a line is up: a mask of 0 still shows the four
    // marks, all unchecked, while an empty optional hides them with their separator.
    case S::ModemLines: return state.modemLines.has_value();
    case S::NotRecording: return !state.recording;
    case S::Recording: return state.recording;
    // Offline already rules out a running replay and a wait for the adapter, so only the paste is
    // left to test here.
    case S::ReplayMayStart: return Shown(S::Offline, state) && !state.pasting;
    case S::Replaying: return state.replaying;
    case S::Transferring: return state.transferring;
    }
    // Reached only by a value that is none of the enumerators; such an item is shown, not hidden.
    return true;
}

// The value of a radio group that the state chooses; empty when it names
// none of the group's items. A manual font chooses no preset at all.
std::optional<int> ChosenValue(MenuCommand command, const MenuState& state)
{
    // There are two ways to match no item, and they look different. An empty result leaves
    // LookOf's `checked` empty, so the group keeps its marks; a value that no row carries makes
    // each item compare false, so the whole group is cleared.
    switch (command) {
    case C::PresetFont:
        // The preset rows carry 9, 12 and 14, so 0 matches none and unchecks all three, even while
        // fontPoints still holds 12. This must come before the test of the points, or the old
        // preset would stay checked.
        if (state.manualFont)
            return 0;
        // A size without a row, say 10, gives the empty result below, not a value that would clear
        // the group.
        if (state.fontPoints == 9 || state.fontPoints == 12 || state.fontPoints == 14)
            return state.fontPoints;
        return std::nullopt;
    case C::FontColour:
        // The range is that of the rows: 3 checks Yellow, while 0 or 8 names no colour and gives
        // the empty result.
        if (state.defaultFg >= 1 && state.defaultFg <= 7)
            return state.defaultFg;
        return std::nullopt;
    case C::Dimming:
        // Here 0 is a real choice, "enabled", so the range starts at 0 and not at 1 as for the
        // colours.
        if (state.dimOption >= 0 && state.dimOption <= 2)
            return state.dimOption;
        return std::nullopt;
    // A line the menu has no item for (5 data bits, mark parity) checks none.
    case C::LineDataBits: return state.serialLine.dataBits;
    // The table casts the enumerators to int in the same way, so the comparison holds whatever
    // numbers they have.
    case C::LineParity: return static_cast<int>(state.serialLine.parity);
    case C::LineStopBits: return state.serialLine.stopBits;
    case C::LineFlow: return static_cast<int>(state.serialLine.flow);
    case C::Zoom:
        // A zoom of 2 checks x2; a stored 4 has no row and leaves the marks alone.
        if (state.zoom >= 1 && state.zoom <= 3)
            return state.zoom;
        return std::nullopt;
    // Passed on without a range check, like the two below: a charset of 2 would match neither row
    // and uncheck both items, unlike a zoom or colour out of range.
    case C::Charset: return state.charset;
    case C::EnterSends: return state.enterSends;
    case C::LogFormat: return state.logFormat;
    // A new radio group needs its own case above. Without one its items end here, `checked` stays
    // empty, and the menu never learns which of them is chosen.
    default:
        return std::nullopt;
    }
}

// A line left as the driver has it shows as Linux leaves it: DTR and RTS
// up after the open, DTR dropped at the close.
bool LineChecked(MenuCommand command, const SerialLine& line)
{
    // An empty optional means the operator has not set that line yet, and value_or gives the state
    // to show for it. LineWithChoice inverts this same result, so these defaults also decide what
    // the first click stores: changing one changes both.
    switch (command) {
    case C::LineDtr: return line.dtr.value_or(true);
    case C::LineRts: return line.rts.value_or(true);
    case C::LineKeepDtr: return line.keepDtr.value_or(false);
    default: return false;
    }
}

// Whether a check item or a mark is on. The command alone identifies the fact for a check item,
// since each has a command of its own; the four marks share ModemLine and are told apart by the
// row's value.
bool Checked(const MenuRow& row, const MenuState& state)
{
    switch (row.command) {
    case C::ToggleReconnect: return state.reconnect;
    case C::ToggleLfNewLine: return state.lfNewLine;
    case C::ToggleLocalEcho: return state.localEcho;
    case C::ToggleBackspaceDel: return state.backspaceDel;
    // The row's value is the mask of its own line. With kModemCts | kModemDcd reported, CTS and
    // DCD come out checked, DSR and RI not. An empty optional counts as no line up.
    case C::ModemLine: return (state.modemLines.value_or(0) & static_cast<unsigned>(row.value)) != 0;
    // The DTR, RTS and keep DTR items are answered there. A check command with a case in neither
    // function comes out unchecked, with no error to show for it.
    default: return LineChecked(row.command, state.serialLine);
    }
}

// Whether an item could be chosen, leaving aside whether it is visible: DISCONNECT answers true
// while the link is offline, although Shown hides it then. Callers need both answers, as
// DownPressesTo shows.
bool Enabled(EnabledWhen when, const MenuState& state)
{
    switch (when) {
    case EnabledWhen::Always: return true;
    // While the watch thread re-validates the port neither connection command can run.
    case EnabledWhen::PortNotInCheck: return state.linkState != SerialCheck;
    // Judged by the stored line, which is the next open's, not by what an already open port uses.
    // The item is only disabled: it stays in view with its stored check.
    case EnabledWhen::NoHardwareFlow: return state.serialLine.flow != FlowControl::RtsCts;
    // Stricter than Shown's Connected: a port in check is connected there but not online here. A
    // network link counts as well, so BREAK can be chosen on a host:port connection too.
    case EnabledWhen::LinkOnline: return state.linkState == SerialOnline || state.linkState == NetworkOnline;
    case EnabledWhen::Never: return false;
    case EnabledWhen::LinkFree:
        // With a paste running on an online link this is false, so all the send and receive rows
        // of the transfer submenu are disabled until it ends; "cancel transfer" does not use this
        // condition and can still be chosen.
        return Enabled(EnabledWhen::LinkOnline, state) && !state.pasting && !state.transferring;
    // False for two different reasons, a busy link or missing programs; LookOf reports the second
    // one apart in needsLrzsz.
    case EnabledWhen::LinkFreeWithLrzsz: return state.lrzszInstalled && Enabled(EnabledWhen::LinkFree, state);
    }
    // As in Shown, only a value outside the enumerators gets here.
    return true;
}

} // namespace

// The table has static storage and is constant, so the reference, and pointers to its rows, stay
// valid for the whole run.
const std::array<MenuRow, kMenuItems>& PopupMenuTable() { return kPopupMenu; }

// The answers are worked out independently of each other, so a hidden item still gets its enabled
// and checked values. The look is a snapshot and does not follow later changes of `state`: it has
// to be derived again.
ItemLook LookOf(const MenuRow& row, const MenuState& state)
{
    ItemLook look;
    look.visible = Shown(row.shown, state);
    look.enabled = Enabled(row.enabled, state);
    // Speaks of the missing programs alone, not of the link. Offline with lrzsz installed, a
    // ZMODEM row is disabled but this is false; without lrzsz it is true, online or not.
    look.needsLrzsz = row.enabled == EnabledWhen::LinkFreeWithLrzsz && !state.lrzszInstalled;
    if (row.kind == ItemKind::Radio) {
        // Each row is compared for itself: 12 points make the 12pt row true and the 9pt and 14pt
        // rows false. With nothing chosen the field stays empty, which is not the same as false.
        // The remaining kinds, such as commands and submenus, also leave it empty.
        if (const auto chosen = ChosenValue(row.command, state))
            look.checked = *chosen == row.value;
    } else if (row.kind == ItemKind::Check || row.kind == ItemKind::Mark) {
        // Marks take the same path as check items; what keeps the operator from changing them is
        // the Never in their rows, not anything here.
        look.checked = Checked(row, state);
    }
    return look;
}

// Changes at most one setting, in a copy: the line passed in stays as it was, and putting the
// result to use is left to the caller. A row with any other command gives back an equal line.
SerialLine LineWithChoice(const SerialLine& line, const MenuRow& row)
{
    SerialLine chosen = line;
    switch (row.command) {
    case C::LineDataBits: chosen.dataBits = row.value; break;
    // Undoes the table's cast to int. The value is not checked, so the row should be one of the
    // table's own, whose values come from the enumerators.
    case C::LineParity: chosen.parity = static_cast<Parity>(row.value); break;
    case C::LineStopBits: chosen.stopBits = row.value; break;
    // A hand-set RTS is left as stored, so it shows and counts again once the operator leaves
    // RTS/CTS.
    case C::LineFlow: chosen.flow = static_cast<FlowControl>(row.value); break;
    // From the operator's first touch on, the line is set, not left to the driver.
    case C::LineDtr: chosen.dtr = !LineChecked(row.command, line); break;
    // Inverts what the menu showed, not the raw optional. Unset RTS shows as on, so the first
    // click stores false and the second true; no click makes it unset again.
    case C::LineRts: chosen.rts = !LineChecked(row.command, line); break;
    // The default is the other way round here: unset shows as off, so the first click stores true.
    case C::LineKeepDtr: chosen.keepDtr = !LineChecked(row.command, line); break;
    default: break;
    }
    return chosen;
}

// Counts the stops of the selection up to the wanted item. Offline with nothing running, CONNECT
// is 1, DISCONNECT is hidden and skipped, the demo machine is 2, "serial line" 3, and "reconnect"
// 4, because the rows between them belong to the submenu.
int DownPressesTo(MenuId item, const MenuState& state)
{
    int presses = 0;
    for (const MenuRow& row : PopupMenuTable()) {
        // Down at the top level does not enter a submenu, so its rows must not add to the count.
        // The test is whether a parent is set at all, not which id it holds.
        if (row.parent || row.kind == ItemKind::Separator)
            continue;
        const ItemLook look = LookOf(row, state);
        // The wanted item is skipped here as well when it is hidden or disabled; the loop then
        // runs to its end.
        if (!look.visible || !look.enabled)
            continue;
        // Counted before the comparison, so the first item that can be chosen answers 1 and 0
        // stays free for "not reachable".
        ++presses;
        if (row.id == item)
            return presses;
    }
    // Also the answer for a separator or for an item inside a submenu, such as Zoom2, whatever the
    // state.
    return 0;
}
