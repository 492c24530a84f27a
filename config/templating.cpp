#include "config/templating.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "services/descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestu {

void defaultPhpOf(const QJsonObject &registry, QString *name, QString *version)
{
    name->clear();
    version->clear();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        if (jsonText(m, QStringLiteral("group_type")) == QLatin1String("php")
            && jsonText(m, QStringLiteral("default")) == QLatin1String("1")) {
            *name = jsonText(m, QStringLiteral("name"));
            *version = jsonText(m, QStringLiteral("version"));
            return;
        }
    }
}

TemplateValues templateValues(const QString &root, const QJsonObject &registry, const QString &user)
{
    QString name, version;
    defaultPhpOf(registry, &name, &version);
    TemplateValues v;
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
    return templateValues(PATH, readJsonObjectFile(PATH + "/kestu/data/apps"), qEnvironmentVariable("USER"));
}

QString fillPlaceholders(QString text, const TemplateValues &values)
{
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1String("{$path}"), values.path);
    text.replace(QLatin1String("{$shortpath}"), QString());
    text.replace(QLatin1String("{$php}"), values.php);
    text.replace(QLatin1String("{$php_dir}"), values.phpDir);
    text.replace(QLatin1String("{$php_mod}"), values.phpMod);
    text.replace(QLatin1String("{$user}"), values.user);
    return text;
}

bool fillTemplateFile(const QString &target, const TemplateValues &values, QString *error)
{
    if (!QFileInfo::exists(target))
        return true;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    return writeFileAtomic(target, fillPlaceholders(text, values).toUtf8(), error);
}

QString rootPath(const QString &value)
{
    if (value.isEmpty())
        return QString();
    const QString joined = PATH + value;
    return isInsideRoot(joined) ? joined : QString();
}

QString confEntryPath(const QString &entry)
{
    if (entry.isEmpty())
        return QString();
    // An absolute entry is the file itself, as the menus open it.
    const QString joined = joinRootEntry(entry);
    return isInsideRoot(joined) ? joined : QString();
}

QString dirFilePath(const QString &dirPath, const QString &dirFile)
{
    if (dirPath.isEmpty() || !isSafeName(dirFile))
        return QString();
    const QString joined = PATH + dirPath + QLatin1Char('/') + dirFile;
    return isInsideRoot(joined) ? joined : QString();
}

QString appConfigFolder(const QString &name)
{
    return isSafeName(name) ? PATH + "/apps/" + name + "/kestu" : QString();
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
