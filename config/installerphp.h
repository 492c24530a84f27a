#pragma once
// The installer PHP (the build that runs the packages' PHP scripts) and the runtime links
// made from the registry, for callers below the main window.
#include <QString>
#include <QStringList>

namespace kestu {

// Folder name of the installer PHP; empty until it is chosen.
QString &installerPhp();
// Runs a PHP script with the installer PHP and its php.ini, started directly and
// detached; logs and starts nothing when no installer PHP is known.
bool startInstallerPhpScript(const QString &script, const QStringList &args = {});
// Points the installer-PHP link at its build.
void linkInstallerPhp();
// Points the default PHP's group link at the registry's default PHP.
void linkDefaultPhp();

}  // namespace kestu
