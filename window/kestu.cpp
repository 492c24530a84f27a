// The main window: construction and the start-up steps, the wait loop, the registry
// check at start-up, the form adjustments, and the focus order.
#include "kestu.h"

#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/registry.h"
#include "common/rowsequence.h"
#include "common/log.h"
#include "common/timing.h"
#include "common/waits.h"
#include "ui_kestu.h"
#include "catalogue/downloadmanager.h"
#include "config/configcopies.h"
#include "config/installerphp.h"
#include "services/password.h"
#include "services/password_key.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QTextEdit>

kestu::LogPane Kestu::te;
bool Kestu::wait = false;
QString &Kestu::pwd = kestu::password::value();
QString &Kestu::quorve_php = kestu::installerPhp();
QFileSystemWatcher *&Kestu::wtch4 = kestu::conf::watcher();

void (*Kestu::startupStepEntered)(const char *) = nullptr;

void Kestu::enterStartupStep(const char *step)
{
    startupStep = step;
    if (startupStepEntered)
        startupStepEntered(step);
}

Kestu::Kestu(QWidget *parent) : QMainWindow(parent)
{
    enterStartupStep(startupStep);
    waitTicks = 0;
    ui = new Ui::Kestu;

    // The panel is there from the first moment, even while the start-up requests run;
    // its menu follows once the form is built.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon = new QSystemTrayIcon(this);
        setIcon();
        trayIcon->show();
    }

    // The start-up requests go out side by side, under one deadline for all the waits
    // that follow; the update check's answer is carried out at its own step below.
    startupDeadline.setSingleShot(true);
    connect(&startupDeadline, &QTimer::timeout, this, &Kestu::startupDeadlinePassed);
    startupDeadline.start(kestu::timing::startupDeadlineMs);
    checkAppsJson();
    checkAppsPackageInfo();
    startUpdateCheck();

    // The first wait is for the catalogue and the descriptors, but a password dialog to
    // come waits for nothing: the requests then run while it is open. (loadPassword asks
    // when the saved password gives nothing.)
    const bool dialogToCome = !kestu::password::readSavedPassword().decoded;
    if ((appsJsonDownload || infoDownload) && !dialogToCome) {
        enterStartupStep("the first wait (catalogue and descriptors)");
        inFirstWait = true;
        wait = true;
        startupWait([this]() {
            inFirstWait = false;
            buildAtStart();
        });
        return;
    }
    buildAtStart();
}

void Kestu::buildAtStart()
{
    enterStartupStep("building the form");
    wait = pendingJobs > 0;

    setDefaultPhp();
    ui->setupUi(this);
    formBuilt = true;
    DownloadManager::setMainUI(ui);
    ui->textEdit->show();

    createActions();
    createTrayIcon();
    setIcon();
    if (trayIcon)
        trayIcon->show();

    createProcess();
    connectSignalAndSlot(true);

    te = ui->textEdit;
    // The pane listens from here on, and the password dialog below serves events: the
    // install root's line comes first, then what was logged before the pane, in its order.
    kestu::log(PATH);
    kestu::showPendingLog();
    iApps.clear();
    for (const QString &name : ui->appNames)
        iApps.append(name);

    const QRect desktop = QApplication::desktop()->frameGeometry();
    setGeometry((desktop.width() - 315) / 2, (desktop.height() - 500) / 2, 315, 500);
    setFixedSize(315, 500);

    gui_changes(true);
    is_os_supported();
    enterStartupStep("the administrator password");
    pass_mac();
    enterStartupStep("the registry check and the auto-start services");
    getProcessList();
    processMapsFilled = true;
    time();
    checkAppsFileThen([this]() { afterAutoStart(); });
}

void Kestu::afterAutoStart()
{
    statechange();
    crontimer();
    readtime();
    enterStartupStep("the update check and the post-update step");
    kestu_update();
    check_kestu_upgrade();

    // Only wait for what is still out, and only until the shared deadline: one that
    // already answered must not leave the flag set for a full minute.
    if (pendingJobs > 0)
        wait = true;
    enterStartupStep("the second wait (update check)");
    startupWait([this]() {
        enterStartupStep("the focus order and the update notice");
        sequenceFocus();
        showUpdateAlert();
        enterStartupStep("done");
        startedUp = true;
        emit started();
        // The window is up: what the start moved out of sight is deleted now, on the pool.
        kestu::leftovers::startDeleting(this, leftoversStop, [this]() { emit leftoversDeleted(); });
    });
}

