// Transfers over a bad line: a relay between our side and lrzsz that spoils
// one byte in a thousand, loses a byte now and then, or stalls for 5 s.
// In every mode with a CRC (XMODEM-CRC, XMODEM-1K, YMODEM, ZMODEM) a
// transfer either arrives byte for byte by retries, or ends with an error
// that names the fix and leaves NAME.part: never a complete-looking file with
// wrong bytes. The 8-bit checksum of plain XMODEM may let a spoiled block
// through; the engines back to back on the fake clock count how often.
#include "core/zmodem_child.h"
#include "support/lrzsz_peer.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"
#include "transfer/transfer_messages.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;
namespace msg = transfer_messages;

namespace {

enum class Mode { XmodemCrc, Xmodem1K, Ymodem, Zmodem };
enum class Way { WeSend, WeReceive };
enum class Fault { Spoils, Drops, Stalls };

// lrzsz's program and arguments for each mode and way; a second's timeout
// (-t 10) where lrzsz's own would be ten.
struct Peer {
    const char* program;
    std::vector<std::string> args;
};

Peer PeerFor(Mode mode, Way way)
{
    const bool send = way == Way::WeSend;
    switch (mode) {
    case Mode::XmodemCrc: return send ? Peer{"rx", {"-t", "10", "-c", "got.bin"}} : Peer{"sx", {"--", "sent.bin"}};
    case Mode::Xmodem1K: return send ? Peer{"rx", {"-t", "10", "-c", "got.bin"}} : Peer{"sx", {"-k", "--", "sent.bin"}};
    case Mode::Ymodem: return send ? Peer{"rb", {"-t", "10"}} : Peer{"sb", {"--", "sent.bin"}};
    case Mode::Zmodem: return send ? Peer{"rz", {"-b", "-t", "10"}} : Peer{"sz", {"-b", "--", "sent.bin"}};
    }
    return {};
}

// The line toward the receiver spoiled as `fault` says. The answers coming
// back stay whole here: lrzsz's rb and rx wait ten seconds for the first
// block of a file before asking again, so a lost C costs ten seconds of real
// time. The fake-clock tests spoil both directions.
LineFaults FaultsOf(Fault fault, uint32_t seed)
{
    LineFaults faults;
    faults.seed = seed;
    faults.firstAt = 300; // in the first block: every case meets its fault
    switch (fault) {
    case Fault::Spoils: faults.corruptOneIn = 1000; break;
    case Fault::Drops: faults.dropOneIn = 5000; break;
    case Fault::Stalls:
        // Longer than any timeout of lrzsz's (a second with -t 10) or of
        // ours between the bytes of a block; the 5 s stall of the fake-clock
        // tests would cost too much real time here.
        faults.stallAfter = 600, faults.stallMs = 2500;
        break;
    }
    return faults;
}

struct Case {
    Mode mode;
    Way way;
    Fault fault;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const kModes[] = {"XmodemCrc", "Xmodem1K", "Ymodem", "Zmodem"};
    static const char* const kFaults[] = {"Spoils", "Drops", "Stalls"};
    return std::string(kModes[int(info.param.mode)]) + (info.param.way == Way::WeSend ? "_Send_" : "_Receive_") +
           kFaults[int(info.param.fault)];
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Mode mode : {Mode::XmodemCrc, Mode::Xmodem1K, Mode::Ymodem, Mode::Zmodem})
        for (const Way way : {Way::WeSend, Way::WeReceive})
            for (const Fault fault : {Fault::Spoils, Fault::Drops, Fault::Stalls})
                cases.push_back({mode, way, fault});
    return cases;
}

std::unique_ptr<Transfer> OursFor(Mode mode, Way way, const std::string& from, const std::string& into,
                                  TransferLink& link, Clock& clock)
{
    if (mode == Mode::Zmodem)
        return std::make_unique<ZmodemChild>(way == Way::WeSend ? std::vector{from} : std::vector<std::string>(),
                                             into, link, clock);
    if (way == Way::WeSend) {
        const BlockProtocol protocol = mode == Mode::XmodemCrc  ? BlockProtocol::Xmodem
                                       : mode == Mode::Xmodem1K ? BlockProtocol::Xmodem1K
                                                                : BlockProtocol::Ymodem;
        return std::make_unique<BlockSender>(protocol, std::vector{from}, link, clock);
    }
    return std::make_unique<BlockReceiver>(mode == Mode::Ymodem, into, "got.bin", link, clock);
}

