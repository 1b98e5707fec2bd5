#include "screen/cell_font.h"

#include "base/palette.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// What each byte shows under code page 437, the control range included as
// the glyphs the PC's display adapters showed for it.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Its five unassigned
// slots (81, 8D, 8F, 90, 9D) keep the Latin-1 code point, as Windows' own
// conversion does, so that every byte survives a trip through text.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Character -> byte, sorted by character, for one code page.
using ReverseTable = std::vector<std::pair<char16_t, uint8_t>>;

ReverseTable MakeReverse(QChar (*toUnicode)(uint8_t), bool asciiControls)
{
    ReverseTable table;
    for (int b = 0; b < 256; ++b)
        table.emplace_back(toUnicode(static_cast<uint8_t>(b)).unicode(), static_cast<uint8_t>(b));
    // Under code page 437 the control bytes show pictures, but text handed
    // to the terminal (a tab, a line end) still means the control byte.
    if (asciiControls) {
        for (int b = 1; b < 32; ++b)
            table.emplace_back(static_cast<char16_t>(b), static_cast<uint8_t>(b));
        table.emplace_back(char16_t{0x7F}, uint8_t{0x7F});
    }
    std::sort(table.begin(), table.end());
    return table;
}

std::optional<uint8_t> Lookup(const ReverseTable& table, char16_t ch)
{
    const auto it = std::lower_bound(table.begin(), table.end(), std::pair<char16_t, uint8_t>{ch, 0});
    if (it == table.end() || it->first != ch)
        return std::nullopt;
    return it->second;
}

// A stored manual font is read back from the settings as the operator (or
// anything else) left it. These bounds keep it to fonts a terminal window can
// show: 4 to 48 points, cells 4 to 48 pixels wide and at most 64 pixels high,
// and no single glyph box wider than 128 pixels.
constexpr int kMinPoints = 4;
constexpr int kMaxPoints = 48;
constexpr int kMinCellWidth = 4;
constexpr int kMaxCellWidth = 48;
constexpr int kMaxCellHeight = 64;
constexpr int kMaxGlyphWidth = 128;

// Coloured glyphs are only ever made for colour pairs in use, but a stream
// that walks through every attribute could fill all the entries; past this
// many bytes the cache starts again empty.
constexpr size_t kCacheBudget = size_t{64} << 20;
constexpr size_t kImageOverhead = 256;

struct Preset {
    int points, width, height;
};
constexpr Preset kPresets[] = {{9, 8, 12}, {12, 12, 16}, {14, 10, 18}};

constexpr const char* kDesignedFamily = "DejaVu Sans Mono";

