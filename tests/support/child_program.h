// A program of this project run as a child process, as a user or a parent
// process starts it; killed if it is still running when the test ends.
#pragma once

#include "support/link_helpers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

class ChildProgram {
public:
    ChildProgram(const QString& program, const QStringList& args,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.setProgram(program);
        process.setArguments(args);
        process.start();
        EXPECT_TRUE(process.waitForStarted(5000));
    }
    ~ChildProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The first line on standard output.
    QString FirstLine()
    {
        WaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000);
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    // The exit code once it has ended within `ms`; -1 for a crash or no end in time.
    int Ended(int ms = 10000)
    {
        if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
};
