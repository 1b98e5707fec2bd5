#include "link/log_file.h"

#include "platform/dialogs.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kFileFilter = QStringLiteral("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*");
}

void LogFile::Item2Click(Dialogs& dialogs, const QString& startFolder)
{
    if (Logging) {
        Close();
        return;
    }
    const auto path = dialogs.SaveFileName({QStringLiteral("txt"), kFileFilter, startFolder});
    if (!path)
        return;
    Start(*path);
}

bool LogFile::Start(const QString& path)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a named pipe with no reader would hold the GUI thread
    // in open(2) for good; on files and devices the flag changes nothing.
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    Logging = fd_ >= 0;
    return Logging;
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
        Close();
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
