// Sends a file's bytes as they are, for boards that take a raw upload: no
// framing, no cleaning, no wait for an echo, at the line's own pace so that
// the driver's queue stays short and a cancel stops the flow at once.
#pragma once

#include "transfer/transfer.h"

#include <string>

class Clock;

class RawSender final : public Transfer {
public:
    static constexpr uint32_t kStepMs = 10;
    static constexpr size_t kLargestStep = 16384; // bytes a step at most, whatever the rate

    // `bytesPerSecond`: the line's rate in bytes (a serial port's baud / 10);
    // 0 for a link without a rate of its own (TCP), which is sent the
    // largest step each time.
    RawSender(std::string path, uint32_t bytesPerSecond, TransferLink& link, Clock& clock);
    ~RawSender() override;

    void Start() override;
    size_t Feed(std::string_view bytes) override { return bytes.size(); } // what the board answers is not ours to read
    void Tick() override;
    void Cancel() override;
    void LinkLost() override;
    uint32_t TickDueIn() const override;

private:
    size_t StepBytes(uint32_t elapsedMs) const;
    void Close();
    // The whole file has been handed to the link: done once the line has it.
    void Sent();

    std::string path_;
    uint32_t bytesPerSecond_;
    TransferLink& link_;
    Clock& clock_;
    int fd_ = -1;
    bool allRead_ = false;
    uint32_t lastStep_ = 0;
    uint64_t owed_ = 0; // thousandths of a byte the line could have carried and was not given
};
