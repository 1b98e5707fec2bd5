// The ZMODEM start headers are found wherever they fall in the received
// bytes, split across reads, after stray stars, and in what lrzsz's own sz
// and rz send as they start on a board's console.
#include "support/lrzsz_peer.h"
#include "transfer/zmodem_spotter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ZmodemSpotter, FindsTheStartHeadersInAnyStream)
{
    const struct {
        std::string bytes;
        ZmodemStart start;
        size_t at;
    } kCases[] = {
        {"rz\r**\x18" "B00000000000000\r\x8a\x11", ZmodemStart::RemoteSends, 9},
        {"**\x18" "B0100000023be50\r\x8a\x11", ZmodemStart::RemoteReceives, 6},
        {"***\x18" "B00", ZmodemStart::RemoteSends, 7},
        {"*\x18" "B00 **B00 **\x18" "C00 **\x18" "B02", ZmodemStart::None, 0},
        {"**\x18" "B**\x18" "B01", ZmodemStart::RemoteReceives, 10},
        {"plain text, a ** b", ZmodemStart::None, 0},
    };
    for (const auto& c : kCases) {
        ZmodemSpotter whole;
        const auto found = whole.Feed(c.bytes);
        EXPECT_EQ(found.start, c.start) << c.bytes;
        EXPECT_EQ(found.at, c.at) << c.bytes;
        // One byte a read finds it at the same byte.
        ZmodemSpotter bytewise;
        ZmodemStart seen = ZmodemStart::None;
        size_t at = 0;
        for (size_t i = 0; i < c.bytes.size() && seen == ZmodemStart::None; ++i) {
            seen = bytewise.Feed(c.bytes.substr(i, 1)).start;
            at = i + 1;
        }
        EXPECT_EQ(seen, c.start) << c.bytes;
        if (c.start != ZmodemStart::None)
            EXPECT_EQ(at, c.at) << c.bytes;
    }
}

// What sz and rz really send first, read from the pty as the terminal would.
TEST(ZmodemSpotter, SpotsLrzszStartingOnAConsole)
{
    if (!LrzszInstalled())
        GTEST_SKIP() << "lrzsz is not installed (sudo apt install lrzsz)";
    QTemporaryDir dir;
    std::ofstream(dir.path().toStdString() + "/f.txt") << "x";
    const struct {
        const char* program;
        std::vector<std::string> args;
        ZmodemStart start;
    } kPeers[] = {
        {"sz", {"--", "f.txt"}, ZmodemStart::RemoteSends},
        {"rz", {}, ZmodemStart::RemoteReceives},
    };
    for (const auto& peer : kPeers) {
        LrzszPeer remote(peer.program, peer.args, dir.path().toStdString());
        ZmodemSpotter spotter;
        ZmodemStart seen = ZmodemStart::None;
        for (int i = 0; i < 100 && seen == ZmodemStart::None; ++i) {
            const auto bytes = remote.pty.Take(64, 50);
            seen = spotter.Feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).start;
        }
        EXPECT_EQ(seen, peer.start) << peer.program;
    }
}

} // namespace
