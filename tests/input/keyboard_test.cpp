/*
 * Drives the terminal's key handling at two levels and checks what reaches the screen, the
 * settings and the link. The lower level calls FormKeyPress, KeyDown and FormKeyUp with characters
 * and VK codes; the upper one builds Qt key events and passes them through HandleKeyPress and
 * HandleKeyRelease. Tests on the plain fixture run without a link, where typing shows on the text
 * layer. The online fixture connects a remote end first, runs each test over serial and network,
 * and compares the exact bytes one action sent. The last test starts terminals from written
 * settings files to check how stored choices are read.
 */
#include "input/keyboard.h"

#include "input/qt_keys.h"
#include "support/remote_end.h"
#include "support/terminal_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// GoogleTest builds a new fixture for each test, so modes, colours and LastKey do not carry over.
// The rig is a base class and is therefore complete before the keyboard member below binds to its
// terminal.
class KeyboardTest : public ::testing::Test, protected TerminalRig {
protected:
    Keyboard& keyboard = Parts(terminal).Keys();

    // Takes the key by value, so a change that FormKeyUp makes to its argument is lost here. The
    // F10 test needs that change and calls FormKeyUp directly.
    void Release(int key, bool shift = false, bool alt = false) { keyboard.FormKeyUp(key, shift, alt); }
    // Hands the event straight to the handler, without a window or focus. The result tells whether
    // the key was taken.
    bool Press(int qtKey, Qt::KeyboardModifiers mods = {}, const QString& text = {}, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyPress, qtKey, mods, text, autoRepeat);
        return HandleKeyPress(keyboard, event);
    }
    // The event carries no text, so a release is judged by its key, its modifiers and the
    // auto-repeat flag.
    bool QtRelease(int qtKey, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyRelease, qtKey, mods, QString(), autoRepeat);
        return HandleKeyRelease(keyboard, event);
    }
};

TEST_F(KeyboardTest, OfflineTypingShowsOnTheTextLayerAndEnterIsCarriageReturnOnly)
{
    // A and B fill columns 1 and 2, CR goes back to column 1 without moving down, and C replaces
    // the A. That leaves "CB" with the cursor in column 2 of row 1.
    for (const char c : std::string("AB\rC"))
        keyboard.FormKeyPress(static_cast<uint8_t>(c));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "CB");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 2), "");
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 1);
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 2);
    EXPECT_EQ(keyboard.LastKey, 'C');
}

TEST_F(KeyboardTest, OfflineEditingAndFunctionKeysDoNothing)
{
    keyboard.FormKeyPress('x');
    // KeyDown still reports these keys as taken when there is no link; they just have no effect on
    // the screen or the cursor.
    for (const int key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_HOME, VK_DELETE})
        EXPECT_TRUE(keyboard.KeyDown(key));
    for (int key = VK_F1; key <= VK_F12; ++key)
        Release(key);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "x");
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 2);
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 1);
}

// KeyDown's result divides the keys: true for the ten that act on the press, false for keys that
// type a character or act on release, and for key 0.
TEST_F(KeyboardTest, OnlyEditingAndCursorKeysAreTakenOnKeyDown)
{
    for (const int key : {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_INSERT, VK_DELETE})
        EXPECT_TRUE(keyboard.KeyDown(key)) << key;
    for (const int key : {int(VK_RETURN), int(VK_TAB), int(VK_F5), int('A'), int(VK_ESCAPE), 0})
        EXPECT_FALSE(keyboard.KeyDown(key)) << key;
}

// FormKeyUp takes the key by reference and sets it to 0 to mark it as handled. F9 comes back
// unchanged, even with Alt.
TEST_F(KeyboardTest, ReleasingF10MarksTheKeyHandled)
{
    int key = VK_F10;
    keyboard.FormKeyUp(key, false, false);
    EXPECT_EQ(key, 0);
    key = VK_F9;
    keyboard.FormKeyUp(key, false, true);
    EXPECT_EQ(key, VK_F9);
}

TEST_F(KeyboardTest, AltEnterAddsTheSeparatorEvenWithTheCommandWindowClosed)
{
    Release(VK_RETURN, false, true);
    // An ASSERT, because the next two lines index into the trace. The separator is two entries: 24
    // underscores and an empty line.
    ASSERT_EQ(Parts(terminal).Trace().Lines().size(), 2u);
    EXPECT_EQ(Parts(terminal).Trace().Lines()[0], std::string(24, '_'));
    EXPECT_EQ(Parts(terminal).Trace().Lines()[1], "");
    Release(VK_RETURN); // without Alt: nothing
    EXPECT_EQ(Parts(terminal).Trace().Lines().size(), 2u);
}

