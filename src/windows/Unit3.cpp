/*
 * Asks the operator for a connection target on one of two pages, a serial port with its rate or a
 * network host with its kind, and hands the choice back as text. Run fills the lists and picks the
 * page through Prepare, opens the dialog modally, and has Finish turn the result into 0 for no
 * choice, 1 for serial or 2 for network. The pages are two panels built side by side and laid on
 * one another when the dialog is shown; which of them is hidden is the state that the tabs change
 * and Finish reads. What is known of a port travels as item data from FillPortList to the delegate
 * that draws the drop-down.
 */
#include "windows/Unit3.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

// The entries are matched as exact text against stored rates and written back as they stand, and
// kDefaultBaudIndex is a position in this list: inserting or reordering entries moves the default.
const QStringList TForm3::kBaudRates = {
    QStringLiteral("110"),   QStringLiteral("300"),    QStringLiteral("600"),    QStringLiteral("1200"),
    QStringLiteral("2400"),  QStringLiteral("4800"),   QStringLiteral("9600"),   QStringLiteral("14400"),
    QStringLiteral("19200"), QStringLiteral("38400"),  QStringLiteral("57600"),  QStringLiteral("115200"),
    QStringLiteral("230400"), QStringLiteral("460800"), QStringLiteral("921600"),
};

// Stands in the identity column for a remembered target whose port is not among those present.
const QString TForm3::kTypedByHand = QStringLiteral("typed by hand");

// The order must follow HostKind: Prepare casts a kind to an index of this list and Finish casts
// the index back.
const QStringList TForm3::kHostKinds = {
    QStringLiteral("raw"),
    QStringLiteral("telnet"),
    QStringLiteral("serial server (RFC 2217)"),
};

namespace {

// The bright colour marks the tab of the page one is on, the dark one the tab that leads to the
// other: lime and olive on the serial page, green and yellow on the network page.
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kProblemText(0xA0, 0x20, 0x20);

// The network page's buttons as designed, and where its problem text goes
// when there is one: the buttons then move down below it.
constexpr int kButtonTop = 104;
// The 41 pixels between kButtonTop and this height are kept below the buttons' top edge when
// ShowHostProblem moves them down.
constexpr int kPageHeight = 145;
// Just below the address field, which ends at 64 + 21 = 85.
constexpr int kProblemTop = 87;
constexpr int kProblemGap = 4;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, QColor background,
                  Qt::Alignment horizontal)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Plain text: "<host>" is not a tag.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAlignment(horizontal | Qt::AlignVCenter);
    // Without this the label would not paint the Window colour set below, and the tabs would lose
    // their colours.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

QComboBox* MakeList(QWidget* parent, const char* name, QRect geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(false); // list only: the text is always one of the entries
    box->setGeometry(geometry);
    return box;
}

// A line of the port drop-down: the name, then, in a column of its own and
// quieter, what is known of the adapter, and a mark on a port that this user
// may not open. The item's text stays the plain name, as chosen and stored.
class PortItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kGap = 16;
    // Where the identity column starts; set as the list is filled.
    int nameWidth = 0;

    // The text of the second column, or an empty string when there is nothing to add; sizeHint and
    // paint both take that as a plain line. The two leading spaces part the mark from an identity
    // before it.
    static QString Beside(const QModelIndex& index)
    {
        QString text = index.data(TForm3::kIdentityRole).toString();
        if (index.data(TForm3::kNoAccessRole).toBool())
            text += text.isEmpty() ? QStringLiteral("(no access)") : QStringLiteral("  (no access)");
        return text;
    }

    // Widens the line so that the second column fits. With an indent of 4, a nameWidth of 60 and a
    // text 100 wide, it asks for 4 + 60 + 16 + 100 + 4 = 184 pixels, or the base width if that is
    // larger.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString beside = Beside(index);
        if (!beside.isEmpty())
            size.setWidth(std::max(size.width(), Indent(option) + nameWidth + kGap +
                                                     option.fontMetrics.horizontalAdvance(beside) + Indent(option)));
        return size;
    }

    // The base class draws the background and the name first, then the second column goes on top.
    // It starts at the same x on each line because nameWidth is that of the widest name, not of
    // this one.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString beside = Beside(index);
        if (beside.isEmpty())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // A selected line keeps the highlight's own text colour even without access, since the red
        // is meant for the normal background.
        if (index.data(TForm3::kNoAccessRole).toBool() && !selected)
            colour = QColor(0xA0, 0x20, 0x20);
        else
            colour.setAlphaF(0.7f);
        QRect area = option.rect;
        area.setLeft(area.left() + Indent(option) + nameWidth + kGap);
        // The view uses the same painter for the lines that follow, so the pen must not stay
        // changed.
        painter->save();
        painter->setPen(colour);
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, beside);
        painter->restore();
    }

