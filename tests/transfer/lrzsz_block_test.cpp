// XMODEM and YMODEM against lrzsz's own programs on the far end of a
// pseudo-terminal, both ways, for the sizes around every block boundary and
// a mebibyte holding every byte value. The real clock runs here, as the real
// peer keeps its own time; each run is bounded.
#include "support/lrzsz_peer.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

enum class Way { WeSend, WeReceive };

struct Peer {
    Way way;
    BlockProtocol protocol;
    const char* program;
    std::vector<std::string> args;
    const char* name;
    size_t largest = 1 << 20;
};

// What lrzsz runs as, for each row of ours. Its receivers now and then
// flush a block that a pty (which has no line delay) delivered before they
// were ready, and ask again after their timeout: a second, not their ten.
// That costs a 128-byte rx a minute for a mebibyte, so it takes 128 KiB,
// which holds every byte value as well.
const Peer kPeers[] = {
    {Way::WeSend, BlockProtocol::Ymodem, "rb", {"-t", "10"}, "YmodemToRb"},
    {Way::WeReceive, BlockProtocol::Ymodem, "sb", {}, "YmodemFromSb"},
    {Way::WeSend, BlockProtocol::Xmodem, "rx", {"-t", "10", "-c"}, "XmodemCrcToRx", 128 << 10},
    {Way::WeSend, BlockProtocol::Xmodem, "rx", {"-t", "10"}, "XmodemChecksumToRx", 128 << 10},
    {Way::WeSend, BlockProtocol::Xmodem1K, "rx", {"-t", "10", "-c"}, "Xmodem1KToRx"},
    {Way::WeReceive, BlockProtocol::Xmodem, "sx", {}, "XmodemFromSx"},
    {Way::WeReceive, BlockProtocol::Xmodem1K, "sx", {"-k"}, "Xmodem1KFromSx"},
};

struct Case {
    const Peer* peer;
    size_t size;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.peer->name) + "_" + std::to_string(info.param.size);
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Peer& peer : kPeers)
        for (const size_t size : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(1023),
                                  size_t(1024), size_t(1025), peer.largest})
            // XMODEM carries no length: an empty file cannot be told from none.
            if (size > 0 || peer.protocol == BlockProtocol::Ymodem)
                cases.push_back({&peer, size});
    return cases;
}

class AgainstLrzsz : public AgainstLrzszPrograms<Case> {};

