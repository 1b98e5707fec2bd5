/*
 * Maps each view row to a history line or a live row, then fetches or paints its strip. The view's
 * top is kept as an absolute line number on the Pushed() count, so arriving rows need no update
 * here. Strips, characters and dirty bits share one mapping, and a new Rebuilds() value
 * invalidates both painted strips and the record of shown rows.
 */
#include "screen/history_view.h"

#include "screen/text_layer.h"

#include <algorithm>

int HistoryView::LinesBack() const
{
    if (!top_)
        return 0;
    const Scrollback& history = text_.History();
    const uint64_t oldest = history.Pushed() - static_cast<uint64_t>(history.Count());
    // A full history may have dropped the top line; the view then slides to the oldest one left.
    // With 500 pushed, 200 held and top 250, oldest is 300 and the result 200.
    return static_cast<int>(history.Pushed() - std::max(*top_, oldest));
}

void HistoryView::ScrollTo(int lines)
{
    const Scrollback& history = text_.History();
    lines = std::clamp(lines, 0, history.Count());
    if (lines == 0)
        top_.reset();
    else
        top_ = history.Pushed() - static_cast<uint64_t>(lines);
}

int64_t HistoryView::SourceOf(int row) const
{
    const int back = LinesBack();
    if (row > back)
        return -(row - back);
    const Scrollback& history = text_.History();
    return static_cast<int64_t>(history.Pushed() - static_cast<uint64_t>(back) + static_cast<uint64_t>(row - 1));
}

const QImage& HistoryView::RowStrip(int row)
{
    const int64_t source = SourceOf(row);
    if (source < 0)
        return text_.RowStrip(static_cast<int>(-source));
    const auto line = static_cast<uint64_t>(source);
    const Scrollback& history = text_.History();
    const uint64_t oldest = history.Pushed() - static_cast<uint64_t>(history.Count());
    // A strip already painted with this line at this cell size is kept.
    for (Painted& p : painted_)
        if (p.line == line && p.rebuild == text_.Rebuilds())
            return p.image;
    // Else the strip of a line that left the view is painted over.
    const uint64_t top = line - static_cast<uint64_t>(row - 1);
    // The loop finds one: kRows strips cannot all hold current lines of this view while the wanted
    // line is missing.
    Painted* free = &painted_[0];
    for (Painted& p : painted_) {
        if (!p.line || *p.line < top || *p.line >= top + kRows || p.rebuild != text_.Rebuilds()) {
            free = &p;
            break;
        }
    }
    const HistoryRow cells = history.Row(static_cast<int>(line - oldest));
    text_.PaintRow(cells.chars.data(), cells.pens.data(), free->image);
    free->line = line;
    free->rebuild = text_.Rebuilds();
    return free->image;
}

const ClusterTable& HistoryView::Clusters() const { return text_.Clusters(); }

CellChar HistoryView::ShownChar(int column, int row) const
{
    if (column < 1 || column > kColumns || row < 1 || row > kRows)
        return ' ';
    const int64_t source = SourceOf(row);
    if (source < 0)
        return text_.ScreenChars(column, static_cast<int>(-source));
    const Scrollback& history = text_.History();
    const uint64_t oldest = history.Pushed() - static_cast<uint64_t>(history.Count());
    return history.Row(static_cast<int>(static_cast<uint64_t>(source) - oldest)).chars[column - 1];
}

uint32_t HistoryView::TakeDirtyRows()
{
    const uint32_t live = text_.TakeDirtyRows();
    uint32_t dirty = 0;
    if (shownRebuild_ != text_.Rebuilds()) {
        shownRebuild_ = text_.Rebuilds();
        shownSource_ = {}; // every row at the new cell size
    }
    for (int row = 1; row <= kRows; ++row) {
        const int64_t source = SourceOf(row);
        auto& shown = shownSource_[row - 1];
        // Source -1 is bit 0. Changes to live rows below the view are dropped, but scrolling one
        // in marks it, as its source differs.
        const bool liveChanged = source < 0 && (live & (1u << (-source - 1)));
        if (shown != source || liveChanged)
            dirty |= 1u << (row - 1);
        shown = source;
    }
    return dirty;
}
