#include "appsmanager/packageunit.h"

#include "appsmanager/jobrules.h"
#include "appsmanager/packagerules.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/paths.h"
#include "common/movejournal.h"
#include "services/descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent>

namespace {
// Progress of a pool task is read by a GUI-thread timer, so the task never waits for the
// GUI thread and the GUI thread never waits for the task.
const int kTickMs = 100;
}  // namespace

// Archive warnings of a pool task, handed over once it has returned.
struct PackageUnit::Warnings {
    QMutex lock;
    QStringList lines;
    void add(const QString &line)
    {
        QMutexLocker l(&lock);
        if (lines.size() < 20)
            lines.append(line);
    }
    QStringList take()
    {
        QMutexLocker l(&lock);
        QStringList out;
        out.swap(lines);
        return out;
    }
};

PackageUnit::PackageUnit(const QString &name, const QString &fullname, kestu::MoveJournal *journal_, Flag busyFlag,
                         QObject *parent)
    : QObject(parent), unitName(name), unitFullname(fullname), journal(journal_), busy(std::move(busyFlag)),
      warnings(std::make_shared<Warnings>())
{
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, &PackageUnit::tick);
}

PackageUnit::~PackageUnit()
{
    cancelFlag->store(true);
    if (watcher)
        watcher->waitForFinished();
    if (transfer) {
        transfer->disconnect(this);
        transfer->cancel();  // leaves no partial file
    }
    if (isRunning())
        removeLeftovers();
}

bool PackageUnit::stopRequested() const { return cancelFlag->load() || (busy && !busy->load()); }

void PackageUnit::start(const Options &options)
{
    if (started)
        return;
    started = true;
    opt = options;
    download();
}

void PackageUnit::cancel()
{
    if (!isRunning())
        return;
    cancelFlag->store(true);
    if (watcher)
        return;  // the task stops at its next entry; its handler ends the unit
    if (transfer) {
        transfer->cancel();  // its finished handler ends the unit
        return;
    }
    end(Status::Cancelled, result.stage);
}

void PackageUnit::tick()
{
    if (!isRunning())
        return;
    if (busy && !busy->load()) {
        cancel();
        return;
    }
    if (watcher && !stage.isEmpty())
        emit unpackProgress(bytes->load(), space);
}

// ---- download ----

void PackageUnit::download()
{
    result.stage = Stage::Prepare;
    const QString folder = pkg::packageFolder(unitName);
    if (folder.isEmpty()) {
        fail(Stage::Prepare, QStringLiteral("\"") + unitName + QStringLiteral("\" is not a folder name"));
        return;
    }
    QString error;
    const QString zip = pkg::packageArchive(unitName);
    // Recorded before anything is written there, so a kill leaves nothing behind either.
    if (!journal->makeFolder(folder, &error) || !journal->addScratch(zip, &error)
        || !journal->addScratch(zip + QStringLiteral(".part"), &error)
        || !journal->addScratch(pkg::stagingFolder(unitName), &error)) {
        fail(Stage::Prepare, error);
        return;
    }
    QFile::remove(zip);
    ticker.start();
    result.stage = Stage::Download;
    auto *d = new Download(this);
    transfer = d;
    connect(d, &Download::progress, this, [this](qint64 received, qint64 total) {
        if (isRunning() && !stopRequested())
            emit downloadProgress(received, total > 0 ? total : 0);
    });
    connect(d, &Download::finished, this, [this, d](bool ok) {
        d->deleteLater();
        if (transfer == d)
            transfer = nullptr;
        if (!isRunning())
            return;
        if (ok && !stopRequested()) {
            unzip();
            return;
        }
        if (d->cancelled() || stopRequested()) {
            end(Status::Cancelled, Stage::Download);
            return;
        }
        fail(Stage::Download, d->errorString(), d->failedLocally() ? Cause::Local : Cause::Other);
    });
    d->toFile(opt.url, zip, Download::Options());
}

// ---- unzip ----

void PackageUnit::runTask(std::function<archive::Outcome()> task, void (PackageUnit::*next)(const archive::Outcome &))
{
    auto *w = new QFutureWatcher<archive::Outcome>(this);
    watcher = w;
    connect(w, &QFutureWatcherBase::finished, this, [this, w, next]() {
        const archive::Outcome o = w->result();
        w->deleteLater();
        if (watcher == w)
            watcher = nullptr;
        for (const QString &line : warnings->take())
            emit warning(line);
        if (isRunning())
            (this->*next)(o);
    });
    w->setFuture(QtConcurrent::run(std::move(task)));
    emit taskStarted(w);
}

void PackageUnit::unzip()
{
    result.stage = Stage::Unzip;
    const QString zip = pkg::packageArchive(unitName);
    const QString folder = pkg::stagingFolder(unitName);
    if (!QFileInfo(zip).isFile()) {
        fail(Stage::Unzip, unitFullname + QStringLiteral(": the package archive is missing"), Cause::Missing);
        return;
    }
    QDir(folder).removeRecursively();  // what an interrupted job left
    archive::Options o;
    o.cancel = cancelFlag;
    o.allowLinks = false;      // a package archive holds plain files only
    o.skipUnsafeNames = true;  // such entries are left out, the rest is unpacked
    std::shared_ptr<Warnings> w = warnings;
    o.warning = [w](const QString &line) { w->add(line); };
    Flag b = busy;
    archive::CancelFlag c = cancelFlag;
    o.progress = [b, c](qint64, qint64, const QString &) {
        if (b && !b->load())
            c->store(true);
    };
    // Only what a package holds reaches the package folder, where it would stay for good.
    const QString name = unitName, fullname = unitFullname;
    runTask(
        [zip, folder, o, name, fullname, w]() mutable {
            o.skip = pkg::packageEntryFilter(zip, name, [w, fullname](const QString &entry) {
                w->add(QStringLiteral("Skipped ") + entry + QStringLiteral(" of ") + fullname
                       + QStringLiteral(": not part of a package"));
            });
            return archive::unzip(zip, folder, o);
        },
        &PackageUnit::onUnzipped);
}