// The errors a transfer over a bad line may end with: each names the fix.
bool NamesTheFix(const std::string& message)
{
    return message.find("the line is noisy") != std::string::npos ||
           message.find("the sides lost step") != std::string::npos ||
           message.find("the far side stopped") != std::string::npos || message.rfind(msg::CancelledByRemote(), 0) == 0;
}

class NoisyLine : public AgainstLrzszPrograms<Case> {};

// Modest files: lrzsz's receivers, and ours, wait for a second of quiet
// line after a spoiled block before they ask again, so each spoiled block
// costs a second of real time. At one byte in a thousand a 1K block is
// spoiled two times in three.
size_t FileSizeFor(Mode mode)
{
    switch (mode) {
    case Mode::XmodemCrc: return 2000;
    case Mode::Xmodem1K:
    case Mode::Ymodem: return 1100; // a 1K block and a short one
    case Mode::Zmodem: return 8 << 10;
    }
    return 0;
}

TEST_P(NoisyLine, ArrivesExactOrEndsNamedWithAPartFile)
{
    const auto [mode, way, fault] = GetParam();
    const std::string bytes = TestBytes(FileSizeFor(mode), uint32_t(int(mode) * 7 + int(fault)));
    const std::string oursDir = ours.path().toStdString(), theirsDir = theirs.path().toStdString();
    const std::string from = (way == Way::WeSend ? oursDir : theirsDir) + "/sent.bin";
    WriteFile(from, bytes);
    const Peer peer = PeerFor(mode, way);
    LrzszPeer remote(peer.program, peer.args, theirsDir);
    const bool weSend = way == Way::WeSend;
    const uint32_t seed = uint32_t(int(mode) * 100 + int(way) * 10 + int(fault)) * 2 + 4;
    LineRelay& line = remote.Through(weSend ? FaultsOf(fault, seed) : LineFaults{}, weSend ? LineFaults{} : FaultsOf(fault, seed));
    std::unique_ptr<Transfer> transfer = OursFor(mode, way, from, oursDir, remote.link, clock);
    remote.onStep = [] { QCoreApplication::processEvents(); };
    const int code = remote.Run(*transfer, clock, 30000); // a bound on a hang, with room for a loaded machine
    line.Stop();
    const LineRelay::Counts& toReceiver = weSend ? line.AToB() : line.BToA();
    SCOPED_TRACE("ours: " + transfer->Message() + "; lrzsz's exit code " + std::to_string(code) + "\n" +
                 remote.traffic);
    EXPECT_NE(code, -1) << "lrzsz did not end";
    EXPECT_FALSE(transfer->Running()) << "ours did not end";
    // The line did what it was set to: the case proves something.
    EXPECT_GT(toReceiver.corrupted + toReceiver.dropped + uint64_t(toReceiver.stalls), 0u);

    const bool xmodem = mode == Mode::XmodemCrc || mode == Mode::Xmodem1K;
    // XMODEM carries no length: the bytes, then SUB to the end of the last
    // block, whose length the sender chose.
    const auto arrived = [&](const std::string& got) {
        return xmodem ? got.size() < bytes.size() + 1024 && got.substr(0, bytes.size()) == bytes &&
                            got.find_first_not_of('\x1A', bytes.size()) == std::string::npos
                      : got == bytes;
    };
    if (weSend) {
        // lrzsz's receivers keep what they had under the name; what counts
        // is that both sides agree on the outcome, and a success is exact.
        if (transfer->State() == TransferState::Done) {
            EXPECT_EQ(code, 0);
            const std::string got = ReadFile(theirsDir + (xmodem ? "/got.bin" : "/sent.bin"));
            EXPECT_TRUE(arrived(got)) << got.size() << " bytes";
        } else {
            EXPECT_TRUE(NamesTheFix(transfer->Message()));
        }
        return;
    }
    const std::string saved = oursDir + (xmodem ? "/got.bin" : "/sent.bin");
    if (transfer->State() == TransferState::Done) {
        EXPECT_TRUE(arrived(ReadFile(saved))) << ReadFile(saved).size() << " bytes";
        EXPECT_FALSE(fs::exists(saved + ".part"));
    } else {
        EXPECT_TRUE(NamesTheFix(transfer->Message()));
        EXPECT_FALSE(fs::exists(saved)) << "a complete-looking file after a failure";
        if (mode != Mode::Zmodem) {
            EXPECT_NE(transfer->Message().find(msg::PartKept(fs::path(saved).filename().string() + ".part")),
                      std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, NoisyLine, ::testing::ValuesIn(Cases()), CaseName);

// How often a spoiled block gets through as good: many transfers back to
// back on the fake clock, a bit flipped in one byte of a thousand each way.
// A CRC-16 never lets one through here; the 8-bit sum does when two flips
// in one block cancel (the same bit, one up and one down), or a flip lands
// on the sum as well. The figure goes to the test's output and its XML.
TEST(NoisyLineMisses, ChecksumSometimesCrcNever)
{
    constexpr int kRuns = 200;
    constexpr size_t kSize = 16 << 10;
    const struct {
        const char* name;
        BlockProtocol protocol;
        bool checksum; // the receiver's C never reaches the sender: it falls back to NAK
    } kModes[] = {
        {"XMODEM checksum", BlockProtocol::Xmodem, true},
        {"XMODEM-CRC", BlockProtocol::Xmodem, false},
        {"XMODEM-1K", BlockProtocol::Xmodem1K, false},
        {"YMODEM", BlockProtocol::Ymodem, false},
    };
    for (const auto& mode : kModes) {
        int done = 0, wrong = 0, failed = 0;
        for (int run = 0; run < kRuns; ++run) {
            QTemporaryDir out, in;
            const std::string bytes = TestBytes(kSize, uint32_t(run + 1));
            const std::string path = out.path().toStdString() + "/f";
            WriteFile(path, bytes);
            TransferWire wire;
            std::mt19937 random(uint32_t(run) * 31 + 7);
            const auto spoil = [&](std::string b) {
                for (char& c : b)
                    if (random() % 1000 == 0)
                        c = char(c ^ (1 << (random() % 8)));
                return b;
            };
            wire.noiseToReceiver = spoil;
            wire.noiseToSender = [&](std::string b) {
                if (mode.checksum)
                    std::erase(b, 'C');
                return spoil(std::move(b));
            };
            const bool ymodem = mode.protocol == BlockProtocol::Ymodem;
            BlockSender sender(mode.protocol, {path}, wire.toReceiver, wire.clock);
            BlockReceiver receiver(ymodem, in.path().toStdString(), "f", wire.toSender, wire.clock);
            wire.Run(sender, receiver);
            ASSERT_FALSE(receiver.Running());
            if (receiver.State() != TransferState::Done) {
                ++failed;
                continue;
            }
            ++done;
            const std::string expected =
                ymodem ? bytes : WithXmodemPadding(bytes, mode.protocol == BlockProtocol::Xmodem1K);
            wrong += ReadFile(in.path().toStdString() + "/f") != expected;
        }
        const std::string figure = std::string(mode.name) + ": " + std::to_string(wrong) + " of " +
                                   std::to_string(done) + " complete transfers wrong, " + std::to_string(failed) +
                                   " of " + std::to_string(kRuns) + " ended in an error";
        std::printf("%s\n", figure.c_str());
        ::testing::Test::RecordProperty(mode.name, figure);
        EXPECT_GT(done, kRuns / 2) << figure << ": retries carry most through";
        if (mode.checksum)
            EXPECT_LT(wrong, done / 2) << figure;
        else
            EXPECT_EQ(wrong, 0) << figure;
    }
}

} // namespace
