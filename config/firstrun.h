#pragma once
// Rules of the first-run setup and the auto-installer's scripts that need no window:
// the cron stamp, the perlinfo interpreter line, and the install-script run.
#include "common/names.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestu {

// How long each package install script is awaited before the next one starts (the
// script itself is left running). Tests shorten it.
inline int installScriptWaitMs = 30000;

// The cron script is due when the stamp is missing or older than twelve hours
// (exactly twelve hours is not due).
constexpr qint64 cronStampMaxAgeSeconds = 43200;
bool cronDue(bool stampExists, qint64 ageSeconds);

// The interpreter line (without its line feed) that runs a script with the program at
// `interpreter`. The system neither reads quotes on a "#!" line nor keeps blanks in its
// program path, so the path stands bare; a path with blanks goes through "env -S" as
// one single-quoted word instead.
QString interpreterLine(const QString &interpreter);

// A script with its interpreter line set: a first line that begins with "#!" is
// replaced, otherwise the line is put in front; every other line is kept byte for byte.
// The result ends with a line feed.
QByteArray withInterpreterLine(const QByteArray &text, const QString &interpreter);

// The registry's app folder names in key order, every member that is an object (every
// type and group, default or not). Names that may not become a path part are left out
// and listed in *refused.
QStringList registryAppNames(const QJsonObject &registry, QStringList *refused = nullptr);
std::vector<AppName> registryApps(const QJsonObject &registry, QStringList *refused = nullptr);

// One run of the install-script task: what it started and what it refused.
struct InstallScriptRun {
    QStringList started;  // script paths, in the order they were started
    QStringList refused;  // registry names that are not safe folder names
    QStringList failed;   // scripts that could not be started
};

// Runs PATH + "/packages/" + name + "/install.php" of every registry app that has one,
// one after another, with the PHP build `php`, each awaited at most `waitMs` and left
// running past that. Touches no widget and no log, so it may run on a pool thread.
InstallScriptRun runInstallScripts(const QString &php, int waitMs);

}  // namespace kestu
