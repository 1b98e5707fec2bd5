// A settings store in a fresh temporary INI file, removed with the object.
#pragma once

#include "platform/settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

class TempSettings {
public:
    TempSettings() : path_(dir_.filePath(QStringLiteral("Tarnwick.conf"))) {}
    QString Path() const { return path_; }
    // Writes the raw INI text (a [General] section is implied by QSettings).
    void WriteRaw(const QByteArray& ini)
    {
        QFile f(path_);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(ini);
    }
    SettingsStore& Store()
    {
        if (!store_)
            store_ = std::make_unique<SettingsStore>(path_);
        return *store_;
    }
    // A new store object reading the file as it is now.
    std::unique_ptr<SettingsStore> Reopen() const { return std::make_unique<SettingsStore>(path_); }

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<SettingsStore> store_;
};
