// The registry watcher and the window rebuild: every change of the installed apps
// makes the window stop its services, rebuild itself and start them again.
#include "kestu.h"
#include "platform/platform.h"

#include "common/jsonfile.h"
#include "common/registry.h"
#include "common/log.h"
#include "common/rowsequence.h"
#include "common/timing.h"
#include "common/waits.h"
#include "services/restartrecord.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMovie>
#include <QPointer>

static QString registryPath() { return kestu::registry::path(); }

namespace {

// The registry's bytes as they stand; empty when it is missing. *error (when given) says
// why a registry that is there could not be read.
QByteArray registryBytes(QString *error = nullptr)
{
    QByteArray bytes;
    QString why;
    if (!kestu::registry::readBytes(&bytes, &why) && error)
        *error = QStringLiteral("it cannot be read (") + why + QLatin1Char(')');
    return bytes;
}

// Why a registry that is there cannot be rebuilt from; empty when it can. A writer that
// truncates before it writes, or one that is cut off, leaves such a file for a moment.
QString registryFault(const QByteArray &bytes, const QString &readError)
{
    if (!readError.isEmpty())
        return readError;
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("it is empty");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("it does not parse (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
    if (!doc.isObject())
        return QStringLiteral("it holds no JSON object");
    return QString();
}

}  // namespace

void Kestu::watchapps()
{
    if (registryWatcher)
        registryWatcher->deleteLater();
    registryWatcher = kestu::platform::newFileWatcher();
    const QString file = registryPath();
    if (QFileInfo::exists(file))
        registryWatcher->addPath(file);
    // The folder too: a registry replaced by rename, or one that appears after a
    // rebuild found none, is seen through it.
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir())
        registryWatcher->addPath(folder);
    connect(registryWatcher, SIGNAL(fileChanged(QString)), this, SLOT(appChanged()));
    connect(registryWatcher, SIGNAL(directoryChanged(QString)), this, SLOT(registryFolderChanged()));
}

void Kestu::registryFolderChanged()
{
    if (!registryWatcher)
        return;
    const QString file = registryPath();
    // Only a registry that is there but not followed (new, or replaced by rename) counts.
    if (QFileInfo::exists(file) && !registryWatcher->files().contains(file))
        appChanged();
}

void Kestu::appChanged()
{
    // A rebuild deletes rows, buttons and processes; a caller waiting inside a poll or a
    // dialog may still hold them, so the rebuild waits until no wait runs. It lets the
    // row loops under way end too, as the user asked for all of their rows.
    if (rebuilding || kestu::activeWaits() > 0 || rowSequencesRunning()) {
        if (!rebuildPending) {
            rebuildPending = true;
            QTimer::singleShot(kestu::timing::idleRecheckMs, this, &Kestu::runPendingRebuild);
        }
        return;
    }
    rebuildWindow();
}

void Kestu::runPendingRebuild()
{
    if (rebuilding || kestu::activeWaits() > 0 || rowSequencesRunning()) {
        QTimer::singleShot(kestu::timing::idleRecheckMs, this, &Kestu::runPendingRebuild);
        return;
    }
    rebuildPending = false;
    rebuildWindow();
}

void Kestu::showLoadingWindow(bool show)
{
    auto *movie = new QMovie(PATH + "/kestu/images/Spin.gif");
    for (QScrollArea *page : ui->versionPages) {
        if (page && page->isVisibleTo(this)) {
            page->hide();
            ui->scrollArea->show();
            break;
        }
    }
    if (ui->scrollArea_3->isVisibleTo(this)) {
        ui->scrollArea_3->hide();
        ui->scrollArea->show();
    }
    if (show) {
        ui->loadingLabel->setScaledContents(true);
        if (QMovie *old = ui->loadingLabel->movie())
            old->deleteLater();
        movie->setParent(ui->loadingLabel);
        ui->loadingLabel->setMovie(movie);
        movie->start();
        ui->app_loading->show();
        ui->app_loading->raise();
    } else {
        delete movie;
        ui->app_loading->hide();
    }
}

void Kestu::rebuildWindow()
{
    // A registry that is there but unusable changes nothing: the rows and the services
    // stay, and the next write that makes it whole rebuilds. (A missing one empties the
    // window, as an uninstalled stack would.)
    QString readError;
    const QByteArray seen = registryBytes(&readError);
    if (QFileInfo::exists(registryPath())) {
        const QString fault = registryFault(seen, readError);
        if (!fault.isEmpty()) {
            kestu::log(QStringLiteral("The apps file was not used, the window and its services are kept as they are: ")
                       + fault);
            // A file replaced by rename is no longer followed: follow the new one.
            if (registryWatcher && !registryWatcher->files().contains(registryPath()))
                registryWatcher->addPath(registryPath());
            return;
        }
    }
    rebuilding = true;
    showLoadingWindow(true);

    if (registryWatcher && !registryWatcher->files().isEmpty())
        registryWatcher->removePaths(registryWatcher->files());
    if (registryWatcher && !registryWatcher->directories().isEmpty())
        registryWatcher->removePaths(registryWatcher->directories());
    if (wtch4) {
        const QStringList watched = wtch4->files() + wtch4->directories();
        if (!watched.isEmpty())
            wtch4->removePaths(watched);
    }

    holdStatusTimer();
    // What this rebuild stops it starts again: a job's own record covers only what ran
    // when the job began, and a rebuild still restarting services then (an earlier
    // job's) had some of them down.
    kestu::restarts::startAgain(runningServices());
    stopAllThen([this, seen]() { rebuildRows(seen); });
}

void Kestu::rebuildRows(const QByteArray &seen)
{
    QPointer<Kestu> self(this);
    ui->clearRows();
    deleteTrayObjects();
    deleteProcesses();
    ui->clearPanelTop();
    ui->clearModel();
    iApps.clear();
    processList.clear();

    ui->loadApps();
    createProcess();
    getProcessList();
    createActions();
    createTrayIcon();
    setIcon();
    if (trayIcon)
        trayIcon->show();
    connectSignalAndSlot(false);
    gui_changes(false);
    for (const QString &name : ui->appNames)
        iApps.append(name);

    setconfig();
    isConfMissing();
    setDefaultPhp();
    firstrun();
    start();
    if (!self)
        return;

    startAppsThen([this, seen]() { runAppThen([this, seen]() { endRebuild(seen); }); });
}

void Kestu::endRebuild(const QByteArray &seen)
{
    releaseStatusTimer();
    if (statusTimer && !statusTimer->isActive())
        statusTimer->start(kestu::timing::statusTickMs);
    watchapps();
    rebuilding = false;
    // Writes made while no watcher followed the registry were not seen: when it differs
    // from what this rebuild started from, build again from the new one.
    if (registryBytes() != seen && !rebuildPending) {
        rebuildPending = true;
        QTimer::singleShot(0, this, &Kestu::runPendingRebuild);
    }

    // The loading indicator stays a moment longer, unless another rebuild has come.
    auto *settle = new kestu::RowSequence(this);
    settle->add([]() {}, kestu::timing::rebuildSettleMs);
    settle->start([this]() {
        if (!rebuildPending && !rebuilding)
            showLoadingWindow(false);
        sequenceFocus();
    });
}
