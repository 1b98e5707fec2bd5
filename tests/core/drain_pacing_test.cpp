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
            pacing.Composed(true);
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
    pacing.Composed(false);
    EXPECT_EQ(pacing.FrameDelay(), 16);
    clock.Advance(10);
    EXPECT_EQ(pacing.FrameDelay(), 6);
    clock.Advance(6);
    EXPECT_EQ(pacing.FrameDelay(), 0);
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
            fresh.Composed(true);
            clock.Advance(row.gap);
        }
        fresh.Composed(true);
        EXPECT_EQ(fresh.Busy(), row.busy) << row.name;
        EXPECT_EQ(fresh.FrameDelay(), row.busy ? 96 : 16) << row.name;
    }

    HeavyFrames(16, 400);
    pacing.Composed(true);
    ASSERT_TRUE(pacing.Busy());
    clock.Advance(20);
    pacing.Composed(false); // a keystroke's echo, a label
    EXPECT_FALSE(pacing.Busy());
    EXPECT_EQ(pacing.FrameDelay(), 16);
}

} // namespace