QString Kestu::startupReport() const
{
    QStringList out;
    if (appsJsonDownload)
        out << QStringLiteral("the catalogue refresh") + (appsJsonHoldsJob ? QString() : QStringLiteral(" (not held)"));
    if (infoDownload)
        out << QStringLiteral("the descriptor downloads") + (infoHoldsJob ? QString() : QStringLiteral(" (not held)"));
    if (startupCheck)
        out << QStringLiteral("the update check") + (startupCheck->holdsJob ? QString() : QStringLiteral(" (not held)"));
    return QStringLiteral("step: %1; wait flag %2, %3 pending jobs; requests out: %4; wait loop %5 (%6 ticks, %7 steps "
                          "after it); waits that serve events: %8; deadline %9")
        .arg(QLatin1String(startupStep))
        .arg(wait ? "set" : "clear")
        .arg(pendingJobs)
        .arg(out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", ")))
        .arg(waitTimer ? (waitTimer->isActive() ? "ticking" : "stopped") : "not running")
        .arg(waitTicks)
        .arg(afterWait.size())
        .arg(kestu::activeWaits())
        .arg(startupDeadlineOver ? "passed" : "not passed");
}

Kestu::~Kestu()
{
    leftoversStop->store(true);  // the rest is deleted at the next start
    // A start-up check still out answers nobody once the window is gone.
    delete startupCheck.data();
    delete waitTimer;
    // The row loops' steps hold row operations that count on the window's members: they
    // go while those are still there.
    qDeleteAll(findChildren<kestu::RowSequence *>(QString(), Qt::FindDirectChildrenOnly));
    // A post-update script still running is stopped without counting as finished, so
    // it stays for the next start.
    if (auto *run = findChild<QProcess *>(QStringLiteral("upgradeRun"))) {
        run->disconnect();
        run->kill();
        run->waitForFinished(3000);
    }
    te = nullptr;
    if (MainUi == ui)
        MainUi = nullptr;
    delete trayIcon;
    trayIcon = nullptr;
    delete trayIconMenu;  // no parent: the dock may hold it
    trayIconMenu = nullptr;
    qDeleteAll(startProcesses);
    qDeleteAll(stopProcesses);
    delete ui;
}

bool Kestu::event(QEvent *e)
{
    const bool handled = QMainWindow::event(e);
    // The window manager's frame is known only once the window is on screen, at a show,
    // move or resize that comes after it was added.
    if (placeByFramePending && isVisible()
        && (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize)
        && frameGeometry() != geometry())
        placeAtStart();
    return handled;
}

void Kestu::beginJob()
{
    ++pendingJobs;
    wait = true;
}

void Kestu::endJob()
{
    if (pendingJobs > 0)
        --pendingJobs;
    if (pendingJobs == 0) {
        wait = false;
        // The last pending job ends the waits now, not at their next tick.
        endWaits();
    }
}

void Kestu::endWaits()
{
    for (QEventLoop *loop : qAsConst(nestedWaitLoops))
        loop->quit();
    endMainWait();
}

void Kestu::endMainWait()
{
    if (!waitTimer)
        return;
    waitTicks = 0;
    waitTimer->stop();
    waitLoop.quit();
    waitTimer->deleteLater();
    waitTimer = nullptr;
    if (afterWait.isEmpty() && !waitHold)
        return;
    // The steps that waited go on once control is back in the event loop, as a caller of
    // the wait loop would; the hold is let go after them.
    const QList<std::function<void()>> next = std::move(afterWait);
    afterWait.clear();
    const std::shared_ptr<kestu::WaitScope> hold(waitHold.release());
    QTimer::singleShot(0, this, [next, hold]() {
        for (const std::function<void()> &step : next)
            step();
    });
}

void Kestu::startupWait(std::function<void()> next)
{
    if (!wait) {
        next();
        return;
    }
    if (startupDeadlineOver)
        ++startupWaitsPastDeadline;  // something outside the start-up requests holds it
    ++startupWaitsRun;
    inStartupWait = true;
    waitThen([this, next]() {
        inStartupWait = false;
        next();
    });
}

void Kestu::waitThen(std::function<void()> next)
{
    if (!wait) {
        next();
        return;
    }
    afterWait.append(std::move(next));
    if (waitTimer)
        return;  // joins the wait under way
    // Counts as a wait that serves events: a rebuild or restart held back for one is
    // held back for this too.
    waitHold.reset(new kestu::WaitScope);
    waitTimer = new QTimer();
    connect(waitTimer, &QTimer::timeout, this, &Kestu::isFileLoaded);
    waitTimer->start(kestu::timing::waitTickMs);
}

void Kestu::waiting()
{
    // Nothing pending: nothing to wait for.
    if (!wait)
        return;
    if (waitRunning || waitTimer) {
        // A wait reached from inside a wait: its own loop and timer, so neither wait
        // touches the other's after it is gone.
        QEventLoop loop;
        QTimer tick;
        int ticks = 0;
        connect(&tick, &QTimer::timeout, &loop, [&]() {
            if (!kestu::waitTickEnds(ticks++, wait, kestu::timing::waitTickLimit))
                return;
            tick.stop();
            loop.quit();
        });
        tick.start(kestu::timing::waitTickMs);
        kestu::WaitScope scope;
        nestedWaitLoops.append(&loop);
        loop.exec();
        nestedWaitLoops.removeOne(&loop);
        return;
    }
    kestu::WaitScope scope;
    waitRunning = true;
    waitTimer = new QTimer();
    connect(waitTimer, &QTimer::timeout, this, &Kestu::isFileLoaded);
    waitTimer->start(kestu::timing::waitTickMs);
    waitLoop.exec();
    waitRunning = false;
}

