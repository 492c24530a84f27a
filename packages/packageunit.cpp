#include "packages/packageunit.h"

#include "packages/packagerules.h"
#include "common/treeremoval.h"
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

namespace kestu {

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

PackageUnit::PackageUnit(const kestu::AppName &name, const QString &fullname, kestu::MoveJournal *journal_,
                         QObject *parent)
    : Job(parent), unitName(name), unitFullname(fullname), journal(journal_), warnings(std::make_shared<Warnings>())
{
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

void PackageUnit::start(const Options &options)
{
    if (isRunning())
        return;
    opt = options;
    Job::start();
}

void PackageUnit::run() { download(); }

void PackageUnit::stop()
{
    if (watcher)
        return;  // the task stops at its next entry; its handler ends the unit
    if (transfer) {
        transfer->cancel();  // its finished handler ends the unit
        return;
    }
    end(Status::Cancelled, result.stage);
}

// ---- download ----

void PackageUnit::download()
{
    result.stage = Stage::Prepare;
    const QString folder = kestu::pkg::packageFolder(unitName);
    QString error;
    const QString zip = kestu::pkg::packageArchive(unitName);
    // Recorded before anything is written there, so a kill leaves nothing behind either.
    if (!journal->makeFolder(folder, &error) || !journal->addScratch(zip, &error)
        || !journal->addScratch(zip + QStringLiteral(".part"), &error)
        || !journal->addScratch(kestu::pkg::stagingFolder(unitName), &error)) {
        fail(Stage::Prepare, error);
        return;
    }
    QFile::remove(zip);
    result.stage = Stage::Download;
    // end() cuts the download off unheard, so a result that comes is the running transfer's.
    kestu::Download *d = kestu::download({opt.url, zip, {}}, this, [this](const kestu::DownloadResult &r) {
        transfer = nullptr;
        if (!isRunning())
            return;
        if (r.ok && !cancelRequested()) {
            unzip();
            return;
        }
        if (r.cancelled || cancelRequested()) {
            end(Status::Cancelled, Stage::Download);
            return;
        }
        fail(Stage::Download, r.error, r.failedLocally ? Cause::Local : Cause::Other);
    });
    transfer = d;
    connect(d, &kestu::Download::progress, this, [this](qint64 received, qint64 total) {
        if (isRunning() && !cancelRequested())
            emit downloadProgress(received, total > 0 ? total : 0);
    });
}

// ---- unzip ----

void PackageUnit::runStep(std::function<kestu::archive::Outcome()> task, void (PackageUnit::*next)(const kestu::archive::Outcome &))
{
    watcher = runTask(std::move(task), [this, next](const kestu::archive::Outcome &o) {
        watcher = nullptr;
        for (const QString &line : warnings->take())
            emit warning(line);
        if (isRunning())
            (this->*next)(o);
    });
}

void PackageUnit::unzip()
{
    result.stage = Stage::Unzip;
    const QString zip = kestu::pkg::packageArchive(unitName);
    const QString folder = kestu::pkg::stagingFolder(unitName);
    if (!QFileInfo(zip).isFile()) {
        fail(Stage::Unzip, unitFullname + QStringLiteral(": the package archive is missing"), Cause::Missing);
        return;
    }
    kestu::removal::removeTree(folder);  // what an interrupted job left; a link there goes as a link
    kestu::archive::Options o;
    o.cancel = cancelFlag;
    o.allowLinks = false;      // a package archive holds plain files only
    o.skipUnsafeNames = true;  // such entries are left out, the rest is unpacked
    std::shared_ptr<Warnings> w = warnings;
    o.warning = [w](const QString &line) { w->add(line); };
    // Only what a package holds reaches the package folder, where it would stay for good.
    const QString name = unitName.text(), fullname = unitFullname;
    runStep(
        [zip, folder, o, name, fullname, w]() mutable {
            o.skip = kestu::pkg::packageEntryFilter(zip, name, [w, fullname](const QString &entry) {
                w->add(QStringLiteral("Skipped ") + entry + QStringLiteral(" of ") + fullname
                       + QStringLiteral(": not part of a package"));
            });
            return kestu::archive::unzip(zip, folder, o);
        },
        &PackageUnit::onUnzipped);
}

bool PackageUnit::stepSucceeded(const kestu::archive::Outcome &o, Stage stage, const QString &failure)
{
    if (o.status == kestu::archive::Status::Cancelled || cancelRequested()) {
        end(Status::Cancelled, stage);
        return false;
    }
    if (!o.ok()) {
        fail(stage, failure, o.unopened ? Cause::Unopened : Cause::Other);
        return false;
    }
    return true;
}

void PackageUnit::onUnzipped(const kestu::archive::Outcome &o)
{
    QFile::remove(kestu::pkg::packageArchive(unitName));
    if (!stepSucceeded(o, Stage::Unzip, unitFullname + QStringLiteral(": ") + o.message()))
        return;
    result.descriptor = kestu::readJsonObjectFile(kestu::paths::descriptorIn(kestu::pkg::stagingFolder(unitName)));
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
    const QString tar = kestu::pkg::packageTarball(unitName);
    if (!QFileInfo(tar).isFile()) {
        fail(Stage::Tarball,
             unitFullname + QStringLiteral(": the package holds no ") + unitName.text() + QStringLiteral(".tar.gz"));
        return;
    }
    result.stage = Stage::Untar;
    // The descriptor that came with the package decides where it unpacks.
    const kestu::PackageDescriptor descriptor(result.descriptor);
    QString why;
    result.folder = kestu::pkg::appFolder(unitName, descriptor.json(), &why);
    if (result.folder.isEmpty()) {
        fail(Stage::Untar, why);
        return;
    }
    // A fresh folder beside the target: the installed copy stays untouched until the
    // unit is whole.
    stage = kestu::paths::newCopyOf(QDir::cleanPath(result.folder));
    QString error;
    if (!journal->addScratch(stage, &error) || !kestu::removal::removeTree(stage).gone || !QDir().mkpath(stage)) {
        fail(Stage::Untar, error.isEmpty() ? QStringLiteral("could not create ") + stage : error);
        return;
    }
    space = qMax<qint64>(0, descriptor.space());
    emit unpackStarted(space);

    kestu::archive::Options o;
    o.cancel = cancelFlag;
    o.skipUnsafeNames = true;
    if (opt.update) {
        // What the installed copy keeps: its configuration, its data. Left out of the
        // staged tree, they stay when it takes the old folder's place.
        const QStringList excludes = descriptor.upgradeExcludes();
        if (!excludes.isEmpty())
            o.skip = [excludes](const QString &entry) { return kestu::pkg::excluded(entry, excludes); };
    }
    std::shared_ptr<Warnings> w = warnings;
    o.warning = [w](const QString &line) { w->add(line); };
    // The count reaches the unit on its own thread; the pool never touches the unit.
    const std::shared_ptr<kestu::Relay> toUnit = relay;
    PackageUnit *self = this;
    o.byteProgress = [toUnit, self](qint64 done, qint64, const QString &) {
        toUnit->latest([self, done]() {
            if (self->isRunning() && self->watcher)
                emit self->unpackProgress(done, self->space);
        });
    };
    const QString target = stage;
    runStep([tar, target, o]() { return kestu::archive::untar(tar, target, o); }, &PackageUnit::onUntarred);
}

void PackageUnit::onUntarred(const kestu::archive::Outcome &o)
{
    QFile::remove(kestu::pkg::packageTarball(unitName));
    if (!stepSucceeded(o, Stage::Untar, o.message()))
        return;
    place();
}

// The staged folder takes the place of the app folder (what the old one holds and the
// new one lacks comes along), then the descriptor and scripts join the package folder.
void PackageUnit::place()
{
    result.stage = Stage::Place;
    const QString folder = QDir::cleanPath(result.folder);
    const QString packages = kestu::pkg::packageFolder(unitName);
    QString error;
    using J = kestu::MoveJournal;
    if (!journal->planSwap(stage, folder, J::freePath(kestu::paths::oldCopyOf(folder)), &error) || !journal->run(&error)
        || !journal->planMerge(kestu::pkg::stagingFolder(unitName), packages, J::freePath(kestu::paths::oldCopyOf(packages)),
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
    QFile::remove(kestu::pkg::packageArchive(unitName));
    QFile::remove(kestu::pkg::packageTarball(unitName));
    kestu::removal::removeTree(kestu::pkg::stagingFolder(unitName));
    if (!stage.isEmpty())
        kestu::removal::removeTree(stage);
}

void PackageUnit::fail(Stage stage_, const QString &detail, Cause cause) { end(Status::Failed, stage_, detail, cause); }

void PackageUnit::end(Status status, Stage stage_, const QString &detail, Cause cause)
{
    if (!isRunning())
        return;
    if (transfer) {
        kestu::Download *d = transfer;
        transfer = nullptr;
        d->disconnect(this);
        d->cancel();  // it deletes itself once it has ended
    }
    if (status != Status::Done)
        removeLeftovers();
    result.status = status;
    result.stage = stage_;
    result.cause = cause;
    result.detail = detail;
    if (status == Status::Done)
        finish(kestu::JobOutcome::done());
    else if (status == Status::Cancelled)
        finish(kestu::JobOutcome::cancelledWith(detail));
    else
        finish(kestu::JobOutcome::failed(detail));
}

}  // namespace kestu

#include "moc_packageunit.cpp"
