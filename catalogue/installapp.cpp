/*
 * Runs the installer window: it fetches the auto-installer's address, builds a queue of rows and
 * installs them one at a time. Each row goes through download, then either startUnit (an app, then
 * its libraries) or downloadAutoInstaller and unzip, and ends in finishRow, which settles the
 * row's journal and queues the next. counter, current, lib, libQueue and rowInstalled describe the
 * row at work, so two rows cannot overlap. Once the queue is empty, appsInstalled writes the apps
 * file and closes. The closing flag makes late callbacks return without starting more work.
 */
#include "catalogue/installapp.h"

#include "catalogue/ui_installapp.h"
#include "common/addresses.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/movejournal.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/timing.h"
#include "common/treeremoval.h"
#include "common/waits.h"
#include "config/configcopies.h"
#include "packages/packagerules.h"
#include "packages/packageunit.h"
#include "widgets/modal.h"
#include "widgets/placement.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <climits>

int InstallApp::counter = 0;

namespace {

const qint64 kFeedMaxBytes = 1024 * 1024;

QString quorvellineFolder() { return kestu::paths::installerFolder(); }
QString quorvellineArchive() { return kestu::paths::installerArchive(); }

// A 64-bit value against a 64-bit maximum on a bar that counts in int: both are scaled
// down together until the maximum fits. An unknown or zero maximum shows the busy bar.
void setBar(QProgressBar *bar, qint64 value, qint64 maximum, const QString &format)
{
    if (maximum <= 0) {
        bar->setRange(0, 0);
    } else {
        // A maximum of 3221225472 is halved once to 1610612736, and a value of 1073741824 becomes
        // 536870912 with it, so the bar still shows a third.
        while (maximum > INT_MAX) {
            maximum >>= 1;
            value >>= 1;
        }
        bar->setRange(0, int(maximum));
        // The bound is needed because QProgressBar ignores a value outside its range, so a count
        // beyond the maximum would leave the bar where it was.
        bar->setValue(int(qBound<qint64>(0, value, maximum)));
    }
    bar->setFormat(format);
}

// A download that failed on the way offers to fetch it again; one that failed here (its
// file, a full disk) fails its row like any other step.
bool offersRetry(const kestu::PackageUnit::Outcome &o)
{
    return o.status == kestu::PackageUnit::Status::Failed && o.stage == kestu::PackageUnit::Stage::Download
           && o.cause != kestu::PackageUnit::Cause::Local;
}

void setIcon(QLabel *label, bool ok)
{
    label->setMovie(nullptr);
    label->setPixmap(QPixmap(ok ? QStringLiteral(":icons/images/download.png")
                                : QStringLiteral(":icons/images/download_fail.png")));
    label->setScaledContents(true);
    label->setFixedSize(15, 15);
}

}  // namespace

InstallApp::InstallApp(QWidget *parent) : QMainWindow(parent)
{
    // counter is static and so outlives a window; each new one has to start again at the first
    // row's icon.
    counter = 0;
    ui = new Ui_InstallApp;
    ui->setupUi(this);
    kestu::placeFixedCentred(this, 355, 280);
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->continueButton, &QPushButton::clicked, this, &InstallApp::installButtonHandle);
    connect(this, &InstallApp::updateDownloadProgress, this, &InstallApp::downloadProgress);
    connect(this, &InstallApp::unzippingSignal, this, &InstallApp::unZippingProgress);
    connect(this, &InstallApp::unzippingQuorvellineSignal, this, &InstallApp::unZippingProgressQuorvelline);
    connect(this, &InstallApp::updateLibDownloadProgress, this, &InstallApp::onUpdateLibProgress);
    quorvellineLink();
}

InstallApp::~InstallApp()
{
    // The order matters. The flag asks a running unpack to stop, and the relay is detached before
    // the wait because its queued calls hold a raw pointer to this window. The task and the unit
    // must both have ended before the journal is undone, since they may still be changing the
    // files it restores, and the unit also holds a raw pointer to that journal.
    cancelFlag->store(true);
    relay->detach();
    if (task)
        task->waitForFinished();
    delete unit;  // awaits its task
    unit = nullptr;
    endRowJournal(false);  // a row cut short leaves the files as they were
    delete ui;
}

