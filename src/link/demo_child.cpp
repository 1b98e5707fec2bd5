/*
 * Runs the demo program as a child and learns its address from what it prints. Start launches it
 * with a piped standard input, then waits for one line and parses the address in it; each way this
 * can go wrong becomes one line of text in `why`. End closes that pipe first and kills only a
 * child that stays. Both block the calling thread while they wait.
 */
#include "link/demo_child.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int kEndMs = 1000;
const QString kListening = QStringLiteral("tarnwick-demo: listening on ");

// The first line of what the child wrote, without its line end.
QString FirstLine(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

const QString DemoChild::kProgramName = QStringLiteral("tarnwick-demo");

// Defined here because QProcess is only declared in the header, and unique_ptr needs the complete
// type to delete it.
DemoChild::DemoChild() = default;

DemoChild::~DemoChild()
{
    End();
}

std::optional<NetworkTarget> DemoChild::Start(const QString& program, QString& why)
{
    End();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    // Port 0: the system picks one that is free. Its standard input is the
    // child's lifeline: when this end closes, whatever the reason, it ends.
    process_->setArguments(
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--exit-on-eof")});
    process_->start();
    // `why` is put together before the reset, since errorString belongs to the process object.
    if (!process_->waitForStarted(kStartMs)) {
        const QFileInfo file(program);
        const QString reason = !file.exists()       ? QStringLiteral("there is no such file")
                               : !file.isExecutable() ? QStringLiteral("it is not executable")
                                                      : process_->errorString();
        why = QStringLiteral("tarnwick-demo: cannot start %1: %2").arg(program, reason);
        process_.reset();
        return std::nullopt;
    }

    // A second full allowance: starting and speaking may each take kStartMs.
    const QDeadlineTimer deadline(kStartMs);
    while (!process_->canReadLine() && process_->state() == QProcess::Running && !deadline.hasExpired())
        process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString line = FirstLine(process_->readLine());
    std::optional<NetworkTarget> address;
    if (line.startsWith(kListening))
        address = ParseNetworkTarget(line.mid(kListening.size()));
    if (address)
        return address;

    if (process_->state() == QProcess::Running) {
        why = line.isEmpty()
                  ? QStringLiteral("tarnwick-demo: it did not say within %1 seconds where it listens").arg(kStartMs / 1000)
                  : QStringLiteral("tarnwick-demo: it said \"%1\" instead of where it listens").arg(line);
    } else {
        // It has ended: its own reason is on its standard error.
        why = FirstLine(process_->readAllStandardError());
        if (why.isEmpty())
            why = process_->exitStatus() == QProcess::CrashExit
                      ? QStringLiteral("tarnwick-demo: it crashed before it listened")
                      : QStringLiteral("tarnwick-demo: it ended (exit code %1) before it listened")
                            .arg(process_->exitCode());
    }
    // Only now, as the texts above still read from process_, which End destroys.
    End();
    return std::nullopt;
}

void DemoChild::End()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();
        // At worst End takes about two seconds, one for each wait.
        if (!process_->waitForFinished(kEndMs)) {
            process_->kill();
            process_->waitForFinished(kEndMs);
        }
    }
    process_.reset();
}

bool DemoChild::Running() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

qint64 DemoChild::ProcessId() const
{
    return Running() ? process_->processId() : 0;
}
