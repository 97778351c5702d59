#include "settings/FirstSetupSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

#include "platform/UserFolders.h"

namespace {

const char* const kDefaultDownloadServer = "http://download.pelkagent.invalid";
const char* const kDefaultLicenceServer = "http://licence.pelkagent.invalid";
const QString kDefaultDigest(64, QLatin1Char('0'));

QString TextOr(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : fallback;
}

// An http or https address with a host, or nothing: the address reaches curl
// as its URL argument, and anything else there (an option, a file, another
// protocol) would change what the download does.
QString HttpAddressOr(const QString& address, const QString& fallback)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool plain = std::none_of(address.begin(), address.end(),
                                    [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
    return url.isValid() && web && !url.host().isEmpty() && plain ? address : fallback;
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
    return platform::UserConfigHome() + QStringLiteral("/PelkAgent/setup.json");
}

FirstSetupSettings ReadFirstSetupSettings()
{
    QJsonObject object;
    QFile file(FirstSetupSettingsPath());
    if (file.open(QIODevice::ReadOnly))
        object = QJsonDocument::fromJson(file.readAll()).object();

    FirstSetupSettings settings;
    const QString defaultDownload = QString::fromLatin1(kDefaultDownloadServer);
    const QString defaultLicence = QString::fromLatin1(kDefaultLicenceServer);
    settings.downloadServer = WithoutTrailingSlashes(
        HttpAddressOr(TextOr(object, "DownloadServer", defaultDownload), defaultDownload));
    settings.licenceServer = WithoutTrailingSlashes(
        HttpAddressOr(TextOr(object, "LicenceServer", defaultLicence), defaultLicence));
    settings.rsyncSha256 = TextOr(object, "RsyncSha256", kDefaultDigest).toLower();
    return settings;
}
