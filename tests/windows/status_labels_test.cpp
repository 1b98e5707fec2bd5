// The status line's view in the main window: what a refresh writes shows on
// real labels, the caption and the cursor block.
#include "windows/status_labels.h"

#include "support/terminal_rig.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QString kOfflineCaption = QStringLiteral("Tarnwick   (build: 27-dec-2017)      *** TEST VERSION ***");

class StatusLabelsTest : public ::testing::Test, protected TerminalRig {
protected:
    QWidget window;
    std::array<QLabel*, 9> labels{};
    QLabel* cursor = new QLabel(&window);
    QWidget* image1 = new QWidget(&window);
    bool commandShown = false;
    QString commandText;
    StatusLabels real{MakeLabels(), &window, cursor, image1, [this] { return commandShown; },
                      [this](const QString& t) { commandText = t; }};

    std::array<QLabel*, 9> MakeLabels()
    {
        for (int i = 0; i < 9; ++i) {
            labels[i] = new QLabel(&window);
            labels[i]->setGeometry(100 * i, 0, 35, 14);
        }
        image1->setGeometry(0, 16, 640, 288);
        cursor->resize(8, 12);
        return labels;
    }
    void RefreshReal() { terminal.RefreshStatus(real); }
};

TEST_F(StatusLabelsTest, TheWindowShowsWhatTheRefreshWrites)
{
    window.show();
    Parts(terminal).Text().SetCursor(3, 2);
    RefreshReal();
    EXPECT_EQ(window.windowTitle(), kOfflineCaption);
    EXPECT_EQ(real.ApplicationTitle(), "offline");
    EXPECT_EQ(labels[3]->text(), "00%");
    EXPECT_EQ(labels[3]->palette().color(QPalette::Window), StatusColours::Silver);
    EXPECT_TRUE(labels[3]->autoFillBackground());
    EXPECT_FALSE(labels[1]->isVisible());
    EXPECT_EQ(labels[7]->text(), "(01,01)");
    EXPECT_EQ(cursor->pos(), QPoint(2 * 8, 16 + 12));

    // Label1 sizes itself to its text, keeping its left edge.
    EXPECT_EQ(labels[0]->x(), 0);
    EXPECT_EQ(labels[0]->width(), labels[0]->sizeHint().width());
    EXPECT_EQ(labels[3]->width(), 35) << "the ring gauge keeps its width";

    commandShown = true;
    RefreshReal();
    EXPECT_EQ(commandText, "FG=7  BG=0  TM=01  BM=24");
}

// The labels that size themselves follow every text, shorter ones too,
// whether their width is measured or known from a text of the same length.
TEST_F(StatusLabelsTest, ALabelThatSizesItselfTakesTheWidthOfEachNewText)
{
    window.show();
    const auto natural = [&](const QString& text) {
        QLabel ruler(text);
        ruler.setFont(labels[7]->font());
        return ruler.sizeHint().width();
    };
    for (const char* text : {"(24,80) and more besides", "(1,1)", "(24,80) and more besides", "(2,2)", "(10,10)"}) {
        real.SetLabelText(8, QString::fromLatin1(text));
        EXPECT_EQ(labels[7]->width(), natural(QString::fromLatin1(text))) << text;
        EXPECT_EQ(labels[7]->x(), 700) << "keeping its left edge";
    }
}

} // namespace
