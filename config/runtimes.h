#pragma once
// The installer PHP, the runtime links and the PHP script command, as plain functions
// of the registry and catalogue contents so they can be checked without a window.
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestu {

// The installer PHP as the window keeps it: the catalogue's PHP marked "quor_php" "1"
// (the last such member) when the registry lists it as a PHP build, else the registry's
// default PHP (the first in key order), else `current`. An empty catalogue keeps `current`.
// Unsafe folder names are skipped with a log line.
QString chooseInstallerPhp(const QJsonObject &catalogue, const QJsonObject &registry, const QString &current);

// The build the installer-PHP link points at: the first marked catalogue PHP when some
// registry member carries its name, else the registry's default PHP. Empty: none.
QString installerPhpLinkName(const QJsonObject &catalogue, const QJsonObject &registry);

// The registry's default PHP (registry::defaultPhpMember).
struct DefaultPhp {
    QString name;
    QString group;
};
DefaultPhp defaultPhp(const QJsonObject &registry);

// A runtime link: "ln" "-nsf" target link.
struct RuntimeLink {
    QString target;  // PATH + "/apps/" + name
    QString link;    // PATH + "/" + link name
    bool isNull() const { return target.isEmpty(); }
};
// Null (with a log line) when either name is empty or not a safe folder name.
RuntimeLink runtimeLink(const QString &name, const QString &linkName);
// Starts "ln" directly, not awaited; false when nothing was started.
bool startLink(const RuntimeLink &link);

// A PHP script run with a PHP build: program PATH + "/apps/" + folder + "/bin/php",
// arguments "-c", PATH + "/apps/" + folder + "/etc/php.ini", the script, then `args`.
// Started directly, so no path or argument passes through a shell.
struct PhpScriptCommand {
    QString program;
    QStringList arguments;
    bool isNull() const { return program.isEmpty(); }
};
// Null when the folder is empty or not a safe folder name.
PhpScriptCommand phpScriptCommand(const QString &phpFolder, const QString &script, const QStringList &args = {});

// Starts the script detached (neither awaited nor read); false when nothing started.
bool startPhpScriptDetached(const QString &phpFolder, const QString &script, const QStringList &args = {});

// Starts the script and waits for it at most `msecs`; a script still running then is left
// running. Safe on a pool thread. False when nothing started.
bool runPhpScript(const QString &phpFolder, const QString &script, int msecs, const QStringList &args = {});

}  // namespace kestu
