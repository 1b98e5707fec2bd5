// What the serial link and the held output tell of the line, as the byte
// monitor's rows: a change of the modem lines, a key refused or an answer
// dropped under a full hold.
#pragma once

#include "base/sinks.h"
#include "core/status_line.h"
#include "link/byte_monitor.h"

class MonitorLinkEvents final : public LinkEvents {
public:
    explicit MonitorLinkEvents(ByteMonitor& monitor) : monitor_(monitor) {}

    void ModemLinesChanged(std::optional<unsigned> lines) override
    {
        monitor_.Event(MonitorEvent::ModemLines, lines ? ModemLinesText(*lines) : QStringLiteral("no modem lines"));
    }
    // A run of one kind adds up in one row.
    void OutputRefused(Refusal what, std::string_view) override
    {
        if (what == Refusal::Key)
            monitor_.Count(MonitorEvent::RefusedKeys, QStringLiteral("typed keys refused: the output is held and full"));
        else
            monitor_.Count(MonitorEvent::DroppedAnswers, QStringLiteral("answers dropped: the output is held and full"));
    }

private:
    ByteMonitor& monitor_;
};
