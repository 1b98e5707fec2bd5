#include "core/link_status.h"
#include "core/popup_menu.h"

#include <gtest/gtest.h>

namespace {

TEST(PopupMenuRules, ShowOnlyTheCommandsThatApply)
{
    struct Case {
        int32_t link;
        bool logging;
        int32_t pastePos;
        PopupMenuState expect;
    };
    const Case cases[] = {
        {Offline, false, 0, {true, false, true, true, false, true, false}},
        {SerialOnline, false, 0, {false, true, true, true, false, true, false}},
        {NetworkOnline, true, 0, {false, true, true, false, true, true, false}},
        {SerialCheck, false, 0, {false, true, false, true, false, true, false}},
        {SerialOnline, false, 5, {false, true, true, true, false, false, true}},
    };
    for (const auto& c : cases) {
        const PopupMenuState s = PopupMenuRules(c.link, c.logging, c.pastePos);
        EXPECT_EQ(s.connectVisible, c.expect.connectVisible) << c.link;
        EXPECT_EQ(s.disconnectVisible, c.expect.disconnectVisible) << c.link;
        if (s.disconnectVisible) {
            EXPECT_EQ(s.disconnectEnabled, c.expect.disconnectEnabled) << c.link;
        }
        EXPECT_EQ(s.logVisible, c.expect.logVisible) << c.link;
        EXPECT_EQ(s.stopLogVisible, c.expect.stopLogVisible) << c.link;
        EXPECT_EQ(s.pasteVisible, c.expect.pasteVisible) << c.link;
        EXPECT_EQ(s.cancelPasteVisible, c.expect.cancelPasteVisible) << c.link;
    }
}

} // namespace
