// Every modal question the program puts to the operator goes through here, so
// that tests can answer from a script instead of clicking.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

enum class MsgType { Error, Warning, Information, Confirmation };
// AppendReplaceCancel: the question put when a chosen file exists already.
enum class MsgButtons { Ok, AbortRetryIgnore, YesNo, AppendReplaceCancel };
// Closed: the box was dismissed without a button (Esc, the window's close box).
enum class MsgResult { Ok, Abort, Retry, Ignore, Yes, No, Append, Replace, Closed };

// The file dialogs' choices: text files, BASIC files, all files.
inline const QString kTextFileFilter =
    QStringLiteral("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*");

struct FileDialogOptions {
    QString defaultExtension; // without the dot
    QString filter;           // "Text Files (*.TXT)|*.txt|..." form
    QString startFolder;
    // Saving: the dialog asks before it overwrites a file. Off where the
    // caller asks a question of its own about a file that exists.
    bool confirmOverwrite = true;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box; `text` may hold CR line breaks. `help`, shown beneath
    // it, says what the operator can do about it; empty when there is nothing
    // to add.
    virtual MsgResult MessageDlg(const QString& text, MsgType type, MsgButtons buttons,
                                 const QString& help = {}) = 0;
    // The one-line input box; false when cancelled. `value` is in and out.
    // `history`, most recent first, is offered to pick from.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                            const QStringList& history = {}) = 0;
    // Save dialog that asks before overwriting; empty when cancelled.
    virtual std::optional<QString> SaveFileName(const FileDialogOptions& options) = 0;
    // Open dialog for an existing file; empty when cancelled.
    virtual std::optional<QString> OpenFileName(const FileDialogOptions& options) = 0;
    // Open dialog for one or more existing files; empty when cancelled.
    virtual QStringList OpenFileNames(const FileDialogOptions& options) = 0;
    // A folder to put files in, beginning at `startFolder`; empty when cancelled.
    virtual std::optional<QString> ChooseFolder(const QString& caption, const QString& startFolder) = 0;
    // Font dialog limited to installed monospaced fonts, opened on the regular
    // style of the initial font's family; empty when cancelled.
    virtual std::optional<QFont> ChooseFont(const QFont& initial) = 0;
};