void PackageUnit::onUnzipped(const archive::Outcome &o)
{
    QFile::remove(pkg::packageArchive(unitName));
    if (o.status == archive::Status::Cancelled || stopRequested()) {
        end(Status::Cancelled, Stage::Unzip);
        return;
    }
    if (!o.ok()) {
        fail(Stage::Unzip, unitFullname + QStringLiteral(": ") + o.message(), o.unopened ? Cause::Unopened : Cause::Other);
        return;
    }
    result.descriptor = kestu::readJsonObjectFile(kestu::paths::descriptorIn(pkg::stagingFolder(unitName)));
    if (opt.accept) {
        // Before any installed file is touched.
        QString why;
        if (!opt.accept(result.descriptor, &why)) {
            fail(Stage::Accept, unitFullname + QStringLiteral(": ") + why);
            return;
        }
    }
    untar();
}

// ---- untar ----

void PackageUnit::untar()
{
    result.stage = Stage::Tarball;
    const QString tar = pkg::packageTarball(unitName);
    if (!QFileInfo(tar).isFile()) {
        fail(Stage::Tarball,
             unitFullname + QStringLiteral(": the package holds no ") + unitName + QStringLiteral(".tar.gz"));
        return;
    }
    result.stage = Stage::Untar;
    // The descriptor that came with the package decides where it unpacks.
    const kestu::PackageDescriptor descriptor(result.descriptor);
    QString why;
    result.folder = pkg::appFolder(unitName, descriptor.json(), &why);
    if (result.folder.isEmpty()) {
        fail(Stage::Untar, why);
        return;
    }
    // A fresh folder beside the target: the installed copy stays untouched until the
    // unit is whole.
    stage = kestu::paths::newCopyOf(QDir::cleanPath(result.folder));
    QString error;
    if (!journal->addScratch(stage, &error) || !QDir(stage).removeRecursively() || !QDir().mkpath(stage)) {
        fail(Stage::Untar, error.isEmpty() ? QStringLiteral("could not create ") + stage : error);
        return;
    }
    space = qMax<qint64>(0, descriptor.space());
    bytes->store(0);
    emit unpackStarted(space);

    archive::Options o;
    o.cancel = cancelFlag;
    o.skipUnsafeNames = true;
    if (opt.update) {
        // What the installed copy keeps: its configuration, its data. Left out of the
        // staged tree, they stay when it takes the old folder's place.
        const QStringList excludes = descriptor.upgradeExcludes();
        if (!excludes.isEmpty())
            o.skip = [excludes](const QString &entry) { return pkg::excluded(entry, excludes); };
    }
    std::shared_ptr<Warnings> w = warnings;
    o.warning = [w](const QString &line) { w->add(line); };
    Flag b = busy;
    archive::CancelFlag c = cancelFlag;
    auto n = bytes;
    o.byteProgress = [b, c, n](qint64 done, qint64, const QString &) {
        n->store(done);
        if (b && !b->load())
            c->store(true);  // the window is closing: stop before the next entry
    };
    const QString target = stage;
    runTask([tar, target, o]() { return archive::untar(tar, target, o); }, &PackageUnit::onUntarred);
}

void PackageUnit::onUntarred(const archive::Outcome &o)
{
    QFile::remove(pkg::packageTarball(unitName));
    if (o.status == archive::Status::Cancelled || stopRequested()) {
        end(Status::Cancelled, Stage::Untar);
        return;
    }
    if (!o.ok()) {
        fail(Stage::Untar, o.message(), o.unopened ? Cause::Unopened : Cause::Other);
        return;
    }
    place();
}

// The staged folder takes the place of the app folder (what the old one holds and the
// new one lacks comes along), then the descriptor and scripts join the package folder.
void PackageUnit::place()
{
    result.stage = Stage::Place;
    const QString folder = QDir::cleanPath(result.folder);
    const QString packages = pkg::packageFolder(unitName);
    QString error;
    using J = kestu::MoveJournal;
    if (!journal->planSwap(stage, folder, J::freePath(kestu::paths::oldCopyOf(folder)), &error) || !journal->run(&error)
        || !journal->planMerge(pkg::stagingFolder(unitName), packages, J::freePath(kestu::paths::oldCopyOf(packages)),
                               PATH, &error)
        || !journal->run(&error)) {
        fail(Stage::Place, error);
        return;
    }
    emit unpackProgress(space, space);
    end(Status::Done, Stage::Place);
}

// ---- the end ----

void PackageUnit::removeLeftovers()
{
    QFile::remove(pkg::packageArchive(unitName));
    QFile::remove(pkg::packageTarball(unitName));
    const QString staging = pkg::stagingFolder(unitName);
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
    if (!stage.isEmpty() && QFileInfo(stage).isDir() && !QFileInfo(stage).isSymLink())
        QDir(stage).removeRecursively();
}

void PackageUnit::fail(Stage stage_, const QString &detail, Cause cause) { end(Status::Failed, stage_, detail, cause); }

void PackageUnit::end(Status status, Stage stage_, const QString &detail, Cause cause)
{
    if (!isRunning())
        return;
    ticker.stop();
    if (transfer) {
        Download *d = transfer;
        transfer = nullptr;
        d->disconnect(this);
        d->cancel();
        d->deleteLater();
    }
    if (status != Status::Done)
        removeLeftovers();
    result.status = status;
    result.stage = stage_;
    result.cause = cause;
    result.detail = detail;
    emit finished();
}
