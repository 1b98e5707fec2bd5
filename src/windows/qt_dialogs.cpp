#include "windows/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <tuple>

namespace {

// The result a button of our own stands for.
constexpr const char* kResultProperty = "tarnwickResult";

QMessageBox::Icon IconOf(MsgType type)
{
    switch (type) {
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    }
    // Reached only by a value outside the four cases above.
    return QMessageBox::NoIcon;
}

// Messages keep CR as their line break; a label wants LF.
QString ForDisplay(QString text)
{
    // The pairs go first: otherwise "a\r\nb" would become "a\n\nb", with an empty line between.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QString QtNameFilters(const QString& filter)
{
    // The input alternates names and patterns between bars: "Logs (*.log)|*.log;*.txt|All|*.*"
    // becomes "Logs (*.log *.txt);;All (*.*)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps by whole pairs, so a last name without a pattern is dropped and an empty filter gives
    // an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString name = parts[i];
        // The name is cut at its first parenthesis, since the patterns are appended in parentheses
        // below and would show twice.
        const int open = name.indexOf(QLatin1Char('('));
        if (open >= 0)
            name = name.left(open).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(name, patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

QWidget* QtDialogs::Parent() const
{
    // The main window, whichever window is active: a dialog of another
    // window (the command window) would be kept in front of that one alone,
    // and could open behind the main window.
    if (mainWindow_ && mainWindow_->isVisible())
        return mainWindow_.data();
    return QApplication::activeWindow();
}

QMessageBox* NewMessageBox(const QString& text, MsgType type, MsgButtons buttons, const QString& help,
                           QWidget* parent)
{
    auto* box = new QMessageBox(IconOf(type), QApplication::applicationName(), ForDisplay(text),
                                QMessageBox::NoButton, parent);
    // Plain text both: a device or file name may hold '<', which is no tag.
    box->setTextFormat(Qt::PlainText);
    if (!help.isEmpty())
        box->setInformativeText(ForDisplay(help));
    switch (buttons) {
    case MsgButtons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::AbortRetryIgnore:
        box->setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    case MsgButtons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::AppendReplaceCancel:
        for (const auto& [caption, role, result] : {std::tuple(QStringLiteral("append"), QMessageBox::AcceptRole, MsgResult::Append),
                                                    std::tuple(QStringLiteral("replace"), QMessageBox::DestructiveRole, MsgResult::Replace),
                                                    std::tuple(QStringLiteral("cancel"), QMessageBox::RejectRole, MsgResult::Closed)})
            box->addButton(caption, role)->setProperty(kResultProperty, static_cast<int>(result));
        break;
    }
    box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    return box;
}

MsgResult QtDialogs::MessageDlg(const QString& text, MsgType type, MsgButtons buttons, const QString& help)
{
    const std::unique_ptr<QMessageBox> owned(NewMessageBox(text, type, buttons, help, Parent()));
    QMessageBox& box = *owned;
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return MsgResult::Closed;
    if (const QVariant result = clicked->property(kResultProperty); result.isValid())
        return static_cast<MsgResult>(result.toInt());
    switch (box.standardButton(clicked)) {
    case QMessageBox::Ok: return MsgResult::Ok;
    case QMessageBox::Abort: return MsgResult::Abort;
    case QMessageBox::Retry: return MsgResult::Retry;
    case QMessageBox::Ignore: return MsgResult::Ignore;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    default: return MsgResult::Closed;
    }
}

bool QtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value, const QStringList& history)
{
    if (!history.isEmpty()) {
        // The entries typed before, to pick from or to edit: an editable list.
        QInputDialog dialog(Parent());
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setComboBoxItems(history);
        dialog.setComboBoxEditable(true);
        dialog.setTextValue(value);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        value = dialog.textValue();
        return true;
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(Parent(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

namespace {

// One file dialog, opening or saving; empty when cancelled.
QStringList RunFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode,
                          QFileDialog::FileMode files)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(files);
    dialog.setDefaultSuffix(options.defaultExtension);
    dialog.setNameFilter(QtNameFilters(options.filter));
    dialog.setDirectory(options.startFolder);
    // Saving asks before it overwrites a file, unless the caller asks its own question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> FirstOf(const QStringList& files)
{
    return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
}

} // namespace

std::optional<QString> QtDialogs::SaveFileName(const FileDialogOptions& options)
{
    return FirstOf(RunFileDialog(Parent(), options, QFileDialog::AcceptSave, QFileDialog::AnyFile));
}

std::optional<QString> QtDialogs::OpenFileName(const FileDialogOptions& options)
{
    return FirstOf(RunFileDialog(Parent(), options, QFileDialog::AcceptOpen, QFileDialog::ExistingFile));
}

QStringList QtDialogs::OpenFileNames(const FileDialogOptions& options)
{
    return RunFileDialog(Parent(), options, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

std::optional<QString> QtDialogs::ChooseFolder(const QString& caption, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(Parent(), caption, startFolder);
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

QFont RegularStyleOf(QFont font)
{
    // A style name takes precedence over weight and slant when Qt matches a font, so a leftover
    // "Bold" would defeat the two settings before it; it is cleared here and set again only from a
    // matching face.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleName(QString());
    const QString family = font.family();
    // Takes the first upright face of normal weight, whatever the family calls it: from Bold,
    // Oblique and Book it would pick Book. If none fits, the style name stays empty. The size 12
    // serves only to build the face for inspection; the returned font keeps its own size.
    for (const QString& style : QFontDatabase::styles(family)) {
        // italic() does not count an oblique style as slanted; the face's style does.
        const QFont face = QFontDatabase::font(family, style, 12);
        if (face.weight() == QFont::Normal && face.style() == QFont::StyleNormal) {
            font.setStyleName(style);
            break;
        }
    }
    return font;
}

std::unique_ptr<QFontDialog> MonospacedFontDialog(const QFont& initial, QWidget* parent)
{
    auto dialog = std::make_unique<QFontDialog>(parent);
    // The cells are a grid: a proportional face would not fit it. Qt's own
    // dialog, because a desktop's native one may not honour the filter.
    dialog->setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    // Without a style name the dialog may open on whatever style of the
    // family it lists first, bold or oblique.
    dialog->setCurrentFont(RegularStyleOf(initial));
    return dialog;
}

std::optional<QFont> QtDialogs::ChooseFont(const QFont& initial)
{
    // The pointer owns the dialog although it also has a parent: it is deleted on return, rather
    // than staying with the parent window after each use.
    const std::unique_ptr<QFontDialog> dialog = MonospacedFontDialog(initial, Parent());
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->selectedFont();
}