// Calls then at once when the catalogue file exists, otherwise polls for it. The timer is a child
// of context, so then is not called if context is destroyed first.
void InstallApp::whenCatalogueReady(QObject *context, std::function<void()> then)
{
    if (QFileInfo::exists(kestu_apps_json)) {
        then();
        return;
    }
    // Looked for at each tick; after the last one the window opens without it.
    auto *tick = new QTimer(context);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(tick, &QTimer::timeout, context, [tick, ticks, then]() {
        // The count grows only on ticks that find no file. With a limit of 3, ticks 1 and 2 return
        // here and tick 3 goes on without the catalogue.
        if (!QFileInfo::exists(kestu_apps_json) && ++*ticks < kestu::timing::waitTickLimit)
            return;
        // Stopped before then() runs: deleteLater takes effect only later, and a nested event loop
        // inside then() could otherwise fire the timer again.
        tick->stop();
        tick->deleteLater();
        then();
    });
    tick->start(kestu::timing::waitTickMs);
}

QStringList InstallApp::queueFullNames() const
{
    QStringList names;
    for (const kestu::installer::Entry &e : queue)
        names.append(e.fullname);
    return names;
}

QVector<kestu::installer::Row> InstallApp::rows() const
{
    QVector<kestu::installer::Row> out;
    for (int i = 0; i < ui->rowCount; ++i)
        out.append({ui->fullNames[i], ui->names[i], ui->versions[i], ui->aids[i]});
    return out;
}

void InstallApp::installButtonHandle()
{
    ui->continueButton->setEnabled(false);
    download(false);
}

// ---- the auto-installer feed ----

void InstallApp::quorvellineLink()
{
    isDownloading = true;
    delete feed;
    kestu::Download::Options opt;
    opt.maxBytes = kFeedMaxBytes;
    feed = kestu::download({QUrl(kestu::installer::feedRequest(kestu::installerServiceBase())), QString(), opt}, this,
                           &InstallApp::quorOnReply);
}

void InstallApp::quorOnReply(const kestu::DownloadResult &reply)
{
    feed = nullptr;
    if (closing)
        return;
    const bool ok = reply.ok;
    const QString link = ok ? kestu::installer::feedLink(reply.body) : QString();
    const QString error = reply.error;
    // A reply alone is not enough: the address it carries must pass the check against the
    // service's own base URL before a download uses it.
    if (ok && kestu::installer::acceptableLink(QUrl(link), QUrl(kestu::installerServiceBase()))) {
        feedLink = link;
        buildDownloadQueue();
        return;
    }
    isDownloading = false;
    // Without an address the auto-installer cannot be fetched, so a retry asks the feed again.
    kestu::log(ok ? QStringLiteral("The auto-installer's update service gave no usable https address: \"") + link + "\""
                  : QStringLiteral("The auto-installer's update service could not be reached: ") + error);
    if (askRetry(QStringLiteral("Internet connection could not be established!!"),
                 QStringLiteral("Internet connection could not be established!!")))
        quorvellineLink();
    else
        giveUp();
}

void InstallApp::buildDownloadQueue()
{
    QDir().mkpath(quorvellineFolder());
    const QVector<kestu::installer::Entry> entries =
        kestu::installer::queue(rows(), QUrl(feedLink), [](const QString &aid) { return kestu::appDownloadUrl(aid); });
    queue += entries;
    // Entry k is shown in row k, the same position counter later uses for the icons. The loop
    // stops at the shorter of the two lists, so entries beyond the form's rows get no label.
    for (int k = 0; k < ui->rowCount && k < queue.size(); ++k) {
        const QString &version = queue[k].version;
        ui->nameLabels[k]->setText(queue[k].fullname);
        ui->versionLabels[k]->setText(version == QLatin1String("Latest") ? version : "v" + version);
    }
    QDir().mkdir(kestu::paths::packagesFolder());
    QDir().mkdir(kestu::paths::appsFolder());
    ui->continueButton->setEnabled(true);
    isDownloading = false;
}

// ---- downloads ----

