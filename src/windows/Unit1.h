// The main window: the status row, the text layer with the overlay and the
// cursor block above it, the history bar, the copy view, the popup menu and
// the timers. It holds no terminal state and no rule of when anything runs:
// events go to the model, and each call's plan says what the window does.
#pragma once

#include "core/command_line.h"
#include "core/display_choices.h"
#include "core/popup_menu.h"
#include "core/window_plan.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class ByteMonitorWindow;
class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QTimer;
class PopupMenuView;
class ReplayBar;
class StatusLabels;
class TForm2;
class TransferWindow;
class TForm3;
class Terminal;
class TextLayerView;
class GfxLayerView;
class HistoryBar;

class TForm1 final : public QWidget {
    Q_OBJECT
public:
    // `screenArea` is the screen's available area the window must fit in at
    // start; empty takes the screen's own.
    explicit TForm1(Terminal& terminal, QWidget* parent = nullptr, QSize screenArea = {});
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    // How far back the window looks, at the right end of the status row.
    QLabel* HistoryLabel = nullptr;
    QLabel* Cursor = nullptr;
    TextLayerView* Image1 = nullptr;
    GfxLayerView* Image2 = nullptr;
    // Beside the layers: the history and the screen, the live screen at its end.
    HistoryBar* HistoryScroller = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // How to begin, over the screen while it is empty at the first start;
    // no part of either layer.
    QLabel* Hint = nullptr;
    QMenu* PopupMenu1 = nullptr;
    // While a recording is replayed: its position, play and pause, speed, seek, stop.
    ReplayBar* ReplayPanel = nullptr;
    // The window's timers by job; the USB watch's quiet time is its own.
    QTimer* Timer(WindowTimer job) const { return timers_[IndexOf(job)]; }
    QTimer* Timer4 = nullptr;

    // The command window and the connect dialog, created after this window.
    void AttachForms(TForm2* form2, TForm3* form3);
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
    // The byte monitor, made the first time the menu opens it.
    ByteMonitorWindow* MonitorWindow = nullptr;

    // The window's share of start-up and close.
    void FormCreate();
    void FormClose();
    // The command line's target, once this window shows: the message of a
    // connect that fails then has a window to stand over.
    void ConnectAtStart(const StartTarget& target);

    // Timer and event handlers, public so that tests can run them by hand.
    void TimerFired(WindowTimer job);
    void Timer1Timer() { TimerFired(WindowTimer::StatusTick); }
    void Timer2Timer() { TimerFired(WindowTimer::DrainTick); }
    void Timer3Timer() { TimerFired(WindowTimer::PasteStep); }
    // Any device arrived or left (the udev monitor).
    void WMDeviceChange();

    // Does what a plan of the model says.
    void Apply(const WindowPlan& plan);

    // The zoom the layers are drawn at: the largest that fits the window.
    int Zoom() const { return zoom_; }
    // Sizes the window for the stored zoom, or as much of it as the screen
    // has room for; a maximised window keeps its size.
    void ApplyZoom();
    // The screen's area a window may take: the one the window was made
    // with (tests set their own), else its screen's.
    QRect AvailableArea() const;

    // The popup menu's item of an id.
    QAction* Item(MenuId id) const;
    // Sets visibility, enabling and check marks from the current state.
    void PopupMenu1Popup();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void CreateStatusRow();
    void CreateTimers();
    void MenuCommand(const MenuRow& item);
    void ApplyTimers(const WindowPlan& plan);
    void ShowRepaint(const LayerRepaint& repaint);
    // A parked message, in a box that does not hold up the drain or the timers.
    void ShowMessage(const ParkedMessage& message);
    // The ZMODEM question, in a box that holds nothing up and that only a
    // click answers; closed unanswered when the model withdraws it.
    void AskZmodemQuestion(const ParkedMessage& question);
    void CloseZmodemQuestion();
    void OpenCopyView(const CopyViewContent& snapshot);
    void ShowCommandWindow();
    void ShowByteMonitor();
    void PlaceLayers();
    // The history bar moved by the operator: the view follows.
    void HistoryScrolled(int value);
    // The bar's range and place as the model last showed them.
    void SyncHistoryBar(int count, int linesBack);
    void PlaceHistoryLabel();
    // At least the screen at zoom 1 and the whole status row.
    void ApplyMinimumSize();
    // Window coordinates to the text layer's unzoomed ones.
    QPointF LayerPoint(QPointF windowPoint) const;
    // Keys from the window or, while the copy view has the focus, from Memo1.
    bool KeyEvent(QKeyEvent* event, bool press);
    void SyncCopyView(bool shown);
    // Shows or hides Hint as the model says.
    void SyncFirstRunHint(bool shown);

    Terminal& terminal_;
    std::unique_ptr<PopupMenuView> menu_;
    // Shown while a file transfer runs, gone once it has ended.
    TransferWindow* transferWindow_ = nullptr;
    void SyncTransferWindow(bool running);
    void CancelTransfer();
    // The open ZMODEM question; null once answered or withdrawn.
    QPointer<QMessageBox> zmodemBox_;
    std::unique_ptr<StatusLabels> statusLabels_;
    bool copyViewOpen_ = false; // what the window shows; the model says what it should
    std::array<QLabel*, 9> labels_{};
    std::array<QTimer*, kWindowTimerCount> timers_{};
    bool closed_ = false;
    QSize screenArea_; // empty: the screen's own
    int zoom_ = 1;
};
