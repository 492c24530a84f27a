#include "config/templating.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "services/descriptor.h"

#include <QDir>
#include "common/registry.h"

#include <QFile>
#include <QFileInfo>

namespace kestu {

void defaultPhpOf(const QJsonObject &registry, QString *name, QString *version)
{
    const QJsonObject m = registry::defaultPhpMember(registry);
    *name = jsonText(m, QStringLiteral("name"));
    *version = jsonText(m, QStringLiteral("version"));
}

TemplateValues templateValues(const QString &root, const QJsonObject &registry, const QString &user)
{
    QString name, version;
    defaultPhpOf(registry, &name, &version);
    TemplateValues v;
    // The name lands in configuration lines and paths: one that is not a plain folder
    // name fills nothing, as if there were no default PHP.
    if (!name.isEmpty() && !isSafeName(name)) {
        v.refusedPhp = name;
        name.clear();
        version.clear();
    }
    v.path = root;
    v.phpDir = name;
    v.php = name.left(name.size() - 1);
    // Versions compare number by number: 10.0.0 is a PHP 8-or-later build too.
    v.phpMod = versionLess(version, QStringLiteral("8.0.0")) ? v.php : QStringLiteral("php");
    v.user = QLatin1Char('"') + user + QLatin1Char('"');
    return v;
}

TemplateValues currentTemplateValues()
{
    const TemplateValues v =
        templateValues(PATH, registry::read(), qEnvironmentVariable("USER"));
    // Said once per name, not at every file filled.
    static QString told;
    if (v.refusedPhp != told) {
        told = v.refusedPhp;
        if (!told.isEmpty())
            log(QStringLiteral("Refused the default PHP name \"") + told
                + QStringLiteral("\": not a valid folder name; its placeholders are left empty"));
    }
    return v;
}

QByteArray fillPlaceholders(QByteArray text, const TemplateValues &values)
{
    // Bytes, not text: whatever encoding the file has outside the placeholders stays.
    text.replace('\r', QByteArray());
    text.replace(QByteArrayLiteral("{$path}"), values.path.toUtf8());
    text.replace(QByteArrayLiteral("{$shortpath}"), QByteArray());
    text.replace(QByteArrayLiteral("{$php}"), values.php.toUtf8());
    text.replace(QByteArrayLiteral("{$php_dir}"), values.phpDir.toUtf8());
    text.replace(QByteArrayLiteral("{$php_mod}"), values.phpMod.toUtf8());
    text.replace(QByteArrayLiteral("{$user}"), values.user.toUtf8());
    return text;
}

bool fillTemplateFile(const QString &target, const TemplateValues &values, QString *error)
{
    if (!QFileInfo::exists(target))
        return true;
    QByteArray bytes;
    if (!readFileBytes(target, &bytes, error))
        return false;
    return writeFileAtomic(target, fillPlaceholders(bytes, values), error);
}

QString rootPath(const QString &value)
{
    if (value.isEmpty())
        return QString();
    const QString joined = PATH + value;
    return paths::isInsideRoot(joined) ? joined : QString();
}

QString confEntryPath(const QString &entry)
{
    if (entry.isEmpty())
        return QString();
    // An absolute entry is the file itself, as the menus open it.
    const QString joined = joinRootEntry(entry);
    return paths::isInsideRoot(joined) ? joined : QString();
}

QString dirFilePath(const QString &dirPath, const QString &dirFile)
{
    if (dirPath.isEmpty() || !isSafeName(dirFile))
        return QString();
    const QString joined = PATH + dirPath + QLatin1Char('/') + dirFile;
    return paths::isInsideRoot(joined) ? joined : QString();
}

QString appConfigFolder(const AppName &name)
{
    return paths::appFolder(name) + "/kestu";
}

QString restoreFileName(const QString &value)
{
    const QString name = value.section(QLatin1Char('/'), -1);
    return isSafeName(name) ? name : QString();
}

bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace kestu
