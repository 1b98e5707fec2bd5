/*
 * Keeps named integers and strings in one QSettings object, which the constructor picks. Both
 * reads go through AsText to undo list splitting; each write syncs at once instead of waiting for
 * the destructor.
 */
#include "platform/settings_store.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

SettingsStore::SettingsStore()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Brackwater"), QStringLiteral("Tarnwick")))
{
}

SettingsStore::SettingsStore(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

// Defined here because unique_ptr needs the complete QSettings type, which the header only
// forward-declares.
SettingsStore::~SettingsStore() = default;

namespace {

// The INI format reads an unquoted value holding commas back as a list;
// the stored texts (FontInfo) are single strings, so join it again.
QString AsText(const QVariant& value)
{
    // An unquoted a,b arrives as two items and returns as "a, b", whatever the spacing was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

} // namespace

std::optional<int32_t> SettingsStore::ReadInteger(const QString& name) const
{
    const QVariant value = settings_->value(name);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const int32_t number = AsText(value).trimmed().toInt(&ok);
    // Empty text, "12x" and numbers beyond 32 bits all end here.
    if (!ok)
        return std::nullopt;
    return number;
}

QString SettingsStore::ReadString(const QString& name) const
{
    return AsText(settings_->value(name));
}

void SettingsStore::WriteInteger(const QString& name, int32_t value)
{
    settings_->setValue(name, value);
    settings_->sync();
}

void SettingsStore::WriteString(const QString& name, const QString& value)
{
    settings_->setValue(name, value);
    settings_->sync();
}