TEST_F(KeyboardTest, AltClearShortcutsClearTheRingTheTextAndTheOverlay)
{
    // Put straight into the ring and not drained, so that there is a waiting byte for Alt+A to
    // throw away.
    Parts(terminal).Ring().RingPut('q');
    Release('A', false, true);
    EXPECT_TRUE(Parts(terminal).Ring().Empty());

    Receive(terminal, "hello");
    Release('D');
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hello") << "the letter alone is no shortcut";
    Release('D', false, true);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "");

    // The byte 0x10 opens a graphics command and CR ends it. The mask on the pixel leaves out the
    // alpha byte, so red reads as 0xFF0000 and a cleared pixel as 0.
    Receive(terminal, "\x10PLOT 5,6\r");
    ASSERT_TRUE(Parts(terminal).Gfx().Visible);
    ASSERT_EQ(Parts(terminal).Gfx().Pixel(5, 6) & 0xFFFFFF, 0xFF0000u);
    Release('C', false, true);
    EXPECT_FALSE(Parts(terminal).Gfx().Visible);
    EXPECT_EQ(Parts(terminal).Gfx().Pixel(5, 6) & 0xFFFFFF, 0u);
}

// BreakElapsed gives -1 while no break is running. It gives 0 right after the key because the
// rig's clock has not moved since.
TEST_F(KeyboardTest, AltBStartsABreakEvenOffline)
{
    ASSERT_EQ(Parts(terminal).BreakElapsed(), -1);
    Release('B', false, true);
    EXPECT_EQ(Parts(terminal).BreakElapsed(), 0);
}

TEST_F(KeyboardTest, AltLStopsARunningLogButNeverStartsOne)
{
    // With no log running the key must not fall back to starting one, which would ask for a file
    // name: the empty dialog list shows that nothing was asked.
    Release('L', false, true);
    EXPECT_FALSE(Parts(terminal).Log().Logging);
    EXPECT_TRUE(dialogs.fileOptions.empty()) << "no file dialog";

    QTemporaryDir dir;
    ASSERT_TRUE(Parts(terminal).Log().Start(dir.filePath(QStringLiteral("log.txt"))));
    Release('L', false, true);
    EXPECT_FALSE(Parts(terminal).Log().Logging);
}

TEST_F(KeyboardTest, AltRResetsTheScreenStateAndASequenceHalfReceivedCompletesAfterIt)
{
    // Moves away from the defaults each thing the reset is to put back: colours, text, the margins
    // (rows 3 to 10) and the mouse mode with its report format.
    Receive(terminal, "\x1b[31;44mabc\x1b[3;10r\x1b[?9h\x1b[?1006h");
    ASSERT_TRUE(Parts(terminal).Vt().MouseReporting);
    Receive(terminal, "\x10PLOT 1,1\r");
    Receive(terminal, "\x1b[1"); // an open sequence: row 1..
    Parts(terminal).Ring().RingPut('z');

    // The reset acts on what is shown and set, not on the sequence being read: the parser keeps
    // the open ESC [ 1.
    Release('R', false, true);
    EXPECT_TRUE(Parts(terminal).Ring().Empty());
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "");
    EXPECT_EQ(Parts(terminal).Text().Attr.CurrentFg, Parts(terminal).Text().DefaultFg);
    EXPECT_EQ(Parts(terminal).Text().Attr.CurrentBg, 0);
    EXPECT_EQ(Parts(terminal).Text().TopMargin, 1);
    EXPECT_EQ(Parts(terminal).Text().BottomMargin, 24);
    EXPECT_FALSE(Parts(terminal).Vt().MouseReporting);
    EXPECT_EQ(Parts(terminal).Vt().MouseMode, 0);
    EXPECT_FALSE(Parts(terminal).Gfx().Visible);
    EXPECT_EQ(Parts(terminal).Gfx().Pixel(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 1);
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 1);

    // The 2 joins the 1 received before the reset, so the parameter becomes 12 and the cursor goes
    // to row 12, column 7. Had the reset dropped the open sequence, these characters would have
    // appeared as text.
    Receive(terminal, "2;7H"); // ..2;7H: the sequence ends normally
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 12);
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 7);
}

// --- the Qt side: which events type, act or are left alone

TEST_F(KeyboardTest, QtPressesTypeTheBytesTheCharacterEventExpects)
{
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string bytes;
    };
    // An empty last column means that the key types nothing; such keys may still act by another
    // path. Ctrl keeps the low five bits: C is 0x43 and gives 0x03, [ is 0x5B and gives 0x1B.
    // Delete brings the text 0x7F from Qt, yet must not type it, because its bytes are sent as an
    // editing key.
    const Row rows[] = {
        {Qt::Key_A, {}, QStringLiteral("a"), "a"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_Return, {}, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, QString(), "\r"},
        {Qt::Key_Backspace, {}, QStringLiteral("\b"), "\b"},
        {Qt::Key_Tab, {}, QStringLiteral("\t"), "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, QString(), "\t"},
        {Qt::Key_Escape, {}, QString(), "\x1b"},
        {Qt::Key_C, Qt::ControlModifier, QString(), "\x03"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1a"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, QString(), "\x1b"},
        {Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), ""},
        {Qt::Key_A, Qt::AltModifier, QStringLiteral("a"), ""},
        {Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"), ""},
        {Qt::Key_Delete, {}, QStringLiteral("\x7f"), ""},
        {Qt::Key_Right, {}, QString(), ""},
        {Qt::Key_F5, {}, QString(), ""},
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), ""},
        {Qt::Key_2, Qt::KeypadModifier, QStringLiteral("2"), "2"},
        {Qt::Key_unknown, {}, QStringLiteral("ab"), "ab"},
        {Qt::Key_Eacute, {}, QString(QChar(0xE9)), "\x82"}, // through code page 437
        {Qt::Key_unknown, {}, QString(QChar(0x20AC)), ""},   // no byte shows the euro sign
    };
    for (const Row& r : rows) {
        const QKeyEvent event(QEvent::KeyPress, r.key, r.mods, r.text);
        // Asks for the translation alone: nothing is sent or drawn, so one row cannot disturb the
        // next.
        EXPECT_EQ(TypedBytes(Parts(terminal).Keys(), event), r.bytes) << "key " << std::hex << r.key;
    }
}