void InstallApp::showSpinner()
{
    // Entries beyond the icons still install; they only have no spinner to show.
    if (counter < 0 || counter >= ui->iconLabels.size())
        return;
    QLabel *icon = ui->iconLabels[counter];
    icon->setMovie(ui->spinner);
    ui->spinner->start();
}

// Each row (an app with its libraries, or the auto-installer) changes the files under a
// journal of its own: a failed row, a close or a kill leaves them as they were.
bool InstallApp::openRowJournal(const QString &name)
{
    // A retried download of the same row comes through here again and goes on with the journal
    // already open, so one undo covers the row's attempts.
    if (rowJournal && rowJournal->isOpen())
        return true;
    rowJournal = std::make_unique<kestu::MoveJournal>(kestu::MoveJournal::folder() + QLatin1Char('/') + name
                                                      + QStringLiteral(".journal"));
    QString error;
    if (rowJournal->begin(QStringLiteral("The interrupted installation of ") + current.fullname
                              + QStringLiteral(" was undone."),
                          &error))
        return true;
    // Without the reset, finishRow would try to undo a journal that had not begun.
    rowJournal.reset();
    kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
    kestu::log(error);
    return false;
}

bool InstallApp::endRowJournal(bool ok)
{
    if (!rowJournal)
        return ok;
    QString error;
    // The moves are made final by commit, and finish follows only when that worked. A failed
    // commit drops into the other branch and is undone like a failed row, and the false returned
    // tells finishRow not to count it.
    if (ok && rowJournal->commit(&error)) {
        rowJournal->finish();
    } else {
        // A row stands only once its done record is on disk: without it the next start
        // would undo what the window called installed.
        if (ok) {
            kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
            kestu::log(error);
            ok = false;
        }
        QStringList problems;
        if (!rowJournal->undo(&problems))
            for (const QString &p : problems)
                kestu::log(QStringLiteral("Could not restore: ") + p);
    }
    rowJournal.reset();
    return ok;
}

// With retry the row in current is fetched again under the same counter; without it the next entry
// is taken, and an empty queue means the run is over.
void InstallApp::download(bool retry)
{
    if (closing)
        return;
    isDownloading = true;
    if (!retry && queue.isEmpty()) {
        appsInstalled();
        return;
    }
    showSpinner();
    if (!retry) {
        current = queue.takeFirst();
    }
    if (current.kind == kestu::installer::Kind::AutoInstaller) {
        downloadAutoInstaller();
        return;
    }
    // The name did not make a valid folder name, so app is empty; this has to be ruled out before
    // *current.app is read below.
    if (!current.app) {
        kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
        kestu::log(QStringLiteral("\"") + current.name + QStringLiteral("\" is not a valid folder name"));
        finishRow(false);
        return;
    }
    if (!openRowJournal(current.name)) {
        finishRow(false);
        return;
    }
    setBar(ui->progressBar, 0, 100, QStringLiteral("Downloading ") + current.fullname + QStringLiteral("..."));
    startUnit(*current.app, current.fullname, current.url, false);
}

// The apps manager's own steps for one package; this window only shows and orders them.
void InstallApp::startUnit(const kestu::AppName &name, const QString &fullname, const QUrl &url, bool isLibrary)
{
    // The previous unit is dropped first, since unit tracks one package at a time. The new one
    // works under the row's journal by raw pointer, so the journal must stay open until the unit
    // has ended. Libraries differ from apps only in the progress signal and in the slot that takes
    // their end.
    delete unit;
    unit = new kestu::PackageUnit(name, fullname, rowJournal.get(), this);
    connect(unit, &kestu::PackageUnit::downloadProgress, this,
            isLibrary ? &InstallApp::updateLibDownloadProgress : &InstallApp::updateDownloadProgress);
    connect(unit, &kestu::PackageUnit::unpackStarted, this, [this, fullname](qint64 space) {
        setBar(ui->progressBar, 0, space, QStringLiteral("Unzipping ") + fullname + QStringLiteral(" files..."));
    });
    connect(unit, &kestu::PackageUnit::unpackProgress, this,
            [this, fullname](qint64 done, qint64 space) { emit unzippingSignal(done, fullname, space); });
    connect(unit, &kestu::PackageUnit::warning, this, [](const QString &line) { kestu::log(line); });
    connect(unit, &kestu::PackageUnit::finished, this, isLibrary ? &InstallApp::libUnitEnded : &InstallApp::appUnitEnded);
    kestu::PackageUnit::Options o;
    o.url = url;
    unit->start(o);
}

