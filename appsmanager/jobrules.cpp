#include "appsmanager/jobrules.h"
#include "packages/packagerules.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"

#include <QDir>
#include <QFileInfo>

using kestu::jsonText;

namespace kestu::pkg {

QString phpMemberAid(const QJsonObject &registry, const QString &quorname)
{
    return jsonText(registry::memberNamed(registry, QStringLiteral("php"), quorname), QStringLiteral("aid"));
}

QString defaultPhpAid(const QJsonObject &registry)
{
    return jsonText(registry::defaultPhpMember(registry), QStringLiteral("aid"));
}

bool packageMatches(const QJsonObject &descriptor, const QString &version, const QString &mod, QString *why)
{
    const QJsonValue v = descriptor.value(QStringLiteral("version"));
    const QString got = v.isString() ? v.toString() : QString();
    // The second test matters when the version on offer is empty: a descriptor without a text
    // version also reads as "" and would otherwise match.
    if (got != version || !v.isString()) {
        if (why)
            *why = v.isString() ? QStringLiteral("the package is version ") + got + QStringLiteral(", not ") + version
                                : QStringLiteral("the package names no version");
        return false;
    }
    const QJsonValue m = descriptor.value(QStringLiteral("mod"));
    const double gotMod = m.isDouble() ? m.toDouble() : 0.0;
    bool ok = false;
    double wanted = mod.trimmed().toDouble(&ok);
    // Text that is no number counts as revision 0, so an empty mod matches a descriptor without
    // one, while " 2 " is trimmed and matches the JSON number 2.
    if (!ok)
        wanted = 0.0;
    if (gotMod != wanted) {
        if (why)
            *why = QStringLiteral("the package is revision ") + QString::number(gotMod) + QStringLiteral(" of ")
                   + version + QStringLiteral(", not ") + QString::number(wanted);
        return false;
    }
    return true;
}

QJsonObject withUpdated(QJsonObject registry, const QJsonObject &catalogue, const QStringList &unpacked,
                        const QString &defaultFlag, QStringList *aids)
{
    forUnpackedRecords(catalogue, unpacked, [&](const QString &aid, const QJsonObject &record) {
        const QJsonValue old = registry.value(aid);
        // An existing member keeps its other fields, the default flag included; defaultFlag
        // reaches only a member built here from the record.
        QJsonObject member = old.isObject() ? old.toObject() : registry::memberFrom(record, defaultFlag);
        member.insert(QStringLiteral("version"), jsonText(record, QStringLiteral("version")));
        member.insert(QStringLiteral("mod"), jsonText(record, QStringLiteral("mod")));
        registry.insert(aid, member);
        if (aids)
            aids->append(aid);
    });
    return registry;
}

QString removalFolder(const QString &name, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const std::optional<kestu::AppName> app = kestu::AppName::from(name);
    if (!app)
        return refuse(QStringLiteral("\"") + name + QStringLiteral("\" is not a folder name"));
    const QString apps = kestu::paths::appsFolder();
    const QString folder = kestu::paths::appFolder(*app);
    if (!kestu::paths::resolvesInsideRoot(apps))
        return refuse(apps + QStringLiteral(" does not lie inside ") + PATH);
    // The folder itself may be a link; only its place is resolved, never its target.
    if (!QFileInfo(apps).canonicalFilePath().isEmpty() && !kestu::paths::liesDirectlyIn(folder, apps))
        return refuse(folder + QStringLiteral(" does not lie in ") + apps);
    return folder;
}

QString hiddenRemovalFolder(const QString &name)
{
    const std::optional<kestu::AppName> app = kestu::AppName::from(name);
    return app ? kestu::paths::removedAppFolder(*app) : QString();
}

QString removedAppName(const QString &entryName, bool *latest)
{
    const std::optional<kestu::AppName> app = removedApp(entryName, latest);
    return app ? app->text() : QString();
}

std::optional<kestu::AppName> removedApp(const QString &entryName, bool *latest)
{
    const QString suffix = kestu::paths::removedSuffix();
    if (latest)
        *latest = false;
    if (!entryName.endsWith(suffix))
        return std::nullopt;
    const QString rest = entryName.left(entryName.size() - suffix.size());
    const QString name = rest.section(QLatin1Char('~'), 0, 0);
    const std::optional<kestu::AppName> app = kestu::AppName::from(name);
    if (!app)
        return std::nullopt;
    if (rest != name) {  // an older one moved aside: name~<n>~removed
        bool number = false;
        const int n = rest.mid(name.size() + 1).toInt(&number);
        if (!number || n < 1)
            return std::nullopt;
    } else if (latest) {
        *latest = true;
    }
    return app;
}

QStringList membersInsideFolder(const QJsonObject &registry, const QString &folder,
                                const QMap<QString, QString> &appFolders)
{
    QStringList keys;
    const QString removed = QDir::cleanPath(folder);
    // An empty path or the file system root could take in every member, and the removal would then
    // drop them all, so neither matches anything.
    if (removed.isEmpty() || removed == QLatin1String("/"))
        return keys;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QString own = appFolders.value(jsonText(it.value().toObject(), QStringLiteral("name")));
        // A member whose folder is unknown is not listed and so stays registered.
        if (own.isEmpty())
            continue;
        if (kestu::paths::isInside(own, removed))
            keys.append(it.key());
    }
    return keys;
}

QMap<QString, QString> memberAppFolders(const QJsonObject &registry)
{
    QMap<QString, QString> folders;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const QString name = jsonText(it.value().toObject(), QStringLiteral("name"));
        const std::optional<kestu::AppName> app = kestu::AppName::from(name);
        if (!it.value().isObject() || !app || folders.contains(name))
            continue;
        const QJsonObject descriptor =
            kestu::readJsonFile(kestu::paths::descriptorIn(kestu::paths::packageFolder(*app))).object;
        const QString folder = appFolder(*app, descriptor);
        if (!folder.isEmpty())
            folders.insert(name, folder);
    }
    return folders;
}

}  // namespace kestu::pkg
