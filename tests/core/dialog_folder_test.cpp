// Where the log and paste dialogs start: the program's folder when the user
// may write there, else the home folder; then the folder of the last file
// chosen. An installed program's folder, /usr/bin, is tried by an ordinary
// user in a forked child, since root may write anywhere.
#include "core/dialog_folder.h"

#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DialogFolder, StartsInTheProgramsFolderOnlyWhenItCanBeWritten)
{
    QTemporaryDir build;
    const QString file = build.filePath(QStringLiteral("tarnwick"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        QString programFolder;
        QString startsIn;
    };
    const Case cases[] = {
        {"a build in a folder of the user's own", build.path(), build.path()},
        {"a folder that is not there", QStringLiteral("/no/such/folder"), QDir::homePath()},
        {"no folder known", QString(), QDir::homePath()},
        {"a file, not a folder", file, QDir::homePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogFolder folder;
        folder.Start(c.programFolder);
        EXPECT_EQ(folder.Current(), c.startsIn);
    }
}

TEST(DialogFolder, AnInstalledProgramStartsAnOrdinaryUserInTheirHome)
{
    const std::string answer = AsUnprivileged([] {
        DialogFolder folder;
        folder.Start(QStringLiteral("/usr/bin"));
        return (folder.Current() + QLatin1Char('|') + QDir::homePath()).toStdString();
    });
    ASSERT_FALSE(answer.starts_with("child:")) << answer;
    const QStringList parts = QString::fromStdString(answer).split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], parts[1]);
    EXPECT_NE(parts[0], QStringLiteral("/usr/bin"));
}

TEST(DialogFolder, AChosenFileMovesItToThatFilesFolder)
{
    QTemporaryDir build, elsewhere;
    DialogFolder folder;
    folder.Start(build.path());
    folder.Chose(elsewhere.filePath(QStringLiteral("new-log.txt"))); // need not exist yet
    EXPECT_EQ(folder.Current(), elsewhere.path());
    folder.Chose(QStringLiteral("/tmp/a/b/c.bas"));
    EXPECT_EQ(folder.Current(), QStringLiteral("/tmp/a/b"));
}

} // namespace