TEST_P(AgainstLrzsz, ArrivesByteForByte)
{
    const Peer& peer = *GetParam().peer;
    const size_t size = GetParam().size;
    const std::string bytes = TestBytes(size, uint32_t(size) + 3);
    const bool ymodem = peer.protocol == BlockProtocol::Ymodem;
    const std::string oursDir = ours.path().toStdString(), theirsDir = theirs.path().toStdString();
    std::string got;
    if (peer.way == Way::WeSend) {
        WriteFile(oursDir + "/sent.bin", bytes);
        std::vector<std::string> args = peer.args;
        if (!ymodem)
            args.push_back("got.bin");
        LrzszPeer remote(peer.program, args, theirsDir);
        BlockSender sender(peer.protocol, {oursDir + "/sent.bin"}, remote.link, clock);
        EXPECT_EQ(remote.Run(sender, clock), 0) << remote.traffic;
        ASSERT_EQ(sender.State(), TransferState::Done) << sender.Message() << "\n" << remote.traffic;
        got = ReadFile(theirsDir + (ymodem ? "/sent.bin" : "/got.bin"));
    } else {
        WriteFile(theirsDir + "/sent.bin", bytes);
        std::vector<std::string> args = peer.args;
        args.insert(args.end(), {"--", "sent.bin"});
            LrzszPeer remote(peer.program, args, theirsDir);
        BlockReceiver receiver(ymodem, oursDir, "got.bin", remote.link, clock);
        EXPECT_EQ(remote.Run(receiver, clock), 0) << remote.traffic;
        ASSERT_EQ(receiver.State(), TransferState::Done) << receiver.Message() << "\n" << remote.traffic;
        got = ReadFile(oursDir + (ymodem ? "/sent.bin" : "/got.bin"));
    }
    if (ymodem) {
        EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << size;
    } else {
        // The bytes, then SUB up to the end of the last block.
        EXPECT_TRUE(got.substr(0, size) == bytes) << got.size() << " bytes of " << size;
        EXPECT_EQ(got.find_first_not_of('\x1A', size), std::string::npos);
        EXPECT_EQ(got.size() % 128, 0u);
        EXPECT_LT(got.size() - size, peer.protocol == BlockProtocol::Xmodem ? 128u : 1024u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgainstLrzsz, ::testing::ValuesIn(Cases()), CaseName);

class LrzszBatch : public AgainstLrzsz {};

TEST_F(LrzszBatch, ThreeFilesEachWay)
{
    const std::vector<std::pair<std::string, size_t>> files = {{"one.bas", 0}, {"two.hex", 1025}, {"three.bin", 300000}};
    for (const Way way : {Way::WeSend, Way::WeReceive}) {
        SCOPED_TRACE(way == Way::WeSend ? "to rb" : "from sb");
        QTemporaryDir from, to;
        std::vector<std::string> names, paths;
        for (const auto& [name, size] : files) {
            WriteFile(from.path().toStdString() + "/" + name, TestBytes(size, uint32_t(size)));
            names.push_back(name);
            paths.push_back(from.path().toStdString() + "/" + name);
        }
        std::unique_ptr<LrzszPeer> remote;
        std::unique_ptr<Transfer> transfer;
        if (way == Way::WeSend) {
            remote = std::make_unique<LrzszPeer>("rb", std::vector<std::string>{"-t", "10"}, to.path().toStdString());
            transfer = std::make_unique<BlockSender>(BlockProtocol::Ymodem, paths, remote->link, clock);
        } else {
            names.insert(names.begin(), "--");
            remote = std::make_unique<LrzszPeer>("sb", names, from.path().toStdString());
            transfer = std::make_unique<BlockReceiver>(true, to.path().toStdString(), "", remote->link, clock);
        }
        EXPECT_EQ(remote->Run(*transfer, clock), 0) << remote->traffic;
        ASSERT_EQ(transfer->State(), TransferState::Done)
            << transfer->Message() << ", file " << transfer->Progress().fileNumber << " at "
            << transfer->Progress().bytesDone;
        for (const auto& [name, size] : files)
            EXPECT_TRUE(ReadFile(to.path().toStdString() + "/" + name) ==
                        ReadFile(from.path().toStdString() + "/" + name))
                << name;
    }
}

// Our cancel part way through a large file ends lrzsz's side too, either
// way, with no hang, and no complete-looking file at the receiver. (A cancel
// from lrzsz's side is the CAN CAN of the back-to-back tests: its programs
// send none when stopped by a signal.)
TEST_F(LrzszBatch, OurCancelEndsLrzsz)
{
    for (const Way way : {Way::WeSend, Way::WeReceive}) {
        SCOPED_TRACE(way == Way::WeSend ? "to rb" : "from sb");
        QTemporaryDir from, to;
        WriteFile(from.path().toStdString() + "/big.bin", TestBytes(4 << 20));
        std::unique_ptr<LrzszPeer> remote;
        std::unique_ptr<Transfer> transfer;
        if (way == Way::WeSend) {
            remote = std::make_unique<LrzszPeer>("rb", std::vector<std::string>{"-t", "10"}, to.path().toStdString());
            transfer = std::make_unique<BlockSender>(BlockProtocol::Ymodem,
                                                     std::vector{from.path().toStdString() + "/big.bin"},
                                                     remote->link, clock);
        } else {
            remote = std::make_unique<LrzszPeer>("sb", std::vector<std::string>{"--", "big.bin"},
                                                 from.path().toStdString());
            transfer = std::make_unique<BlockReceiver>(true, to.path().toStdString(), "", remote->link, clock);
        }
        remote->onStep = [&] {
            if (transfer->Running() && transfer->Progress().bytesDone > 100000)
                transfer->Cancel();
        };
        const int code = remote->Run(*transfer, clock, 50000);
        EXPECT_NE(code, 0);
        EXPECT_NE(code, -1) << "lrzsz did not end\n" << remote->traffic;
        EXPECT_EQ(transfer->State(), TransferState::Cancelled);
        EXPECT_EQ(transfer->Message(), "The transfer was cancelled" +
                                           std::string(way == Way::WeReceive ? "; what arrived is kept in big.bin.part" : ""));
        if (way == Way::WeReceive)
            EXPECT_FALSE(fs::exists(to.path().toStdString() + "/big.bin"));
    }
}

} // namespace
