// The one road by which answers, keys and mouse reports leave the terminal.
#pragma once

#include <string_view>

class RemoteSender {
public:
    virtual ~RemoteSender() = default;
    // Dropped while a paste runs or no link is online; the outcome is not reported.
    virtual void SendToRemote(std::string_view bytes) = 0;
};
