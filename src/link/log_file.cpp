#include "link/log_file.h"

#include "base/link_status.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/system_error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kFileFilter = QStringLiteral("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*");
}

LogFormat LogFormatOf(std::optional<int> stored)
{
    if (stored == static_cast<int>(LogFormat::RawReceived) || stored == static_cast<int>(LogFormat::TimedText))
        return static_cast<LogFormat>(*stored);
    return LogFormat::ScreenText;
}

std::optional<QString> LogFile::StartOrStop(Dialogs& dialogs, const QString& startFolder)
{
    if (Logging) {
        Close();
        return std::nullopt;
    }
    // The dialog's own overwrite question would leave only "replace".
    const auto path = dialogs.SaveFileName(
        {.defaultExtension = QStringLiteral("txt"), .filter = kFileFilter, .startFolder = startFolder,
         .confirmOverwrite = false});
    if (!path)
        return std::nullopt;
    Existing existing = Existing::Replace;
    // Only a file that holds something is asked about: a device or a pipe
    // has nothing to keep.
    if (QFileInfo(*path).isFile()) {
        switch (dialogs.MessageDlg(QStringLiteral("%1 exists already.").arg(*path), MsgType::Confirmation,
                                   MsgButtons::AppendReplaceCancel,
                                   QStringLiteral("append: the log goes on at its end, what it holds stays.\r"
                                                  "replace: the file starts empty."))) {
        case MsgResult::Append: existing = Existing::Append; break;
        case MsgResult::Replace: break;
        default: return std::nullopt; // cancel: nothing is touched
        }
    }
    StartAt(dialogs, *path, existing);
    return path;
}

bool LogFile::StartAt(Dialogs& dialogs, const QString& path, Existing existing)
{
    const int error = Create(path, existing);
    if (error)
        dialogs.MessageDlg(QStringLiteral("Log error: cannot create ") + path + QLatin1Char('\r') +
                               ErrorCodeAndText(error),
                           MsgType::Error, MsgButtons::Ok,
                           QStringLiteral("Logging stays off. Choose LOG to file again and pick a file in a folder "
                                          "you may write to."));
    return error == 0;
}

int LogFile::Create(const QString& path, Existing existing)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a named pipe with no reader would hold the GUI thread
    // in open(2) for good; on files and devices the flag changes nothing.
    const int keep = existing == Existing::Append ? O_APPEND : O_TRUNC;
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | keep | O_CLOEXEC | O_NONBLOCK, 0644);
    lineStart_ = true;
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
    if (Format != LogFormat::TimedText) {
        WriteAll(std::string_view(reinterpret_cast<const char*>(&byte), 1));
        return;
    }
    // The stamp and the line's first byte in one write: the file never
    // ends in a stamp without its line.
    std::string write;
    if (lineStart_) {
        write = QDateTime::fromMSecsSinceEpoch(clock_.WallClockMs())
                    .toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss.zzz] "))
                    .toStdString();
    }
    write.push_back(static_cast<char>(byte));
    lineStart_ = byte == '\n';
    WriteAll(write);
}

void LogFile::WriteAll(std::string_view bytes)
{
    // write(2) hands the bytes to the kernel, which is the flush: a crash of
    // the program after this loses nothing.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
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
