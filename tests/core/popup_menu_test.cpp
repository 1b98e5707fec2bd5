// What the popup menu shows when it opens: the commands that apply in the
// terminal's state, and the radio marks of the display choices.
#include "core/popup_menu.h"

#include "base/link_status.h"
#include "support/terminal_rig.h"

#include <QFont>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The look of a row is worked out from the row and a MenuState alone, so the rule tests write a
// state by hand and need no terminal.
bool Visible(MenuId id, const MenuState& state) { return LookOf(MenuRowOf(id), state).visible; }
bool Enabled(MenuId id, const MenuState& state) { return LookOf(MenuRowOf(id), state).enabled; }
// Three answers are possible: true sets the mark, false clears it, and an empty optional leaves
// the mark as it was.
std::optional<bool> Checked(MenuId id, const MenuState& state) { return LookOf(MenuRowOf(id), state).checked; }

// The checked items of a group, in menu order; empty when none is named.
std::vector<MenuId> MarkedOf(std::initializer_list<MenuId> group, const MenuState& state)
{
    // The result follows the order of group, so a caller must list the ids in the order its
    // expected vector has. An empty answer counts as unmarked here; tests that must tell it from
    // false call Checked themselves.
    std::vector<MenuId> marked;
    for (const MenuId id : group)
        if (Checked(id, state).value_or(false))
            marked.push_back(id);
    return marked;
}

