// The log on real files: which bytes reach it, that every byte is on disk at
// once, truncation, a cancelled dialog, a file that cannot be created, a full
// disk and a named pipe, and the messages the failures give.
#include "link/log_file.h"

#include "base/link_status.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Opens its own handle while the log may still be open, so it sees only what LogFile has already
// passed to the system; bytes still held in a buffer would be missing. The marker text keeps a
// file that cannot be opened from passing as an empty log.
QByteArray ReadBack(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Truncates, so the file holds exactly these bytes whatever it held before. The QFile closes on
// return, which flushes them before a test goes on to read or reopen the path. A failed ASSERT
// leaves only this helper, not the calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What PutChar does with each byte that reaches it.
void PutCharToLog(LogFile& log, uint8_t byte)
{
    // The byte filter sits with the caller, in front of LogWrite. Tests that call LogWrite
    // directly skip it and so must pass bytes that belong in the log.
    if (log.Logging && LogFile::IsLogged(byte))
        log.LogWrite(byte);
}

// Each test gets a new fixture: an empty temporary folder, scripted answers, an empty error slot
// and a clock that moves only when told to.
class LogFileTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    PendingError parked;
    FakeClock clock;
    // Declared last because it is built from parked and clock. Members are destroyed in reverse
    // order, so the log goes before both of them and before dir removes the folder with its files.
    LogFile log{parked, clock};
};

TEST_F(LogFileTest, OnlyBackspaceTabLineEndsAndPrintableBytesAreLogged)
{
    for (int b = 0; b < 256; ++b) {
        // Everything from 32 up passes, including 127 and the upper half 128 to 255. Below 32 only
        // four bytes pass, so 7 and 27 are refused.
        const bool expected = b == 8 || b == 9 || b == 10 || b == 13 || b >= 32;
        EXPECT_EQ(LogFile::IsLogged(static_cast<uint8_t>(b)), expected) << "byte " << b;
    }
}

TEST_F(LogFileTest, TextAndLineEndsAreLoggedButBellIsNot)
{
    const QString path = PathOf("screen.txt");
    // Answers have to be queued before StartOrStop, which asks for them while it runs. The file
    // does not exist yet, so no append or replace answer is needed.
    dialogs.saveAnswers.push_back(path);
    log.StartOrStop(dialogs, dir.path());
    ASSERT_TRUE(log.Logging);
    // A B CR LF BEL ESC [ 2 J: the VT interpreter keeps the acted-on
    // sequence, so PutChar gets the first five bytes.
    for (const uint8_t byte : std::initializer_list<uint8_t>{'A', 'B', 13, 10, 7})
        PutCharToLog(log, byte);
    EXPECT_EQ(ReadBack(path), QByteArray("AB\r\n"));
    // A lone ESC that reaches PutChar (a rejected sequence's first byte) is a
    // control byte like any other and stays out.
    PutCharToLog(log, 27);
    EXPECT_EQ(ReadBack(path), QByteArray("AB\r\n"));
}

TEST_F(LogFileTest, TabAndBackspaceAreSingleBytes)
{
    const QString path = PathOf("tabs.txt");
    ASSERT_TRUE(log.Start(path));
    // A backspace is appended like any other byte and does not take the 'y' back out. 0xE9 must
    // stay one byte; written as UTF-8 it would become two.
    for (const uint8_t byte : std::initializer_list<uint8_t>{'x', 9, 'y', 8, 8, 0xE9})
        PutCharToLog(log, byte);
    EXPECT_EQ(ReadBack(path), QByteArray("x\ty\b\b\xe9"));
}

