// The main window: the status row, the text layer with the overlay and the
// cursor block above it, the copy view, the popup menu and the four timers.
// It holds no terminal state: events go to the model, and it shows what the
// model says.
#pragma once

#include "core/command_line.h"
#include "core/display_choices.h"
#include "core/popup_menu.h"

#include <QWidget>
#include <QString>
#include <array>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
class PopupMenuView;
class StatusLabels;
class TForm2;
class TForm3;
class Terminal;
class TextLayerView;
class GfxLayerView;

class TForm1 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Terminal& terminal, QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Cursor = nullptr;
    TextLayerView* Image1 = nullptr;
    GfxLayerView* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // How to begin, over the screen while it is empty at the first start;
    // no part of either layer.
    QLabel* Hint = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;

    // The command window and the connect dialog, created after this window.
    void AttachForms(TForm2* form2, TForm3* form3);
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;

    // The window's share of start-up and close.
    void FormCreate();
    void FormClose();
    // The command line's target, once this window shows: the message of a
    // connect that fails then has a window to stand over.
    void ConnectAtStart(const StartTarget& target);

    // Timer and event handlers, public so that tests can run them by hand.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    // Any device arrived or left (the udev monitor).
    void WMDeviceChange();

    // The popup menu's commands that need the windows.
    void Item1Click();
    void Item4Click(FontItem item);
    void Item8Click();
    void Item9Click();

    // Repaints what the model changed since the last call.
    void RepaintChanged();

    // The popup menu's item of an id.
    QAction* Item(MenuId id) const;
    // Sets visibility, enabling and check marks from the current state.
    void PopupMenu1Popup();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void CreateStatusRow();
    void MenuCommand(const MenuRow& item);
    void PlaceLayers();
    // Keys from the window or, while the copy view has the focus, from Memo1.
    bool KeyEvent(QKeyEvent* event, bool press);
    void SyncCopyView();
    // Shows or hides Hint as the model says.
    void SyncFirstRunHint();

    Terminal& terminal_;
    std::unique_ptr<PopupMenuView> menu_;
    std::unique_ptr<StatusLabels> statusLabels_;
    bool copyViewOpen_ = false; // what the window shows; the model says what it should
    std::array<QLabel*, 8> labels_{};
    bool closed_ = false;
};
