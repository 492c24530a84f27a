#include "catalogue/installapp.h"

#include "appsmanager/packagerules.h"
#include "catalogue/addresses.h"
#include "catalogue/ui_installapp.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/modal.h"
#include "common/names.h"
#include "common/registry.h"
#include "common/timing.h"
#include "common/waits.h"
#include "kestu.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <climits>

int InstallApp::counter = 0;

namespace {

const qint64 kFeedMaxBytes = 1024 * 1024;

QString quorvellineFolder() { return PATH + QStringLiteral("/kestu/quorvelline"); }
QString quorvellineArchive() { return quorvellineFolder() + QStringLiteral("/quorvelline.zip"); }

// A fresh install unzips straight into the package folder, the tarball with it.
QString packageTarball(const QString &name)
{
    const QString folder = pkg::packageFolder(name);
    return folder.isEmpty() ? folder : folder + "/" + name + QStringLiteral(".tar.gz");
}

// A 64-bit value against a 64-bit maximum on a bar that counts in int: both are scaled
// down together until the maximum fits. An unknown or zero maximum shows the busy bar.
void setBar(QProgressBar *bar, qint64 value, qint64 maximum, const QString &format)
{
    if (maximum <= 0) {
        bar->setRange(0, 0);
    } else {
        while (maximum > INT_MAX) {
            maximum >>= 1;
            value >>= 1;
        }
        bar->setRange(0, int(maximum));
        bar->setValue(int(qBound<qint64>(0, value, maximum)));
    }
    bar->setFormat(format);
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
    counter = 0;
    ui = new Ui_InstallApp;
    waitForCatalogue();
    ui->setupUi(this);
    Kestu::windowsize(355, 280, this);
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->continueButton, &QPushButton::clicked, this, &InstallApp::installButtonHandle);
    connect(this, &InstallApp::updateDownloadProgress, this, &InstallApp::downloadProgress);
    connect(this, &InstallApp::unzippingSignal, this, &InstallApp::unZippingProgress);
    connect(this, &InstallApp::unzippingQuorvellineSignal, this, &InstallApp::unZippingProgressQuorvelline);
    connect(this, &InstallApp::updateLibDownloadProgress, this, &InstallApp::onUpdateLibProgress);
    connect(&taskWatcher, &QFutureWatcher<archive::Outcome>::finished, this, [this]() {
        const Next next = afterTask;
        afterTask = nullptr;
        if (closing || !next)
            return;
        (this->*next)(taskWatcher.result());
    });
    quorvellineLink();
}

InstallApp::~InstallApp()
{
    cancelFlag->store(true);
    taskWatcher.waitForFinished();
    delete ui;
}

void InstallApp::waitForCatalogue()
{
    if (QFileInfo::exists(kestu_apps_json))
        return;
    QEventLoop loop;
    QTimer tick;
    int ticks = 0;
    connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (!QFileInfo::exists(kestu_apps_json) && ++ticks < kestu::timing::waitTickLimit)
            return;
        tick.stop();
        loop.quit();
    });
    tick.start(kestu::timing::waitTickMs);
    kestu::WaitScope scope;
    loop.exec();
}

QVector<installer::Row> InstallApp::rows() const
{
    QVector<installer::Row> out;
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
    feed = new Download(this);
    connect(feed, &Download::finished, this, &InstallApp::quorOnReply);
    Download::Options opt;
    opt.maxBytes = kFeedMaxBytes;
    feed->toMemory(QUrl(installer::feedRequest(kestu::installerServiceBase())), opt);
}

