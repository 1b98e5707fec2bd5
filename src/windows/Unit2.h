// The command window: a small window, as large as the operator makes it, that
// lists the sequence trace, one line per escape sequence or graphics command,
// under a status line with the text layer's colours, margins and mouse mode.
// Closing it only hides it; opening it leaves the keys with the main window.
#pragma once

#include "windows/window_placement.h"

#include <QWidget>
#include <functional>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class CommandTrace;

class TForm2 final : public QWidget {
    Q_OBJECT
public:
    // `shown` hears when the window opens or closes: the trace is kept only
    // while it is open. `parent`: the main window, in front of which it
    // opens (it stays a window of its own).
    TForm2(const CommandTrace& trace, std::function<void(bool)> shown, QWidget* parent = nullptr);
    // Over a trace of its own (the tests'): its Shown follows the window.
    explicit TForm2(CommandTrace& trace, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;

    // The popup menu's "command window": shown and brought to the front.
    void Item9Click();
    // Brings RichEdit1 in step with the trace: lines trimmed from the trace
    // go from the top, new ones are appended, and the view shows the last one.
    void SyncTrace();
    void SetStatusText(const QString& text);

    // How a raw trace byte is shown: controls as their Unicode control
    // pictures, bytes from 128 as Latin-1.
    static QString ShownText(const std::string& bytes);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ScrollToEnd();
    void PlaceControls();

    void ShownChanged(bool shown);

    WindowPlacement placement_;
    const CommandTrace& trace_;
    std::function<void(bool)> shown_;
    // The span of the trace's line sequence that RichEdit1 shows, counted
    // like CommandTrace::LinesRemoved() and LinesAppended().
    uint64_t shownFrom_ = 0;
    uint64_t shownTo_ = 0;
};