// A ruled character as the weight of its four arms: 0 none, 1 light, 2
// double, 3 heavy; one row for each of U+2500..U+257F. The dashed lines are
// drawn whole and the arcs as corners, as the cell is too small to tell.
struct Arms {
    uint8_t up, down, left, right;
};
constexpr char32_t kFirstRuled = 0x2500, kLastArms = 0x257F, kLastRuled = 0x259F;
constexpr char32_t kDiagonalRising = 0x2571, kDiagonalFalling = 0x2572, kDiagonalCross = 0x2573;
constexpr Arms kBoxArms[kLastArms - kFirstRuled + 1] = {
    {0, 0, 1, 1}, {0, 0, 3, 3}, {1, 1, 0, 0}, {3, 3, 0, 0}, {0, 0, 1, 1}, {0, 0, 3, 3}, {1, 1, 0, 0}, {3, 3, 0, 0}, // 2500 ─━│┃┄┅┆┇
    {0, 0, 1, 1}, {0, 0, 3, 3}, {1, 1, 0, 0}, {3, 3, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 3}, {0, 3, 0, 1}, {0, 3, 0, 3}, // 2508 ┈┉┊┋┌┍┎┏
    {0, 1, 1, 0}, {0, 1, 3, 0}, {0, 3, 1, 0}, {0, 3, 3, 0}, {1, 0, 0, 1}, {1, 0, 0, 3}, {3, 0, 0, 1}, {3, 0, 0, 3}, // 2510 ┐┑┒┓└┕┖┗
    {1, 0, 1, 0}, {1, 0, 3, 0}, {3, 0, 1, 0}, {3, 0, 3, 0}, {1, 1, 0, 1}, {1, 1, 0, 3}, {3, 1, 0, 1}, {1, 3, 0, 1}, // 2518 ┘┙┚┛├┝┞┟
    {3, 3, 0, 1}, {3, 1, 0, 3}, {1, 3, 0, 3}, {3, 3, 0, 3}, {1, 1, 1, 0}, {1, 1, 3, 0}, {3, 1, 1, 0}, {1, 3, 1, 0}, // 2520 ┠┡┢┣┤┥┦┧
    {3, 3, 1, 0}, {3, 1, 3, 0}, {1, 3, 3, 0}, {3, 3, 3, 0}, {0, 1, 1, 1}, {0, 1, 3, 1}, {0, 1, 1, 3}, {0, 1, 3, 3}, // 2528 ┨┩┪┫┬┭┮┯
    {0, 3, 1, 1}, {0, 3, 3, 1}, {0, 3, 1, 3}, {0, 3, 3, 3}, {1, 0, 1, 1}, {1, 0, 3, 1}, {1, 0, 1, 3}, {1, 0, 3, 3}, // 2530 ┰┱┲┳┴┵┶┷
    {3, 0, 1, 1}, {3, 0, 3, 1}, {3, 0, 1, 3}, {3, 0, 3, 3}, {1, 1, 1, 1}, {1, 1, 3, 1}, {1, 1, 1, 3}, {1, 1, 3, 3}, // 2538 ┸┹┺┻┼┽┾┿
    {3, 1, 1, 1}, {1, 3, 1, 1}, {3, 3, 1, 1}, {3, 1, 3, 1}, {3, 1, 1, 3}, {1, 3, 3, 1}, {1, 3, 1, 3}, {3, 1, 3, 3}, // 2540 ╀╁╂╃╄╅╆╇
    {1, 3, 3, 3}, {3, 3, 3, 1}, {3, 3, 1, 3}, {3, 3, 3, 3}, {0, 0, 1, 1}, {0, 0, 3, 3}, {1, 1, 0, 0}, {3, 3, 0, 0}, // 2548 ╈╉╊╋╌╍╎╏
    {0, 0, 2, 2}, {2, 2, 0, 0}, {0, 1, 0, 2}, {0, 2, 0, 1}, {0, 2, 0, 2}, {0, 1, 2, 0}, {0, 2, 1, 0}, {0, 2, 2, 0}, // 2550 ═║╒╓╔╕╖╗
    {1, 0, 0, 2}, {2, 0, 0, 1}, {2, 0, 0, 2}, {1, 0, 2, 0}, {2, 0, 1, 0}, {2, 0, 2, 0}, {1, 1, 0, 2}, {2, 2, 0, 1}, // 2558 ╘╙╚╛╜╝╞╟
    {2, 2, 0, 2}, {1, 1, 2, 0}, {2, 2, 1, 0}, {2, 2, 2, 0}, {0, 1, 2, 2}, {0, 2, 1, 1}, {0, 2, 2, 2}, {1, 0, 2, 2}, // 2560 ╠╡╢╣╤╥╦╧
    {2, 0, 1, 1}, {2, 0, 2, 2}, {1, 1, 2, 2}, {2, 2, 1, 1}, {2, 2, 2, 2}, {0, 1, 0, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}, // 2568 ╨╩╪╫╬╭╮╯
    {1, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, // 2570 ╰╱╲╳╴╵╶╷
    {0, 0, 3, 0}, {3, 0, 0, 0}, {0, 0, 0, 3}, {0, 3, 0, 0}, {0, 0, 1, 3}, {1, 3, 0, 0}, {0, 0, 3, 1}, {3, 1, 0, 0}, // 2578 ╸╹╺╻╼╽╾╿
};

constexpr char32_t kUpperHalfBlock = 0x2580, kFullBlock = 0x2588, kLeftHalfBlock = 0x258C,
                   kRightHalfBlock = 0x2590, kLightShade = 0x2591, kMediumShade = 0x2592, kDarkShade = 0x2593,
                   kUpperEighth = 0x2594, kRightEighth = 0x2595, kFirstQuadrant = 0x2596;
// The quadrants U+2596..U+259F as bits: 1 upper left, 2 upper right, 4 lower left, 8 lower right.
constexpr uint8_t kQuadrants[10] = {4, 8, 1, 1 | 4 | 8, 1 | 8, 1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4, 2 | 4 | 8};

// Characters the designed font rules itself instead of taking from the face.
bool IsDrawn(char32_t cp)
{
    return cp >= kFirstRuled && cp <= kLastRuled;
}

constexpr uint8_t kIntegralTop = 0xF4, kIntegralBottom = 0xF5;

// Characters whose ink decides how large the face may be in the cell: the
// printable ones that come from the face. The integral halves are placed to
// run from cell edge to cell edge; the pictures of the control bytes are
// only ever painted on request and may lose a row.
bool SetsFaceSize(uint8_t byte)
{
    return byte > 0x20 && byte != 0xFF && byte != kIntegralTop && byte != kIntegralBottom &&
        !IsDrawn(kCp437[byte]);
}

QFont DesignedFace(const QString& family, int pixelSize, int stretch, bool bold)
{
    QFont face(family);
    face.setPixelSize(pixelSize);
    face.setStretch(stretch);
    face.setBold(bold);
    face.setFixedPitch(true);
    face.setKerning(false);
    face.setHintingPreference(QFont::PreferFullHinting);
    // Drawn without antialiasing, fully hinted, the face gives whole-pixel
    // stems like the ruled characters beside it, and a cell shows exactly
    // its two palette colours.
    face.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferQuality));
    return face;
}