TEST_F(KeyboardTest, QtAltLetterTypesNothingAndActsOnlyOnItsRealRelease)
{
    Receive(terminal, "hello");
    EXPECT_TRUE(Press(Qt::Key_D, Qt::AltModifier, QStringLiteral("d")));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hello");
    // While a key is held, some platforms report pairs of release and press marked as auto-repeat.
    // These are taken but must not fire the shortcut, so the text is still there two lines on.
    EXPECT_TRUE(QtRelease(Qt::Key_D, Qt::AltModifier, true)) << "an auto-repeat release";
    EXPECT_TRUE(Press(Qt::Key_D, Qt::AltModifier, QStringLiteral("d"), true));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hello");
    EXPECT_TRUE(QtRelease(Qt::Key_D, Qt::AltModifier));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "");
}

// Input methods and remote desktops let Alt go before the letter: the chord
// still acts on the letter's release, once; a later plain press and
// release of the letter is no chord.
TEST_F(KeyboardTest, QtAnAltChordActsWhicheverKeyIsReleasedFirst)
{
    struct Order {
        const char* what;
        bool altFirst;
    };
    for (const Order order : {Order{"Alt let go first", true}, Order{"the letter let go first", false}}) {
        SCOPED_TRACE(order.what);
        Receive(terminal, "hello");
        Press(Qt::Key_Alt, Qt::AltModifier);
        Press(Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
        // With Alt gone first, the letter's release carries no modifier at all, so the chord has
        // to be remembered from the press.
        if (order.altFirst) {
            QtRelease(Qt::Key_Alt);
            EXPECT_TRUE(QtRelease(Qt::Key_D)) << "taken: no other window sees a letter";
        } else {
            QtRelease(Qt::Key_D, Qt::AltModifier);
            QtRelease(Qt::Key_Alt);
        }
        EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "") << "Alt+D cleared the text";
        // ESC [ H puts the cursor at the top left, so the new text stands on row 1 whatever the
        // clearing did to the cursor.
        Receive(terminal, "\x1b[Hagain");
        // If the chord were still remembered, this plain release would clear the text again.
        QtRelease(Qt::Key_D);
        EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "again") << "the chord was forgotten with its release";
        // Empties the screen so that the second order starts from the same state as the first.
        Receive(terminal, "\x1b[2J\x1b[H");
    }
}

TEST_F(KeyboardTest, QtF10AndAltAreTakenSoNoMenuOpens)
{
    EXPECT_TRUE(Press(Qt::Key_F10));
    EXPECT_TRUE(QtRelease(Qt::Key_F10));
    EXPECT_TRUE(Press(Qt::Key_Alt, Qt::AltModifier));
    EXPECT_TRUE(QtRelease(Qt::Key_Alt));
    EXPECT_FALSE(QtRelease(Qt::Key_Q)) << "a letter's release is nobody's business";
}

TEST_F(KeyboardTest, QtTypingOfflineEchoesAndUpdatesLastKey)
{
    EXPECT_TRUE(Press(Qt::Key_H, {}, QStringLiteral("h")));
    EXPECT_TRUE(Press(Qt::Key_I, {}, QStringLiteral("i")));
    EXPECT_TRUE(Press(Qt::Key_Tab, {}, QStringLiteral("\t")));
    // After "hi" the cursor is in column 3, and TAB takes it to the stop in column 9. The 9 of
    // LastKey is another matter: it is the code of TAB.
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hi");
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 9);
    EXPECT_EQ(keyboard.LastKey, 9);
}

// --- online: what reaches the remote computer

class KeyboardOnlineTest : public KeyboardTest, public ::testing::WithParamInterface<Link> {
protected:
    // Refers to the terminal of the base class, which is built before this member.
    RemoteEnd remote{terminal};

    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a link
    // that did not come up.
    void SetUp() override { ASSERT_TRUE(remote.Connect(GetParam())); }
    // Returns just the bytes that went out because of the action, so checks can follow one another
    // without emptying anything between them.
    std::string Sent(const std::function<void()>& action) { return remote.SentBy(action); }
    // Types through the character event, without Qt. The cast to uint8_t keeps a byte such as 0xff
    // from turning negative where char is signed.
    std::string Typed(std::string_view bytes)
    {
        return Sent([&] {
            for (const char c : bytes)
                keyboard.FormKeyPress(static_cast<uint8_t>(c));
        });
    }
    // PastePos is 0 when no paste is running, so anything else proves the start. A failed ASSERT
    // leaves just this helper and not the test that called it.
    void StartPaste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        Release('P', false, true);
        ASSERT_NE(Parts(terminal).Paste().PastePos, 0);
    }
};

