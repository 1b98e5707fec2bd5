/*
 * Checks the ring of received bytes through its public indexes, and the millisecond difference of
 * the clock. The indexes run from 0 to 65535 and equal ones mean empty, so one place stays free
 * and 65535 bytes are the most it holds. Several tests set the indexes directly to start near the
 * wrap or nearly full, without filling the ring first. Storing a block is held against storing the
 * same bytes singly, which makes the single put the reference for the other.
 */
#include "base/receive_ring.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReceiveRing, HoldsAtMost65535BytesAndDropsTheNext)
{
    ReceiveRing ring;
    // The values repeat from 0 to 255, so the oldest byte is the 0 taken below.
    for (int i = 0; i < 65535; ++i)
        ASSERT_TRUE(ring.RingPut(static_cast<uint8_t>(i)));
    EXPECT_EQ(ring.Count(), 65535u);
    EXPECT_EQ(ring.Room(), 0u);
    const uint32_t write = ring.RingWrite;
    EXPECT_FALSE(ring.RingPut(1));
    EXPECT_EQ(ring.RingWrite, write) << "a dropped byte moves nothing";
    EXPECT_EQ(ring.Take(), 0);
    EXPECT_TRUE(ring.RingPut(7)) << "draining one byte makes room for exactly one";
    EXPECT_FALSE(ring.RingPut(8));
}

TEST(ReceiveRing, BothIndexesWrapAndBytesKeepTheirOrder)
{
    ReceiveRing ring;
    ring.RingWrite = ring.RingRead = 65530;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ring.RingPut(static_cast<uint8_t>(i)));
    // 65530 + 20 = 65550, which is 14 past the wrap at 65536.
    EXPECT_EQ(ring.RingWrite, 14u);
    EXPECT_EQ(ring.Count(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ring.Take(), i);
    EXPECT_EQ(ring.RingRead, 14u);
    EXPECT_TRUE(ring.Empty());
}

TEST(ReceiveRing, PuttingBytesAtOnceIsPuttingThemOneByOne)
{
    struct Row {
        const char* name;
        uint32_t read, write; // where the indexes stand before
        uint32_t count;
    };
    // Room is 65535 less the count, taken modulo 65536. With read 100 and write 90 the count is
    // 65526, so 9 of the 20 bytes fit; with read 5 and write 65000 it is 64995, so exactly 540
    // fit.
    const Row rows[] = {
        {"into an empty ring", 0, 0, 100},
        {"across the end of the buffer", 65530, 65530, 20},
        {"ending exactly at the end of the buffer", 65500, 65500, 36},
        {"more than there is room for: the rest dropped", 100, 90, 20},
        {"into a full ring: all dropped", 100, 99, 10},
        {"exactly as many as there is room for", 5, 65000, 540},
        {"nothing", 7, 7, 0},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes(row.count);
        // Neighbouring bytes differ, so one stored a place off shows up when the buffers are
        // compared.
        for (uint32_t i = 0; i < row.count; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        ReceiveRing oneByOne, atOnce;
        oneByOne.RingRead = atOnce.RingRead = row.read;
        oneByOne.RingWrite = atOnce.RingWrite = row.write;
        uint32_t stored = 0;
        for (const uint8_t byte : bytes)
            stored += oneByOne.RingPut(byte) ? 1 : 0;
        EXPECT_EQ(atOnce.RingPutBytes(bytes.data(), row.count), stored) << row.name;
        EXPECT_EQ(atOnce.RingWrite, oneByOne.RingWrite) << row.name;
        EXPECT_EQ(atOnce.RingRead, oneByOne.RingRead) << row.name;
        // Comparing whole buffers also catches a byte written beyond those that were accepted.
        EXPECT_EQ(atOnce.RingBuffer, oneByOne.RingBuffer) << row.name;
    }
}

TEST(ReceiveRing, ResetDropsEverythingNotYetDrained)
{
    ReceiveRing ring;
    for (int i = 0; i < 100; ++i)
        ring.RingPut('x');
    // Moves the read index to 1, so that the check below can tell a reset that empties the ring
    // where it stands from one that sets both indexes to 0.
    ring.Take();
    ring.Reset();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.RingWrite, ring.RingRead);
    EXPECT_EQ(ring.RingRead, 1u);
    ring.RingPut('y');
    EXPECT_EQ(ring.Take(), 'y');
}

TEST(MsSince, IsRightAcrossTheWrapOfTheTick)
{
    FakeClock clock(0xFFFFFFF0u);
    const uint32_t before = clock.GetTickCount();
    // The tick wraps to 0x10, and the unsigned difference 0x10 - 0xFFFFFFF0 is still 0x20.
    clock.Advance(0x20);
    EXPECT_EQ(clock.MsSince(before), 0x20u);
    EXPECT_EQ(clock.MsSince(clock.Now()), 0u);
    EXPECT_EQ(clock.MsSince(clock.Now() + 1), 4294967295u) << "a tick from the future reads as the longest time";
}

} // namespace
