#include "settings/FirstSetupSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const char* const kDefaultDownloadServer = "http://download.pelkagent.invalid";
const char* const kDefaultLicenceServer = "http://licence.pelkagent.invalid";
const QString kDefaultDigest(64, QLatin1Char('0'));

QString TextOr(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : fallback;
}

// "http://host/" and "http://host" name the same server; paths are appended with "/".
QString WithoutTrailingSlashes(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

}  // namespace

QString FirstSetupSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/PelkAgent/setup.json");
}

FirstSetupSettings ReadFirstSetupSettings()
{
    QJsonObject object;
    QFile file(FirstSetupSettingsPath());
    if (file.open(QIODevice::ReadOnly))
        object = QJsonDocument::fromJson(file.readAll()).object();

    FirstSetupSettings settings;
    settings.downloadServer = WithoutTrailingSlashes(
        TextOr(object, "DownloadServer", QString::fromLatin1(kDefaultDownloadServer)));
    settings.licenceServer = WithoutTrailingSlashes(
        TextOr(object, "LicenceServer", QString::fromLatin1(kDefaultLicenceServer)));
    settings.rsyncSha256 = TextOr(object, "RsyncSha256", kDefaultDigest).toLower();
    return settings;
}
