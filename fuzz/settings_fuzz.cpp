// Any bytes as the settings file, then the program started over it on a
// screen of the input's size, and the last connection offered to the
// operator. Whatever the file holds, every stored value comes out inside its
// range or as its default, the layers are 80x24 cells of the font in use, a
// manual font opens only where its window fits the screen, and the file
// itself is left as it was: start-up writes nothing.
//
// Each stored value is one row of kSettings below: its name and what must
// hold of the terminal once it has started. A new setting is one more row;
// the structured inputs then write it too.
//
// Input: byte 0 bit 0 picks the form. Clear: the rest is the file, byte for
// byte. Set: the rest is lines of a row number byte and a value, written as
// "Name=value" under [General]. Bytes 1 and 2 give the screen's available
// area in steps of 16 pixels (0: no limit).
#include "fuzz_support.h"
#include "core/terminal.h"
#include "support/terminal_probe.h"
#include "link/connection_control.h"
#include "platform/settings_store.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

struct Started {
    Terminal& terminal;
    SettingsStore& store;
    QSize layerRoom; // empty: no limit
};

bool IsPreset(const CellFont& font)
{
    struct Cell {
        int points, width, height;
    };
    for (const Cell c : {Cell{9, 8, 12}, Cell{12, 12, 16}, Cell{14, 10, 18}})
        if (font.PointSize() == c.points && font.CellWidth() == c.width && font.CellHeight() == c.height)
            return true;
    return false;
}

bool FontInRange(const Started& s)
{
    const CellFont& font = Parts(s.terminal).Font();
    const TextLayer& text = Parts(s.terminal).Text();
    if (text.Width() != 80 * font.CellWidth() || text.Height() != 24 * font.CellHeight())
        return false;
    if (font.AutoSize())
        return IsPreset(font);
    const bool fits = !s.layerRoom.isValid() ||
                      (text.Width() <= s.layerRoom.width() && text.Height() <= s.layerRoom.height());
    return fits && font.CellWidth() >= 4 && font.CellWidth() <= 48 && font.PointSize() >= 4 &&
           font.PointSize() <= 48 && font.CellHeight() > 0;
}

// The connect dialog as the operator meets it after start: it offers the
// stored targets, page and targets typed by hand; the operator takes the
// serial one once (the port exists only in memory) and then cancels. The
// network target is never dialled.
class Operator final : public ConnectDialogRunner {
public:
    int Run(QString& serialText, QString& hostText) override
    {
        ConnectRound round{.serialText = serialText, .hostText = hostText, .page = {}, .typedTargets = {},
                           .hostProblem = {}};
        return Run(round);
    }
    int Run(ConnectRound& round) override
    {
        offered.push_back(round);
        return offered.size() == 1 ? 1 : 0;
    }
    std::vector<ConnectRound> offered;
};

bool SameTargets(const ConnectRound& a, const ConnectRound& b)
{
    return a.serialText == b.serialText && a.hostText == b.hostText && a.typedTargets == b.typedTargets;
}

// What the first round offers, or nothing when CONNECT showed no dialog.
// Afterwards the link is offline again.
std::optional<ConnectRound> FirstRound(const Started& s)
{
    Operator person;
    s.terminal.ConnectOrDisconnect(false, person);
    if (person.offered.empty())
        return std::nullopt;
    if (Parts(s.terminal).Status().LinkState == SerialOnline)
        s.terminal.ConnectOrDisconnect(false, person); // DISCONNECT
    return person.offered.front();
}

bool ConnectTargetsOffered(const Started& s)
{
    const QString serial = s.store.ReadString(QStringLiteral("CommPort"));
    // The kind of server comes to the dialog as the host's scheme; a stored
    // kind out of range is raw.
    const QString host = WithScheme(HostKindOf(s.store.ReadInteger(QStringLiteral("HostKind"))),
                                    s.store.ReadString(QStringLiteral("HostInfo")));
    Operator person;
    s.terminal.ConnectOrDisconnect(false, person);
    if (person.offered.empty() || person.offered.front().serialText != serial ||
        person.offered.front().hostText != host)
        return false;
    const int32_t state = Parts(s.terminal).Status().LinkState;
    bool ok = state == Offline || state == SerialOnline;
    if (state == SerialOnline) {
        // A target that worked is stored again, as the operator chose it.
        ok = ok && s.store.ReadString(QStringLiteral("CommPort")) == serial &&
             Parts(s.terminal).Serial().SerialPortName == serial.left(serial.indexOf(QLatin1Char(':')));
        s.terminal.ConnectOrDisconnect(false, person); // DISCONNECT
        ok = ok && Parts(s.terminal).Status().LinkState == Offline;
    } else {
        // Back as it was left, on the page the attempt was made from.
        ok = ok && person.offered.size() == 2 && SameTargets(person.offered.back(), person.offered.front()) &&
             person.offered.back().page == ConnectPage::Serial;
    }
    return ok;
}

bool ConnectPageOffered(const Started& s)
{
    const std::optional<int> stored = s.store.ReadInteger(QStringLiteral("ConnectPage"));
    const std::optional<ConnectRound> round = FirstRound(s);
    if (!round)
        return false;
    if (stored == 0 || stored == 1)
        return round->page == static_cast<ConnectPage>(*stored);
    return !round->page; // anything else: as if none were stored
}

bool TypedTargetsFewAndSane(const Started& s)
{
    const std::optional<ConnectRound> round = FirstRound(s);
    if (!round || round->typedTargets.size() > kMaxTypedTargets)
        return false;
    QStringList ports;
    for (const QString& target : round->typedTargets) {
        if (target.size() > kMaxTypedTargetLength || target.contains(QLatin1Char('\n')) || !ParseSerialTarget(target))
            return false;
        ports << target.section(QLatin1Char(':'), 0, 0);
    }
    ports.removeDuplicates();
    return ports.size() == round->typedTargets.size();
}

