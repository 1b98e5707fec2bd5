// The real dialogs behind the Dialogs seam, on QMessageBox, QInputDialog,
// QFileDialog and QFontDialog, each a child of the main window, so that it
// opens in front of the main window and centred on it (Qt centres a dialog
// on its parent); over the active window while the main window is not up.
#pragma once

#include "platform/dialogs.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QFontDialog;
class QMessageBox;

class QtDialogs final : public Dialogs {
public:
    MsgResult MessageDlg(const QString& text, MsgType type, MsgButtons buttons, const QString& help = {}) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                    const QStringList& history = {}) override;
    std::optional<QString> SaveFileName(const FileDialogOptions& options) override;
    std::optional<QString> OpenFileName(const FileDialogOptions& options) override;
    QStringList OpenFileNames(const FileDialogOptions& options) override;
    std::optional<QString> ChooseFolder(const QString& caption, const QString& startFolder) override;
    std::optional<QFont> ChooseFont(const QFont& initial) override;

    // The window every dialog stands over once it is shown. Before, a
    // dialog stands over the active window, or alone.
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

private:
    QWidget* Parent() const;

    QPointer<QWidget> mainWindow_;
};

// A message box as MessageDlg shows it, not yet shown: plain text, the help
// beneath it, no button that Esc presses.
QMessageBox* NewMessageBox(const QString& text, MsgType type, MsgButtons buttons, const QString& help,
                           QWidget* parent);

// "Text Files (*.TXT)|*.txt|..." turned into Qt's ";;"-separated name filters.
QString QtNameFilters(const QString& filter);

// `font` in its family's regular style (normal weight, upright).
QFont RegularStyleOf(QFont font);
// The manual font's dialog as ChooseFont shows it, not yet shown.
std::unique_ptr<QFontDialog> MonospacedFontDialog(const QFont& initial, QWidget* parent);
