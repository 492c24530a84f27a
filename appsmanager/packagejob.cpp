#include "appsmanager/packagejob.h"

#include "appsmanager/appstop.h"
#include "appsmanager/groupstate.h"
#include "appsmanager/jobrules.h"
#include "common/addresses.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/movejournal.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/timing.h"
#include "config/configcopies.h"
#include "config/installerphp.h"
#include "config/runtimes.h"
#include "config/templating.h"
#include "packages/packageunit.h"
#include "services/appcontrol.h"
#include "services/descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace kestu {

PackageJob::PackageJob(const Request &request, QObject *parent)
    : Job(parent), req(request), app(kestu::AppName::from(request.quorname))
{
}

PackageJob::~PackageJob()
{
    if (!isRunning())
        return;
    // The window went while the job ran: the unit's task stops at its next entry and is
    // awaited, then what the job did to the files and the running services is undone.
    delete current;
    current = nullptr;
    result.status = Status::Cancelled;
    result.message = failedLine();
    kestu::log(result.message);
    cleanUp();
}

bool PackageJob::isUpdate() const { return req.downloadType == QLatin1String("update"); }

QString PackageJob::failedLine() const
{
    return req.fullname + (isUpdate() ? QStringLiteral(" Update cancelled") : QStringLiteral(" Installation cancelled"));
}

QString PackageJob::failedText() const
{
    return isUpdate() ? QStringLiteral("Updation failed!") : QStringLiteral("Installation failed!");
}

QString PackageJob::failureLine(PackageUnit::Stage stage, PackageUnit::Cause cause, bool update, const QString &fullname)
{
    using Stage = PackageUnit::Stage;
    using Cause = PackageUnit::Cause;
    const QString failed = update ? QStringLiteral("Updation failed!") : QStringLiteral("Installation failed!");
    switch (stage) {
    case Stage::Prepare:
        return QStringLiteral("Installation failed!");
    case Stage::Download:
        // A full disk or a refused file is no network failure.
        return cause == Cause::Local ? QStringLiteral("Installation failed!")
                                     : QStringLiteral("Internet connection could not be established!");
    case Stage::Unzip:
        if (cause == Cause::Missing)
            return update ? QStringLiteral("Update failed!") : QStringLiteral("Installation failed!");
        return failed;  // no tarball came out of it
    case Stage::Accept:
        return QStringLiteral("Update failed");
    case Stage::Tarball:
        return failed;
    case Stage::Untar:
        if (cause == Cause::Unopened)
            return QStringLiteral("Failed to unzip!");
        return fullname + QStringLiteral(" ") + failed;
    case Stage::Place:
        return fullname + QStringLiteral(" ") + failed;
    }
    return failed;
}

PackageJob::Unit PackageJob::appUnit() const { return Unit{*app, req.aid, req.fullname, true}; }

void PackageJob::run()
{
    // A name that is no folder name is refused when the journal would open, before any unit.
    if (app)
        unit = appUnit();
    stopRunningCopy();
}

void PackageJob::stop()
{
    if (current) {
        current->cancel();  // its end ends the job
        return;
    }
    kestu::log(failedLine());
    end(Status::Cancelled, failedLine());
}

// ---- stopping the running copy ----

void PackageJob::stopRunningCopy()
{
    stopper = new AppStop(req.quorname, this);
    connect(stopper, &AppStop::done, this, [this]() {
        result.stopped = stopper->stopped();
        if (isRunning())
            downloadUnit();
    });
    stopper->start();
}

// ---- download, unzip, untar of the app or one library ----