TEST_P(KeyboardOnlineTest, TypedCharactersGoOutUntranslated)
{
    EXPECT_EQ(Typed("a"), "a");
    EXPECT_EQ(Typed("\r"), "\r") << "Enter is CR alone";
    EXPECT_EQ(Typed("\b\t\x1b\x03"), "\b\t\x1b\x03");
    // The length is given because the text begins with a NUL: without it the view would be empty
    // and the check would prove nothing.
    EXPECT_EQ(Typed(std::string_view("\0\xff", 2)), std::string("\0\xff", 2));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "") << "no local echo with a link";
    EXPECT_EQ(keyboard.LastKey, 0xff);
}

TEST_P(KeyboardOnlineTest, EveryEditingKeySendsItsSequenceWhateverTheModifiers)
{
    const std::pair<int, const char*> qtRows[] = {
        {Qt::Key_PageUp, "\x1b[5~"}, {Qt::Key_PageDown, "\x1b[6~"}, {Qt::Key_End, "\x1b[4~"},
        {Qt::Key_Home, "\x1b[1~"},   {Qt::Key_Left, "\x1b[D"},      {Qt::Key_Up, "\x1b[A"},
        {Qt::Key_Right, "\x1b[C"},   {Qt::Key_Down, "\x1b[B"},      {Qt::Key_Insert, "\x1b[2~"},
        {Qt::Key_Delete, "\x7f"},
    };
    for (const auto mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier},
                            Qt::KeyboardModifiers{Qt::ControlModifier}, Qt::KeyboardModifiers{Qt::AltModifier}}) {
        for (const auto& row : qtRows) {
            const int key = row.first; // a lambda may not capture a structured binding under clang 14
            const char* const bytes = row.second;
            // Press and release happen inside one action, so the comparison also shows that the
            // release adds no second sequence. Delete is given the text Qt brings with it, which
            // must not go out as a further 0x7f.
            EXPECT_EQ(Sent([&] {
                          EXPECT_TRUE(Press(key, mods, key == Qt::Key_Delete ? QStringLiteral("\x7f") : QString()));
                          QtRelease(key, mods);
                      }),
                      bytes)
                << "Qt key " << std::hex << key << " modifiers " << mods.toInt();
        }
    }
}