void InstallApp::quorOnReply(bool ok)
{
    if (closing)
        return;
    const QString link = ok ? installer::feedLink(feed->body()) : QString();
    const QString error = feed->errorString();
    feed->deleteLater();
    feed = nullptr;
    if (ok && installer::acceptableLink(QUrl(link), QUrl(kestu::installerServiceBase()))) {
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
    const QVector<installer::Entry> queue =
        installer::queue(rows(), QUrl(feedLink), [](const QString &aid) { return Kestu::getAppDownloadUrl(aid); });
    for (const installer::Entry &e : queue) {
        queueFullNames.append(e.fullname);
        queueNames.append(e.name);
        queueUrls.append(e.url);
        queueVersions.append(e.version);
        queueAids.append(e.aid);
        queueKinds.append(e.kind);
    }
    for (int k = 0; k < ui->rowCount && k < queueFullNames.size(); ++k) {
        ui->nameLabels[k]->setText(queueFullNames[k]);
        ui->versionLabels[k]->setText(queueVersions[k] == QLatin1String("Latest") ? queueVersions[k]
                                                                                  : "v" + queueVersions[k]);
    }
    QDir().mkdir(PATH + QStringLiteral("/packages"));
    QDir().mkdir(PATH + QStringLiteral("/apps"));
    ui->continueButton->setEnabled(true);
    isDownloading = false;
}

// ---- downloads ----

void InstallApp::showSpinner()
{
    if (counter < 0 || counter >= ui->iconLabels.size())
        return;
    QLabel *icon = ui->iconLabels[counter];
    icon->setMovie(ui->spinner);
    ui->spinner->start();
}

void InstallApp::download(bool retry)
{
    if (closing)
        return;
    isDownloading = true;
    if (!retry && queueNames.isEmpty()) {
        appsInstalled();
        return;
    }
    showSpinner();
    if (!retry) {
        currentName = queueNames.takeFirst();
        currentFullName = queueFullNames.takeFirst();
        currentUrl = queueUrls.takeFirst();
        currentAid = queueAids.takeFirst();
        currentKind = queueKinds.takeFirst();
    }
    QString archivePath;
    if (currentKind == installer::Kind::AutoInstaller) {
        archivePath = quorvellineArchive();
    } else {
        archivePath = pkg::packageArchive(currentName);
        if (archivePath.isEmpty()) {
            kestu::log(currentFullName + QStringLiteral(" Installation failed! \"") + currentName
                       + QStringLiteral("\" is not a valid folder name"));
            finishRow(false);
            return;
        }
    }
    const QString folder = QFileInfo(archivePath).absolutePath();
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir() || QFileInfo(archivePath).isDir()) {
        kestu::log(currentFullName + QStringLiteral(" Installation failed! Could not create ") + archivePath);
        finishRow(false);
        return;
    }
    setBar(ui->progressBar, 0, 100, QStringLiteral("Downloading ") + currentFullName + QStringLiteral("..."));
    delete entryDownload;
    entryDownload = new Download(this);
    connect(entryDownload, &Download::progress, this, &InstallApp::updateDownloadProgress);
    connect(entryDownload, &Download::finished, this, &InstallApp::onReply);
    entryDownload->toFile(currentUrl, archivePath, Download::Options());
}

void InstallApp::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    setBar(ui->progressBar, bytesReceived, bytesTotal,
           QStringLiteral("Downloading ") + currentFullName + QStringLiteral("... %p%"));
}