void PackageJob::downloadUnit()
{
    if (!openJournal())
        return;
    delete current;
    current = new PackageUnit(unit->name, unit->fullname, journal.get(), this);
    // The app of an update says so; its libraries download as for an install.
    const QString text = unit->fullname
                         + (isUpdate() && unit->isApp ? QStringLiteral(" Updating...") : QStringLiteral(" Downloading..."));
    barText.clear();
    emit progress(text, 0, 0);
    connect(current, &PackageUnit::downloadProgress, this, [this, text](qint64 received, qint64 total) {
        emit progress(text + QStringLiteral(" %p%"), received, total);
    });
    connect(current, &PackageUnit::unpackStarted, this, [this](qint64 space) {
        if (isUpdate() && !watcherEmptied) {
            // The configuration copies change under the watcher once the unit is put in
            // place; the rebuild after the registry write, or the end of a failed job,
            // arms it again.
            kestu::conf::unwatchAll();
            watcherEmptied = true;
        }
        unitSpace = space;
        barText = QStringLiteral("Unzipping ") + unit->fullname + QStringLiteral(" files... %p%");
        emit progress(barText, 0, unitSpace);
    });
    connect(current, &PackageUnit::unpackProgress, this, [this](qint64 done, qint64 space) {
        if (!barText.isEmpty())
            emit progress(barText, done, space);
    });
    connect(current, &PackageUnit::warning, this, [](const QString &line) { kestu::log(line); });
    connect(current, &PackageUnit::taskStarted, this, &PackageJob::taskStarted);
    connect(current, &PackageUnit::finished, this, &PackageJob::unitEnded);
    PackageUnit::Options o;
    o.url = QUrl(kestu::appDownloadUrl(unit->aid), QUrl::TolerantMode);
    o.update = isUpdate();
    if (isUpdate() && unit->isApp) {
        // The package must be what the catalogue offers before any installed file is touched.
        const QString version = req.version, mod = req.mod;
        o.accept = [version, mod](const QJsonObject &descriptor, QString *why) {
            return kestu::pkg::packageMatches(descriptor, version, mod, why);
        };
    }
    current->start(o);
}

void PackageJob::unitEnded()
{
    PackageUnit *u = current;
    if (!u || !isRunning())
        return;
    const PackageUnit::Outcome o = u->outcome();
    current = nullptr;
    u->deleteLater();
    barText.clear();
    switch (o.status) {
    case PackageUnit::Status::Running:
        return;
    case PackageUnit::Status::Cancelled:
        kestu::log(failedLine());
        end(Status::Cancelled, failedLine());
        return;
    case PackageUnit::Status::Failed:
        fail(failureLine(o.stage, o.cause, isUpdate(), unit->fullname), o.detail);
        return;
    case PackageUnit::Status::Done:
        break;
    }
    emit progress(QStringLiteral("Unzipping ") + unit->fullname + QStringLiteral(" files... %p%"), unitSpace, unitSpace);
    if (unit->isApp) {
        QStringList refused;
        const QJsonObject descriptor = kestu::PackageDescriptor::load(unit->name).json();
        for (const kestu::pkg::Library &lib : kestu::pkg::requiredLibraries(descriptor, req.downloadType, &refused))
            queue.append(Unit{lib.name, lib.aid, lib.fullname, false});
        for (const QString &name : refused)
            kestu::log(QStringLiteral("Refused the library name \"") + name + QStringLiteral("\" of ") + req.fullname);
    } else {
        result.unpacked.append(unit->name.text());
    }
    unitUnpacked();
}

// The next library that is missing or older, or the finishing once none is left.
void PackageJob::unitUnpacked()
{
    const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
    while (!queue.isEmpty()) {
        const Unit next = queue.takeFirst();
        if (!kestu::pkg::libraryNeeded(kestu::registry::read(), catalogue, next.name))
            continue;
        unit = next;
        downloadUnit();
        return;
    }
    result.unpacked.append(req.quorname);
    unit = appUnit();
    if (isUpdate())
        finishUpdate();
    else
        finishInstall();
}

// ---- finishing ----

namespace {

// The configuration part: the live file from the default copy, placeholders filled.
void setConfigFiles(const kestu::AppName &name);

// The configuration copies, then the configuration part.
void seedConfiguration(const kestu::AppName &name)
{
    if (kestu::conf::hasCopies(name))
        kestu::conf::makeCopies(name);
    setConfigFiles(name);
}

// What seeding may change, created or replaced: the copies' folder and the copies, the
// live file and every file whose placeholders are filled.
QStringList seedingTouches(const kestu::AppName &name)
{
    const kestu::PackageDescriptor d = kestu::PackageDescriptor::load(name);
    const kestu::pkg::ConfigPlan plan = kestu::pkg::configPlan(d.json());
    QStringList files{plan.removeFile, plan.copyTo};
    files += plan.fill;
    if (kestu::conf::hasCopies(name)) {
        const QString folder = kestu::appConfigFolder(name);
        files.append(folder);
        for (const QString &value : {d.restoreDefault(), d.restoreOriginal()})
            if (const QString file = kestu::restoreFileName(value); !file.isEmpty())
                files.append(folder + QLatin1Char('/') + file);
    }
    files.removeAll(QString());
    files.removeDuplicates();
    return files;
}

void setConfigFiles(const kestu::AppName &name)
{
    const kestu::pkg::ConfigPlan plan = kestu::pkg::configPlan(kestu::PackageDescriptor::load(name).json());
    for (const QString &refused : plan.refused)
        kestu::log(QStringLiteral("Refused the path ") + refused + QStringLiteral(" of ") + name.text()
                   + QStringLiteral(": it leaves the install root"));
    if (!plan.removeFile.isEmpty() && QFileInfo(plan.removeFile).isFile())
        QFile::remove(plan.removeFile);
    if (!plan.copyFrom.isEmpty() && QFileInfo(plan.copyFrom).isFile() && !QFileInfo::exists(plan.copyTo))
        QFile::copy(plan.copyFrom, plan.copyTo);
    for (const QString &file : plan.fill)
        if (QFileInfo(file).isFile())
            kestu::conf::fillTemplate(file);
}

}  // namespace

