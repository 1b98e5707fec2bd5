// A serial port that exists only in memory, for what a pseudo-terminal cannot
// show: a call that fails or throws on cue, a stuck write, a vanished device.
// Safe to use from the USB watch thread and the test's thread at once.
#pragma once

#include "platform/serial_os.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <vector>

class ScriptedSerialOs final : public SerialOs {
public:
    static constexpr int kHandle = 7;

    // The next `times` calls of `call` ("Open", "GetSettings" ...) fail with
    // `error`, or throw when `error` is kThrow; later ones succeed.
    static constexpr int kThrow = -1;
    void Script(const std::string& call, int error, int times = 1)
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < times; ++i)
            script_[call].push_back(error);
    }
    // Every call of `call` from now on fails with `error` (or throws).
    void Always(const std::string& call, int error)
    {
        std::lock_guard lock(mutex_);
        always_[call] = error;
    }

    int Count(const std::string& call) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> Paths() const
    {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    PortSettings Applied() const
    {
        std::lock_guard lock(mutex_);
        return port_;
    }
    std::vector<uint8_t> Written() const
    {
        std::lock_guard lock(mutex_);
        return written_;
    }
    void Receive(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    }

    // Runs inside GetSettings, outside the fake's own lock (the watch tests
    // use it to hold a re-validation open).
    std::function<void()> onGetSettings;
    // Runs inside Write before the bytes are taken.
    std::function<void()> onWrite;
    // How many bytes one Write call takes at most; 0 makes a port whose flow
    // is stuck.
    size_t writeRoom = 4096;
    // The text ErrorText gives for every code, padded like some systems' texts.
    std::string errorText = "Something went wrong.\r\n";

    int Open(const std::string& path, int& handle) override
    {
        {
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
        }
        if (const int error = Next("Open"))
            return error;
        handle = kHandle;
        return 0;
    }
    int Close(int) override { return Next("Close"); }
    int SetupQueues(int, size_t, size_t) override { return Next("SetupQueues"); }
    int GetSettings(int, PortSettings& settings) override
    {
        if (onGetSettings)
            onGetSettings();
        if (const int error = Next("GetSettings"))
            return error;
        std::lock_guard lock(mutex_);
        settings = port_;
        return 0;
    }
    int SetSettings(int, PortSettings& settings) override
    {
        if (const int error = Next("SetSettings"))
            return error;
        std::lock_guard lock(mutex_);
        port_ = settings;
        return 0;
    }
    int SetNonBlocking(int) override { return Next("SetNonBlocking"); }
    int BytesWaiting(int, int& count) override
    {
        if (const int error = Next("BytesWaiting"))
            return error;
        std::lock_guard lock(mutex_);
        count = static_cast<int>(incoming_.size());
        return 0;
    }
    int Read(int, uint8_t* buffer, size_t count, size_t& got) override
    {
        if (const int error = Next("Read"))
            return error;
        std::lock_guard lock(mutex_);
        got = std::min(count, incoming_.size());
        std::copy_n(incoming_.begin(), got, buffer);
        incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(got));
        return 0;
    }
    int Write(int, const uint8_t* bytes, size_t count, size_t& put) override
    {
        if (onWrite)
            onWrite();
        if (const int error = Next("Write"))
            return error;
        std::lock_guard lock(mutex_);
        put = std::min(count, writeRoom);
        written_.insert(written_.end(), bytes, bytes + put);
        return 0;
    }
    int WaitWritable(int, int, bool& ready) override
    {
        const int error = Next("WaitWritable");
        ready = error == 0 && writeRoom > 0;
        return error;
    }
    int SetBreak(int, bool on) override { return Next(on ? "SetBreakOn" : "SetBreakOff"); }
    // Recorded as "RaiseDTR", "DropRTS+DTR" and the like, so that a test reads
    // the order of the calls and what each one moved.
    int SetModemLines(int, unsigned lines, bool on) override
    {
        std::string call = on ? "Raise" : "Drop";
        if (lines & kModemRts)
            call += "RTS";
        if (lines & kModemDtr)
            call += (lines & kModemRts) ? "+DTR" : "DTR";
        return Next(call);
    }
    // The modem lines the far end drives now; empty: a driver without them
    // (ENOTTY, as a pseudo-terminal).
    void SetModemInputs(std::optional<unsigned> lines)
    {
        std::lock_guard lock(mutex_);
        modemInputs_ = lines;
    }
    int GetModemLines(int, unsigned& lines) override
    {
        if (const int error = Next("GetModemLines"))
            return error;
        std::lock_guard lock(mutex_);
        if (!modemInputs_)
            return ENOTTY;
        lines = *modemInputs_;
        return 0;
    }
    std::string ErrorText(int) override { return errorText; }
    DeviceOwner Owner(const std::string&) override
    {
        std::lock_guard lock(mutex_);
        return owner;
    }
    std::vector<StablePortName> StableNames() override
    {
        std::lock_guard lock(mutex_);
        return stableNames;
    }

    PortPresence Presence(const std::string&) override
    {
        std::lock_guard lock(mutex_);
        return presence;
    }

    // What Owner, StableNames and Presence answer: a device of the group
    // dialout that is there to open, and no adapter plugged in, unless the
    // test says otherwise.
    PortPresence presence = PortPresence::Ready;
    DeviceOwner owner{.known = true, .gid = 20, .group = "dialout"};
    std::vector<StablePortName> stableNames;

private:
    int Next(const std::string& call)
    {
        int error = 0;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            if (auto a = always_.find(call); a != always_.end()) {
                error = a->second;
            } else if (auto& queue = script_[call]; !queue.empty()) {
                error = queue.front();
                queue.pop_front();
            }
        }
        if (error == kThrow)
            throw std::runtime_error(call + " broke");
        return error;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<int>> script_;
    std::map<std::string, int> always_;
    std::vector<std::string> calls_;
    std::vector<std::string> paths_;
    std::deque<uint8_t> incoming_;
    std::vector<uint8_t> written_;
    std::optional<unsigned> modemInputs_;
    // The settings the port holds: cooked, 9600 baud, like a port nobody set up.
    PortSettings port_{.InputFlags = ICRNL | IXON,
                       .OutputFlags = OPOST | ONLCR,
                       .ControlFlags = CS8 | CREAD | HUPCL | CRTSCTS,
                       .LocalFlags = ECHO | ICANON | ISIG | IEXTEN,
                       .Line = 0,
                       .ControlChars = {},
                       .Baud = 9600};
};