bool InstallApp::askRetry(const QString &title, const QString &text)
{
    return kestu::modal::warning(this, title, text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

void InstallApp::giveUp()
{
    ui->continueButton->setEnabled(true);
    isDownloading = false;
    close();
    kestu::log(QStringLiteral("Restart your KESTU"));
}

void InstallApp::onReply(bool ok)
{
    if (closing)
        return;
    const QString error = entryDownload->errorString();
    entryDownload->deleteLater();
    entryDownload = nullptr;
    if (ok) {
        unzip();
        return;
    }
    isDownloading = false;
    kestu::log(QStringLiteral("Internet connection could not be established!"));
    kestu::log(QStringLiteral("Downloading ") + currentFullName + QStringLiteral(" failed: ") + error);
    if (counter < ui->iconLabels.size()) {
        ui->spinner->stop();
        setIcon(ui->iconLabels[counter], false);
    }
    if (askRetry(QStringLiteral("Download Failed!"), QStringLiteral("Download Failed!")))
        download(true);
    else
        giveUp();
}

// ---- unpacking ----

archive::Options InstallApp::unpackOptions() const
{
    archive::Options opt;
    opt.cancel = cancelFlag;
    opt.skipUnsafeNames = true;
    return opt;
}

void InstallApp::runTask(std::function<archive::Outcome()> work, Next next)
{
    afterTask = next;
    taskWatcher.setFuture(QtConcurrent::run(std::move(work)));
}

void InstallApp::unzip()
{
    if (currentKind == installer::Kind::AutoInstaller) {
        const QString zip = quorvellineArchive();
        const QString target = quorvellineFolder();
        const QString fullname = currentFullName;
        archive::Options opt = unpackOptions();
        opt.progress = [this, fullname](qint64 done, qint64 total, const QString &) {
            emit unzippingQuorvellineSignal(done, fullname, total);
        };
        runTask([zip, target, opt]() { return archive::unzip(zip, target, opt); }, &InstallApp::quorvellineUnzipped);
        return;
    }
    const QString zip = pkg::packageArchive(currentName);
    const QString target = pkg::packageFolder(currentName);
    const archive::Options opt = unpackOptions();
    runTask([zip, target, opt]() { return archive::unzip(zip, target, opt); }, &InstallApp::unzippingFinished);
}

void InstallApp::unZippingProgressQuorvelline(qint64 done, const QString &name, qint64 count)
{
    setBar(ui->progressBar, done, count, QStringLiteral("Unzipping ") + name + QStringLiteral(" files... %p%"));
}

void InstallApp::quorvellineUnzipped(const archive::Outcome &o)
{
    QFile::remove(quorvellineArchive());
    if (!o.ok())
        kestu::log(currentFullName + QStringLiteral(" Installation failed! ") + o.message());
    finishRow(o.ok());
}

void InstallApp::unzippingFinished(const archive::Outcome &o)
{
    QFile::remove(pkg::packageArchive(currentName));
    if (!o.ok()) {
        kestu::log(currentFullName + QStringLiteral(" Installation failed! ") + o.message());
        finishRow(false);
        return;
    }
    untarPackage(currentName, QStringLiteral("app"));
}

void InstallApp::untarPackage(const QString &quorname, const QString &type)
{
    const bool app = type == QLatin1String("app");
    const QString fullname = app ? currentFullName : libFullName;
    const auto fail = [&](const QString &why) {
        kestu::log(QStringLiteral("Installation failed!"));
        kestu::log(fullname + QStringLiteral(": ") + why);
        if (app) {
            QFile::remove(packageTarball(quorname));
            finishRow(false);
        } else {
            libraryDone(false);
        }
    };
    const QString tarball = packageTarball(quorname);
    if (!QFileInfo(tarball).isFile())
        return fail(QStringLiteral("the package holds no ") + quorname + QStringLiteral(".tar.gz"));
    const QJsonObject descriptor = Kestu::getJsonObject(pkg::packageFolder(quorname) + QStringLiteral("/info.json"));
    QString reason;
    const QString destination = pkg::appFolder(quorname, descriptor, &reason);
    if (destination.isEmpty())
        return fail(reason);
    bool numeric = false;
    qint64 space = kestu::jsonText(descriptor, QStringLiteral("space")).toLongLong(&numeric, 10);
    if (!numeric)
        space = 0;

    unpackTarget = destination;
    setBar(ui->progressBar, 0, space, QStringLiteral("Unzipping ") + fullname + QStringLiteral(" files..."));
    archive::Options opt = unpackOptions();
    opt.byteProgress = [this, fullname, space](qint64 done, qint64, const QString &) {
        emit unzippingSignal(done, fullname, space);
    };
    runTask([tarball, destination, opt]() { return archive::untar(tarball, destination, opt); },
            app ? &InstallApp::appUntarred : &InstallApp::untarLibFinished);
}

void InstallApp::unZippingProgress(qint64 done, const QString &fullname, qint64 count)
{
    setBar(ui->progressBar, done, count, QStringLiteral("Unzipping ") + fullname + QStringLiteral(" files... %p%"));
}

void InstallApp::appUntarred(const archive::Outcome &o)
{
    // Success is judged where the files went: the app folder, "install_path" included.
    appUnpacked = o.ok() && QFileInfo(unpackTarget).isDir();
    if (!o.ok())
        kestu::log(currentFullName + QStringLiteral(" Installation failed! ") + o.message());
    checkDependencies(currentName);
}

// ---- libraries ----

void InstallApp::checkDependencies(const QString &name)
{
    QFile::remove(packageTarball(name));
    libFailed = false;
    libUrls.clear();
    libNames.clear();
    libFullNames.clear();
    libAids.clear();
    if (!appUnpacked) {  // its libraries would serve nothing
        finishApp();
        return;
    }
    QStringList refused;
    const QJsonObject descriptor = Kestu::getJsonObject(pkg::packageFolder(name) + QStringLiteral("/info.json"));
    for (const pkg::Library &lib : pkg::requiredLibraries(descriptor, QStringLiteral("install"), &refused)) {
        libUrls.append(Kestu::getAppDownloadUrl(lib.aid));
        libNames.append(lib.name);
        libFullNames.append(lib.fullname);
        libAids.append(lib.aid);
    }
    for (const QString &r : refused) {
        kestu::log(currentFullName + QStringLiteral(": refused the library folder name \"") + r + "\"");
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
        if (libNames.isEmpty()) {
            finishApp();
            return;
        }
        libUrl = libUrls.takeFirst();
        libName = libNames.takeFirst();
        libFullName = libFullNames.takeFirst();
        libAid = libAids.takeFirst();
    }
    const QString folder = pkg::packageFolder(libName);
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
        kestu::log(libFullName + QStringLiteral(" Installation failed! Could not create ") + folder);
        libraryDone(false);
        return;
    }
    setBar(ui->progressBar, 0, 100, libFullName + QStringLiteral(" Downloading..."));
    delete libDownload;
    libDownload = new Download(this);
    connect(libDownload, &Download::progress, this, &InstallApp::updateLibDownloadProgress);
    connect(libDownload, &Download::finished, this, &InstallApp::onLibReply);
    libDownload->toFile(QUrl(libUrl, QUrl::TolerantMode), pkg::packageArchive(libName), Download::Options());
}

void InstallApp::onUpdateLibProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    setBar(ui->progressBar, bytesReceived, bytesTotal, libFullName + QStringLiteral(" Downloading... %p%"));
}

