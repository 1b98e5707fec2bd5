// The first byte filter of the receive path: collects ESC sequences, control
// strings and CSI sequences as a VT220 does, acts on the ones it knows
// (cursor, erase and editing, attributes, margins, modes, character sets,
// the alternate screen, answers), consumes the few it knows to need no
// effect, and passes every other byte, and every sequence it cannot use, on
// unchanged. docs/vt_sequences.md lists them all.
#pragma once

#include "base/control_bytes.h"
#include "base/remote_modes.h"
#include "base/short_string.h"
#include "screen/text_layer.h"

#include <cstdint>
#include <span>
#include <string_view>

class CommandTrace;
class RemoteSender;
class SequenceSink;

// What ESC 7 keeps for ESC 8: the cursor's cell and the whole pen.
struct SavedCursorSlot {
    int Column = -1; // -1: nothing saved
    int Row = -1;
    Pen Saved;
};

// A finished CSI sequence taken apart: ESC [ marker params intermediates final.
struct CsiSequence {
    char marker = 0;            // one of < = > ?, or 0
    std::string_view params;    // digits and semicolons (anything else fails its action)
    char intermediate = 0;      // the last of the bytes 0x20..0x2F, or 0
    char final = 0;             // 0x40..0x7E
};

// A sequence that is recognised and deliberately does nothing here, with the
// reason; the dispatch and the docs both read this table.
struct ConsumedSequence {
    const char* form;   // as docs/vt_sequences.md writes it
    const char* reason;
};

class VtSequenceInterpreter {
public:
    // `acted` hears of every sequence carried out.
    VtSequenceInterpreter(TextLayer& text, CommandTrace& trace, RemoteSender& sender, SequenceSink& acted);

    // Consumes one received byte; `out` becomes the bytes that pass on.
    void VtInterpreter(uint8_t ch, ShortString& out)
    {
        if (Step(ch, out) == FilterStep::PassedOn) {
            out.Bytes[0] = ch;
            out.Length = 1;
        }
    }
    // The same, leaving `out` alone while the byte passes on unchanged: plain
    // text, nearly all of the stream, costs one test, inline in the drain's loop.
    FilterStep Step(uint8_t ch, ShortString& out)
    {
        if (!InSequence && ch != kEsc) [[likely]]
            return FilterStep::PassedOn;
        Collect(ch, out);
        return FilterStep::Output;
    }

    // Step of each of `bytes` in turn while they are parameter bytes of an
    // open CSI sequence, each of which only joins it; how many were taken
    // (none unless such a sequence is open). The drain hands them over as a run.
    size_t TakeCsiParameters(const uint8_t* bytes, size_t count);
    // Whether TakeCsiParameters takes `ch` as its first byte.
    bool TakesCsiParameter(uint8_t ch) const
    {
        return InSequence && collecting_ == Collecting::Csi && !csiIntermediate_ && ch >= 0x30 && ch <= 0x3F;
    }

    // Everything the remote side set goes back to its start (ESC c and the
    // operator's reset): modes, character sets, tab stops, the alternate
    // screen, the pen and the margins. The caller clears the screen.
    void ResetRemoteState();

    bool InSequence = false;
    ShortString SeqBuffer; // the open sequence, from its ESC (a long string: its first bytes)
    SavedCursorSlot SavedCursor;
    bool MouseReporting = false;
    int MouseMode = 0; // 0 X10, 1 SGR, 2 URXVT
    RemoteModes Modes;

    // Longest control string (OSC, DCS ...) taken; a longer one is dropped.
    static constexpr int kStringLimit = 4096;
    // The named table of sequences consumed with no effect, with the reasons.
    static std::span<const ConsumedSequence> ConsumedNoEffect();

private:
    // The CSI, ESC and SGR tables (defined in the .cpp).
    struct Dispatch;
    enum class Collecting : uint8_t { Escape, Csi, String, StringEsc };

