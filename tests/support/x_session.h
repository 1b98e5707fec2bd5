// A desktop of its own for a test: an X server (Xvfb, on a display number
// it picks free itself, no TCP) with a real window manager (openbox) on it,
// and the X tools that read and drive it: xprop, xwininfo and xdotool. The
// window manager is what decides stacking and where a window lands, so that
// this is where those are tested. Everything started here ends with it.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <vector>

class XSession {
public:
    // Each with what installs it, for the skip message.
    static constexpr const char* kTools[][2] = {
        {"Xvfb", "xvfb"},       {"openbox", "openbox"}, {"xdotool", "xdotool"},
        {"xprop", "x11-utils"}, {"xwininfo", "x11-utils"},
    };
    static constexpr int kStartMs = 5000;

    XSession() = default;
    ~XSession() { End(); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server and the window manager and waits until both answer;
    // empty when they do, else why not (a tool missing, a start that failed).
    std::optional<QString> Start()
    {
        for (const auto& tool : kTools)
            if (QStandardPaths::findExecutable(QLatin1String(tool[0])).isEmpty())
                return QStringLiteral("%1 is not installed (apt install %2)").arg(tool[0], tool[1]);
        if (!home_.isValid())
            return QStringLiteral("no temporary folder for the session's home");
        // -displayfd: the server takes the first free number and writes it
        // once it accepts clients, so there is neither a race for a number
        // nor a guess at when it is up.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1280x1024x24")});
        if (!server_.waitForStarted(kStartMs))
            return QStringLiteral("Xvfb did not start");
        const QDeadlineTimer deadline(kStartMs);
        while (!server_.canReadLine() && server_.state() == QProcess::Running && !deadline.hasExpired())
            server_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb gave no display number: %1").arg(QString::fromLocal8Bit(server_.readAllStandardError()));
        display_ = QLatin1Char(':') + number;

        manager_.setProcessEnvironment(Environment());
        manager_.start(QStringLiteral("openbox"), {});
        if (!manager_.waitForStarted(kStartMs))
            return QStringLiteral("openbox did not start");
        // A window manager that runs says so on the root window.
        if (!Until([&] { return Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                    .contains(QStringLiteral("window id")); }))
            return QStringLiteral("openbox did not take the display %1").arg(display_);
        return std::nullopt;
    }

    // For a program on this display: DISPLAY, the X platform, and a home of
    // the session's own, so that no setting of the user is read or written.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        return env;
    }
    QString Home() const { return home_.path(); }

    // Runs one X tool on this display to its end (bounded); its output.
    QString Run(const QString& program, const QStringList& args, int ms = 5000) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(program, args);
        if (!tool.waitForFinished(ms)) {
            tool.kill();
            tool.waitForFinished(1000);
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

    // The managed windows, bottom first, as the window manager stacks them.
    std::vector<qulonglong> Stacking() const
    {
        return WindowIds(Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    }
    // The window `window` is a transient for; 0 for none.
    qulonglong TransientFor(qulonglong window) const
    {
        const std::vector<qulonglong> ids =
            WindowIds(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(window), QStringLiteral("WM_TRANSIENT_FOR")}));
        return ids.empty() ? 0 : ids.front();
    }
    QString Title(qulonglong window) const
    {
        const QString line = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(window), QStringLiteral("_NET_WM_NAME")});
        const qsizetype open = line.indexOf(QLatin1Char('"'));
        return open < 0 ? QString() : line.mid(open + 1, line.lastIndexOf(QLatin1Char('"')) - open - 1);
    }
    // The window's own area (without the frame) on the screen.
    QRect Geometry(qulonglong window) const
    {
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id(window)});
        const auto field = [&](const char* name) {
            const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
            return pattern.match(info).captured(1).toInt();
        };
        return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
    }
    // xdotool with these arguments, as the user's hands.
    void Xdotool(const QStringList& args) const { Run(QStringLiteral("xdotool"), args); }

    static QString Id(qulonglong window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

    // Polls `ready` until it holds or `ms` have gone.
    template <typename Ready>
    static bool Until(Ready ready, int ms = kStartMs)
    {
        const QDeadlineTimer deadline(ms);
        while (!ready()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    void End()
    {
        for (QProcess* process : {&manager_, &server_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

private:
    static std::vector<qulonglong> WindowIds(const QString& text)
    {
        std::vector<qulonglong> ids;
        static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        for (auto it = hex.globalMatch(text); it.hasNext();)
            ids.push_back(it.next().captured().toULongLong(nullptr, 16));
        return ids;
    }

    QTemporaryDir home_;
    QProcess server_;
    QProcess manager_;
    QString display_;
};