void PackageJob::finishInstall()
{
    const kestu::AppName &name = *app;
    if (!keepSeededFiles(name))
        return;
    seedConfiguration(name);

    const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
    const QJsonObject before = kestu::registry::read();
    const QString flag = kestu::registry::defaultFlagFor(before, req.group);
    QStringList aids;
    kestu::pkg::withInstalled(before, catalogue, result.unpacked, flag, &aids);
    if (aids.isEmpty()) {
        fail(req.fullname + QStringLiteral(" was not registered: the catalogue has no record of it"));
        return;
    }

    if (!recordRegistry(aids))
        return;

    QString error;
    const bool written = kestu::registry::update(
        [&](QJsonObject &apps) { apps = kestu::pkg::withInstalled(apps, catalogue, result.unpacked, flag); }, &error);
    if (!written) {
        fail(req.fullname + QStringLiteral(" was not registered: ") + error);
        return;
    }
    if (!commitJournal())
        return;
    // The rebuild that the write causes (once control is back in the event loop) starts
    // the stopped apps again.
    if (stopper)
        stopper->handOver();
    result.registryWritten = true;
    result.registeredAids = aids;
    result.registry = kestu::registry::read();

    // A PHP build that is now the default gets the default-PHP link; the record of which
    // build is the default, and the installer PHP, follow the registry as written.
    ::DefaultPhp = kestu::pkg::defaultPhpAid(result.registry);
    if (kestu::registry::isDefaultPhp(req.quorname))
        kestu::linkDefaultPhp();
    kestu::installerPhp() = kestu::chooseInstallerPhp(catalogue, result.registry, kestu::installerPhp());

    const QString script = kestu::pkg::packageFolder(name) + QStringLiteral("/install.php");
    if (QFileInfo(script).isFile())
        kestu::startInstallerPhpScript(script);

    end(Status::Done, QString());
    kestu::log(req.fullname + QStringLiteral(" Installed"));
}

void PackageJob::finishUpdate()
{
    const kestu::AppName &name = *app;
    if (!keepSeededFiles(name))
        return;
    seedConfiguration(name);

    // One write: the catalogue's version and revision for the app and each library the
    // update unpacked; a library new to this update gets a whole member.
    const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
    const QString flag = kestu::registry::defaultFlagFor(kestu::registry::read(), req.group);
    QStringList aids;
    kestu::pkg::withUpdated(kestu::registry::read(), catalogue, result.unpacked, flag, &aids);
    if (!recordRegistry(aids))
        return;
    QString error;
    const bool written = kestu::registry::update(
        [&](QJsonObject &apps) { apps = kestu::pkg::withUpdated(apps, catalogue, result.unpacked, flag, &aids); }, &error);
    if (!written) {
        fail(req.fullname + QStringLiteral(" Update failed: ") + error);
        return;
    }
    if (!commitJournal())
        return;
    result.registryWritten = true;
    result.registeredAids = aids;
    result.registry = kestu::registry::read();
    if (stopper)
        stopper->handOver();  // the rebuild that this write causes starts the stopped apps again

    ::DefaultPhp = kestu::pkg::defaultPhpAid(result.registry);
    if (kestu::registry::isDefaultPhp(req.quorname))
        kestu::linkDefaultPhp();
    const QString script = kestu::pkg::packageFolder(name) + QStringLiteral("/upgrade.php");
    if (QFileInfo(script).isFile())
        kestu::startInstallerPhpScript(script);
    if (req.group == QLatin1String("php"))
        kestu::linkInstallerPhp();

    end(Status::Done, QString());
    kestu::log(req.fullname + QStringLiteral(" Updated"));
}

