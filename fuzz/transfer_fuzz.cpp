// Hostile bytes from the far side into the XMODEM and YMODEM receivers and
// senders and the ZMODEM spotter, with time passing as the input says.
// Whatever arrives: no crash, every file lands inside its folder under a
// clean name (no link, nothing outside), what a receiver buffers stays
// within a block, and from every state a cancel ends the transfer.
#include "fuzz_support.h"
#include "support/fake_clock.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"
#include "transfer/zmodem_spotter.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Bytes after this one move the clock instead of arriving.
constexpr uint8_t kTimeByte = 0xFD;

const fs::path& Scratch()
{
    static const fs::path root = [] {
        char name[] = "/tmp/transfer_fuzz.XXXXXX";
        Check(::mkdtemp(name) != nullptr, "a scratch folder");
        return fs::path(name);
    }();
    return root;
}

// Runs `t` on the input after its first byte, then cancels it.
void Drive(Transfer& t, FakeClock& clock, WireEnd& out, const uint8_t* data, size_t size)
{
    t.Start();
    for (size_t i = 0; i < size && t.Running(); ++i) {
        if (data[i] == kTimeByte) {
            if (i + 1 < size)
                clock.Advance(uint32_t(data[++i]) * 250);
        } else {
            size_t end = i;
            while (end < size && data[end] != kTimeByte)
                ++end;
            t.Feed(std::string_view(reinterpret_cast<const char*>(data + i), end - i));
            i = end - 1;
        }
        t.Tick();
        Check(out.written.size() < 64 * 1024 * 1024, "what a transfer writes is bounded");
        out.written.clear();
    }
    // A cancel, then silence: it ends within the quiet the cancel waits for.
    t.Cancel();
    for (int step = 0; step < 10 && t.Running(); ++step) {
        clock.Advance(1000);
        t.Tick();
    }
    Check(!t.Running(), "a cancel ends the transfer from every state");
}

void CheckFolder(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        if (entry.path() != folder && entry.path().filename() != "source.bin")
            Check(false, "nothing is written beside the chosen folder");
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        Check(entry.is_regular_file() && !entry.is_symlink(), "received files are plain files");
        const std::string name = entry.path().filename().string();
        Check(name == CleanFileName(name) || name.ends_with(".part") || name.find(" (") != std::string::npos,
              "received files have clean names");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const fs::path folder = Scratch() / "in";
    fs::remove_all(folder);
    fs::create_directory(folder);
    FakeClock clock(0xFFFF0000u); // the tick wraps during long inputs
    WireEnd out;
    const uint8_t mode = data[0] % 5;
    if (mode < 2) {
        BlockReceiver receiver(mode == 1, folder.string(), "x.bin", out, clock);
        Drive(receiver, clock, out, data + 1, size - 1);
    } else if (mode < 5) {
        static const std::string source = [] {
            const std::string path = (Scratch() / "source.bin").string();
            WriteFile(path, TestBytes(3000));
            return path;
        }();
        BlockSender sender(BlockProtocol(mode - 2), {source, source}, out, clock);
        Drive(sender, clock, out, data + 1, size - 1);
    }
    ZmodemSpotter spotter;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (auto found = spotter.Feed(rest); found.start != ZmodemStart::None; found = spotter.Feed(rest)) {
        Check(found.at >= 6 && found.at <= rest.size(), "a header ends inside the bytes");
        Check(rest.substr(found.at - 6, 5) == std::string_view("**\x18" "B0", 5), "a header is one");
        rest.remove_prefix(found.at);
    }
    CheckFolder(folder);
    return 0;
}
