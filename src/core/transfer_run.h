// The one file transfer the terminal runs at a time. It owns the transfer,
// hands it the data bytes the link received and the clock's ticks, and
// writes what the transfer sends through the terminal's link. Once the
// transfer has ended, the terminal hears how, and the run is empty again:
// the link is the terminal's once more.
#pragma once

#include "base/sinks.h"
#include "transfer/transfer.h"

#include <functional>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

class Clock;

// What the "file transfer" rows start; a row's value.
enum class TransferKind : uint8_t { Xmodem, Xmodem1K, Ymodem, Zmodem, Raw };
// "XMODEM send", "YMODEM receive", "raw send": the name the status line's
// hint and the progress window give a transfer.
std::string TransferTitle(TransferKind kind, bool sending);

// lrzsz's programs, which ZMODEM runs; whether both are there.
inline constexpr const char* kLrzszSz = "/usr/bin/sz";
inline constexpr const char* kLrzszRz = "/usr/bin/rz";
bool ZmodemAvailable();

// The progress window's lines, worked out from a transfer's progress.
struct TransferFigures {
    std::string title;
    std::string file;    // "name (2 of 3)"
    std::string bytes;   // "1536 of 4096 bytes", or "1536 bytes" while the total is unknown
    std::string blocks;
    std::string retries;
    std::string rate;    // "11.2 kB/s"
    std::string left;    // "0:42", or "" while it cannot be told
    int percent = -1;    // 0..100; -1 while the total is unknown
};
TransferFigures FiguresOf(const std::string& title, const TransferProgress& progress, uint32_t now);

class TransferRun final : public ReceivedBytesSink, private TransferLink {
public:
    // Writes to the link what it takes now, without waiting: how many bytes
    // it took, nothing once the link has failed.
    using LinkWrite = std::function<std::optional<size_t>(std::string_view bytes)>;
    // What a transfer's writes may leave waiting for a slow line: a few 1K
    // blocks. Streaming senders are held back by Room() before it fills.
    static constexpr size_t kUnsentLimit = 16 << 10;
    using Maker = std::function<std::unique_ptr<Transfer>(TransferLink& link, Clock& clock)>;

    TransferRun(Clock& clock, LinkWrite write) : clock_(clock), write_(std::move(write)) {}
    ~TransferRun() override;

    // Builds the transfer with this run's link and clock and starts it;
    // `title` names it for the status line and the progress window.
    void Begin(std::string title, const Maker& make);
    bool Running() const { return transfer_ != nullptr; }
    const std::string& Title() const { return title_; }
    // The running transfer, for its progress; null when none runs.
    const Transfer* Current() const { return transfer_.get(); }

    // The bytes up to a transfer's end; those after it (the board's next
    // prompt, in the same read as its last ACK) are the terminal's.
    size_t BytesReceived(std::string_view bytes) override;
    void Tick();
    void Cancel();
    void LinkLost();
    // Milliseconds until Tick has work; only while running.
    uint32_t DueIn() const;

    // Told once, as a transfer ends, while it can still be looked at.
    std::function<void(const Transfer& ended, const std::string& title)> OnEnded;

private:
    // A transfer's write never waits for the line: what the link does not
    // take now waits here, in order, and goes on the next tick.
    bool Write(std::string_view bytes) override;
    size_t Room() const override { return kUnsentLimit - std::min(kUnsentLimit, unsent_.size()); }
    bool AllSent() const override { return unsent_.empty(); }
    // Hands the link what it takes now; false once it has failed.
    bool Flush();
    // After every call into the transfer: an ended one is told and let go.
    void EndIfOver();

    Clock& clock_;
    LinkWrite write_;
    std::unique_ptr<Transfer> transfer_;
    std::string title_;
    std::string unsent_;
    bool linkFailed_ = false;
};
