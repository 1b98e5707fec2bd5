// The operator's view over the history and the live screen: how far back it
// looks, which row each of its 24 rows shows, and those rows painted as
// strips. A history row is painted once when it comes into view and kept
// while it stays there, so scrolling back costs what live painting does. The
// remote side never sees the view: the live screen goes on underneath.
#pragma once

#include "base/grid.h"
#include "screen/scrollback.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>

class TextLayer;

class HistoryView {
public:
    explicit HistoryView(TextLayer& text) : text_(text) {}

    // How many rows above the live screen the view's top is; 0 when live.
    int LinesBack() const;
    bool Live() const { return LinesBack() == 0; }
    // Looks `lines` rows back (held to the history there is); 0 is live.
    // While back, rows arriving at the live screen leave the view where it is.
    void ScrollTo(int lines);
    void ReturnToLive() { top_.reset(); }

    // The strip shown on view row 1..24.
    const QImage& RowStrip(int row);
    // The byte view cell (column, row) shows, both 1-based.
    CellChar ShownChar(int column, int row) const;
    // The characters with marks its cells may name.
    const ClusterTable& Clusters() const;
    // The view rows whose picture changed since the last call, as a bit set
    // (bit 0 = row 1); takes the live screen's dirty rows with it.
    uint32_t TakeDirtyRows();

private:
    // A view row's source: a history line number (>= 0), or -row for live row 1..24.
    int64_t SourceOf(int row) const;

    TextLayer& text_;
    // The line number of the view's top row while it looks back.
    std::optional<uint64_t> top_;
    struct Painted {
        QImage image;
        std::optional<uint64_t> line;
        int rebuild = -1;
    };
    std::array<Painted, kRows> painted_{};
    std::array<std::optional<int64_t>, kRows> shownSource_{};
    int shownRebuild_ = -1;
};