void InstallApp::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    setBar(ui->progressBar, bytesReceived, bytesTotal,
           QStringLiteral("Downloading ") + current.fullname + QStringLiteral("... %p%"));
}

bool InstallApp::askRetry(const QString &title, const QString &text)
{
    return kestu::modal::warning(this, title, text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

void InstallApp::giveUp()
{
    ui->continueButton->setEnabled(true);
    // Cleared before close() so that closeEvent accepts without asking. A journal still open from
    // the failed download is undone by the destructor.
    isDownloading = false;
    close();
    kestu::log(QStringLiteral("Restart your KESTU"));
}

// The unit's end, as this window tells it: Stands (*folder: where it went), Failed (its
// row is over, logged), or Asked: a failed download asked whether to fetch it again, and
// the answer has decided what follows.
InstallApp::UnitEnd InstallApp::takeUnitEnd(const QString &fullname, std::function<void()> retry, QString *folder)
{
    kestu::PackageUnit *u = unit;
    // Cleared before anything else: retry leads to startUnit, which deletes whatever unit points
    // to, and this one is still inside its finished signal.
    unit = nullptr;
    if (!u)
        return UnitEnd::Failed;
    const kestu::PackageUnit::Outcome o = u->outcome();
    // Deletion waits for the event loop, so u->name() further down is still valid.
    u->deleteLater();
    *folder = o.folder;
    if (o.status == kestu::PackageUnit::Status::Done)
        return UnitEnd::Stands;
    if (o.status == kestu::PackageUnit::Status::Cancelled || closing)
        return UnitEnd::Failed;
    using Stage = kestu::PackageUnit::Stage;
    if (offersRetry(o)) {
        // The flag is down while the box is open and goes up again if the retry starts. counter is
        // left alone, so the next attempt belongs to the same row.
        isDownloading = false;
        kestu::log(QStringLiteral("Internet connection could not be established!"));
        kestu::log(QStringLiteral("Downloading ") + fullname + QStringLiteral(" failed: ") + o.detail);
        if (counter < ui->iconLabels.size()) {
            ui->spinner->stop();
            setIcon(ui->iconLabels[counter], false);
        }
        if (askRetry(QStringLiteral("Download Failed!"), QStringLiteral("Download Failed!")))
            retry();
        else
            giveUp();
        return UnitEnd::Asked;
    }
    switch (o.stage) {
    case Stage::Prepare:
    case Stage::Download:  // its archive could not be written here
        kestu::log(fullname + QStringLiteral(" Installation failed!"));
        kestu::log(QStringLiteral("Could not create ") + kestu::pkg::packageArchive(u->name()) + QStringLiteral(": ")
                   + o.detail);
        break;
    case Stage::Tarball:
        kestu::log(QStringLiteral("Installation failed!"));
        kestu::log(o.detail);
        break;
    default:
        if (o.stage == Stage::Untar && o.cause == kestu::PackageUnit::Cause::Unopened)
            kestu::log(QStringLiteral("Failed to unzip!"));
        kestu::log(fullname + QStringLiteral(" Installation failed!"));
        kestu::log(o.detail);
        break;
    }
    return UnitEnd::Failed;
}

void InstallApp::appUnitEnded()
{
    if (closing)
        return;
    QString folder;
    const UnitEnd end = takeUnitEnd(current.fullname, [this]() { download(true); }, &folder);
    if (end == UnitEnd::Asked)
        return;  // the box decided: fetched again, or the window closes
    if (end == UnitEnd::Failed) {
        finishRow(false);
        return;
    }
    // Success is judged where the files went: the app folder, "install_path" included.
    appUnpacked = QFileInfo(folder).isDir();
    // This is called even when the folder is absent: checkDependencies sees appUnpacked and ends
    // the row as failed.
    checkDependencies(*current.app);
}

// ---- the auto-installer ----

void InstallApp::downloadAutoInstaller()
{
    const QString archivePath = quorvellineArchive();
    const QString folder = QFileInfo(archivePath).absolutePath();
    QDir().mkpath(folder);
    // The tests run left to right and stop at the first failure, so rowJournal is used only once
    // openRowJournal has made it. Both names are recorded before the download can create either
    // file.
    if (!QFileInfo(folder).isDir() || QFileInfo(archivePath).isDir() || !openRowJournal(current.name)
        || !rowJournal->addScratch(archivePath) || !rowJournal->addScratch(archivePath + QStringLiteral(".part"))) {
        kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
        kestu::log(QStringLiteral("Could not create ") + archivePath);
        finishRow(false);
        return;
    }
    setBar(ui->progressBar, 0, 100, QStringLiteral("Downloading ") + current.fullname + QStringLiteral("..."));
    delete entryDownload;
    entryDownload = kestu::download({current.url, archivePath, {}}, this, &InstallApp::onReply);
    connect(entryDownload, &kestu::Download::progress, this, &InstallApp::updateDownloadProgress);
}

// Three ends are possible: a complete archive goes on to unzip, a local fault fails the row, and a
// network fault asks the user. Retry passes through download(true), which finds the same current
// entry and comes back to downloadAutoInstaller.
void InstallApp::onReply(const kestu::DownloadResult &reply)
{
    entryDownload = nullptr;
    if (closing)
        return;
    const QString error = reply.error;
    const bool local = reply.failedLocally;
    if (reply.ok) {
        unzip();
        return;
    }
    if (local) {  // no network failure: the row fails as when its archive cannot be created
        kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
        kestu::log(QStringLiteral("Could not create ") + quorvellineArchive() + QStringLiteral(": ") + error);
        finishRow(false);
        return;
    }
    isDownloading = false;
    kestu::log(QStringLiteral("Internet connection could not be established!"));
    kestu::log(QStringLiteral("Downloading ") + current.fullname + QStringLiteral(" failed: ") + error);
    if (counter < ui->iconLabels.size()) {
        ui->spinner->stop();
        setIcon(ui->iconLabels[counter], false);
    }
    if (askRetry(QStringLiteral("Download Failed!"), QStringLiteral("Download Failed!")))
        download(true);
    else
        giveUp();
}

kestu::archive::Options InstallApp::unpackOptions() const
{
    kestu::archive::Options opt;
    // The flag is shared with the destructor and closeEvent, either of which can stop an unpack
    // that is already running.
    opt.cancel = cancelFlag;
    opt.skipUnsafeNames = true;
    return opt;
}

// Runs work away from the window and hands its outcome to the member function next. work must hold
// copies of what it needs rather than read the window. A result that arrives while closing is
// dropped, and the destructor then undoes the row.
void InstallApp::runTask(std::function<kestu::archive::Outcome()> work, Next next)
{
    task = kestu::runThenCallback(this, std::move(work), [this, next](const kestu::archive::Outcome &o) {
        task = nullptr;
        if (!closing)
            (this->*next)(o);
    });
}

// The auto-installer unpacks beside its folder, which it then replaces whole.
void InstallApp::unzip()
{
    const QString zip = quorvellineArchive();
    const QString target = kestu::paths::newCopyOf(quorvellineFolder());
    // What an interrupted run left, or a link: gone without following anything.
    kestu::removal::removeTree(target);
    // Recorded before anything is unpacked, so an undo knows of a half-filled folder. A failure
    // goes through quorvellineUnzipped as an unpack failure would, so the archive is removed and
    // the row ended in one place.
    if (!rowJournal->addScratch(target)) {
        quorvellineUnzipped(kestu::archive::Outcome{kestu::archive::Status::Failed, QString(), QStringLiteral("cannot record ") + target});
        return;
    }
    // Copied because the progress callback runs on the pool and must not read current.
    const QString fullname = current.fullname;
    kestu::archive::Options opt = unpackOptions();
    // The count reaches the window on its own thread; the pool never touches the window.
    const std::shared_ptr<kestu::Relay> toWindow = relay;
    InstallApp *self = this;
    opt.progress = [toWindow, self, fullname](qint64 done, qint64 total, const QString &) {
        toWindow->latest([self, done, fullname, total]() { emit self->unzippingQuorvellineSignal(done, fullname, total); });
    };
    runTask([zip, target, opt]() { return kestu::archive::unzip(zip, target, opt); }, &InstallApp::quorvellineUnzipped);
}

void InstallApp::unZippingProgressQuorvelline(qint64 done, const QString &name, qint64 count)
{
    setBar(ui->progressBar, done, count, QStringLiteral("Unzipping ") + name + QStringLiteral(" files... %p%"));
}

void InstallApp::quorvellineUnzipped(const kestu::archive::Outcome &o)
{
    QFile::remove(quorvellineArchive());
    kestu::archive::Outcome placed = o;
    if (o.ok()) {
        const QString folder = quorvellineFolder();
        const QString aside = kestu::paths::oldCopyOf(folder);
        QString error;
        // A link at the aside's name is nobody's copy: it goes as a link.
        if (QFileInfo(aside).isSymLink() && !kestu::removal::removeTree(aside).gone)
            error = QStringLiteral("cannot remove the link at ") + aside;
        // planSwap is given the new copy, the live folder and the place for the old one, and run
        // moves only after the plan is accepted. An error in either turns placed into a failure,
        // so finishRow(false) undoes the journal instead of committing it.
        if (!error.isEmpty() || !rowJournal->planSwap(kestu::paths::newCopyOf(folder), folder, aside, &error)
            || !rowJournal->run(&error))
            placed = kestu::archive::Outcome{kestu::archive::Status::Failed, QString(), error};
    }
    if (!placed.ok()) {
        kestu::log(current.fullname + QStringLiteral(" Installation failed!"));
        kestu::log(placed.message());
    }
    finishRow(placed.ok());
}

void InstallApp::unZippingProgress(qint64 done, const QString &fullname, qint64 count)
{
    setBar(ui->progressBar, done, count, QStringLiteral("Unzipping ") + fullname + QStringLiteral(" files... %p%"));
}

// ---- libraries ----

void InstallApp::checkDependencies(const kestu::AppName &name)
{
    libFailed = false;
    // An earlier row may have left entries here: if the first of three libraries failed, the other
    // two were not taken off.
    libQueue.clear();
    if (!appUnpacked) {  // its libraries would serve nothing
        finishApp();
        return;
    }
    QStringList refused;
    const QJsonObject descriptor = kestu::readJsonObjectFile(kestu::paths::descriptorIn(kestu::pkg::packageFolder(name)));
    for (const kestu::pkg::Library &l : kestu::pkg::requiredLibraries(descriptor, QStringLiteral("install"), &refused)) {
        kestu::installer::Entry e;
        e.fullname = l.fullname;
        e.name = l.name.text();
        e.app = l.name;
        e.aid = l.aid;
        e.url = QUrl(kestu::appDownloadUrl(l.aid), QUrl::TolerantMode);
        libQueue.append(e);
    }
    // One refused name is enough to fail the row: libFailed makes downloadDependencies go straight
    // to finishApp, and the libraries already queued are not fetched.
    for (const QString &r : refused) {
        kestu::log(current.fullname + QStringLiteral(": refused the library folder name \"") + r + "\"");
        libFailed = true;
    }
    downloadDependencies(false);
}

void InstallApp::downloadDependencies(bool retry)
{
    if (closing)
        return;
    isDownloading = true;
    if (!retry) {
        // One failed library fails the row: the rest would serve nothing.
        if (libQueue.isEmpty() || libFailed) {
            finishApp();
            return;
        }
        // Kept in lib so that a retry, which skips this block, fetches the same library again.
        lib = libQueue.takeFirst();
    }
    setBar(ui->progressBar, 0, 100, lib.fullname + QStringLiteral(" Downloading..."));
    // The library shares the journal opened for its app, so a failure undoes the app and the
    // libraries before it as well.
    startUnit(*lib.app, lib.fullname, lib.url, true);
}

void InstallApp::onUpdateLibProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    setBar(ui->progressBar, bytesReceived, bytesTotal, lib.fullname + QStringLiteral(" Downloading... %p%"));
}

void InstallApp::libUnitEnded()
{
    if (closing)
        return;
    QString folder;
    const UnitEnd end = takeUnitEnd(lib.fullname, [this]() { downloadDependencies(true); }, &folder);
    if (end == UnitEnd::Asked)
        return;
    libraryDone(end == UnitEnd::Stands && QFileInfo(folder).isDir());
}

void InstallApp::libraryDone(bool ok)
{
    if (ok) {
        // Held back in rowInstalled until finishRow knows that the whole row stands.
        rowInstalled.append({lib.name, lib.aid});
    } else {
        libFailed = true;
    }
    downloadDependencies(false);
}

// ---- rows ----

void InstallApp::finishApp()
{
    // The app counts only with every library it needs.
    const bool ok = appUnpacked && !libFailed;
    if (ok) {
        rowInstalled.append({current.name, current.aid});
        if (kestu::conf::hasCopies(*current.app))
            kestu::conf::makeCopies(*current.app);
    }
    finishRow(ok);
}

void InstallApp::finishRow(bool ok)
{
    // The journal has the last word: a commit that fails turns a good row into a failed one, so
    // installed and the icon are settled after this.
    ok = endRowJournal(ok);
    if (ok) {
        installed += rowInstalled;
    }
    rowInstalled.clear();
    ui->spinner->stop();
    if (counter >= 0 && counter < ui->iconLabels.size())
        setIcon(ui->iconLabels[counter], ok);
    // Advanced after the icon is set, in step with the queue: entry 0 uses icon 0, entry 1 icon 1.
    ++counter;
    appUnpacked = false;
    // From the event loop, so a run of failing rows does not nest calls.
    QMetaObject::invokeMethod(this, [this]() { download(false); }, Qt::QueuedConnection);
}

// ---- the end ----

void InstallApp::appsInstalled()
{
    QFile::remove(quorvellineArchive());
    writeToApps();
    ui->continueButton->setEnabled(true);
    isDownloading = false;
    close();
}

void InstallApp::writeToApps()
{
    const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
    // The entries are built from the catalogue, so without it the existing apps file and run1.txt
    // are both left as they are.
    if (catalogue.isEmpty()) {
        kestu::log(QStringLiteral("The apps catalogue is missing: the apps file was not written"));
        return;
    }
    QString error;
    if (!kestu::registry::write(kestu::installer::registryFor(installed, catalogue), &error)) {
        kestu::log(QStringLiteral("Could not write the apps file: ") + error);
        return;
    }
    QStringList missing = kestu::installer::notInstalled(rows(), installed);
    // The auto-installer's row adds nothing to installed, so it is judged by a file on disk
    // instead.
    if (!QFileInfo::exists(kestu::paths::installerFile(QStringLiteral("enduser/index.php"))))
        missing.append(kestu::installer::autoInstallerRow().fullname);
    if (missing.isEmpty()) {
        // The file is removed only when nothing is missing; while it remains, the first run counts
        // as unfinished.
        QFile::remove(kestu::paths::dataFile(QStringLiteral("run1.txt")));
        return;
    }
    kestu::log(QStringLiteral("Not installed: ") + missing.join(QStringLiteral(", "))
               + QStringLiteral(". The installer opens again to finish the first run."));
}

void InstallApp::closeEvent(QCloseEvent *event)
{
    if (!isDownloading) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer =
        kestu::modal::question(this, tr("Downloading is in progress."),
                               QStringLiteral("If you close downloaded data will be lost. Do you want to close?"));
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Raised before the cancels, because a cancelled request may still call back and the slots
    // return at once when they see it.
    closing = true;
    isDownloading = false;
    cancelFlag->store(true);
    counter = 0;
    for (kestu::Download *d : {feed.data(), entryDownload.data()})
        if (d)
            d->cancel();
    if (unit)
        unit->cancel();
    // Accepting leads to deletion, and the destructor then waits for the running work and undoes
    // the row's journal.
    event->accept();
}

#include "moc_installapp.cpp"
