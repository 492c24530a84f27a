#pragma once
// The rules of a package job that need no window: where a package lives and unpacks,
// which running apps it stops, which libraries it fetches, which configuration files its
// finishing touches and which registry members it writes.
#include "common/names.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace kestu::pkg {

// PATH + "/packages/" + name and the archive name + ".zip" in it. The archive unzips into
// the staging folder ".incoming" of the package folder, where its tarball is unpacked
// from; the descriptor and scripts join the package folder under the job's journal, with
// the app's files, so a failed job leaves the installed copy's descriptor as it was.
QString packageFolder(const kestu::AppName &name);
QString packageArchive(const kestu::AppName &name);
QString stagingFolder(const kestu::AppName &name);
QString packageTarball(const kestu::AppName &name);  // in the staging folder

// The file names under which the package folder keeps the configuration copies that the
// descriptor's "restore" values ("default", "original") name: the last part of each value
// when it is a plain file name. Sorted, each once.
QStringList configCopyNames(const QJsonObject &descriptor);

// Whether a package archive entry is part of a package: its tarball "<quorname>.tar.gz",
// "info.json", a package script ("install.php", "upgrade.php", "start.sh", "stop.sh") or one
// of its configuration copies, each directly in the package folder (a leading "./" counts for
// nothing). Anything else, folders included, stays out of the package folder.
bool packageEntryWanted(const QString &entryName, const QString &quorname, const QStringList &configCopies);

// The skip test for unzipping a package archive (archive::Options::skip): reads the archive's
// own "info.json" first (a capped read) for the names of its configuration copies, then
// leaves out every entry packageEntryWanted refuses, calling skipped with each such file
// entry's name. Thread-safe as long as skipped is.
std::function<bool(const QString &entry)> packageEntryFilter(const QString &zipPath, const QString &quorname,
                                                            std::function<void(const QString &entry)> skipped);

// Where the tarball unpacks: PATH + "/apps/" + name + "/", or PATH + "/" + "install_path"
// when the descriptor gives one. The value must be relative, hold no ".." part and name a
// folder below the root (never the root itself); it is joined with exactly one "/" and
// ends with one. An empty value counts as absent. Empty with *reason set when refused.
QString appFolder(const kestu::AppName &name, const QJsonObject &descriptor, QString *reason = nullptr);

// The apps to stop before a package replaces the files of `quorname`, from the names of
// the running apps: the app itself when it runs (a PHP build has no processes of its own);
// for the default PHP build every running web server instead (registry members of group
// "webserver", and "apache" and "nginx"). Sorted, each once.
QStringList appsToStop(const QStringList &running, const QString &quorname, bool isDefaultPhp,
                       const QJsonObject &registry);

// A library named by the descriptor: its folder name, catalogue id and display name.
struct Library {
    kestu::AppName name;
    QString aid, fullname;
};
// "requires" for an install, "upgrade_requires" for an update, in key order. Names that
// are not safe folder names are left out and listed in *refused.
QVector<Library> requiredLibraries(const QJsonObject &descriptor, const QString &downloadType,
                                   QStringList *refused = nullptr);

// Whether a library is fetched: no registry member of that name has a catalogue record of
// the same folder name, or the installed version is below the catalogue's (compared as
// version numbers: "5.10" is above "5.9"), or its app folder (appFolder with the descriptor
// in its package folder) is not there.
bool libraryNeeded(const QJsonObject &registry, const QJsonObject &catalogue, const kestu::AppName &name);

// The files install finishing touches, each resolved inside the install root. An empty
// key does nothing; a key that leaves the root is listed in `refused` and does nothing.
struct ConfigPlan {
    QString removeFile;    // "dir_path" + "/" + "dir_file", deleted when it exists
    QString copyFrom;      // "restore"."default"
    QString copyTo;        // "path_conf" (not overwritten when it exists)
    QStringList fill;      // "path_conf", then each "config_paths" entry: placeholders filled
    QStringList refused;   // "key: value" for each path that was refused
};
ConfigPlan configPlan(const QJsonObject &descriptor);

// The registry with one member per unpacked name that has a catalogue record (catalogue key
// order, each record whose "quorname" is among the names), each with `defaultFlag`.
// *aids gets the aids written, in that order.
// Calls fn for every catalogue record with an "aid" whose "quorname" is among the unpacked names.
void forUnpackedRecords(const QJsonObject &catalogue, const QStringList &unpacked,
                        const std::function<void(const QString &aid, const QJsonObject &record)> &fn);
QJsonObject withInstalled(QJsonObject registry, const QJsonObject &catalogue, const QStringList &unpacked,
                          const QString &defaultFlag, QStringList *aids = nullptr);

// An update leaves out every tarball entry whose stored path contains one of the texts
// (empty texts exclude nothing).
bool excluded(const QString &entryName, const QStringList &excludes);

}  // namespace kestu::pkg
