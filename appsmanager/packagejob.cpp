#include "appsmanager/packagejob.h"

#include "appsmanager/apps.h"
#include "appsmanager/appstop.h"
#include "appsmanager/jobrules.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/registry.h"
#include "common/timing.h"
#include "config/runtimes.h"
#include "kestu.h"
#include "services/appcontrol.h"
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

void PackageJob::Warnings::add(const QString &line)
{
    QMutexLocker l(&lock);
    if (lines.size() < 20)
        lines.append(line);
}

QStringList PackageJob::Warnings::take()
{
    QMutexLocker l(&lock);
    QStringList out;
    out.swap(lines);
    return out;
}

PackageJob::PackageJob(const Request &request, Flag busyFlag, QObject *parent)
    : QObject(parent), req(request), busy(std::move(busyFlag))
{
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, &PackageJob::tick);
}

PackageJob::~PackageJob()
{
    if (!isRunning())
        return;
    // The window went while the job ran: stop the task at its next entry and wait for it,
    // then undo what the job did to the running services.
    cancelFlag->store(true);
    if (watcher)
        watcher->waitForFinished();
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

void PackageJob::start()
{
    if (started)
        return;
    started = true;
    ticker.start();
    unit = Unit{req.quorname, req.aid, req.fullname, true};
    stopRunningCopy();
}

void PackageJob::cancel()
{
    if (!isRunning())
        return;
    cancelFlag->store(true);
    if (watcher)
        return;  // the task stops at its next entry; its handler ends the job
    if (download) {
        download->cancel();  // its finished handler ends the job
        return;
    }
    kestu::log(failedLine());
    end(Status::Cancelled, failedLine());
}

bool PackageJob::checkBusy()
{
    if (busy && !busy->load() && isRunning())
        cancel();
    return isRunning();
}

void PackageJob::tick()
{
    if (!checkBusy())
        return;
    if (watcher && !barText.isEmpty())
        emit progress(barText, counters->bytes.load(), unitSpace);
}

// ---- stopping the running copy ----

void PackageJob::stopRunningCopy()
{
    stopper = new AppStop(req.quorname, this);
    connect(stopper, &AppStop::done, this, [this]() {
        result.stopped = stopper->stopped();
        if (checkBusy())
            downloadUnit();
    });
    stopper->start();
}

// ---- download, unzip, untar of the app or one library ----

void PackageJob::downloadUnit()
{
    const QString folder = pkg::packageFolder(unit.name);
    if (folder.isEmpty()) {
        fail(failedText(), QStringLiteral("\"") + unit.name + QStringLiteral("\" is not a folder name"));
        return;
    }
    if (!QDir().mkpath(folder)) {
        fail(failedText(), QStringLiteral("could not create ") + folder);
        return;
    }
    const QString zip = pkg::packageArchive(unit.name);
    QFile::remove(zip);

    const QString text = unit.fullname + QStringLiteral(" Downloading...");
    barText.clear();
    emit progress(text, 0, 0);

    auto *d = new Download(this);
    download = d;
    connect(d, &Download::progress, this, [this, text](qint64 received, qint64 total) {
        if (checkBusy())
            emit progress(text + QStringLiteral(" %p%"), received, total > 0 ? total : 0);
    });
    connect(d, &Download::finished, this, [this, d](bool ok) {
        d->deleteLater();
        if (download == d)
            download = nullptr;
        if (!isRunning())
            return;
        if (ok && !cancelFlag->load()) {
            unzipUnit();
            return;
        }
        QFile::remove(pkg::packageArchive(unit.name));
        if (d->cancelled() || cancelFlag->load()) {
            kestu::log(failedLine());
            end(Status::Cancelled, failedLine());
            return;
        }
        fail(QStringLiteral("Internet connection could not be established!"), d->errorString());
    });
    d->toFile(QUrl(Kestu::getAppDownloadUrl(unit.aid), QUrl::TolerantMode), zip, Download::Options());
}

void PackageJob::runTask(std::function<archive::Outcome()> task, void (PackageJob::*next)(const archive::Outcome &))
{
    auto *w = new QFutureWatcher<archive::Outcome>(this);
    watcher = w;
    connect(w, &QFutureWatcherBase::finished, this, [this, w, next]() {
        const archive::Outcome o = w->result();
        w->deleteLater();
        if (watcher == w)
            watcher = nullptr;
        for (const QString &line : warnings->take())
            kestu::log(line);
        if (isRunning())
            (this->*next)(o);
    });
    w->setFuture(QtConcurrent::run(std::move(task)));
    emit taskStarted(w);
}

void PackageJob::unzipUnit()
{
    const QString zip = pkg::packageArchive(unit.name);
    const QString folder = pkg::stagingFolder(unit.name);
    QDir(folder).removeRecursively();  // what an interrupted job left
    archive::Options opt;
    opt.cancel = cancelFlag;
    opt.allowLinks = false;       // a package archive holds plain files only
    opt.skipUnsafeNames = true;   // such entries are left out, the rest is unpacked
    std::shared_ptr<Warnings> w = warnings;
    opt.warning = [w](const QString &line) { w->add(line); };
    Flag b = busy;
    archive::CancelFlag c = cancelFlag;
    opt.progress = [b, c](qint64, qint64, const QString &) {
        if (b && !b->load())
            c->store(true);
    };
    // Only what a package holds reaches the package folder, where it would stay for good.
    const QString name = unit.name;
    const QString fullname = unit.fullname;
    runTask(
        [zip, folder, opt, name, fullname, w]() mutable {
            opt.skip = pkg::packageEntryFilter(zip, name, [w, fullname](const QString &entry) {
                w->add(QStringLiteral("Skipped ") + entry + QStringLiteral(" of ") + fullname
                       + QStringLiteral(": not part of a package"));
            });
            return archive::unzip(zip, folder, opt);
        },
        &PackageJob::onUnzipped);
}

void PackageJob::onUnzipped(const archive::Outcome &o)
{
    QFile::remove(pkg::packageArchive(unit.name));
    if (o.status == archive::Status::Cancelled || cancelFlag->load()) {
        kestu::log(failedLine());
        end(Status::Cancelled, failedLine());
        return;
    }
    if (!o.ok()) {
        fail(failedText(), unit.fullname + QStringLiteral(": ") + o.message());
        return;
    }
    if (isUpdate() && unit.isApp) {
        // The package must be what the catalogue offers before any installed file is touched.
        QString why;
        const QJsonObject incoming =
            kestu::readJsonObjectFile(pkg::stagingFolder(unit.name) + QStringLiteral("/info.json"));
        if (!pkg::packageMatches(incoming, req.version, req.mod, &why)) {
            fail(QStringLiteral("Update failed"), req.fullname + QStringLiteral(": ") + why);
            return;
        }
    }
    untarUnit();
}

void PackageJob::untarUnit()
{
    const QString tar = pkg::packageTarball(unit.name);
    if (!QFileInfo(tar).isFile()) {
        fail(failedText(),
             unit.fullname + QStringLiteral(": the package holds no ") + unit.name + QStringLiteral(".tar.gz"));
        return;
    }
    // The descriptor that came with the package decides where it unpacks.
    const kestu::PackageDescriptor descriptor(
        kestu::readJsonObjectFile(pkg::stagingFolder(unit.name) + QStringLiteral("/info.json")));
    QString why;
    unitFolder = pkg::appFolder(unit.name, descriptor.json(), &why);
    if (unitFolder.isEmpty()) {
        fail(unit.fullname + QStringLiteral(" ") + failedText(), why);
        return;
    }
    if (!QDir().mkpath(unitFolder)) {
        fail(unit.fullname + QStringLiteral(" ") + failedText(), QStringLiteral("could not create ") + unitFolder);
        return;
    }
    unitSpace = qMax<qint64>(0, descriptor.space());
    counters->bytes.store(0);
    barText = QStringLiteral("Unzipping ") + unit.fullname + QStringLiteral(" files... %p%");
    emit progress(barText, 0, unitSpace);

    archive::Options opt;
    opt.cancel = cancelFlag;
    opt.skipUnsafeNames = true;
    if (isUpdate()) {
        // What the installed copy keeps: its configuration, its data.
        const QStringList excludes = descriptor.upgradeExcludes();
        if (!excludes.isEmpty())
            opt.skip = [excludes](const QString &entry) { return pkg::excluded(entry, excludes); };
        if (!watcherEmptied) {
            // The configuration copies change under the watcher; the rebuild after the
            // registry write, or the end of a failed job, arms it again.
            Kestu::stop();
            watcherEmptied = true;
        }
    }
    std::shared_ptr<Warnings> w = warnings;
    opt.warning = [w](const QString &line) { w->add(line); };
    Flag b = busy;
    archive::CancelFlag c = cancelFlag;
    std::shared_ptr<Counters> n = counters;
    opt.byteProgress = [b, c, n](qint64 done, qint64, const QString &) {
        n->bytes.store(done);
        if (b && !b->load())
            c->store(true);  // the window is closing: stop before the next entry
    };
    const QString target = unitFolder;
    runTask([tar, target, opt]() { return archive::untar(tar, target, opt); }, &PackageJob::onUntarred);
}

void PackageJob::onUntarred(const archive::Outcome &o)
{
    barText.clear();
    QFile::remove(pkg::packageTarball(unit.name));
    if (o.status == archive::Status::Cancelled || cancelFlag->load()) {
        kestu::log(failedLine());
        end(Status::Cancelled, failedLine());
        return;
    }
    if (!o.ok()) {
        fail(unit.fullname + QStringLiteral(" ") + failedText(), o.message());
        return;
    }
    QString error;
    if (!pkg::moveInto(pkg::stagingFolder(unit.name), pkg::packageFolder(unit.name), &error)) {
        fail(unit.fullname + QStringLiteral(" ") + failedText(), error);
        return;
    }
    emit progress(QStringLiteral("Unzipping ") + unit.fullname + QStringLiteral(" files... %p%"), unitSpace, unitSpace);
    if (unit.isApp) {
        QStringList refused;
        const QJsonObject descriptor = kestu::PackageDescriptor::load(unit.name).json();
        for (const pkg::Library &lib : pkg::requiredLibraries(descriptor, req.downloadType, &refused))
            queue.append(Unit{lib.name, lib.aid, lib.fullname, false});
        for (const QString &name : refused)
            kestu::log(QStringLiteral("Refused the library name \"") + name + QStringLiteral("\" of ") + req.fullname);
    } else {
        result.unpacked.append(unit.name);
    }
    unitUnpacked();
}

// The next library that is missing or older, or the finishing once none is left.
void PackageJob::unitUnpacked()
{
    const QJsonObject catalogue = Kestu::getJsonObject(kestu_apps_json);
    while (!queue.isEmpty()) {
        const Unit next = queue.takeFirst();
        if (!pkg::libraryNeeded(registry::read(), catalogue, next.name))
            continue;
        unit = next;
        downloadUnit();
        return;
    }
    result.unpacked.append(req.quorname);
    unit = Unit{req.quorname, req.aid, req.fullname, true};
    if (isUpdate())
        finishUpdate();
    else
        finishInstall();
}

// ---- finishing ----

namespace {

// The configuration part: the live file from the default copy, placeholders filled.
void setConfigFiles(const QString &name);

// The configuration copies, then the configuration part. Only a package with copies has any
// to seed (a web app unpacked under the web root has no app folder of its own to keep them in).
void seedConfiguration(const QString &name)
{
    if (kestu::PackageDescriptor::load(name).json().contains(QStringLiteral("restore")))
        Kestu::checkConf(name);
    setConfigFiles(name);
}

void setConfigFiles(const QString &name)
{
    const pkg::ConfigPlan plan = pkg::configPlan(kestu::PackageDescriptor::load(name).json());
    for (const QString &refused : plan.refused)
        kestu::log(QStringLiteral("Refused the path ") + refused + QStringLiteral(" of ") + name
                   + QStringLiteral(": it leaves the install root"));
    if (!plan.removeFile.isEmpty() && QFileInfo(plan.removeFile).isFile())
        QFile::remove(plan.removeFile);
    if (!plan.copyFrom.isEmpty() && QFileInfo(plan.copyFrom).isFile() && !QFileInfo::exists(plan.copyTo))
        QFile::copy(plan.copyFrom, plan.copyTo);
    for (const QString &file : plan.fill)
        if (QFileInfo(file).isFile())
            Kestu::change(file);
}

}  // namespace

void PackageJob::finishInstall()
{
    const QString app = req.quorname;
    seedConfiguration(app);

    const QJsonObject catalogue = Kestu::getJsonObject(kestu_apps_json);
    const QJsonObject before = registry::read();
    const QString flag = registry::defaultFlagFor(before, req.group);
    QStringList aids;
    pkg::withInstalled(before, catalogue, result.unpacked, flag, &aids);
    if (aids.isEmpty()) {
        fail(req.fullname + QStringLiteral(" was not registered: the catalogue has no record of it"));
        return;
    }

    // The rebuild that this write causes starts the stopped apps again.
    if (stopper)
        stopper->handOver();

    QString error;
    const bool written = registry::update(
        [&](QJsonObject &apps) { apps = pkg::withInstalled(apps, catalogue, result.unpacked, flag); }, &error);
    if (!written) {
        fail(req.fullname + QStringLiteral(" was not registered: ") + error);
        return;
    }
    result.registryWritten = true;
    result.registeredAids = aids;
    result.registry = registry::read();

    // A PHP build that is now the default gets the default-PHP link; the record of which
    // build is the default, and the installer PHP, follow the registry as written.
    DefaultPhp = pkg::defaultPhpAid(result.registry);
    if (Kestu::getDefaultPhp(app))
        Kestu::create_shortcut();
    Kestu::quorve_php = kestu::chooseInstallerPhp(catalogue, result.registry, Kestu::quorve_php);

    const QString script = pkg::packageFolder(app) + QStringLiteral("/install.php");
    if (QFileInfo(script).isFile())
        Kestu::startPhpScript(script);

    end(Status::Done, QString());
    kestu::log(req.fullname + QStringLiteral(" Installed"));
}

void PackageJob::finishUpdate()
{
    const QString app = req.quorname;
    seedConfiguration(app);

    // One write: the catalogue's version and revision for the app and each library the
    // update unpacked; a library new to this update gets a whole member.
    const QJsonObject catalogue = Kestu::getJsonObject(kestu_apps_json);
    const QString flag = registry::defaultFlagFor(registry::read(), req.group);
    QStringList aids;
    QString error;
    const bool written = registry::update(
        [&](QJsonObject &apps) { apps = pkg::withUpdated(apps, catalogue, result.unpacked, flag, &aids); }, &error);
    if (!written) {
        fail(req.fullname + QStringLiteral(" Update failed: ") + error);
        return;
    }
    result.registryWritten = true;
    result.registeredAids = aids;
    result.registry = registry::read();
    if (stopper)
        stopper->handOver();  // the rebuild that this write causes starts the stopped apps again

    DefaultPhp = pkg::defaultPhpAid(result.registry);
    if (Kestu::getDefaultPhp(app))
        Kestu::create_shortcut();
    const QString script = pkg::packageFolder(app) + QStringLiteral("/upgrade.php");
    if (QFileInfo(script).isFile())
        Kestu::startPhpScript(script);
    if (req.group == QLatin1String("php"))
        Kestu::create_quor_php();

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
    ticker.stop();
    cleanUp();
    emit finished();
}

void PackageJob::cleanUp()
{
    if (cleaned)
        return;
    cleaned = true;
    if (download) {
        Download *d = download;
        download = nullptr;
        d->disconnect(this);
        d->cancel();  // leaves no partial file
        d->deleteLater();
    }
    if (result.status == Status::Done) {
        if (stopper)
            stopper->handOver();
        return;
    }
    QFile::remove(pkg::packageArchive(unit.name));
    const QString staging = pkg::stagingFolder(unit.name);
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
    // Nothing changed for the main window: what was stopped starts again, the names it
    // had not recorded go again, and the configuration watcher follows the active apps'
    // copies again.
    if (stopper)
        stopper->undo();
    Kestu::watchConfigCopies(iApps);
}
