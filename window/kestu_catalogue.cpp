// Catalogue refresh, missing package descriptors and the update check, as the main window's
// start-up uses them.
#include "kestu.h"

#include "common/addresses.h"
#include "catalogue/selfupdate.h"
#include "catalogue/catalogue.h"
#include "catalogue/downloadmanager.h"
#include "catalogue/updatenoticebox.h"
#include "common/clock.h"
#include "common/download.h"
#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/settings.h"
#include "common/timing.h"
#include "config/runtimes.h"
#include "services/restartrecord.h"
#include "ui_kestu.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

static QString catalogueDownloadPath() { return kestu::paths::catalogueDownload(); }

// Addresses in log lines: never the user part of one.
static QString shown(const QUrl &url) { return url.toString(QUrl::RemoveUserInfo); }

void Kestu::checkAppsJson()
{
    QDir().mkdir(kestu::paths::catalogueFolder());
    const bool hasStamp = kestu::settings::contains(QStringLiteral("appsJson"));
    if (!hasStamp || !QFileInfo::exists(kestu_apps_json)
        || kestu::catalogueRefreshDue(kestu::settings::read(QStringLiteral("appsJson")), kestu::now()))
        refreshCatalogue(true);
}

void Kestu::updateAppsJson()
{
    refreshCatalogue(false);
}

void Kestu::refreshCatalogue(bool atStartup)
{
    if (appsJsonDownload) {
        // One refresh at a time; the running one answers for both. A start-up refresh that
        // no longer holds the waits holds this caller's wait again.
        if (!atStartup && !appsJsonHoldsJob) {
            appsJsonHoldsJob = true;
            beginJob();
        }
        return;
    }
    if (atStartup && startupDeadlineOver)
        return;
    appsJsonHoldsJob = true;
    beginJob();
    kestu::Download::Options opt;
    opt.maxBytes = kestu::catalogueMaxBytes;
    // No deadline of its own: a slow link still brings the catalogue; only a stall ends it.
    opt.stallMs = kestu::timing::downloadStallMs;
    appsJsonDownload = kestu::download(
        {QUrl(kestu::catalogueRequest(kestu::webServiceBase()), QUrl::TolerantMode), catalogueDownloadPath(), opt},
        this, &Kestu::downloadFinished);
}

void Kestu::downloadFinished(const kestu::DownloadResult &reply)
{
    if (!appsJsonDownload || sender() != appsJsonDownload)
        return;
    appsJsonDownload = nullptr;
    if (reply.ok)
        writeToAppsJson();
    else
        kestu::log(QStringLiteral("Could not refresh the apps catalogue from ") + shown(reply.finalUrl)
                   + QStringLiteral(": ") + reply.error);
    QFile::remove(catalogueDownloadPath());
    startupDownloadEnded(appsJsonHoldsJob);
}

void Kestu::writeToAppsJson()
{
    const kestu::JsonFileRead answer = kestu::readJsonFile(catalogueDownloadPath(), kestu::catalogueMaxBytes);
    QString why = answer.parsed ? QString() : answer.error;
    if (why.isEmpty())
        kestu::isCatalogue(answer.object, &why);
    if (!why.isEmpty()) {
        kestu::log(QStringLiteral("The apps catalogue was not refreshed: the answer is not a catalogue (") + why
                   + QStringLiteral(")"));
        return;
    }
    // Re-indented, and stamped only once it is in place.
    QString error;
    if (!kestu::writeJsonObjectFile(kestu_apps_json, answer.object, &error)) {
        kestu::log(QStringLiteral("Could not write the apps catalogue ") + kestu_apps_json + QStringLiteral(": ") + error);
        return;
    }
    kestu::settings::write(QStringLiteral("appsJson"), kestu::now().toString(Qt::TextDate));
    // A catalogue that comes after the rows were built from the old one: their update
    // buttons follow it now.
    if (formBuilt)
        ui->refreshUpdateFlags();
}

void Kestu::checkAppsPackageInfo()
{
    const QJsonObject apps = kestu::registry::read();
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        const QString name = kestu::jsonText(m, QStringLiteral("name"));
        const std::optional<kestu::AppName> app = kestu::AppName::from(name);
        if (!app) {
            kestu::log(QStringLiteral("Skipped the package descriptor of \"") + name
                       + QStringLiteral("\": not a plain folder name"));
            continue;
        }
        // Whatever is there, even an empty or damaged file, is not fetched again.
        const QFileInfo info(kestu::paths::descriptorIn(kestu::paths::packageFolder(*app)));
        if (info.exists() || info.isSymLink())
            continue;
        infoDownloads.append(
            {*app, QUrl(getAppDownloadUrl(kestu::jsonText(m, QStringLiteral("aid"))) + "&sp=1", QUrl::TolerantMode)});
    }
    if (infoDownloads.isEmpty())
        return;
    infoHoldsJob = true;
    beginJob();
    downloadInfoJson();
}

void Kestu::downloadInfoJson()
{
    // Strictly one after the other: the next starts only when this one has ended.
    while (!infoDownloads.isEmpty()) {
        const DescriptorFetch next = infoDownloads.takeFirst();
        currentInfoApp = next.name.text();
        currentInfoFolder = kestu::paths::packageFolder(next.name);
        const QUrl url = next.url;
        const QString packages = kestu::paths::packagesFolder();
        const QString dir = currentInfoFolder;
        if (!QFileInfo(packages).isDir())
            QDir().mkdir(packages);
        if (!QFileInfo(dir).isDir())
            QDir().mkdir(dir);
        if (!QFileInfo(dir).isDir() || !kestu::paths::resolvesInsideRoot(dir)) {
            kestu::log(QStringLiteral("Could not fetch the package descriptor of ") + currentInfoApp
                       + QStringLiteral(": its package folder ") + dir
                       + QStringLiteral(" cannot be made or leaves the install root"));
            continue;
        }
        kestu::Download::Options opt;
        opt.maxBytes = kestu::descriptorArchiveMaxBytes;
        opt.stallMs = kestu::timing::downloadStallMs;  // no deadline: a slow descriptor still comes
        infoDownload = kestu::download({url, dir + "/info.zip", opt}, this, &Kestu::infoDownloadFinished);
        return;
    }
    currentInfoApp.clear();
    currentInfoFolder.clear();
    startupDownloadEnded(infoHoldsJob);
}