// The rows the ink of `text` covers, relative to its baseline: {top, bottom}
// inclusive, top negative above the baseline.
std::pair<int, int> InkRows(const QFont& face, const QString& text)
{
    const QFontMetrics metrics(face);
    const int baseline = 2 * metrics.height();
    QImage canvas(metrics.horizontalAdvance(text) + 4 * metrics.height(), 4 * metrics.height(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setFont(face);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(metrics.height(), baseline), text);
    }
    int top = canvas.height(), bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        if (std::any_of(line, line + canvas.width(), [](QRgb p) { return (p & 0xFFFFFF) != 0; })) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (bottom < 0)
        return {0, 0};
    return {top - baseline, bottom - baseline};
}

inline QRgb Mix(QRgb fg, QRgb bg, int coverage)
{
    const auto channel = [coverage](int f, int b) {
        const int d = (f - b) * coverage;
        return b + (d >= 0 ? d + 127 : d - 127) / 255;
    };
    return qRgb(channel(qRed(fg), qRed(bg)), channel(qGreen(fg), qGreen(bg)), channel(qBlue(fg), qBlue(bg)));
}

} // namespace

QChar Cp437ToUnicode(uint8_t byte)
{
    return QChar(kCp437[byte]);
}

QChar Cp1252ToUnicode(uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

// The inputs of a code page glyph's mask: those of the font's kind, the
// others left at zero so that they cannot tell two equal fonts apart. The
// installed faces are taken not to change within a run, as the designed
// face's fit is.
struct CellFont::MaskInputs {
    bool designed = false;
    int charset = 0;
    int cellHeight = 0;
    QFont face, boldFace;
    int glyphX = 0, baseline = 0;
    // The designed font: its glyph box, the two baselines of the integral
    // halves, and the ruled characters' line and gap.
    int designedWidth = 0, integralTop = 0, integralBottom = 0, line = 0, gap = 0;
    // A manual font: each byte's glyph box.
    std::array<int, 256> widths{}, boldWidths{};

    bool operator==(const MaskInputs&) const = default;
};

struct CellFont::MaskSet {
    MaskInputs inputs;
    std::array<QImage, 512> masks;
};

CellFont::MaskInputs CellFont::CurrentMaskInputs() const
{
    MaskInputs in{.designed = designed_,
                  .charset = charset_,
                  .cellHeight = cellHeight_,
                  .face = face_,
                  .boldFace = boldFace_,
                  .glyphX = glyphX_,
                  .baseline = baseline_};
    if (designed_) {
        in.designedWidth = designedWidth_;
        in.integralTop = integralTopBaseline_;
        in.integralBottom = integralBottomBaseline_;
        in.line = line_;
        in.gap = gap_;
    } else {
        in.widths = widths_;
        in.boldWidths = boldWidths_;
    }
    return in;
}

// A glyph's mask costs a text layout and a pass over a canvas, and a new
// font (the program's start, a font change, every terminal a test or a fuzz
// input builds) would make the same ones again: fonts at equal inputs share
// one set. The last few configurations are kept, so that a font changed
// back and forth finds its masks; one thread's, as Qt's painting is.
std::shared_ptr<CellFont::MaskSet> CellFont::SharedMasks(const MaskInputs& inputs)
{
    constexpr size_t kKeptSets = 6;
    thread_local std::vector<std::shared_ptr<MaskSet>> sets; // the latest last
    const auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& set) { return set->inputs == inputs; });
    std::shared_ptr<MaskSet> set;
    if (found != sets.end()) {
        set = *found;
        sets.erase(found);
    } else {
        set = std::make_shared<MaskSet>();
        set->inputs = inputs;
        if (sets.size() >= kKeptSets)
            sets.erase(sets.begin());
    }
    sets.push_back(set);
    return set;
}

CellFont::CellFont()
{
    SetPreset(9);
}

CellFont::~CellFont() = default;

void CellFont::SetPreset(int points)
{
    const auto* preset = std::find_if(std::begin(kPresets), std::end(kPresets),
                                      [points](const Preset& p) { return p.points == points; });
    if (preset == std::end(kPresets))
        return;
    name_ = QString::fromLatin1(kDesignedName);
    charset_ = kOemCharset;
    points_ = preset->points;
    autoSize_ = true;
    designed_ = true;
    cellWidth_ = preset->width;
    designedWidth_ = preset->width;
    cellHeight_ = preset->height;
    FitDesignedFace();
    Changed();
}

