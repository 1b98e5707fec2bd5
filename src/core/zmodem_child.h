// ZMODEM by lrzsz: sz or rz runs as a child, started by absolute path with
// an argument list (no shell), its standard input the bytes the link
// received and its standard output written to the link, so the protocol is
// lrzsz's own. rz runs restricted (-R, ZMODEM_RESTRICTED) in a private
// folder; each file it finishes is then moved into the chosen folder under
// ReceivedFile's name rules, so ZMODEM obeys the same rules as YMODEM.
#pragma once

#include "transfer/transfer.h"

#include <QProcess>
#include <optional>
#include <string>
#include <vector>

class Clock;

class ZmodemChild final : public Transfer {
public:
    static constexpr uint32_t kPollMs = 20;
    // After rz has answered the sender's ZFIN, how long it is given to hear
    // the sender's over-and-out "OO" before its input is closed: a round
    // trip of a few bytes, even at 1200 baud.
    static constexpr uint32_t kOverAndOutMs = 200;
    // How long rz may take to end once its input is closed after the link
    // went at the session's end: it has only its last answer left to write.
    static constexpr int kLastWordsMs = 1000;

    // Sends `paths` (sz), or receives into `folder` (rz) when `paths` is empty.
    ZmodemChild(std::vector<std::string> paths, std::string folder, TransferLink& link, Clock& clock);
    ~ZmodemChild() override;

    void Start() override;
    size_t Feed(std::string_view bytes) override;
    void Tick() override;
    void Cancel() override;
    void LinkLost() override;
    uint32_t TickDueIn() const override { return kPollMs; }

private:
    bool Receiving() const { return paths_.empty(); }
    // At most `most` bytes of the child's output to the link.
    void PassOutput(size_t most);
    void Finished();
    // rz's finished files into the chosen folder; a file it left unfinished
    // (a transfer that failed) stays as NAME.part there.
    void MoveReceived(bool complete);
    void Stop(TransferState state, std::string message);
    void RemovePrivateFolder();
    std::string PartsKept() const;

    std::vector<std::string> paths_;
    std::string folder_;
    TransferLink& link_;
    Clock& clock_;
    QProcess child_;
    std::string privateFolder_;
    std::vector<std::string> parts_; // the NAME.part files left of a transfer that failed
    // The end of a session as rz receives: the sender's ZFIN seen in what it
    // was fed, then rz's own ZFIN in its output (the tick it was).
    std::string fedTail_, outTail_;
    bool farFinished_ = false;
    std::optional<uint32_t> finAnsweredAt_;
    bool linkGone_ = false; // nothing more is written to the link
};
