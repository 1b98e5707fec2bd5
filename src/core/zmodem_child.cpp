#include "core/zmodem_child.h"

#include "core/transfer_run.h"
#include "platform/clock.h"
#include "transfer/received_file.h"
#include "transfer/transfer_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace msg = transfer_messages;

namespace {
// ZMODEM's own abort: eight CANs, then backspaces to rub them out of a shell.
const std::string kAbort = std::string(8, '\x18') + std::string(10, '\x08');

// ZFIN as a hex header: ZPAD ZPAD ZDLE ZHEX and the type 08. Escaped data
// never holds ZDLE 'B', so it is never mistaken in a file.
constexpr std::string_view kZfinHeader = "**\x18" "B08";

// Whether `bytes`, following what `tail` kept of the bytes before them,
// hold a ZFIN header; `tail` keeps the last few for the next call.
bool HeardZfin(std::string& tail, std::string_view bytes)
{
    const size_t keep = kZfinHeader.size() - 1;
    std::string seam = tail;
    seam.append(bytes.substr(0, keep));
    const bool heard = seam.find(kZfinHeader) != std::string::npos || bytes.find(kZfinHeader) != std::string::npos;
    tail.append(bytes.substr(bytes.size() > keep ? bytes.size() - keep : 0));
    tail.erase(0, tail.size() > keep ? tail.size() - keep : 0);
    return heard;
}
} // namespace

ZmodemChild::ZmodemChild(std::vector<std::string> paths, std::string folder, TransferLink& link, Clock& clock)
    : paths_(std::move(paths)), folder_(std::move(folder)), link_(link), clock_(clock)
{
}

ZmodemChild::~ZmodemChild()
{
    if (child_.state() != QProcess::NotRunning) {
        child_.kill();
        child_.waitForFinished(1000);
    }
    RemovePrivateFolder();
}

void ZmodemChild::Start()
{
    progress_.startedAt = clock_.GetTickCount();
    progress_.fileNumber = 1;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program;
    if (Receiving()) {
        std::string folder = (QDir::tempPath() + QStringLiteral("/tarnwick-rz-XXXXXX")).toStdString();
        if (!::mkdtemp(folder.data())) {
            Stop(TransferState::Failed, msg::CannotWrite(folder, std::strerror(errno)));
            return;
        }
        privateFolder_ = folder;
        program = QString::fromLatin1(kLrzszRz);
        // Restricted: no names outside its folder, never a command run.
        arguments << QStringLiteral("-R") << QStringLiteral("-b") << QStringLiteral("-q");
        environment.insert(QStringLiteral("ZMODEM_RESTRICTED"), QStringLiteral("1"));
        child_.setWorkingDirectory(QString::fromStdString(privateFolder_));
        progress_.fileName = "ZMODEM";
    } else {
        program = QString::fromLatin1(kLrzszSz);
        arguments << QStringLiteral("-b") << QStringLiteral("-q") << QStringLiteral("--");
        for (const std::string& path : paths_)
            arguments << QFile::decodeName(path.c_str());
        progress_.fileName = BaseName(paths_.front());
        int64_t total = 0;
        for (const std::string& path : paths_)
            total += QFileInfo(QFile::decodeName(path.c_str())).size();
        progress_.bytesTotal = total;
    }
    child_.setProcessEnvironment(environment);
    child_.setStandardErrorFile(QProcess::nullDevice());
    child_.start(program, arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!child_.waitForStarted(5000))
        Stop(TransferState::Failed, "Cannot start " + program.toStdString() + ": " + child_.errorString().toStdString());
}

size_t ZmodemChild::Feed(std::string_view bytes)
{
    if (!Running())
        return 0;
    child_.write(bytes.data(), qint64(bytes.size()));
    if (Receiving()) {
        progress_.bytesDone += int64_t(bytes.size());
        farFinished_ = farFinished_ || HeardZfin(fedTail_, bytes);
    }
    return bytes.size(); // rz or sz reads them: where the session ends is lrzsz's
}

void ZmodemChild::PassOutput(size_t most)
{
    const QByteArray out = child_.read(qint64(std::min<size_t>(most, size_t(child_.bytesAvailable()))));
    if (out.isEmpty())
        return;
    if (!Receiving())
        progress_.bytesDone = std::min<int64_t>(progress_.bytesDone + out.size(), progress_.bytesTotal);
    ++progress_.blocks;
    if (Receiving() && farFinished_ && !finAnsweredAt_ &&
        HeardZfin(outTail_, std::string_view(out.constData(), size_t(out.size()))))
        finAnsweredAt_ = clock_.GetTickCount();
    if (!linkGone_ && !link_.Write(std::string_view(out.constData(), size_t(out.size()))))
        LinkLost();
}

