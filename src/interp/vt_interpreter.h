// The first byte filter of the receive path: collects ESC sequences, acts on
// the ones it knows (cursor, erase, attributes, margins, mouse modes, cursor
// report) and passes every other byte, and every sequence it cannot use, on
// unchanged.
#pragma once

#include "base/control_bytes.h"
#include "base/short_string.h"
#include "screen/text_layer.h"

#include <cstdint>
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

    bool InSequence = false;
    ShortString SeqBuffer; // the open sequence, from its ESC
    SavedCursorSlot SavedCursor;
    bool MouseReporting = false;
    int MouseMode = 0; // 0 X10, 1 SGR, 2 URXVT

private:
    // The CSI, ESC and SGR tables (defined in the .cpp).
    struct Dispatch;

    void Collect(uint8_t ch, ShortString& out);
    void Pass();
    void Fail(ShortString& out);
    std::string_view SequenceText() const; // the open sequence without its ESC

    // CSI actions, given the parameter text; false rejects the sequence.
    bool CursorUp(std::string_view params);
    bool CursorDown(std::string_view params);
    bool CursorRight(std::string_view params);
    bool CursorLeft(std::string_view params);
    bool CursorPosition(std::string_view params);
    bool EraseInDisplay(std::string_view params);
    bool EraseInLine(std::string_view params);
    bool SetMode(std::string_view params);
    bool ResetMode(std::string_view params);
    bool SelectGraphicRendition(std::string_view params);
    bool DeviceStatusReport(std::string_view params);
    bool SetScrollRegion(std::string_view params);
    bool SetPrivateMode(std::string_view params, bool on);

    // The private modes.
    void MouseReportingMode(bool on);
    void SgrMouseMode(bool on);
    void UrxvtMouseMode(bool on);

    // ESC actions; none of them can be rejected.
    void SaveCursor();
    void RestoreCursor();
    void Index();
    void NextLine();
    void ReverseIndex();

    // CursorColumn with the pending-wrap column 81 counted as 80.
    int EraseColumn() const;

    TextLayer& text_;
    CommandTrace& trace_;
    RemoteSender& sender_;
    SequenceSink& acted_;
};

// CSI parameter text helpers.
int ParamCount(std::string_view params);            // -1 when not digits and ';' only
int ParamValue(std::string_view params, int n);     // n from 1; 0 when missing/empty/too big
bool SingleParam(std::string_view params, int& value);
