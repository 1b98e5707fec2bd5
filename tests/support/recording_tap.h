// A link tap that keeps what it heard, each way apart and all in order.
#pragma once

#include "base/sinks.h"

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
