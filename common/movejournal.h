#pragma once
// The durable journal of a job that changes the user's files (an app's install or update,
// the program's own update). The job unpacks into a scratch folder first; the journal then
// plans the moves that put it in place, writes the plan to its file and flushes it to disk
// before the first move, and marks each move once it is done. A final record marks the
// job done. Killed at any point, the next start undoes an unfinished job from its file
// (newest move first), or finishes the clean-up of a done one: the files end as they were,
// or wholly new.
//
// Every change is a rename to a free path, or a folder made where nothing was, so each can
// be undone exactly and modes come back with the files. Used from one thread at a time.
#include <QByteArray>
#include <QDir>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace kestu {

class MoveJournal
{
public:
    // file: the journal's own file (its folder is made when missing).
    explicit MoveJournal(const QString &file);
    ~MoveJournal();
    MoveJournal(const MoveJournal &) = delete;
    MoveJournal &operator=(const MoveJournal &) = delete;

    // Creates the file. undoneLine is logged when a start has to undo this job. A journal of
    // that name left by an earlier job that could not be replayed is set aside (and logged),
    // so it never blocks the next job for good. False when the file cannot be written.
    bool begin(const QString &undoneLine, QString *error = nullptr);
    bool isOpen() const { return fd >= 0; }
    QString fileName() const { return path; }

    // A folder of the job's own (a staging folder, a downloaded archive): removed whenever
    // the job ends, done or undone, and at the next start after a crash. Recorded before the
    // job writes there.
    bool addScratch(const QString &scratchPath, QString *error = nullptr);

    // Plans the moves that put everything in staging into target, merged: a staged file
    // takes the place of the file or link there, which moves to the same relative path in
    // aside; a staged folder where target has none moves over whole; folders present on
    // both sides are merged (through a link to a folder inside guardRoot). A staged file
    // cannot replace a folder. Nothing moves yet. guardRoot: what nothing may leave.
    bool planMerge(const QString &staging, const QString &target, const QString &aside, const QString &guardRoot,
                   QString *error = nullptr);
    // A file that must never be missing while planned merges run (the running program): its
    // folder is never traded whole, and the file itself is replaced in one rename.
    void neverMissing(const QString &file) { inPlace.append(QDir::cleanPath(file)); }
    // Plans putting staging in target's place whole: target moves to aside, staging to
    // target, and every entry of the old target that the staged tree lacks (kept data,
    // configuration, a library living in the folder) moves into the new one. Missing
    // folders above target are made. A file where the package has a folder, or the other
    // way round, refuses the whole plan. Used for an app's folder.
    bool planSwap(const QString &staging, const QString &target, const QString &aside, QString *error = nullptr);
    // Plans moving `what` out of the way to aside in one rename: removed once the job is
    // done, moved back when it is undone (an earlier update's replaced files; an app that
    // is being removed).
    bool planSetAside(const QString &what, const QString &aside, QString *error = nullptr);
    // Makes the missing folders of a path now, each recorded (an undo removes them).
    bool makeFolder(const QString &folder, QString *error = nullptr);
    // The aside folder is removed when the job is done (default) or kept for a later step
    // to remove (the program's update leaves its replaced files for the next start). A
    // done job's scratch folders then move into the kept one, to go with it.
    void keepAsideWhenDone(const QString &aside);

    // Records the current value of some members of a JSON object file (absent when
    // missing), so an undo puts exactly those members back: the job's registry members.
    bool recordMembers(const QString &jsonFile, const QStringList &keys, QString *error = nullptr);

    // Copies each of these files (a folder is left out) into `holder`, a scratch folder of
    // the job, before the job changes them where they are: an undo puts each back byte for
    // byte, and removes what was not there. Runs at once, like makeFolder().
    bool keepFiles(const QStringList &files, const QString &holder, QString *error = nullptr);

    // Runs the planned moves not yet done; each is marked done once it is. False with
    // *error at the first that fails (the journal still describes the state exactly).
    bool run(QString *error = nullptr);

