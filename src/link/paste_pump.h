// Sends pasted clipboard text or a text file to the remote computer at a pace
// a small BASIC machine can follow while it echoes and stores every line: one
// byte a tick for the first half second, then one line a tick once it is quiet.
#pragma once

#include "base/remote_modes.h"
#include "base/short_string.h"
#include "base/sinks.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class Clock;
class Dialogs;
struct LinkStatus;

// The two writers the pump calls directly (not through SendToRemote, which is
// closed while a paste runs). Each returns whether the bytes went out.
class PasteLinks {
public:
    virtual ~PasteLinks() = default;
    virtual bool SerialWrite(const ShortString& data) = 0;
    virtual bool NetworkSend(std::string_view text) = 0;
};

enum class PasteSource { Clipboard, TextFile, Cancel };

// The text file dialog's filters, "name|patterns|..." as Dialogs takes them:
// BASIC programs and text first, in either case, and at the end every file.
QString PasteFileFilter();

// A character of clipboard text to the byte the display font shows it with.
using PasteCharset = std::function<std::optional<uint8_t>(QChar)>;

// The preparation of a paste text, in order: CR LF becomes CR, a bare LF
// becomes CR, every other control byte goes, and no line nor the text ends
// in spaces.
QByteArray CleanPasteText(QByteArray text);

class PastePump final : public SequenceSink {
public:
    static constexpr int kIdleInterval = 100;
    static constexpr int kByteInterval = 15;
    static constexpr int kAfterCrInterval = 330;
    static constexpr int kLineInterval = 35;
    static constexpr uint64_t kBytePhaseMs = 500;
    static constexpr uint64_t kQuietAfterCrMs = 300;
    static constexpr uint64_t kQuietBeforeLineMs = 30;
    static constexpr int32_t kLargestSerialWrite = 255;
    // A larger text (file or clipboard) is taken as unreadable: at the pump's
    // pace it would run for hours, and PasteSize must stay a 32-bit count.
    static constexpr int64_t kMaxPasteBytes = 16 * 1024 * 1024;

    // `charset` turns clipboard characters outside ASCII into bytes; without
    // one, Latin-1. A character it has no byte for becomes '?'.
    PastePump(LinkStatus& status, PasteLinks& links, Clock& clock, Dialogs& dialogs, PasteCharset charset = {});
    PastePump(const PastePump&) = delete;
    PastePump& operator=(const PastePump&) = delete;

    void SetCharset(PasteCharset charset) { charset_ = std::move(charset); }
    // The modes the remote side set; while it asks for bracketed paste, a
    // paste goes out between ESC [ 200 ~ and ESC [ 201 ~.
    void FollowModes(const RemoteModes& modes) { modes_ = &modes; }

    // The menu items "from clipboard", "from text file" and "CANCEL paste".
    // `startFolder` is where the open dialog begins. A file or clipboard text
    // that cannot be had is put to the operator. Returns the file the
    // operator chose, if they chose one.
    std::optional<QString> Run(PasteSource source, const QString& startFolder);
    // One step of the pump. Returns the interval Timer3 must have from now on.
    int Step();
    // The remote side acted on an escape sequence: it is busy redrawing, so a
    // running paste goes back to its slow first phase.
    void SequenceActedOn() override;
    int Interval() const { return interval_; }

    // The prepared text; change it only through Run.
    QByteArray PasteBuffer;
    int32_t PasteSize = 0;
    int32_t PastePos = 0; // 1-based position of the next byte; 0: no paste
    uint8_t LastPasted = 0;
    // The running paste is bracketed: a program that asked for the brackets
    // takes the text as one piece and echoes nothing a line must wait for.
    bool Bracketed = false;

private:
    QByteArray ClipboardBytes() const;
    QByteArray FileBytes(const QString& path) const;
    bool Send(int32_t state, const char* data, int32_t length);
    void StepBytes(int32_t state, const char* at);
    void StepLine(int32_t state, const char* at, bool waitForQuiet);
    void EndTest();
    void Finish();

    LinkStatus& status_;
    PasteLinks& links_;
    Clock& clock_;
    Dialogs& dialogs_;
    PasteCharset charset_;
    const RemoteModes* modes_ = nullptr;
    int interval_ = kIdleInterval;
};
