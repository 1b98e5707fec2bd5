// The second byte filter of the receive path: collects DLE ... CR graphics
// commands, draws them on the overlay, answers the size query, swallows the
// LF after a command, and passes every other byte, and every command it
// cannot use, on unchanged.
#pragma once

#include "base/control_bytes.h"
#include "base/short_string.h"

#include <cstdint>

class CommandTrace;
class GfxLayer;
class RemoteSender;

class GfxCommandInterpreter {
public:
    GfxCommandInterpreter(GfxLayer& gfx, CommandTrace& trace, RemoteSender& sender);

    // Consumes one byte from the VT filter; `out` becomes the bytes that pass on.
    void GfxInterpreter(uint8_t ch, ShortString& out)
    {
        const FilterStep step = Step(ch, out);
        if (step == FilterStep::PassedOn) {
            out.Bytes[0] = ch;
            out.Length = 1;
        } else if (step == FilterStep::Held) {
            out.Clear();
        }
    }
    // The same, leaving `out` alone unless the step is Output: text outside
    // a command, and a byte inside one that neither ends it nor is an LF to
    // swallow, take no string at all, inline in the drain's loop.
    FilterStep Step(uint8_t ch, ShortString& out)
    {
        if (!InCommand) {
            if (ch != kDle && !(LfPending && ch == kLf)) [[likely]]
                return FilterStep::PassedOn;
        } else if (ch != kCr && ch != kLf && CmdBuffer.Length < kCommandLimit - 1) {
            CmdBuffer.Bytes[CmdBuffer.Length++] = ch;
            return FilterStep::Held;
        }
        Collect(ch, out);
        return FilterStep::Output;
    }

    bool InCommand = false;
    ShortString CmdBuffer; // the open command, from its DLE
    bool LfPending = false;

private:
    // A command is abandoned at this byte, counting its DLE, even if it is the CR.
    static constexpr uint8_t kCommandLimit = 251;

    void Collect(uint8_t ch, ShortString& out);
    // The command in CmdBuffer has ended with a CR: parse it and act on it.
    // False when it cannot be used; nothing is drawn then.
    bool Execute();
    void Pass();
    void Fail(ShortString& out);

    GfxLayer& gfx_;
    CommandTrace& trace_;
    RemoteSender& sender_;
};