// ---- the end of a job ----

void PackageJob::fail(const QString &line, const QString &detail)
{
    kestu::log(line);
    if (!detail.isEmpty())
        kestu::log(detail);
    end(Status::Failed, line);
}

void PackageJob::end(Status status, const QString &message)
{
    if (!isRunning())
        return;
    result.status = status;
    result.message = message;
    cleanUp();
    finish(status == Status::Done        ? kestu::JobOutcome::done()
           : status == Status::Cancelled ? kestu::JobOutcome::cancelledWith(message)
                                         : kestu::JobOutcome::failed(message));
}

void PackageJob::cleanUp()
{
    if (cleaned)
        return;
    cleaned = true;
    if (current) {
        PackageUnit *u = current;
        current = nullptr;
        u->disconnect(this);
        delete u;  // awaits its task; leaves no archive, tarball or staging folder
    }
    if (result.status == Status::Done) {
        if (stopper)
            stopper->handOver();
        return;
    }
    if (journal) {
        // Every unit put in place goes again, and what it replaced comes back.
        QStringList problems;
        if (!journal->undo(&problems))
            for (const QString &p : problems)
                kestu::log(QStringLiteral("Could not restore: ") + p);
        journal.reset();
    }
    // Nothing changed for the main window: what was stopped starts again, the names it
    // had not recorded go again, and the configuration watcher follows the active apps'
    // copies again.
    if (stopper)
        stopper->undo();
    kestu::conf::watchCopies(iApps);
}

// ---- the journal ----

bool PackageJob::openJournal()
{
    if (journal && journal->isOpen())
        return true;
    QString error;
    const QString failed = failureLine(PackageUnit::Stage::Prepare, PackageUnit::Cause::Other, isUpdate(), req.fullname);
    if (!app) {
        fail(failed, QStringLiteral("\"") + req.quorname + QStringLiteral("\" is not a folder name"));
        return false;
    }
    journal = std::make_unique<kestu::MoveJournal>(kestu::MoveJournal::folder() + QLatin1Char('/') + req.quorname
                                                   + QStringLiteral(".journal"));
    const QString undone = isUpdate() ? QStringLiteral("The interrupted update of ") + req.fullname
                                            + QStringLiteral(" was undone.")
                                      : QStringLiteral("The interrupted installation of ") + req.fullname
                                            + QStringLiteral(" was undone.");
    if (!journal->begin(undone, &error)) {
        journal.reset();
        fail(failed, error);
        return false;
    }
    return true;
}

// Seeding changes files in the app's folder after its files are in place: each is kept
// first, so an undo (now, or at the next start) gives back exactly what was there.
bool PackageJob::keepSeededFiles(const kestu::AppName &app)
{
    QString error;
    const QString holder = kestu::paths::newCopyOf(kestu::paths::dataFile(QStringLiteral("seeded-") + app.text()));
    if (journal->addScratch(holder, &error) && journal->keepFiles(seedingTouches(app), holder, &error))
        return true;
    fail(req.fullname + QStringLiteral(" ") + failedText(), error);
    return false;
}

bool PackageJob::recordRegistry(const QStringList &aids)
{
    QString error;
    if (journal->recordMembers(kestu::registry::path(), aids, &error))
        return true;
    fail(req.fullname + QStringLiteral(" ") + failedText(), error);
    return false;
}

bool PackageJob::commitJournal()
{
    QString error;
    if (!journal->commit(&error)) {
        // Without its done record the next start would undo the job: it is undone now
        // (registry members included) and fails, so the panel never says otherwise.
        fail(req.fullname + QStringLiteral(" ") + failedText(), error);
        return false;
    }
    // The replaced copy can be large: it goes on the pool; a kill before then leaves the
    // journal done, and the next start finishes the removal.
    journal->removeScratch();
    std::shared_ptr<kestu::MoveJournal> done(journal.release());
    QtConcurrent::run([done]() { done->finish(); });
    return true;
}

}  // namespace kestu

#include "moc_packagejob.cpp"