TEST_P(KeyboardOnlineTest, EveryFunctionKeySendsOnReleaseFromThePlainOrShiftColumn)
{
    struct Row {
        int qtKey;
        const char* plain;
        const char* shift; // empty: Shift with this key sends nothing
    };
    // Shift has sequences of its own from F3 to F10. With F1, F2, F11 and F12 it sends nothing and
    // does not fall back to the plain column.
    const Row rows[] = {
        {Qt::Key_F1, "\x1b[11~", ""},          {Qt::Key_F2, "\x1b[12~", ""},
        {Qt::Key_F3, "\x1b[13~", "\x1b[25~"},  {Qt::Key_F4, "\x1b[14~", "\x1b[26~"},
        {Qt::Key_F5, "\x1b[15~", "\x1b[28~"},  {Qt::Key_F6, "\x1b[17~", "\x1b[29~"},
        {Qt::Key_F7, "\x1b[18~", "\x1b[31~"},  {Qt::Key_F8, "\x1b[19~", "\x1b[32~"},
        {Qt::Key_F9, "\x1b[20~", "\x1b[33~"},  {Qt::Key_F10, "\x1b[21~", "\x1b[34~"},
        {Qt::Key_F11, "\x1b[23~", ""},         {Qt::Key_F12, "\x1b[24~", ""},
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    for (const Row& r : rows) {
        // Qt numbers its function keys in sequence, so the distance from F1 plus 1 is the number
        // on the key.
        SCOPED_TRACE("F" + std::to_string(r.qtKey - Qt::Key_F1 + 1));
        EXPECT_EQ(Sent([&] { EXPECT_TRUE(Press(r.qtKey)); }), "") << "nothing on the press";
        // One press above is followed by several releases below: each real release sends by
        // itself, with no press needed before it. Alt and Ctrl leave the plain sequence as it is,
        // and Shift decides the column even together with Ctrl.
        EXPECT_EQ(Sent([&] { EXPECT_TRUE(QtRelease(r.qtKey)); }), r.plain);
        EXPECT_EQ(Sent([&] { QtRelease(r.qtKey, shift); }), r.shift) << "with Shift";
        EXPECT_EQ(Sent([&] { QtRelease(r.qtKey, Qt::AltModifier); }), r.plain) << "with Alt";
        EXPECT_EQ(Sent([&] { QtRelease(r.qtKey, Qt::ControlModifier); }), r.plain) << "with Ctrl";
        EXPECT_EQ(Sent([&] { QtRelease(r.qtKey, shift | Qt::ControlModifier); }), r.shift) << "with Shift+Ctrl";
    }
}

// The modes the remote program sets, received as it sends them: the arrows,
// the keypad and Enter follow them, the other keys keep their bytes.
TEST_P(KeyboardOnlineTest, KeysFollowTheModesTheProgramSet)
{
    // Sends a press and no release, which is enough for the keys used here because they act on the
    // press.
    const auto press = [&](int qtKey, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
        return Sent([&] { Press(qtKey, mods, text); });
    };
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    EXPECT_EQ(press(Qt::Key_Up), "\x1b[A");
    EXPECT_EQ(press(Qt::Key_7, keypad, QStringLiteral("7")), "7");
    // Two separate modes: ESC [ ? 1 h changes the arrows, ESC = the keypad. The keypad digits then
    // run from ESC O p for 0, so 7 is seven letters further on, at w.
    Receive(terminal, "\x1b[?1h\x1b=");
    EXPECT_EQ(press(Qt::Key_Up), "\x1bOA");
    EXPECT_EQ(press(Qt::Key_Down), "\x1bOB");
    EXPECT_EQ(press(Qt::Key_Right), "\x1bOC");
    EXPECT_EQ(press(Qt::Key_Left), "\x1bOD");
    EXPECT_EQ(press(Qt::Key_Home), "\x1b[1~") << "Home keeps its bytes in both modes";
    EXPECT_EQ(press(Qt::Key_PageDown), "\x1b[6~");
    EXPECT_EQ(press(Qt::Key_7, keypad, QStringLiteral("7")), "\x1bOw");
    EXPECT_EQ(press(Qt::Key_0, keypad, QStringLiteral("0")), "\x1bOp");
    EXPECT_EQ(press(Qt::Key_Enter, keypad, QStringLiteral("\r")), "\x1bOM");
    EXPECT_EQ(press(Qt::Key_Plus, keypad, QStringLiteral("+")), "\x1bOk");
    EXPECT_EQ(press(Qt::Key_Period, keypad, QStringLiteral(".")), "\x1bOn");
    EXPECT_EQ(press(Qt::Key_7, {}, QStringLiteral("7")), "7") << "the main keyboard's digits stay digits";
    // Takes both modes back and sets new-line mode, which changes Enter alone.
    Receive(terminal, "\x1b[?1l\x1b>\x1b[20h");
    EXPECT_EQ(press(Qt::Key_Up), "\x1b[A");
    EXPECT_EQ(press(Qt::Key_7, keypad, QStringLiteral("7")), "7");
    EXPECT_EQ(Typed("\r"), "\r\n") << "new-line mode: Enter is CR LF";
    // The operator's reset puts the keys back as well.
    Receive(terminal, "\x1b[?1h");
    // New-line mode is still on from above, so this reset has two modes to undo: the arrows return
    // to ESC [ A and Enter to a plain CR.
    Release('R', false, true);
    EXPECT_EQ(press(Qt::Key_Up), "\x1b[A");
    EXPECT_EQ(Typed("\r"), "\r");
}

// "Backspace sends DEL" from the menu, as the operator of a Linux board turns
// it on: Backspace is DEL, Ctrl+Backspace BS, Delete ESC [ 3 ~; off again,
// each key is as before. Stored as the choice is made.
TEST_P(KeyboardOnlineTest, BackspaceSendsDelWhileChosenAndDeleteThenSendsRemove)
{
    const auto press = [&](int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
        return Sent([&] { Press(qtKey, mods, text); });
    };
    // The off column is the byte that Qt's text already holds. The Ctrl+H row is the control: it
    // produces the same BS as Backspace but keeps it, since the choice belongs to the key and not
    // to the byte.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        const char* off;
        const char* on;
    } rows[] = {
        {Qt::Key_Backspace, {}, "\b", "\b", "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier, "\x7f", "\x7f", "\b"},
        {Qt::Key_Delete, {}, "\x7f", "\x7f", "\x1b[3~"},
        {Qt::Key_Delete, Qt::ShiftModifier, "\x7f", "\x7f", "\x1b[3~"},
        {Qt::Key_H, Qt::ControlModifier, "\b", "\b", "\b"},
    };
    // The first round checks the default without touching the menu, the second the choice, and the
    // third that turning it off brings the old bytes back.
    for (const bool on : {false, true, false}) {
        // The menu item is a toggle, so it is run just when the state differs from the one wanted.
        if (on != keyboard.BackspaceDel) {
            terminal.RunMenuCommand(MenuRowOf(MenuId::BackspaceDel), {});
            // Read from the store right after the command: the choice is written at once and not
            // when the program ends.
            EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("BackspaceDel")), on ? 1 : 0);
        }
        EXPECT_EQ(terminal.MenuNow().backspaceDel, on);
        for (const auto& r : rows)
            EXPECT_EQ(press(r.key, r.mods, QString::fromLatin1(r.text)), on ? r.on : r.off)
                << (on ? "on" : "off") << ", Qt key " << std::hex << r.key << " modifiers " << r.mods.toInt();
    }
}

