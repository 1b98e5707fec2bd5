// When the window drains and composes beside its ticks, on the fake clock.
#include "core/drain_pacing.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

class DrainPacingTest : public ::testing::Test {
protected:
    FakeClock clock{5000};
    DrainPacing pacing{clock};

    // Heavy frames every `gap` ms for `span` ms.
    void HeavyFrames(uint32_t gap, uint32_t span)
    {
        for (uint32_t t = 0; t < span; t += gap) {
            pacing.Composed(true, true);
            clock.Advance(gap);
        }
    }
};

TEST_F(DrainPacingTest, TheSoonDrainWaitsUntilEightMillisecondsAfterTheLastDrainBegan)
{
    EXPECT_EQ(pacing.SoonDrainDelay(), 0) << "no drain yet";
    pacing.DrainStarted(clock.Now());
    EXPECT_EQ(pacing.SoonDrainDelay(), 8);
    clock.Advance(3);
    EXPECT_EQ(pacing.SoonDrainDelay(), 5);
    clock.Advance(5);
    EXPECT_EQ(pacing.SoonDrainDelay(), 0);
    clock.Advance(1000);
    EXPECT_EQ(pacing.SoonDrainDelay(), 0);
}

TEST_F(DrainPacingTest, AFrameComesAtMostEverySixteenMilliseconds)
{
    EXPECT_EQ(pacing.FrameDelay(), 0) << "nothing composed yet";
    pacing.Composed(false, true);
    EXPECT_EQ(pacing.FrameDelay(), 16);
    clock.Advance(10);
    EXPECT_EQ(pacing.FrameDelay(), 6);
    clock.Advance(6);
    EXPECT_EQ(pacing.FrameDelay(), 0);
}

// The status row's clocks count milliseconds after a byte or a key: a frame
// that showed only them leaves the next text to go at once, and a frame with
// text holds back the next of either kind.
TEST_F(DrainPacingTest, AFrameOfTheStatusRowAloneDoesNotHoldBackTheNextText)
{
    pacing.Composed(false, false);
    EXPECT_EQ(pacing.FrameDelay(), 16) << "the next status row waits";
    EXPECT_EQ(pacing.LayersFrameDelay(), 0) << "text does not";
    clock.Advance(2);
    pacing.Composed(false, true);
    EXPECT_EQ(pacing.FrameDelay(), 16);
    EXPECT_EQ(pacing.LayersFrameDelay(), 16);
    clock.Advance(5);
    pacing.Composed(false, false);
    EXPECT_EQ(pacing.FrameDelay(), 16);
    EXPECT_EQ(pacing.LayersFrameDelay(), 11) << "still a frame after the last text";
    clock.Advance(11);
    EXPECT_EQ(pacing.LayersFrameDelay(), 0);
    EXPECT_EQ(pacing.FrameDelay(), 5);
}

TEST_F(DrainPacingTest, HeavyFramesInARowMakeTheFrameLongerAndAnythingElseShortensItAgain)
{
    struct Row {
        const char* name;
        uint32_t gap, span;
        bool busy;
    };
    const Row rows[] = {
        {"a screen scrolling past for a third of a second", 16, 340, true},
        {"heavy frames for less than a quarter second", 16, 200, false},
        {"heavy frames far apart", 200, 2000, false},
        {"heavy frames at the long frame's pace stay busy", 96, 1000, true},
    };
    for (const Row& row : rows) {
        DrainPacing fresh(clock);
        for (uint32_t t = 0; t < row.span; t += row.gap) {
            fresh.Composed(true, true);
            clock.Advance(row.gap);
        }
        fresh.Composed(true, true);
        EXPECT_EQ(fresh.Busy(), row.busy) << row.name;
        EXPECT_EQ(fresh.FrameDelay(), row.busy ? 96 : 16) << row.name;
    }

    HeavyFrames(16, 400);
    pacing.Composed(true, true);
    ASSERT_TRUE(pacing.Busy());
    clock.Advance(20);
    pacing.Composed(false, true); // a keystroke's echo
    EXPECT_FALSE(pacing.Busy());
    EXPECT_EQ(pacing.FrameDelay(), 16);
}

} // namespace
