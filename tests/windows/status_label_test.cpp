// A status label draws its text as a glyph run: the pixels must be the ones
// a plain QLabel with the same text, font, colours and place draws.
#include "windows/status_label.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Sized in pixels, so the result does not hang on the screen's resolution as a point size would.
QFont StatusFont(int pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

struct Look {
    QString text;
    Qt::Alignment align;
    // Added to the width of the size hint: 0 fits exactly, 7 leaves seven spare pixels for the
    // alignment to share out, -9 makes the label too narrow for its text.
    int widthChange; // from the width the text needs
    int pixels;
};

class StatusLabelTest : public ::testing::Test {
protected:
    // Declared before the labels, which take it as their parent when they are initialised; it also
    // deletes them.
    QWidget window;
    StatusLabel* fast = new StatusLabel(&window);
    QLabel* plain = new QLabel(&window);

    void SetUp() override
    {
        // Both labels get the same settings, so a difference between their pictures can only come
        // from how they draw. The cast gives the list a single element type.
        for (QLabel* label : {static_cast<QLabel*>(fast), plain}) {
            label->setTextFormat(Qt::PlainText);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, QColor(0, 255, 255));
            palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x80));
            label->setPalette(palette);
            label->setAutoFillBackground(true);
        }
        window.resize(400, 60);
        window.show();
    }

    // Gives both labels the same look. Font and text are set before the resize because the size
    // hint depends on them. The extra pixel of height leaves an odd remainder, so vertical
    // centring has to round as QLabel does.
    void Show(const Look& look)
    {
        for (QLabel* label : {static_cast<QLabel*>(fast), plain}) {
            label->setFont(StatusFont(look.pixels));
            label->setAlignment(look.align);
            label->setText(look.text);
            label->resize(label->sizeHint().width() + look.widthChange, label->sizeHint().height() + 1);
        }
    }
};

TEST_F(StatusLabelTest, DrawsTheTextsOfTheStatusRowAsQLabelDoes)
{
    const Look looks[] = {
        {QStringLiteral("12.3s"), Qt::AlignCenter, 0, 11},
        {QStringLiteral("000ms"), Qt::AlignCenter, 1, 11}, // half a pixel off the middle
        {QStringLiteral(">1min"), Qt::AlignCenter, 7, 11},
        {QStringLiteral("41  row=01  col=80  key=1B"), Qt::AlignCenter, 0, 11},
        {QStringLiteral("(01,24)"), Qt::AlignCenter, 3, 13},
        {QStringLiteral("99%"), Qt::AlignCenter, 10, 11},
        {QStringLiteral("[000042]"), Qt::AlignCenter, 0, 11},
        {QStringLiteral("-100000"), Qt::AlignRight | Qt::AlignVCenter, 5, 9},
        {QStringLiteral("online 7E1 RTS/CTS"), Qt::AlignLeft | Qt::AlignTop, 2, 11},
        {QStringLiteral("waiting for 127.0.0.1:2323"), Qt::AlignCenter, -9, 11}, // cut off at both sides
        {QStringLiteral("~!@#$%^*()_+{}|:\"<>?`-=[]\\;',./"), Qt::AlignCenter, 0, 16},
        {QStringLiteral("  spaced out  "), Qt::AlignCenter, 3, 11},
        {QStringLiteral(" 7 "), Qt::AlignRight | Qt::AlignVCenter, 6, 11},
    };
    for (const Look& look : looks) {
        Show(look);
        // The grab paints the label at once, and DrewGlyphRun() tells of that painting, so it is
        // asked only afterwards.
        const QImage drawn = fast->grab().toImage();
        // Equal pictures alone would not do: a label that left everything to QLabel would pass the
        // comparison without ever drawing a run.
        EXPECT_TRUE(fast->DrewGlyphRun()) << look.text.toStdString();
        EXPECT_EQ(drawn, plain->grab().toImage()) << look.text.toStdString();
    }
}

