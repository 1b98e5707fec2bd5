// The small one-way interfaces by which a part tells another what happened,
// without knowing who listens: the text layer hands on every byte it shows
// (the log file takes them), the VT interpreter says that it acted on a
// sequence (the paste pump restarts its slow phase), a link says which data
// bytes it moved (the byte monitor and the session recording take them), and
// what else happened on the line that the byte monitor shows as rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class ShownByteSink {
public:
    virtual ~ShownByteSink() = default;
    // A byte the screen painted, or acted on as a line-forming control code.
    virtual void ByteShown(uint8_t byte) = 0;
    // A run of painted bytes, as ByteShown of each in turn: one call for a
    // run of text, which the receive path paints at once.
    virtual void TextShown(const uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            ByteShown(bytes[i]);
    }
};

class SequenceSink {
public:
    virtual ~SequenceSink() = default;
    // An escape sequence was recognised and carried out.
    virtual void SequenceActedOn() = 0;
};

class LinkTap {
public:
    enum class Way : uint8_t { Received, Sent };
    virtual ~LinkTap() = default;
    // Data bytes the link took from the wire or handed to it, in order, as
    // they went: a key, an answer, a paste, a transfer alike. On a telnet
    // link, the data bytes, without telnet's own.
    virtual void LinkBytes(Way way, std::string_view bytes) = 0;
};

// Where a link puts the data bytes it reads while something other than the
// receive ring owns them (a file transfer): the bytes come in order, as many
// as were read, with no room to wait for.
class ReceivedBytesSink {
public:
    virtual ~ReceivedBytesSink() = default;
    // Returns how many of them it took; the rest are the reader's again.
    virtual size_t BytesReceived(std::string_view bytes) = 0;
};

class LinkEvents {
public:
    enum class Refusal : uint8_t {
        Key,    // a typed key refused, with the bell once a hold
        Answer, // an answer to the remote side's request dropped
    };
    virtual ~LinkEvents() = default;
    // The modem lines the far end drives, as read on the serial poll: a mask
    // of kModemCts, kModemDsr, kModemDcd, kModemRi (base/modem_lines.h),
    // told when it changes and when the port opens; empty once the port
    // closed or for a driver without modem lines.
    virtual void ModemLinesChanged(std::optional<unsigned> lines) = 0;
    // Bytes that did not go because the output is held and the room that
    // may wait behind the hold is full.
    virtual void OutputRefused(Refusal what, std::string_view bytes) = 0;
};

// The links' one tap, handing every data byte on to each part that listens
// (the session recording, the byte monitor), in the order they joined.
class LinkTaps final : public LinkTap {
public:
    void Join(LinkTap& tap) { taps_.push_back(&tap); }
    void Leave(LinkTap& tap) { std::erase(taps_, &tap); }
    void LinkBytes(Way way, std::string_view bytes) override
    {
        for (LinkTap* tap : taps_)
            tap->LinkBytes(way, bytes);
    }

private:
    std::vector<LinkTap*> taps_;
};