void CellFont::FitDesignedFace()
{
    // The fit depends on the cell size alone (and the installed faces, which
    // a run does not see change), and costs dozens of text layouts: it is
    // made once per cell size in a run, not at every font change, nor for
    // every terminal a test or a fuzz input builds.
    struct Fit {
        int width, height;
        QFont face, boldFace;
        int glyphX, baseline, integralTop, integralBottom, line, gap;
    };
    static std::vector<Fit> fits;
    for (const Fit& fit : fits) {
        if (fit.width == cellWidth_ && fit.height == cellHeight_) {
            face_ = fit.face;
            boldFace_ = fit.boldFace;
            glyphX_ = fit.glyphX;
            baseline_ = fit.baseline;
            integralTopBaseline_ = fit.integralTop;
            integralBottomBaseline_ = fit.integralBottom;
            line_ = fit.line;
            gap_ = fit.gap;
            return;
        }
    }
    MeasureDesignedFace();
    fits.push_back({cellWidth_, cellHeight_, face_, boldFace_, glyphX_, baseline_, integralTopBaseline_,
                    integralBottomBaseline_, line_, gap_});
}

void CellFont::MeasureDesignedFace()
{
    // The face is sized by its ink, not by its ascent and descent, which
    // leave room above the accents that a cell this small cannot spare.
    const QString family = QFontDatabase::hasFamily(QString::fromLatin1(kDesignedFamily))
        ? QString::fromLatin1(kDesignedFamily)
        : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QString sample;
    for (int b = 0; b < 256; ++b)
        if (SetsFaceSize(static_cast<uint8_t>(b)))
            sample += Cp437ToUnicode(static_cast<uint8_t>(b));

    constexpr int kSmallestPixelSize = 5;
    int pixelSize = cellHeight_;
    std::pair<int, int> ink;
    for (;; --pixelSize) {
        const QFont face = DesignedFace(family, pixelSize, 100, false);
        ink = InkRows(face, sample);
        const bool fits = ink.second - ink.first + 1 <= cellHeight_ &&
            QFontMetrics(face).horizontalAdvance(QChar('M')) <= cellWidth_;
        if (fits || pixelSize <= kSmallestPixelSize)
            break;
    }

    // Widen the face until its advance leaves one column between letters:
    // the stroke widths stay whole pixels, and text at a wide cell does not
    // look spaced out. The widening is bounded so letters keep their shape.
    constexpr int kMaxStretch = 140;
    int stretch = 100;
    for (int s = 100; s <= kMaxStretch; ++s) {
        const int advance = QFontMetrics(DesignedFace(family, pixelSize, s, false)).horizontalAdvance(QChar('M'));
        if (advance > cellWidth_)
            break;
        stretch = s;
        if (advance >= cellWidth_ - 1)
            break;
    }
    face_ = DesignedFace(family, pixelSize, stretch, false);
    boldFace_ = DesignedFace(family, pixelSize, stretch, true);
    const int advance = QFontMetrics(face_).horizontalAdvance(QChar('M'));
    glyphX_ = std::max(0, (cellWidth_ - advance) / 2);

    const int spare = cellHeight_ - (ink.second - ink.first + 1);
    baseline_ = -ink.first + std::max(0, spare - spare / 2);
    // The integral halves stack: the top half's stem ends on the cell's
    // bottom row, the bottom half's starts on its top row.
    integralTopBaseline_ = cellHeight_ - 1 - InkRows(face_, QString(Cp437ToUnicode(kIntegralTop))).second;
    integralBottomBaseline_ = -InkRows(face_, QString(Cp437ToUnicode(kIntegralBottom))).first;

    line_ = std::max(1, std::min(cellWidth_, cellHeight_) / 10);
    gap_ = line_;
}