TEST_P(KeyboardOnlineTest, HeldKeysRepeatEditingSequencesButSendAFunctionKeyOnce)
{
    // One real press and two repeats make three sequences; the releases between them add none.
    EXPECT_EQ(Sent([&] {
                  Press(Qt::Key_Right);
                  QtRelease(Qt::Key_Right, {}, true);
                  Press(Qt::Key_Right, {}, QString(), true);
                  QtRelease(Qt::Key_Right, {}, true);
                  Press(Qt::Key_Right, {}, QString(), true);
                  QtRelease(Qt::Key_Right);
              }),
              "\x1b[C\x1b[C\x1b[C");
    // The five repeated pairs send nothing, for a function key sends on its real release, and
    // there is one of those at the end.
    EXPECT_EQ(Sent([&] {
                  Press(Qt::Key_F5);
                  for (int i = 0; i < 5; ++i) {
                      QtRelease(Qt::Key_F5, {}, true);
                      Press(Qt::Key_F5, {}, QString(), true);
                  }
                  QtRelease(Qt::Key_F5);
              }),
              "\x1b[15~");
}

TEST_P(KeyboardOnlineTest, TabThroughQtSendsNine)
{
    // The byte 9 goes out once, and the key is reported as taken, so it is not left for moving the
    // focus.
    EXPECT_EQ(Sent([&] {
                  EXPECT_TRUE(Press(Qt::Key_Tab, {}, QStringLiteral("\t")));
                  QtRelease(Qt::Key_Tab);
              }),
              "\t");
    EXPECT_EQ(Sent([&] { Press(Qt::Key_A, Qt::AltModifier, QStringLiteral("a")); }), "") << "Alt+A types no a";
}

TEST_P(KeyboardOnlineTest, ARunningPasteSwallowsEveryKeyButLastKeyStillFollows)
{
    StartPaste(QStringLiteral("10 PRINT 1\n"));
    // Tries each way in: the character event, an editing key, a function key and a Qt press. A
    // byte slipped in here would land in the middle of the pasted text.
    EXPECT_EQ(Sent([&] {
                  keyboard.FormKeyPress('x');
                  keyboard.KeyDown(VK_UP);
                  Release(VK_F5);
                  Press(Qt::Key_Q, {}, QStringLiteral("q"));
              }),
              "");
    // LastKey is set even though the character is dropped. The q came last, after the x.
    EXPECT_EQ(keyboard.LastKey, 'q');
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "") << "no local echo either";

    Release('Z', false, true); // CANCEL paste
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 0);
    EXPECT_EQ(Typed("y"), "y");
}

TEST_P(KeyboardOnlineTest, AltRDuringAPasteStopsItAtOnceAndResetsTheScreen)
{
    remote.Send("\x1b[33mtext\x1b[5;20r\x1b[?9h\x1b[?1015h\x10PLOT 2,2\r");
    ASSERT_TRUE(Parts(terminal).Vt().MouseReporting);
    ASSERT_TRUE(Parts(terminal).Gfx().Visible);
    StartPaste(QStringLiteral("a long program\n"));
    // Left open across the reset and finished by ";3H" at the end of the test, which makes ESC [ 2
    // ; 3 H: row 2, column 3.
    remote.Send("\x1b[2"); // half a cursor-position sequence

    Release('R', false, true);
    // Position, size and buffer are all cleared, so nothing of the old paste is left to go on
    // with.
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 0);
    EXPECT_EQ(Parts(terminal).Paste().PasteSize, 0);
    EXPECT_TRUE(Parts(terminal).Paste().PasteBuffer.isEmpty());
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "");
    EXPECT_FALSE(Parts(terminal).Gfx().Visible);
    EXPECT_EQ(Parts(terminal).Gfx().Pixel(2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(Parts(terminal).Text().Attr.CurrentFg, Parts(terminal).Text().DefaultFg);
    EXPECT_EQ(Parts(terminal).Text().TopMargin, 1);
    EXPECT_EQ(Parts(terminal).Text().BottomMargin, 24);
    EXPECT_FALSE(Parts(terminal).Vt().MouseReporting);
    EXPECT_EQ(Parts(terminal).Vt().MouseMode, 0);
    // The reset is for the screen and the paste. It must not drop the connection, whose state
    // depends on which link this run uses.
    EXPECT_EQ(Parts(terminal).Status().LinkState, GetParam() == Link::Serial ? SerialOnline : NetworkOnline) << "the link stays";
    EXPECT_EQ(Typed("k"), "k") << "keys go out again at once";

    remote.Send(";3H");
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 2);
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 3);
}

TEST_P(KeyboardOnlineTest, WithTheCopyViewShownKeysSendNothingAndEnterOrEscLeavesIt)
{
    for (const int closer : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Enter)}) {
        // Opened anew on each round, because each of the three keys closes it at the end.
        terminal.OpenCopyView();
        EXPECT_EQ(Sent([&] {
                      // False leaves the event to the copy view, which needs the keys itself. The
                      // calls that go past Qt must do nothing either.
                      EXPECT_FALSE(Press(Qt::Key_A, {}, QStringLiteral("a")));
                      EXPECT_FALSE(Press(Qt::Key_Up));
                      EXPECT_FALSE(QtRelease(Qt::Key_F5));
                      keyboard.FormKeyPress('b');
                      keyboard.KeyDown(VK_DOWN);
                      Release(VK_F6);
                      Release('D', false, true);
                      EXPECT_FALSE(Press(closer, {}, QStringLiteral("\r")));
                  }),
                  "");
        EXPECT_TRUE(terminal.CopyViewShown());
        // Still at its starting value: neither the 'b' nor any earlier round has reached the
        // character event.
        EXPECT_EQ(keyboard.LastKey, 0) << "the character event stands still";
        EXPECT_EQ(Parts(terminal).Trace().Lines().size(), 0u);

        // The press of the closing key left the view open; its release closes it and is taken, so
        // the key has no effect on the terminal behind.
        EXPECT_EQ(Sent([&] { EXPECT_TRUE(QtRelease(closer)); }), "") << "no CR, no ESC";
        EXPECT_FALSE(terminal.CopyViewShown());
    }
}