TEST_F(LogFileTest, EveryByteIsOnDiskBeforeTheNextArrives)
{
    const QString path = PathOf("live.txt");
    ASSERT_TRUE(log.Start(path));
    QByteArray expected;
    for (const char c : QByteArray("10 PRINT \"HI\"\r\n20 GOTO 10\r\n")) {
        log.LogWrite(static_cast<uint8_t>(c));
        expected.append(c);
        // Reading back after each byte, with the log still open, is what proves the point: a log
        // that flushed only at line ends or in Close would fail at the first '1'. ASSERT stops the
        // loop there instead of repeating the failure for each later byte.
        ASSERT_EQ(ReadBack(path), expected);
    }
    log.Close();
    EXPECT_FALSE(log.Logging);
    EXPECT_EQ(ReadBack(path), expected);
}

TEST_F(LogFileTest, AnExistingFileIsAppendedToOrReplacedAsTheOperatorAnswersTheOneQuestion)
{
    struct Case {
        const char* name;
        MsgResult answer;
        bool logging;
        QByteArray after; // the file once "Z" was logged
    };
    const Case cases[] = {
        {"append", MsgResult::Append, true, "an earlier log\r\nZ"},
        {"replace", MsgResult::Replace, true, "Z"},
        {"cancel", MsgResult::Closed, false, "an earlier log\r\n"},
    };
    // One LogFile and one path serve all three cases, so each round rewrites the file and clears
    // the recorded dialogs; the counts below then cover this round alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf("old.txt");
        WriteFile(path, "an earlier log\r\n");
        dialogs.messages.clear();
        dialogs.fileOptions.clear();
        dialogs.saveAnswers.push_back(path);
        dialogs.messageAnswers.push_back(c.answer);
        log.StartOrStop(dialogs, dir.path());
        EXPECT_EQ(log.Logging, c.logging);
        // Also called after a cancel, when logging is off: the byte must be dropped and the old
        // contents stay as they were.
        log.LogWrite('Z');
        EXPECT_EQ(ReadBack(path), c.after);
        // Needed between rounds: with a log still running, the next StartOrStop would stop it
        // instead of asking for a file.
        log.Close();
        ASSERT_EQ(dialogs.fileOptions.size(), 1u);
        EXPECT_FALSE(dialogs.fileOptions[0].confirmOverwrite) << "the dialog's own question would leave only replace";
        ASSERT_EQ(dialogs.messages.size(), 1u) << "one question";
        EXPECT_EQ(dialogs.messages[0].text, path + QStringLiteral(" exists already."));
        EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::AppendReplaceCancel);
    }
    // A new file is not asked about; appending twice keeps both logs.
    dialogs.messages.clear();
    const QString fresh = PathOf("new.txt");
    dialogs.saveAnswers.push_back(fresh);
    log.StartOrStop(dialogs, dir.path());
    log.LogWrite('1');
    log.Close();
    EXPECT_TRUE(dialogs.messages.empty());
    // The file now exists and holds "1", so this second start does raise the question, and Append
    // gives "12".
    dialogs.saveAnswers.push_back(fresh);
    dialogs.messageAnswers.push_back(MsgResult::Append);
    log.StartOrStop(dialogs, dir.path());
    log.LogWrite('2');
    log.Close();
    EXPECT_EQ(ReadBack(fresh), QByteArray("12"));
}

TEST_F(LogFileTest, RawBytesAreEveryReceivedByteExactlyAndNoScreenByte)
{
    const QString path = PathOf("raw.bin");
    log.Format = LogFormat::RawReceived;
    ASSERT_TRUE(log.Start(path));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    log.Received(all);
    log.ByteShown('X'); // what the screen shows is not this log's
    // The length is given because a string_view made from the bare literal would end at the
    // leading zero byte and be empty.
    log.Received(std::string_view("\0\xff\r\n", 4));
    EXPECT_EQ(ReadBack(path), QByteArray::fromStdString(all + std::string("\0\xff\r\n", 4)));
    // The format changes while the file stays open, and the following calls go by the new one: the
    // shown 'Y' now reaches the file, where 'X' did not.
    log.Format = LogFormat::ScreenText;
    log.Received("not logged");
    log.ByteShown('Y');
    EXPECT_EQ(ReadBack(path).right(1), QByteArray("Y"));
}