void CellFont::SetManual(const QString& family, int charset, int points, int cellWidth)
{
    name_ = family;
    charset_ = charset;
    points_ = std::clamp(points, kMinPoints, kMaxPoints);
    autoSize_ = false;
    if (family == QLatin1String(kDesignedName)) {
        // The designed font at a fixed width (a width the operator entered out
        // of range keeps the font as it was): its own glyphs at the nearest
        // preset, so the geometry returns as it was chosen.
        const Preset* nearest = std::min_element(std::begin(kPresets), std::end(kPresets),
                                                 [&](const Preset& a, const Preset& b) {
                                                     return std::abs(a.points - points_) < std::abs(b.points - points_);
                                                 });
        designed_ = true;
        charset_ = kOemCharset;
        points_ = nearest->points;
        cellWidth_ = nearest->width;
        designedWidth_ = nearest->width;
        cellHeight_ = nearest->height;
        FitDesignedFace();
        cellWidth_ = std::clamp(cellWidth, kMinCellWidth, kMaxCellWidth);
        Changed();
        return;
    }
    designed_ = false;
    cellWidth_ = std::clamp(cellWidth, kMinCellWidth, kMaxCellWidth);

    face_ = QFont(family);
    face_.setPointSize(points_);
    face_.setStyleStrategy(QFont::NoSubpixelAntialias);
    boldFace_ = face_;
    boldFace_.setBold(true);
    const QFontMetrics metrics(face_);
    const QFontMetrics boldMetrics(boldFace_);
    cellHeight_ = std::clamp(metrics.height(), 1, kMaxCellHeight);
    baseline_ = metrics.ascent();
    glyphX_ = 0;
    for (int b = 0; b < 256; ++b) {
        const QChar ch = ToUnicode(static_cast<uint8_t>(b));
        widths_[b] = std::clamp(metrics.horizontalAdvance(ch), 0, kMaxGlyphWidth);
        boldWidths_[b] = std::clamp(boldMetrics.horizontalAdvance(ch), 0, kMaxGlyphWidth);
    }
    underlineTop_ = std::clamp(baseline_ + metrics.underlinePos(), 0, cellHeight_ - 1);
    underlineRows_ = std::clamp(metrics.lineWidth(), 1, cellHeight_ - underlineTop_);
    Changed();
}

void CellFont::Changed()
{
    if (designed_) {
        underlineRows_ = line_;
        underlineTop_ = cellHeight_ - line_;
    }
    masks_ = SharedMasks(CurrentMaskInputs());
    masksAsked_.reset();
    DropGlyphs();
    codePointMasks_.clear();
    codePointRows_.clear();
    rawFace_.reset();
    // Only entries rowsState_ names as made are ever read, so the rows are
    // not cleared: a new font touches the memory of the glyphs it shows and
    // no more, and one at the old cell height keeps the block it has.
    const size_t rowWords = rowsState_.size() * static_cast<size_t>(cellHeight_);
    if (rowWords != rowWords_) {
        rows_ = std::make_unique_for_overwrite<uint16_t[]>(rowWords);
        rowWords_ = rowWords;
    }
    rowsState_.fill(RowsUnmade);
}

QFont CellFont::QtFont() const
{
    return face_;
}

QChar CellFont::ToUnicode(uint8_t byte) const
{
    return charset_ == kOemCharset ? Cp437ToUnicode(byte) : Cp1252ToUnicode(byte);
}

std::optional<uint8_t> CellFont::FromUnicode(QChar ch) const
{
    static const ReverseTable oem = MakeReverse(Cp437ToUnicode, true);
    static const ReverseTable ansi = MakeReverse(Cp1252ToUnicode, false);
    return Lookup(charset_ == kOemCharset ? oem : ansi, ch.unicode());
}

int CellFont::TextWidth(uint8_t byte) const
{
    return GlyphWidth(byte, false);
}

int CellFont::CaptionWidth(QChar ch) const
{
    // Every character of the designed font is one glyph cell wide.
    if (designed_)
        return designedWidth_;
    return QFontMetrics(face_).horizontalAdvance(ch);
}

const QImage& CellFont::Fill(size_t key, uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style)
{
    if (cacheBytes_ > kCacheBudget)
        DropGlyphs();
    // Made on the first coloured glyph: the presets never need one, and a
    // table of a quarter of a million entries is no small thing to clear.
    if (cache_.empty())
        cache_.resize(kCacheEntries);
    ++glyphsMade_;
    auto image = std::make_unique<QImage>(Render(byte, fg, bg, style));
    cacheBytes_ += static_cast<size_t>(image->sizeInBytes()) + kImageOverhead;
    cache_[key] = std::move(image);
    filled_.push_back(static_cast<uint32_t>(key));
    return *cache_[key];
}

void CellFont::DropGlyphs()
{
    for (const uint32_t key : filled_)
        cache_[key].reset();
    filled_.clear();
    codePointGlyphs_.clear();
    cacheBytes_ = 0;
}

QImage CellFont::Render(uint8_t byte, uint8_t fg, uint8_t bg, FontStyles style)
{
    return Coloured(Mask(byte, style & StyleBold), GlyphWidth(byte, style & StyleBold), fg, bg, style);
}

QImage CellFont::Coloured(const QImage& mask, int width, uint8_t fg, uint8_t bg, FontStyles style) const
{
    QImage image(width, cellHeight_, QImage::Format_RGB32);
    if (image.isNull() || mask.width() < width || mask.height() < cellHeight_)
        return image;
    const QRgb glyph = Palette[fg & 15];
    const QRgb box = Palette[bg & 15];
    const bool underline = style & StyleUnderline;
    for (int y = 0; y < cellHeight_; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (underline && IsUnderlineRow(y)) {
            std::fill(out, out + width, glyph);
            continue;
        }
        const uchar* coverage = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = coverage[x] == 0 ? box : coverage[x] == 255 ? glyph : Mix(glyph, box, coverage[x]);
    }
    return image;
}