TEST_F(StatusLabelTest, LeavesToQLabelWhatARunCannotDraw)
{
    const Look looks[] = {
        {QStringLiteral("12.3\u00b5s"), Qt::AlignCenter, 0, 11}, // not ASCII
        {QStringLiteral("a&b"), Qt::AlignCenter, 0, 11}, // a mnemonic to the layout
        {QString(), Qt::AlignCenter, 4, 11},
    };
    for (const Look& look : looks) {
        Show(look);
        const QImage drawn = fast->grab().toImage();
        // The counterpart of the test above: no run may be drawn, yet the picture must still
        // match.
        EXPECT_FALSE(fast->DrewGlyphRun()) << look.text.toStdString();
        EXPECT_EQ(drawn, plain->grab().toImage()) << look.text.toStdString();
    }
    // A font of more than one pitch: every text goes to QLabel.
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(11);
    for (QLabel* label : {static_cast<QLabel*>(fast), plain}) {
        label->setFont(proportional);
        // The same text is drawn as a run in the fixed font above, so here the font alone is the
        // reason to refuse.
        label->setText(QStringLiteral("12.3s"));
    }
    const QImage drawn = fast->grab().toImage();
    EXPECT_FALSE(fast->DrewGlyphRun());
    EXPECT_EQ(drawn, plain->grab().toImage());
}

TEST_F(StatusLabelTest, AFontThatJoinsOrMovesPairsIsLeftToQLabel)
{
    // Fira Code is of one pitch, but its layout joins "->", "==" or "www"
    // into ligatures: a first text without one would prove the run right.
    QFont ligatures(QStringLiteral("Fira Code"));
    ligatures.setPixelSize(11);
    // Qt silently substitutes another family for a missing one; QFontInfo names the one really
    // used. Without this check the test could run on a font that has no ligatures.
    if (QFontInfo(ligatures).family() != QStringLiteral("Fira Code"))
        GTEST_SKIP() << "fonts-firacode is not installed";
    for (QLabel* label : {static_cast<QLabel*>(fast), plain})
        label->setFont(ligatures);
    for (const QString& text :
        {QStringLiteral("12.3s"), QStringLiteral("a->b"), QStringLiteral("x == y"), QStringLiteral("www")}) {
        fast->setText(text);
        plain->setText(text);
        // One fixed size for every text, as Show() would bring back the status font.
        fast->resize(80, 16);
        plain->resize(80, 16);
        EXPECT_EQ(fast->grab().toImage(), plain->grab().toImage()) << text.toStdString();
        // Holds for "12.3s" too, which has nothing to join: the font is refused as a whole, not
        // text by text.
        EXPECT_FALSE(fast->DrewGlyphRun()) << text.toStdString();
    }
}

TEST_F(StatusLabelTest, ALabelWithoutABackgroundShowsTheWindowBehindIt)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    window.setPalette(palette);
    Show({QStringLiteral("07.4s"), Qt::AlignCenter, 2, 11});
    for (QLabel* label : {static_cast<QLabel*>(fast), plain}) {
        // Undoes the fill and the colours from SetUp, so that the window's own colour shows
        // through.
        label->setAutoFillBackground(false);
        label->setPalette(QPalette());
    }
    // Both labels start at the same place, and without a fill each would show through the other.
    // Moved to 30, the plain one has its own strip of the 60 pixel high window.
    plain->move(0, 30);
    // The window is grabbed rather than the label, so the picture holds what is painted behind the
    // text.
    const QImage drawn = window.grab(fast->geometry()).toImage();
    EXPECT_TRUE(fast->DrewGlyphRun());
    EXPECT_EQ(drawn, window.grab(plain->geometry()).toImage());
    // A corner outside the glyphs: it must be the window's grey, not the cyan from SetUp. This
    // rules out two pictures that are equal but both wrong.
    EXPECT_EQ(drawn.pixelColor(0, 0), QColor(0xc0, 0xc0, 0xc0));
}

TEST_F(StatusLabelTest, FollowsANewTextAndAFontBackToOnePitch)
{
    // Painted once before anything changes, so that a label which held on to its first text or
    // font would be caught below.
    Show({QStringLiteral("00.1s"), Qt::AlignCenter, 0, 11});
    (void)fast->grab();
    // All as long as the first text, five characters, so the labels keep their size and only the
    // text changes.
    for (const QString& text : {QStringLiteral("00.2s"), QStringLiteral("59.9s"), QStringLiteral(">1min")}) {
        fast->setText(text);
        plain->setText(text);
        EXPECT_EQ(fast->grab().toImage(), plain->grab().toImage()) << text.toStdString();
    }
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(11);
    fast->setFont(proportional);
    (void)fast->grab();
    EXPECT_FALSE(fast->DrewGlyphRun());
    // The refusal of the proportional font must not stick: back on one pitch, the label has to
    // draw runs again.
    fast->setFont(StatusFont(11));
    plain->setFont(StatusFont(11));
    EXPECT_EQ(fast->grab().toImage(), plain->grab().toImage());
    EXPECT_TRUE(fast->DrewGlyphRun());
}

} // namespace
