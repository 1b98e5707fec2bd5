// The real dialogs behind the Dialogs seam, on QMessageBox, QInputDialog,
// QFileDialog and QFontDialog, each centred over the active window.
#pragma once

#include "platform/dialogs.h"

class QtDialogs final : public Dialogs {
public:
    MsgResult MessageDlg(const QString& text, MsgType type, MsgButtons buttons) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    std::optional<QString> SaveFileName(const FileDialogOptions& options) override;
    std::optional<QString> OpenFileName(const FileDialogOptions& options) override;
    std::optional<QFont> ChooseFont(const QFont& initial) override;
};

// "Text Files (*.TXT)|*.txt|..." turned into Qt's ";;"-separated name filters.
QString QtNameFilters(const QString& filter);
