// A whole session with the demo machine recorded and replayed: text, the
// COLORS program's colours, the GRAPHICS program's overlay, a paste and the
// MOUSE program's reports, recorded from the menu; read back by a small
// reader of this test's own; replayed "at once" into a fresh terminal, whose
// text cells and overlay pixels at the end are the live session's exactly.
#include "support/demo_ends.h"
#include "support/recording_tap.h"
#include "support/window_timers.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The file as the format defines it, read with Qt's JSON reader: version 2,
// then [seconds, "o"|"i", data], each character the byte of its value.
struct PlainRead {
    // The "o" events joined in file order: what the terminal got from the machine.
    std::string received;
    // Whatever is not an "o" event lands here: the bytes the terminal sent.
    std::string sent;
};
// Uses none of the terminal's own replay code, so a mistake shared by its writer and its reader
// would still show.
PlainRead ReadPlainly(const QString& path)
{
    PlainRead read;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // split returns at least one piece even for an empty file, so lines[0] exists and a missing
    // header fails here as version 0.
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object()[QStringLiteral("version")].toInt(), 2);
    double last = 0;
    // Starts after the header. The newline that ends the file leaves an empty last piece, which is
    // skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QJsonArray event = QJsonDocument::fromJson(lines[i]).array();
        EXPECT_EQ(event.size(), 3) << "line " << i + 1;
        // Times are counted from one origin and may repeat but not go back.
        EXPECT_GE(event[0].toDouble(), last);
        last = event[0].toDouble();
        std::string& into = event[1].toString() == QStringLiteral("o") ? read.received : read.sent;
        // One character stands for one byte, not for UTF-8 text: U+00E9 becomes the single byte
        // 0xE9. A value above 0xff would lose its upper bits in the cast, hence the check before
        // it.
        for (const QChar c : event[2].toString()) {
            EXPECT_LE(c.unicode(), 0xff);
            into += static_cast<char>(c.unicode());
        }
    }
    return read;
}

// The characters row by row from the top. Rows and columns count from 1, and ScreenChars takes the
// column first.
std::vector<uint8_t> Cells(const TextLayer& text)
{
    std::vector<uint8_t> cells;
    for (int row = 1; row <= TextLayer::kRows; ++row)
        for (int column = 1; column <= TextLayer::kColumns; ++column)
            cells.push_back(text.ScreenChars(column, row));
    return cells;
}

TEST(DemoSessionReplay, ARecordedDemoSessionReplayedAtOnceEndsOnTheSameCellsAndPixels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.cast"));
    DemoEnds ends;
    RecordingTap wire; // what the link moved, beside the recording
    // Joined before the recording and the connection begin, so that both hold the same bytes from
    // the first one on.
    ends.terminal.JoinTap(wire);
    // The answer is queued first because the menu command asks for the file name as it runs.
    ends.dialogs.saveAnswers.push_back(path);
    ends.terminal.RunMenuCommand(MenuRowOf(MenuId::RecordSession), {});
    ASSERT_TRUE(ends.ConnectNetwork());
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY"; }, 1000)) << ends.Screen();

    ends.Type("LOAD \"COLORS\"\rRUN\r");
    // The READY of the greeting would satisfy the first half at once. Asking for RUN as well holds
    // the wait until the typed commands have been echoed.
    ASSERT_TRUE(ends.RunUntil([&] { return ends.LastLine() == "READY" && ends.Shows("RUN"); }, 5000)) << ends.Screen();
    ends.Type("LOAD \"GRAPHICS\"\rRUN\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("DONE.") && ends.LastLine() == "READY"; }, 5000)) << ends.Screen();
    QGuiApplication::clipboard()->setText(QStringLiteral("PRINT \"PASTED\";2+3\n"));
    ends.terminal.Paste(PasteSource::Clipboard);
    // Tells DemoEnds to pump the paste as its clock runs, with the first pump due now.
    ends.pasting = true;
    ends.nextPumpTick = ends.clock.Now();
    // The blank before the 5 is the place of the sign. The echoed command reads "PASTED";2+3 and
    // so cannot match by itself.
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("PASTED 5"); }, 20000)) << ends.Screen();
    ends.pasting = false;
    ends.Pass(400);
    ends.Type("LOAD \"MOUSE\"\rRUN\r");
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("PRESS THE LEFT BUTTON"); }, 5000)) << ends.Screen();
    // Cells count from 1, and taking off half a cell aims at the middle: column 40 gives 39.5 cell
    // widths. The press at (40, 12) is the report looked for in the sent bytes below.
    for (const QPoint cell : {QPoint(10, 5), QPoint(40, 12), QPoint(70, 20)}) {
        const int w = Parts(ends.terminal).Text().CellWidth(), h = Parts(ends.terminal).Text().CellHeight();
        ends.terminal.MousePress(false, Qt::LeftButton, (cell.x() - 0.5) * w, (cell.y() - 0.5) * h, {});
        ends.Pass(200);
    }
    ASSERT_TRUE(ends.RunUntil([&] { return ends.Shows("PRESSES: 3"); }, 2000)) << ends.Screen();
    ends.Pass(200);
    // The recording is stopped before the file is read back.
    ends.terminal.RunMenuCommand(MenuRowOf(MenuId::StopRecording), {});
    EXPECT_EQ(ends.Failures(), "");

    const PlainRead plain = ReadPlainly(path);
    EXPECT_EQ(plain.received, wire.received);
    EXPECT_EQ(plain.sent, wire.sent);
    EXPECT_NE(plain.sent.find("\x1b[<0;40;12M"), std::string::npos) << "a mouse report went out";
    EXPECT_NE(plain.sent.find("PRINT \"PASTED\";2+3\r"), std::string::npos) << "the paste went out";
    EXPECT_NE(plain.received.find('\x10'), std::string::npos) << "graphics commands came in";

    const std::vector<uint8_t> liveCells = Cells(Parts(ends.terminal).Text());
    const QImage liveOverlay = Parts(ends.terminal).Gfx().Image().copy();
    const QImage liveText = Parts(ends.terminal).Text().Compose();

    TerminalRig fresh;
    ASSERT_TRUE(fresh.terminal.ReplayFile(path, kReplayAtOnce));
    WindowTimers timers(fresh.terminal, fresh.clock);
    // Finished means that the replay has handed over its last event. Bytes may still wait in the
    // ring, so that has to be empty too before the screens are compared.
    ASSERT_TRUE(timers.RunUntil(
        [&] { return Parts(fresh.terminal).TakePlan().replay->finished && Parts(fresh.terminal).Ring().Empty(); }, 5000));
    timers.Pass(100);
    EXPECT_EQ(Cells(Parts(fresh.terminal).Text()), liveCells);
    EXPECT_TRUE(Parts(fresh.terminal).Gfx().Image() == liveOverlay) << "the overlay's pixels, exactly";
    EXPECT_TRUE(Parts(fresh.terminal).Text().Compose() == liveText) << "and the text layer's, colours and all";
    // A replay has no machine to answer, so the terminal's replies are counted and dropped. A
    // count of 0 would mean that the recorded query was not met.
    EXPECT_GT(Parts(fresh.terminal).TakePlan().replay->answersDropped, 0u) << "the size query went unanswered";
    // The tap was declared after ends and is destroyed before it, so it leaves first: the terminal
    // must not keep a tap that is gone.
    ends.terminal.LeaveTap(wire);
}

} // namespace