private:
    // Shared by sizeHint and paint, so that the measured width and the drawn position agree. The 4
    // serves when the option names no widget to ask for its style.
    static int Indent(const QStyleOptionViewItem& option)
    {
        return option.widget ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2 : 4;
    }
};

// A help text as a tooltip: rich text, so that Qt wraps its long lines,
// with the help's line breaks and the indent of a command kept.
QString TooltipOf(const QString& help)
{
    // Escaping comes first: done after the replacements it would turn the inserted tags into
    // visible text. The help's lines end in a carriage return, so "a", return, two spaces and "b"
    // become "a<br>&nbsp;&nbsp;b".
    QString html = help.toHtmlEscaped();
    html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    html.replace(QStringLiteral("  "), QStringLiteral("&nbsp;&nbsp;"));
    return QStringLiteral("<qt>") + html + QStringLiteral("</qt>");
}

QWidget* MakePage(QWidget* parent, const char* name, QRect geometry)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    page->setGeometry(geometry);
    return page;
}

} // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("CONNECT . . ."));
    QFont font = QApplication::font();
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Dark));
    setPalette(palette);
    // Both pages side by side, as designed; FormShow lays them on one another.
    resize(208 + 195, 145);

    Panel1 = MakePage(this, "Panel1", QRect(0, 0, 195, 145));
    Label1 = MakeLabel(Panel1, "Label1", QStringLiteral("serial"), QRect(0, 0, 97, 16), kLime, Qt::AlignHCenter);
    Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("network"), QRect(97, 0, 98, 16), kOlive, Qt::AlignHCenter);
    ComboBox1 = MakeList(Panel1, "ComboBox1", QRect(16, 32, 163, 21));
    // FillPortList casts the box's delegate to this type without a check, so another delegate must
    // not be set here without changing it there.
    ComboBox1->setItemDelegate(new PortItemDelegate(ComboBox1));
    ComboBox2 = MakeList(Panel1, "ComboBox2", QRect(16, 64, 163, 21));
    ComboBox2->addItems(kBaudRates);
    Button1 = MakeButton(Panel1, "Button1", QStringLiteral("OK"), QRect(16, 104, 75, 25));
    Button2 = MakeButton(Panel1, "Button2", QStringLiteral("Cancel"), QRect(104, 104, 75, 25));

    Panel2 = MakePage(this, "Panel2", QRect(208, 0, 195, 145));
    Label3 = MakeLabel(Panel2, "Label3", QStringLiteral("serial"), QRect(0, 0, 97, 16), kGreen, Qt::AlignHCenter);
    Label4 = MakeLabel(Panel2, "Label4", QStringLiteral("network"), QRect(97, 0, 98, 16), kYellow, Qt::AlignHCenter);
    // The hint gives up half its height to the kind of server below it.
    Label5 = MakeLabel(Panel2, "Label5", QStringLiteral("enter <host>:<port>"), QRect(19, 18, 157, 18),
                       QApplication::palette().color(QPalette::Button), Qt::AlignLeft);
    ComboBox3 = MakeList(Panel2, "ComboBox3", QRect(16, 39, 163, 21));
    ComboBox3->addItems(kHostKinds);
    Edit1 = new QLineEdit(Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 64, 163, 21);
    Label6 = MakeLabel(Panel2, "Label6", QString(), QRect(16, kProblemTop, 163, 16),
                       QApplication::palette().color(QPalette::Button), Qt::AlignLeft);
    Label6->setWordWrap(true);
    QPalette problem = Label6->palette();
    problem.setColor(QPalette::WindowText, kProblemText);
    Label6->setPalette(problem);
    Label6->hide();
    Button3 = MakeButton(Panel2, "Button3", QStringLiteral("OK"), QRect(16, 104, 75, 25));
    Button4 = MakeButton(Panel2, "Button4", QStringLiteral("Cancel"), QRect(104, 104, 75, 25));
    Panel2->hide();

    // The dim tab of each page is the way to the other page.
    Label2->setCursor(Qt::PointingHandCursor);
    Label3->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the tabs are watched through eventFilter; Edit1 is watched
    // there for its Enter key.
    Label2->installEventFilter(this);
    Label3->installEventFilter(this);
    Edit1->installEventFilter(this);

    // A target typed by hand brings its rate along.
    connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
        // The activated signal comes from the operator's choice, not from setCurrentIndex, so
        // Prepare sets the rate itself. A port found present has no kRateRole, which gives an
        // empty text and leaves the chosen rate alone.
        const QString rate = ComboBox1->itemData(i, kRateRole).toString();
        const int r = rate.isEmpty() ? -1 : ComboBox2->findText(rate, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (r >= 0)
            ComboBox2->setCurrentIndex(r);
    });
    // Finish takes 1 as OK and anything else as cancelled, which covers the 2 of the Cancel
    // buttons and the 0 QDialog gives when it is closed or escaped.
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button4, &QPushButton::clicked, this, [this] { done(2); });
}

