#include "common/movejournal.h"

#include "common/jsonfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestu {

// The path with the symbolic links of its existing part resolved; a missing tail is kept.
static QString resolved(const QString &path)
{
    QString p = QDir::cleanPath(path);
    QStringList tail;
    QFileInfo fi(p);
    while (!fi.exists()) {
        if (p.isEmpty() || p == QLatin1String("/"))
            return QString();
        tail.prepend(fi.fileName());
        p = fi.path();
        fi = QFileInfo(p);
    }
    const QString c = fi.canonicalFilePath();
    if (c.isEmpty())
        return QString();
    return tail.isEmpty() ? c : QDir::cleanPath(c + QLatin1Char('/') + tail.join(QLatin1Char('/')));
}

static bool under(const QString &path, const QString &folder)
{
    return !path.isEmpty() && !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// Present on disk, a dangling link included.
static bool present(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

static bool removeAny(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path) || !present(path);
}

bool MoveJournal::resolvesInside(const QString &path, const QString &canonicalRoot)
{
    return under(resolved(path), canonicalRoot);
}

MoveJournal::MoveJournal(const QString &root_, const QString &aside_)
    : root(QDir::cleanPath(root_)), aside(QDir::cleanPath(aside_)),
      canonicalRoot(QFileInfo(root_).canonicalFilePath()), stash(QDir::cleanPath(aside_) + "/.stash")
{
}

bool MoveJournal::makeFolders(const QString &folder, QString *reason)
{
    QStringList missing;
    QString p = QDir::cleanPath(folder);
    while (!QFileInfo(p).isDir()) {
        if (present(p) || !under(p, root)) {
            if (reason)
                *reason = QStringLiteral("cannot make folder %1").arg(p);
            return false;
        }
        missing.prepend(p);
        p = QFileInfo(p).path();
    }
    if (!under(resolved(p), canonicalRoot)) {
        if (reason)
            *reason = QStringLiteral("folder %1 leaves the install root").arg(p);
        return false;
    }
    for (const QString &m : missing) {
        if (!QDir().mkdir(m)) {
            if (reason)
                *reason = QStringLiteral("cannot make folder %1").arg(m);
            return false;
        }
        log.append({Kind::NewFolder, m, QString()});
    }
    return true;
}

bool MoveJournal::moveAway(const QString &from, const QString &to, QString *reason)
{
    if (!makeFolders(QFileInfo(to).path(), reason))
        return false;
    // rename(2) itself: moves a link as a link, a folder whole, and never falls back to copying.
    QString why;
    if (!renameOver(from, to, &why)) {
        if (reason)
            *reason = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, why);
        return false;
    }
    log.append({Kind::Moved, from, to});
    ++moved;
    return true;
}

QString MoveJournal::cleanRelative(const QString &rel)
{
    const QString clean = QDir::cleanPath(rel);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean.startsWith(QLatin1Char('/'))
        || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return QString();
    return clean;
}

void MoveJournal::expect(const QString &rel)
{
    const QString clean = cleanRelative(rel);
    if (clean.isEmpty())
        return;
    QString path = root;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        if (expected.contains(path))
            continue;
        if (present(path)) {
            if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
                return;  // the unpack cannot make anything below a file or a link
            continue;
        }
        expected.insert(path);
        const bool last = i == parts.size() - 1;
        log.append({last && !rel.endsWith(QLatin1Char('/')) ? Kind::NewFile : Kind::NewFolder, path, QString()});
    }
}

bool MoveJournal::prepare(const QString &rel_, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const bool isFolder = rel_.endsWith(QLatin1Char('/'));
    const QString rel = cleanRelative(rel_);
    if (rel.isEmpty())
        return refuse(QStringLiteral("unsafe path %1").arg(rel_));
    if (prepared.contains(rel))
        return true;
    if (canonicalRoot.isEmpty())
        return refuse(QStringLiteral("install root %1 is missing").arg(root));

    const QString target = root + QLatin1Char('/') + rel;
    const QString folder = QFileInfo(target).path();
    const QString realFolder = resolved(folder);
    const QString realAside = resolved(aside);
    if (!under(realFolder, canonicalRoot) || !under(realAside, canonicalRoot))
        return refuse(QStringLiteral("%1 leaves the install root").arg(rel));
    if (under(target, aside) || under(realFolder + QLatin1Char('/') + QFileInfo(target).fileName(), realAside))
        return refuse(QStringLiteral("%1 lies in the folder of replaced files").arg(rel));

    const QFileInfo fi(target);
    if (!present(target)) {
        QStringList missing;  // folders the unpack will make on the way
        for (QString p = folder; p != root && under(p, root) && !present(p); p = QFileInfo(p).path())
            missing.prepend(p);
        for (const QString &m : missing)
            if (!expected.contains(m))
                log.append({Kind::NewFolder, m, QString()});
        if (!expected.contains(target))
            log.append({isFolder ? Kind::NewFolder : Kind::NewFile, target, QString()});
        prepared.insert(rel);
        return true;
    }
    if (fi.isDir()) {
        // A folder is never moved: a folder entry goes into it (through a link to one inside
        // the root), and a file entry cannot replace it, so that unpack fails and is undone.
        if (fi.isSymLink() && !under(resolved(target), canonicalRoot))
            return refuse(QStringLiteral("%1 leaves the install root").arg(rel));
        prepared.insert(rel);
        return true;
    }
    const int mark = log.size();
    const QString copy = aside + QLatin1Char('/') + rel;
    // A copy left there by an earlier update goes to the stash, so an undo can bring it back.
    if (present(copy) && !moveAway(copy, stash + QLatin1Char('/') + QString::number(++stashed), reason)) {
        undoFrom(mark);
        return false;
    }
    if (!moveAway(target, copy, reason)) {
        undoFrom(mark);
        return false;
    }
    prepared.insert(rel);
    return true;
}

bool MoveJournal::undoFrom(int first, QStringList *problems)
{
    bool ok = true;
    auto problem = [&](const QString &text) {
        ok = false;
        if (problems)
            problems->append(text);
    };
    while (log.size() > first) {
        const Step s = log.takeLast();
        switch (s.kind) {
        case Kind::Moved:
            if (present(s.path) && !removeAny(s.path)) {
                problem(QStringLiteral("cannot remove %1").arg(s.path));
                break;
            }
            if (QString why; !renameOver(s.copy, s.path, &why))
                problem(QStringLiteral("cannot move %1 back to %2: %3").arg(s.copy, s.path, why));
            else
                --moved;
            break;
        case Kind::NewFile:
        case Kind::NewFolder:  // absent before the job, so all a folder holds is new too
            if (present(s.path) && !removeAny(s.path))
                problem(QStringLiteral("cannot remove %1").arg(s.path));
            break;
        }
    }
    return ok;
}

bool MoveJournal::undo(QStringList *problems)
{
    const bool ok = undoFrom(0, problems);
    prepared.clear();
    expected.clear();
    return ok;
}

void MoveJournal::commit()
{
    if (stashed > 0)
        QDir(stash).removeRecursively();
    log.clear();
    prepared.clear();
    expected.clear();
    stashed = 0;
}

}  // namespace kestu