    // The job stands: the done record is written and flushed.
    bool commit(QString *error = nullptr);
    // After commit: removes the scratch folders and aside folders (those not kept), then
    // the journal's file. Slow for a large aside: callers may run it on a pool thread.
    void finish();
    // After commit: the scratch folders alone, now (they are small next to a replaced copy,
    // and the job's leftovers should not outlive its end); finish() does the rest.
    void removeScratch();
    // Undoes every move done, newest first, puts recorded members back, removes the
    // scratch folders and the file. Steps that fail are listed in *problems.
    bool undo(QStringList *problems = nullptr);

    int moves() const;  // moves planned so far

    // At start, for each journal file in folder: a done job is finished, an unfinished
    // one undone. Returns the lines to log (the undone line of each job undone, then any
    // problem). Only renames: what the job no longer needs (a done job's asides, an undone
    // one's new files and scratch folders) is moved out for a later deletion
    // (kestu::leftovers), not deleted here.
    static QStringList recoverFolder(const QString &folder);
    // Where the jobs keep their journals: paths::jobsFolder().
    static QString folder();
    // One file; *wasUndone tells which of the two it was.
    static QStringList recoverFile(const QString &file, bool *wasUndone = nullptr);

    // base when nothing is there, else base + "-2", "-3" … : an aside for a folder that
    // one job replaces twice (an app, then a library unpacked into the app's folder).
    static QString freePath(const QString &base);

    // Test seam: called before each move runs, with how many this process has run; returning false
    // stops run() as if the process had been killed there (nothing more is written).
    static std::function<bool(int)> &beforeMoveHook();
    // How many changes this process has made (the hook's count).
    static std::atomic<int> &moveCount();
    // Test seam: an error number the done record's write to that journal fails with (0: it
    // is written).
    static std::function<int(const QString &journal)> &commitFault();

private:
    // Replace: a staged file takes a live file's place while the live one stays reachable at
    // an aside path (a second link to it, made first), so the live path is never empty.
    // Keep: a file the job is about to change in place of its own, copied first (to: the
    // file, aside: the copy; no copy when the file was not there).
    enum class Kind { Rename, MakeFolder, Members, Replace, Keep };
    struct Step {
        Kind kind = Kind::Rename;
        QString from, to;  // Rename: from -> to; MakeFolder: to; Members: the file in `to`
        QByteArray members;  // Members: the recorded values (JSON object; null = absent)
        bool done = false;
        bool undone = false;
        // Members: the whole file as it was, so an undo that leaves the rest as it was gives
        // back the same bytes. Unknown in journals written before it was recorded.
        enum class Was { Unknown, Absent, Bytes } was = Was::Unknown;
        QByteArray original;
        QString aside;  // Replace: where the live file stays (from: the staged file, to: the live one)
    };
    bool append(const QByteArray &records, bool sync, QString *error);
    bool addStep(const Step &s, QByteArray *batch);
    bool planMissingFolders(const QString &folder, QByteArray *batch, QString *error);
    bool undoStep(Step &s, QString *problem);
    bool runReplace(const Step &s, QString *error);
    bool runKeep(const Step &s, QString *error);
    static void removeCutWrites(const QString &file);
    // The first path a journal read back names that no job would: outside the install root
    // (by name, through "..", or through a link on its way), among the journals, or where
    // no job keeps its scratch or asides. Empty when every path is where a job puts it.
    QString strayPath() const;
    void removeFolders(bool done);
    bool discard(const QString &p);
    static bool parse(const QByteArray &text, MoveJournal *into, bool *isDone);
    static QStringList recover(const QString &file, bool *wasUndone, bool atStart);

    QString path;
    int fd = -1;
    QString label;
    QStringList scratch, asides, kept;
    QVector<Step> steps;
    QStringList inPlace;
    bool isDone = false;
    bool deferDeletion = false;  // recovering at start: what goes is moved out, not deleted
};

}  // namespace kestu
