// Received files land inside the chosen folder under a clean name, never
// over an existing file nor through a link, with the mode a new file of the
// operator's gets, and take their name only once complete.
#include "base/xmodem_block.h"
#include "support/transfer_wire.h"
#include "transfer/block_receiver.h"
#include "transfer/received_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lists the folder's entries sorted by byte value, since directory_iterator gives them in no fixed
// order. Hidden files, links and .part files are listed too, so comparing against the exact list
// also catches leftovers.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CleanFileName, ReducesHostileNamesToAPlainBaseName)
{
    const std::string longName(4096, 'x');
    // A \x escape takes in every hex digit that follows it, so in a new case a letter from a to f
    // right after one must start a separate literal.
    const struct {
        std::string given;
        std::string clean;
    } kCases[] = {
        {"prog.bas", "prog.bas"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"dir\\sub\\boot.bin", "boot.bin"},
        {"", "received"},
        {".", "received"},
        {"..", "received"},
        {"a/b/", "received"},
        {"evil\x1b]0;title\x07name\r\n", "evil]0;titlename"},
        {"del\x7f.txt", "del.txt"},
        {"  spaced  .txt. ", "spaced  .txt"},
        {longName, std::string(ReceivedFile::kLongestName, 'x')},
        // A UTF-8 character is never cut in half at the length limit.
        {std::string(ReceivedFile::kLongestName - 1, 'a') + "\xc3\xa9", std::string(ReceivedFile::kLongestName - 1, 'a')},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CleanFileName(c.given), c.clean) << c.given;
}

TEST(ReceivedFile, WritesToPartAndTakesTheNameWhenFinished)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    ReceivedFile file;
    ASSERT_TRUE(file.Open(folder, "prog.bas")) << file.Error();
    // Open alone creates the .part, before any byte is written, and the final name is not there
    // yet.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"prog.bas.part"});
    ASSERT_TRUE(file.Write("10 PRINT 1\r"));
    ASSERT_TRUE(file.Finish()) << file.Error();
    EXPECT_EQ(Names(folder), std::vector<std::string>{"prog.bas"});
    EXPECT_EQ(ReadFile(folder + "/prog.bas"), "10 PRINT 1\r");
}

TEST(ReceivedFile, NeverReplacesAFileButAddsASuffix)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    WriteFile(folder + "/prog.bas", "old");
    WriteFile(folder + "/prog (1).bas.part", "an unfinished one");
    WriteFile(folder + "/README", "old");
    ReceivedFile a, b, c;
    ASSERT_TRUE(a.Open(folder, "prog.bas"));
    // prog.bas is taken by a file and "prog (1).bas" by its unfinished .part, so the first free
    // number is 2.
    EXPECT_EQ(a.Name(), "prog (2).bas");
    ASSERT_TRUE(b.Open(folder, "README"));
    // Without an extension the suffix goes at the very end.
    EXPECT_EQ(b.Name(), "README (1)");
    // A file that appeared under the name while the transfer ran stays too.
    ASSERT_TRUE(c.Open(folder, "new.bin"));
    WriteFile(folder + "/new.bin", "arrived meanwhile");
    ASSERT_TRUE(a.Finish() && b.Finish() && c.Finish());
    // The name was free at Open, so Finish has to choose another; Name() is therefore read after
    // Finish.
    EXPECT_EQ(c.Name(), "new (1).bin");
    EXPECT_EQ(ReadFile(folder + "/prog.bas"), "old");
    EXPECT_EQ(ReadFile(folder + "/README"), "old");
    EXPECT_EQ(ReadFile(folder + "/new.bin"), "arrived meanwhile");
    // In byte order capitals come before small letters and a space before a dot, which puts "new
    // (1).bin" ahead of "new.bin".
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"README", "README (1)", "new (1).bin", "new.bin",
                                                       "prog (1).bas.part", "prog (2).bas", "prog.bas"}));
}