TEST_P(KeyboardOnlineTest, AltLStopsTheLogAndAltPAltZStartAndCancelAPaste)
{
    QTemporaryDir dir;
    ASSERT_TRUE(Parts(terminal).Log().Start(dir.filePath(QStringLiteral("log.txt"))));
    EXPECT_EQ(Sent([&] { Release('L', false, true); }), "");
    EXPECT_FALSE(Parts(terminal).Log().Logging);

    QGuiApplication::clipboard()->setText(QStringLiteral("RUN\n"));
    Release('P', false, true);
    // The line end of the clipboard text is already turned into CR in the buffer. PastePos counts
    // from 1, which leaves 0 free to mean that no paste is running.
    EXPECT_EQ(Parts(terminal).Paste().PasteBuffer, QByteArray("RUN\r"));
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 1);
    Release('Z', false, true);
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 0);
}

// --- the "keyboard" submenu: line endings and local echo

TEST_P(KeyboardOnlineTest, EnterSendsTheChosenLineEndingAndTheRemoteNewLineModeStillMakesItCrLf)
{
    const auto enter = [&] {
        return Sent([&] {
            Press(Qt::Key_Return, {}, QStringLiteral("\r"));
            QtRelease(Qt::Key_Return);
        });
    };
    EXPECT_EQ(enter(), "\r") << "CR until the operator chooses";
    // LF and CR LF come before CR, so choosing CR is a real change back and not a repeat of the
    // default. The stored numbers are the ones the settings test at the end of the file reads in.
    const struct {
        MenuId item;
        const char* sent;
        int stored;
    } rows[] = {
        {MenuId::EnterLf, "\n", 1},
        {MenuId::EnterCrLf, "\r\n", 2},
        {MenuId::EnterCr, "\r", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(MenuRowOf(r.item).caption);
        terminal.RunMenuCommand(MenuRowOf(r.item), {});
        EXPECT_EQ(enter(), r.sent);
        // Goes through the character event and not through Qt, so the choice is shown to apply at
        // the lower level too, and to leave the a alone.
        EXPECT_EQ(Typed("a\r"), std::string("a") + r.sent) << "a typed CR is Enter too";
        EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("EnterSends")), r.stored);
        EXPECT_EQ(LookOf(MenuRowOf(r.item), terminal.MenuNow()).checked, true);
    }
    // The operator's choice and the remote side's mode are kept apart: 20h overrides the LF with
    // CR LF, and 20l uncovers the same LF without a new choice.
    terminal.RunMenuCommand(MenuRowOf(MenuId::EnterLf), {});
    Receive(terminal, "\x1b[20h");
    EXPECT_EQ(enter(), "\r\n") << "the remote side's new-line mode wins while it is set";
    Receive(terminal, "\x1b[20l");
    EXPECT_EQ(enter(), "\n");
    // The text Qt gives for Ctrl+Enter is already LF. It does not count as Enter, so even CR LF
    // would not replace it.
    EXPECT_EQ(Sent([&] { Press(Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\n")); }), "\n")
        << "Ctrl+Enter types LF whatever Enter sends";
}

TEST_P(KeyboardOnlineTest, LocalEchoDrawsWhatTheKeyboardSentButNeverAKeySequence)
{
    terminal.RunMenuCommand(MenuRowOf(MenuId::LocalEcho), {});
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("LocalEcho")), 1);
    const auto key = [&](int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
        Press(qtKey, mods, text);
        QtRelease(qtKey, mods);
    };
    const std::string sent = Sent([&] {
        key(Qt::Key_A, {}, QStringLiteral("a"));
        key(Qt::Key_B, {}, QStringLiteral("b"));
        key(Qt::Key_Backspace, {}, QStringLiteral("\b"));
        key(Qt::Key_C, {}, QStringLiteral("c"));
        key(Qt::Key_Tab, {}, QStringLiteral("\t"));
        key(Qt::Key_D, {}, QStringLiteral("d"));
        key(Qt::Key_Up, {}, QString());          // a key sequence: not drawn
        key(Qt::Key_F5, {}, QString());          // nor this one
        key(Qt::Key_C, Qt::ControlModifier, {}); // a control code: not drawn
        key(Qt::Key_Return, {}, QStringLiteral("\r"));
        // ESC [ 2 J typed: drawn as text, never through the interpreters
        key(Qt::Key_Escape, {}, QStringLiteral("\x1b"));
        // Qt's codes for these keys equal their ASCII values, so the sum yields the key of the
        // character itself: for '2' it is 0x41 + (0x32 - 0x41) = 0x32, which is Key_2.
        for (const char c : std::string("[2J"))
            key(Qt::Key_A + (c - 'A'), {}, QString(QLatin1Char(c)));
    });
    // Each key went out, including those that are not drawn: echo adds to the sending and takes
    // nothing from it.
    EXPECT_EQ(sent, "ab\bc\td\x1b[A\x1b[15~\x03\r\x1b[2J");
    const TextLayer& text = Parts(terminal).Text();
    // BS moves from column 3 to 2, where c replaces b. TAB then goes from column 3 to 9, which
    // leaves six blanks between c and d.
    EXPECT_EQ(ScreenRow(text, 1), "ac      d") << "BS stepped back over b, TAB went to column 9";
    EXPECT_EQ(ScreenRow(text, 2), "[2J") << "CR shown as CR LF";
    // The three characters [2J fill columns 1 to 3. The ESC before them took no cell, and as the
    // row above survived, the sequence was not carried out.
    EXPECT_EQ(text.CursorColumn, 4);
    EXPECT_TRUE(Parts(terminal).Ring().Empty()) << "never through the ring";
    EXPECT_TRUE(Parts(terminal).Trace().Lines().empty()) << "nor the interpreters";

    // What goes nowhere is not echoed: a paste owns the line.
    StartPaste(QStringLiteral("x"));
    keyboard.FormKeyPress('z');
    EXPECT_EQ(ScreenRow(text, 2), "[2J");

    // The same item switches echo off again, and the store follows with 0.
    terminal.RunMenuCommand(MenuRowOf(MenuId::LocalEcho), {});
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("LocalEcho")), 0);
}

