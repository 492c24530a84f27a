#include "common/movejournal.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/paths.h"
#include "common/treeremoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestu {

namespace {

QByteArray enc(const QString &s) { return QFile::encodeName(s).toPercentEncoding(); }
QString dec(const QByteArray &b) { return QFile::decodeName(QByteArray::fromPercentEncoding(b)); }
QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

enum class Type { None, File, Folder, Link };

Type typeOf(const QString &p)
{
    struct stat st;
    if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
        return Type::None;
    if (S_ISLNK(st.st_mode))
        return Type::Link;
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
        case DT_UNKNOWN: t = typeOf(folder + QLatin1Char('/') + QFile::decodeName(e->d_name)); break;
        default: t = Type::File; break;
        }
        out.append({QFile::decodeName(e->d_name), t});
    }
    ::closedir(d);
    return out;
}

// Removes a file, a link or a whole folder; never follows a link.
bool removeAny(const QString &p) { return removal::removeTree(p).gone; }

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
    for (const Entry &e : entriesOf(live))
        if (e.type == Type::Folder || typeOf(staged + QLatin1Char('/') + e.name) != Type::File)
            return false;
    return true;
}

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

QString MoveJournal::freePath(const QString &base)
{
    QString p = base;
    for (int n = 2; present(p); ++n)
        p = base + QLatin1Char('-') + QString::number(n);
    return p;
}

QString MoveJournal::folder() { return kestu::paths::jobsFolder(); }

std::function<bool(int)> &MoveJournal::beforeMoveHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

MoveJournal::MoveJournal(const QString &file) : path(QDir::cleanPath(file)) {}

MoveJournal::~MoveJournal()
{
    if (fd >= 0)
        ::close(fd);
}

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
    if (fd >= 0)
        return true;
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return setError(error, QStringLiteral("cannot create %1").arg(dir));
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

bool MoveJournal::addStep(const Step &s, QByteArray *batch)
{
    const QByteArray n = QByteArray::number(steps.size());
    switch (s.kind) {
    case Kind::Rename: *batch += "step " + n + " rename " + enc(s.from) + ' ' + enc(s.to) + '\n'; break;
    case Kind::MakeFolder: *batch += "step " + n + " mkdir " + enc(s.to) + '\n'; break;
    case Kind::Members: *batch += "step " + n + " members " + enc(s.to) + ' ' + s.members.toBase64() + '\n'; break;
    }
    steps.append(s);
    return true;
}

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
        for (const Step &s : qAsConst(steps))
            if (s.kind == Kind::MakeFolder && s.to == p)
                planned = true;
        if (planned)
            break;
        missing.prepend(p);
        const QString up = QFileInfo(p).path();
        if (up == p)
            return setError(error, QStringLiteral("cannot make folder %1").arg(folder));
        p = up;
    }
    for (const QString &m : missing)
        addStep({Kind::MakeFolder, QString(), m, {}, false, false}, batch);
    return true;
}

