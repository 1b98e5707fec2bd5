/*
 * Start takes the given folder only if it exists and is writable, and Chose later replaces it with
 * the absolute folder of the chosen file.
 */
#include "core/dialog_folder.h"

#include <QDir>
#include <QFileInfo>

void DialogFolder::Start(const QString& programFolder)
{
    const QFileInfo folder(programFolder);
    current_ = !programFolder.isEmpty() && folder.isDir() && folder.isWritable() ? folder.absoluteFilePath()
                                                                                : QDir::homePath();
}

void DialogFolder::Chose(const QString& file)
{
    // A relative name is resolved against the working directory.
    const QString folder = QFileInfo(file).absolutePath();
    if (!folder.isEmpty())
        current_ = folder;
}
