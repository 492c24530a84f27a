#include "packages/packagerules.h"

#include "common/archive.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"
#include "config/templating.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestu::pkg {

using kestu::jsonText;

QString packageFolder(const kestu::AppName &name) { return kestu::paths::packageFolder(name); }

QString packageArchive(const kestu::AppName &name) { return packageFolder(name) + "/" + name.text() + ".zip"; }

QString stagingFolder(const kestu::AppName &name) { return kestu::paths::incomingOf(packageFolder(name)); }

QString packageTarball(const kestu::AppName &name) { return stagingFolder(name) + "/" + name.text() + ".tar.gz"; }

QStringList configCopyNames(const QJsonObject &descriptor)
{
    const QJsonObject restore = descriptor.value(QStringLiteral("restore")).toObject();
    QStringList out;
    for (const QString &key : {QStringLiteral("default"), QStringLiteral("original")}) {
        const QString name = kestu::restoreFileName(jsonText(restore, key));
        if (!name.isEmpty())
            out.append(name);
    }
    out.removeDuplicates();
    out.sort();
    return out;
}

bool packageEntryWanted(const QString &entryName, const QString &quorname, const QStringList &configCopies)
{
    QString name = entryName;
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    static const QStringList fixed{QStringLiteral("info.json"), QStringLiteral("install.php"),
                                   QStringLiteral("upgrade.php"), QStringLiteral("start.sh"),
                                   QStringLiteral("stop.sh")};
    return fixed.contains(name) || (!quorname.isEmpty() && name == quorname + QStringLiteral(".tar.gz"))
           || configCopies.contains(name);
}

std::function<bool(const QString &entry)> packageEntryFilter(const QString &zipPath, const QString &quorname,
                                                            std::function<void(const QString &entry)> skipped)
{
    // A descriptor is a few KB; one that is larger names no copies and the rest still unpacks.
    const qint64 kMaxDescriptor = 1024 * 1024;
    const QJsonDocument doc = QJsonDocument::fromJson(archive::readZipEntry(zipPath, QStringLiteral("info.json"), kMaxDescriptor));
    const QStringList copies = configCopyNames(doc.object());
    return [quorname, copies, skipped](const QString &entry) {
        if (packageEntryWanted(entry, quorname, copies))
            return false;
        if (skipped && !entry.endsWith(QLatin1Char('/')))
            skipped(entry);
        return true;
    };
}

QString appFolder(const kestu::AppName &name, const QJsonObject &descriptor, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QString value = jsonText(descriptor, QStringLiteral("install_path"));
    if (value.isEmpty())
        return kestu::paths::appFolder(name) + "/";
    if (value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('\\')) || value.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("install_path \"") + value + QStringLiteral("\" is not a relative path"));
    QStringList parts;
    for (const QString &part : value.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("install_path \"") + value + QStringLiteral("\" climbs out with \"..\""));
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("install_path \"") + value + QStringLiteral("\" names the install root itself"));
    // The panel's own folder holds its settings, data and journals: no package goes there.
    if (parts.first() == QLatin1String("kestu"))
        return refuse(QStringLiteral("install_path \"") + value + QStringLiteral("\" lies in the panel's own folder"));
    const QString folder = PATH + "/" + parts.join(QLatin1Char('/')) + "/";
    if (!kestu::paths::isInsideRoot(folder))
        return refuse(QStringLiteral("install_path \"") + value + QStringLiteral("\" leaves the install root"));
    return folder;
}

QStringList appsToStop(const QStringList &running, const QString &quorname, bool isDefaultPhp,
                       const QJsonObject &registry)
{
    QStringList out;
    if (!quorname.contains(QLatin1String("php"), Qt::CaseInsensitive) && running.contains(quorname))
        out.append(quorname);
    if (isDefaultPhp) {
        QStringList webservers{QStringLiteral("apache"), QStringLiteral("nginx")};
        for (const QJsonObject &m : registry::membersOf(registry, QStringLiteral("webserver")))
            webservers.append(jsonText(m, QStringLiteral("name")));
        for (const QString &name : running)
            if (!name.isEmpty() && webservers.contains(name))
                out.append(name);
    }
    out.removeDuplicates();
    out.sort();
    return out;
}