bool MoveJournal::planMerge(const QString &staging_, const QString &target_, const QString &aside_,
                            const QString &guardRoot, QString *error)
{
    const QString staging = QDir::cleanPath(staging_), target = QDir::cleanPath(target_),
                  aside = QDir::cleanPath(aside_);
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
    if (present(aside))
        return setError(error, QStringLiteral("%1 is in the way").arg(aside));

    QByteArray batch;
    if (!asides.contains(aside))
        batch += "aside " + enc(aside) + '\n';
    QSet<QString> asideFolders;
    const int first = steps.size();
    auto fail = [&](const QString &why) {
        steps.resize(first);
        return setError(error, why);
    };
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
                const QString real =
                    lt == Type::Link ? paths::resolvedForCreation(live) : t.real + QLatin1Char('/') + e.name;
                if (!paths::isInside(real, guard))
                    return fail(QStringLiteral("%1 leaves the install root").arg(r));
                if (paths::isInside(live, aside) || paths::isInside(real, realAside) || paths::isInside(real, realStaging)
                    || paths::isInside(real, realJournals) || paths::isInside(live, staging))
                    return fail(QStringLiteral("%1 lies in a folder of the update itself").arg(r));
                const bool stagedFolder = e.type == Type::Folder;
                if (lt == Type::None) {
                    addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                } else if (stagedFolder && lt == Type::Folder && replacedWhole(staged, live)) {
                    const QString copy = aside + QLatin1Char('/') + r;
                    planAsideFolder(QFileInfo(copy).path());
                    addStep({Kind::Rename, live, copy, {}, false, false}, &batch);
                    addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                } else if (stagedFolder && (lt == Type::Folder || (lt == Type::Link && QFileInfo(live).isDir()))) {
                    todo.append({r, real});
                } else if (lt == Type::Folder) {
                    return fail(QStringLiteral("%1: a file cannot replace a folder").arg(r));
                } else {
                    const QString copy = aside + QLatin1Char('/') + r;
                    planAsideFolder(QFileInfo(copy).path());
                    addStep({Kind::Rename, live, copy, {}, false, false}, &batch);
                    addStep({Kind::Rename, staged, live, {}, false, false}, &batch);
                }
            }
        }
    }
    if (!append(batch, true, error)) {
        steps.resize(first);
        return false;
    }
    if (!asides.contains(aside))
        asides.append(aside);
    return true;
}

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
        return setError(error, QStringLiteral("%1 is not a folder").arg(target));
    } else {
        batch += "aside " + enc(aside) + '\n';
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
                if ((nt == Type::Folder && e.type == Type::File) || (nt == Type::File && e.type == Type::Folder)) {
                    steps.resize(first);
                    return setError(error, QStringLiteral("%1: a %2 is in the way of the package's %3")
                                               .arg(target + QLatin1Char('/') + r,
                                                    e.type == Type::File ? QStringLiteral("file") : QStringLiteral("folder"),
                                                    nt == Type::File ? QStringLiteral("file") : QStringLiteral("folder")));
                }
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
    if (tt == Type::Folder)
        asides.append(aside);
    return true;
}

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

void MoveJournal::keepAsideWhenDone(const QString &aside)
{
    const QString a = QDir::cleanPath(aside);
    if (kept.contains(a) || !append("keep " + enc(a) + '\n', true, nullptr))
        return;
    kept.append(a);
}

bool MoveJournal::recordMembers(const QString &jsonFile, const QStringList &keys, QString *error)
{
    const QJsonObject current = readJsonObjectFile(jsonFile);
    QJsonObject members;
    for (const QString &k : keys)
        members.insert(k, current.contains(k) ? current.value(k) : QJsonValue(QJsonValue::Null));
    Step s{Kind::Members, QString(), QDir::cleanPath(jsonFile), QJsonDocument(members).toJson(QJsonDocument::Compact),
           true, false};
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
        n += s.kind == Kind::Rename;
    return n;
}

bool MoveJournal::run(QString *error)
{
    for (int i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        if (s.done)
            continue;
        static std::atomic<int> everRun{0};
        if (auto &hook = beforeMoveHook(); hook && !hook(everRun++))
            return setError(error, QStringLiteral("stopped"));
        if (present(s.to))
            return setError(error, QStringLiteral("cannot move to %1: something is in the way").arg(s.to));
        if (s.kind == Kind::Rename) {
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
    return fd < 0 || ::fdatasync(fd) == 0 || setError(error, sysError());
}

bool MoveJournal::commit(QString *error)
{
    if (!append("done\n", true, error))
        return false;
    isDone = true;
    return true;
}

void MoveJournal::removeFolders(bool done)
{
    // A kept aside is removed later anyway: the job's own leftovers go with it, in one
    // rename each instead of a slow deletion now.
    const QString later = done && !kept.isEmpty() && typeOf(kept.first()) == Type::Folder ? kept.first() : QString();
    int n = 0;
    for (const QString &s : qAsConst(scratch)) {
        if (!later.isEmpty() && present(s)
            && renameOver(s, later + QStringLiteral("/.leftover-") + QString::number(++n)))
            continue;
        removeAny(s);
    }
    // Undone, every move is back and every folder made is gone: an aside left then is
    // someone's (an earlier update's copies, moved back), never the job's.
    if (done)
        for (const QString &a : qAsConst(asides))
            if (!kept.contains(a))
                removeAny(a);
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).path());  // only when no other job's journal is there
}

