#include "catalogue/selfupdate.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/movejournal.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/runner.h"
#include "common/sha256.h"
#include "common/timing.h"
#include "common/treeremoval.h"
#include "common/waits.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <future>
#include <memory>
#include <sys/stat.h>

namespace kestu::selfupdate {

QString archivePath() { return kestu::paths::updateArchive(); }
QString stopRequestPath() { return kestu::paths::dataFile(QStringLiteral("update")); }
QString replacedFolder() { return kestu::paths::replacedFilesFolder(); }
QString previousVersionPath() { return kestu::paths::dataFile(QStringLiteral("update_pending.txt")); }
QString stoppedServicesPath() { return kestu::paths::dataFile(QStringLiteral("update_services.txt")); }

// ---- the update stop request ----

static int stopsRunning = 0;  // GUI thread only

// A count and not a flag, so that overlapping stops work: with two scopes open, the end of one
// leaves 1 and stopRequestServed still answers false.
StopScope::StopScope() { ++stopsRunning; }
StopScope::~StopScope() { --stopsRunning; }

// Both halves are needed: the request file is deleted before the services go down, so its absence
// alone would let the unpack start while they are still stopping. It is also true when no request
// was ever written, so the caller has to create the file before asking.
bool stopRequestServed() { return stopsRunning == 0 && !QFileInfo::exists(stopRequestPath()); }

// ---- the services the update stopped ----

static QStringList readStoppedServices()
{
    QByteArray bytes;
    // No record, or one that cannot be read, counts as no stopped services.
    if (!kestu::readFileBytes(stoppedServicesPath(), &bytes))
        return {};
    QStringList names;
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        // Folder names only: the record names rows, never paths or commands.
        if (kestu::isSafeName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Merges into the record instead of replacing it: with a and b on file, folders b and c give a, b,
// c. Names that fail isSafeName are skipped without an error.
bool recordStoppedServices(const QStringList &folders, QString *error)
{
    QStringList names = readStoppedServices();
    const int before = names.size();
    for (const QString &name : folders)
        if (kestu::isSafeName(name) && !names.contains(name))
            names.append(name);
    // Names are only ever added, so an equal size means nothing new and the file needs no rewrite.
    if (names.size() == before)
        return true;
    return kestu::writeFileAtomic(stoppedServicesPath(), (names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                                  error);
}

QStringList takeStoppedServices()
{
    // Read before the delete; a second call then finds no record and returns an empty list.
    const QStringList names = readStoppedServices();
    dropStoppedServices();
    return names;
}

void dropStoppedServices()
{
    if (QFileInfo::exists(stoppedServicesPath()))
        QFile::remove(stoppedServicesPath());
}

// ---- checking and applying ----

static bool cancelled(const archive::CancelFlag &cancel) { return cancel && cancel->load(); }

namespace {

// The SHA-256 of a file, read on a thread of its own beside whatever reads the archive.
struct Hashed {
    bool cancelled = false;
    QString error, hex;
};

std::future<Hashed> hashFile(const QString &path, const archive::CancelFlag &cancel)
{
    return std::async(std::launch::async, [path, cancel]() {
        Hashed h;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            h.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
            return h;
        }
        Sha256 hash;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            if (cancelled(cancel)) {
                h.cancelled = true;
                return h;
            }
            const qint64 n = f.read(block.data(), block.size());
            if (n < 0) {
                h.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
                return h;
            }
            if (n == 0)
                break;
            hash.addData(block.constData(), n);
        }
        h.hex = QString::fromLatin1(hash.result().toHex());
        return h;
    });
}

// Empty when the checksum matches; else why not (cancelled sets *wasCancelled).
QString checksumProblem(const Hashed &h, const QString &expected, bool *wasCancelled)
{
    if (h.cancelled) {
        *wasCancelled = true;
        return QStringLiteral("cancelled");
    }
    if (!h.error.isEmpty())
        return h.error;
    if (h.hex != expected.toLower())
        return QStringLiteral("The update archive does not match its SHA-256 checksum.");
    return QString();
}

}  // namespace

Checked checkArchive(const QString &path, const QString &sha256, const archive::CancelFlag &cancel)
{
    Checked c;
    // The checksum and the entry check read the same file: side by side, they take the
    // time of the longer one.
    std::future<Hashed> hashed;
    if (!sha256.isEmpty())
        hashed = hashFile(path, cancel);
    archive::Options opt;
    opt.cancel = cancel;
    QStringList names;
    const archive::Outcome o = archive::check(path, &names, opt);
    if (hashed.valid()) {
        const QString problem = checksumProblem(hashed.get(), sha256, &c.cancelled);
        if (c.cancelled)
            return c;
        if (!problem.isEmpty()) {
            c.detail = problem;
            return c;
        }
    }
    if (o.status == archive::Status::Cancelled) {
        c.cancelled = true;
        return c;
    }
    if (!o.ok()) {
        c.detail = o.message();
        return c;
    }
    c.ok = true;
    c.names = names;
    return c;
}

static const QFile::Permissions kMode0755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                            | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;

QString journalPath() { return kestu::MoveJournal::folder() + "/update.journal"; }
QString undoneLine() { return QStringLiteral("The interrupted KESTU update was undone."); }

static QString stagingIn(const QString &root) { return root + "/kestu/kestu_new"; }
static QString journalIn(const QString &root) { return root + "/kestu/data/jobs/update.journal"; }
QString stagingFolder() { return kestu::paths::updateStaging(); }

// A path of the update's own (staging, aside) holds nothing anyone else keeps there: a link
// found there goes as a link, never followed into whatever it names.
static bool dropLink(const QString &path)
{
    return !QFileInfo(path).isSymLink() || removal::removeTree(path).gone;
}

// Which file the archive is: the file that was unpacked must still be the update's archive
// when its files are put in place.
static QByteArray fileIdentity(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':'
           + QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

Staged stageArchive(const QString &path, const QString &sha256, const QString &root_, const archive::Options &opt,
                    const QString &previousVersion)
{
    Staged s;
    const QString root = QDir::cleanPath(root_);
    const QString staging = stagingIn(root);
    const QString journalFile = journalIn(root);
    // An earlier run's, not yet recovered: undone before its staging folder is reused.
    if (QFileInfo::exists(journalFile))
        s.undoProblems += kestu::MoveJournal::recoverFile(journalFile);
    auto failed = [&](const QString &detail) {
        removal::removeTree(staging);
        s.detail = detail;
        return s;
    };
    // What a killed run left, or a link: gone without following anything.
    const removal::Outcome cleared = removal::removeTree(staging);
    if (!cleared.gone)
        return failed(QStringLiteral("cannot clear %1: %2").arg(staging, cleared.firstError));
    if (!QDir().mkpath(staging))
        return failed(QStringLiteral("cannot create %1").arg(staging));
    s.archiveId = fileIdentity(path);
    // One pass: the unpack into the staging folder checks every entry rule and CRC on its
    // way, and the checksum is read beside it. Nothing of the root changes here.
    std::future<Hashed> hashed;
    if (!sha256.isEmpty())
        hashed = hashFile(path, opt.cancel);
    archive::Options fill = opt;
    fill.fillThreads = 4;  // the staging folder goes whole after a failure
    const archive::Outcome o = archive::unpack(path, staging, fill);
    s.entries = o.entries;
    if (hashed.valid()) {
        const QString problem = checksumProblem(hashed.get(), sha256, &s.cancelled);
        if (!problem.isEmpty())
            return failed(problem);
    }
    if (o.status == archive::Status::Cancelled) {
        s.cancelled = true;
        return failed(o.message());
    }
    if (!o.ok())
        return failed(o.message());
    if (fileIdentity(path) != s.archiveId)
        return failed(QStringLiteral("%1 changed while it was unpacked").arg(path));
    QString error;
    if (!previousVersion.isNull()) {
        // Comes with the update's files, so it is there exactly when they are.
        const QString pending = staging + "/kestu/data/update_pending.txt";
        if (!QDir().mkpath(QFileInfo(pending).path())
            || !kestu::writeFileAtomic(pending, previousVersion.toLocal8Bit(), &error))
            return failed(error);
    }
    const QString program = programFile();
    if (kestu::paths::isChildPathOf(program, root)) {
        const QString staged = staging + program.mid(root.size());
        if (QFileInfo(staged).isFile() && !QFileInfo(staged).isSymLink())
            QFile::setPermissions(staged, kMode0755);
    }
    s.ok = true;
    return s;
}

void discardStaged(const QString &root) { removal::removeTree(stagingIn(QDir::cleanPath(root))); }

Applied placeStaged(const QString &path, const QString &root_, const QString &aside, const QByteArray &archiveId)
{
    Applied a;
    const QString root = QDir::cleanPath(root_);
    const QString staging = stagingIn(root);
    auto failed = [&a](const QString &reason) {
        a.outcome.status = archive::Status::Failed;
        a.outcome.reason = reason;
        return a;
    };
    // Only what was checked goes in: the archive the staging folder came from must still be
    // the update's (not gone, not downloaded anew meanwhile).
    if (fileIdentity(path) != archiveId || archiveId.isEmpty()) {
        removal::removeTree(staging);
        a.outcome.unopened = true;
        return failed(QStringLiteral("%1 is no longer the archive that was unpacked").arg(path));
    }
    kestu::MoveJournal journal(journalIn(root));
    QString error;
    if (!journal.begin(undoneLine(), &error) || !journal.addScratch(staging, &error)) {
        removal::removeTree(staging);
        return failed(error);
    }
    // The downloaded archive goes with the job: there at a start only when it did not finish.
    if (QDir::cleanPath(path) == root + "/update.zip" && !journal.addScratch(path, &error)) {
        journal.undo();
        return failed(error);
    }
    auto undo = [&]() {
        QStringList problems;
        journal.undo(&problems);
        a.undoProblems += problems;
    };
    const QString earlier = aside + "~earlier";
    if (!dropLink(aside) || !dropLink(earlier)) {
        undo();
        return failed(QStringLiteral("cannot remove the link at %1").arg(aside));
    }
    // Replaced files of an earlier update, not yet removed: kept until this one stands.
    if (QFileInfo::exists(aside)) {
        if (!journal.planSetAside(aside, earlier, &error) || !journal.run(&error)) {
            undo();
            return failed(error);
        }
    }
    journal.neverMissing(programFile());  // the panel must be able to start whenever this is cut short
    if (!journal.planMerge(staging, root, aside, root, &error)) {
        undo();
        return failed(error);
    }
    journal.keepAsideWhenDone(aside);
    if (!journal.run(&error)) {
        undo();
        return failed(error);
    }
    if (!journal.commit(&error)) {
        undo();
        return failed(error);
    }
    a.moved = journal.moves();
    journal.finish();
    return a;
}

Applied applyArchive(const QString &path, const QStringList &names, const QString &root, const QString &aside,
                     archive::Options opt, const QString &previousVersion)
{
    Q_UNUSED(names)
    const Staged s = stageArchive(path, QString(), root, opt, previousVersion);
    if (!s.ok) {
        Applied a;
        a.undoProblems = s.undoProblems;
        a.outcome.status = s.cancelled ? archive::Status::Cancelled : archive::Status::Failed;
        a.outcome.reason = s.detail;
        return a;
    }
    Applied a = placeStaged(path, root, aside, s.archiveId);
    a.undoProblems = s.undoProblems + a.undoProblems;
    return a;
}

// ---- the job ----

ApplyJob::ApplyJob(const Request &request, QObject *parent) : Job(parent), req(request)
{
    stopWait.setInterval(kestu::timing::updateStopPollMs);
    connect(&stopWait, &QTimer::timeout, this, &ApplyJob::stopTick);
}

ApplyJob::~ApplyJob()
{
    cancelFlag->store(true);
    if (watcher)
        watcher->waitForFinished();
    if (stopWait.isActive())
        QFile::remove(stopRequestPath());  // not taken yet: nothing is stopped
    if (isStaged)
        discardStaged(req.root);
}

void ApplyJob::run()
{
    if (!QFileInfo::exists(req.archive)) {
        fail({QStringLiteral("Update failed!!")});
        return;
    }
    // Checked and unpacked aside before anything is stopped or moved.
    emit progress(QStringLiteral("Unzipping KESTU files... %p%"), 0, 0);  // the text; the count follows
    archive::Options opt;
    opt.cancel = cancelFlag;
    // The count reaches the job on its own thread; the pool never touches the job.
    const std::shared_ptr<kestu::Relay> toJob = relay;
    ApplyJob *self = this;
    opt.progress = [toJob, self](qint64 done, qint64 total, const QString &) {
        toJob->latest([self, done, total]() {
            emit self->progress(QStringLiteral("Unzipping KESTU files... %p%"), done, total);
        });
    };
    // Logged even when the job is gone by then.
    opt.warning = [](const QString &warning) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [warning]() { kestu::log(warning); }, Qt::QueuedConnection);
    };
    const Request r = req;
    watcher = runTask([r, opt]() { return stageArchive(r.archive, r.sha256, r.root, opt, r.previousVersion); },
                      [this](const Staged &s) { staged(s); });
}

void ApplyJob::stop()
{
    if (watcher)
        return;  // the task stops at its next entry; its end ends the job
    if (stopWait.isActive()) {
        stopWait.stop();
        QFile::remove(stopRequestPath());  // not taken yet: nothing is stopped
    }
    discard([this]() { finish(JobOutcome::cancelledWith(QString())); });
}

void ApplyJob::fail(const QStringList &why)
{
    // Set before finish(), so that whoever reacts to the end already finds failureLines() filled.
    // The first line doubles as the outcome's reason; value(0) gives an empty string for an empty
    // list.
    lines = why;
    finish(JobOutcome::failed(why.value(0)));
}

void ApplyJob::discard(std::function<void()> done)
{
    if (!isStaged) {
        done();
        return;
    }
    isStaged = false;
    const QString root = req.root;
    watcher = runTask(
        [root]() {
            discardStaged(root);
            return true;
        },
        [this, done](bool) {
            watcher = nullptr;
            done();
        });
}

void ApplyJob::staged(const Staged &s)
{
    watcher = nullptr;
    if (s.cancelled || cancelRequested()) {
        isStaged = s.ok;
        discard([this]() { finish(JobOutcome::cancelledWith(QString())); });
        return;
    }
    if (!s.ok) {
        QStringList why{QStringLiteral("KESTU update failed!"), s.detail};
        for (const QString &p : s.undoProblems)
            why << QStringLiteral("Could not restore: ") + p;
        fail(why);
        return;
    }
    isStaged = true;
    archiveId = s.archiveId;
    // The archive is good and unpacked: the status timer now stops the services; the files
    // move in once it has.
    QFile request(stopRequestPath());
    if (!request.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QStringList why{QStringLiteral("Update failed!"), stopRequestPath() + QStringLiteral(": ") + request.errorString()};
        discard([this, why]() { fail(why); });
        return;
    }
    request.close();
    stopWaitedMs = 0;
    stopWait.start();
}

void ApplyJob::stopTick()
{
    if (stopRequestServed()) {
        stopWait.stop();
        place();
        return;
    }
    if (!QFileInfo::exists(stopRequestPath()))
        return;  // taken; the services are still stopping
    stopWaitedMs += kestu::timing::updateStopPollMs;
    if (stopWaitedMs < kestu::timing::updateStopWaitMs)
        return;
    stopWait.stop();
    QFile::remove(stopRequestPath());
    discard([this]() {
        fail({QStringLiteral("Update failed!"), QStringLiteral("The running services were not stopped.")});
    });
}

void ApplyJob::place()
{
    isStaged = false;  // placeStaged takes the staging folder, whatever its end
    const Request r = req;
    const QByteArray id = archiveId;
    watcher = runTask([r, id]() { return placeStaged(r.archive, r.root, r.aside, id); },
                      [this](const Applied &a) { applied(a); });
}

void ApplyJob::applied(const Applied &a)
{
    watcher = nullptr;
    if (a.outcome.status == archive::Status::Cancelled) {
        finish(JobOutcome::cancelledWith(QString()));
        return;
    }
    if (!a.outcome.ok()) {
        QStringList why{QStringLiteral("Update failed!"), a.outcome.message()};
        // Goes in front, so this line also becomes the job's reason. The order is then "Failed to
        // unzip!", "Update failed!", the message, and the restore problems.
        if (a.outcome.unopened)
            why.prepend(QStringLiteral("Failed to unzip!"));
        for (const QString &p : a.undoProblems)
            why << QStringLiteral("Could not restore: ") + p;
        fail(why);
        return;
    }
    finish(JobOutcome::done());
}

QStringList recoverAtStart()
{
    QStringList lines = kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder());
    // What an update leaves before its journal exists: the archive, its partial file, the
    // stop request (which would stop every service at this start) and the staging folder.
    bool left = false;
    for (const QString &f : {archivePath(), archivePath() + ".part", stopRequestPath()})
        if (QFileInfo::exists(f) || QFileInfo(f).isSymLink())
            left = QFile::remove(f) || left;
    if (QFileInfo(stagingFolder()).isDir() && !QFileInfo(stagingFolder()).isSymLink()) {
        // Out of sight now; deleted on the pool once the window is up.
        if (!kestu::leftovers::moveOut(stagingFolder()))
            kestu::leftovers::deleteWhereItIs(stagingFolder());
        left = true;
    }
    if (left && !lines.contains(undoneLine()))
        lines << undoneLine();
    return lines;
}

