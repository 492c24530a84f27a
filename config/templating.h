#pragma once
// Placeholder filling of configuration templates, and the rules that decide which
// descriptor paths the configuration copies may touch. No widgets, no window.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kestu {

class AppName;

// What each placeholder becomes on this machine.
struct TemplateValues {
    QString path;    // {$path}: the install root as held
    QString php;     // {$php}: the default PHP's name without its last character
    QString phpDir;  // {$php_dir}: the default PHP's name
    QString phpMod;  // {$php_mod}: {$php} below version 8.0.0, else "php"
    QString user;    // {$user}: the login name in double quotes
    QString refusedPhp;  // a default PHP name that was not a safe folder name (fills nothing)
};

// The default PHP of a registry: the first member, in key order, that is an object
// with "group_type" "php" and "default" "1". Empty name and version when none is.
void defaultPhpOf(const QJsonObject &registry, QString *name, QString *version);

// The values for an install root, a registry and a login name. A default PHP whose name
// fails the safe-name check counts as none.
TemplateValues templateValues(const QString &root, const QJsonObject &registry, const QString &user);

// The values as the program sees them now: PATH, the installed-apps registry, $USER.
// A refused default PHP name is logged.
TemplateValues currentTemplateValues();

// Replaces every placeholder, case-sensitive, in a fixed order; carriage returns are
// dropped, as a text-mode read would. Every other byte stays as it is.
QByteArray fillPlaceholders(QByteArray text, const TemplateValues &values);

// Fills a file in place, written atomically so a failed write leaves the old file
// whole (with its permissions). A missing target is left alone (true). On failure
// *error says why.
bool fillTemplateFile(const QString &target, const TemplateValues &values, QString *error = nullptr);

// A descriptor path ("path_conf", "dir_path", "restore", "config_paths"), joined as
// PATH + value. Empty when the value is empty or the result leaves the install root.
QString rootPath(const QString &value);

// A "conf" entry as the watcher matches it: PATH + "/" + entry, or the entry itself
// when it is absolute. Empty when the result leaves the install root.
QString confEntryPath(const QString &entry);

// The live file named by "dir_path" and "dir_file"; empty when either is empty, the
// file name is not a plain name, or the result leaves the install root.
QString dirFilePath(const QString &dirPath, const QString &dirFile);

// The app configuration folder PATH + "/apps/" + name + "/kestu".
QString appConfigFolder(const AppName &name);

// The last path part of a "restore" value when it is a plain file name; else empty.
QString restoreFileName(const QString &value);

// Two paths name the same file once "." and ".." parts and doubled "/" are resolved.
bool samePath(const QString &a, const QString &b);

}  // namespace kestu
