// Logging what the text layer shows: every byte it paints or acts on as a
// line-forming control code, written and handed to the OS one at a time, so
// the file is complete at any moment. A failure ends the log and is told: at
// once when the file cannot be created, through the parked message when a
// write fails in the middle of the drain.
#pragma once

#include "base/sinks.h"

#include <QString>
#include <cstdint>
#include <optional>

class Dialogs;
class PendingError;

class LogFile final : public ShownByteSink {
public:
    // `parked` takes the message of a write that failed.
    explicit LogFile(PendingError& parked) : parked_(parked) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() override { Close(); }

    // The menu command: stops a running log, else asks for a file and starts.
    // Returns the file the operator chose, if they chose one.
    std::optional<QString> StartOrStop(Dialogs& dialogs, const QString& startFolder);
    // Creates or truncates `path`; false (and not logging) on failure.
    bool Start(const QString& path) { return Create(path) == 0; }
    // The same, telling the operator why it failed.
    bool StartAt(Dialogs& dialogs, const QString& path);
    void LogWrite(uint8_t byte);
    // Every byte the screen shows, written while logging.
    void ByteShown(uint8_t byte) override
    {
        if (Logging)
            LogWrite(byte);
    }
    // Logging off, then the file closed; failures ignored.
    void Close();

    bool Logging = false;

    // Which bytes reach the log: BS, TAB, LF, CR and 32..255.
    static bool IsLogged(uint8_t byte) { return byte >= 32 || byte == 8 || byte == 9 || byte == 10 || byte == 13; }

private:
    // 0, or the errno of the failure.
    int Create(const QString& path);

    PendingError& parked_;
    int fd_ = -1; // the LogFile, open exactly while Logging
    QString path_;
};
