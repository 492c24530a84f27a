/*
 * Moves files under a write-ahead journal: a plan is appended and flushed before the files it
 * names are moved, so a job cut short can be undone from the text alone. begin opens the journal,
 * the plan methods add steps, run carries out the open ones and marks them, and then either commit
 * with finish, or undo, ends the job. The steps vector mirrors the file, and a step's index is its
 * number in the records. recover rebuilds that state with parse, checks the paths with strayPath,
 * then finishes a committed job or undoes an open one.
 */
#include "common/movejournal.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/treeremoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestu {

namespace {

// Percent-encoding the name's bytes turns a space into %20 and a line break into %0A, so any path
// fits into one field of a space-separated, line-based record. dec reverses it.
QByteArray enc(const QString &s) { return QFile::encodeName(s).toPercentEncoding(); }
QString dec(const QByteArray &b) { return QFile::decodeName(QByteArray::fromPercentEncoding(b)); }
QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

enum class Type { None, File, Folder, Link };

Type typeOf(const QString &p)
{
    struct stat st;
    // Any lstat failure reads as None, a refused lookup as well as a missing path. A link whose
    // target is gone is still a Link.
    if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
        return Type::None;
    if (S_ISLNK(st.st_mode))
        return Type::Link;
    // Whatever is neither a link nor a folder counts as File, FIFOs and devices included.
    return S_ISDIR(st.st_mode) ? Type::Folder : Type::File;
}

bool present(const QString &p) { return typeOf(p) != Type::None; }

struct Entry {
    QString name;
    Type type;
};

// One folder's entries, without following links.
QVector<Entry> entriesOf(const QString &folder)
{
    QVector<Entry> out;
    const QByteArray f = QFile::encodeName(folder);
    DIR *d = ::opendir(f.constData());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        Type t;
        switch (e->d_type) {
        case DT_DIR: t = Type::Folder; break;
        case DT_LNK: t = Type::Link; break;
        // Some file systems leave the type out of the directory entry, so it is looked up.
        case DT_UNKNOWN: t = typeOf(folder + QLatin1Char('/') + QFile::decodeName(e->d_name)); break;
        default: t = Type::File; break;
        }
        out.append({QFile::decodeName(e->d_name), t});
    }
    ::closedir(d);
    return out;
}

// Removes a file, a link or a whole folder; never follows a link. A file goes with a plain
// unlink: an undo pays for no flush per file.
bool removeAny(const QString &p)
{
    switch (typeOf(p)) {
    case Type::None: return true;
    case Type::Folder: return removal::removeTree(p).gone;
    // QFile::remove also fails when the path went away in between; the second look counts that as
    // removed.
    default: return QFile::remove(p) || !present(p);
    }
}

// Whether merging the staged folder into the live one would move every entry of the live
// one aside, each replaced by a staged file: then the two folders trade places in two
// renames instead of one folder made and two renames per file. Both must be real folders
// their owner may write (a folder moving to another parent rewrites its own "..").
bool replacedWhole(const QString &staged, const QString &live)
{
    for (const QString &f : {staged, live}) {
        struct stat st;
        if (::lstat(QFile::encodeName(f).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
            return false;
    }
    // Example: live holds a and b, staged holds a, b and c as files. Nothing of live would stay,
    // so the answer is true. If live also held d, which staged lacks, or any subfolder, it is
    // false and the merge goes entry by entry. An empty live folder gives true.
    for (const Entry &e : entriesOf(live))
        if (e.type == Type::Folder || typeOf(staged + QLatin1Char('/') + e.name) != Type::File)
            return false;
    return true;
}

// Returns false so that a caller can report a failure and return it in one statement.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

// Tries base, then base-2, base-3 and so on. A link to nothing counts as taken. The name is free
// at the time of the look only; nothing reserves it.
QString MoveJournal::freePath(const QString &base)
{
    QString p = base;
    for (int n = 2; present(p); ++n)
        p = base + QLatin1Char('-') + QString::number(n);
    return p;
}

QString MoveJournal::folder() { return kestu::paths::jobsFolder(); }

// One counter for the whole process, handed to beforeMoveHook as its argument. run and runReplace
// raise it only while a hook is set.
std::atomic<int> &MoveJournal::moveCount()
{
    static std::atomic<int> count{0};
    return count;
}

// Asked before each open step and once more in the middle of a Replace; an answer of false ends
// the run there with the error "stopped".
std::function<bool(int)> &MoveJournal::beforeMoveHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

MoveJournal::MoveJournal(const QString &file) : path(QDir::cleanPath(file)) {}

// Only closes the descriptor. A journal that was neither finished nor undone stays on disk, which
// is what lets a later recovery deal with it.
MoveJournal::~MoveJournal()
{
    if (fd >= 0)
        ::close(fd);
}

// Goes on after short writes and interrupted calls until the whole batch is out. With sync set,
// true means the bytes were flushed as well, and the plan methods depend on that: their records
// must be on disk before run moves anything. Without an open journal it fails, so nothing can be
// planned before begin.
bool MoveJournal::append(const QByteArray &records, bool sync, QString *error)
{
    if (fd < 0)
        return setError(error, QStringLiteral("the journal %1 is not open").arg(path));
    const char *p = records.constData();
    qint64 left = records.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return setError(error, QStringLiteral("cannot write the journal %1: %2").arg(path, sysError()));
        }
        p += n;
        left -= n;
    }
    if (sync && ::fdatasync(fd) != 0)
        return setError(error, QStringLiteral("cannot write the journal %1: %2").arg(path, sysError()));
    return true;
}

