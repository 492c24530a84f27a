#pragma once
// What a start finds no longer needed (an update's replaced files, a done job's asides, an
// undone job's new files, what an interrupted removal left) is moved out of sight in one rename,
// into paths::beingDeletedFolder(), and deleted on a pool thread once the window is up, so
// a large tree never holds the start. Whatever is still in that folder at a start (the
// program quit or was killed mid-deletion) is deleted again. Links are removed as links
// and never followed.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace kestu::leftovers {

// Moves path into the being-deleted folder in one rename (a link moves as a link). True
// when it is there now or nothing was at path; false, with *why, when it stays where it is.
bool moveOut(const QString &path, QString *why = nullptr);

// For what cannot be moved out: the next run deletes it where it is, then logs doneLine
// when nothing is left, else failedLine and the first error. Empty lines are not logged.
void deleteWhereItIs(const QString &path, const QString &doneLine = QString(), const QString &failedLine = QString());

struct InPlace {
    QString path, doneLine, failedLine;
};
struct Run {
    QString folder;            // the being-deleted folder
    QVector<InPlace> inPlace;  // taken from deleteWhereItIs
};
// What a run started now deletes. Any thread.
Run take();
// Deletes what run names on the calling thread; stop is asked before each entry. Returns
// the lines to log.
QStringList deleteAll(const Run &run, const std::function<bool()> &stop = {});

// take() and deleteAll on the pool; its lines are logged and ended called on receiver's
// thread while receiver lives. Once *stop is set the run ends at its next entry, and the
// rest waits for the next start. The task holds nothing of the receiver.
void startDeleting(QObject *receiver, const std::shared_ptr<std::atomic_bool> &stop, std::function<void()> ended);

// Test seam: called on the deleting thread before a run deletes anything.
std::function<void()> &beforeDeletionHook();

}  // namespace kestu::leftovers
