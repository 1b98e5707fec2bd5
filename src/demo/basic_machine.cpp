/*
 * Feeds the BASIC interpreter from a stream of timed terminal bytes. Receive queues them with
 * their arrival tick, and Run takes them off and routes them by interpreter state: to the line
 * editor at Ready and Input, to Answered during the size and mouse waits, or to the transfer.
 * TakeKey draws on the same queue when a key is asked for. One escape decoder, whose state
 * outlives a call, serves all but the transfer. WakeAt mirrors the conditions in Run, so the two
 * must change together. Start comes first, since it sets the tick that pacing counts from.
 */
#include "demo/basic_machine.h"

#include "base/control_bytes.h"

#include <algorithm>
#include <charconv>

namespace {

// Decode keeps at most this many parameter bytes of a CSI sequence; one more ends the sequence
// unread.
constexpr size_t kLongestSequence = 32;
constexpr size_t kLongestAnswer = 32;

// Ticks wrap at 32 bits, so the signed difference decides: for a = 5 and b = 0xFFFFFFFE, a - b is
// 7 and a is later. This holds while the two are less than 2^31 apart.
bool Later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }
bool Reached(uint32_t now, uint32_t at) { return int32_t(now - at) >= 0; }

std::optional<int> Decimal(std::string_view text)
{
    // The whole text must be the number: empty text, "12x" and values too large for int give
    // nullopt. A leading minus passes, hence the sign test in ParseSize.
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "W, H" as the terminal answers the size query, at the end of what came.
bool ParseSize(std::string_view text, int& width, int& height)
{
    const size_t comma = text.rfind(',');
    if (comma == std::string_view::npos)
        return false;
    std::string_view w = text.substr(0, comma), h = text.substr(comma + 1);
    while (!h.empty() && h.front() == ' ')
        h.remove_prefix(1);
    // Stray bytes before the width are cut off: "x7,80, 24" splits at its last comma into "x7,80"
    // and "24", and the digits ending the first part are "80".
    const size_t digits = w.find_last_not_of("0123456789");
    w = digits == std::string_view::npos ? w : w.substr(digits + 1);
    const auto wv = Decimal(w), hv = Decimal(h);
    if (!wv || !hv || *wv < 0 || *hv < 0)
        return false;
    width = *wv;
    height = *hv;
    return true;
}

} // namespace

BasicMachine::BasicMachine(MachineOptions options)
    : options_(options), basic_(out_, *this, options.limits)
{
}

void BasicMachine::Start(uint32_t now)
{
    // Left at 0, freeAt_ would look later than a first tick above 2^31, and no typed byte would
    // come due until the clock wrapped.
    lastNow_ = freeAt_ = now;
    out_.Text("*** TARNWICK DEMO BASIC ***");
    out_.NewLine();
    out_.Text(std::to_string(basic_.Program().BytesFree()) + " BYTES FREE");
    out_.NewLine();
    out_.Text("TYPE DIR FOR THE BUILT-IN PROGRAMS, THEN LOAD \"GRAPHICS\" AND RUN");
    out_.NewLine();
    out_.NewLine();
    out_.Text("READY");
    out_.NewLine();
}

size_t BasicMachine::InputRoom() const
{
    if (basic_.Busy())
        return options_.inputQueue;
    return options_.inputQueue - std::min(queue_.size(), options_.inputQueue);
}