void InstallApp::onLibReply(bool ok)
{
    if (closing)
        return;
    const QString error = libDownload->errorString();
    libDownload->deleteLater();
    libDownload = nullptr;
    if (ok) {
        unZipLib(libName);
        return;
    }
    isDownloading = false;
    kestu::log(QStringLiteral("Internet connection could not be established!"));
    kestu::log(QStringLiteral("Downloading ") + libFullName + QStringLiteral(" failed: ") + error);
    if (askRetry(QStringLiteral("Download Failed!"), QStringLiteral("Download Failed!")))
        downloadDependencies(true);
    else
        giveUp();
}

void InstallApp::unZipLib(const QString &lib)
{
    const QString zip = pkg::packageArchive(lib);
    const QString target = pkg::packageFolder(lib);
    const archive::Options opt = unpackOptions();
    runTask([zip, target, opt]() { return archive::unzip(zip, target, opt); }, &InstallApp::unZippingLibFinished);
}

void InstallApp::unZippingLibFinished(const archive::Outcome &o)
{
    QFile::remove(pkg::packageArchive(libName));
    if (!o.ok()) {
        kestu::log(libFullName + QStringLiteral(" Installation failed! ") + o.message());
        libraryDone(false);
        return;
    }
    untarPackage(libName, QStringLiteral("lib"));
}

void InstallApp::untarLibFinished(const archive::Outcome &o)
{
    QFile::remove(packageTarball(libName));
    if (!o.ok())
        kestu::log(libFullName + QStringLiteral(" Installation failed! ") + o.message());
    libraryDone(o.ok() && QFileInfo(unpackTarget).isDir());
}

void InstallApp::libraryDone(bool ok)
{
    if (ok) {
        installedNames.append(libName);
        installedAids.append(libAid);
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
        installedNames.append(currentName);
        installedAids.append(currentAid);
        Kestu::checkConf(currentName);
    }
    finishRow(ok);
}

void InstallApp::finishRow(bool ok)
{
    ui->spinner->stop();
    if (counter >= 0 && counter < ui->iconLabels.size())
        setIcon(ui->iconLabels[counter], ok);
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
    if (catalogue.isEmpty()) {
        kestu::log(QStringLiteral("The apps catalogue is missing: the apps file was not written"));
        return;
    }
    QVector<installer::Installed> installed;
    for (int i = 0; i < installedNames.size(); ++i)
        installed.append({installedNames[i], installedAids.value(i)});
    QString error;
    if (!registry::write(installer::registryFor(installed, catalogue), &error)) {
        kestu::log(QStringLiteral("Could not write the apps file: ") + error);
        return;
    }
    QStringList missing = installer::notInstalled(rows(), installed);
    if (!QFileInfo::exists(quorvellineFolder() + QStringLiteral("/enduser/index.php")))
        missing.append(installer::autoInstallerRow().fullname);
    if (missing.isEmpty()) {
        QFile::remove(PATH + QStringLiteral("/kestu/data/run1.txt"));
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
    closing = true;
    isDownloading = false;
    cancelFlag->store(true);
    counter = 0;
    for (Download *d : {feed, entryDownload, libDownload})
        if (d)
            d->cancel();
    event->accept();
}