bool MoveJournal::begin(const QString &undoneLine, QString *error)
{
    // A repeated call keeps the open journal together with the label of the first call.
    if (fd >= 0)
        return true;
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return setError(error, QStringLiteral("cannot create %1").arg(dir));
    if (present(path)) {
        // Start-up recovery could not replay it: kept for whoever looks, out of the way.
        const QString kept = freePath(path + QStringLiteral(".kept"));
        if (QString why; !renameOver(path, kept, &why))
            return setError(error, QStringLiteral("cannot set aside the old journal %1: %2").arg(path, why));
        kestu::log(QStringLiteral("The journal %1 could not be replayed; it was set aside as %2").arg(path, kept));
    }
    // O_EXCL makes this fail rather than share a journal that appeared since the check above, and
    // O_CLOEXEC keeps the descriptor from programs started later.
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return setError(error, QStringLiteral("cannot create the journal %1: %2").arg(path, sysError()));
    label = undoneLine;
    if (!append("kestu-journal 1\nlabel " + enc(undoneLine) + '\n', true, error))
        return false;
    // The file's name must last too, or a crash could leave the plan without its file.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The record is flushed before the path joins the list, so a scratch folder created after this
// returns is known to a recovery. Adding the same folder twice writes one record.
bool MoveJournal::addScratch(const QString &scratchPath, QString *error)
{
    const QString p = QDir::cleanPath(scratchPath);
    if (scratch.contains(p))
        return true;
    if (!append("scratch " + enc(p) + '\n', true, error))
        return false;
    scratch.append(p);
    return true;
}

// Adds the step to memory and its record to batch, but writes nothing: the caller appends the
// batch, and must cut steps back to the old size when that fails. The number is the index the step
// is about to get, which the ok and undone records refer to. Example: with two steps there
// already, a folder "/a b" gives "step 2 mkdir %2Fa%20b".
bool MoveJournal::addStep(const Step &s, QByteArray *batch)
{
    const QByteArray n = QByteArray::number(steps.size());
    switch (s.kind) {
    case Kind::Rename: *batch += "step " + n + " rename " + enc(s.from) + ' ' + enc(s.to) + '\n'; break;
    case Kind::MakeFolder: *batch += "step " + n + " mkdir " + enc(s.to) + '\n'; break;
    case Kind::Replace:
        *batch += "step " + n + " replace " + enc(s.from) + ' ' + enc(s.to) + ' ' + enc(s.aside) + '\n';
        break;
    // A lone dash stands for "no file was there". It cannot be mistaken for a path, because an
    // aside built by keepFiles contains at least one encoded slash.
    case Kind::Keep:
        *batch += "step " + n + " keep " + enc(s.to) + ' ' + (s.aside.isEmpty() ? QByteArray("-") : enc(s.aside)) + '\n';
        break;
    case Kind::Members:
        *batch += "step " + n + " members " + enc(s.to) + ' ' + s.members.toBase64();
        // The equals sign keeps an empty original apart from a missing field: an empty file is
        // recorded as "=" alone, an absent one as "-", and an unknown state adds no field.
        if (s.was != Step::Was::Unknown)
            *batch += ' ' + (s.was == Step::Was::Absent ? QByteArray("-") : QByteArray("=") + s.original.toBase64());
        *batch += '\n';
        break;
    }
    steps.append(s);
    return true;
}

// Climbs from folder to the nearest one that exists or is already planned, then adds a mkdir step
// for each level below it, outermost first. With /r present and /r/a/b wanted, the steps are /r/a
// and then /r/a/b. A link to a folder counts as an existing folder.
bool MoveJournal::planMissingFolders(const QString &folder, QByteArray *batch, QString *error)
{
    QStringList missing;
    QString p = QDir::cleanPath(folder);
    for (;;) {
        const Type t = typeOf(p);
        if (t == Type::Folder || (t == Type::Link && QFileInfo(p).isDir()))
            break;
        if (t != Type::None)
            return setError(error, QStringLiteral("cannot make folder %1: a file is in the way").arg(p));
        bool planned = false;
        // A folder planned earlier is not on disk yet. Without this look it would be planned
        // twice, and run would stop at the second mkdir because something is in the way.
        for (const Step &s : qAsConst(steps))
            if (s.kind == Kind::MakeFolder && s.to == p)
                planned = true;
        if (planned)
            break;
        missing.prepend(p);
        const QString up = QFileInfo(p).path();
        // The top folder is its own parent; without this test the climb would never end.
        if (up == p)
            return setError(error, QStringLiteral("cannot make folder %1").arg(folder));
        p = up;
    }
    for (const QString &m : missing)
        addStep({Kind::MakeFolder, QString(), m, {}, false, false}, batch);
    return true;
}

// Plans how staging is laid over target, moving nothing yet. What the live side lacks is renamed
// in, an existing file is replaced while the old one goes to the same relative path under aside,
// and folders found on both sides are walked. Entries that only the live side has stay where they
// are. A refused plan leaves steps as it was.
bool MoveJournal::planMerge(const QString &staging_, const QString &target_, const QString &aside_,
                            const QString &guardRoot, QString *error)
{
    const QString staging = QDir::cleanPath(staging_), target = QDir::cleanPath(target_),
                  aside = QDir::cleanPath(aside_);
    // canonicalFilePath resolves links and gives an empty string for a missing path. The real path
    // is needed because the tests below compare it with resolved paths.
    const QString guard = QFileInfo(guardRoot).canonicalFilePath();
    if (guard.isEmpty())
        return setError(error, QStringLiteral("%1 is missing").arg(guardRoot));
    if (typeOf(staging) != Type::Folder)
        return setError(error, QStringLiteral("%1 is missing").arg(staging));
    // Paths about to be made or renamed onto: a link to nothing is replaced, never followed.
    const QString realAside = paths::resolvedForCreation(aside), realStaging = paths::resolvedForCreation(staging),
                  realJournals = paths::resolvedForCreation(QFileInfo(path).path());
    if (!paths::isInside(paths::resolvedForCreation(target), guard) || !paths::isInside(realAside, guard))
        return setError(error, QStringLiteral("%1 leaves the install root").arg(target));
    // An aside that already exists could hold older copies under the very names this plan is about
    // to use.
    if (present(aside))
        return setError(error, QStringLiteral("%1 is in the way").arg(aside));

    QByteArray batch;
    if (!asides.contains(aside))
        batch += "aside " + enc(aside) + '\n';
    // Folders under the aside that this plan already makes. They are not on disk yet, so only this
    // set can tell that a second mkdir step is not needed.
    QSet<QString> asideFolders;
    const int first = steps.size();
    // Takes back the steps added since first. The batch is local and still unwritten at this
    // point, so nothing of a refused plan reaches the journal.
    auto fail = [&](const QString &why) {
        steps.resize(first);
        return setError(error, why);
    };
    // Plans the folders from the aside down to f that are not planned yet. For the first old file
    // d/e/x these are the aside, its d and its d/e; a second file d/e/y adds none.
    auto planAsideFolder = [&](const QString &f) {
        QStringList missing;
        for (QString p = f; !asideFolders.contains(p) && paths::isInside(p, aside); p = QFileInfo(p).path()) {
            missing.prepend(p);
            if (p == aside)
                break;
        }
        for (const QString &m : missing) {
            asideFolders.insert(m);
            addStep({Kind::MakeFolder, QString(), m, {}, false, false}, &batch);
        }
    };
    // With nothing at target the staged folder goes in whole, by a single rename, and no aside is
    // filled.
    if (typeOf(target) == Type::None) {
        if (!planMissingFolders(QFileInfo(target).path(), &batch, error))
            return fail(error ? *error : QString());
        addStep({Kind::Rename, staging, target, {}, false, false}, &batch);
    } else {
        // Depth first, so a folder's moves come before those of the folders in it. Each
        // folder's real path is known from its parent's; only links are resolved anew.
        struct Todo {
            QString rel, real;
        };
        QVector<Todo> todo{{QString(), paths::resolvedForCreation(target)}};
        while (!todo.isEmpty()) {
            const Todo t = todo.takeLast();
            const QString &rel = t.rel;
            const QString stagedDir = rel.isEmpty() ? staging : staging + QLatin1Char('/') + rel;
            const QString liveDir = rel.isEmpty() ? target : target + QLatin1Char('/') + rel;
            for (const Entry &e : entriesOf(stagedDir)) {
                const QString r = rel.isEmpty() ? e.name : rel + QLatin1Char('/') + e.name;
                const QString staged = stagedDir + QLatin1Char('/') + e.name;
                const QString live = liveDir + QLatin1Char('/') + e.name;
                const Type lt = typeOf(live);
                // A live link is resolved even when it would only be replaced; anything else takes
                // its parent's real path plus its name. If live data is a link to /elsewhere, real
                // becomes /elsewhere, and the next test refuses the whole plan.
                const QString real =
                    lt == Type::Link ? paths::resolvedForCreation(live) : t.real + QLatin1Char('/') + e.name;
                if (!paths::isInside(real, guard))
                    return fail(QStringLiteral("%1 leaves the install root").arg(r));
                // The plan must not touch its own staging, its aside or the journals: moving one
                // of them half way would break the paths that the remaining steps use.
                if (paths::isInside(live, aside) || paths::isInside(real, realAside) || paths::isInside(real, realStaging)
                    || paths::isInside(real, realJournals) || paths::isInside(live, staging))
                    return fail(QStringLiteral("%1 lies in a folder of the update itself").arg(r));
                const bool stagedFolder = e.type == Type::Folder;
                if (lt == Type::None) {
                    // A staged folder goes in whole here, with all it holds, and is not walked.
                    addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                } else if (stagedFolder && lt == Type::Folder && replacedWhole(staged, live)
                           && std::none_of(inPlace.begin(), inPlace.end(),
                                           [&live](const QString &f) { return paths::isChildPathOf(f, live); })) {
                    // The folders trade places: the live one goes aside, then the staged one takes
                    // its name. This branch is left out when a path listed in inPlace lies below
                    // the live folder; such a folder is walked instead, so it never moves as a
                    // whole.
                    const QString copy = aside + QLatin1Char('/') + r;
                    planAsideFolder(QFileInfo(copy).path());
                    addStep({Kind::Rename, live, copy, {}, false, false}, &batch);
                    addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                } else if (stagedFolder && (lt == Type::Folder || (lt == Type::Link && QFileInfo(live).isDir()))) {
                    // A live link to a folder is walked like a folder: the link stays, and the
                    // staged files land in the folder it points to.
                    todo.append({r, real});
                } else if (lt == Type::Folder) {
                    return fail(QStringLiteral("%1: a file cannot replace a folder").arg(r));
                } else {
                    const QString copy = aside + QLatin1Char('/') + r;
                    planAsideFolder(QFileInfo(copy).path());
                    if (stagedFolder) {
                        // A folder where a file was: the file moves aside, then the folder in.
                        addStep({Kind::Rename, live, copy, {}, false, false}, &batch);
                        addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                    } else {
                        // One step with three paths. For d/f these are staging/d/f as the source,
                        // target/d/f as the live file and aside/d/f as the place of the old one.
                        Step replace{Kind::Replace, staged, live, {}, false, false};
                        replace.aside = copy;
                        addStep(replace, &batch);
                    }
                }
            }
        }
    }
    // The whole plan goes out in one flushed append, before run touches the first file. If that
    // fails, memory drops the steps too.
    if (!append(batch, true, error)) {
        steps.resize(first);
        return false;
    }
    if (!asides.contains(aside))
        asides.append(aside);
    return true;
}

// Plans the exchange of the whole target folder for the staged one. Example: the old folder holds
// a and cfg, the new one a and b. The steps are target to aside, staging to target, and aside/cfg
// to target/cfg. The old a stays in the aside, and target ends with a, b and cfg.
bool MoveJournal::planSwap(const QString &staging_, const QString &target_, const QString &aside_, QString *error)
{
    const QString staging = QDir::cleanPath(staging_), target = QDir::cleanPath(target_),
                  aside = QDir::cleanPath(aside_);
    if (typeOf(staging) != Type::Folder)
        return setError(error, QStringLiteral("%1 is missing").arg(staging));
    if (present(aside))
        return setError(error, QStringLiteral("%1 is in the way").arg(aside));
    QByteArray batch;
    const int first = steps.size();
    const Type tt = typeOf(target);
    if (tt == Type::None) {
        if (!planMissingFolders(QFileInfo(target).path(), &batch, error)) {
            steps.resize(first);
            return false;
        }
        addStep({Kind::Rename, staging, target, {}, false, false}, &batch);
    } else if (tt != Type::Folder) {
        // A link to a folder ends here as well, since typeOf does not follow links.
        return setError(error, QStringLiteral("%1 is not a folder").arg(target));
    } else {
        batch += "aside " + enc(aside) + '\n';
        // The order counts: this rename frees the name that the next one needs, and puts the old
        // entries where the steps added further down look for them.
        addStep({Kind::Rename, target, aside, {}, false, false}, &batch);
        addStep({Kind::Rename, staging, target, {}, false, false}, &batch);
        // What the old folder holds and the new one lacks comes along, a folder whole.
        QVector<QString> todo{QString()};
        while (!todo.isEmpty()) {
            const QString rel = todo.takeLast();
            const QString oldDir = rel.isEmpty() ? target : target + QLatin1Char('/') + rel;
            const QString newDir = rel.isEmpty() ? staging : staging + QLatin1Char('/') + rel;
            for (const Entry &e : entriesOf(oldDir)) {
                const QString r = rel.isEmpty() ? e.name : rel + QLatin1Char('/') + e.name;
                const Type nt = typeOf(newDir + QLatin1Char('/') + e.name);
                // Only a plain file against a folder is a conflict. Where either side is a link,
                // the package's entry stays in place and the old one remains in the aside.
                if ((nt == Type::Folder && e.type == Type::File) || (nt == Type::File && e.type == Type::Folder)) {
                    steps.resize(first);
                    return setError(error, QStringLiteral("%1: a %2 is in the way of the package's %3")
                                               .arg(target + QLatin1Char('/') + r,
                                                    e.type == Type::File ? QStringLiteral("file") : QStringLiteral("folder"),
                                                    nt == Type::File ? QStringLiteral("file") : QStringLiteral("folder")));
                }
                // The entry was found under target, but its source is written as a path under the
                // aside, where it will be once the first two steps have run.
                if (nt == Type::None)
                    addStep({Kind::Rename, aside + QLatin1Char('/') + r, target + QLatin1Char('/') + r, {}, false, false},
                            &batch);
                else if (nt == Type::Folder && e.type == Type::Folder)
                    todo.append(r);
            }
        }
    }
    if (!append(batch, true, error)) {
        steps.resize(first);
        return false;
    }
    // Without an old folder no aside is made, so there is none to remove later.
    if (tt == Type::Folder)
        asides.append(aside);
    return true;
}

// Plans a single rename out of the way. finish deletes the aside unless keepAsideWhenDone named
// it, and undo renames it back. Whether there is anything at what shows only when run tries the
// move.
bool MoveJournal::planSetAside(const QString &what_, const QString &aside_, QString *error)
{
    const QString what = QDir::cleanPath(what_), aside = QDir::cleanPath(aside_);
    if (present(aside))
        return setError(error, QStringLiteral("%1 is in the way").arg(aside));
    QByteArray batch = "aside " + enc(aside) + '\n';
    const int first = steps.size();
    addStep({Kind::Rename, what, aside, {}, false, false}, &batch);
    if (!append(batch, true, error)) {
        steps.resize(first);
        return false;
    }
    asides.append(aside);
    return true;
}

// Plans and runs in one call. run goes over all open steps, so steps planned earlier and not yet
// run are carried out here too.
bool MoveJournal::makeFolder(const QString &folder, QString *error)
{
    QByteArray batch;
    const int first = steps.size();
    if (!planMissingFolders(folder, &batch, error) || !append(batch, true, error)) {
        steps.resize(first);
        return false;
    }
    return run(error);
}

// Copies files the job is going to write in place, so that undo can put them back. The holder must
// have been given to addScratch before, so the copies go away with the job's scratch folders. A
// file that does not exist yet gets a step with an empty aside, and undo then removes whatever
// stands there. Folders are passed over.
bool MoveJournal::keepFiles(const QStringList &files, const QString &holder_, QString *error)
{
    const QString holder = QDir::cleanPath(holder_);
    if (!scratch.contains(holder))
        return setError(error, QStringLiteral("%1 is no scratch folder of the job").arg(holder));
    QByteArray batch;
    const int first = steps.size();
    for (const QString &f : files) {
        const QString file = QDir::cleanPath(f);
        const Type t = typeOf(file);
        if (t == Type::Folder)
            continue;
        Step s{Kind::Keep, QString(), file, {}, false, false};
        // The step number is unique within the journal, so files of the same name do not collide:
        // a/x and b/x kept as steps 4 and 5 become holder/4 and holder/5.
        if (t != Type::None)
            s.aside = holder + QLatin1Char('/') + QString::number(steps.size());
        addStep(s, &batch);
    }
    if (steps.size() == first)
        return true;
    if (!QDir().mkpath(holder) || !append(batch, true, error)) {
        steps.resize(first);
        return setError(error, error && !error->isEmpty() ? *error : QStringLiteral("cannot create %1").arg(holder));
    }
    return run(error);
}

bool MoveJournal::runKeep(const Step &s, QString *error)
{
    if (s.aside.isEmpty())
        return true;  // nothing to keep: an undo removes what the job puts there
    // Whole or not at all: a copy cut short never stands at the name an undo trusts.
    const QString part = s.aside + QStringLiteral(".part");
    // A part left by an earlier try must go first, as neither symlink nor QFile::copy overwrites
    // an existing file.
    removeAny(part);
    bool copied = false;
    if (typeOf(s.to) == Type::Link) {
        char text[4096];
        // A link is kept as a link by copying its text, since QFile::copy would copy the file it
        // points to. readlink adds no end mark, so one byte is held back for it.
        const ssize_t n = ::readlink(QFile::encodeName(s.to).constData(), text, sizeof text - 1);
        if (n >= 0) {
            text[n] = '\0';
            copied = ::symlink(text, QFile::encodeName(part).constData()) == 0;
        }
    } else {
        copied = QFile::copy(s.to, part);  // the file's mode comes along
    }
    QString why;
    if (!copied || !renameOver(part, s.aside, &why)) {
        removeAny(part);
        return setError(error, QStringLiteral("cannot keep a copy of %1 in %2%3")
                                   .arg(s.to, s.aside, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    return true;
}

void MoveJournal::keepAsideWhenDone(const QString &aside)
{
    const QString a = QDir::cleanPath(aside);
    // The list changes only after the record is flushed, so this process and a later recovery
    // agree on which asides are kept.
    if (kept.contains(a) || !append("keep " + enc(a) + '\n', true, nullptr))
        return;
    kept.append(a);
}

// Records the members' present values and must be called before the job changes the file, which
// this method leaves alone. The step enters as done, with its ok record in the same append, so run
// passes over it and undo restores it. A key the file lacks is stored as null, which undoStep
// takes as an order to remove it.
bool MoveJournal::recordMembers(const QString &jsonFile, const QStringList &keys, QString *error)
{
    const QJsonObject current = readJsonObjectFile(jsonFile);
    QJsonObject members;
    for (const QString &k : keys)
        members.insert(k, current.contains(k) ? current.value(k) : QJsonValue(QJsonValue::Null));
    Step s{Kind::Members, QString(), QDir::cleanPath(jsonFile), QJsonDocument(members).toJson(QJsonDocument::Compact),
           true, false};
    // The bytes are kept beside the members so that an undo can bring back the exact text, spacing
    // included. When the file is there but cannot be read, neither state is set and the undo works
    // from the members.
    if (!present(s.to))
        s.was = Step::Was::Absent;
    else if (readFileBytes(s.to, &s.original))
        s.was = Step::Was::Bytes;
    QByteArray batch;
    addStep(s, &batch);
    batch += "ok " + QByteArray::number(steps.size() - 1) + '\n';
    if (!append(batch, true, error)) {
        steps.removeLast();
        return false;
    }
    return true;
}

int MoveJournal::moves() const
{
    int n = 0;
    for (const Step &s : steps)
        n += s.kind == Kind::Rename ? 1 : s.kind == Kind::Replace ? 2 : 0;  // a replace moves two files
    return n;
}

// Carries out the open steps in order and stops at the first failure, leaving the later ones open.
// Since a step is marked before the next one starts, at most one step can have happened without
// its mark, and undo relies on that. Steps already done are passed over, so run may follow each
// plan.
bool MoveJournal::run(QString *error)
{
    for (int i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        if (s.done)
            continue;
        if (auto &hook = beforeMoveHook(); hook && !hook(moveCount()++))
            return setError(error, QStringLiteral("stopped"));
        // A rename would silently replace a file at the destination, so anything found there stops
        // the run. Replace and Keep are left out because for them a file at this path is the
        // normal case.
        if (s.kind != Kind::Replace && s.kind != Kind::Keep && present(s.to))
            return setError(error, QStringLiteral("cannot move to %1: something is in the way").arg(s.to));
        if (s.kind == Kind::Keep) {
            if (!runKeep(s, error))
                return false;
        } else if (s.kind == Kind::Replace) {
            if (!runReplace(s, error))
                return false;
        } else if (s.kind == Kind::Rename) {
            if (QString why; !renameOver(s.from, s.to, &why))
                return setError(error, QStringLiteral("cannot move %1 to %2: %3").arg(s.from, s.to, why));
        } else if (s.kind == Kind::MakeFolder) {
            if (::mkdir(QFile::encodeName(s.to).constData(), 0755) != 0)
                return setError(error, QStringLiteral("cannot make folder %1: %2").arg(s.to, sysError()));
        }
        s.done = true;
        // Not flushed: a killed process loses nothing written; the plan itself is on disk.
        if (!append("ok " + QByteArray::number(i) + '\n', false, error))
            return false;
    }
    // Flushes the ok records written above in one go. With no journal open and no step to run,
    // this still succeeds.
    return fd < 0 || ::fdatasync(fd) == 0 || setError(error, sysError());
}

bool MoveJournal::runReplace(const Step &s, QString *error)
{
    if (present(s.aside))
        return setError(error, QStringLiteral("cannot move to %1: something is in the way").arg(s.aside));
    // The old file gets its second name first; then the new one is renamed over the live
    // name, which the system does in one step. Where the file system has no second names,
    // the old file moves aside and the new one follows: a moment without a file.
    const QByteArray live = QFile::encodeName(s.to), aside = QFile::encodeName(s.aside);
    // With flags 0, a live link is itself given the second name, not the file it points to.
    if (::linkat(AT_FDCWD, live.constData(), AT_FDCWD, aside.constData(), 0) != 0) {
        if (QString why; !renameOver(s.to, s.aside, &why))
            return setError(error, QStringLiteral("cannot move %1 to %2: %3").arg(s.to, s.aside, why));
    }
    // The second hook call of this step. A stop here leaves the aside in place without an ok
    // record, and undo recognises the step by that aside.
    if (auto &hook = beforeMoveHook(); hook && !hook(moveCount()++))
        return setError(error, QStringLiteral("stopped"));
    if (::rename(QFile::encodeName(s.from).constData(), live.constData()) != 0)
        return setError(error, QStringLiteral("cannot move %1 to %2: %3").arg(s.from, s.to, sysError()));
    return true;
}

// A non-zero answer is used as errno, and commit then fails as if the write had failed with it. It
// is asked only while a journal is open.
std::function<int(const QString &)> &MoveJournal::commitFault()
{
    static std::function<int(const QString &)> fault;
    return fault;
}

// The flushed "done" record is the turning point of a job: a recovery that does not find it undoes
// the moves, one that does only removes the leftovers. isDone is set after it, so finish and
// removeScratch do nothing before a successful commit.
bool MoveJournal::commit(QString *error)
{
    if (auto &fault = commitFault(); fault && fd >= 0) {
        if (const int e = fault(path)) {
            errno = e;
            return setError(error, QStringLiteral("cannot write the journal %1: %2").arg(path, sysError()));
        }
    }
    if (!append("done\n", true, error))
        return false;
    isDone = true;
    return true;
}

// True when nothing is left at p, which includes a path that was missing already. If the move out
// of sight fails, p is deleted on the spot.
bool MoveJournal::discard(const QString &p)
{
    // At start a rename out of sight is enough: a pool task deletes it once the window is up.
    return (deferDeletion && leftovers::moveOut(p)) || removeAny(p);
}

void MoveJournal::removeFolders(bool done)
{
    // A kept aside is removed later anyway: the job's own leftovers go with it, in one
    // rename each instead of a slow deletion now.
    const QString later = done && !kept.isEmpty() && typeOf(kept.first()) == Type::Folder ? kept.first() : QString();
    int n = 0;
    for (const QString &s : qAsConst(scratch)) {
        // The scratch folders become .leftover-1, .leftover-2 and so on inside the first kept
        // aside. Where that rename fails, the folder is discarded like any other.
        if (!later.isEmpty() && present(s)
            && renameOver(s, later + QStringLiteral("/.leftover-") + QString::number(++n)))
            continue;
        discard(s);
    }
    // Undone, every move is back and every folder made is gone: an aside left then is
    // someone's (an earlier update's copies, moved back), never the job's.
    if (done)
        for (const QString &a : qAsConst(asides))
            if (!kept.contains(a))
                discard(a);
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // The journal goes after the folders it lists: if the process is killed before this, the next
    // recovery still finds the file and goes through them again.
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).path());  // only when no other job's journal is there
}

// Lets a committed job drop its scratch folders before finish. finish meets the same list again,
// and a folder that is already gone counts as removed.
void MoveJournal::removeScratch()
{
    if (!isDone || !kept.isEmpty())
        return;  // a kept aside takes them along in finish()
    for (const QString &s : qAsConst(scratch))
        discard(s);
}

void MoveJournal::finish()
{
    if (!isDone)
        return;
    removeFolders(true);
}

// Reverses one step, or says in *problem why it cannot. Rename, Replace and MakeFolder steps that
// turn out to be reversed already, or never happened, give true, so an undo killed before its
// undone record can go on from there.
bool MoveJournal::undoStep(Step &s, QString *problem)
{
    switch (s.kind) {
    case Kind::Rename:
        for (const QString &sc : qAsConst(scratch))
            if (paths::isInside(s.from, sc)) {
                // Came from the job's own folder, which goes anyway (it may be gone already).
                if (!discard(s.to)) {
                    *problem = QStringLiteral("cannot remove %1").arg(s.to);
                    return false;
                }
                return true;
            }
        if (!present(s.to)) {
            if (present(s.from))
                return true;  // never happened, or already undone
            *problem = QStringLiteral("%1 is missing").arg(s.to);
            return false;
        }
        // renameOver replaces what it finds, so something new at the old place has to stop the
        // move back.
        if (present(s.from)) {
            *problem = QStringLiteral("cannot move %1 back: %2 is in the way").arg(s.to, s.from);
            return false;
        }
        if (QString why; !renameOver(s.to, s.from, &why)) {
            *problem = QStringLiteral("cannot move %1 back to %2: %3").arg(s.to, s.from, why);
            return false;
        }
        return true;
    case Kind::Keep:
        if (s.aside.isEmpty()) {
            if (!removeAny(s.to)) {
                *problem = QStringLiteral("cannot remove %1").arg(s.to);
                return false;
            }
            return true;
        }
        if (!present(s.aside)) {
            *problem = QStringLiteral("%1 is missing").arg(s.aside);
            return false;
        }
        if (QString why; !renameOver(s.aside, s.to, &why)) {
            *problem = QStringLiteral("cannot put %1 back: %2").arg(s.to, why);
            return false;
        }
        return true;
    case Kind::Replace:
        // The old file goes back over the new one in one rename: the live path stays a
        // file throughout. Killed between its two names, both are the old file.
        if (!present(s.aside)) {
            if (present(s.to))
                return true;  // never happened, or already undone
            *problem = QStringLiteral("%1 is missing").arg(s.aside);
            return false;
        }
        if (QString why; !renameOver(s.aside, s.to, &why)) {
            *problem = QStringLiteral("cannot move %1 back to %2: %3").arg(s.aside, s.to, why);
            return false;
        }
        // When both names belong to the same file, rename reports success and does nothing, so the
        // aside can still be there and is removed separately.
        if (present(s.aside) && !removeAny(s.aside)) {  // the same file under both names
            *problem = QStringLiteral("cannot remove %1").arg(s.aside);
            return false;
        }
        return true;
    case Kind::MakeFolder:
        // The folder was not there before the job: all it holds is the job's.
        if (typeOf(s.to) == Type::Folder && !discard(s.to)) {
            *problem = QStringLiteral("cannot remove %1").arg(s.to);
            return false;
        }
        return true;
    case Kind::Members: {
        const QJsonObject members = QJsonDocument::fromJson(s.members).object();
        const JsonFileRead read = readJsonFile(s.to);
        // A missing or blank file counts as an empty object and can be filled again. Any other
        // content that is no object is refused, as writing would destroy it.
        if (read.exists && !read.parsed && !read.empty) {
            *problem = QStringLiteral("cannot restore %1: it is not a JSON object").arg(s.to);
            return false;
        }
        QJsonObject file = read.object;
        // Only the recorded keys are touched. Members {"a":1,"b":null} applied to
        // {"a":2,"b":3,"c":4} give {"a":1,"c":4}; c stays, whoever wrote it.
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it.value().isNull())
                file.remove(it.key());
            else
                file.insert(it.key(), it.value());
        }
        // Nothing else changed meanwhile: the file as it was, to the byte (or no file).
        const bool asBefore = s.was == Step::Was::Bytes
                              && QJsonDocument::fromJson(s.original).object() == file
                              && (QJsonDocument::fromJson(s.original).isObject() || s.original.trimmed().isEmpty());
        QString why;
        // A file the job started without is removed only if no member is left after the restore;
        // members added by others meanwhile are written back instead.
        if (s.was == Step::Was::Absent && file.isEmpty()) {
            if (!removeAny(s.to)) {
                *problem = QStringLiteral("cannot remove %1").arg(s.to);
                return false;
            }
        } else if (asBefore ? !writeFileAtomic(s.to, s.original, &why) : !writeJsonObjectFile(s.to, file, &why)) {
            *problem = QStringLiteral("cannot restore %1: %2").arg(s.to, why);
            return false;
        }
        return true;
    }
    }
    return true;
}

