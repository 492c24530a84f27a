#include "config/firstrun.h"

#include "common/globals.h"
#include "common/registry.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "common/paths.h"
#include "config/runtimes.h"

#include <QFileInfo>

namespace kestu {

bool cronDue(bool stampExists, qint64 ageSeconds)
{
    // The age is ignored without a stamp. At 43200 seconds it is not due, at 43201 it is; a stamp
    // in the future gives a negative age and is not due.
    return !stampExists || ageSeconds > cronStampMaxAgeSeconds;
}

QString interpreterLine(const QString &interpreter)
{
    if (!interpreter.contains(QLatin1Char(' ')) && !interpreter.contains(QLatin1Char('\t')))
        return QStringLiteral("#!") + interpreter;
    // Inside single quotes "env -S" reads only \\ and \' as escapes.
    QString word = interpreter;
    // Backslashes are doubled first; otherwise those added for quotes would be doubled too. The
    // path /a b's becomes '/a b\'s'.
    word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    word.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("#!/usr/bin/env -S '") + word + QLatin1Char('\'');
}

QByteArray withInterpreterLine(const QByteArray &text, const QString &interpreter)
{
    QByteArray rest = text;
    if (rest.startsWith("#!")) {
        const int end = rest.indexOf('\n');
        // A lone "#!" line without a line feed leaves nothing to keep.
        rest = end < 0 ? QByteArray() : rest.mid(end + 1);
    }
    if (!rest.isEmpty() && !rest.endsWith('\n'))
        rest += '\n';
    return interpreterLine(interpreter).toUtf8() + '\n' + rest;
}

QStringList registryAppNames(const QJsonObject &registry, QStringList *refused)
{
    QStringList names;
    for (const AppName &app : registryApps(registry, refused))
        names.append(app.text());
    return names;
}

std::vector<AppName> registryApps(const QJsonObject &registry, QStringList *refused)
{
    std::vector<AppName> apps;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QString name = jsonText(it.value().toObject(), QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        const std::optional<AppName> app = AppName::from(name);
        if (!app) {
            if (refused)
                refused->append(name);
            continue;
        }
        apps.push_back(*app);
    }
    return apps;
}

InstallScriptRun runInstallScripts(const QString &php, int waitMs)
{
    InstallScriptRun run;
    for (const AppName &app : registryApps(registry::read(), &run.refused)) {
        const QString script = kestu::paths::packageFolder(app) + "/install.php";
        if (!QFileInfo::exists(script))
            continue;
        if (runPhpScript(php, script, waitMs))
            run.started.append(script);
        else
            run.failed.append(script);
    }
    return run;
}

}  // namespace kestu
