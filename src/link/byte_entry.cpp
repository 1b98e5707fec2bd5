#include "link/byte_entry.h"

namespace {

int HexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A place as messages count it, from 1. Passed to arg() together with the
// entry's text, in one call: text that holds "%1" must not be read as a place
// marker by a second call.
QString Position(qsizetype index) { return QString::number(index + 1); }

bool IsBlank(QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); }

// The byte a hex word stands for: "1B", "0x1B", "0x3"; none for anything else.
std::optional<uint8_t> HexWord(QStringView word)
{
    if (word.size() >= 3 && word.size() <= 4 && word[0] == QLatin1Char('0') &&
        (word[1] == QLatin1Char('x') || word[1] == QLatin1Char('X')))
        word = word.mid(2);
    else if (word.size() != 2)
        return std::nullopt;
    int value = 0;
    for (const QChar ch : word) {
        const int digit = HexDigit(ch);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

struct Word {
    qsizetype at;
    QStringView text;
};

std::vector<Word> WordsOf(const QString& entry)
{
    std::vector<Word> words;
    qsizetype i = 0;
    while (i < entry.size()) {
        while (i < entry.size() && IsBlank(entry[i]))
            ++i;
        const qsizetype start = i;
        while (i < entry.size() && !IsBlank(entry[i]))
            ++i;
        if (i > start)
            words.push_back({start, QStringView(entry).mid(start, i - start)});
    }
    return words;
}

ByteEntry ReadHex(const std::vector<Word>& words)
{
    ByteEntry read;
    for (const Word& word : words) {
        const std::optional<uint8_t> byte = HexWord(word.text);
        if (!byte) {
            read.error = QStringLiteral("\"%1\" at character %2 is no hex byte: write each byte as two hex digits "
                                        "(1B) or as 0x and one or two (0x3), or put text in double quotes")
                             .arg(word.text.toString(), Position(word.at));
            return read;
        }
        read.bytes.push_back(static_cast<char>(*byte));
    }
    return read;
}

// Text from `from` up to `to`; `at` counts from the entry's start.
// The character at `i` as a message shows it: a pair of surrogates is one
// character; half of one alone (no text holds it) is named by its number, so
// that the message stays text.
QString CharacterAt(const QString& entry, qsizetype i)
{
    const QChar ch = entry[i];
    if (ch.isHighSurrogate() && i + 1 < entry.size() && entry[i + 1].isLowSurrogate())
        return entry.mid(i, 2);
    if (ch.isSurrogate())
        return QStringLiteral("U+%1").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return QString(ch);
}

// Up to `count` characters from `i`, as a message shows them: never half a
// character at either end.
QString TextAt(const QString& entry, qsizetype i, qsizetype count)
{
    QString text;
    for (qsizetype at = i; at < i + count && at < entry.size(); ++at) {
        const QString character = CharacterAt(entry, at);
        text += character;
        if (character.size() == 2 && character[1].isLowSurrogate())
            ++at; // the pair is one character
    }
    return text;
}

ByteEntry ReadText(const QString& entry, qsizetype from, qsizetype to, const ByteOfChar& byteOf)
{
    ByteEntry read;
    auto fail = [&](const QString& error) {
        read.error = error;
        return read;
    };
    for (qsizetype i = from; i < to; ++i) {
        const QChar ch = entry[i];
        if (ch != QLatin1Char('\\')) {
            const std::optional<uint8_t> byte = byteOf(ch);
            if (!byte)
                return fail(QStringLiteral("\"%1\" at character %2 has no byte in the display font: write it as \\xHH")
                                .arg(CharacterAt(entry, i), Position(i)));
            read.bytes.push_back(static_cast<char>(*byte));
            continue;
        }
        if (i + 1 >= to)
            return fail(QStringLiteral("the \\ at character %1 ends the entry: write \\\\ for a backslash").arg(i + 1));
        const QChar escape = entry[i + 1];
        switch (escape.unicode()) {
        case 'r': read.bytes.push_back('\r'); break;
        case 'n': read.bytes.push_back('\n'); break;
        case 't': read.bytes.push_back('\t'); break;
        case '\\': read.bytes.push_back('\\'); break;
        case '"': read.bytes.push_back('"'); break;
        case 'x': {
            const int high = i + 2 < to ? HexDigit(entry[i + 2]) : -1;
            const int low = i + 3 < to ? HexDigit(entry[i + 3]) : -1;
            if (high < 0 || low < 0)
                return fail(QStringLiteral("\"%1\" at character %2: \\x takes two hex digits, as in \\x1B")
                                .arg(TextAt(entry, i, std::min<qsizetype>(4, to - i)), Position(i)));
            read.bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return fail(QStringLiteral("\"\\%1\" at character %2 is no escape this box knows: use \\r, \\n, \\t, "
                                       "\\xHH, \\\\ or \\\"")
                            .arg(CharacterAt(entry, i + 1), Position(i)));
        }
        ++i;
    }
    return read;
}

} // namespace

std::optional<uint8_t> Latin1ByteOf(QChar ch)
{
    if (ch.unicode() > 0xFF)
        return std::nullopt;
    return static_cast<uint8_t>(ch.unicode());
}

ByteEntry ReadByteEntry(const QString& entry, const ByteOfChar& byteOf)
{
    const std::vector<Word> words = WordsOf(entry);
    if (words.empty())
        return {};
    // Text in quotes is text, however it reads: "be" is two letters, not 0xBE.
    const qsizetype first = words.front().at;
    const qsizetype last = words.back().at + words.back().text.size();
    if (last - first >= 2 && entry[first] == QLatin1Char('"') && entry[last - 1] == QLatin1Char('"'))
        return ReadText(entry, first + 1, last - 1, byteOf);
    if (HexWord(words.front().text))
        return ReadHex(words);
    return ReadText(entry, 0, entry.size(), byteOf);
}
