#pragma once
// The program's own update, as steps without widgets: its files, the handshake with the
// status timer that stops the services, checking and applying the archive on a pool
// thread, making the program file executable, and the restart into the new copy.
#include "common/archive.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kestu::selfupdate {

QString archivePath();          // PATH + "/update.zip"
QString stopRequestPath();      // PATH + "/kestu/data/update"
QString replacedFolder();       // PATH + "/kestu/kestu_del"
QString previousVersionPath();  // PATH + "/kestu/data/update_pending.txt"

// ---- the update stop request ----
// The status timer deletes the request and then stops every running service; it marks
// that stop with a StopScope, so the update knows when the services are really down.
class StopScope
{
public:
    StopScope();
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;
};
// The request has been taken and no stop it caused is still running.
bool stopRequestServed();

// ---- checking and applying (pool thread) ----
struct Checked {
    bool ok = false;
    bool cancelled = false;
    QString detail;   // why it failed, for the log
    int entries = 0;  // entries in the archive
    QStringList names;
};
// Reads the whole archive before anything is touched: the checksum when one is given
// (hex SHA-256), then archive::check (readable, every entry safe, CRCs good).
Checked checkArchive(const QString &path, const QString &sha256, const archive::CancelFlag &cancel);

struct Applied {
    archive::Outcome outcome;
    QStringList undoProblems;  // steps the undo could not do (failed or cancelled unpack)
    int moved = 0;             // files moved into the aside folder (success)
};
// Unpacks the archive over root, each file it replaces moved to aside first (under its
// relative path). A failed or cancelled unpack is undone: the moved files come back and
// everything new goes. opt.beforeWrite is set here; cancel and progress are the caller's.
// names: the archive's entry names (from checkArchive), noted before the unpack starts.
Applied applyArchive(const QString &path, const QStringList &names, const QString &root, const QString &aside,
                     archive::Options opt);

// ---- after a successful unpack ----
// The program file: the running executable when it lies inside the install root, else
// where the update archive puts it in the root ("/Kestu.app/Contents/MacOS/Kestu").
QString programFile();
// Sets the file's mode to 0755; when that is refused, runs "sudo -S chmod 0755 <file>"
// with the password on sudo's standard input and waits for it (at most waitMs, serving
// events). True when the mode is now set.
bool makeExecutable(const QString &file, const QString &password, int waitMs = 10000);

// Ends this copy so that a new one starts: by default it marks the restart and ends the
// event loop; main starts the new copy once it has released the single-instance port.
// Tests replace it to watch the restart.
extern std::function<void()> endForRestart;
bool restartRequested();
// main's part, after the port is released: starts applicationFilePath() with
// arguments().mid(1) when a restart was asked for. True when a copy was started.
bool startNewCopyIfRequested();

}  // namespace kestu::selfupdate
