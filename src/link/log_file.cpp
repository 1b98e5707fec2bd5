#include "link/log_file.h"

#include "base/link_status.h"
#include "platform/dialogs.h"
#include "platform/system_error.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kFileFilter = QStringLiteral("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*");
}

std::optional<QString> LogFile::StartOrStop(Dialogs& dialogs, const QString& startFolder)
{
    if (Logging) {
        Close();
        return std::nullopt;
    }
    const auto path = dialogs.SaveFileName({QStringLiteral("txt"), kFileFilter, startFolder});
    if (!path)
        return std::nullopt;
    StartAt(dialogs, *path);
    return path;
}

bool LogFile::StartAt(Dialogs& dialogs, const QString& path)
{
    const int error = Create(path);
    if (error)
        dialogs.MessageDlg(QStringLiteral("Log error: cannot create ") + path + QLatin1Char('\r') +
                               ErrorCodeAndText(error),
                           MsgType::Error, MsgButtons::Ok,
                           QStringLiteral("Logging stays off. Choose LOG to file again and pick a file in a folder "
                                          "you may write to."));
    return error == 0;
}

int LogFile::Create(const QString& path)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a named pipe with no reader would hold the GUI thread
    // in open(2) for good; on files and devices the flag changes nothing.
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    Logging = fd_ >= 0;
    if (!Logging)
        return errno;
    path_ = path;
    return 0;
}

void LogFile::LogWrite(uint8_t byte)
{
    if (!Logging)
        return;
    // write(2) hands the byte to the kernel, which is the flush: a crash of
    // the program after this loses nothing.
    for (;;) {
        const ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1)
            return;
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error (a pipe whose reader
        // stopped reading) fails as a stalled device would.
        const int error = n < 0 ? errno : EIO;
        Close();
        // Shown by the drain like a link's failure; a link's message waiting
        // already is the more urgent one and stays.
        parked_.SetUnlessWaiting(QStringLiteral("Log error: writing to ") + path_ +
                                     QStringLiteral(" failed, logging stopped\r") + ErrorCodeAndText(error),
                                 QStringLiteral("What was logged before the failure is in the file. Choose LOG to "
                                                "file to start a new log."));
        return;
    }
}

void LogFile::Close()
{
    Logging = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
