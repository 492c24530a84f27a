#pragma once
// The running-process listing and the questions asked of it.
//
// The listing is the text "name, " once per process name of every active service whose
// pid file exists: the name itself when a process of that name runs, nothing when none
// does (so a stopped name leaves a bare ", "). A name counts as running when it is one
// whole entry of the listing: "mysql" is not found in "mysqld, ".
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/platform.h"

namespace kestu {

// One active service as the listing sees it.
struct ListedService {
    QStringList processes;        // descriptor "process", in array order
    bool pidFilePresent = false;  // its pid file exists (file or folder)
};

// ---- pure rules ----

// The listing for these services from one snapshot of the process table. Command names
// compare on the platform's kept length; processes with id 0 or below are ignored.
QString buildProcessListing(const QVector<platform::ProcessEntry> &table,
                            const QVector<ListedService> &services);

// Whether `name` is a whole entry of the listing. An empty name never is.
bool listingHas(const QString &listing, const QString &name);

// The state test of the start/stop poll: "Started"/"Restarted" hold as soon as one
// process name of the app is in the listing, "Stopped" as soon as one is not. Any other
// action word, or an app with no names, never holds.
bool stateReached(const QMultiMap<int, QString> &names, int index, const QString &action,
                  const QString &listing);

// Folder names ("quorname") of the apps that have a process name in the listing, in
// map order, each once; an index without a folder name gives "".
QStringList runningAppNames(const QMultiMap<int, QString> &names, const QMap<int, QString> &folders,
                            const QString &listing);

// Whether a descriptor's "quorname" marks a PHP build (no processes of its own; it takes
// those of the default web server).
bool isPhpBuildName(const QString &quorname);

// The process names recorded for one app: the web server's for a PHP build, else the
// descriptor's "process" array; in array order, names that are not text or empty left out.
QStringList recordedProcessNames(const QJsonObject &descriptor, const QJsonArray &webserverProcesses);

// Records one app: each name goes ahead of the entries the index already has (so the
// map gives them back last first), and the folder name replaces an older one.
void recordApp(int index, const QJsonObject &descriptor, const QJsonArray &webserverProcesses,
               QMultiMap<int, QString> &names, QMap<int, QString> &folders);

// ---- the same against the install root and the live process table (kestu_process.cpp) ----

// Reads the descriptors of these folders (unsafe names and non-services contribute
// nothing), then the process table once, and builds the listing.
QString processListing(const QStringList &folderNames);

// Fills processList and processName from these active apps' descriptors.
void fillProcessMaps(const QVector<QString> &appNames);

// A fresh listing holds the name.
bool processRunning(const QString &name);

// The poll's state test against a fresh listing; when it holds, logs
// display name + " " + action word ("Stopped" for a stop).
bool reportState(int index, const QString &fullName, const QString &action);

}  // namespace kestu
