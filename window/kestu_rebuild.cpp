// The registry watcher and the window rebuild: every change of the installed apps
// makes the window stop its services, rebuild itself and start them again.
#include "kestu.h"

#include "common/timing.h"
#include "common/waits.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QMovie>
#include <QPointer>

static QString registryPath() { return PATH + "/kestu/data/apps"; }

void Kestu::watchapps()
{
    if (registryWatcher)
        registryWatcher->deleteLater();
    registryWatcher = new QFileSystemWatcher();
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
    // A rebuild deletes rows, buttons and processes; a caller waiting inside a poll, a
    // pause or a dialog may still hold them, so the rebuild waits until no wait runs.
    if (rebuilding || kestu::activeWaits() > 0) {
        if (!rebuildPending) {
            rebuildPending = true;
            QTimer::singleShot(50, this, &Kestu::runPendingRebuild);
        }
        return;
    }
    rebuildWindow();
}

void Kestu::runPendingRebuild()
{
    if (rebuilding || kestu::activeWaits() > 0) {
        QTimer::singleShot(50, this, &Kestu::runPendingRebuild);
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
    rebuilding = true;
    QPointer<Kestu> self(this);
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
    stopAllRunningApps();
    if (!self)
        return;
    if (statusTimer)
        statusTimer->stop();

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

    startApps();
    runApp();
    if (!self)
        return;
    releaseStatusTimer();
    if (statusTimer && !statusTimer->isActive())
        statusTimer->start(kestu::timing::statusTickMs);
    watchapps();
    rebuilding = false;

    kestu::waitMs(kestu::timing::rebuildSettleMs);
    if (!self)
        return;
    if (!rebuildPending)
        showLoadingWindow(false);
    sequenceFocus();
}