const QImage& CellFont::Mask(uint8_t byte, bool bold)
{
    const size_t index = byte + (bold ? 256u : 0u);
    QImage& mask = masks_->masks[index];
    // Counted as a mask of this font's own would be, made or found: the
    // drain's pacing reads the clock after each.
    if (!masksAsked_[index] || mask.isNull()) {
        masksAsked_.set(index);
        ++glyphsMade_;
    }
    if (mask.isNull())
        mask = designed_ && IsDrawn(kCp437[byte]) ? DrawnMask(kCp437[byte]) : FaceMask(byte, bold);
    return mask;
}

void CellFont::MakeRows(uint8_t byte, FontStyles style)
{
    const size_t index = StyleIndex(style) << 8 | byte;
    const bool bold = style & StyleBold;
    uint16_t* rows = rows_.get() + index * static_cast<size_t>(cellHeight_);
    rowsState_[index] = RowsOf(Mask(byte, bold), GlyphWidth(byte, bold), style, rows) ? RowsTwoColour : RowsShaded;
}

bool CellFont::RowsOf(const QImage& mask, int width, FontStyles style, uint16_t* rows) const
{
    if (mask.isNull() || width > 16 || mask.width() != width || mask.height() != cellHeight_)
        return false;
    const bool underline = style & StyleUnderline;
    for (int y = 0; y < cellHeight_; ++y) {
        if (underline && IsUnderlineRow(y)) {
            rows[y] = static_cast<uint16_t>((1u << width) - 1);
            continue;
        }
        const uchar* coverage = mask.constScanLine(y);
        uint16_t bits = 0;
        for (int x = 0; x < width; ++x) {
            if (coverage[x] != 0 && coverage[x] != 255)
                return false; // a shade: only the coloured glyph shows it
            if (coverage[x] == 255)
                bits = static_cast<uint16_t>(bits | 1u << x);
        }
        rows[y] = bits;
    }
    return true;
}

QImage CellFont::FaceMask(uint8_t byte, bool bold) const
{
    const QChar ch = ToUnicode(byte);
    if (ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() < 0xA0)) {
        // Control characters have no picture in this character set.
        QImage blank(GlyphWidth(byte, bold), cellHeight_, QImage::Format_Grayscale8);
        blank.fill(0);
        return blank;
    }
    int baseline = baseline_;
    if (designed_ && byte == kIntegralTop)
        baseline = integralTopBaseline_;
    else if (designed_ && byte == kIntegralBottom)
        baseline = integralBottomBaseline_;
    return TextMask(QString(ch), GlyphWidth(byte, bold), glyphX_, baseline, bold);
}

namespace {
// The smallest rectangle holding every pixel of `canvas` (RGB32) that is not
// black; empty when none is.
QRect InkBounds(const QImage& canvas)
{
    int left = canvas.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        int first = 0;
        while (first < canvas.width() && !(line[first] & 0xFFFFFF))
            ++first;
        if (first == canvas.width())
            continue;
        int last = canvas.width() - 1;
        while (!(line[last] & 0xFFFFFF))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
} // namespace

QImage CellFont::TextMask(const QString& text, int width, int penX, int baseline, bool bold) const
{
    QImage mask(width, cellHeight_, QImage::Format_Grayscale8);
    if (mask.isNull())
        return mask;
    mask.fill(0);
    // Drawn with room around it, so that a glyph that sticks out of the
    // cell can be seen.
    const int margin = cellHeight_;
    QImage canvas(width + 2 * margin, cellHeight_ + 2 * margin, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setFont(bold ? boldFace_ : face_);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(margin + penX, margin + baseline), text);
    }
    int left = margin, top = margin;
    if (designed_) {
        // The face was sized so that its glyphs fit; the odd one that sticks
        // out (a bold accent, a wide ligature) is moved in rather than cut.
        const QRect ink = InkBounds(canvas);
        const auto moveIn = [](int origin, int size, int first, int last) {
            if (last - first + 1 > size)
                return origin;
            return std::clamp(origin, last - size + 1, first);
        };
        if (!ink.isEmpty()) {
            left = moveIn(left, width, ink.left(), ink.right());
            top = moveIn(top, cellHeight_, ink.top(), ink.bottom());
        }
    }
    for (int y = 0; y < cellHeight_; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(canvas.constScanLine(top + y)) + left;
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<uchar>(qGreen(in[x]));
    }
    return mask;
}

