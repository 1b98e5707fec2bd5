// The tarnwick program on a desktop with a real window manager (openbox on
// Xvfb), driven by X input events as a user's hands drive it: its windows
// open in front of the main window and centred on it, and an Alt shortcut
// acts when Alt and the letter arrive apart. Skipped where Xvfb or openbox
// is missing. With TARNWICK_X_SHOTS naming a folder, each test leaves a
// screenshot of the desktop there.
#include "core/popup_menu.h"
#include "base/link_status.h"
#include "support/child_program.h"
#include "support/x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The presses of Down that reach `item` in the menu as the offline program shows it.
int DownPressesTo(MenuId item)
{
    const int presses = DownPressesTo(item, MenuState{.linkState = Offline});
    if (presses == 0)
        ADD_FAILURE() << "no item " << static_cast<int>(item) << " in the offline menu";
    return presses;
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

// The remote side of a TCP link the program connects to at start: asks
// where the cursor is (ESC [ 6 n) and reads what comes back.
class CursorAsker {
public:
    explicit CursorAsker(QTcpSocket& socket) : socket_(socket) {}

    // Sends `bytes`, then the question; everything that came back up to and
    // including the answer's R (empty when none came within `ms`).
    QByteArray Ask(const QByteArray& bytes = {}, int ms = 3000)
    {
        socket_.write(bytes + "\x1b[6n");
        socket_.flush();
        QByteArray got;
        const QDeadlineTimer deadline(ms);
        while (!got.endsWith('R') && !deadline.hasExpired()) {
            if (socket_.bytesAvailable() || socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                got += socket_.read(1);
        }
        return got.endsWith('R') ? got : QByteArray();
    }

private:
    QTcpSocket& socket_;
};

// Some input methods and remote desktops send Alt and the letter a few
// milliseconds apart, and let them go in either order. Alt+R (the terminal
// reset) homes the cursor, which the remote side sees in the answer to its
// question; a chord the program missed would send the letter instead.
TEST_F(UnderAWindowManager, AnAltShortcutActsWhenTheLetterComesMillisecondsAfterAltAndEitherIsLetGoFirst)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const qulonglong main = StartProgram({QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(server.waitForNewConnection(5000)) << "the program did not connect";
    QTcpSocket* remote = server.nextPendingConnection();
    CursorAsker asker(*remote);
    x.Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), XSession::Id(main)});

    struct Chord {
        int apartMs;
        const char* firstUp;
        const char* lastUp;
    } const chords[] = {
        {1, "r", "alt"}, {1, "alt", "r"}, {20, "r", "alt"}, {20, "alt", "r"}, {50, "r", "alt"}, {50, "alt", "r"},
    };
    for (const Chord& chord : chords) {
        const std::string what = std::to_string(chord.apartMs) + " ms apart, " + chord.firstUp + " let go first";
        ASSERT_EQ(asker.Ask("\x1b[10;10H"), QByteArray("\x1b[10;10R")) << what << ": the cursor away from home";
        const auto seconds = [](int ms) { return QString::number(ms / 1000.0, 'f', 3); };
        x.Xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("sleep"), seconds(chord.apartMs),
                   QStringLiteral("keydown"), QStringLiteral("r"), QStringLiteral("sleep"), seconds(20),
                   QStringLiteral("keyup"), QLatin1String(chord.firstUp), QStringLiteral("sleep"), seconds(5),
                   QStringLiteral("keyup"), QLatin1String(chord.lastUp)});
        // The keys reach the program over X, the question over TCP: asked
        // until the reset shows, and nothing but answers may come back.
        QByteArray answer;
        XSession::Until([&] {
            answer = asker.Ask();
            return answer != "\x1b[10;10R";
        }, 2000);
        EXPECT_EQ(answer, QByteArray("\x1b[1;1R")) << what;
    }
}

} // namespace