size_t BasicMachine::Receive(std::string_view bytes, uint32_t now)
{
    lastNow_ = now;
    if (Transferring()) {
        // The transfer's bytes, Ctrl+C among them: none is typed text.
        HandQueueToTransfer(now);
        basic_.TransferInput(bytes, now);
        return bytes.size();
    }
    size_t taken = 0;
    for (const char c : bytes) {
        const uint8_t byte = uint8_t(c);
        // Bytes after the Ctrl+C in the same batch are queued as usual and outlive the break,
        // because BreakIn pops only while interrupts are counted.
        if (basic_.Busy() && byte == kInterrupt) {
            // What was typed ahead goes with the program it was meant for.
            queue_.clear();
            interruptsQueued_ = 0;
            breakPending_ = true;
            ++taken;
            continue;
        }
        // At READY a short count tells the sender to keep the rest. While busy the loop goes on,
        // since a Ctrl+C may still follow among the lost bytes.
        if (queue_.size() >= options_.inputQueue) {
            if (!basic_.Busy())
                break;
            ++taken; // lost, as a full type-ahead buffer loses keys
            continue;
        }
        queue_.push_back({byte, now});
        // Counted so that a Ctrl+C typed ahead at READY, behind a RUN line, breaks the program as
        // soon as BreakDue sees it busy.
        if (byte == kInterrupt)
            ++interruptsQueued_;
        ++taken;
    }
    return taken;
}

void BasicMachine::Run(uint32_t now)
{
    lastNow_ = now;
    int budget = options_.stepsPerRun;
    while (budget > 0 && out_.Size() < options_.outputHighWater) {
        // Tested before any other work, so no further statement runs once a break is due.
        if (BreakDue()) {
            BreakIn();
            --budget;
            continue;
        }
        const BasicInterpreter::State state = basic_.Now();
        if (state == BasicInterpreter::State::Transfer && !queue_.empty()) {
            HandQueueToTransfer(now);
            --budget;
            continue;
        }
        if (state == BasicInterpreter::State::Ready || state == BasicInterpreter::State::Input) {
            if (!HandleDueByte(now))
                return;
            --budget;
            continue;
        }
        if (state == BasicInterpreter::State::SizeWait || state == BasicInterpreter::State::MouseWait) {
            // The terminal's answers are read as they come, without echo.
            while (!queue_.empty() && basic_.Now() == state && budget > 0) {
                Answered(Pop());
                --budget;
            }
            if (basic_.Now() == state) {
                basic_.Run(now, 1); // the size answer's time limit
                if (basic_.Now() == state)
                    return;
            }
            continue;
        }
        // The interpreter gets the remaining budget and the output limit, so one call can overrun
        // neither slice by much. Zero steps means nothing can proceed now, and looping again would
        // only spin.
        const int steps = basic_.Run(now, budget, options_.outputHighWater);
        if (steps == 0)
            return;
        budget -= steps;
    }
}

std::optional<uint32_t> BasicMachine::WakeAt() const
{
    if (out_.Size() >= options_.outputHighWater)
        return std::nullopt;
    if (BreakDue())
        return lastNow_;
    switch (basic_.Now()) {
    case BasicInterpreter::State::Ready:
    case BasicInterpreter::State::Input: {
        if (queue_.empty())
            return std::nullopt;
        // The same due time as in HandleDueByte; if they differed, the caller would wake too early
        // or too late.
        const uint32_t start = Later(queue_.front().at, freeAt_) ? queue_.front().at : freeAt_;
        return start + options_.echoMs;
    }
    case BasicInterpreter::State::SizeWait:
    case BasicInterpreter::State::MouseWait:
    case BasicInterpreter::State::Transfer:
        if (!queue_.empty())
            return lastNow_;
        return basic_.WakeAt();
    default:
        return basic_.WakeAt();
    }
}

bool BasicMachine::BreakDue() const { return breakPending_ || (basic_.Busy() && interruptsQueued_ > 0); }

void BasicMachine::BreakIn()
{
    // Drops everything up to and including the last queued Ctrl+C: from A ^C B ^C D only D stays,
    // as input for the prompt.
    while (interruptsQueued_ > 0)
        Pop();
    breakPending_ = false;
    line_.clear();
    lineTooLong_ = false;
    escape_ = 0;
    answer_.clear();
    basic_.Break();
}

bool BasicMachine::Transferring() const { return basic_.Now() == BasicInterpreter::State::Transfer; }

