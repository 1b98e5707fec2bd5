// The tarnwick program on a desktop with a real window manager (openbox on
// Xvfb), driven by X input events as a user's hands drive it: its windows
// open in front of the main window and centred on it. Skipped where Xvfb or openbox
// is missing. With TARNWICK_X_SHOTS naming a folder, each test leaves a
// screenshot of the desktop there.
#include "core/popup_menu.h"
#include "base/link_status.h"
#include "support/child_program.h"
#include "support/x_session.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// How many presses of Down in the just opened popup menu reach `item`:
// the first selects its first item, each after that the next that can be
// chosen, as the menu shows them while the program is offline.
int DownPressesTo(MenuId item)
{
    const MenuState offline{.linkState = Offline};
    int presses = 0;
    for (const MenuRow& row : PopupMenuTable()) {
        if (row.parent || row.kind == ItemKind::Separator)
            continue;
        const ItemLook look = LookOf(row, offline);
        if (!look.visible || !look.enabled)
            continue;
        ++presses;
        if (row.id == item)
            return presses;
    }
    ADD_FAILURE() << "no item " << static_cast<int>(item) << " in the offline menu";
    return 0;
}

class UnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> why = x.Start())
            GTEST_SKIP() << "no desktop with a window manager: " << why->toStdString();
    }

    // Starts the program and waits until the window manager has mapped its
    // main window; that window.
    qulonglong StartProgram(const QStringList& args = {})
    {
        program.emplace(QStringLiteral(TARNWICK_PROGRAM), args, x.Environment());
        qulonglong main = 0;
        const bool up = XSession::Until([&] {
            const std::vector<qulonglong> windows = x.Stacking();
            main = windows.empty() ? 0 : windows.front();
            return main && x.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), XSession::Id(main)})
                               .contains(QStringLiteral("IsViewable"));
        });
        EXPECT_TRUE(up) << "the main window never came up";
        return up ? main : 0;
    }

    // Chooses the popup menu's `item` as a user does: a right click on the
    // main window (near its corner, where no window centred on it lies),
    // then the item by keyboard. The window it opens, once the
    // window manager shows it.
    qulonglong ChooseFromMenu(qulonglong main, MenuId item)
    {
        const std::vector<qulonglong> before = x.Stacking();
        // The popup is no managed window: it shows among the program's own.
        const auto visible = [&] {
            return x.Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(program->process.processId()),
                                                     QStringLiteral("")})
                .count(QLatin1Char('\n'));
        };
        const qsizetype shownBefore = visible();
        x.Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), XSession::Id(main), QStringLiteral("30"),
                   QStringLiteral("40"), QStringLiteral("click"), QStringLiteral("3")});
        EXPECT_TRUE(XSession::Until([&] { return visible() > shownBefore; }, 3000)) << "no popup menu";
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")};
        for (int i = DownPressesTo(item); i > 0; --i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        x.Xdotool(keys);
        qulonglong opened = 0;
        EXPECT_TRUE(XSession::Until([&] {
            for (const qulonglong window : x.Stacking())
                if (std::find(before.begin(), before.end(), window) == before.end())
                    opened = window;
            return opened != 0;
        })) << "nothing opened";
        return opened;
    }

    // What a user sees: in front of the main window, a transient for it,
    // centred on it.
    void ExpectInFrontOfAndCentredOn(qulonglong window, qulonglong main, const char* what)
    {
        // Centred on it as soon as the window manager has let it land.
        const QRect mainArea = x.Geometry(main);
        QRect area;
        XSession::Until([&] {
            area = x.Geometry(window);
            return (area.center() - mainArea.center()).manhattanLength() <= 2;
        }, 2000);
        EXPECT_LE((area.center() - mainArea.center()).manhattanLength(), 2)
            << what << " at " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
            << ", the main window at " << mainArea.x() << "," << mainArea.y() << " " << mainArea.width() << "x"
            << mainArea.height();
        EXPECT_EQ(x.TransientFor(window), main) << what;
        const std::vector<qulonglong> stacking = x.Stacking();
        const auto at = [&](qulonglong w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
        EXPECT_GT(at(window), at(main)) << what << " is stacked below the main window";
    }

    void Screenshot(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("TARNWICK_X_SHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            x.Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              QDir(folder).filePath(name + QStringLiteral(".png"))});
    }

    XSession x;
    std::optional<ChildProgram> program;
};

TEST_F(UnderAWindowManager, TheCommandWindowAndTheConnectDialogOpenInFrontOfTheMainWindowCentredOnIt)
{
    const qulonglong main = StartProgram();
    ASSERT_NE(main, 0u);

    const qulonglong commands = ChooseFromMenu(main, MenuId::CommandWindow);
    ASSERT_NE(commands, 0u);
    EXPECT_EQ(x.Title(commands), QStringLiteral("VT and GFX  Commands"));
    ExpectInFrontOfAndCentredOn(commands, main, "the command window");
    Screenshot(QStringLiteral("command_window"));

    const qulonglong connect = ChooseFromMenu(main, MenuId::Connect);
    ASSERT_NE(connect, 0u);
    EXPECT_EQ(x.Title(connect), QStringLiteral("CONNECT . . ."));
    ExpectInFrontOfAndCentredOn(connect, main, "the connect dialog");
    Screenshot(QStringLiteral("connect_dialog"));
}

} // namespace
