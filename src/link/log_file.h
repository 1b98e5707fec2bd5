// Logging what the text layer shows: every byte it paints or acts on as a
// line-forming control code, written and handed to the OS one at a time, so
// the file is complete at any moment. Every failure is silent and ends the log.
#pragma once

#include "base/sinks.h"

#include <QString>
#include <cstdint>

class Dialogs;

class LogFile final : public ShownByteSink {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() override { Close(); }

    // The menu command: stops a running log, else asks for a file and starts.
    void Item2Click(Dialogs& dialogs, const QString& startFolder);
    // Creates or truncates `path`; false (and not logging) on failure.
    bool Start(const QString& path);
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
    int fd_ = -1; // the LogFile, open exactly while Logging
};
