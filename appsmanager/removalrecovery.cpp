#include "appsmanager/removalrecovery.h"

#include "appsmanager/jobrules.h"
#include "common/treeremoval.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kestu::removal {

namespace {

// lstat does not follow links, so a dangling link still counts as occupying its path.
bool present(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The app's display name: from the registry while it lists the app, else from the
// catalogue; the folder name when neither knows it.
QString displayName(const QJsonObject &apps, const QString &name)
{
    QString full = kestu::jsonText(registry::memberNamed(apps, name), QStringLiteral("fullname"));
    if (full.isEmpty()) {
        const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
        for (auto it = catalogue.begin(); it != catalogue.end() && full.isEmpty(); ++it)
            if (kestu::jsonText(it.value().toObject(), QStringLiteral("quorname")) == name)
                full = kestu::jsonText(it.value().toObject(), QStringLiteral("fullname"));
    }
    return full.isEmpty() ? name : full;
}

}  // namespace

QStringList recoverAtStart()
{
    QStringList lines;
    const QString apps = kestu::paths::appsFolder();
    if (!kestu::paths::resolvesInsideRoot(apps))
        return lines;
    QStringList entries;
    for (const QString &entry : QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name))
        if (pkg::removedApp(entry))
            entries.append(entry);
    if (entries.isEmpty())
        return lines;
    const registry::Read current = registry::readFile();
    for (const QString &entry : qAsConst(entries)) {
        bool latest = false;
        const kestu::AppName app = *pkg::removedApp(entry, &latest);  // listed above for having one
        const QString name = app.text();
        const QString hidden = apps + QLatin1Char('/') + entry;
        const QString prefix = QStringLiteral("The interrupted removal of ") + displayName(current.apps, name);
        if (!current.parsed) {
            lines.append(prefix + QStringLiteral(" was left as it is: the apps file could not be read (") + current.error
                         + ")");
            continue;
        }
        const QString folder = kestu::paths::appFolder(app);
        if (latest && registry::hasMemberNamed(current.apps, name) && !present(folder)) {
            if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(folder).constData()) == 0)
                lines.append(prefix + QStringLiteral(" was undone."));
            else
                lines.append(prefix + QStringLiteral(" could not be undone: ") + hidden + QStringLiteral(" stays (")
                             + QString::fromLocal8Bit(std::strerror(errno)) + ")");
            continue;
        }
        // Out of sight in one rename; its deletion runs on the pool once the window is up.
        const QString done = prefix + QStringLiteral(" was finished.");
        if (kestu::leftovers::moveOut(hidden))
            lines.append(done);
        else
            kestu::leftovers::deleteWhereItIs(
                hidden, done, prefix + QStringLiteral(" could not be finished: ") + hidden + QStringLiteral(" remains"));
    }
    for (const QString &line : qAsConst(lines))
        kestu::log(line);
    return lines;
}

}  // namespace kestu::removal
