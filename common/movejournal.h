#pragma once
// Moves what an unpack is about to replace out of its way, and remembers every step so
// the unpack can be undone: replaced files come back, new files and folders go.
// Used from one thread at a time (the unpack task); no widgets.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kestu {

class MoveJournal
{
public:
    // root: the folder the unpack writes into; aside: where replaced files go, under
    // their paths relative to root. Both must resolve inside root (aside may not exist yet).
    MoveJournal(const QString &root, const QString &aside);

    // Before an entry is written at root/rel (a trailing "/" marks a folder entry). A file
    // or link lying there is moved to aside/rel; a folder stays (it is never moved); a
    // missing path and the folders the unpack will make for it are recorded as new. A path
    // already prepared is left alone. False, with *reason set and nothing moved, when the
    // path or its resolved folder leaves the root, lies in the aside folder, or a move fails.
    bool prepare(const QString &rel, QString *reason = nullptr);

    // Before the unpack starts, for every entry it will write: notes the entry's path and
    // its folders that do not exist yet, so an undo removes them even when the unpack makes
    // folders before it calls prepare. Unsafe paths are ignored (prepare refuses them).
    void expect(const QString &rel);

    // Puts root back as it was before the first prepare, newest step first. Steps that
    // fail are listed in *problems; the others are still done.
    bool undo(QStringList *problems = nullptr);

    // The unpack stands: earlier copies displaced from the aside folder are dropped.
    void commit();

    int movedCount() const { return moved; }
    int steps() const { return log.size(); }

    // Whether path, with every symbolic link of its existing part resolved, lies inside
    // root (also canonical). A missing tail is taken as written.
    static bool resolvesInside(const QString &path, const QString &canonicalRoot);

private:
    enum class Kind { Moved, NewFile, NewFolder };
    struct Step {
        Kind kind;
        QString path;  // in root (or aside, for folders made there)
        QString copy;  // Moved: where the previous copy now lies
    };
    bool undoFrom(int first, QStringList *problems = nullptr);
    static QString cleanRelative(const QString &rel);  // empty when unsafe
    bool makeFolders(const QString &folder, QString *reason);
    bool moveAway(const QString &from, const QString &to, QString *reason);
    QString root, aside, canonicalRoot, stash;
    QVector<Step> log;
    QSet<QString> prepared;
    QSet<QString> expected;  // paths already noted as new
    int moved = 0;
    int stashed = 0;
};

}  // namespace kestu
