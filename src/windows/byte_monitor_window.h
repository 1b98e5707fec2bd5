// The byte monitor window: every byte sent and received, 16 a line in hex
// with the printable form beside it, each way in its own colour, a time at
// the start of each burst and the events as rows of their own. A top-level
// window of the main window's, resizable, that never holds the keys of the
// terminal. It follows the model's record on a coalescing timer of its own,
// never per byte, and repaints only the lines that changed.
#pragma once

#include "link/byte_monitor.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class Terminal;

// The lines of the record, painted only where Qt asks and only those shown.
class MonitorView final : public QAbstractScrollArea {
public:
    explicit MonitorView(const ByteMonitor& monitor, QWidget* parent = nullptr);

    // Brings the view in step with the record: while following, the last
    // line is shown; only lines that changed are repainted.
    void Refresh();
    // The lines repainted since the last call, for tests: full or a rect.
    QRect TakeRepainted() { return std::exchange(repainted_, QRect()); }
    void SetTime(MonitorTime time);
    MonitorTime Time() const { return time_; }
    // Following: the view keeps the last line in sight as lines come.
    void SetFollowing(bool on);
    bool Following() const { return following_; }
    // Shows the bytes from `index` on marked, and stops following.
    void ShowFound(uint64_t index, size_t length);
    uint64_t TopLine() const { return top_; }
    int LinesShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SyncScrollBar();
    void Repaint(const QRect& rect);
    // The view's row of an absolute line; negative or past the end when not shown.
    int RowOf(uint64_t line) const { return static_cast<int>(static_cast<int64_t>(line - top_)); }
    QRect RowsRect(int fromRow, int toRow) const;
    void PaintMark(QPainter& painter, const ByteMonitor::Line& line, int y) const;
    void DrawLine(QPainter& painter, QPointF at, const QString& text);

    const ByteMonitor& monitor_;
    MonitorTime time_ = MonitorTime::WallClock;
    bool following_ = true;
    uint64_t top_ = 0;          // the absolute line at the top of the view
    uint64_t shownEnd_ = 0;     // EndLine() when last refreshed
    uint64_t shownFirst_ = 0;   // FirstLine() then
    uint64_t shownVersion_ = ~uint64_t{0};
    std::optional<std::pair<uint64_t, size_t>> found_;
    int lineHeight_ = 1;
    int charWidth_ = 1;
    int ascent_ = 0;
    bool settingBar_ = false;
    QRect repainted_;
    QRawFont raw_;
    std::array<quint32, 127> glyphs_{}; // the glyph of each printable ASCII character
    QList<quint32> indexes_;
    QList<QPointF> positions_;
};

class ByteMonitorWindow final : public QWidget {
    Q_OBJECT
public:
    ByteMonitorWindow(Terminal& terminal, QWidget* mainWindow);

    // The menu's "byte monitor": shown and raised; centred on the main
    // window the first time, then where it was if that is on a screen.
    void Open();
    // After every plan of the model: a change of the record starts the
    // refresh timer, which brings the view in step once.
    void Sync();
    // The refresh timer's work: the view, the summary.
    void RefreshNow();

    QPushButton* PauseButton = nullptr; // checked: the view holds still
    QPushButton* ClearButton = nullptr;
    QLineEdit* FindEdit = nullptr;
    QPushButton* FindButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QComboBox* TimeChoice = nullptr;
    QSpinBox* GapBox = nullptr;
    QLabel* Summary = nullptr;
    MonitorView* View = nullptr;
    QTimer* RefreshTimer = nullptr;

    // The refresh timer's wait: a stream of bytes costs five repaints a
    // second however fast it comes (at line rate each is a new page, which
    // no one reads faster), while a key's echo still shows at once to the eye.
    static constexpr int kRefreshMs = 200;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Find();
    void Pause(bool paused);
    void CentreOnMainWindow();

    Terminal& terminal_;
    QWidget* mainWindow_;
    bool placed_ = false;
    uint64_t shownVersion_ = ~uint64_t{0};
    QString findStatus_; // the find's last word, shown beside the summary
    std::optional<uint64_t> foundAt_;
    std::string lastFound_;
};