// What came after the XMODEM line, before the transfer began, is the
// transfer's too: a receiver that started at once has answered already.
void BasicMachine::HandQueueToTransfer(uint32_t now)
{
    std::string ahead;
    // Pop, rather than clearing the queue, keeps interruptsQueued_ right; a byte 3 is plain data
    // here.
    while (!queue_.empty())
        ahead += char(Pop());
    basic_.TransferInput(ahead, now);
}

uint8_t BasicMachine::Pop()
{
    // The queue must not be empty. interruptsQueued_ equals the number of Ctrl+C bytes in queue_,
    // and BreakIn relies on that to stop.
    const uint8_t byte = queue_.front().byte;
    queue_.pop_front();
    if (byte == kInterrupt)
        --interruptsQueued_;
    return byte;
}

bool BasicMachine::HandleDueByte(uint32_t now)
{
    if (queue_.empty())
        return false;
    const uint32_t start = Later(queue_.front().at, freeAt_) ? queue_.front().at : freeAt_;
    const uint32_t done = start + options_.echoMs;
    if (!Reached(now, done))
        return false;
    // Set to the due tick, not to `now`, so a late Run catches up: with echoMs 3, three bytes that
    // arrived at tick 100 on an idle machine are due at 103, 106 and 109, and a Run at 110 handles
    // all three.
    freeAt_ = done;
    Typed(Pop());
    return true;
}

void BasicMachine::Typed(uint8_t byte)
{
    if (Decode(byte) != Decoded::Byte)
        return; // key sequences and mouse reports have no place in a line
    // CR ends a line, and so does LF, except as the second half of CR LF.
    const bool lineEnd = byte == kCr || (byte == kLf && !afterCr_);
    // Read before afterCr_ is updated. CR LF ends one line, LF LF ends two, and CR LF LF also ends
    // two.
    const bool secondHalf = byte == kLf && afterCr_;
    afterCr_ = byte == kCr;
    if (lineEnd)
        EndOfLine();
    if (lineEnd || secondHalf)
        return;
    if (byte == kBs || byte == kDel) {
        // With nothing typed there is no rub-out, which would otherwise eat into the prompt.
        if (!line_.empty()) {
            line_.pop_back();
            out_.Rubout();
        }
        return;
    }
    if (byte == kInterrupt) {
        line_.clear();
        lineTooLong_ = false;
        out_.Text("^C");
        out_.NewLine();
        return;
    }
    const char c = byte == kTab ? ' ' : char(byte);
    // Bytes from 128 up fail one of the two tests whether char is signed (negative) or unsigned
    // (above '~').
    if (c < ' ' || c > '~')
        return; // other control bytes and bytes above 126 are not typed text
    if (line_.size() >= kLongestLine) {
        // The excess is neither stored nor echoed; the mark makes EndOfLine report an error
        // instead of passing on a cut line.
        lineTooLong_ = true;
        return;
    }
    line_ += c;
    out_.Text(std::string_view(&c, 1));
}

void BasicMachine::EndOfLine()
{
    out_.NewLine();
    const std::string line = std::exchange(line_, std::string());
    if (std::exchange(lineTooLong_, false)) {
        basic_.Report(BasicError::LineTooLong);
        return;
    }
    if (basic_.Now() == BasicInterpreter::State::Input)
        basic_.InputLine(line);
    else
        basic_.EnterLine(line);
}

void BasicMachine::Answered(uint8_t byte)
{
    const Decoded decoded = Decode(byte);
    if (decoded == Decoded::Click) {
        basic_.Click(clickColumn_, clickRow_);
        return;
    }
    if (decoded != Decoded::Byte || basic_.Now() != BasicInterpreter::State::SizeWait)
        return;
    if (byte != kCr) {
        if (answer_.size() < kLongestAnswer)
            answer_ += char(byte);
        return;
    }
    int width = 0, height = 0;
    // "80, 24" and a CR give SizeAnswer(80, 24). An answer that does not parse is dropped, and the
    // wait goes on until another CR or the time limit.
    if (ParseSize(answer_, width, height))
        basic_.SizeAnswer(width, height);
    answer_.clear();
}

