// Records what a part asks to send to the remote side; `online` false models
// the terminal dropping it (no link, or a paste running).
#pragma once

#include "base/remote_sender.h"

#include <string>
#include <string_view>

class RecordingSender final : public RemoteSender {
public:
    void SendToRemote(std::string_view bytes) override
    {
        ++calls;
        if (online)
            sent += bytes;
    }
    bool online = true;
    int calls = 0;
    std::string sent;
};