// ---- after a successful unpack ----

QString programFile()
{
    const QString running = QCoreApplication::applicationFilePath();
    // A copy started from elsewhere, such as a build folder, must not be taken for the installed
    // program.
    if (!running.isEmpty() && kestu::paths::resolvesInside(running, PATH))
        return running;
    return PATH + "/Kestu.app/Contents/MacOS/Kestu";
}

static bool hasMode0755(const QString &file)
{
    // Tests that the wanted bits are present, not that the mode is equal: on the user's own file
    // 0775 passes and 0744 does not. A missing file gives false.
    return QFileInfo::exists(file) && (QFileInfo(file).permissions() & kMode0755) == kMode0755;
}

// Tries a direct change first and sudo second. After sudo, the answer comes from the file's mode
// and not from the exit code. done may be called before this function returns, so the caller must
// be ready for that.
void makeExecutable(const QString &file, const QString &password, std::function<void(bool)> done, int waitMs)
{
    if (QFile::setPermissions(file, kMode0755)) {
        done(true);
        return;
    }
    // Not ours to change: the administrator may. The password goes on standard input only.
    QPointer<QProcess> p = kestu::startProgram(
        QStringLiteral("sudo"), {QStringLiteral("-S"), QStringLiteral("chmod"), QStringLiteral("0755"), file},
        password.toUtf8() + '\n');
    if (!p) {
        done(hasMode0755(file));
        return;
    }
    // sudo's end, its failure to start, its removal or the time limit: the first one answers.
    auto answered = std::make_shared<bool>(false);
    // Each connection holds its own copy of this lambda; the shared bool is what lets the first
    // call silence the others.
    const auto answer = [file, done, answered]() {
        if (*answered)
            return;
        *answered = true;
        done(hasMode0755(file));
    };
    // A child of the process, so the timer goes when the process object does.
    auto *limit = new QTimer(p);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, answer);
    QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), answer);
    QObject::connect(p, &QObject::destroyed, answer);
    QObject::connect(p, &QProcess::errorOccurred, [answer](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished(), which answers.
        if (e == QProcess::FailedToStart)
            answer();
    });
    if (p->state() == QProcess::NotRunning && p->error() == QProcess::FailedToStart) {
        answer();  // reported inside start, before anyone listened
        return;
    }
    limit->start(waitMs);
}

static bool restartFlag = false;

std::function<void()> endForRestart = []() {
    restartFlag = true;
    QCoreApplication::quit();
};

bool restartRequested() { return restartFlag; }

bool startNewCopyIfRequested()
{
    if (!restartFlag)
        return false;
    // Cleared before the start, so a second call does not launch another copy. mid(1) drops the
    // program's own name: {"Kestu", "-x"} passes on {"-x"}.
    restartFlag = false;
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

}  // namespace kestu::selfupdate

#include "moc_selfupdate.cpp"