int BasicMachine::TakeKey()
{
    while (!queue_.empty()) {
        const uint8_t byte = Pop();
        if (byte == kInterrupt) {
            // Pop has already uncounted this Ctrl+C, so the flag must carry the break to BreakDue
            // or it would be lost.
            breakPending_ = true;
            return -1;
        }
        if (Decode(byte) != Decoded::Byte)
            continue;
        if (byte == kCr || (byte >= ' ' && byte <= '~'))
            return byte;
    }
    return -1;
}

// Takes one byte at a time and keeps its place in escape_, so a sequence may be split across
// batches. The calls to itself come after escape_ is set to 0, so they go one level deep.
BasicMachine::Decoded BasicMachine::Decode(uint8_t byte)
{
    switch (escape_) {
    case 0:
        if (byte != kEsc)
            return Decoded::Byte;
        escape_ = 1;
        return Decoded::Swallowed;
    case 1:
        if (byte == '[') {
            escape_ = 2;
            sequence_.clear();
            return Decoded::Swallowed;
        }
        escape_ = 0;
        // A control byte after a lone ESC is itself again.
        return byte < ' ' ? Decode(byte) : Decoded::Swallowed;
    case 2:
        // An M straight after ESC [ opens an X10 report with three raw bytes to follow; after
        // parameters it is the final byte of an SGR or URXVT report.
        if (sequence_.empty() && byte == 'M') {
            escape_ = 3;
            return Decoded::Swallowed;
        }
        if (byte >= 0x20 && byte <= 0x3F && sequence_.size() < kLongestSequence) {
            sequence_ += char(byte);
            return Decoded::Swallowed;
        }
        escape_ = 0;
        if (byte >= 0x40 && byte <= 0x7E) {
            // SGR "<0;c;rM" and URXVT "32;c;rM" are left-button presses.
            const bool sgr = !sequence_.empty() && sequence_[0] == '<';
            const std::string_view fields = std::string_view(sequence_).substr(sgr ? 1 : 0);
            const size_t first = fields.find(';');
            const size_t second = first == std::string_view::npos ? first : fields.find(';', first + 1);
            if (byte != 'M' || second == std::string_view::npos)
                return Decoded::Swallowed;
            const auto button = Decimal(fields.substr(0, first));
            const auto column = Decimal(fields.substr(first + 1, second - first - 1));
            const auto row = Decimal(fields.substr(second + 1));
            // "<0;12;5" with a final M is a click at column 12, row 5, as is "32;12;5". A fourth
            // field makes the row fail in Decimal, so the report is swallowed.
            if (!button || !column || !row || *button != (sgr ? 0 : 32))
                return Decoded::Swallowed;
            clickColumn_ = *column;
            clickRow_ = *row;
            return Decoded::Click;
        }
        return byte < ' ' ? Decode(byte) : Decoded::Swallowed;
    default:
        // X10: button, column and row, each plus 32. A control byte is none
        // of them: a report cut short ends there, and the byte is itself
        // again (a Ctrl+C is heard whatever came before it).
        if (byte < ' ') {
            escape_ = 0;
            return Decode(byte);
        }
        // sequence_ is empty on entry, as state 3 is reached only from an empty one. Bytes 32, 44,
        // 37 give column 12, row 5; the uint8_t casts keep columns above 95 from turning negative.
        sequence_ += char(byte);
        if (sequence_.size() < 3)
            return Decoded::Swallowed;
        escape_ = 0;
        if (uint8_t(sequence_[0]) != 32)
            return Decoded::Swallowed;
        clickColumn_ = uint8_t(sequence_[1]) - 32;
        clickRow_ = uint8_t(sequence_[2]) - 32;
        return Decoded::Click;
    }
}
