// The demo BASIC machine as the terminal meets it: bytes in, bytes out, and
// the time. It works through a bounded input queue at the pace of a slow
// interpreter (each byte handled `echoMs` after the one before it), edits the
// typed line with echo, reads what the terminal sends back (key sequences,
// the size answer, mouse reports) and runs the interpreter in slices, so the
// server around it never waits on a program and Ctrl+C is always heard.
#pragma once

#include "demo/basic_interpreter.h"
#include "demo/basic_output.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

struct MachineOptions {
    uint32_t echoMs = 3;
    size_t inputQueue = 4096;       // bytes received and not yet handled
    size_t outputHighWater = 16384; // the machine stops while this much waits for the link
    int stepsPerRun = 4000;         // statements (or handled bytes) per Run
    BasicLimits limits;
};

class BasicMachine final : private KeySource {
public:
    static constexpr size_t kLongestLine = ProgramStore::kLongestLine;
    static constexpr uint8_t kInterrupt = 3; // Ctrl+C

    explicit BasicMachine(MachineOptions options = {});

    // Power on: the banner and READY.
    void Start(uint32_t now);

    // How many bytes Receive takes now. While a program runs that is always
    // a full queue's worth, so that Ctrl+C is read however much was typed
    // ahead (what does not fit is lost, as on a real machine); at READY it
    // is the room left, so that a sender is held back rather than dropped.
    size_t InputRoom() const;
    // Takes bytes from the terminal that arrived at `now`; returns how many.
    size_t Receive(std::string_view bytes, uint32_t now);
    // Does everything that is due at `now`, within one slice of work.
    void Run(uint32_t now);
    // The tick at which Run next has work without new input, if any. None
    // also while the output is full: the link's taking bytes is the event.
    std::optional<uint32_t> WakeAt() const;

    BasicOutput& Output() { return out_; }
    const BasicInterpreter& Interpreter() const { return basic_; }
    size_t QueuedInput() const { return queue_.size(); }
    const MachineOptions& Options() const { return options_; }

private:
    struct Queued {
        uint8_t byte;
        uint32_t at;
    };
    enum class Decoded { Byte, Swallowed, Click };

    int TakeKey() override;
    bool Transferring() const;
    void HandQueueToTransfer(uint32_t now);
    uint8_t Pop();
    bool BreakDue() const;
    void BreakIn();
    bool HandleDueByte(uint32_t now);
    void Typed(uint8_t byte);
    void EndOfLine();
    void Answered(uint8_t byte);
    Decoded Decode(uint8_t byte);

    MachineOptions options_;
    BasicOutput out_;
    BasicInterpreter basic_;

    std::deque<Queued> queue_;
    size_t interruptsQueued_ = 0;
    bool breakPending_ = false;
    uint32_t freeAt_ = 0; // when the machine is done with the last byte it handled
    uint32_t lastNow_ = 0;

    std::string line_;
    bool lineTooLong_ = false;
    bool afterCr_ = false;

    int escape_ = 0; // 0 none, 1 after ESC, 2 in a CSI sequence, 3 in an X10 mouse report
    std::string sequence_;
    int clickColumn_ = 0;
    int clickRow_ = 0;
    std::string answer_;
};
