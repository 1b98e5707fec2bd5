// The per-user settings key "Brackwater/Tarnwick" (~/.config/Brackwater/Tarnwick.conf).
// Reads never create the file; every failure is silent and leaves the
// caller's default in place.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

class SettingsStore {
public:
    SettingsStore();                              // the real per-user store
    explicit SettingsStore(const QString& path);  // an INI file of the tests' choosing
    ~SettingsStore();

    // Empty when the key or the value is missing or the text is not an integer.
    std::optional<int32_t> ReadInteger(const QString& name) const;
    // Empty text when missing.
    QString ReadString(const QString& name) const;
    void WriteInteger(const QString& name, int32_t value);
    void WriteString(const QString& name, const QString& value);

private:
    std::unique_ptr<QSettings> settings_;
};