TEST_F(LogFileTest, TimedTextPutsTheTimeALineBeganBeforeIt)
{
    const QString path = PathOf("timed.txt");
    log.Format = LogFormat::TimedText;
    ASSERT_TRUE(log.Start(path));
    auto show = [&](std::string_view bytes) {
        for (const char c : bytes)
            log.ByteShown(static_cast<uint8_t>(c));
    };
    show("first");
    // Time passes in mid-line, yet the line keeps stamp(0), the time of its first byte.
    clock.Advance(1500);
    show(" line\r\n");
    clock.Advance(20);
    show("\r\n");
    clock.Advance(7);
    show("third");
    auto stamp = [&](int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(clock.wallStart + ms).toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss.zzz] "));
    };
    // The empty line is stamped when its CR arrives, at 1500 + 20 = 1520, not at 1500 when the
    // line before it ended. The third follows 7 ms later, at 1527.
    const QString expected = stamp(0) + QStringLiteral("first line\r\n") + stamp(1520) + QStringLiteral("\r\n") +
                             stamp(1527) + QStringLiteral("third");
    EXPECT_EQ(QString::fromLatin1(ReadBack(path)), expected);
}

TEST(LogFileWallClock, TimeStampsIncreaseAndMatchTheWallClock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timed.txt"));
    PendingError parked;
    SteadyClock clock;
    LogFile log(parked, clock);
    log.Format = LogFormat::TimedText;
    ASSERT_TRUE(log.Start(path));
    for (int line = 0; line < 200; ++line)
        for (const char c : QByteArray::number(line) + "\r\n")
            log.ByteShown(static_cast<uint8_t>(c));
    const QDateTime now = QDateTime::currentDateTime();
    log.Close();
    const QList<QByteArray> lines = ReadBack(path).split('\n');
    // 200 line feeds cut the text into 201 pieces. Splitting at LF leaves the CR at the end of
    // each line, which the last check in the loop expects.
    ASSERT_EQ(lines.size(), 201); // the last, after the final LF, is empty
    QDateTime previous;
    for (int i = 0; i < 200; ++i) {
        const QByteArray& line = lines[i];
        // Layout of a line: '[' at 0, the 23 characters of the time at 1 to 23, "] " at 24 and 25,
        // the text from 26. The size check makes sure that some text follows.
        ASSERT_TRUE(line.startsWith('[') && line.size() > 26 && line.mid(24, 2) == "] ") << line.constData();
        const QDateTime stamp =
            QDateTime::fromString(QString::fromLatin1(line.mid(1, 23)), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << line.constData();
        EXPECT_LE(std::abs(stamp.msecsTo(now)), 1000) << line.constData();
        // The first line has nothing to compare with. Equal stamps are accepted, since several
        // lines can fall within one millisecond.
        if (previous.isValid())
            EXPECT_GE(stamp, previous) << "in order";
        previous = stamp;
        EXPECT_EQ(line.mid(26), QByteArray::number(i) + "\r");
    }
}

TEST_F(LogFileTest, DialogOffersTextFilesFromTheFolderItIsGiven)
{
    log.StartOrStop(dialogs, QStringLiteral("/opt/tarnwick"));
    ASSERT_EQ(dialogs.fileOptions.size(), 1u);
    EXPECT_EQ(dialogs.fileOptions[0].defaultExtension, QStringLiteral("txt"));
    EXPECT_EQ(dialogs.fileOptions[0].filter,
              QStringLiteral("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*"));
    EXPECT_EQ(dialogs.fileOptions[0].startFolder, QStringLiteral("/opt/tarnwick"));
}

TEST_F(LogFileTest, StoppingAsksNothing)
{
    ASSERT_TRUE(log.Start(PathOf("a.txt")));
    // With a log running the same call takes the stop path, so no answers are queued and no file
    // dialog may be recorded.
    log.StartOrStop(dialogs, dir.path());
    EXPECT_FALSE(log.Logging);
    EXPECT_TRUE(dialogs.fileOptions.empty());
}

TEST_F(LogFileTest, CancellingTheDialogTouchesNothing)
{
    const QString path = PathOf("keep.txt");
    WriteFile(path, "keep me");
    const QFileInfo before(path);
    dialogs.saveAnswers.push_back(std::nullopt);
    log.StartOrStop(dialogs, dir.path());
    EXPECT_FALSE(log.Logging);
    EXPECT_EQ(ReadBack(path), QByteArray("keep me"));
    EXPECT_EQ(QFileInfo(path).lastModified(), before.lastModified());
    // Listing the folder also catches a stray file created under another name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    log.LogWrite('x'); // not logging: nothing anywhere
    EXPECT_EQ(ReadBack(path), QByteArray("keep me"));
}

TEST_F(LogFileTest, FileThatCannotBeCreatedLeavesLoggingOffAndSaysWhy)
{
    const QString path = PathOf("no/such/folder/log.txt");
    dialogs.saveAnswers.push_back(path);
    // The parent folders are missing and are not created, so the open fails. The path is returned
    // all the same, so the result alone does not tell the caller that logging began; Logging does.
    EXPECT_EQ(log.StartOrStop(dialogs, dir.path()), path) << "the folder chosen counts as used";
    EXPECT_FALSE(log.Logging);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Log error: cannot create ") + path + QStringLiteral("\r(2)  \"No such file or directory\""));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(dialogs.messages[0].help.startsWith(QStringLiteral("Logging stays off.")));
    // A failed start is reported through the dialogs, a failed write through parked. This checks
    // that the first does not end up in the second as well.
    EXPECT_TRUE(parked.Peek().isEmpty()) << "the operator's own action is answered at once";
}

