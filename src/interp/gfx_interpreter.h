// The second byte filter of the receive path: collects DLE ... CR graphics
// commands, draws them on the overlay, answers the size query, swallows the
// LF after a command, and passes every other byte, and every command it
// cannot use, on unchanged.
#pragma once

#include "base/short_string.h"

#include <cstdint>

class CommandTrace;
class GfxLayer;
class RemoteSender;

class GfxCommandInterpreter {
public:
    GfxCommandInterpreter(GfxLayer& gfx, CommandTrace& trace, RemoteSender& sender);

    // Consumes one byte from the VT filter; `out` becomes the bytes that pass on.
    void GfxInterpreter(uint8_t ch, ShortString& out);

    bool InCommand = false;
    ShortString CmdBuffer; // the open command, from its DLE
    bool LfPending = false;

private:
    // The command in CmdBuffer has ended with a CR: parse it and act on it.
    // False when it cannot be used; nothing is drawn then.
    bool Execute();
    void Pass();
    void Fail(ShortString& out);

    GfxLayer& gfx_;
    CommandTrace& trace_;
    RemoteSender& sender_;
};