TEST(PopupMenuRules, ShowOnlyTheCommandsThatApply)
{
    struct Case {
        const char* name;
        MenuState state;
        std::vector<MenuId> shown; // of the connection, log and paste commands
        bool disconnectEnabled;
    };
    using enum MenuId;
    // In two rows the link state alone would mislead. During a port check Disconnect is shown but
    // disabled, and while the terminal waits for an adapter it is Offline yet offers Disconnect in
    // place of Connect, so that the waiting can be ended.
    const Case cases[] = {
        {"offline", {.linkState = Offline}, {Connect, Log, PasteMenu}, true},
        {"serial online", {.linkState = SerialOnline}, {Disconnect, Log, PasteMenu}, true},
        {"network online and logging", {.linkState = NetworkOnline, .logging = true}, {Disconnect, StopLog, PasteMenu}, true},
        {"port in check", {.linkState = SerialCheck}, {Disconnect, Log, PasteMenu}, false},
        {"pasting", {.linkState = SerialOnline, .pasting = true}, {Disconnect, Log, CancelPaste}, true},
        {"waiting for a lost adapter", {.linkState = Offline, .reconnectWaiting = true}, {Disconnect, Log, PasteMenu}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole list also proves that the commands missing from it are hidden.
        std::vector<MenuId> shown;
        for (const MenuId id : {Connect, Disconnect, Log, StopLog, PasteMenu, CancelPaste})
            if (Visible(id, c.state))
                shown.push_back(id);
        EXPECT_EQ(shown, c.shown);
        // Checked in the offline row too, where Disconnect is hidden: it still counts as enabled,
        // as only the port check disables it in these cases.
        EXPECT_EQ(Enabled(Disconnect, c.state), c.disconnectEnabled);
        EXPECT_TRUE(Enabled(Connect, c.state));
        EXPECT_TRUE(Visible(FontMenu, c.state) && Visible(SelectAndCopy, c.state) && Visible(About, c.state))
            << "the rest of the menu is always there";
    }
}

// A recording runs beside anything; a replay only on a terminal that is
// offline and idle, and while it runs nothing connects.
TEST(PopupMenuRules, RecordingAndReplayRowsFollowTheirState)
{
    struct Case {
        const char* name;
        MenuState state;
        std::vector<MenuId> shown;
    };
    using enum MenuId;
    // A paste offline hides only the replay row; Connect and the demo stay. A running replay hides
    // both of those and puts StopReplay in place of ReplayRecording, while a recording can still
    // be started.
    const Case cases[] = {
        {"offline", {.linkState = Offline}, {Connect, TryDemo, RecordSession, ReplayRecording}},
        {"online, recording", {.linkState = NetworkOnline, .recording = true}, {Disconnect, StopRecording}},
        {"offline, pasting", {.linkState = Offline, .pasting = true}, {Connect, TryDemo, RecordSession}},
        {"waiting for an adapter", {.linkState = Offline, .reconnectWaiting = true}, {Disconnect, RecordSession}},
        {"replaying", {.linkState = Offline, .replaying = true}, {RecordSession, StopReplay}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MenuId> shown;
        for (const MenuId id : {Connect, Disconnect, TryDemo, RecordSession, StopRecording, ReplayRecording, StopReplay})
            if (Visible(id, c.state))
                shown.push_back(id);
        EXPECT_EQ(shown, c.shown);
    }
}

// These tests go the longer way: a choice made on a real terminal, the state MenuNow builds from
// it, then the look of the row. The rule tests above cover only the last step.
class PopupMenuMarks : public ::testing::Test, protected TerminalRig {};

TEST_F(PopupMenuMarks, PresetMarksFollowTheFontAndAManualFontUnmarksThemAll)
{
    using enum MenuId;
    // With auto this becomes an initializer_list of MenuId, the type MarkedOf takes, and its
    // elements live as long as the variable.
    const auto presets = {Font9pt, Font12pt, Font14pt};
    EXPECT_EQ(MarkedOf(presets, terminal.MenuNow()), std::vector{Font9pt}) << "the designed 9-point font";

    struct Step {
        FontItem item;
        std::vector<MenuId> marked;
    };
    // Starts with 14 because 9 is already marked. The manual font stands between two presets, so
    // the marks are seen to go away and to come back.
    const Step steps[] = {
        {FontItem::Preset14, {Font14pt}},
        {FontItem::Preset12, {Font12pt}},
        {FontItem::Manual, {}},
        {FontItem::Preset9, {Font9pt}},
    };
    for (const Step& s : steps) {
        // Only the manual choice asks questions, so answers are queued for that step alone; a
        // preset would leave them waiting for a later manual choice.
        if (s.item == FontItem::Manual) {
            dialogs.fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
            dialogs.inputAnswers.push_back(QStringLiteral("10"));
            dialogs.messageAnswers.push_back(MsgResult::No);
        }
        ASSERT_TRUE(terminal.ApplyFontChoice(s.item));
        EXPECT_EQ(MarkedOf(presets, terminal.MenuNow()), s.marked);
        // With no preset in use each item must answer false. An empty answer would leave the mark
        // of the last preset standing.
        for (const MenuId id : presets)
            EXPECT_TRUE(Checked(id, terminal.MenuNow()).has_value()) << "a manual font names the group too";
    }
    // The steps ended on Preset9, and 99 lies above the highest width of 32. The choice still
    // returns true, because the terminal rebuilds with the font it had.
    dialogs.fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    dialogs.inputAnswers.push_back(QStringLiteral("99"));
    dialogs.messageAnswers.push_back(MsgResult::No);
    ASSERT_TRUE(terminal.ApplyFontChoice(FontItem::Manual));
    EXPECT_EQ(MarkedOf(presets, terminal.MenuNow()), std::vector{Font9pt})
        << "a width out of range keeps the preset, so its mark stays";
}

TEST_F(PopupMenuMarks, ColourAndDimmingMarksFollowTheirValues)
{
    using enum MenuId;
    // Listed by colour number, so colour 1 is at index 0; the dimming items below need no such
    // shift, as their options start at 0.
    const MenuId colours[] = {ColourRed, ColourGreen, ColourYellow, ColourBlue, ColourMagenta, ColourCyan, ColourWhite};
    for (int colour = 1; colour <= 7; ++colour) {
        terminal.ChooseColour(colour);
        // Comparing an optional with a bool is strict: an empty one equals neither true nor false.
        // The items not chosen must therefore say false outright.
        for (int item = 1; item <= 7; ++item)
            EXPECT_EQ(Checked(colours[item - 1], terminal.MenuNow()), item == colour) << colour << " " << item;
    }
    const MenuId dimming[] = {DimEnabled, DimBright1, DimBright2};
    for (int dim = 0; dim <= 2; ++dim) {
        terminal.ChooseDimming(dim);
        for (int item = 0; item <= 2; ++item)
            EXPECT_EQ(Checked(dimming[item], terminal.MenuNow()), item == dim) << dim << " " << item;
    }
}

TEST_F(PopupMenuMarks, ValuesNamingNoItemLeaveTheMarksAsTheyWere)
{
    // Written straight into the text layer, because ChooseColour and ChooseDimming ignore values
    // outside their range and could not bring about this state.
    Parts(terminal).Text().DefaultFg = 0;
    Parts(terminal).Text().DimOption = 3;
    // The first and the last item of each group stand for the rest.
    for (const MenuId id : {MenuId::ColourRed, MenuId::ColourWhite, MenuId::DimEnabled, MenuId::DimBright2})
        EXPECT_FALSE(Checked(id, terminal.MenuNow()).has_value()) << static_cast<int>(id);
}

// Every item of the "serial line" submenu that carries a mark, in menu order.
const auto kLineItems = {MenuId::LineData7,      MenuId::LineData8,      MenuId::LineParityNone,
                         MenuId::LineParityEven, MenuId::LineParityOdd,  MenuId::LineStop1,
                         MenuId::LineStop2,      MenuId::LineFlowNone,   MenuId::LineFlowRtsCts,
                         MenuId::LineFlowXonXoff, MenuId::LineDtrOn,     MenuId::LineRtsOn,
                         MenuId::LineKeepDtr};

// A field left out of a case keeps the default of SerialLine, which is 8N1 without flow control,
// DTR and RTS on, and DTR not kept.
TEST(PopupMenuRules, SerialLineMarksFollowTheStoredLine)
{
    using enum MenuId;
    const struct {
        const char* name;
        SerialLine line;
        std::vector<MenuId> marked;
        bool rtsEnabled;
    } cases[] = {
        {"the default: 8N1, lines as Linux leaves them",
         {},
         {LineData8, LineParityNone, LineStop1, LineFlowNone, LineDtrOn, LineRtsOn},
         true},
        {"7E2 XON/XOFF, DTR off and kept",
         {.dataBits = 7, .parity = Parity::Even, .stopBits = 2, .flow = FlowControl::XonXoff, .dtr = false,
          .keepDtr = true},
         {LineData7, LineParityEven, LineStop2, LineFlowXonXoff, LineRtsOn, LineKeepDtr},
         true},
        {"8O1 RTS/CTS leaves RTS to the driver",
         {.parity = Parity::Odd, .flow = FlowControl::RtsCts, .rts = false, .keepDtr = false},
         {LineData8, LineParityOdd, LineStop1, LineFlowRtsCts, LineDtrOn},
         false},
        {"5 bits and mark parity have no item",
         {.dataBits = 5, .parity = Parity::Mark},
         {LineStop1, LineFlowNone, LineDtrOn, LineRtsOn},
         true},
    };
    for (const auto& c : cases) {
        // Under RTS/CTS the RTS item loses its mark and is disabled, since the driver works that
        // line itself. Five data bits or mark parity leave their groups without a mark, but each
        // item still answers false, so no older mark can linger.
        SCOPED_TRACE(c.name);
        const MenuState state{.linkState = SerialOnline, .serialLine = c.line};
        EXPECT_EQ(MarkedOf(kLineItems, state), c.marked);
        for (const MenuId id : kLineItems)
            EXPECT_TRUE(Checked(id, state).has_value()) << MenuRowOf(id).name << " follows the line, never the past";
        EXPECT_EQ(Enabled(LineRtsOn, state), c.rtsEnabled);
        EXPECT_TRUE(Enabled(LineDtrOn, state));
        EXPECT_TRUE(Visible(LineMenu, state));
    }
    // The submenu does not need an open port: the line can be set up while the terminal is
    // offline.
    EXPECT_TRUE(Visible(LineMenu, {.linkState = Offline}));
}

TEST(PopupMenuRules, ChoosingALineItemChangesItsOwnSettingOnly)
{
    using enum MenuId;
    // Data bits, parity and flow all differ from their defaults, so a choice that reset a
    // neighbouring setting would show.
    const SerialLine start{.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts};
    const struct {
        MenuId item;
        // The complete line expected, not only the changed part. Choosing LineData8 leaves
        // dataBits out of the initializer because 8 is the default.
        SerialLine after;
    } cases[] = {
        {LineData8, {.parity = Parity::Even, .flow = FlowControl::RtsCts}},
        {LineParityNone, {.dataBits = 7, .flow = FlowControl::RtsCts}},
        {LineParityOdd, {.dataBits = 7, .parity = Parity::Odd, .flow = FlowControl::RtsCts}},
        {LineStop2, {.dataBits = 7, .parity = Parity::Even, .stopBits = 2, .flow = FlowControl::RtsCts}},
        {LineFlowNone, {.dataBits = 7, .parity = Parity::Even}},
        {LineFlowXonXoff, {.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::XonXoff}},
        // The driver raises both lines, so the first click drops them.
        {LineDtrOn, {.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts, .dtr = false}},
        {LineRtsOn, {.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts, .rts = false}},
        {LineKeepDtr, {.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts, .keepDtr = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(MenuRowOf(c.item).name);
        // LineWithChoice returns a new line and leaves start as it is, so each case begins from
        // the same values.
        EXPECT_EQ(LineWithChoice(start, MenuRowOf(c.item)), c.after);
    }
    // Feeds each result back in. DTR is on by default, so three clicks give off, on, off.
    SerialLine line;
    for (const bool dtr : {false, true, false}) {
        line = LineWithChoice(line, MenuRowOf(LineDtrOn));
        EXPECT_EQ(line.dtr, dtr) << "each click turns the line over";
    }
}

TEST_F(PopupMenuMarks, SerialLineMarksFollowTheOperatorsChoices)
{
    using enum MenuId;
    // Each choice builds on the line the one before it left. RTS is on at first, so its single
    // click turns it off, and its mark is missing from the list below.
    terminal.ChooseLine(MenuRowOf(LineData7));
    terminal.ChooseLine(MenuRowOf(LineParityOdd));
    terminal.ChooseLine(MenuRowOf(LineFlowXonXoff));
    terminal.ChooseLine(MenuRowOf(LineRtsOn));
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // further macro arguments.
    EXPECT_EQ(MarkedOf(kLineItems, terminal.MenuNow()),
              (std::vector{LineData7, LineParityOdd, LineStop1, LineFlowXonXoff, LineDtrOn}));
    // Reads as 7 data bits, odd parity, 1 stop bit, then the flow control and the RTS line. DTR
    // still has its default and is not written.
    EXPECT_EQ(settings.Store().ReadString(QStringLiteral("SerialLine")), QStringLiteral("7O1:xonxoff:rts=off"))
        << "stored at the moment of the choice";
}

TEST(PopupMenuTable, OnlyRadioCheckAndMarkItemsCarryMarks)
{
    // The default state names an item in each radio group, so the rows of those groups have an
    // answer. With a value such as zoom 7 a radio row would have none, and the comparison below
    // would fail.
    const MenuState state;
    // Walks the whole table, so a row added later is held to the same rule without a change here.
    for (const MenuRow& row : PopupMenuTable())
        EXPECT_EQ(LookOf(row, state).checked.has_value(),
                  row.kind == ItemKind::Radio || row.kind == ItemKind::Check || row.kind == ItemKind::Mark)
            << row.name;
}

TEST(PopupMenuRules, ZoomItemsMarkTheStoredZoomAndReconnectItsChoice)
{
    using enum MenuId;
    for (const int zoom : {1, 2, 3}) {
        SCOPED_TRACE(zoom);
        const MenuState state{.zoom = zoom};
        // One mark for each zoom: the expected list holds a single item, so a second marked one
        // would fail as well.
        EXPECT_EQ(MarkedOf({Zoom1, Zoom2, Zoom3}, state),
                  std::vector<MenuId>{zoom == 1 ? Zoom1 : zoom == 2 ? Zoom2 : Zoom3});
    }
    EXPECT_FALSE(Checked(Zoom1, MenuState{.zoom = 7}).has_value()) << "a zoom no item names moves no mark";
    EXPECT_EQ(Checked(Reconnect, MenuState{.reconnect = true}), true);
    // A check item that is off must answer false and not stay empty, or its old mark would remain
    // after the setting was turned off.
    EXPECT_EQ(Checked(Reconnect, MenuState{.reconnect = false}), false);
    // Captions are C strings, so STREQ is needed; EXPECT_EQ would compare the pointers and not the
    // text.
    EXPECT_STREQ(MenuRowOf(ClearHistory).caption, "history");
    EXPECT_EQ(MenuRowOf(ClearHistory).parent, ClearMenu);
    EXPECT_STREQ(MenuRowOf(SaveHistory).caption, "save history to file");
    EXPECT_STREQ(MenuRowOf(Reconnect).caption, "reconnect when the adapter returns");
}

TEST(PopupMenuRules, TheKeyboardMenuHoldsBackspaceSendsDel)
{
    using enum MenuId;
    EXPECT_EQ(MenuRowOf(KeyboardMenu).kind, ItemKind::Submenu);
    EXPECT_STREQ(MenuRowOf(KeyboardMenu).caption, "keyboard");
    EXPECT_EQ(MenuRowOf(BackspaceDel).parent, KeyboardMenu);
    EXPECT_STREQ(MenuRowOf(BackspaceDel).caption, "Backspace sends DEL");
    // An empty optional would fail here too: off has to be stated, not left open.
    EXPECT_EQ(Checked(BackspaceDel, MenuState{}), false) << "off by default";
    EXPECT_EQ(Checked(BackspaceDel, MenuState{.backspaceDel = true}), true);
}

TEST(PopupMenuRules, TheCharacterItemsAreARadioPairOfTheDisplayFontMenu)
{
    using enum MenuId;
    // The untouched state marks CP437, and a charset of 1 moves the mark to UTF-8.
    EXPECT_EQ(MarkedOf({CharsetCp437, CharsetUtf8}, MenuState{}), std::vector<MenuId>{CharsetCp437});
    EXPECT_EQ(MarkedOf({CharsetCp437, CharsetUtf8}, MenuState{.charset = 1}), std::vector<MenuId>{CharsetUtf8});
    // The two groups share one submenu but take their marks from different fields, fontPoints and
    // charset, so choosing UTF-8 must not disturb the mark of the 12-point preset.
    EXPECT_EQ(MarkedOf({Font9pt, Font12pt, Font14pt}, MenuState{.fontPoints = 12, .charset = 1}),
              std::vector<MenuId>{Font12pt}) << "a group of its own beside the presets";
    for (const MenuId id : {CharsetCp437, CharsetUtf8})
        EXPECT_EQ(MenuRowOf(id).parent, FontMenu);
    EXPECT_STREQ(MenuRowOf(CharsetCp437).caption, "characters: CP437");
    EXPECT_STREQ(MenuRowOf(CharsetUtf8).caption, "characters: UTF-8");
}

} // namespace

// The transfer rows start a transfer only on a free link that is online;
// the ZMODEM rows also need lrzsz, and say so while it is missing.
TEST(PopupMenuRules, TransferRowsNeedAFreeOnlineLinkAndZmodemNeedsLrzsz)
{
    struct Case {
        const char* what;
        MenuState state;
        // Kept apart from zmodemRows because the two differ in one case only: online without
        // lrzsz, where these rows work and the ZMODEM rows do not.
        bool blockRows; // XMODEM, YMODEM, raw
        bool zmodemRows;
    };
    // The state in which both kinds of row are enabled. The cases below change one condition each,
    // so a row that turns off points to its cause.
    const MenuState free{.linkState = SerialOnline, .lrzszInstalled = true};
    const Case cases[] = {
        {"online and free", free, true, true},
        {"over TCP", {.linkState = NetworkOnline, .lrzszInstalled = true}, true, true},
        {"offline", {.linkState = Offline, .lrzszInstalled = true}, false, false},
        {"while pasting", {.linkState = SerialOnline, .pasting = true, .lrzszInstalled = true}, false, false},
        {"while a transfer runs", {.linkState = SerialOnline, .transferring = true, .lrzszInstalled = true}, false,
         false},
        {"without lrzsz", {.linkState = SerialOnline}, true, false},
    };
    // No SCOPED_TRACE here, so each check in the loop streams the name of its case itself.
    for (const Case& c : cases) {
        for (const MenuId id : {MenuId::SendXmodem, MenuId::SendXmodem1K, MenuId::SendYmodem, MenuId::ReceiveXmodem,
                                MenuId::ReceiveYmodem, MenuId::SendRaw})
            EXPECT_EQ(Enabled(id, c.state), c.blockRows) << c.what << " " << MenuRowOf(id).caption;
        for (const MenuId id : {MenuId::SendZmodem, MenuId::ReceiveZmodem}) {
            EXPECT_EQ(Enabled(id, c.state), c.zmodemRows) << c.what << " " << MenuRowOf(id).caption;
            // The hint depends on lrzsz alone and not on the link. Offline with lrzsz installed
            // the row is disabled without the hint, so a missing program is never given as the
            // reason when the link is.
            EXPECT_EQ(LookOf(MenuRowOf(id), c.state).needsLrzsz, !c.state.lrzszInstalled) << c.what;
        }
        // The cancel row appears only while a transfer runs, the same condition that disables the
        // rows that would start another one.
        EXPECT_EQ(Visible(MenuId::CancelTransfer, c.state), c.state.transferring) << c.what;
    }
}
