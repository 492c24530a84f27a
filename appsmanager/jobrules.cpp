#include "appsmanager/jobrules.h"
#include "appsmanager/packagerules.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "common/registry.h"

#include <QDir>
#include <QFileInfo>

using kestu::jsonText;

namespace pkg {

QString phpMemberAid(const QJsonObject &registry, const QString &quorname)
{
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        if (it.value().isObject() && jsonText(m, QStringLiteral("group_type")) == QLatin1String("php")
            && jsonText(m, QStringLiteral("name")) == quorname)
            return jsonText(m, QStringLiteral("aid"));
    }
    return QString();
}

QString defaultPhpAid(const QJsonObject &registry)
{
    QString aid;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        if (jsonText(m, QStringLiteral("group_type")) == QLatin1String("php")
            && jsonText(m, QStringLiteral("default")) == QLatin1String("1"))
            aid = jsonText(m, QStringLiteral("aid"));
    }
    return aid;
}

bool packageMatches(const QJsonObject &descriptor, const QString &version, const QString &mod, QString *why)
{
    const QJsonValue v = descriptor.value(QStringLiteral("version"));
    const QString got = v.isString() ? v.toString() : QString();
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
    if (!kestu::isSafeName(name))
        return refuse(QStringLiteral("\"") + name + QStringLiteral("\" is not a folder name"));
    const QString apps = PATH + QStringLiteral("/apps");
    const QString folder = apps + QLatin1Char('/') + name;
    if (!kestu::resolvesInsideRoot(apps))
        return refuse(apps + QStringLiteral(" does not lie inside ") + PATH);
    // The folder itself may be a link; only its place is resolved, never its target.
    const QString parent = QFileInfo(QFileInfo(folder).absolutePath()).canonicalFilePath();
    const QString realApps = QFileInfo(apps).canonicalFilePath();
    if (!realApps.isEmpty() && parent != realApps)
        return refuse(folder + QStringLiteral(" does not lie in ") + apps);
    return folder;
}

bool excluded(const QString &entryName, const QStringList &excludes)
{
    for (const QString &text : excludes)
        if (!text.isEmpty() && entryName.contains(text))
            return true;
    return false;
}

}  // namespace pkg