TEST_F(LogFileTest, FullDiskEndsTheLogAtTheFirstByteAndParksAMessageNamingTheFile)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    // On Linux this device opens normally and fails each write with "no space left", so Start
    // succeeds and the error comes with the first LogWrite.
    ASSERT_TRUE(log.Start(QStringLiteral("/dev/full")));
    log.LogWrite('A');
    EXPECT_FALSE(log.Logging);
    EXPECT_TRUE(dialogs.messages.empty()) << "no box in the middle of the drain";
    EXPECT_EQ(parked.Peek(), QStringLiteral("Log error: writing to /dev/full failed, logging stopped\r"
                                            "(28)  \"No space left on device\""));
    EXPECT_TRUE(parked.PeekHelp().startsWith(QStringLiteral("What was logged before the failure is in the file.")));
    log.LogWrite('B'); // ignored, no crash, nothing asked

    // the next start works normally
    const QString path = PathOf("after.txt");
    // The same object can start again after a failure, without a Close in between.
    ASSERT_TRUE(log.Start(path));
    log.LogWrite('C');
    EXPECT_EQ(ReadBack(path), QByteArray("C"));
}

TEST_F(LogFileTest, AFailedWriteLeavesALinkMessageThatWaitsInPlace)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    const QString unplugged = QStringLiteral("Serial I/O error: USB port unplugged");
    // The slot is filled before the log fails. The log's own message must then give way, text and
    // help alike, while logging still goes off.
    parked.Set(unplugged, QStringLiteral("plug it in"));
    ASSERT_TRUE(log.Start(QStringLiteral("/dev/full")));
    log.LogWrite('A');
    EXPECT_FALSE(log.Logging);
    EXPECT_EQ(parked.Peek(), unplugged);
    EXPECT_EQ(parked.PeekHelp(), QStringLiteral("plug it in"));
}

TEST_F(LogFileTest, NamedPipeWithoutReaderDoesNotHangTheProgram)
{
    const QString path = PathOf("pipe");
    // A plain open of a pipe for writing waits until a reader appears, and none ever does here. If
    // Start opened it that way, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(log.Start(path));
    EXPECT_FALSE(log.Logging);
}

} // namespace
