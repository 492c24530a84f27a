#pragma once
// The running-process listing and the questions asked of it.
//
// The listing is the text "name, " once per process name of every active service whose
// pid file exists: the name itself when it runs, nothing when it does not (so a stopped
// name leaves a bare ", "). A name counts as running when it is one whole entry of the
// listing: "mysql" is not found in "mysqld, ".
//
// A service whose pid file is a file runs only while the process in that file is alive
// and carries one of the service's names: a stale file does not make a server that was
// killed look alive because a process of that name runs elsewhere. A service without a
// pid (its pid path names a folder) counts by its names alone.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/platform.h"

namespace kestu {

// One active service as the listing sees it.
struct ListedService {
    enum class PidFile { Missing, Folder, File };
    QString folder;                      // the app's folder name
    QStringList processes;               // descriptor "process", in array order
    PidFile pidFile = PidFile::Missing;  // what the pid path names
    qint64 pid = 0;                      // a File's first line; 0 when it holds no process id
};

// ---- pure rules ----

// The process id on a pid file's first line: decimal digits around white space, above
// 0; 0 for anything else.
qint64 parsePidLine(const QString &line);

// The wanted names, looked up in constant time per process. The kernel keeps only the
// first commandNameLength() characters of a command name; where a name is that long,
// the process's full name (program file, argv[0]) tells which of the names it is.
class NameIndex
{
public:
    explicit NameIndex(int kept);
    void add(const QString &name);
    bool isEmpty() const { return shortNames.isEmpty() && longNames.isEmpty(); }
    // Whether the command may carry one of the names, before any detail is read.
    bool mayCarry(const QString &command) const;
    // The names a process carries. `fullNames` is asked for only when the command may
    // have been cut.
    QStringList carried(const QString &command, const std::function<QStringList()> &fullNames) const;

private:
    int kept;
    QSet<QString> shortNames;                  // shorter than kept: compared whole
    QHash<QString, QSet<QString>> longNames;   // kept prefix -> names of that prefix
};

// The states of the services from one snapshot of the process table.
class ServiceStates
{
public:
    // Whether `name` runs for the app in `folder`. A listed service answers for its own
    // pid file: its names count only while that file holds a live process of its own.
    // Any other app (a PHP build, which follows the web server) asks the whole listing.
    bool running(const QString &folder, const QString &name) const;
    // Whether the name is an entry of the listing.
    bool listed(const QString &name) const { return listedRunning.contains(name); }
    // The listing text.
    QString listing() const;

private:
    friend ServiceStates serviceStates(const platform::ProcessSnapshot &, const QVector<ListedService> &);
    QVector<ListedService> services;
    QVector<bool> counted;              // per service: its pid file lets its names count
    QHash<QString, int> byFolder;       // folder -> service
    QSet<QString> runningNames;         // wanted names that a live process carries
    QSet<QString> listedRunning;        // names the listing holds
};

// Which services run, from one snapshot: the table is walked once whatever the number
// of names, and details are read only for processes whose names matter.
ServiceStates serviceStates(const platform::ProcessSnapshot &snapshot, const QVector<ListedService> &services);

// The listing for these services from one table (details from its entries).
QString buildProcessListing(const QVector<platform::ProcessEntry> &table,
                            const QVector<ListedService> &services);

// Whether `name` is a whole entry of the listing text. An empty name never is.
bool listingHas(const QString &listing, const QString &name);

// Whether a process is alive and carries one of these names (the kernel's kept length,
// full names where the kept name is ambiguous).
bool carriesOneOf(const platform::ProcessDetails &details, const QStringList &names);

// The state test of the start/stop poll: "Started"/"Restarted" hold as soon as one
// process name of the app runs, "Stopped" as soon as one does not. Any other action
// word, or an app with no names, never holds. `folders` maps indexes to folder names.
bool stateReached(const QMultiMap<int, QString> &names, const QStringList &folders, int index,
                  const QString &action, const ServiceStates &states);

// The name that decides each row's state: the one recorded first (the map gives an
// index's names last recorded first).
QMap<int, QString> decidingNames(const QMultiMap<int, QString> &names);

// Folder names ("quorname") of the apps that have a running process name, in map order,
// each once; an index without a folder name gives "".
QStringList runningAppNames(const QMultiMap<int, QString> &names, const QMap<int, QString> &quornames,
                            const QStringList &folders, const ServiceStates &states);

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

// ---- the same against the install root and the live process table (processlisting_live.cpp) ----

// The services among these folders as the listing needs them. A descriptor is parsed
// again only when its file changed; pid files are read on every call.
QVector<ListedService> listedServices(const QStringList &folderNames);

// States of the active apps (iApps) from the live process table: one read of it.
ServiceStates currentStates();

// Reads the descriptors of these folders (unsafe names and non-services contribute
// nothing), then the process table once, and builds the listing.
QString processListing(const QStringList &folderNames);

// Folder names of the active apps that run now.
QStringList runningApps();

// The default web server's process names (its descriptor's "process"), which a PHP build
// takes as its own; empty when there is no default web server.
QJsonArray defaultWebserverProcesses();

// Fills processList and processName from these active apps' descriptors.
void fillProcessMaps(const QVector<QString> &appNames);

// A fresh listing holds the name.
bool processRunning(const QString &name);

// The poll's state test against these states; when it holds, logs
// display name + " " + action word ("Stopped" for a stop).
bool reportState(int index, const QString &fullName, const QString &action, const ServiceStates &states);

// Enabled states of start-all, stop-all and restart-all.
struct AllServicesActions {
    bool startAll = false, stopAll = false, restartAll = false;
};
// While the first-run marker exists nothing may be started or stopped together; else
// start-all when there are processes and none runs, the other two otherwise.
AllServicesActions allServicesActions(bool firstRunMarker, bool hasProcessNames, bool anyRunning);

}  // namespace kestu
