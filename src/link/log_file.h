// Logging to a file, in the format the operator chose (`LogFormat`): what the
// text layer shows (every byte it paints or acts on as a line-forming control
// code), the same with each line's time stamp before it, or the raw bytes the
// link received. Each write is handed to the OS at once, so the file is
// complete at any moment. A failure ends the log and is told: at once when
// the file cannot be created, through the parked message when a write fails
// in the middle of the drain. An existing file is appended to or replaced, as
// the operator answers.
#pragma once

#include "base/sinks.h"

#include <QString>
#include <cstdint>
#include <optional>

#include <string_view>

class Clock;
class Dialogs;
class PendingError;

// The stored values of `LogFormat`.
enum class LogFormat : int {
    ScreenText = 0,  // the bytes the screen shows, as they are
    RawReceived = 1, // every byte the link received, exact and binary-safe
    TimedText = 2,   // screen text, each line after "[YYYY-MM-DD HH:MM:SS.mmm] "
};
// A stored value as a format: the screen text for anything but 1 and 2.
LogFormat LogFormatOf(std::optional<int> stored);

class LogFile final : public ShownByteSink {
public:
    // `parked` takes the message of a write that failed; `clock` gives the
    // time stamps.
    LogFile(PendingError& parked, Clock& clock) : parked_(parked), clock_(clock) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() override { Close(); }

    // The menu command: stops a running log, else asks for a file and starts.
    // A file that exists is appended to or replaced, as the operator answers
    // the one question put. Returns the file the operator chose, if they
    // chose one.
    std::optional<QString> StartOrStop(Dialogs& dialogs, const QString& startFolder);
    enum class Existing : uint8_t { Replace, Append };
    // Creates `path`, or truncates or appends to it; false (and not logging) on failure.
    bool Start(const QString& path, Existing existing = Existing::Replace) { return Create(path, existing) == 0; }
    // The same, telling the operator why it failed.
    bool StartAt(Dialogs& dialogs, const QString& path, Existing existing = Existing::Replace);
    void LogWrite(uint8_t byte);
    // Every byte the screen shows, written while logging screen text.
    void ByteShown(uint8_t byte) override
    {
        if (Logging && Format != LogFormat::RawReceived)
            LogWrite(byte);
    }
    // The same, without a call a byte (a write that fails ends the log at its byte).
    void TextShown(const uint8_t* bytes, size_t count) override
    {
        for (size_t i = 0; i < count && Logging; ++i)
            ByteShown(bytes[i]);
    }
    // Bytes the link received, written while logging them raw.
    void Received(std::string_view bytes)
    {
        if (Logging && Format == LogFormat::RawReceived)
            WriteAll(bytes);
    }
    // Chosen from the menu; takes effect from the next byte on.
    LogFormat Format = LogFormat::ScreenText;
    // Logging off, then the file closed; failures ignored.
    void Close();

    bool Logging = false;

    // Which bytes reach the log: BS, TAB, LF, CR and 32..255.
    static bool IsLogged(uint8_t byte) { return byte >= 32 || byte == 8 || byte == 9 || byte == 10 || byte == 13; }

private:
    // 0, or the errno of the failure.
    int Create(const QString& path, Existing existing);
    // Writes all of `bytes`; a failure ends the log.
    void WriteAll(std::string_view bytes);

    PendingError& parked_;
    Clock& clock_;
    // The next screen byte begins a line: a time stamp goes before it.
    bool lineStart_ = true;
    int fd_ = -1; // the LogFile, open exactly while Logging
    QString path_;
};
