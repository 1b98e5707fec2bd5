// The XMODEM and YMODEM engines against each other over a line that may
// spoil, drop or hold back bytes, on a fake clock: every timing rule of the
// protocols (the receiver's C and NAK, the sender's minute, ten retries) is
// seen by the tick at which it happens, with no waiting.
#include "base/xmodem_block.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"
#include "transfer/transfer_messages.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace msg = transfer_messages;

namespace {

struct Folders {
    QTemporaryDir out;
    QTemporaryDir in;
    std::string Out(const std::string& name) const { return out.path().toStdString() + "/" + name; }
    std::string In(const std::string& name) const { return in.path().toStdString() + "/" + name; }
    std::string InFolder() const { return in.path().toStdString(); }
    std::vector<std::string> Received() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(InFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Case {
    BlockProtocol protocol;
    size_t size;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const kNames[] = {"Xmodem", "Xmodem1K", "Ymodem"};
    return std::string(kNames[int(info.param.protocol)]) + "_" + std::to_string(info.param.size);
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ArrivesAsSent)
{
    const auto [protocol, size] = GetParam();
    Folders dirs;
    const std::string bytes = TestBytes(size, uint32_t(size));
    WriteFile(dirs.Out("prog.bin"), bytes);
    TransferWire wire;
    BlockSender sender(protocol, {dirs.Out("prog.bin")}, wire.toReceiver, wire.clock);
    const bool ymodem = protocol == BlockProtocol::Ymodem;
    BlockReceiver receiver(ymodem, dirs.InFolder(), "saved.bin", wire.toSender, wire.clock);
    wire.Run(sender, receiver);

    ASSERT_EQ(sender.State(), TransferState::Done) << sender.Message();
    ASSERT_EQ(receiver.State(), TransferState::Done) << receiver.Message();
    const std::string name = ymodem ? "prog.bin" : "saved.bin";
    EXPECT_EQ(dirs.Received(), std::vector<std::string>{name});
    const std::string got = ReadFile(dirs.In(name));
    const bool longBlocks = protocol == BlockProtocol::Xmodem1K;
    EXPECT_TRUE(got == (ymodem ? bytes : WithXmodemPadding(bytes, longBlocks))) << got.size() << " bytes arrived";
    EXPECT_EQ(receiver.SavedFiles(), std::vector<std::string>{dirs.In(name)});
    EXPECT_EQ(sender.Progress().bytesDone, int64_t(size));
    EXPECT_EQ(sender.Progress().retries, 0);
    // CRC, as the receiver asked first; 1K blocks only where they were chosen.
    const char first = wire.toReceiver.written[ymodem ? 133 : 0];
    if (size > 128 && protocol != BlockProtocol::Xmodem)
        EXPECT_EQ(first, char(xmodem::STX));
    else if (size > 0)
        EXPECT_EQ(first, char(xmodem::SOH));
}

std::vector<Case> RoundTripCases()
{
    std::vector<Case> cases;
    for (const BlockProtocol protocol : {BlockProtocol::Xmodem, BlockProtocol::Xmodem1K, BlockProtocol::Ymodem})
        for (const size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 1 << 20})
            if (size > 0 || protocol == BlockProtocol::Ymodem)
                cases.push_back({protocol, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::ValuesIn(RoundTripCases()), CaseName);

TEST(BlockTransfer, YmodemBatchOfThreeKeepsNamesAndLengths)
{
    Folders dirs;
    const std::vector<std::pair<std::string, size_t>> files = {{"a.bas", 0}, {"b.hex", 1025}, {"c.bin", 70000}};
    std::vector<std::string> paths;
    for (const auto& [name, size] : files) {
        WriteFile(dirs.Out(name), TestBytes(size, uint32_t(size) + 7));
        paths.push_back(dirs.Out(name));
    }
    TransferWire wire;
    BlockSender sender(BlockProtocol::Ymodem, paths, wire.toReceiver, wire.clock);
    BlockReceiver receiver(true, dirs.InFolder(), {}, wire.toSender, wire.clock);
    wire.Run(sender, receiver);
    ASSERT_EQ(sender.State(), TransferState::Done) << sender.Message();
    ASSERT_EQ(receiver.State(), TransferState::Done) << receiver.Message();
    EXPECT_EQ(dirs.Received(), (std::vector<std::string>{"a.bas", "b.hex", "c.bin"}));
    for (const auto& [name, size] : files)
        EXPECT_TRUE(ReadFile(dirs.In(name)) == ReadFile(dirs.Out(name))) << name;
    EXPECT_EQ(receiver.Progress().fileNumber, 3);
}

// The receiver's start: C at 0, 3 and 6 s, then NAK every 3 s, and after a
// minute of silence it gives up, naming the fix, with no file left behind.
TEST(BlockTransfer, ReceiverAsksForAMinuteThenNamesTheFix)
{
    Folders dirs;
    TransferWire wire;
    BlockReceiver receiver(false, dirs.InFolder(), "prog.bas", wire.toSender, wire.clock);
    const uint32_t start = wire.clock.Now();
    receiver.Start();
    std::vector<std::pair<uint64_t, char>> asked;
    while (receiver.Running() && wire.clock.MsSince(start) <= 70000) {
        for (const char c : wire.toSender.queued)
            asked.push_back({wire.clock.MsSince(start), c});
        wire.toSender.queued.clear();
        wire.clock.Advance(std::max<uint32_t>(1, receiver.TickDueIn()));
        receiver.Tick();
    }
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::make_pair(uint64_t(0), 'C'));
    EXPECT_EQ(asked[1], std::make_pair(uint64_t(3000), 'C'));
    EXPECT_EQ(asked[2], std::make_pair(uint64_t(6000), 'C'));
    ASSERT_EQ(asked.size(), 3u + 17u) << "NAKs from 9 s to 57 s";
    for (size_t i = 3; i < 20; ++i)
        EXPECT_EQ(asked[i], std::make_pair(uint64_t(3000 * i), char(xmodem::NAK))) << i;
    EXPECT_EQ(wire.clock.MsSince(start), 60000u);
    EXPECT_EQ(wire.toSender.queued, xmodem::CancelSequence());
    EXPECT_EQ(receiver.State(), TransferState::Failed);
    EXPECT_EQ(receiver.Message(), msg::NoSender());
    EXPECT_TRUE(dirs.Received().empty());
}

// A sender that knows no CRC ignores the Cs; the NAK after them gets
// checksum blocks, which arrive intact.
TEST(BlockTransfer, ChecksumWhenTheSenderIgnoresC)
{
    Folders dirs;
    const std::string bytes = TestBytes(300);
    WriteFile(dirs.Out("p"), bytes);
    TransferWire wire;
    wire.noiseToSender = [](std::string b) {
        std::erase(b, 'C');
        return b;
    };
    BlockSender sender(BlockProtocol::Xmodem1K, {dirs.Out("p")}, wire.toReceiver, wire.clock);
    BlockReceiver receiver(false, dirs.InFolder(), "p", wire.toSender, wire.clock);
    wire.Run(sender, receiver);
    ASSERT_EQ(receiver.State(), TransferState::Done) << receiver.Message();
    EXPECT_EQ(ReadFile(dirs.In("p")), WithXmodemPadding(bytes));
    // 128-byte blocks with one check byte: 1K blocks need CRC.
    ASSERT_GT(wire.toReceiver.written.size(), 133u);
    EXPECT_EQ(wire.toReceiver.written[0], char(xmodem::SOH));
    EXPECT_EQ(wire.toReceiver.written[132], char(xmodem::SOH));
}

TEST(BlockTransfer, SenderWaitsAMinuteForTheReceiver)
{
    Folders dirs;
    WriteFile(dirs.Out("p"), "10 PRINT 1\r");
    TransferWire wire;
    BlockSender sender(BlockProtocol::Xmodem, {dirs.Out("p")}, wire.toReceiver, wire.clock);
    const uint32_t start = wire.clock.Now();
    sender.Start();
    wire.clock.Advance(59999);
    sender.Tick();
    EXPECT_TRUE(sender.Running());
    EXPECT_EQ(sender.TickDueIn(), 1u);
    wire.clock.Advance(1);
    sender.Tick();
    EXPECT_EQ(wire.clock.MsSince(start), 60000u);
    EXPECT_EQ(sender.State(), TransferState::Failed);
    EXPECT_EQ(sender.Message(),
              "Nothing answered within 60 s: start the receive on the board first, e.g. XMODEM RECEIVE");
    EXPECT_EQ(wire.toReceiver.written, xmodem::CancelSequence());
}

TEST(BlockTransfer, UnreadableFileIsNamedBeforeAnythingIsSent)
{
    Folders dirs;
    TransferWire wire;
    BlockSender sender(BlockProtocol::Xmodem, {dirs.Out("missing.bas")}, wire.toReceiver, wire.clock);
    sender.Start();
    EXPECT_EQ(sender.State(), TransferState::Failed);
    EXPECT_EQ(sender.Message(), "Cannot read missing.bas: No such file or directory");
    EXPECT_TRUE(wire.toReceiver.written.empty());
}

TEST(BlockTransfer, UnwritableFolderIsNamedAtStart)
{
    TransferWire wire;
    BlockReceiver receiver(false, "/proc/no-such-folder", "p.bas", wire.toSender, wire.clock);
    receiver.Start();
    EXPECT_EQ(receiver.State(), TransferState::Failed);
    EXPECT_EQ(receiver.Message(), "Cannot write p.bas: /proc/no-such-folder: No such file or directory");
}

// Every block spoiled: the receiver asks ten times, gives up, tells the
// sender, and keeps nothing that looks complete.
TEST(BlockTransfer, TenFailedRetriesEndWithTheNamedErrorAndAPartFile)
{
    Folders dirs;
    WriteFile(dirs.Out("p"), TestBytes(5000));
    TransferWire wire;
    int blocks = 0;
    wire.noiseToReceiver = [&](std::string b) {
        if (b.size() > 100 && ++blocks > 2)
            b[b.size() / 2] ^= 0x40; // after two good blocks, every one spoiled
        return b;
    };
    BlockSender sender(BlockProtocol::Xmodem1K, {dirs.Out("p")}, wire.toReceiver, wire.clock);
    BlockReceiver receiver(false, dirs.InFolder(), "p", wire.toSender, wire.clock);
    wire.Run(sender, receiver);
    EXPECT_EQ(receiver.State(), TransferState::Failed);
    EXPECT_EQ(receiver.Message(), "Block 3 failed 10 times: the line is noisy or the rates differ"
                                  "; what arrived is kept in p.part");
    EXPECT_EQ(receiver.Progress().retries, 10);
    EXPECT_EQ(sender.State(), TransferState::Cancelled);
    EXPECT_EQ(sender.Message(), msg::CancelledByRemote());
    EXPECT_EQ(dirs.Received(), std::vector<std::string>{"p.part"});
    EXPECT_EQ(ReadFile(dirs.In("p.part")), ReadFile(dirs.Out("p")).substr(0, 2048));
}

// Cancel from either side, part way: both ends stop, the receiver keeps
// what it had as .part and says so.
TEST(BlockTransfer, CancelFromEitherSideEndsBoth)
{
    for (const bool senderCancels : {true, false}) {
        SCOPED_TRACE(senderCancels ? "sender cancels" : "receiver cancels");
        Folders dirs;
        WriteFile(dirs.Out("big.bin"), TestBytes(100000));
        TransferWire wire;
        std::unique_ptr<BlockSender> sender =
            std::make_unique<BlockSender>(BlockProtocol::Ymodem, std::vector{dirs.Out("big.bin")}, wire.toReceiver,
                                          wire.clock);
        BlockReceiver receiver(true, dirs.InFolder(), {}, wire.toSender, wire.clock);
        wire.onStep = [&](uint64_t) {
            if (receiver.Progress().bytesDone >= 10240 && receiver.Running() && sender->Running())
                senderCancels ? sender->Cancel() : receiver.Cancel();
        };
        wire.Run(*sender, receiver);
        EXPECT_EQ(sender->State(), TransferState::Cancelled);
        EXPECT_EQ(receiver.State(), TransferState::Cancelled);
        EXPECT_EQ((senderCancels ? receiver : static_cast<Transfer&>(*sender)).Message(),
                  msg::CancelledByRemote() + (senderCancels ? msg::PartKept("big.bin.part") : ""));
        EXPECT_EQ(dirs.Received(), std::vector<std::string>{"big.bin.part"});
    }
}

// A cancel at every point of a YMODEM file: before the receiver has asked,
// once block 0 is out, mid-file and once the EOT is out. Both ends stop on
// the fake clock, each says it was cancelled, and no complete-looking file is left.
TEST(BlockTransfer, CancelAtAnyPointEndsBothWithoutAWholeFile)
{
    enum class Point { BeforeStart, BlockZero, MidFile, AtEot };
    const struct {
        Point point;
        const char* name;
    } kPoints[] = {{Point::BeforeStart, "before the start"},
                   {Point::BlockZero, "after block 0"},
                   {Point::MidFile, "mid-file"},
                   {Point::AtEot, "at the EOT"}};
    for (const auto& [point, name] : kPoints) {
        for (const bool senderCancels : {true, false}) {
            SCOPED_TRACE(std::string(name) + (senderCancels ? ", sender cancels" : ", receiver cancels"));
            Folders dirs;
            WriteFile(dirs.Out("big.bin"), TestBytes(20000));
            TransferWire wire;
            BlockSender sender(BlockProtocol::Ymodem, {dirs.Out("big.bin")}, wire.toReceiver, wire.clock);
            BlockReceiver receiver(true, dirs.InFolder(), {}, wire.toSender, wire.clock);
            bool cancelled = false;
            wire.onStep = [&](uint64_t) {
                const std::string& sent = wire.toReceiver.written;
                const bool now = point == Point::BeforeStart                       ? true
                                 : point == Point::BlockZero                        ? !sent.empty()
                                 : point == Point::MidFile                          ? receiver.Progress().bytesDone >= 10240
                                 : !sent.empty() && sent.back() == char(xmodem::EOT);
                if (cancelled || !now)
                    return;
                cancelled = true;
                senderCancels ? sender.Cancel() : receiver.Cancel();
            };
            wire.Run(sender, receiver, 10 * 60 * 1000);
            EXPECT_TRUE(cancelled);
            EXPECT_FALSE(sender.Running());
            EXPECT_FALSE(receiver.Running());
            EXPECT_EQ(sender.State(), TransferState::Cancelled) << sender.Message();
            EXPECT_EQ(receiver.State(), TransferState::Cancelled) << receiver.Message();
            for (const std::string& file : dirs.Received())
                EXPECT_EQ(file, "big.bin.part");
        }
    }
}

// One end of an XMODEM transfer of a 5000-byte f.bin, with the test as the
// far side on `wire`.
std::unique_ptr<Transfer> OneXmodemEnd(bool sending, const Folders& dirs, TransferWire& wire)
{
    if (!sending)
        return std::make_unique<BlockReceiver>(false, dirs.InFolder(), "f.bin", wire.toSender, wire.clock);
    WriteFile(dirs.Out("f.bin"), TestBytes(5000));
    return std::make_unique<BlockSender>(BlockProtocol::Xmodem, std::vector{dirs.Out("f.bin")}, wire.toReceiver,
                                         wire.clock);
}

// lrzsz's programs empty their input just after each answer, so a cancel
// that meets an answer is said again, but only a moment later, where the
// emptying cannot take it; a few times at most, and the cancel is over once
// the far side has been quiet for a second.
TEST(BlockTransfer, ACancelIsSaidAgainAMomentAfterEachAnswerUntilTheLineIsQuiet)
{
    for (const bool senderCancels : {true, false}) {
        SCOPED_TRACE(senderCancels ? "sender cancels" : "receiver cancels");
        Folders dirs;
        TransferWire wire;
        const std::unique_ptr<Transfer> transfer = OneXmodemEnd(senderCancels, dirs, wire);
        const std::string& said = senderCancels ? wire.toReceiver.written : wire.toSender.written;
        transfer->Start();
        transfer->Feed(senderCancels ? "\x15" : "");
        transfer->Cancel();
        ASSERT_TRUE(said.ends_with(xmodem::CancelSequence()));
        const std::string answer = senderCancels ? "\x15" : std::string(1, char(xmodem::SOH));
        for (int repeat = 1; repeat <= CancelRepeat::kMostRepeats + 1; ++repeat) {
            SCOPED_TRACE("answer " + std::to_string(repeat));
            const size_t before = said.size();
            wire.clock.Advance(500);
            transfer->Feed(answer);
            transfer->Tick();
            EXPECT_EQ(said.size(), before) << "not into the far side's emptying";
            wire.clock.Advance(CancelRepeat::kAfterAnswerMs - 1);
            transfer->Tick();
            EXPECT_EQ(said.size(), before);
            wire.clock.Advance(1);
            transfer->Tick();
            if (repeat <= CancelRepeat::kMostRepeats)
                EXPECT_EQ(said.substr(before), xmodem::CancelSequence());
            else
                EXPECT_EQ(said.size(), before) << "said often enough";
            ASSERT_TRUE(transfer->Running());
        }
        wire.clock.Advance(CancelRepeat::kQuietMs - CancelRepeat::kAfterAnswerMs - 1);
        transfer->Tick();
        EXPECT_TRUE(transfer->Running());
        wire.clock.Advance(1);
        transfer->Tick();
        EXPECT_EQ(transfer->State(), TransferState::Cancelled);
    }
}

// A far side that never falls quiet (a board printing on, chosen by
// mistake) cannot keep a cancelled transfer, and with it the link, from
// the operator: over a few seconds after the cancel, whatever comes.
TEST(BlockTransfer, ACancelEndsInAFewSecondsThoughTheFarSideNeverFallsQuiet)
{
    for (const bool sending : {true, false}) {
        SCOPED_TRACE(sending ? "sending" : "receiving");
        Folders dirs;
        TransferWire wire;
        const std::unique_ptr<Transfer> transfer = OneXmodemEnd(sending, dirs, wire);
        transfer->Start();
        const uint32_t cancelledAt = wire.clock.Now();
        transfer->Cancel();
        while (transfer->Running() && wire.clock.MsSince(cancelledAt) < 60000) {
            wire.clock.Advance(std::min<uint32_t>(300, std::max<uint32_t>(1, transfer->TickDueIn())));
            transfer->Feed("23.5 C, 41 %\r\n");
            transfer->Tick();
        }
        EXPECT_EQ(transfer->State(), TransferState::Cancelled);
        EXPECT_LE(wire.clock.MsSince(cancelledAt), CancelRepeat::kLongestMs);
    }
}

// A sender that stopped and a line that goes on with noise (a board that
// fell back to its console, a line at the wrong rate): the receiver asks
// again on its own timing, counts its retries and ends with the named error,
// however the noise goes on.
TEST(BlockTransfer, EndlessNoiseAfterABlockEndsTheReceiveWithTheNamedError)
{
    const struct {
        const char* name;
        std::string noise; // a piece of it every 200 ms
    } kNoises[] = {
        {"text", "23.5 C, 41 %\r\n"},
        {"every byte value but CAN", [] {
             std::string bytes = TestBytes(700, 5);
             std::replace(bytes.begin(), bytes.end(), char(xmodem::CAN), 'x');
             return bytes;
         }()},
    };
    for (const auto& [name, noise] : kNoises) {
        SCOPED_TRACE(name);
        Folders dirs;
        TransferWire wire;
        BlockReceiver receiver(false, dirs.InFolder(), "f.bin", wire.toSender, wire.clock);
        receiver.Start();
        std::string block;
        xmodem::AppendBlock(block, 1, TestBytes(128), 128, true);
        receiver.Feed(block);
        ASSERT_EQ(receiver.Progress().blocks, 1);
        const uint32_t from = wire.clock.Now();
        while (receiver.Running() && wire.clock.MsSince(from) < 30 * 60 * 1000) {
            wire.clock.Advance(std::min<uint32_t>(200, std::max<uint32_t>(1, receiver.TickDueIn())));
            receiver.Feed(noise);
            receiver.Tick();
        }
        EXPECT_EQ(receiver.State(), TransferState::Failed);
        EXPECT_EQ(receiver.Message(),
                  "Block 2 failed 10 times: the line is noisy or the rates differ; what arrived is kept in f.bin.part");
        EXPECT_LE(wire.clock.MsSince(from), uint64_t(BlockReceiver::kMostRetries + 1) * BlockReceiver::kBlockWaitMs);
    }
}

// lrzsz's rb empties its input just after asking for a block 0: the header
// and the batch's end go a moment after the request, never into the emptying,
// and a request repeated meanwhile sends nothing twice.
TEST(BlockTransfer, YmodemBlockZeroGoesAMomentAfterItIsAskedFor)
{
    Folders dirs;
    WriteFile(dirs.Out("f.bin"), "x");
    TransferWire wire;
    BlockSender sender(BlockProtocol::Ymodem, {dirs.Out("f.bin")}, wire.toReceiver, wire.clock);
    sender.Start();
    for (const std::string& asked : {std::string("C"), std::string("CC")}) {
        const size_t before = wire.toReceiver.written.size();
        sender.Feed(asked);
        wire.clock.Advance(BlockSender::kHeaderDelayMs - 1);
        sender.Tick();
        EXPECT_EQ(wire.toReceiver.written.size(), before) << "not yet";
        wire.clock.Advance(1);
        sender.Tick();
        ASSERT_EQ(wire.toReceiver.written.size(), before + 133) << "block 0, once";
        EXPECT_EQ(wire.toReceiver.written.substr(before, 3), std::string("\x01\x00\xFF", 3));
        if (asked.size() == 2)
            break;
        // Block 0 taken; the file's one block, its EOT twice; then the end is asked for.
        sender.Feed(std::string(1, char(xmodem::ACK)) + "C");
        sender.Feed(std::string(1, char(xmodem::ACK)));
        sender.Feed(std::string(1, char(xmodem::NAK)));
        sender.Feed(std::string(1, char(xmodem::ACK)));
    }
    EXPECT_EQ(wire.toReceiver.written.substr(wire.toReceiver.written.size() - 130, 4), std::string(4, '\0'))
        << "the last block 0 is the empty one that ends the batch";
}

TEST(BlockTransfer, LinkLostMidFileKeepsThePart)
{
    Folders dirs;
    WriteFile(dirs.Out("p"), TestBytes(50000));
    TransferWire wire;
    BlockSender sender(BlockProtocol::Xmodem1K, {dirs.Out("p")}, wire.toReceiver, wire.clock);
    BlockReceiver receiver(false, dirs.InFolder(), "p", wire.toSender, wire.clock);
    wire.onStep = [&](uint64_t) {
        if (receiver.Progress().bytesDone >= 4096)
            wire.toSender.open = wire.toReceiver.open = false;
    };
    wire.Run(sender, receiver);
    EXPECT_EQ(sender.Message(), msg::LinkLost());
    EXPECT_EQ(receiver.Message(), msg::LinkLost() + msg::PartKept("p.part"));
    EXPECT_EQ(dirs.Received(), std::vector<std::string>{"p.part"});
}

// A line that spoils one byte in a thousand, drops one in ten thousand and
// now and then stalls for 5 s: with CRC every file either arrives exact or
// ends in a named error with only a .part file, never complete-looking and wrong.
TEST(BlockTransfer, NoisyLineNeverGivesAWrongCompleteFile)
{
    int exact = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        for (const BlockProtocol protocol : {BlockProtocol::Xmodem, BlockProtocol::Xmodem1K, BlockProtocol::Ymodem}) {
            Folders dirs;
            const std::string bytes = TestBytes(40000, seed);
            WriteFile(dirs.Out("f"), bytes);
            TransferWire wire;
            std::mt19937 random(seed);
            auto noise = [&](std::string b) {
                std::string out;
                for (const char c : b) {
                    const uint32_t r = random() % 20000;
                    if (r < 20)
                        out += char(c ^ (1 << (r % 8)));
                    else if (r < 22)
                        continue; // dropped
                    else
                        out += c;
                }
                if (random() % 500 == 0)
                    wire.clock.Advance(5000);
                return out;
            };
            wire.noiseToReceiver = noise;
            wire.noiseToSender = noise;
            const bool ymodem = protocol == BlockProtocol::Ymodem;
            BlockSender sender(protocol, {dirs.Out("f")}, wire.toReceiver, wire.clock);
            BlockReceiver receiver(ymodem, dirs.InFolder(), "f", wire.toSender, wire.clock);
            wire.Run(sender, receiver);
            SCOPED_TRACE(receiver.Message());
            if (receiver.State() == TransferState::Done) {
                EXPECT_TRUE(ReadFile(dirs.In("f")) ==
                            (ymodem ? bytes : WithXmodemPadding(bytes, protocol == BlockProtocol::Xmodem1K)));
                exact += protocol == BlockProtocol::Xmodem;
            } else {
                // A .part file, or none when not one block had come, or the
                // whole file when only YMODEM's end of batch was lost.
                EXPECT_FALSE(receiver.Running());
                const auto left = dirs.Received();
                if (!receiver.SavedFiles().empty())
                    EXPECT_TRUE(ReadFile(dirs.In("f")) == bytes);
                else
                    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"f.part"});
            }
            EXPECT_FALSE(sender.Running());
        }
    }
    // At one byte in a thousand a 1K block is spoiled two times in three, so
    // ten in a row happen now and then; 128-byte blocks always get through.
    EXPECT_EQ(exact, 12) << "retries carry every XMODEM-128 transfer through";
}

} // namespace