TEST(ReceivedFile, NeverWritesThroughALink)
{
    QTemporaryDir dir, elsewhere;
    const std::string folder = dir.path().toStdString();
    const std::string target = elsewhere.path().toStdString() + "/target";
    WriteFile(target, "untouched");
    // Each link blocks one candidate: this one the .part of boot.bin, the next the final name of
    // "boot (1).bin". That leaves number 2.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/boot.bin.part").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/boot (1).bin").c_str()), 0);
    ReceivedFile file;
    ASSERT_TRUE(file.Open(folder, "boot.bin"));
    EXPECT_EQ(file.Name(), "boot (2).bin");
    ASSERT_TRUE(file.Write("new") && file.Finish());
    EXPECT_EQ(ReadFile(target), "untouched");
    // symlink_status does not follow links; status would report a regular file even for a link to
    // one.
    EXPECT_EQ(fs::symlink_status(folder + "/boot (2).bin").type(), fs::file_type::regular);
}

TEST(ReceivedFile, ModeIs0644LessTheUmask)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        // The umask belongs to the whole process, so it is put back straight after Open, before an
        // ASSERT can leave the test. Finish then runs under the old mask, so the mode must come
        // from Open.
        const mode_t before = ::umask(mask);
        ReceivedFile file;
        const bool opened = file.Open(folder, "m");
        ::umask(before);
        ASSERT_TRUE(opened && file.Finish());
        struct stat st;
        // The folder is shared by all three rounds, so "m" is already taken after the first;
        // Path() gives the name really used.
        ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
        // Mask 077 gives 0600, while 022 and 0 both give 0644: even an empty mask adds no group or
        // world write.
        EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << std::oct << mask;
    }
}

TEST(ReceivedFile, AFolderThatCannotBeWrittenIsNamed)
{
    ReceivedFile file;
    // /proc refuses new files even to root, so the test does not depend on who runs it.
    EXPECT_FALSE(file.Open("/proc", "x"));
    EXPECT_EQ(file.Error().rfind("x.part: ", 0), 0u) << file.Error();
}

// A hostile YMODEM sender, one block 0 at a time: the names land inside the
// folder under a clean name, and the length in the header cuts the padding.
TEST(ReceivedFile, HostileYmodemNamesLandInsideTheFolder)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // Order matters: the cases share one folder, and the last "passwd" gets its suffix because
    // "/etc/passwd" was saved under that name before.
    const struct {
        std::string name;
        std::string saved;
    } kCases[] = {
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"\x01\x02\x1b[2J", "[2J"},
        {std::string(1000, 'n'), std::string(ReceivedFile::kLongestName, 'n')},
        {"passwd", "passwd (1)"},
    };
    TransferWire wire;
    BlockReceiver receiver(true, folder, {}, wire.toSender, wire.clock);
    receiver.Start();
    for (const auto& c : kCases) {
        // The NULs are added as char; a "\0" literal would append nothing. The 1000-letter name
        // makes 1000 + 1 + 7 + 1 = 1009 bytes, hence the 1024-byte block below.
        std::string header = c.name + '\0' + "3 0 644" + '\0';
        std::string framed;
        xmodem::AppendBlock(framed, 0, header, header.size() <= 128 ? 128 : 1024, true, 0);
        // Three bytes go out in a 128-byte block, and the length 3 in the header must cut the
        // other 125.
        xmodem::AppendBlock(framed, 1, "abc", 128, true);
        receiver.Feed(framed);
        receiver.Feed("\x04\x04");
        ASSERT_TRUE(receiver.Running()) << receiver.Message();
        ASSERT_FALSE(receiver.SavedFiles().empty());
        EXPECT_EQ(receiver.SavedFiles().back(), folder + "/" + c.saved);
        EXPECT_EQ(ReadFile(folder + "/" + c.saved), "abc");
    }
    std::string end;
    // A block 0 with an empty name ends the batch; until then the receiver keeps running between
    // files.
    xmodem::AppendBlock(end, 0, {}, 128, true, 0);
    receiver.Feed(end);
    EXPECT_EQ(receiver.State(), TransferState::Done);
    // One entry per case means that no .part is left and no file replaced another.
    EXPECT_EQ(Names(folder).size(), std::size(kCases));
}

} // namespace