struct SettingRow {
    const char* name;
    bool (*inRange)(const Started&);
};

constexpr SettingRow kSettings[] = {
    {"FontSize", FontInRange},
    {"FontInfo", FontInRange},
    {"DefaultFG",
     [](const Started& s) {
         const TextLayer& t = Parts(s.terminal).Text();
         return t.DefaultFg >= 1 && t.DefaultFg <= 7 && t.Attr.CurrentFg == t.DefaultFg;
     }},
    {"DimOption", [](const Started& s) { return Parts(s.terminal).Text().DimOption >= 0 && Parts(s.terminal).Text().DimOption <= 2; }},
    {"CommPort", ConnectTargetsOffered},
    {"HostInfo", ConnectTargetsOffered},
    {"HostKind", ConnectTargetsOffered},
    {"ConnectPage", ConnectPageOffered},
    {"TypedTargets", TypedTargetsFewAndSane},
    {"SerialLine",
     [](const Started& s) {
         const SerialLine& line = Parts(s.terminal).Connection().Line();
         const bool frame = line.dataBits >= 5 && line.dataBits <= 8 && (line.stopBits == 1 || line.stopBits == 2);
         // What the next open would use is a line the stored form carries whole.
         return frame && ParseSerialLine(SerialLineText(line)) == line;
     }},
    {"ScrollbackLines",
     [](const Started& s) {
         const int lines = Parts(s.terminal).Text().History().Capacity();
         return lines >= 0 && lines <= Scrollback::kMaxLines;
     }},
    {"Zoom", [](const Started& s) { return Parts(s.terminal).Display().Zoom >= 1 && Parts(s.terminal).Display().Zoom <= 3; }},
    {"Reconnect",
     [](const Started& s) {
         return Parts(s.terminal).Reconnect().Enabled == (s.store.ReadInteger(QStringLiteral("Reconnect")) == 1);
     }},
    {"BackspaceDel",
     [](const Started& s) {
         return Parts(s.terminal).Keys().BackspaceDel == (s.store.ReadInteger(QStringLiteral("BackspaceDel")) == 1);
     }},
    {"Charset",
     [](const Started& s) {
         return Parts(s.terminal).Text().Utf8() == (s.store.ReadInteger(QStringLiteral("Charset")) == 1);
     }},
    {"EnterSends",
     [](const Started& s) {
         const auto stored = s.store.ReadInteger(QStringLiteral("EnterSends"));
         const int rule = static_cast<int>(Parts(s.terminal).Keys().EnterSends);
         return stored && *stored >= 0 && *stored <= 2 ? rule == *stored : rule == 0;
     }},
    {"LfNewLine",
     [](const Started& s) {
         return Parts(s.terminal).Text().LfNewLine == (s.store.ReadInteger(QStringLiteral("LfNewLine")) == 1);
     }},
    {"LocalEcho",
     [](const Started& s) {
         return Parts(s.terminal).Keys().LocalEcho == (s.store.ReadInteger(QStringLiteral("LocalEcho")) == 1);
     }},
    {"LogFormat",
     [](const Started& s) {
         const auto stored = s.store.ReadInteger(QStringLiteral("LogFormat"));
         const int format = static_cast<int>(Parts(s.terminal).Log().Format);
         return format == (stored && *stored >= 0 && *stored <= 2 ? *stored : 0);
     }},
    {"SendHistory",
     [](const Started& s) {
         // What "send bytes" offers: at most twenty entries, none empty, none twice.
         auto& dialogs = static_cast<ScriptedDialogs&>(Parts(s.terminal).DialogsSeam());
         dialogs.inputAnswers.clear();
         s.terminal.SendBytes();
         if (dialogs.inputs.empty())
             return false;
         QStringList offered = dialogs.inputs.back().history;
         return offered.size() <= 20 && !offered.contains(QString()) && offered.removeDuplicates() == 0;
     }},
};

QByteArray FileFrom(const uint8_t* data, size_t size, bool structured)
{
    if (!structured)
        return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray file = "[General]\n";
    size_t i = 0;
    while (i < size) {
        const SettingRow& row = kSettings[data[i++] % std::size(kSettings)];
        QByteArray value;
        while (i < size && data[i] != '\n')
            value.append(static_cast<char>(data[i++]));
        ++i;
        file += QByteArray(row.name) + "=" + value + "\n";
    }
    return file;
}

struct Files {
    QTemporaryDir dir;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    static Files files;
    if (size < 3)
        return 0;
    const QString path = files.dir.filePath(QStringLiteral("Tarnwick.conf"));
    const QByteArray file = FileFrom(data + 3, size - 3, data[0] & 1);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
            std::abort();
    }
    const QSize room = data[1] && data[2] ? QSize(data[1] * 16, data[2] * 16) : QSize();

    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    ScriptedSerialOs serialOs;
    {
        SettingsStore store(path);
        Terminal terminal({clock, dialogs, beep, store, serialOs});
        terminal.Start({}, room);
        QFile written(path);
        Check(written.open(QIODevice::ReadOnly) && written.readAll() == file, "start-up writes nothing");

        const Started started{terminal, store, room};
        for (const SettingRow& row : kSettings) {
            if (!row.inRange(started)) {
                std::fprintf(stderr, "setting %s\n", row.name);
                Check(false, "every stored value starts inside its range or as its default");
            }
        }
    }
    return 0;
}