// Runs at each show, before the dialog appears. The move must come before FitToPage, which does
// nothing while the panels stand at different x positions. The focus then goes to OK on the serial
// page, where the lists are already filled in, and to the address field on the network page.
void TForm3::FormShow()
{
    Panel2->move(Panel1->x(), Panel2->y());
    FitToPage();
    if (SerialPageShown())
        Button1->setFocus();
    else
        Edit1->setFocus();
}

// Accepts the dialog on a carriage return (13) and ignores other characters; eventFilter sends
// both Enter keys here as 13.
void TForm3::Edit1KeyPress(QChar key)
{
    if (key.unicode() == 13)
        done(1);
}

void TForm3::FitToPage()
{
    // Not before FormShow has laid the pages on one another: until then the
    // design has them side by side.
    if (Panel2->x() != Panel1->x())
        return;
    // childrenRect leaves out hidden children, so this is the shown page alone. QRect's right()
    // and bottom() name the last pixel inside: a page 195 wide at x 0 ends at 194, hence the + 1.
    const QRect page = childrenRect();
    setFixedSize(page.right() + 1, page.bottom() + 1);
}

// Keeps exactly one page unhidden, which SerialPageShown relies on. It does not resize the dialog:
// the tab handlers call FitToPage after it, and Prepare leaves that to FormShow.
void TForm3::ShowPage(ConnectPage page)
{
    Panel1->setVisible(page == ConnectPage::Serial);
    Panel2->setVisible(page == ConnectPage::Network);
}

void TForm3::Label2Click()
{
    ShowPage(ConnectPage::Network);
    FitToPage();
}

void TForm3::Label3Click()
{
    ShowPage(ConnectPage::Serial);
    FitToPage();
}

// Puts the reason under the address field and makes room for it; an empty text hides the label and
// restores the designed layout. A text 13 high still fits, as 87 + 13 + 4 = 104. One 42 high moves
// the buttons to 133 and makes the page 133 + 145 - 104 = 174 high. The dialog itself follows at
// the next FitToPage.
void TForm3::ShowHostProblem(const QString& why)
{
    Label6->setText(why);
    Label6->setVisible(!why.isEmpty());
    int buttonTop = kButtonTop;
    if (!why.isEmpty()) {
        Label6->setFixedHeight(Label6->heightForWidth(Label6->width()));
        buttonTop = std::max(kButtonTop, Label6->geometry().bottom() + 1 + kProblemGap);
    }
    Button3->move(Button3->x(), buttonTop);
    Button4->move(Button4->x(), buttonTop);
    Panel2->resize(Panel2->width(), buttonTop + kPageHeight - kButtonTop);
}