void MoveJournal::removeScratch()
{
    if (!isDone || !kept.isEmpty())
        return;  // a kept aside takes them along in finish()
    for (const QString &s : qAsConst(scratch))
        removeAny(s);
}

void MoveJournal::finish()
{
    if (!isDone)
        return;
    removeFolders(true);
}

bool MoveJournal::undoStep(Step &s, QString *problem)
{
    switch (s.kind) {
    case Kind::Rename:
        for (const QString &sc : qAsConst(scratch))
            if (paths::isInside(s.from, sc)) {
                // Came from the job's own folder, which goes anyway (it may be gone already).
                if (!removeAny(s.to)) {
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
        if (present(s.from)) {
            *problem = QStringLiteral("cannot move %1 back: %2 is in the way").arg(s.to, s.from);
            return false;
        }
        if (QString why; !renameOver(s.to, s.from, &why)) {
            *problem = QStringLiteral("cannot move %1 back to %2: %3").arg(s.to, s.from, why);
            return false;
        }
        return true;
    case Kind::MakeFolder:
        // The folder was not there before the job: all it holds is the job's.
        if (typeOf(s.to) == Type::Folder && !removeAny(s.to)) {
            *problem = QStringLiteral("cannot remove %1").arg(s.to);
            return false;
        }
        return true;
    case Kind::Members: {
        const QJsonObject members = QJsonDocument::fromJson(s.members).object();
        const JsonFileRead read = readJsonFile(s.to);
        if (read.exists && !read.parsed && !read.empty) {
            *problem = QStringLiteral("cannot restore %1: it is not a JSON object").arg(s.to);
            return false;
        }
        QJsonObject file = read.object;
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it.value().isNull())
                file.remove(it.key());
            else
                file.insert(it.key(), it.value());
        }
        QString why;
        if (!writeJsonObjectFile(s.to, file, &why)) {
            *problem = QStringLiteral("cannot restore %1: %2").arg(s.to, why);
            return false;
        }
        return true;
    }
    }
    return true;
}

bool MoveJournal::undo(QStringList *problems)
{
    bool ok = true;
    // Only the first step not marked done may have run without its mark.
    for (int i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        if (s.done)
            continue;
        if ((s.kind == Kind::Rename && present(s.to) && !present(s.from))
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
            Step s;
            if (f[2] == "rename" && f.size() >= 5) {
                s.kind = Kind::Rename;
                s.from = dec(f[3]);
                s.to = dec(f[4]);
            } else if (f[2] == "mkdir") {
                s.kind = Kind::MakeFolder;
                s.to = dec(f[3]);
            } else if (f[2] == "members" && f.size() >= 5) {
                s.kind = Kind::Members;
                s.to = dec(f[3]);
                s.members = QByteArray::fromBase64(f[4]);
            } else {
                return false;
            }
            j->steps.append(s);
        } else if ((k == "ok" || k == "undone") && f.size() > 1) {
            bool isNumber = false;
            const int n = f[1].toInt(&isNumber);
            if (!isNumber || n < 0 || n >= j->steps.size())
                return false;
            (k == "ok" ? j->steps[n].done : j->steps[n].undone) = true;
        } else {
            return false;
        }
    }
    return true;
}

QStringList MoveJournal::recoverFile(const QString &file, bool *wasUndone)
{
    if (wasUndone)
        *wasUndone = false;
    QByteArray text;
    if (!readFileBytes(file, &text))
        return {QStringLiteral("Could not read the journal %1").arg(file)};
    MoveJournal j(file);
    bool done = false;
    if (!parse(text, &j, &done)) {
        if (!text.startsWith("kestu-journal 1\n")) {
            // Cut before its first line was on disk: the job had planned nothing yet.
            QFile::remove(file);
            return {};
        }
        return {QStringLiteral("The journal %1 cannot be read; nothing was changed").arg(file)};
    }
    j.fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (done) {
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
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &f : files)
        lines += recoverFile(dir + QLatin1Char('/') + f);
    return lines;
}

}  // namespace kestu
