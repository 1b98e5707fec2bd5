// The status line's view as a model test reads it: what was last written to
// each label (text and hint), the caption and the title, and whether anything
// was written since the model last asked, as the window's labels say.
#pragma once

#include "core/status_line.h"

#include <map>
#include <utility>

struct ShownStatus final : StatusView {
    void SetLabelText(int label, const QString& text) override { Write(texts_[label], text); }
    void SetLabelVisible(int, bool) override { written = true; }
    void SetLabelColor(int, const QColor&) override { written = true; }
    void SetLabelHint(int label, const QString& hint) override { hints_[label] = hint; }
    void SetWindowCaption(const QString& text) override { Write(caption, text); }
    void SetApplicationTitle(const QString& text) override { title = text; }
    void SetCursorVisible(bool) override { written = true; }
    void SetCursorPosition(const QPoint&) override { written = true; }
    QPoint TextOrigin() const override { return {}; }
    QSize CursorSize() const override { return {8, 12}; }
    bool CommandWindowVisible() const override { return false; }
    void SetCommandWindowStatus(const QString&) override {}
    bool TakeWritten() override { return std::exchange(written, false); }

    // Label 1..9 as last written; empty when never.
    QString Text(int label) const { return Value(texts_, label); }
    QString Hint(int label) const { return Value(hints_, label); }

    QString caption;
    QString title;
    bool written = false;

private:
    void Write(QString& into, const QString& text)
    {
        into = text;
        written = true;
    }
    static QString Value(const std::map<int, QString>& values, int label)
    {
        const auto it = values.find(label);
        return it == values.end() ? QString() : it->second;
    }
    std::map<int, QString> texts_;
    std::map<int, QString> hints_;
};