// A write of `file` cut short by a kill leaves the atomic writer's temporary file beside it
// (the file's name, a dot and six letters or digits): the job's, so it goes with the undo.
void MoveJournal::removeCutWrites(const QString &file)
{
    const QFileInfo info(file);
    // For apps.json this matches apps.json.a1B2c3 but not apps.json.bak. The escape keeps the dots
    // of the file's own name from matching any character.
    const QRegularExpression temp(QStringLiteral("^") + QRegularExpression::escape(info.fileName())
                                  + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    for (const Entry &e : entriesOf(info.path()))
        if (e.type == Type::File && temp.match(e.name).hasMatch())
            QFile::remove(info.path() + QLatin1Char('/') + e.name);
}

// Reverses the done steps from last to first, so a name is free again before its former owner
// returns. After a planSwap the entries carried over go back to the aside first; in the other
// order, a new folder that came from scratch would be deleted with them inside. When a step fails,
// the journal stays for another try.
bool MoveJournal::undo(QStringList *problems)
{
    bool ok = true;
    // Before anything moves back: the files the job wrote where they are.
    for (const Step &s : qAsConst(steps))
        if (s.kind == Kind::Members || s.kind == Kind::Keep)
            removeCutWrites(s.to);
    // Only the first step not marked done may have run without its mark.
    for (int i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        if (s.done)
            continue;
        // Tells from the disk whether the unmarked step took place. A rename leaves its target
        // present and its source gone; with both present, this step did not put the target there.
        // The other kinds show by their aside or by the folder itself.
        if ((s.kind == Kind::Rename && present(s.to) && !present(s.from))
            || (s.kind == Kind::Replace && present(s.aside))
            || (s.kind == Kind::Keep && !s.aside.isEmpty() && present(s.aside))
            || (s.kind == Kind::MakeFolder && typeOf(s.to) == Type::Folder))
            s.done = true;
        break;
    }
    for (int i = steps.size() - 1; i >= 0; --i) {
        Step &s = steps[i];
        if (!s.done || s.undone)
            continue;
        QString problem;
        if (!undoStep(s, &problem)) {
            ok = false;
            if (problems)
                problems->append(problem);
            continue;
        }
        s.undone = true;
        // Lets a later recovery pass over this step if another one fails and the journal has to
        // stay.
        append("undone " + QByteArray::number(i) + '\n', false, nullptr);
    }
    if (!ok) {
        // Keep the journal: the next start tries the rest again, and nothing the job
        // moved aside is deleted while it may still be the only copy.
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        return false;
    }
    removeFolders(false);
    return true;
}

// Rebuilds the lists and steps from the journal's text. An unknown or malformed record gives
// false, and the caller then does nothing of the journal. *done is only ever set to true here, so
// it must come in as false.
bool MoveJournal::parse(const QByteArray &text, MoveJournal *j, bool *done)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != "kestu-journal 1")
        return false;
    // The last piece is empty, or a line a kill cut short: it never counts.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        const QByteArray &k = f[0];
        if (k == "label" && f.size() > 1)
            j->label = dec(f[1]);
        else if (k == "scratch" && f.size() > 1)
            j->scratch.append(dec(f[1]));
        else if (k == "aside" && f.size() > 1)
            j->asides.append(dec(f[1]));
        else if (k == "keep" && f.size() > 1)
            j->kept.append(dec(f[1]));
        else if (k == "done")
            *done = true;
        else if (k == "step" && f.size() >= 4 && f[1].toInt() == j->steps.size()) {
            // Reached only when the record carries the next free index. A gap or a repeated number
            // falls through to the last branch, which rejects the journal.
            Step s;
            if (f[2] == "rename" && f.size() >= 5) {
                s.kind = Kind::Rename;
                s.from = dec(f[3]);
                s.to = dec(f[4]);
            } else if (f[2] == "replace" && f.size() >= 6) {
                s.kind = Kind::Replace;
                s.from = dec(f[3]);
                s.to = dec(f[4]);
                s.aside = dec(f[5]);
            } else if (f[2] == "keep" && f.size() >= 5) {
                s.kind = Kind::Keep;
                s.to = dec(f[3]);
                if (f[4] != "-")
                    s.aside = dec(f[4]);
            } else if (f[2] == "mkdir") {
                s.kind = Kind::MakeFolder;
                s.to = dec(f[3]);
            } else if (f[2] == "members" && f.size() >= 5) {
                s.kind = Kind::Members;
                s.to = dec(f[3]);
                s.members = QByteArray::fromBase64(f[4]);
                // A record without this field leaves was alone, and the undo then works from the
                // members only.
                if (f.size() >= 6 && f[5] == "-") {
                    s.was = Step::Was::Absent;
                } else if (f.size() >= 6 && f[5].startsWith('=')) {
                    s.was = Step::Was::Bytes;
                    s.original = QByteArray::fromBase64(f[5].mid(1));
                }
            } else {
                return false;
            }
            j->steps.append(s);
        } else if ((k == "ok" || k == "undone") && f.size() > 1) {
            bool isNumber = false;
            const int n = f[1].toInt(&isNumber);
            // The number becomes an index into steps, so a mark has to come after the step it
            // names; one for an unknown step rejects the journal.
            if (!isNumber || n < 0 || n >= j->steps.size())
                return false;
            (k == "ok" ? j->steps[n].done : j->steps[n].undone) = true;
        } else {
            return false;
        }
    }
    return true;
}