QImage CellFont::DrawnMask(char32_t cp) const
{
    const int w = designedWidth_, h = cellHeight_;
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    const auto fill = [&mask](int x1, int y1, int x2, int y2) {
        for (int y = std::max(y1, 0); y < std::min(y2, mask.height()); ++y)
            for (int x = std::max(x1, 0); x < std::min(x2, mask.width()); ++x)
                mask.scanLine(y)[x] = 255;
    };
    const auto dots = [&mask](auto on) {
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.scanLine(y)[x] = on(x, y) ? 255 : 0;
    };
    const int t = line_;
    if (cp > kLastArms) {
        // Blocks: eighths from the bottom or the left, halves, quadrants and
        // shades. The shades repeat every two pixels, so neighbouring cells
        // of an even size continue one another's pattern.
        if (cp >= kFirstQuadrant) {
            const uint8_t q = kQuadrants[cp - kFirstQuadrant];
            if (q & 1)
                fill(0, 0, w / 2, h / 2);
            if (q & 2)
                fill(w / 2, 0, w, h / 2);
            if (q & 4)
                fill(0, h / 2, w / 2, h);
            if (q & 8)
                fill(w / 2, h / 2, w, h);
            return mask;
        }
        switch (cp) {
        case kUpperHalfBlock: fill(0, 0, w, h / 2); return mask;
        case kRightHalfBlock: fill(w / 2, 0, w, h); return mask;
        case kLightShade: dots([](int x, int y) { return x % 2 == 0 && y % 2 == 0; }); return mask;
        case kMediumShade: dots([](int x, int y) { return (x + y) % 2 == 0; }); return mask;
        case kDarkShade: dots([](int x, int y) { return !(x % 2 == 0 && y % 2 == 0); }); return mask;
        case kUpperEighth: fill(0, 0, w, std::max(1, h / 8)); return mask;
        case kRightEighth: fill(w - std::max(1, w / 8), 0, w, h); return mask;
        default: break;
        }
        if (cp <= kFullBlock) {
            const int eighths = static_cast<int>(cp - kUpperHalfBlock); // lower 1/8 .. full
            fill(0, h - (h * eighths + 4) / 8, w, h);
        } else if (cp < kRightHalfBlock) {
            const int eighths = static_cast<int>(kLeftHalfBlock + 4 - cp); // left 7/8 .. 1/8
            fill(0, 0, std::max(1, (w * eighths + 4) / 8), h);
        }
        return mask;
    }
    if (cp >= kDiagonalRising && cp <= kDiagonalCross) {
        // Corner to corner, a line's width thick.
        for (int y = 0; y < h; ++y) {
            const int x = (w - t) * y / std::max(1, h - 1);
            if (cp != kDiagonalRising)
                fill(x, y, x + t, y + 1);
            if (cp != kDiagonalFalling)
                fill(w - t - x, y, w - x, y + 1);
        }
        return mask;
    }

    // Lines run through the cell's centre to its edges, so that they meet the
    // lines of the neighbouring cells. A light line has one lane, a double
    // line two lanes a gap apart, centred on the light lane; a heavy line is
    // a light one thickened about its lane.
    const Arms arms = kBoxArms[cp - kFirstRuled];
    const auto light = [](uint8_t weight) { return weight == 3 ? uint8_t{1} : weight; };
    const uint8_t upW = light(arms.up), downW = light(arms.down), leftW = light(arms.left), rightW = light(arms.right);
    const auto lanes = [t, this](int size, int weight) {
        if (weight < 2) {
            const int lane = (size - t) / 2;
            return std::pair{lane, lane};
        }
        const int first = (size - (2 * t + gap_)) / 2;
        return std::pair{first, first + t + gap_};
    };
    const auto [x1, x2] = lanes(w, std::max(upW, downW));     // left and right vertical lanes
    const auto [y1, y2] = lanes(h, std::max(leftW, rightW)); // top and bottom horizontal lanes
    const bool up = upW, down = downW, left = leftW, right = rightW;

    // A horizontal lane stops at the vertical lines on its side of the
    // centre (the inner corners of a double junction) and otherwise runs on
    // to the far vertical lane (the outer corner) or to the far edge. A
    // single line that passes straight through crosses whatever it meets.
    if (left || right) {
        const bool through = std::max(leftW, rightW) == 1 && left && right;
        for (const auto& [y, blocked] : {std::pair{y1, up}, std::pair{y2, down}}) {
            if (through || !blocked) {
                fill(left ? 0 : x1, y, right ? w : x2 + t, y + t);
            } else {
                if (left)
                    fill(0, y, x1 + t, y + t);
                if (right)
                    fill(x2, y, w, y + t);
            }
        }
    }
    if (up || down) {
        const bool through = std::max(upW, downW) == 1 && up && down;
        for (const auto& [x, blocked] : {std::pair{x1, left}, std::pair{x2, right}}) {
            if (through || !blocked) {
                fill(x, up ? 0 : y1, x + t, down ? h : y2 + t);
            } else {
                if (up)
                    fill(x, 0, x + t, y1 + t);
                if (down)
                    fill(x, y2, x + t, h);
            }
        }
    }
    const int heavy = 2 * t;
    const int hx = (w - heavy) / 2, hy = (h - heavy) / 2;
    if (arms.up == 3)
        fill(hx, 0, hx + heavy, hy + heavy);
    if (arms.down == 3)
        fill(hx, hy, hx + heavy, h);
    if (arms.left == 3)
        fill(0, hy, hx + heavy, hy + heavy);
    if (arms.right == 3)
        fill(hx, hy, w, hy + heavy);
    return mask;
}

