// The log on real files: which bytes reach it, that every byte is on disk at
// once, truncation, a cancelled dialog, a file that cannot be created, a full
// disk and a named pipe, and the messages the failures give.
#include "link/log_file.h"

#include "base/link_status.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray ReadBack(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What PutChar does with each byte that reaches it.
void PutCharToLog(LogFile& log, uint8_t byte)
{
    if (log.Logging && LogFile::IsLogged(byte))
        log.LogWrite(byte);
}

class LogFileTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    PendingError parked;
    LogFile log{parked};
};

TEST_F(LogFileTest, OnlyBackspaceTabLineEndsAndPrintableBytesAreLogged)
{
    for (int b = 0; b < 256; ++b) {
        const bool expected = b == 8 || b == 9 || b == 10 || b == 13 || b >= 32;
        EXPECT_EQ(LogFile::IsLogged(static_cast<uint8_t>(b)), expected) << "byte " << b;
    }
}

TEST_F(LogFileTest, TextAndLineEndsAreLoggedButBellIsNot)
{
    const QString path = PathOf("screen.txt");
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
        ASSERT_EQ(ReadBack(path), expected);
    }
    log.Close();
    EXPECT_FALSE(log.Logging);
    EXPECT_EQ(ReadBack(path), expected);
}

TEST_F(LogFileTest, ChoosingAnExistingFileEmptiesItBeforeTheFirstByte)
{
    const QString path = PathOf("old.txt");
    WriteFile(path, "an earlier log that must go");
    dialogs.saveAnswers.push_back(path);
    log.StartOrStop(dialogs, dir.path());
    ASSERT_TRUE(log.Logging);
    EXPECT_EQ(ReadBack(path), QByteArray());
    log.LogWrite('Z');
    EXPECT_EQ(ReadBack(path), QByteArray("Z"));

    // stopping and starting again on the same file starts it afresh
    log.StartOrStop(dialogs, dir.path());
    EXPECT_FALSE(log.Logging);
    dialogs.saveAnswers.push_back(path);
    log.StartOrStop(dialogs, dir.path());
    ASSERT_TRUE(log.Logging);
    EXPECT_EQ(ReadBack(path), QByteArray());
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    log.LogWrite('x'); // not logging: nothing anywhere
    EXPECT_EQ(ReadBack(path), QByteArray("keep me"));
}

TEST_F(LogFileTest, FileThatCannotBeCreatedLeavesLoggingOffAndSaysWhy)
{
    const QString path = PathOf("no/such/folder/log.txt");
    dialogs.saveAnswers.push_back(path);
    EXPECT_EQ(log.StartOrStop(dialogs, dir.path()), path) << "the folder chosen counts as used";
    EXPECT_FALSE(log.Logging);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Log error: cannot create ") + path + QStringLiteral("\r(2)  \"No such file or directory\""));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(dialogs.messages[0].help.startsWith(QStringLiteral("Logging stays off.")));
    EXPECT_TRUE(parked.Peek().isEmpty()) << "the operator's own action is answered at once";
}

TEST_F(LogFileTest, FullDiskEndsTheLogAtTheFirstByteAndParksAMessageNamingTheFile)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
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
    ASSERT_TRUE(log.Start(path));
    log.LogWrite('C');
    EXPECT_EQ(ReadBack(path), QByteArray("C"));
}

TEST_F(LogFileTest, AFailedWriteLeavesALinkMessageThatWaitsInPlace)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    const QString unplugged = QStringLiteral("Serial I/O error: USB port unplugged");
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(log.Start(path));
    EXPECT_FALSE(log.Logging);
}

} // namespace
