// The serial line beyond its rate: data bits, parity, stop bits, flow control
// and the modem-control lines. One text form serves a typed target, the stored
// value and the command line ("7E1", "8N1:rtscts", "8N1:dtr=off:hupcl=off");
// the mode text that the open takes is built and read here too.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

enum class Parity : uint8_t { None, Even, Odd, Mark, Space };
enum class FlowControl : uint8_t { None, RtsCts, XonXoff };

struct SerialLine {
    int dataBits = 8; // 5..8
    Parity parity = Parity::None;
    int stopBits = 1; // 1 or 2
    FlowControl flow = FlowControl::None;
    // Empty: the line as the driver leaves it (Linux raises DTR and RTS at
    // every open). True raises it after the open, false drops it.
    std::optional<bool> dtr;
    std::optional<bool> rts;
    // Empty: the port's own hang-up-on-close setting. True clears HUPCL so
    // that DTR stays up after the close; false sets it, so DTR drops.
    std::optional<bool> keepDtr;

    bool operator==(const SerialLine&) const = default;
    // 8N1 with no flow control, whatever the modem lines do.
    bool PlainFrame() const
    {
        return dataBits == 8 && parity == Parity::None && stopBits == 1 && flow == FlowControl::None;
    }
};

// A line as text: the frame first (data bits 5..8, parity N E O M S, stop bits
// 1 or 2: "7E1"), then, each after a colon and in any order, at most one flow
// control ("none", "rtscts", "xonxoff"; none when not given) and the modem
// items "dtr=on|off", "rts=on|off", "hupcl=on|off". Case does not matter.
// Modem items that the text does not name keep their values from `base`.
// Empty for any other text.
std::optional<SerialLine> ParseSerialLine(const QString& text, const SerialLine& base = {});
// The stored form, which ParseSerialLine reads back to the same line.
QString SerialLineText(const SerialLine& line);
// For the operator: "7E1 RTS/CTS", "8N1"; with `modemLines` also the lines
// the operator set: "8N1, DTR off, DTR kept after disconnect".
QString LineShownText(const SerialLine& line, bool modemLines);

// A serial target: "port:rate" or "port:rate:line" (the line as above, so
// "ttyUSB0:115200:8N1:rtscts"). `line` is set only when the text carries one.
struct SerialTarget {
    QString port;
    QString rate; // digits as typed, a whole number from 1 to 4294967295
    std::optional<SerialLine> line;
};
// Empty for a port part that is empty, a rate that is not a whole number from
// 1 to 4294967295, or a line that ParseSerialLine refuses; `why`, when given,
// then says which in one line. `base` is the line in use, whose modem items a
// typed line keeps unless it names them.
std::optional<SerialTarget> ParseSerialTarget(const QString& text, const SerialLine& base = {},
                                              QString* why = nullptr);
// "port:rate", as CommPort holds it.
QString CommPortText(const SerialTarget& target);
// The rate after the first colon of a stored CommPort, or "38400" when that
// is not a whole number from 1 to 4294967295: where the connect dialog starts,
// and the rate of a port named without one.
QString StoredRate(const QString& commPort);

// The mode text for the open: "baud=<rate> parity=n data=8 stop=1", followed,
// only where the line differs from the driver's defaults, by "flow=rtscts",
// "flow=xonxoff", "dtr=on|off", "rts=on|off" and "hupcl=on|off". `rate` goes
// in as given.
QString ModeText(const QString& rate, const SerialLine& line);

// What a mode text names: keys baud, parity (n e o m s), data (5..8), stop
// (1 2), flow (none rtscts xonxoff), dtr, rts and hupcl (on off), in any order
// and case, separated by blanks; a later key wins. Data bits, parity, stop
// bits and flow not named are 8, none, 1 and none. Empty for text with any
// other word.
struct SerialMode {
    std::optional<uint32_t> baud;
    SerialLine line;
};
std::optional<SerialMode> ParseModeText(const QString& mode);
