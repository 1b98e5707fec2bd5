// Qt ends a program whose window system cannot be reached by aborting, after
// four lines of its own. While the application starts, this catches those
// messages and ends the program with one line and an exit code a script can
// tell apart: 2 for a platform that does not exist (a malformed argument,
// like the others), 1 for a display that cannot be reached.
#pragma once

#include <QString>
#include <optional>

struct PlatformFailure {
    int exitCode = 0;
    QString line; // without the program's name or the line break
};

// What Qt's start-up messages so far mean, once it gives up; `fatal` is its
// last message.
PlatformFailure PlatformFailureOf(const QStringList& warnings, const QString& fatal);

// Between the two calls, Qt's start-up failure ends the program as above.
void WatchPlatformStart();
void PlatformStarted();
