// A link tap that keeps what it heard, each way apart and all in order.
#pragma once

#include "base/sinks.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RecordingTap final : LinkTap {
    void LinkBytes(Way way, std::string_view bytes) override
    {
        (way == Way::Received ? received : sent).append(bytes);
        order.emplace_back(way, std::string(bytes));
    }
    std::string received;
    std::string sent;
    std::vector<std::pair<Way, std::string>> order;
};

// The other link events, kept in order: each modem-line reading told, and
// each refusal of a full hold.
struct RecordingLinkEvents final : LinkEvents {
    void ModemLinesChanged(std::optional<unsigned> lines) override { modemLines.push_back(lines); }
    void OutputRefused(Refusal what, std::string_view bytes) override
    {
        (what == Refusal::Key ? keys : answers).emplace_back(bytes);
    }
    std::vector<std::optional<unsigned>> modemLines;
    std::vector<std::string> keys;
    std::vector<std::string> answers;
};
