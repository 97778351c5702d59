/*
 * Reads one JSON object from a file and answers typed lookups on it: Boolean and Number give a
 * value only when the stored JSON type matches, so a stored number never reads as a Boolean.
 */
#include "platform/PreferencesFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace platform {

bool PreferencesFile::Load(const QString& path)
{
    // Cleared first, so a failed load leaves no values from an earlier one.
    values_ = QJsonObject();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    values_ = document.object();
    return true;
}

std::optional<bool> PreferencesFile::Boolean(const QString& key) const
{
    const QJsonValue value = values_.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> PreferencesFile::Number(const QString& key) const
{
    const QJsonValue value = values_.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

}  // namespace platform