    void Collect(uint8_t ch, ShortString& out);
    void CollectString(uint8_t ch, ShortString& out);
    void FinishEscape(uint8_t ch, ShortString& out);
    void FinishCsi(ShortString& out);
    void Pass();
    void Fail(ShortString& out);
    void Open();
    std::string_view SequenceText() const; // the open sequence without its ESC

    // CSI actions; false rejects the sequence.
    using Csi = const CsiSequence&;
    bool CursorUp(Csi s);
    bool CursorDown(Csi s);
    bool CursorRight(Csi s);
    bool CursorLeft(Csi s);
    bool CursorPosition(Csi s);
    bool CursorColumnAbsolute(Csi s);
    bool CursorRowAbsolute(Csi s);
    bool EraseInDisplay(Csi s);
    bool EraseInLine(Csi s);
    bool EraseCharacters(Csi s);
    bool DeleteCharacters(Csi s);
    bool InsertCharacters(Csi s);
    bool InsertLines(Csi s);
    bool DeleteLines(Csi s);
    bool ScrollUp(Csi s);
    bool ScrollDown(Csi s);
    bool Repeat(Csi s);
    bool ClearTabStops(Csi s);
    bool SetMode(Csi s);
    bool ResetMode(Csi s);
    bool SelectGraphicRendition(Csi s);
    bool DeviceStatusReport(Csi s);
    bool DeviceAttributes(Csi s);
    bool SecondaryDeviceAttributes(Csi s);
    bool SetScrollRegion(Csi s);
    bool TitleStack(Csi s);
    bool NoEffect(Csi s);
    bool ApplyModes(Csi s, bool on);

    // The modes of CSI h and l.
    void MouseReportingMode(bool on);
    void PressReleaseMouseMode(bool on);
    void DragMouseMode(bool on);
    void AnyMotionMouseMode(bool on);
    void SgrMouseMode(bool on);
    void UrxvtMouseMode(bool on);
    void ApplicationCursorMode(bool on);
    void ColumnMode(bool on);
    void ReverseScreenMode(bool on);
    void OriginMode(bool on);
    void AutoWrapMode(bool on);
    void CursorVisibleMode(bool on);
    void FocusReportMode(bool on);
    void AlternateScreenMode(bool on);      // ? 47 and ? 1047
    void SaveCursorMode(bool on);           // ? 1048
    void AlternateScreenSaveMode(bool on);  // ? 1049
    void BracketedPasteMode(bool on);
    void InsertMode(bool on);
    void NewLineMode(bool on);
    void AcceptedMode(bool on);

    // ESC actions; none of them can be rejected.
    void SaveCursor();
    void RestoreCursor();
    void Index();
    void NextLine();
    void ReverseIndex();
    void SetTabStop();
    void ApplicationKeypad();
    void NormalKeypad();
    void FullReset();
    void ScreenAlignment();
    void NoEffectEsc();
    void G0Ascii();
    void G0Graphics();
    void G1Ascii();
    void G1Graphics();
    void G0Uk();
    void G1Uk();

    void MouseTracking(MouseEvents events, bool on);
    // CursorColumn with the pending-wrap column 81 counted as 80.
    int EraseColumn() const;
    // The cursor's row range: the margins in origin mode, else the screen.
    int FirstRow() const;
    int LastRow() const;
    void Home();

    TextLayer& text_;
    CommandTrace& trace_;
    RemoteSender& sender_;
    SequenceSink& acted_;
    Collecting collecting_ = Collecting::Escape;
    bool csiIntermediate_ = false;
    int stringLength_ = 0;
    bool originMode_ = false;
    SavedCursorSlot alternateSaved_; // ? 1049's and ? 1048's slot, apart from ESC 7's
};

// CSI parameter text helpers.
int ParamCount(std::string_view params);            // -1 when not digits and ';' only
int ParamValue(std::string_view params, int n);     // n from 1; 0 when missing/empty/too big
bool SingleParam(std::string_view params, int& value);
