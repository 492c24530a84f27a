#pragma once
// The few things the panel needs from the operating system. One implementation per
// system; nothing outside this folder asks which system it runs on.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QFileSystemWatcher;
class QObject;

namespace kestu::platform {

struct ProcessEntry {
    qint64 pid = 0;
    QString command;  // command name as the kernel keeps it (possibly cut short)
    // Only stand-in tables (tests) fill these; the real table reads them on demand, and
    // only for processes whose names matter.
    QString fullName;    // the name of the program file, when it differs from command
    bool ended = false;  // a zombie: the process has ended but nobody has reaped it
};

// Every process's id and command name, read once. On Linux only the small name file of
// each process is read.
QVector<ProcessEntry> processTable();

// How many characters of a command name the kernel keeps (15 on Linux, 16 on macOS).
int commandNameLength();

// Whether a process table holds a process (id above 0) named `name`, compared on
// the kernel's kept length.
bool tableHasProcess(const QVector<ProcessEntry> &table, const QString &name);

// What the table leaves out about one process.
struct ProcessDetails {
    bool alive = false;     // the process exists and has not ended
    QString command;        // its command name as the kernel keeps it
    // The base names of its executable and of its argv[0], those readable; read only
    // when the command name is as long as the kernel keeps, so possibly cut.
    QStringList fullNames;
};

// One read of the process table, with the details of single processes looked up only
// when asked for, at most once per process.
class ProcessSnapshot
{
public:
    // The live table (or the stand-in one while a test has set it).
    static ProcessSnapshot take();
    // A given table; details come from its entries alone.
    explicit ProcessSnapshot(QVector<ProcessEntry> table);

    const QVector<ProcessEntry> &table() const { return entries; }
    ProcessDetails details(qint64 pid) const;

private:
    ProcessSnapshot(QVector<ProcessEntry> table, bool live);
    QVector<ProcessEntry> entries;
    bool live = false;
    mutable QHash<qint64, int> byPid;  // filled on the first lookup of a stand-in table
    mutable QHash<qint64, ProcessDetails> cache;
};

// The details of one running process from the system itself (Linux: /proc).
ProcessDetails readProcessDetails(qint64 pid);
// The same, from the stand-in table while a test has set one.
ProcessDetails processDetails(qint64 pid);

// Test seam: replaces the real process table (empty function restores it).
void setProcessTableOverride(std::function<QVector<ProcessEntry>()> source);

// Whether service mode may act: the access test reads one value of a store only the
// administrator can write and writes it back (macOS: the native store
// "HKEY_LOCAL_MACHINE"; elsewhere the panel's own settings file, without changing it).
bool serviceModeAccess();

// Whether the panel runs as the administrator (effective user id 0), who needs no
// password for what sudo would run.
bool runsAsAdministrator();
// Test seam: 1 or 0 pretends to run as the administrator or not; -1 restores the real answer.
void setRunsAsAdministratorOverride(int asAdministrator);

// The system's version text ("10.15.7" on macOS). Linux counts as supported.
QString systemVersion();
bool isSystemSupported();
// Test seam: pretend to be a system of this version (empty restores the real one).
void setSystemVersionOverride(const QString &version);

// Opens a text file in the desktop's default editor; false when nothing could be started.
bool openInDefaultEditor(const QString &path);

// Folders only the administrator can list: the password check lists one through sudo.
QStringList passwordProbeFolders();

// The login item: what the system starts when the user logs in.
// The program (or bundle) our own login item starts.
QString loginItemProgram();
// The programs the user's login items start (Linux: the enabled XDG autostart entries of
// the user's autostart folder; macOS: System Events' login items). Empty when they
// cannot be read.
QStringList loginItems();
// Adds a login item that starts `program`, unless one is there already. False (with a
// reason) when it could not be added.
bool addLoginItem(const QString &program, QString *error = nullptr);
// Removes every login item that starts `program`. False (with a reason) when one stays.
bool removeLoginItem(const QString &program, QString *error = nullptr);

// A file watcher whose notices never block the event loop. Qt 5's Linux engine reads its
// descriptor blocking, with the size it asked for just before: when a nested event loop
// has already taken the notices that woke the outer one, that read waits for good, and the
// panel freezes. Every watcher of the panel's is made here.
QFileSystemWatcher *newFileWatcher(const QStringList &paths = {}, QObject *parent = nullptr);

// Where the settings window's program pickers start, and what they offer.
QString programPickerFolder();
QString programPickerFilter();

}  // namespace kestu::platform
