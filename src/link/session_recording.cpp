/*
 * Writes a serial session as an asciicast version 2 text file and reads such files back for
 * replay. Recording runs from Start, which writes the header line, through LinkBytes, which adds
 * one event line per block of bytes, to Stop or the first failed write. Reading goes the other
 * way: ReadCastFile loads the file, then ReadCast splits it into lines, checks them as JSON, and
 * takes the first as the header and the rest as events. The header decides whether event text
 * turns back into bytes as Latin-1 or as UTF-8. Event bytes gather in one buffer, where each event
 * keeps its offset and size.
 */
#include "link/session_recording.h"

#include "base/link_status.h"
#include "platform/clock.h"
#include "platform/system_error.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr int kMaxDepth = 64; // nesting the reader follows in parts it skips

// --- writing

void AppendEscaped(std::string& out, uint8_t byte)
{
    // Controls, DEL and the C1 controls escaped: an editor or a terminal that
    // shows the file shows no raw control; the quote and the backslash are JSON's.
    if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0)) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    } else if (byte == '"' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
    } else if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        // U+00A0..U+00FF in UTF-8.
        out += static_cast<char>(0xc0 | (byte >> 6));
        // For 0xe9 the lead byte is 0xc0 | 3 = 0xc3 and this one is 0x80 | 0x29 = 0xa9.
        out += static_cast<char>(0x80 | (byte & 0x3f));
    }
}

void AppendQuoted(std::string& out, std::string_view utf8)
{
    // A title is text: its characters stay, only JSON's own are escaped.
    out += '"';
    // Bytes from 0x80 up are parts of UTF-8 sequences and must be copied as they are:
    // AppendEscaped would take each for a Latin-1 character and encode it a second time.
    for (const char c : utf8) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == '"' || byte == '\\')
            AppendEscaped(out, byte);
        else
            out += c;
    }
    out += '"';
}

// The size as the header names it. Any size but 9, 12 and 14 is written as "manual", which
// FontPoints reads back as 0, so the number itself does not survive a round trip.
const char* FontText(int points)
{
    switch (points) {
    case 9: return "9pt";
    case 12: return "12pt";
    case 14: return "14pt";
    default: return "manual";
    }
}

int FontPoints(std::string_view text)
{
    if (text == "9pt")
        return 9;
    if (text == "12pt")
        return 12;
    if (text == "14pt")
        return 14;
    return 0;
}

// --- reading: a small JSON reader over one line, no allocation but the
// output; every text it takes is checked as JSON on the way.

class JsonLine {
public:
    // Keeps only a view, so the text must outlive the reader. After a method has returned false,
    // the position may lie in the middle of a value.
    explicit JsonLine(std::string_view line) : s_(line) {}