void ZmodemChild::Tick()
{
    if (!Running())
        return;
    child_.waitForReadyRead(0);
    // No more than the line takes now: the rest waits in the child's output
    // (QProcess keeps what sz has written) while a slow line drains.
    PassOutput(link_.Room());
    // rz waits up to half a minute for the sender's "OO" after answering its
    // ZFIN. A sender on a pseudo-terminal often loses it: sz flushes its
    // output queue as it exits, and a pty's drain does not wait for the
    // other side to read. The session is over by then, so rz is let go: at
    // the end of its input it stops waiting and ends with success.
    if (finAnsweredAt_ && clock_.MsSince(*finAnsweredAt_) >= kOverAndOutMs &&
        child_.state() == QProcess::Running) {
        child_.closeWriteChannel();
        finAnsweredAt_.reset();
    }
    if (Running() && child_.state() == QProcess::NotRunning)
        Finished();
}

void ZmodemChild::Finished()
{
    PassOutput(SIZE_MAX); // its last words, the end of the session
    const bool clean = child_.exitStatus() == QProcess::NormalExit && child_.exitCode() == 0;
    if (Receiving())
        MoveReceived(clean);
    // Restricted rz passes over a name that is a path, and ends well.
    if (clean && Receiving() && saved_.empty()) {
        End(TransferState::Failed, msg::NothingKept());
        return;
    }
    if (clean) {
        End(TransferState::Done);
        return;
    }
    if (linkGone_) {
        End(TransferState::Failed, msg::LinkLost() + PartsKept());
        return;
    }
    // The far side is told, as for a cancel: lrzsz's programs do not always
    // say so as they give up, and a board's sz would wait on for a minute.
    link_.Write(kAbort);
    std::string message = "lrzsz's " + std::string(Receiving() ? "rz" : "sz") + " gave up (exit code " +
                          std::to_string(child_.exitCode()) + "): the line is noisy or the far side stopped";
    End(TransferState::Failed, std::move(message));
}

void ZmodemChild::MoveReceived(bool complete)
{
    const QDir from(QString::fromStdString(privateFolder_));
    for (const QString& name : from.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        QFile source(from.filePath(name));
        ReceivedFile file;
        if (!source.open(QIODevice::ReadOnly) || !file.Open(folder_, QFile::encodeName(name).toStdString()))
            continue;
        bool written = true;
        while (written && !source.atEnd()) {
            const QByteArray chunk = source.read(1 << 16);
            written = file.Write(std::string_view(chunk.constData(), size_t(chunk.size())));
        }
        if (complete && written && file.Finish()) {
            saved_.push_back(file.Name());
        } else {
            parts_.push_back(file.PartName());
            file.Abandon();
        }
    }
    RemovePrivateFolder();
}

void ZmodemChild::RemovePrivateFolder()
{
    if (privateFolder_.empty())
        return;
    QDir(QString::fromStdString(privateFolder_)).removeRecursively();
    privateFolder_.clear();
}

void ZmodemChild::Stop(TransferState state, std::string message)
{
    if (child_.state() != QProcess::NotRunning) {
        child_.kill();
        child_.waitForFinished(1000);
    }
    if (Receiving() && !privateFolder_.empty())
        MoveReceived(false);
    End(state, std::move(message) + PartsKept());
}

// What arrived is said to be kept, as the block receivers say it.
std::string ZmodemChild::PartsKept() const
{
    std::string said;
    for (const std::string& part : parts_)
        said += msg::PartKept(part);
    return said;
}

void ZmodemChild::Cancel()
{
    if (!Running())
        return;
    link_.Write(kAbort); // the far side's lrzsz stops too
    Stop(TransferState::Cancelled, msg::CancelledHere());
}

void ZmodemChild::LinkLost()
{
    if (!Running() || linkGone_)
        return;
    linkGone_ = true;
    // Once the sender's ZFIN has come, every file of the session is whole in
    // rz's folder: a board behind a serial server or socat loses its
    // connection as its sz exits, often before rz has ended. rz is let go at
    // the end of its input, as after a lost over-and-out, and ends well.
    if (Receiving() && farFinished_ && child_.state() == QProcess::Running) {
        child_.closeWriteChannel();
        child_.waitForFinished(kLastWordsMs);
    }
    // A child that has ended (before this tick saw it) says how it went.
    if (child_.state() == QProcess::NotRunning)
        Finished();
    else
        Stop(TransferState::Failed, msg::LinkLost());
}
