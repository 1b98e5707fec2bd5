#include "core/transfer_run.h"

#include <algorithm>
#include <cstdio>
#include <utility>

std::string TransferTitle(TransferKind kind, bool sending)
{
    const char* protocol = "raw";
    switch (kind) {
    case TransferKind::Xmodem: protocol = "XMODEM"; break;
    case TransferKind::Xmodem1K: protocol = "XMODEM-1K"; break;
    case TransferKind::Ymodem: protocol = "YMODEM"; break;
    case TransferKind::Zmodem: protocol = "ZMODEM"; break;
    case TransferKind::Raw: break;
    }
    return std::string(protocol) + (sending ? " send" : " receive");
}

TransferFigures FiguresOf(const std::string& title, const TransferProgress& progress, uint32_t now)
{
    TransferFigures figures;
    figures.title = title;
    figures.file = progress.fileName;
    if (progress.fileNumber > 1)
        figures.file += " (file " + std::to_string(progress.fileNumber) + ")";
    figures.bytes = std::to_string(progress.bytesDone);
    if (progress.bytesTotal >= 0) {
        figures.bytes += " of " + std::to_string(progress.bytesTotal);
        figures.percent = progress.bytesTotal == 0
                              ? 100
                              : int(std::min<int64_t>(100, progress.bytesDone * 100 / progress.bytesTotal));
    }
    figures.bytes += " bytes";
    figures.blocks = std::to_string(progress.blocks);
    figures.retries = std::to_string(progress.retries);
    const uint32_t ms = now - progress.startedAt;
    const double perSecond = ms > 0 ? double(progress.bytesDone) * 1000.0 / ms : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB/s", perSecond / 1000.0);
    figures.rate = text;
    if (perSecond > 0 && progress.bytesTotal >= progress.bytesDone) {
        const auto seconds = int64_t(double(progress.bytesTotal - progress.bytesDone) / perSecond + 0.5);
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
        figures.left = text;
    }
    return figures;
}

TransferRun::~TransferRun() = default;

bool TransferRun::Write(std::string_view bytes)
{
    if (linkFailed_)
        return false;
    unsent_.append(bytes);
    return Flush();
}

bool TransferRun::Flush()
{
    while (!unsent_.empty() && !linkFailed_) {
        const std::optional<size_t> taken = write_(unsent_);
        if (!taken)
            linkFailed_ = true;
        else if (*taken == 0)
            break; // the line is full: the rest goes on a later tick
        else
            unsent_.erase(0, std::min(*taken, unsent_.size()));
    }
    return !linkFailed_;
}

void TransferRun::Begin(std::string title, const Maker& make)
{
    if (transfer_)
        return; // one at a time: the menu offers no second
    unsent_.clear();
    linkFailed_ = false;
    transfer_ = make(*this, clock_);
    if (!transfer_)
        return;
    title_ = std::move(title);
    transfer_->Start();
    EndIfOver();
}

size_t TransferRun::BytesReceived(std::string_view bytes)
{
    if (!transfer_)
        return 0;
    const bool running = transfer_->Running();
    const size_t taken = transfer_->Feed(bytes);
    EndIfOver();
    // Once it has ended (though its last bytes may still be going out),
    // what comes after its end is the terminal's.
    return running && transfer_ && transfer_->Running() ? bytes.size() : taken;
}

void TransferRun::Tick()
{
    if (!transfer_)
        return;
    if (!Flush())
        transfer_->LinkLost();
    else
        transfer_->Tick();
    EndIfOver();
}

void TransferRun::Cancel()
{
    if (!transfer_)
        return;
    if (!transfer_->Running())
        unsent_.clear(); // over but for its last bytes, which the operator now stops
    transfer_->Cancel();
    EndIfOver();
}

void TransferRun::LinkLost()
{
    if (!transfer_)
        return;
    linkFailed_ = true; // nothing more goes out
    transfer_->LinkLost();
    EndIfOver();
}

uint32_t TransferRun::DueIn() const
{
    if (!transfer_)
        return 0;
    // Bytes waiting for the line go as soon as it takes them: a UART at
    // 115,200 baud empties its 4 KiB in a third of a second.
    return unsent_.empty() ? transfer_->TickDueIn() : std::min<uint32_t>(transfer_->TickDueIn(), 5);
}

void TransferRun::EndIfOver()
{
    if (!transfer_ || transfer_->Running())
        return;
    // Its last bytes (the end of a raw file, an ACK, a cancel, ZMODEM's
    // over-and-out) go out before the terminal has the link back, on the
    // ticks as the line takes them: never a wait for a slow line here.
    if (Flush() && !unsent_.empty())
        return;
    unsent_.clear(); // sent, or the link failed under them
    // Let go before the terminal hears it, so that what it does next (start
    // another, read Running) finds the run empty; the ended transfer lives
    // until the telling is over.
    const std::unique_ptr<Transfer> ended = std::move(transfer_);
    const std::string title = std::exchange(title_, {});
    if (OnEnded)
        OnEnded(*ended, title);
}