TEST_P(KeyboardOnlineTest, AReceivedLfReturnsToColumnOneWhenChosenOrWhileTheRemoteSetsNewLineMode)
{
    const TextLayer& text = Parts(terminal).Text();
    // After "one" the cursor is in column 4, and LF moves it down in that column, so three blanks
    // stand before "two".
    remote.Send("one\ntwo");
    EXPECT_EQ(ScreenRow(text, 2), "   two") << "off by default: LF only moves down";
    terminal.RunMenuCommand(MenuRowOf(MenuId::LfNewLine), {});
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("LfNewLine")), 1);
    remote.Send("\nthree");
    EXPECT_EQ(ScreenRow(text, 3), "three");
    // The reset also clears the text and sends the cursor home, so a and b go to rows 1 and 2.
    Release('R', false, true); // the terminal reset keeps the operator's choice
    remote.Send("a\nb");
    EXPECT_EQ(ScreenRow(text, 2), "b");

    terminal.RunMenuCommand(MenuRowOf(MenuId::LfNewLine), {});
    // The cursor stands after the b on row 2, so c goes to column 2 and d, one row down, to column
    // 3.
    remote.Send("c\nd");
    EXPECT_EQ(ScreenRow(text, 3), "  d") << "off again";
    // The operator's choice is off at this point, so it is the remote side's mode alone that
    // brings the f to column 1.
    remote.Send("\x1b[20he\nf");
    EXPECT_EQ(ScreenRow(text, 4), "f") << "the remote side's new-line mode does the same";
}

TEST(KeyboardChoices, AreReadAtTheNextStartAndValuesOutOfRangeLeaveTheDefaults)
{
    // The first two rows hold valid values. The third goes just past the ranges: 3 after the
    // highest Enter rule, 2 and -1 around the flags' 0 and 1. The fourth holds words and an empty
    // value. Both bad rows must give CR, no new line and no echo.
    const struct {
        const char* enter;
        const char* lf;
        const char* echo;
        Keyboard::EnterRule rule;
        bool lfNewLine;
        bool localEcho;
    } rows[] = {
        {"2", "1", "1", Keyboard::EnterRule::CrLf, true, true},
        {"1", "0", "0", Keyboard::EnterRule::Lf, false, false},
        {"3", "2", "-1", Keyboard::EnterRule::Cr, false, false},
        {"lf", "yes", "", Keyboard::EnterRule::Cr, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.enter);
        TempSettings file;
        // Written as raw text, because the menu commands would not store values such as 3 or
        // "yes".
        file.WriteRaw(QByteArray("[General]\nEnterSends=") + r.enter + "\nLfNewLine=" + r.lf + "\nLocalEcho=" + r.echo +
                      "\n");
        // The file has to be complete before this line, as the choices are taken from it when the
        // terminal starts.
        StartedTerminal started(file);
        EXPECT_EQ(Parts(started.terminal).Keys().EnterSends, r.rule);
        EXPECT_EQ(Parts(started.terminal).Text().LfNewLine, r.lfNewLine);
        EXPECT_EQ(Parts(started.terminal).Keys().LocalEcho, r.localEcho);
    }
}

// Runs each online test twice, once for each link, so the bytes and effects must agree on both;
// LinkName supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(BothLinks, KeyboardOnlineTest, ::testing::Values(Link::Serial, Link::Network), LinkName);

} // namespace
