// Arbitrary bytes typed into the demo BASIC machine, with time passing in
// between. Whatever arrives, every part of the machine stays within its
// limits, each slice of work is short (the whole input is held to its time
// by the fuzzer's own limit), Ctrl+C (or CAN CAN, while an XMODEM transfer
// has the line) always brings READY back and the machine answers afterwards, LIST gives back lines that store the same
// program again, and every escape sequence and graphics command it sends is
// one the terminal acts on.
#include "demo/basic_machine.h"
#include "fuzz_support.h"
#include "support/terminal_rig.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// Bytes below this value are typed; the two above it move the clock. It
// followed by 0 is the byte itself, which XMODEM needs (the complement of
// block 1's number).
constexpr uint8_t kTimeByte = 0xFE;
constexpr size_t kJudgedOutput = 32768; // of each input, about, through the terminal
// Beyond the high-water mark one statement may still add its output: at
// most a line's worth of PRINT items of the longest string each.
constexpr size_t kOutputSlack = 256 * 256;

MachineOptions FuzzOptions(uint8_t first)
{
    MachineOptions options;
    options.echoMs = first % 4;
    options.inputQueue = 512;
    options.stepsPerRun = 300; // short slices keep each input fast
    options.limits.programBytes = 4096;
    return options;
}

void CheckLimits(const BasicMachine& m)
{
    const MachineOptions& o = m.Options();
    const BasicInterpreter& basic = m.Interpreter();
    Check(m.QueuedInput() <= o.inputQueue, "input queue within its size");
    Check(basic.Program().BytesUsed() <= o.limits.programBytes, "program within its bytes");
    Check(basic.VariableCount() <= o.limits.variables, "variables within their number");
    Check(basic.StringBytes() <= o.limits.stringBytes, "strings within their bytes");
    Check(basic.GosubDepth() <= o.limits.gosubDepth, "GOSUB nesting within its depth");
    Check(basic.ForDepth() <= o.limits.forDepth, "FOR nesting within its depth");
    Check(basic.Stored().All().size() <= o.limits.storedPrograms, "received programs within their number");
    for (const auto& [name, text] : basic.Stored().All())
        Check(StoredPrograms::NameAllowed(name) && text.size() <= 2 * o.limits.programBytes,
              "a received program has a name and a size a program has");
}

bool Transferring(const BasicMachine& m) { return m.Interpreter().Now() == BasicInterpreter::State::Transfer; }

// The listing, typed into a machine fresh from power-on, lists the same:
// except lines the editor cannot take again, LIST having put a blank after
// a number typed without one.
void CheckListingRoundTrip(const std::string& listing)
{
    std::string expected;
    for (size_t at = 0; at < listing.size();) {
        const size_t end = listing.find("\r\n", at) + 2;
        if (end - at - 2 <= BasicMachine::kLongestLine)
            expected += listing.substr(at, end - at);
        at = end;
    }
    BasicMachine again(MachineOptions{.echoMs = 0});
    again.Start(0);
    for (size_t at = 0; at < expected.size(); at += 256) {
        again.Receive(std::string_view(expected).substr(at, 256), 0);
        again.Run(0);
        again.Output().Take();
    }
    again.Run(0);
    Check(again.Interpreter().Program().Listing() == expected, "LIST stores the same program again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    static TerminalRig judge; // judges the machine's output
    Terminal& t = judge.terminal;
    Parts(t).Trace().Shown = true;
    BasicMachine machine(FuzzOptions(size > 0 ? data[0] : 0));
    uint32_t now = 0xFFFFF000u; // the tick counter wraps during long inputs
    machine.Start(now);

    std::string judged;
    // XMODEM's blocks are not for the screen: a terminal's own transfer
    // takes them. Judging stops at the first transfer.
    bool judging = true;
    auto slice = [&] {
        judging &= !Transferring(machine);
        const auto before = std::chrono::steady_clock::now();
        machine.Run(now);
        // Generous, as this machine's speed drifts: a slice is a fraction of
        // a millisecond unless something in it grows without bound.
        Check(std::chrono::steady_clock::now() - before < std::chrono::milliseconds(250), "a slice is short");
        CheckLimits(machine);
        Check(machine.Output().Size() <= machine.Options().outputHighWater + kOutputSlack, "output bounded");
        const std::string out = machine.Output().Take();
        // The terminal's answer to the size query, as it would send it.
        if (out.find("\x10?\r") != std::string::npos)
            machine.Receive("640, 288\r", now);
        // Whole pieces only: a sequence cut short would be left open in the
        // terminal for the next input.
        judging &= !Transferring(machine);
        if (judging && judged.size() < kJudgedOutput)
            judged += out;
    };

    for (size_t i = 1; i < size; ++i) {
        if (data[i] == kTimeByte && i + 1 < size && data[i + 1] != 0) {
            now += uint32_t(data[++i]) * 16;
            slice();
            continue;
        }
        const char byte = char(data[i]);
        if (data[i] == kTimeByte && i + 1 < size)
            ++i; // the 0 after it
        machine.Receive(std::string_view(&byte, 1), now);
        if (i % 16 == 0)
            slice();
    }
    slice();

    // Ctrl+C whenever something runs, and a little time: READY, with every
    // byte typed ahead handled, whatever those bytes started. A transfer is
    // cancelled as its far side would, with CAN CAN, and time enough for a
    // block cut short to be given up and the line to go quiet.
    for (int i = 0; i < 200 && (machine.Interpreter().Busy() || machine.QueuedInput() > 0); ++i) {
        const bool transferring = Transferring(machine);
        if (transferring)
            machine.Receive("\x18\x18", now);
        else if (machine.Interpreter().Busy())
            machine.Receive("\x03", now);
        now += transferring ? XmodemSession::kReportQuietMs + 100 : 20;
        slice();
    }
    Check(!machine.Interpreter().Busy() && machine.QueuedInput() == 0, "Ctrl+C or CAN CAN brings READY back");
    machine.Receive("\x03?1+1\r", now);
    std::string answer;
    for (int i = 0; i < 100 && answer.find("READY") == std::string::npos; ++i) {
        now += 10;
        machine.Run(now);
        answer += machine.Output().Take();
    }
    Check(answer.find(" 2 \r\nREADY\r\n") != std::string::npos, "the machine answers after Ctrl+C");

    CheckListingRoundTrip(machine.Interpreter().Program().Listing());

    // Through the terminal's interpreters: nothing it sent is refused.
    const uint64_t tracedBefore = Parts(t).Trace().LinesAppended();
    for (size_t at = 0; at < judged.size(); at += 4096) {
        PutInRing(Parts(t).Ring(), std::string_view(judged).substr(at, 4096));
        DrainTick(t);
    }
    const auto& lines = Parts(t).Trace().Lines();
    const uint64_t traced = Parts(t).Trace().LinesAppended() - tracedBefore;
    for (size_t k = lines.size() - std::min<size_t>(lines.size(), size_t(traced)); k < lines.size(); ++k)
        Check(lines[k].find("FAIL: ") == std::string::npos, "the terminal acts on every sequence and command");
    Parts(t).Text().TakeDirtyRows();
    Parts(t).Gfx().TakeDamage();

    return 0;
}