void Kestu::isFileLoaded()
{
    if (!waitTimer)
        return;
    const int n = waitTicks++;
    if (!kestu::waitTickEnds(n, wait, kestu::timing::waitTickLimit))
        return;
    endMainWait();
}

void Kestu::check_apps_file() { checkAppsFileThen({}); }

void Kestu::checkAppsFileThen(std::function<void()> then)
{
    if (QFileInfo::exists(kestu::registry::path())) {
        isConfMissing();
        firstrun();
        watchapps();
        start();
        startAppsThen(std::move(then));
    } else {
        kestu::log(QStringLiteral("Apps file does not exist.Please restart Kestu."));
        if (then)
            then();
    }
}

void Kestu::gui_changes(bool app_load)
{
    ui->textEdit->setReadOnly(true);
    ui->scrollArea->show();
    ui->scrollArea_3->hide();
    ui->pushButton_28->hide();
    if (app_load)
        ui->app_loading->hide();
    ui->pushButton_36->setText(QString::fromLatin1(kestu::programVersion()));
    ui->label_5->setGeometry(72, 10, 100, 40);
    ui->label_6->setGeometry(72, 50, 162, 20);
    ui->label_5->setText(QStringLiteral("<span style='font-size:28px; font-weight:500; color:white;'>kestu</span>"));
    ui->label_6->setText(QStringLiteral("<span style='font-size:12px; font-weight:500; color:white;'>Powered By Quorvelline</span>"));
    ui->pushButton_2->hide();
    ui->pushButton_3->hide();
    ui->min_to_tray->hide();
}

void Kestu::sequenceFocus()
{
    // Focus requests run once control is back in the event loop; the last one queued wins.
    auto focusLater = [](QWidget *w) {
        if (w)
            QTimer::singleShot(0, w, [w]() { w->setFocus(); });
    };
    // Tab links between widgets that exist; a missing or hidden-for-good widget is skipped.
    auto chain = [this](std::initializer_list<QWidget *> widgets) {
        QWidget *previous = nullptr;
        for (QWidget *w : widgets) {
            if (!w)
                continue;
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    };

    focusLater(ui->pushButton);
    chain({ui->pushButton_18, ui->pushButton_32, ui->pushButton_33, ui->pushButton_34, ui->pushButton_69,
           ui->pushButton_70});

    for (int i = 0; i < ui->appCount; ++i) {
        if (i == 0)
            chain({ui->pushButton_70, ui->settingButtons.value(0)});
        chain({ui->settingButtons.value(i), ui->stopButtons.value(i)});
    }

    if (DownloadManager::visible)
        chain({ui->pushButton_7, ui->pushButton_36, ui->pushButton_3});
    else if (DownloadManager::visible_button_4)
        chain({ui->pushButton_7, ui->pushButton_4, ui->pushButton_3});

    for (int i = 0; i < ui->appCount && i < ui->toolFrames.size(); ++i) {
        if (!ui->toolFrames[i] || !ui->toolFrames[i]->isVisibleTo(this))
            continue;
        focusLater(ui->settingButtons.value(i));
        chain({ui->settingButtons.value(i), ui->configButtons.value(i), ui->restoreButtons.value(i),
               ui->logButtons.value(i), ui->restartButtons.value(i)});
    }

    if (ui->scrollArea_3->isVisibleTo(this)) {
        focusLater(ui->pushButton_18);
        QList<QWidget *> order{ui->pushButton_18, ui->installAppsButton};
        for (QPushButton *b : ui->changeVersionButtons)
            order.append(b);
        order << ui->settingsButton << ui->sandboxButton << ui->docsButton << ui->aboutButton << ui->creditsButton
              << ui->testimonialButton << ui->pushButton_18;
        QWidget *previous = nullptr;
        for (QWidget *w : order) {
            if (!w)
                continue;
            if (previous && previous != w)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    for (int j = 0; j < ui->groupCount && j < ui->versionPages.size(); ++j) {
        if (!ui->versionPages[j] || !ui->versionPages[j]->isVisibleTo(this))
            continue;
        focusLater(ui->pushButton_70);
        const QVector<QPushButton *> buttons = ui->versionButtons.value(j);
        if (!buttons.isEmpty())
            chain({buttons.last(), ui->goBackButtons.value(j)});
    }

    for (int j = 0; j < ui->groupCount; ++j)
        chain({ui->pushButton_3, ui->pushButton_2, ui->min_to_tray, ui->pushButton, ui->pushButton_18});
}

#include "moc_kestu.cpp"