    void Space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
            ++i_;
    }
    // Passes over white space even when the answer is false; no caller needs to skip it first.
    bool At(char c)
    {
        Space();
        return i_ < s_.size() && s_[i_] == c;
    }
    // On a mismatch the character stays unread, so a caller can test for an empty object with
    // Take('}') and go on to the first key if that fails.
    bool Take(char c)
    {
        if (!At(c))
            return false;
        ++i_;
        return true;
    }
    bool AtEnd()
    {
        Space();
        return i_ == s_.size();
    }

    // Walks the JSON grammar first and converts afterwards, because from_chars alone would also
    // take forms that JSON forbids, such as "inf" or "1.".
    bool Number(double& value)
    {
        Space();
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        if (i_ >= s_.size() || !IsDigit(s_[i_]))
            return false;
        // A leading zero stands alone: of "01" only the 0 is taken, and the 1 left over makes the
        // caller's next Take or AtEnd fail.
        if (s_[i_] == '0')
            ++i_;
        else
            Digits();
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!Digits())
                return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            if (!Digits())
                return false;
        }
        const auto [end, error] = std::from_chars(s_.data() + start, s_.data() + i_, value);
        // A number beyond a double's range, either way, is refused as the
        // common JSON readers refuse it: no recording holds one, and a tool
        // that reads the file after us must agree on what it says.
        return error == std::errc() && end == s_.data() + i_;
    }

    // A string, each of its code points handed to `out`. False for anything
    // that is no JSON string: a raw control, a bad escape, broken UTF-8, a
    // surrogate without its other half.
    template <typename Out>
    bool String(Out&& out)
    {
        if (!Take('"'))
            return false;
        while (i_ < s_.size()) {
            const auto c = static_cast<uint8_t>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80 && c != '\\') {
                // Code points go out as they are read, so a string that turns out bad has already
                // delivered its beginning. A caller that keeps the output has to cut it back, as
                // ReadEvent does.
                out(c);
                ++i_;
                continue;
            }
            uint32_t code = 0;
            // Both helpers start at the current byte and, on success, leave the position just
            // after the character they decoded.
            if (!(c == '\\' ? Escape(code) : Utf8(code)))
                return false;
            out(code);
        }
        // The text ended before the closing quote, as it does in a line that was cut off.
        return false;
    }

    // Any JSON value, passed over.
    bool Skip(int depth = 0)
    {
        // Each nesting level is one recursive call, so this bound keeps a line of countless "["
        // from exhausting the stack.
        if (depth > kMaxDepth)
            return false;
        Space();
        if (i_ >= s_.size())
            return false;
        switch (s_[i_]) {
        case '"': return String([](uint32_t) {});
        case '{':
        case '[': {
            const char close = s_[i_] == '{' ? '}' : ']';
            const bool object = close == '}';
            ++i_;
            // The empty container is settled here because the loop below demands a value after the
            // bracket and after each comma, which is also what refuses "[1,]".
            if (Take(close))
                return true;
            do {
                if (object && (!String([](uint32_t) {}) || !Take(':')))
                    return false;
                if (!Skip(depth + 1))
                    return false;
            } while (Take(','));
            return Take(close);
        }
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        // Whatever starts no other kind of value has to be a number; a stray character fails
        // there.
        default: {
            double ignored = 0;
            return Number(ignored);
        }
        }
    }

    // A key of an object, as UTF-8.
    bool Key(std::string& key)
    {
        key.clear();
        return String([&](uint32_t code) { AppendUtf8(key, code); }) && Take(':');
    }

    static void AppendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    bool Digits()
    {
        const size_t start = i_;
        while (i_ < s_.size() && IsDigit(s_[i_]))
            ++i_;
        return i_ > start;
    }
    // Does not look at what follows the word: "truex" passes here and fails at the caller's next
    // Take or AtEnd.
    bool Word(std::string_view word)
    {
        if (s_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }
    bool Hex4(uint32_t& value)
    {
        // The position never passes the end of the text, so this unsigned difference cannot wrap.
        if (s_.size() - i_ < 4)
            return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            int digit = 0;
            if (IsDigit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }
    bool Escape(uint32_t& code)
    {
        ++i_; // the backslash
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_++];
        switch (c) {
        case '"': code = '"'; return true;
        case '\\': code = '\\'; return true;
        case '/': code = '/'; return true;
        case 'b': code = 8; return true;
        case 'f': code = 12; return true;
        case 'n': code = 10; return true;
        case 'r': code = 13; return true;
        case 't': code = 9; return true;
        case 'u': break;
        default: return false;
        }
        if (!Hex4(code))
            return false;
        // A low surrogate may only come second, so one that stands first has lost its partner.
        if (code >= 0xdc00 && code <= 0xdfff)
            return false;
        if (code >= 0xd800 && code <= 0xdbff) {
            uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u")
                return false;
            i_ += 2;
            if (!Hex4(low) || low < 0xdc00 || low > 0xdfff)
                return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        return true;
    }
    bool Utf8(uint32_t& code)
    {
        const auto lead = static_cast<uint8_t>(s_[i_]);
        int more = 0;
        uint32_t least = 0;
        // Leads 0xc0 and 0xc1 could only start overlong forms of ASCII, and those above 0xf4 only
        // code points past U+10FFFF, so neither range has a branch.
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1, code = lead & 0x1f, least = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2, code = lead & 0x0f, least = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead and its followers must all be present, that is more + 1 bytes, before the loop
        // indexes them.
        if (s_.size() - i_ <= static_cast<size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<uint8_t>(s_[i_ + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // `least` refuses a character spelled with more bytes than it needs: e0 80 80 decodes to
        // 0, below 0x800. Surrogates are refused too, since UTF-8 may not hold them.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i_ += static_cast<size_t>(more) + 1;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// True when the line is exactly one JSON value with nothing but white space around it. ReadCast
// runs this before it interprets a line, which lets it tell broken text from a valid line of the
// wrong shape.
bool IsJson(std::string_view line)
{
    JsonLine json(line);
    return json.Skip() && json.AtEnd();
}

QString LineText(size_t number) { return QStringLiteral("line %1").arg(number); }

QString SecondsText(double seconds) { return QString::number(seconds, 'f', 3); }

// The header's "tarnwick" object; the reader stands just before it.
bool ReadDisplay(JsonLine& json, RecordedDisplay& display, std::string& bytes)
{
    if (!json.Take('{'))
        return false;
    if (json.Take('}'))
        return true;
    std::string key;
    do {
        if (!json.Key(key))
            return false;
        // Numbers are clamped before the cast to int below, because converting a double outside
        // int's range is undefined. The fraction is dropped, so 1.9 becomes 1.
        double number = 0;
        std::string text;
        const auto intoText = [&](uint32_t code) { JsonLine::AppendUtf8(text, code); };
        // A known key whose value has an unexpected type falls through to Skip and leaves its
        // field as it was; unknown keys are passed over the same way.
        if (key == "font" && json.At('"')) {
            if (!json.String(intoText))
                return false;
            display.fontPoints = FontPoints(text);
        } else if ((key == "colour" || key == "dimming") && !json.At('"') && !json.At('{') && !json.At('[') &&
                   json.Number(number)) {
            (key == "colour" ? display.colour : display.dimming) = static_cast<int>(std::clamp(number, -1.0, 99.0));
        } else if ((key == "characters" || key == "bytes") && json.At('"')) {
            if (!json.String(intoText))
                return false;
            (key == "characters" ? display.characters : bytes) = text;
        } else if (!json.Skip()) {
            return false;
        }
    } while (json.Take(','));
    return json.Take('}');
}

// Line 1, already known to be JSON.
QString ReadHeader(std::string_view line, CastHeader& header)
{
    const QString notHeader = QStringLiteral("line 1 is not an asciicast header");
    JsonLine json(line);
    if (!json.Take('{'))
        return notHeader;
    std::optional<double> version;
    std::string bytes;
    if (!json.Take('}')) {
        std::string key;
        do {
            if (!json.Key(key))
                return notHeader;
            double number = 0;
            // In a line known to be JSON, a value that starts with none of these characters is a
            // number. A version given as the string "2" is therefore skipped, and the header
            // counts as naming no version.
            const bool isNumber = !json.At('"') && !json.At('{') && !json.At('[') && !json.At('t') &&
                                  !json.At('f') && !json.At('n');
            if (key == "version" && isNumber && json.Number(number)) {
                version = number;
            } else if ((key == "width" || key == "height") && isNumber && json.Number(number)) {
                (key == "width" ? header.width : header.height) = static_cast<int>(std::clamp(number, 0.0, 1e6));
            } else if (key == "timestamp" && isNumber && json.Number(number)) {
                // The clamp keeps the value within int64_t, where the cast is defined.
                header.timestamp = static_cast<int64_t>(std::clamp(number, -1e15, 1e15));
            } else if (key == "title" && json.At('"')) {
                header.title.clear();
                // The result can be ignored: the line has passed IsJson, so this string is known
                // to be well formed.
                json.String([&](uint32_t code) { JsonLine::AppendUtf8(header.title, code); });
            } else if (key == "tarnwick" && json.At('{')) {
                header.tarnwick.emplace();
                if (!ReadDisplay(json, *header.tarnwick, bytes))
                    return notHeader;
            } else {
                // A key given twice counts as its last value, as JSON readers mostly take it.
                if (key == "version")
                    version.reset();
                if (key == "tarnwick")
                    header.tarnwick.reset();
                if (!json.Skip())
                    return notHeader;
            }
        } while (json.Take(','));
    }
    if (!version)
        return QStringLiteral("the header names no asciicast version");
    if (*version != 2)
        return QStringLiteral("the file is asciicast version %1; only version 2 is read").arg(*version);
    // ReadCast decodes events as Latin-1 whenever the "tarnwick" object is present, so the object
    // must say so itself. One without a "bytes" entry is refused as well.
    if (header.tarnwick && bytes != "latin1")
        return QStringLiteral("the header's bytes are \"%1\"; only \"latin1\" is read")
            .arg(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return {};
}

// How one event line came out.
enum class EventRead { Taken, Skipped, NotEvent, BeyondLatin1 };

// [seconds, code, data]: the data appended to `bytes`, which is cut back when
// the line is not such an event.
EventRead ReadEvent(std::string_view line, bool latin1, double& seconds, char& code, std::string& bytes)
{
    // Everything from here on in `bytes` belongs to this line; `fail` cuts back to it, so events
    // already read keep their data.
    const size_t mark = bytes.size();
    JsonLine json(line);
    std::string name;
    bool beyond = false;
    const auto fail = [&](EventRead why) {
        bytes.resize(mark);
        return why;
    };
    if (!json.Take('[') || json.At('"') || !json.Number(seconds) || !json.Take(',') ||
        !json.String([&](uint32_t c) { JsonLine::AppendUtf8(name, c); }) || !json.Take(','))
        return fail(EventRead::NotEvent);
    // In Latin-1 mode a code point is one byte, so U+00E9 gives 0xe9. A larger one is cut to its
    // low eight bits here and only noted, as the line may still prove to be of a kind that is
    // skipped.
    const bool ok = latin1 ? json.String([&](uint32_t c) {
        beyond |= c > 0xff;
        bytes += static_cast<char>(c);
    })
                           : json.String([&](uint32_t c) { JsonLine::AppendUtf8(bytes, c); });
    // The array must end after its third element. The one-byte name also rules out a code beyond
    // ASCII, which takes at least two bytes in UTF-8.
    if (!ok || !json.Take(']') || !json.AtEnd() || !std::isfinite(seconds) || seconds < 0 || name.size() != 1)
        return fail(EventRead::NotEvent);
    code = name[0];
    // Tested before `beyond`, so a marker whose label holds characters past U+00FF is skipped and
    // does not end the read. `seconds` and `code` are set by now, and ReadCast uses both even for
    // a skipped line.
    if (code != 'o' && code != 'i')
        return fail(EventRead::Skipped); // markers, resizes: nothing to replay
    if (beyond)
        return fail(EventRead::BeyondLatin1);
    return EventRead::Taken;
}

bool Blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

// The bytes as a JSON string in which byte 0xNN stands as character U+00NN. ReadEvent turns that
// back into the same bytes when the header says "latin1".
std::string CastString(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes)
        AppendEscaped(out, static_cast<uint8_t>(c));
    out += '"';
    return out;
}

// The whole header as one line with its newline. The title and the character set name are expected
// in UTF-8 and are copied without a check.
std::string CastHeaderLine(const CastHeader& header)
{
    std::string line = "{\"version\": 2, \"width\": " + std::to_string(header.width) +
                       ", \"height\": " + std::to_string(header.height) +
                       ", \"timestamp\": " + std::to_string(header.timestamp) + ", \"title\": ";
    AppendQuoted(line, header.title);
    if (header.tarnwick) {
        const RecordedDisplay& d = *header.tarnwick;
        line += ", \"tarnwick\": {\"font\": \"";
        line += FontText(d.fontPoints);
        line += "\", \"colour\": " + std::to_string(d.colour) + ", \"dimming\": " + std::to_string(d.dimming) +
                ", \"characters\": ";
        AppendQuoted(line, d.characters);
        // ReadHeader refuses a "tarnwick" object without this entry, so the two must change
        // together.
        line += ", \"bytes\": \"latin1\"}";
    }
    line += "}\n";
    return line;
}

std::string CastEventLine(uint64_t ms, LinkTap::Way way, std::string_view bytes)
{
    std::string line = "[" + std::to_string(ms / 1000) + '.';
    const auto fraction = static_cast<unsigned>(ms % 1000);
    // The three digits are set one by one to keep leading zeros: 12034 ms gives "12.034", where a
    // plain number after the point would give "12.34".
    line += static_cast<char>('0' + fraction / 100);
    line += static_cast<char>('0' + fraction / 10 % 10);
    line += static_cast<char>('0' + fraction % 10);
    // Seen from the terminal: what came in from the line is its output "o", what was sent is its
    // input "i".
    line += way == LinkTap::Way::Received ? ", \"o\", " : ", \"i\", ";
    line += CastString(bytes);
    line += "]\n";
    return line;
}

// Stops at the first line that breaks a rule and names it in `error`. Only a last line that was
// cut off is forgiven, with a note in the recording.
CastRead ReadCast(std::string_view file)
{
    CastRead result;
    CastRecording recording;
    bool latin1 = false;
    double last = 0;
    size_t number = 0;
    size_t at = 0;
    while (at < file.size()) {
        ++number;
        // Only as far as the limit is searched: a huge line costs no more.
        const std::string_view rest = file.substr(at);
        // One character past the limit is searched, so a line of exactly kMaxCastLine characters
        // still finds its newline.
        const size_t end = rest.substr(0, kMaxCastLine + 1).find('\n');
        if (end == std::string_view::npos && rest.size() > kMaxCastLine) {
            result.error = LineText(number) + QStringLiteral(" is longer than 16 MiB");
            return result;
        }
        const bool whole = end != std::string_view::npos;
        const std::string_view line = rest.substr(0, whole ? end : rest.size());
        at += line.size() + (whole ? 1 : 0);
        if (Blank(line)) {
            --number;
            continue;
        }
        const bool json = IsJson(line);
        if (!json && !whole) {
            // The writer stopped in the middle of this line (a crash, a full
            // disk): what came before it is whole.
            if (number == 1) {
                result.error = QStringLiteral("the file ends in the middle of its header");
                return result;
            }
            recording.note = QStringLiteral("the file ends in the middle of %1; the replay ends before it")
                                 .arg(LineText(number));
            break;
        }
        if (!json) {
            result.error = LineText(number) + QStringLiteral(" is not JSON");
            return result;
        }
        if (number == 1) {
            result.error = ReadHeader(line, recording.header);
            if (!result.error.isEmpty())
                return result;
            // Holds for every event that follows. Files without the object keep their event text
            // as UTF-8.
            latin1 = recording.header.tarnwick.has_value();
            continue;
        }
        double seconds = 0;
        char code = 0;
        // The event stores this offset and not a pointer, because the buffer may move as later
        // events are added.
        const size_t offset = recording.bytes.size();
        switch (ReadEvent(line, latin1, seconds, code, recording.bytes)) {
        case EventRead::NotEvent:
            result.error = LineText(number) + QStringLiteral(" is not an event [seconds, \"o\" or \"i\", data]");
            return result;
        case EventRead::BeyondLatin1:
            result.error = LineText(number) + QStringLiteral(" has a character beyond U+00FF, which no byte stands for");
            return result;
        case EventRead::Skipped:
        case EventRead::Taken:
            break;
        }
        // Checked for skipped lines too. Equal times are allowed, as several events can fall in
        // the same millisecond.
        if (seconds < last) {
            result.error = QStringLiteral("%1 comes at %2 s, before the line above it at %3 s")
                               .arg(LineText(number), SecondsText(seconds), SecondsText(last));
            return result;
        }
        last = seconds;
        // A skipped line has left no bytes and its code is neither 'o' nor 'i'. An 'o' or 'i'
        // event with empty data is kept, with size 0.
        if (recording.bytes.size() == offset && code != 'o' && code != 'i')
            continue;
        // Rounded, not cut: 1.005 * 1000 comes out just under 1005 as a double, and cutting would
        // give 1004. The cap at 1e12 seconds keeps the product within what llround can return.
        recording.events.push_back({.ms = static_cast<uint64_t>(std::llround(std::min(seconds, 1e12) * 1000)),
                                    .way = code == 'o' ? LinkTap::Way::Received : LinkTap::Way::Sent,
                                    .offset = offset,
                                    .size = recording.bytes.size() - offset});
    }
    // Still 0 when the file held nothing but blank lines, so that counts as empty as well.
    if (number == 0) {
        result.error = QStringLiteral("the file is empty");
        return result;
    }
    // Set only here, so a read that ended in an error hands out no half-read recording.
    result.recording = std::move(recording);
    return result;
}

CastRead ReadCastFile(const QString& path)
{
    CastRead result;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a named pipe with no writer must not hold the window.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = QStringLiteral("it cannot be opened: ") + ErrorCodeAndText(errno);
        return result;
    }
    std::string file;
    struct stat info {};
    // Only a regular file has a size to go by. For anything else, and for a file that grows
    // meanwhile, the check inside the read loop keeps the limit.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size > kMaxCastFile) {
            ::close(fd);
            result.error = QStringLiteral("the file is larger than 1 GiB");
            return result;
        }
        file.reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(fd);
            result.error = QStringLiteral("it cannot be read: ") + ErrorCodeAndText(error);
            return result;
        }
        if (n == 0)
            break;
        if (static_cast<int64_t>(file.size()) + n > kMaxCastFile) {
            ::close(fd);
            result.error = QStringLiteral("the file is larger than 1 GiB");
            return result;
        }
        file.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadCast(file);
}

// Returns 0, or the errno of the failed open or header write. An existing file at `path` is
// emptied, and after a failure no recording is running.
int SessionRecorder::Start(const QString& path, const CastHeader& header)
{
    // Ends a recording still running before its descriptor, path and size are overwritten.
    Stop();
    const QByteArray name = QFile::encodeName(path);
    // As the log: a named pipe with no reader must not hold the window in open(2).
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0)
        return errno;
    path_ = path;
    size_ = 0;
    lastMs_ = 0;
    // Event times count from this moment, just before the header is written.
    startTick_ = clock_.GetTickCount();
    if (!WriteLine(CastHeaderLine(header))) {
        const int error = errno;
        Stop();
        return error;
    }
    return 0;
}

// May be called at any time, also twice: fd_ is -1 whenever nothing is being recorded. path_
// stays, since Fail names the file after stopping.
void SessionRecorder::Stop()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Called for each block that passes over the line and does nothing while no recording runs. Empty
// blocks leave no event.
void SessionRecorder::LinkBytes(Way way, std::string_view bytes)
{
    if (fd_ < 0 || bytes.empty())
        return;
    // Never earlier than the event before it, so that the file reads back in order.
    lastMs_ = std::max(lastMs_, clock_.MsSince(startTick_));
    if (!WriteLine(CastEventLine(lastMs_, way, bytes)))
        Fail(errno);
}

// Writes the whole line or returns false with errno set. Both callers stop the recording on false,
// so nothing is written after a cut.
bool SessionRecorder::WriteLine(std::string_view line)
{
    // write(2) hands the line to the kernel, which is the flush: a crash of
    // the program after this loses nothing.
    size_t done = 0;
    // A write may take only part of the line, so the loop goes on from `done`. As the file was
    // opened non-blocking, a full pipe fails with EAGAIN and ends the recording instead of
    // waiting.
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error fails as a stalled device would.
            if (n == 0)
                errno = EIO;
            // Kept across ftruncate, which may set errno itself and whose own failure does not
            // matter.
            const int error = errno;
            // The file back to its last whole line, where it is a file.
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
            }
            errno = error;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Grows by whole lines only, which makes it the point to cut back to: with 500 bytes of whole
    // lines and 30 of the next one written, the file returns to 500.
    size_ += line.size();
    return true;
}

void SessionRecorder::Fail(int error)
{
    // Stops before the message is parked, so later blocks find no open file and one failure is
    // reported once.
    Stop();
    // Shown by the drain like a link's failure; a link's message waiting
    // already is the more urgent one and stays.
    parked_.SetUnlessWaiting(QStringLiteral("Recording error: writing to ") + path_ +
                                 QStringLiteral(" failed, recording stopped\r") + ErrorCodeAndText(error),
                             QStringLiteral("The file holds the session up to the failure and can be replayed. "
                                            "Choose \"record session…\" to start a new recording."));
}