// Returns the first recorded path that fails the checks on where jobs put files. Recovery renames
// and deletes what the journal names, so it has to run this before finish or undo.
QString MoveJournal::strayPath() const
{
    const QString root = QDir::cleanPath(PATH);
    const QString realRoot = paths::resolved(root);
    if (PATH.isEmpty() || realRoot.isEmpty())
        return root;
    // Inside the root by name, and by the folders it passes through: its own last part is
    // acted on as it is (a link there is moved or removed as a link).
    auto placed = [&](const QString &p) {
        // The path must be absolute and already clean: with the root /r, /r/a/../../x starts with
        // the root yet leads out of it. The folder of the journals is excluded, and the parent's
        // real path must lie in the real root, so links on the way cannot lead elsewhere.
        return QDir::isAbsolutePath(p) && QDir::cleanPath(p) == p && paths::isChildPathOf(p, root)
               && !paths::isInside(p, paths::jobsFolder())
               && paths::isInside(paths::resolvedForCreation(QFileInfo(p).path()), realRoot);
    };
    for (const QString &p : scratch)
        if (!placed(p) || !paths::isScratchPlace(p))
            return p;
    for (const QStringList *list : {&asides, &kept})
        for (const QString &p : *list)
            if (!placed(p) || !paths::isAsidePlace(p))
                return p;
    // Every move of a job comes out of its staging or goes into an aside, or the other way.
    auto ofTheJob = [this, &root](const QString &p) {
        for (const QStringList *list : {&scratch, &asides})
            for (const QString &folder : *list)
                if (paths::isInside(p, folder))
                    return true;
        // Climbs from p towards the root, so a path deep inside a scratch or aside place counts
        // too, even when this journal does not list that folder.
        for (QString q = p; paths::isChildPathOf(q, root); q = QFileInfo(q).path())
            if (paths::isScratchPlace(q) || paths::isAsidePlace(q))
                return true;
        return false;
    };
    // A folder is made on the way to something the job puts in place.
    auto onTheWay = [this, &ofTheJob](const QString &folder) {
        if (ofTheJob(folder))
            return true;
        for (const QString &s : scratch)
            if (paths::isChildPathOf(s, folder))
                return true;
        // A mkdir of /r/a fits when a rename goes to /r/a/b. One that leads to nothing the job
        // placed is refused, because undo would delete that folder with all it holds.
        for (const Step &s : steps)
            if (s.kind == Kind::Rename && paths::isChildPathOf(s.to, folder))
                return true;
        return false;
    };
    for (const Step &s : steps) {
        switch (s.kind) {
        case Kind::Rename:
            if (!placed(s.from))
                return s.from;
            // One end in the job's own folders is enough, as a move goes from staging to the live
            // side or from there into an aside. A rename between two live paths is refused.
            if (!placed(s.to) || (!ofTheJob(s.from) && !ofTheJob(s.to)))
                return s.to;
            break;
        case Kind::Keep:
            if (!placed(s.to))
                return s.to;
            if (!s.aside.isEmpty() && (!placed(s.aside) || !ofTheJob(s.aside)))
                return s.aside;
            break;
        case Kind::Replace:
            if (!placed(s.from) || !ofTheJob(s.from))
                return s.from;
            if (!placed(s.to))
                return s.to;
            if (!placed(s.aside) || !ofTheJob(s.aside))
                return s.aside;
            break;
        case Kind::MakeFolder:
            if (!placed(s.to) || !onTheWay(s.to))
                return s.to;
            break;
        case Kind::Members:
            // Only the registry's members are recorded, and written back where it really is.
            if (s.to != paths::dataFile(QStringLiteral("apps")) || !paths::resolvesInside(s.to, realRoot)
                || !placed(s.to))
                return s.to;
            break;
        }
    }
    return QString();
}

