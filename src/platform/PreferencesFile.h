#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>

namespace platform {

// The user's preferences of one application: one JSON object in a file,
// read only. Values are typed, so a Boolean, a number and a text stay apart.
class PreferencesFile {
public:
    // Reads the file; false (and no values) when it is missing, unreadable,
    // not JSON, or not a JSON object.
    bool Load(const QString& path);

    // The value of `key` when it is stored with that type; nothing otherwise.
    std::optional<bool> Boolean(const QString& key) const;
    std::optional<double> Number(const QString& key) const;

private:
    QJsonObject values_;
};

}  // namespace platform