void Kestu::infoDownloadFinished(const kestu::DownloadResult &reply)
{
    if (!infoDownload || sender() != infoDownload)
        return;
    infoDownload = nullptr;
    const QString dir = currentInfoFolder;
    const QString zip = dir + "/info.zip";
    if (!reply.ok) {
        kestu::log(QStringLiteral("Could not download the package descriptor of ") + currentInfoApp
                   + QStringLiteral(" from ") + shown(reply.finalUrl) + QStringLiteral(": ") + reply.error);
    } else {
        const QString problem = kestu::installDescriptorArchive(zip, dir);
        if (!problem.isEmpty())
            kestu::log(QStringLiteral("The package descriptor archive of ") + currentInfoApp + QStringLiteral(": ") + problem);
        // A descriptor that comes after the process maps were made without it: made again,
        // as the rebuild makes them, so its row shows its state.
        if (processMapsFilled) {
            processList.clear();
            getProcessList();
        }
    }
    QFile::remove(zip);
    downloadInfoJson();
}

void Kestu::letGoOfJob(bool &holdsJob)
{
    if (holdsJob) {
        holdsJob = false;
        endJob();
    }
}

void Kestu::startupDownloadEnded(bool &holdsJob)
{
    letGoOfJob(holdsJob);
    // The first start-up download to end ends the first wait; the window is built while the
    // other goes on, and the second wait covers what is still out.
    if (inFirstWait) {
        wait = false;
        endMainWait();
    }
}

void Kestu::startupDeadlinePassed()
{
    if (startupDeadlineOver)
        return;
    startupDeadlineOver = true;
    // The requests go on; only the waits for them end.
    letGoOfJob(appsJsonHoldsJob);
    letGoOfJob(infoHoldsJob);
    if (startupCheck)
        letGoOfJob(startupCheck->holdsJob);
    if (inFirstWait) {
        wait = false;
        endMainWait();
    }
    if (inStartupWait && waitTimer)
        ++startupWaitsPastDeadline;  // something else still holds the wait
}

void Kestu::kestu_update()
{
    // The start-up check went out with the other start-up requests; its answer is carried
    // out from here on.
    if (startupCheck && startupCheck->held) {
        startupCheck->release();
        return;
    }
    auto *check = new DownloadManager();  // deletes itself once answered
    check->holdsJob = true;
    connect(check, &DownloadManager::jobEnded, this, &Kestu::endJob);
    beginJob();
    check->execute_v2(QStringLiteral("yes"));
}

void Kestu::startUpdateCheck()
{
    auto *check = new DownloadManager();  // deletes itself once answered
    check->holdsJob = true;
    connect(check, &DownloadManager::jobEnded, this, &Kestu::endJob);
    check->held = true;
    startupCheck = check;
    beginJob();
    check->execute_v2(QStringLiteral("yes"));
}

void Kestu::check_kestu_upgrade()
{
    // A self-update leaves its post-update script; it runs once with the version updated from.
    const QString script = kestu::paths::selfUpdateScript();
    if (QFileInfo::exists(script)) {
        const QString previous = readFile(kestu::paths::dataFile(QStringLiteral("update_pending.txt"))).trimmed();
        const kestu::PhpScriptCommand command =
            kestu::phpScriptCommand(quorve_php, script, {QStringLiteral("--from=") + previous});
        if (command.isNull()) {
            kestu::log(QStringLiteral("No PHP build to run ") + script);
        } else {
            auto *run = new QProcess(this);
            run->setObjectName(QStringLiteral("upgradeRun"));  // the window's end cuts it short (see ~Kestu)
            run->setStandardOutputFile(QProcess::nullDevice());
            run->setStandardErrorFile(QProcess::nullDevice());
            connect(run, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [run]() {
                remove_upgrade_php_file();
                run->deleteLater();
            });
            run->start(command.program, command.arguments);
            run->closeWriteChannel();
        }
    }
    // The replaced files go only once no unfinished update needs them: a journal the
    // start could not undo completely keeps them for the next try. One rename now; the
    // deletion runs on the pool once the window is up.
    const QString replaced = kestu::selfupdate::replacedFolder();
    if (QFileInfo(replaced).isDir() && !QFileInfo(replaced).isSymLink()
        && !QFileInfo::exists(kestu::selfupdate::journalPath()) && !kestu::leftovers::moveOut(replaced))
        kestu::leftovers::deleteWhereItIs(replaced);
    // The services the update stopped start again in the copy that follows it (the new
    // one, or the old one when the start undid the update), once, after the start-up.
    const QStringList stopped = kestu::selfupdate::takeStoppedServices();
    if (!stopped.isEmpty()) {
        kestu::restarts::startAgain(stopped);
        QTimer::singleShot(0, this, &Kestu::runAppWhenIdle);
    }
}

void Kestu::showUpdateAlert()
{
    if (kestu::notices::showStartAlert())
        on_pushButton_70_clicked(QString(), QString());
}