bool TForm3::SerialPageShown() const
{
    // Asks for the panel's own hidden flag, not isVisible(): that is false for both panels while
    // the dialog is closed, and Finish asks after exec() has returned.
    return !Panel1->isHidden();
}

// Takes bare port names, one per line; empty lines are skipped, so a trailing line break adds no
// entry. Nothing is known of these ports, so they show without a second column.
void TForm3::Prepare(const QString& serialText, const QString& hostText, const QString& portList)
{
    std::vector<SerialPortEntry> ports;
    for (const QString& name : portList.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ports.push_back({.name = name, .identity = {}, .noAccess = {}});
    Prepare(serialText, hostText, ports);
}

// With no page given, the serial page opens if a port is listed, otherwise the network page.
void TForm3::Prepare(const QString& serialText, const QString& hostText, const std::vector<SerialPortEntry>& ports)
{
    Prepare(ConnectRound{.serialText = serialText, .hostText = hostText, .page = {}, .typedTargets = {},
                         .hostProblem = {}},
            ports);
}

// Lists the ports present first, then the typed targets whose name is not listed yet. Of two typed
// targets with the same name and different rates the first one stays, since the second finds it by
// name.
void TForm3::FillPortList(const std::vector<SerialPortEntry>& ports, const QStringList& typedTargets)
{
    ComboBox1->clear();
    auto* delegate = static_cast<PortItemDelegate*>(ComboBox1->itemDelegate());
    // Measured afresh for each filling, or a long name that has gone would keep the second column
    // far to the right.
    delegate->nameWidth = 0;
    // The lines are drawn in the drop-down's view, so its font is the one to measure with, not the
    // box's.
    const QFontMetrics metrics(ComboBox1->view()->font());
    for (const SerialPortEntry& port : ports) {
        ComboBox1->addItem(port.name);
        const int i = ComboBox1->count() - 1;
        ComboBox1->setItemData(i, port.identity, kIdentityRole);
        ComboBox1->setItemData(i, !port.noAccess.isEmpty(), kNoAccessRole);
        // When access is denied, the tooltip explains that in place of the identity, which the
        // line shows anyway.
        ComboBox1->setItemData(i, port.noAccess.isEmpty() ? port.identity : TooltipOf(port.noAccess),
                               Qt::ToolTipRole);
        delegate->nameWidth = std::max(delegate->nameWidth, metrics.horizontalAdvance(port.name));
    }
    const auto exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    for (const QString& target : typedTargets) {
        // The part before the first colon is the port's name; the whole target, rate included,
        // goes into the tooltip.
        const QString name = target.section(QLatin1Char(':'), 0, 0);
        if (ComboBox1->findText(name, exact) >= 0)
            continue; // present: listed as found, with what is known of it
        ComboBox1->addItem(name);
        const int i = ComboBox1->count() - 1;
        ComboBox1->setItemData(i, kTypedByHand, kIdentityRole);
        ComboBox1->setItemData(i, StoredRate(target), kRateRole);
        ComboBox1->setItemData(i, target, Qt::ToolTipRole);
        delegate->nameWidth = std::max(delegate->nameWidth, metrics.horizontalAdvance(name));
    }
    // The drop-down is as wide as its widest line; the box stays as designed.
    ComboBox1->view()->setMinimumWidth(ComboBox1->view()->sizeHintForColumn(0) +
                                       ComboBox1->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Sets up all the controls from the round before the dialog is shown. The port list must be filled
// first: the page and the chosen entry depend on whether it holds anything.
void TForm3::Prepare(const ConnectRound& round, const std::vector<SerialPortEntry>& ports)
{
    const QString port = round.serialText.section(QLatin1Char(':'), 0, 0);
    QString baud = StoredRate(round.serialText);

    FillPortList(ports, round.typedTargets);
    // The page of the last connect; an empty serial page only when chosen.
    const bool anyListed = ComboBox1->count() > 0;
    ShowPage(anyListed ? round.page.value_or(ConnectPage::Serial) : ConnectPage::Network);

    // The first entry and the default rate are fallbacks; the searches below replace them where
    // the stored port and rate are found.
    ComboBox1->setCurrentIndex(anyListed ? 0 : -1);
    ComboBox2->setCurrentIndex(kDefaultBaudIndex);
    const auto exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    // If the stored port is no longer listed, the first entry stays chosen, and the stored rate
    // gives way to that entry's own if it has one. An empty list yields an empty rate here, so the
    // stored one is kept.
    if (const int i = ComboBox1->findText(port, exact); i >= 0)
        ComboBox1->setCurrentIndex(i);
    else if (const QString rate = ComboBox1->itemData(0, kRateRole).toString(); !rate.isEmpty())
        baud = rate; // the first entry, typed by hand, at its own rate
    // A rate that is not in kBaudRates leaves the default chosen.
    if (const int i = ComboBox2->findText(baud, exact); i >= 0)
        ComboBox2->setCurrentIndex(i);

    // The kind comes as the target's scheme; the field shows the rest.
    QString rest;
    const HostKind kind = SchemeOf(round.hostText, &rest).value_or(HostKind::Raw);
    ComboBox3->setCurrentIndex(static_cast<int>(kind));
    Edit1->setText(rest);
    // Selected whole, so that typing replaces the old address.
    Edit1->selectAll();
    // Called for an empty problem too: it clears the text and the moved buttons of an earlier
    // round.
    ShowHostProblem(round.hostProblem);
}

// Writes just the text of the page that was accepted; the other one, and both after a cancel, keep
// what the caller passed in. A port "ttyS0" at "9600" gives "ttyS0:9600" and returns 1.
int TForm3::Finish(int modalResult, QString& serialText, QString& hostText) const
{
    if (modalResult != 1)
        return 0;
    if (SerialPageShown()) {
        serialText = ComboBox1->currentText() + QLatin1Char(':') + ComboBox2->currentText();
        return 1;
    }
    // A scheme typed into the field says the kind itself.
    const QString typed = Edit1->text();
    // A typed scheme wins over the kind chosen in ComboBox3 and the text is passed on unchanged;
    // otherwise the chosen kind's scheme is added.
    hostText = SchemeOf(typed) ? typed : WithScheme(static_cast<HostKind>(ComboBox3->currentIndex()), typed);
    return 2;
}

int TForm3::Run(QString& serialText, QString& hostText)
{
    ConnectRound round{.serialText = serialText, .hostText = hostText, .page = {}, .typedTargets = {},
                       .hostProblem = {}};
    const int choice = Run(round);
    // After a cancel these are still the caller's own texts, so copying them back changes nothing.
    serialText = round.serialText;
    hostText = round.hostText;
    return choice;
}

int TForm3::Run(ConnectRound& round)
{
    // PortsPresent may be unset; the list then holds the typed targets alone, and without those
    // the network page opens.
    Prepare(round, PortsPresent ? PortsPresent() : std::vector<SerialPortEntry>{});
    return Finish(exec(), round.serialText, round.hostText);
}

// FormShow comes first, so that placement_ is handed the dialog at the size of the page it shows.
void TForm3::showEvent(QShowEvent* event)
{
    FormShow();
    placement_.Showing(*this, *event);
    QDialog::showEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && (watched == Label2 || watched == Label3)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        // A tab acts on release, and only with the pointer still over it: dragging off before
        // letting go calls the click off.
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (watched == Label2)
                Label2Click();
            else
                Label3Click();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched == Edit1) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Edit1KeyPress(QChar(13));
            return true; // handled here, not again by the dialog's default button
        }
        // Keys without text, such as the arrows, are skipped. The event is not consumed here, so
        // the field still receives the character.
        if (!key->text().isEmpty())
            Edit1KeyPress(key->text().front());
    }
    return QDialog::eventFilter(watched, event);
}