QVector<Library> requiredLibraries(const QJsonObject &descriptor, const QString &downloadType, QStringList *refused)
{
    const QString key = downloadType == QLatin1String("install") ? QStringLiteral("requires")
                                                                 : QStringLiteral("upgrade_requires");
    const QJsonObject libs = descriptor.value(key).toObject();
    QVector<Library> out;
    for (auto it = libs.begin(); it != libs.end(); ++it) {
        const std::optional<kestu::AppName> name = kestu::AppName::from(it.key());
        if (!name) {
            if (refused)
                refused->append(it.key());
            continue;
        }
        const QJsonObject m = it.value().toObject();
        out.append({*name, jsonText(m, QStringLiteral("aid")), jsonText(m, QStringLiteral("fullname"))});
    }
    return out;
}

bool libraryNeeded(const QJsonObject &registry, const QJsonObject &catalogue, const kestu::AppName &app)
{
    const QString &name = app.text();
    for (auto r = registry.begin(); r != registry.end(); ++r) {
        if (!r.value().isObject() || jsonText(r.value().toObject(), QStringLiteral("name")) != name)
            continue;
        for (auto c = catalogue.begin(); c != catalogue.end(); ++c) {
            if (!c.value().isObject() || jsonText(c.value().toObject(), QStringLiteral("quorname")) != name)
                continue;
            if (kestu::versionLess(jsonText(r.value().toObject(), QStringLiteral("version")),
                                   jsonText(c.value().toObject(), QStringLiteral("version"))))
                return true;
            // Listed and current, but only there when its files are: a library unpacked
            // into another app's folder goes when that app is removed.
            const QJsonObject descriptor =
                kestu::readJsonFile(kestu::paths::descriptorIn(kestu::paths::packageFolder(app))).object;
            const QString folder = appFolder(app, descriptor);
            return folder.isEmpty() || !QFileInfo(folder).isDir();
        }
    }
    return true;
}

ConfigPlan configPlan(const QJsonObject &descriptor)
{
    ConfigPlan plan;
    auto resolve = [&plan](const QString &key, const QString &value) -> QString {
        if (value.isEmpty())
            return QString();
        const QString path = kestu::rootPath(value);
        if (path.isEmpty())
            plan.refused.append(key + QStringLiteral(": ") + value);
        return path;
    };
    const QString dirPath = jsonText(descriptor, QStringLiteral("dir_path"));
    const QString dirFile = jsonText(descriptor, QStringLiteral("dir_file"));
    if (!dirPath.isEmpty() && !dirFile.isEmpty()) {
        plan.removeFile = kestu::dirFilePath(dirPath, dirFile);
        if (plan.removeFile.isEmpty())
            plan.refused.append(QStringLiteral("dir_path/dir_file: ") + dirPath + QStringLiteral(" / ") + dirFile);
    }
    plan.copyTo = resolve(QStringLiteral("path_conf"), jsonText(descriptor, QStringLiteral("path_conf")));
    plan.copyFrom = resolve(QStringLiteral("restore"),
                            jsonText(descriptor.value(QStringLiteral("restore")).toObject(), QStringLiteral("default")));
    if (!plan.copyTo.isEmpty())
        plan.fill.append(plan.copyTo);
    for (const QJsonValue &v : descriptor.value(QStringLiteral("config_paths")).toArray()) {
        const QString path = resolve(QStringLiteral("config_paths"), v.toString());
        if (!path.isEmpty())
            plan.fill.append(path);
    }
    if (plan.copyFrom.isEmpty() || plan.copyTo.isEmpty()) {  // a copy needs both ends
        plan.copyFrom.clear();
        plan.copyTo.clear();
    }
    return plan;
}

void forUnpackedRecords(const QJsonObject &catalogue, const QStringList &unpacked,
                        const std::function<void(const QString &aid, const QJsonObject &record)> &fn)
{
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject record = it.value().toObject();
        const QString aid = jsonText(record, QStringLiteral("aid"));
        if (!aid.isEmpty() && unpacked.contains(jsonText(record, QStringLiteral("quorname"))))
            fn(aid, record);
    }
}

QJsonObject withInstalled(QJsonObject registry, const QJsonObject &catalogue, const QStringList &unpacked,
                          const QString &defaultFlag, QStringList *aids)
{
    forUnpackedRecords(catalogue, unpacked, [&](const QString &aid, const QJsonObject &record) {
        registry.insert(aid, registry::memberFrom(record, defaultFlag));
        if (aids)
            aids->append(aid);
    });
    return registry;
}

bool excluded(const QString &entryName, const QStringList &excludes)
{
    for (const QString &text : excludes)
        if (!text.isEmpty() && entryName.contains(text))
            return true;
    return false;
}

}  // namespace kestu::pkg
