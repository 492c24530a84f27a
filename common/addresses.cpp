/*
 * Turns settings into base addresses and builds the request URLs on top of them. The builders
 * append a path that starts with a slash, so they count on setting() having stripped any from the
 * base's end. They take that base as an argument; only appDownloadUrl() looks it up itself.
 */
#include "common/addresses.h"

#include "common/globals.h"
#include "common/settings.h"

#include <QUrl>

namespace kestu {

static QString setting(const char *key, const char *fallback)
{
    QString v = kestu::settings::read(QLatin1String(key)).trimmed();
    // Tested after trimming, so a value of spaces alone also gets the fallback.
    if (v.isEmpty())
        v = QLatin1String(fallback);
    // A loop, as several may trail: "host/x//" becomes "host/x".
    while (v.endsWith(QLatin1Char('/')))
        v.chop(1);
    return v;
}

QString webServiceBase() { return setting("WebServiceUrl", "https://api.kestu.org"); }
QString packageServiceBase() { return setting("PackageServiceUrl", "https://packages.kestu.org"); }
QString installerServiceBase() { return setting("InstallerServiceUrl", "https://updates.quorvelline.org"); }
QString imageHostBase() { return setting("ImageHostUrl", "https://images.kestu.org"); }
QString productSiteBase() { return setting("SiteUrl", "https://www.kestu.org"); }
QString makerSiteBase() { return setting("MakerSiteUrl", "https://www.quorvelline.org"); }
// Bypasses setting(), as this is a file path with no default.
QString trustedCaFile() { return kestu::settings::read(QStringLiteral("TrustedCaFile")).trimmed(); }

QString catalogueRequest(const QString &base) { return base + "/apps.php?in=json&arch=mac64"; }

QString packageRequest(const QString &base, const QString &aid)
{
    // Percent-encoded, so an id holding "&", "#" or a space stays one value of "appid".
    return base + "/giveapp.php?version=" + QLatin1String(programVersion()) + "&arch=mac64&appid="
           + QString::fromLatin1(QUrl::toPercentEncoding(aid));
}

// Appending works because the id comes last and its own "&" is encoded.
QString descriptorRequest(const QString &base, const QString &aid) { return packageRequest(base, aid) + "&sp=1"; }

QString updateCheckRequest(const QString &base)
{
    return base + "/update-binary.php?arch=mac64&version=" + QLatin1String(programVersion()) + "&in=json";
}

QString appDownloadUrl(const QString &aid) { return packageRequest(packageServiceBase(), aid); }

}  // namespace kestu