namespace {
// A cell of a character beyond the code page, as the caches key it: the
// code point and which half of a wide one.
uint32_t CodePointKey(CellChar c) { return c & (kCodePointMask | kRightHalfCell); }
} // namespace

bool CellFont::FaceHas(char32_t cp) const
{
    // The face itself, not the fonts Qt would fall back on: a character the
    // face lacks shows as the one replacement glyph, in the cell's own look.
    if (!rawFace_)
        rawFace_ = QRawFont::fromFont(face_);
    return rawFace_->isValid() && rawFace_->supportsCharacter(static_cast<uint>(cp));
}

const QImage& CellFont::CodePointMask(CellChar c, bool bold)
{
    const uint32_t key = CodePointKey(c) | (bold ? 1u << 30 : 0u);
    if (const auto it = codePointMasks_.find(key); it != codePointMasks_.end())
        return it->second;
    if (codePointMasks_.size() >= kMaxCodePointGlyphs) {
        // A stream through thousands of characters: start the caches again.
        codePointMasks_.clear();
        codePointRows_.clear();
        DropGlyphs();
    }
    ++glyphsMade_;
    return codePointMasks_.emplace(key, MakeCodePointMask(c, bold)).first->second;
}

QImage CellFont::MakeCodePointMask(CellChar c, bool bold) const
{
    const char32_t cp = CodePointOf(c);
    const int width = CodePointWidth();
    if (designed_ && IsDrawn(cp))
        return DrawnMask(cp);
    char32_t shown = cp;
    if (!FaceHas(cp))
        shown = kReplacementCharacter;
    if (!FaceHas(shown)) {
        // Not even a replacement character in the face: a hollow box.
        QImage box(width, cellHeight_, QImage::Format_Grayscale8);
        box.fill(0);
        for (int y = 1; y < cellHeight_ - 1; ++y)
            for (int x = 1; x < width - 1; ++x)
                if (y == 1 || y == cellHeight_ - 2 || x == 1 || x == width - 2)
                    box.scanLine(y)[x] = 255;
        return box;
    }
    const QString text = QString::fromUcs4(&shown, 1);
    const bool wide = CharWidth(cp) == 2;
    if (!wide)
        return TextMask(text, width, glyphX_, baseline_, bold);
    // A wide character is drawn centred across its two cells and cut in halves.
    const int advance = QFontMetrics(bold ? boldFace_ : face_).horizontalAdvance(text);
    const QImage whole = TextMask(text, 2 * width, std::max(0, (2 * width - advance) / 2), baseline_, bold);
    return whole.copy(IsRightHalf(c) ? width : 0, 0, width, cellHeight_);
}

const uint16_t* CellFont::CodePointRows(CellChar c, FontStyles style)
{
    const uint32_t key = CodePointKey(c) | static_cast<uint32_t>(StyleIndex(style)) << 28;
    auto it = codePointRows_.find(key);
    if (it == codePointRows_.end()) {
        const QImage& mask = CodePointMask(c, style & StyleBold);
        std::vector<uint16_t> rows(static_cast<size_t>(cellHeight_));
        if (!RowsOf(mask, CodePointWidth(), style, rows.data()))
            rows.clear(); // shaded: painted from the coloured glyph
        it = codePointRows_.emplace(key, std::move(rows)).first;
    }
    return it->second.empty() ? nullptr : it->second.data();
}

const QImage& CellFont::CodePointGlyph(CellChar c, uint8_t fg, uint8_t bg, FontStyles style)
{
    const uint64_t key = uint64_t{CodePointKey(c)} << 16 | StyleIndex(style) << 8 | (fg & 15u) << 4 | (bg & 15u);
    if (const auto it = codePointGlyphs_.find(key); it != codePointGlyphs_.end())
        return *it->second;
    if (cacheBytes_ > kCacheBudget || codePointGlyphs_.size() >= kMaxCodePointGlyphs)
        DropGlyphs();
    ++glyphsMade_;
    auto image = std::make_unique<QImage>(Coloured(CodePointMask(c, style & StyleBold), CodePointWidth(), fg, bg, style));
    cacheBytes_ += static_cast<size_t>(image->sizeInBytes()) + kImageOverhead;
    return *codePointGlyphs_.emplace(key, std::move(image)).first->second;
}