// The same recovery as in recoverFolder, except that deletions are done on the spot and not left
// for later.
QStringList MoveJournal::recoverFile(const QString &file, bool *wasUndone)
{
    return recover(file, wasUndone, false);
}

// Deals with one journal and returns the lines to log. An unreadable, malformed or stray one is
// reported and left as it is, a committed one is finished without a word, and any other is undone.
// *wasUndone becomes true as soon as an undo begins, so it is also true when that undo stays
// incomplete.
QStringList MoveJournal::recover(const QString &file, bool *wasUndone, bool atStart)
{
    if (wasUndone)
        *wasUndone = false;
    QByteArray text;
    if (!readFileBytes(file, &text))
        return {QStringLiteral("Could not read the journal %1").arg(file)};
    MoveJournal j(file);
    j.deferDeletion = atStart;
    bool done = false;
    if (!parse(text, &j, &done)) {
        if (!text.startsWith("kestu-journal 1\n")) {
            // Cut before its first line was on disk: the job had planned nothing yet.
            QFile::remove(file);
            return {};
        }
        return {QStringLiteral("The journal %1 cannot be read; nothing was changed").arg(file)};
    }
    // Written by no job of ours: nothing of it is done, and it stays to be looked at.
    if (const QString stray = j.strayPath(); !stray.isEmpty())
        return {QStringLiteral("The journal %1 names %2, where no job puts files; it was kept and nothing of it was done")
                    .arg(file, stray)};
    j.fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (done) {
        // finish returns at once without this flag. The moves of a committed job stand; only its
        // folders and the journal remain to be removed.
        j.isDone = true;
        j.finish();
        return {};
    }
    if (wasUndone)
        *wasUndone = true;
    QStringList problems;
    const bool ok = j.undo(&problems);
    QStringList lines;
    if (ok) {
        if (!j.label.isEmpty())
            lines << j.label;
        return lines;
    }
    lines << QStringLiteral("An interrupted job could not be undone completely; its journal %1 stays for the next start")
                 .arg(file);
    for (const QString &p : problems)
        lines << QStringLiteral("Could not restore: ") + p;
    return lines;
}

QStringList MoveJournal::recoverFolder(const QString &dir)
{
    QStringList lines;
    // The pattern passes over journals that begin set aside, since their names end in .kept or
    // .kept-2, so they are not tried again. Sorting by name gives a fixed order.
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &f : files)
        lines += recover(dir + QLatin1Char('/') + f, nullptr, true);
    return lines;
}

}  // namespace kestu
