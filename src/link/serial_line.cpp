/*
 * Translates a serial line between its text forms and SerialLine. A typed target is split at its
 * colons by ParseSerialTarget, which hands what follows the rate to ParseSerialLine; ModeText then
 * writes rate and line as key=value words, and ParseModeText reads them back for the open. Both
 * forms share the name tables and the modem item helpers, so a word added there is read and
 * written in both. Parsers work on a copy or a fresh value and return empty on the first bad item,
 * so a caller never sees a half-read line.
 */
#include "link/serial_line.h"

#include <QStringList>
#include <array>

namespace {

struct ParityName {
    Parity parity;
    char letter; // in a frame ("7E1") and, lower case, in the mode text
};
constexpr std::array<ParityName, 5> kParities = {{
    {Parity::None, 'N'}, {Parity::Even, 'E'}, {Parity::Odd, 'O'}, {Parity::Mark, 'M'}, {Parity::Space, 'S'},
}};

struct FlowName {
    FlowControl flow;
    const char* word;  // in a line and in the mode text
    const char* shown; // for the operator; empty for none
};
// Searched by word when reading and by value when writing. None must stay first, because NameOf
// falls back to the first entry.
constexpr std::array<FlowName, 3> kFlows = {{
    {FlowControl::None, "none", ""},
    {FlowControl::RtsCts, "rtscts", "RTS/CTS"},
    {FlowControl::XonXoff, "xonxoff", "XON/XOFF"},
}};

// The three modem items, each a key with "on" or "off".
enum class ModemKey { Dtr, Rts, Hupcl };
struct ModemName {
    ModemKey key;
    const char* word;
};
constexpr std::array<ModemName, 3> kModemKeys = {{
    {ModemKey::Dtr, "dtr"}, {ModemKey::Rts, "rts"}, {ModemKey::Hupcl, "hupcl"},
}};

std::optional<Parity> ParityOfLetter(QChar letter)
{
    for (const ParityName& p : kParities)
        if (letter.toUpper() == QLatin1Char(p.letter))
            return p.parity;
    return std::nullopt;
}

char LetterOf(Parity parity)
{
    for (const ParityName& p : kParities)
        if (p.parity == parity)
            return p.letter;
    // Reached only by a value outside the enum; TakeFrame would refuse the resulting frame.
    return '?';
}

std::optional<FlowControl> FlowOfWord(const QString& word)
{
    for (const FlowName& f : kFlows)
        if (word.compare(QLatin1String(f.word), Qt::CaseInsensitive) == 0)
            return f.flow;
    return std::nullopt;
}

const FlowName& NameOf(FlowControl flow)
{
    for (const FlowName& f : kFlows)
        if (f.flow == flow)
            return f;
    return kFlows[0];
}

std::optional<bool> OnOff(const QString& value)
{
    if (value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// The line's setting behind a modem key: hupcl=off is the kept DTR.
template <typename Line>
auto& ModemSetting(Line& line, ModemKey key)
{
    // A const line yields a const reference, so this one switch serves ModemWords for reading and
    // TakeModemItem for writing.
    switch (key) {
    case ModemKey::Dtr: return line.dtr;
    case ModemKey::Rts: return line.rts;
    case ModemKey::Hupcl: return line.keepDtr;
    }
    return line.dtr;
}

// A kept DTR is HUPCL off, so that key reads the other way round.
bool SettingOf(ModemKey key, bool on) { return key == ModemKey::Hupcl ? !on : on; }

// "dtr=off" and the like into `line`; the key it set, or empty when `item` is
// no modem item.
std::optional<ModemKey> TakeModemItem(const QString& item, SerialLine& line)
{
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    // Refuses both a missing '=' (-1) and an empty key (0), as in "=on".
    if (eq <= 0)
        return std::nullopt;
    const QString key = item.left(eq);
    const std::optional<bool> on = OnOff(item.mid(eq + 1));
    if (!on)
        return std::nullopt;
    for (const ModemName& m : kModemKeys) {
        if (key.compare(QLatin1String(m.word), Qt::CaseInsensitive) == 0) {
            // "hupcl=off" has on = false, which SettingOf turns into keepDtr = true; "dtr=off" is
            // stored as false unchanged.
            ModemSetting(line, m.key) = SettingOf(m.key, *on);
            return m.key;
        }
    }
    return std::nullopt;
}

// Each modem item the line sets, as "dtr=off" and the like.
QStringList ModemWords(const SerialLine& line)
{
    QStringList words;
    for (const ModemName& m : kModemKeys) {
        // The condition asks whether the setting is present, not whether it is true, so a stored
        // false still gives a word. The same SettingOf undoes its own swap: keepDtr = true is
        // written as "hupcl=off".
        if (const std::optional<bool> setting = ModemSetting(line, m.key))
            words << QStringLiteral("%1=%2").arg(QLatin1String(m.word), SettingOf(m.key, *setting)
                                                                            ? QStringLiteral("on")
                                                                            : QStringLiteral("off"));
    }
    return words;
}

bool TakeFrame(const QString& frame, SerialLine& line)
{
    // Guards the three index accesses below; an empty frame ends here too.
    if (frame.size() != 3)
        return false;
    const QChar data = frame[0];
    const QChar stop = frame[2];
    const std::optional<Parity> parity = ParityOfLetter(frame[1]);
    if (data < QLatin1Char('5') || data > QLatin1Char('8') || !parity ||
        (stop != QLatin1Char('1') && stop != QLatin1Char('2')))
        return false;
    // Written only after all three characters passed, so a refused frame leaves the line
    // untouched. "7E1" gives 7, Even and 1.
    line.dataBits = data.unicode() - '0';
    line.parity = *parity;
    line.stopBits = stop.unicode() - '0';
    return true;
}

QString FrameText(const SerialLine& line)
{
    return QStringLiteral("%1%2%3").arg(line.dataBits).arg(QLatin1Char(LetterOf(line.parity))).arg(line.stopBits);
}

// Digits only, 1 to 10 of them, fitting 32 bits.
std::optional<uint32_t> WholeNumber(const QString& text)
{
    // Leading zeros count towards the ten characters. Ten digits reach at most 9999999999, which
    // cannot overflow the 64-bit sum, so one range check after the loop is enough.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c.unicode() - '0');
    }
    if (v > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

} // namespace

std::optional<SerialLine> ParseSerialLine(const QString& text, const SerialLine& base)
{
    const QStringList items = text.split(QLatin1Char(':'));
    SerialLine line = base;
    // Flow control is not inherited: "8N1" typed over a base with RTS/CTS turns it off, while the
    // base's modem items stay.
    line.flow = FlowControl::None;
    // split() returns at least one item even for empty text, so items[0] exists.
    if (!TakeFrame(items[0], line))
        return std::nullopt;
    bool flowNamed = false;
    unsigned modemNamed = 0;
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString& item = items[i];
        if (const auto flow = FlowOfWord(item)) {
            // A named "none" counts as well, so "8N1:none:rtscts" is refused.
            if (flowNamed)
                return std::nullopt;
            flowNamed = true;
            line.flow = *flow;
            continue;
        }
        const auto key = TakeModemItem(item, line);
        // An empty item, as after the last colon of "8N1:", is neither flow nor modem item and
        // ends here.
        if (!key)
            return std::nullopt;
        // The same item twice is a slip of the typing, not a choice.
        const unsigned bit = 1u << static_cast<unsigned>(*key);
        // The bits are 1 for dtr, 2 for rts and 4 for hupcl. The repeated item has already
        // overwritten the copy, which is dropped with this return.
        if (modemNamed & bit)
            return std::nullopt;
        modemNamed |= bit;
    }
    return line;
}

QString SerialLineText(const SerialLine& line)
{
    QStringList items{FrameText(line)};
    // No flow control is left unwritten because ParseSerialLine starts from none. Unset modem
    // items are left out too, so the text reads back to the same line only over a base that sets
    // none.
    if (line.flow != FlowControl::None)
        items << QLatin1String(NameOf(line.flow).word);
    items << ModemWords(line);
    return items.join(QLatin1Char(':'));
}

QString LineShownText(const SerialLine& line, bool modemLines)
{
    QString text = FrameText(line);
    if (line.flow != FlowControl::None)
        text += QLatin1Char(' ') + QLatin1String(NameOf(line.flow).shown);
    if (!modemLines)
        return text;
    if (line.dtr)
        text += *line.dtr ? QStringLiteral(", DTR on") : QStringLiteral(", DTR off");
    // Under RTS/CTS the driver drives RTS, and SerialLink does not set it, so a stored choice is
    // not shown as if in force.
    if (line.rts && line.flow != FlowControl::RtsCts)
        text += *line.rts ? QStringLiteral(", RTS on") : QStringLiteral(", RTS off");
    if (line.keepDtr)
        text += *line.keepDtr ? QStringLiteral(", DTR kept after disconnect")
                              : QStringLiteral(", DTR dropped at disconnect");
    return text;
}

std::optional<SerialTarget> ParseSerialTarget(const QString& text, const SerialLine& base, QString* why)
{
    // Writes the reason only on refusal; after a good parse the caller's string is as it was.
    auto refuse = [why](const QString& reason) -> std::optional<SerialTarget> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return refuse(QStringLiteral("no rate after the port (port:rate, such as ttyUSB0:115200)"));
    if (colon == 0)
        return refuse(QStringLiteral("no port before the rate"));
    SerialTarget target;
    target.port = text.left(colon);
    const QString rest = text.mid(colon + 1);
    const qsizetype lineColon = rest.indexOf(QLatin1Char(':'));
    // "ttyUSB0:115200:8N1:rtscts" splits at the first colon into port and rest, then at the rest's
    // first colon into "115200" and "8N1:rtscts". Later colons belong to the line.
    const QString rate = lineColon < 0 ? rest : rest.left(lineColon);
    const auto baud = WholeNumber(rate);
    // A rate of 0 would hang the line up instead of setting a speed.
    if (!baud || *baud == 0)
        return refuse(QStringLiteral("'%1' is not a baud rate, a whole number such as 115200").arg(rate));
    target.rate = rate;
    // A colon after the rate promises a line, so "ttyUSB0:115200:" is refused rather than read as
    // having none.
    if (lineColon >= 0) {
        const QString line = rest.mid(lineColon + 1);
        target.line = ParseSerialLine(line, base);
        if (!target.line)
            return refuse(QStringLiteral("'%1' is not a serial line such as 8N1, 7E1 or 8N1:rtscts").arg(line));
    }
    return target;
}

QString CommPortText(const SerialTarget& target)
{
    return target.port + QLatin1Char(':') + target.rate;
}

QString StoredRate(const QString& commPort)
{
    const qsizetype colon = commPort.indexOf(QLatin1Char(':'));
    // Without a colon the rate is empty, which WholeNumber refuses, so the default is returned.
    const QString rate = colon < 0 ? QString() : commPort.mid(colon + 1);
    const auto baud = WholeNumber(rate);
    return baud && *baud > 0 ? rate : QStringLiteral("38400");
}

QString ModeText(const QString& rate, const SerialLine& line)
{
    QString mode = QStringLiteral("baud=%1 parity=%2 data=%3 stop=%4")
                       .arg(rate)
                       .arg(QChar(QLatin1Char(LetterOf(line.parity))).toLower())
                       .arg(line.dataBits)
                       .arg(line.stopBits);
    // Left out when none, which is also what ParseModeText assumes for a missing key.
    if (line.flow != FlowControl::None)
        mode += QStringLiteral(" flow=") + QLatin1String(NameOf(line.flow).word);
    for (const QString& word : ModemWords(line))
        mode += QLatin1Char(' ') + word;
    return mode;
}

std::optional<SerialMode> ParseModeText(const QString& mode)
{
    const QStringList words = mode.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    SerialMode parsed;
    SerialLine& line = parsed.line;
    // Repeated keys are allowed here, unlike in ParseSerialLine: each simply overwrites the one
    // before.
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return std::nullopt;
        const QString key = word.left(eq).toLower();
        const QString value = word.mid(eq + 1);
        if (key == QLatin1String("baud")) {
            // A rate of 0 passes here and is refused by BuildCommDCB, which also keeps the port's
            // present rate when no baud is named.
            parsed.baud = WholeNumber(value);
            if (!parsed.baud)
                return std::nullopt;
        } else if (key == QLatin1String("parity")) {
            // The size test comes first so that an empty value, as in "parity=", is never indexed.
            const auto parity = value.size() == 1 ? ParityOfLetter(value[0]) : std::nullopt;
            if (!parity)
                return std::nullopt;
            line.parity = *parity;
        } else if (key == QLatin1String("data")) {
            if (value.size() != 1 || value[0] < QLatin1Char('5') || value[0] > QLatin1Char('8'))
                return std::nullopt;
            line.dataBits = value[0].unicode() - '0';
        } else if (key == QLatin1String("stop")) {
            // termios has no 1.5 stop bits.
            if (value != QLatin1String("1") && value != QLatin1String("2"))
                return std::nullopt;
            line.stopBits = value[0].unicode() - '0';
        } else if (key == QLatin1String("flow")) {
            const auto flow = FlowOfWord(value);
            if (!flow)
                return std::nullopt;
            line.flow = *flow;
        } else if (!TakeModemItem(word, line)) {
            // TakeModemItem gets the whole word because it splits at '=' itself. An unknown key
            // ends here, and so does a modem key whose value is neither on nor off.
            return std::nullopt;
        }
    }
    return parsed;
}
