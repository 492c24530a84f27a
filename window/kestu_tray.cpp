// The tray icon and its menu, which is also the dock menu, and the window-state actions.
#include "kestu.h"

#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "services/descriptor.h"
#include "ui_kestu.h"
#include "window/dockmenu.h"

#include <QApplication>
#include <QPointer>
#include <QToolButton>

namespace {

// A "conf" or "logs" entry j, joined to the root; empty when the list has none there.
void resolveEntry(Kestu::TrayEntry &entry, const QStringList &paths, int j)
{
    // The entry then keeps its empty path and still gets its menu item; openTrayEntry does nothing
    // for it.
    if (j >= paths.size() || paths[j].isEmpty())
        return;
    entry.path = kestu::joinRootEntry(paths[j]);
    entry.outsideRoot = !kestu::paths::isInsideRoot(entry.path);
}

}  // namespace

QVector<Kestu::TrayEntry> Kestu::trayEntries(const QVector<QString> &names, const QVector<QString> &types,
                                             const QVector<QString> &fullNames)
{
    QVector<TrayEntry> entries;
    for (int i = 0; i < names.size(); ++i) {
        // A name that could step out of the packages folder reads no descriptor at all.
        const std::optional<kestu::AppName> app = kestu::AppName::from(names[i]);
        if (!app)
            continue;
        const kestu::PackageDescriptor d = kestu::PackageDescriptor::load(*app);
        const QString type = i < types.size() ? types[i] : QString();
        if (d.hasExtensionPath() && type == QLatin1String("app")) {
            TrayEntry e;
            e.kind = TrayEntry::Extension;
            e.app = i;
            e.text = (i < fullNames.size() ? fullNames[i] : QString()) + QStringLiteral(" Extension");
            entries.append(e);
        }
        const QStringList confNames = d.confNames();
        const QStringList conf = d.conf();
        for (int j = 0; j < confNames.size(); ++j) {
            TrayEntry e;
            e.kind = TrayEntry::Config;
            e.app = i;
            e.text = confNames[j];
            resolveEntry(e, conf, j);
            entries.append(e);
        }
        if (type != QLatin1String("service"))
            continue;
        const QStringList logNames = d.logNames();
        const QStringList logs = d.logs();
        for (int j = 0; j < logNames.size(); ++j) {
            TrayEntry e;
            e.kind = TrayEntry::Log;
            e.app = i;
            e.text = logNames[j];
            resolveEntry(e, logs, j);
            entries.append(e);
        }
    }
    return entries;
}

void Kestu::openTrayEntry(const TrayEntry &entry)
{
    if (entry.path.isEmpty())
        return;
    // Checked at the click, not when listing: an entry outside the root stays in the menu, and
    // choosing it only writes a log line.
    if (entry.outsideRoot) {
        kestu::log(QStringLiteral("Not opened: ") + entry.path + QStringLiteral(" is outside ") + PATH);
        return;
    }
    open(entry.path);
}

// Builds one generation of actions from the loaded app lists. createTrayIcon must run after it, as
// it puts these actions into the menu, and deleteTrayObjects must have cleared the previous
// generation, since the three action lists are appended to.
void Kestu::createActions()
{
    // Every slot runs counted: while one is busy (the all-services actions wait while
    // serving events), a rebuild parks the old objects instead of freeing them.
    QPointer<Kestu> self(this);
    auto onTrigger = [this, self](QAction *action, auto slot) {
        connect(action, &QAction::triggered, this, [self, slot]() {
            if (!self)
                return;
            // The count covers nesting: if a second action fires while the first one waits, it
            // goes 1, 2, 1, 0, and the parked objects are released only at the 0.
            ++self->trayActionsRunning;
            slot();
            // Tested again, since the window may be gone when slot() returns.
            if (self && --self->trayActionsRunning == 0)
                self->releaseTrayGraveyard();
        });
    };

    const QVector<TrayEntry> entries = trayEntries(ui->appNames, ui->appTypes, ui->appFullNames);
    for (const TrayEntry &entry : entries) {
        auto *action = new QAction(entry.text, this);
        switch (entry.kind) {
        case TrayEntry::Extension: {
            const QString folder = ui->appNames[entry.app];
            onTrigger(action, [this, folder]() { PhpExtension(folder); });
            extensionActions.append(action);
            break;
        }
        case TrayEntry::Config:
            onTrigger(action, [this, entry]() { openTrayEntry(entry); });
            confActions.append(action);
            // The same action serves the row's button and, through confActions, the tray menu, so
            // disabling it once closes both ways. addAction takes no ownership; the window stays
            // the parent.
            if (entry.app < ui->configButtons.size() && ui->configButtons[entry.app])
                ui->configButtons[entry.app]->addAction(action);
            break;
        case TrayEntry::Log:
            onTrigger(action, [this, entry]() { openTrayEntry(entry); });
            logActions.append(action);
            if (entry.app < ui->logButtons.size() && ui->logButtons[entry.app])
                ui->logButtons[entry.app]->addAction(action);
            break;
        }
    }

    startAllAction = new QAction(tr("St&art all apps"), this);
    onTrigger(startAllAction, [this]() { startaction(); });
    stopAllAction = new QAction(tr("Stop all apps"), this);
    onTrigger(stopAllAction, [this]() { stopaction(); });
    restartAllAction = new QAction(tr("Resta&rt all apps"), this);
    onTrigger(restartAllAction, [this]() { restartaction(); });
    // They act on the per-app processes and the status timer, which come later in the
    // start-up: usable from the window's first show or the next status tick on.
    for (QAction *a : {startAllAction, stopAllAction, restartAllAction})
        a->setEnabled(false);

    minimizeAction = new QAction(tr("Mi&nimize"), this);
    onTrigger(minimizeAction, [this]() { minimizeKestu(); });
    restoreAction = new QAction(tr("R&estore"), this);
    onTrigger(restoreAction, [this]() { restoreKestu(); });
    quitAction = new QAction(tr("Q&uit"), this);
    onTrigger(quitAction, [this]() { quitFromTray(); });
    settingsAction = new QAction(tr("KE&STU"), this);
    onTrigger(settingsAction, [this]() { KestuStart(); });
}

void Kestu::createTrayIcon()
{
    trayIconMenu = new QMenu();
    trayIconMenu->setStyleSheet(QStringLiteral(
        "QMenu{background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 0, stop: 0 #ffffff, stop: 1 #000);"
        "item:selected {border-color: darkblue; background: rgb(255, 255, 255);}};"));

    configMenu = trayIconMenu->addMenu(tr("&Configuration"));
    configMenu->addAction(settingsAction);
    configMenu->addSeparator();
    for (QAction *a : confActions)
        configMenu->addAction(a);
    for (QAction *a : extensionActions)
        configMenu->addAction(a);

    logMenu = trayIconMenu->addMenu(tr("&Log Files"));
    for (QAction *a : logActions)
        logMenu->addAction(a);

    trayIconMenu->addAction(startAllAction);
    trayIconMenu->addAction(stopAllAction);
    trayIconMenu->addAction(restartAllAction);

    // The menu is always built; an icon only where the desktop has a tray to show it in.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!trayIcon)  // start-up shows the icon before the form exists
            trayIcon = new QSystemTrayIcon(this);
        trayIcon->setContextMenu(trayIconMenu);
    }
    kestu::setDockMenu(trayIconMenu);
}

// Called after createTrayIcon and before the icon is shown again: after a rebuild the icon is a
// fresh object that has no image yet.
void Kestu::setIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/images/quorvellinekestu.png"), QSize(), QIcon::Normal, QIcon::Off);
    if (trayIcon) {
        trayIcon->setIcon(icon);
        trayIcon->setToolTip(QStringLiteral("KESTU"));
    }
    QApplication::setWindowIcon(icon);
}

// Takes the old generation out of use before createActions builds the next. The objects are only
// parked here: they are released at the end if no tray action is running, otherwise by the last
// one to return in onTrigger.
void Kestu::deleteTrayObjects()
{
    if (trayIcon) {
        trayIcon->hide();
        trayIcon->setContextMenu(nullptr);
        trayGraveyard.append(trayIcon);
    }
    if (trayIconMenu)
        trayGraveyard.append(trayIconMenu);  // takes both submenus with it
    // The actions belong to the window, not to the menu, and would otherwise pile up in it with
    // each rebuild.
    QList<QAction *> actions = confActions + logActions + extensionActions;
    actions += {startAllAction, stopAllAction, restartAllAction, minimizeAction, restoreAction, quitAction,
                settingsAction};
    for (QAction *a : actions) {
        if (!a)
            continue;
        a->setEnabled(false);  // nothing of the old generation starts anything new
        trayGraveyard.append(a);
    }
    // Cleared at once, though the objects may live on: createTrayIcon makes a new icon only when
    // trayIcon is null, and the window-state methods test these pointers before use.
    trayIcon = nullptr;
    trayIconMenu = configMenu = logMenu = nullptr;
    startAllAction = stopAllAction = restartAllAction = nullptr;
    minimizeAction = restoreAction = quitAction = settingsAction = nullptr;
    confActions.clear();
    logActions.clear();
    extensionActions.clear();
    if (trayActionsRunning == 0)
        releaseTrayGraveyard();
}

void Kestu::releaseTrayGraveyard()
{
    // Deferred rather than deleted on the spot: this can run inside the triggered signal of an
    // action that is itself in the list.
    for (QObject *o : qAsConst(trayGraveyard))
        o->deleteLater();
    trayGraveyard.clear();
}

// Reached through the quit action; the quit confirmation answers it.
void Kestu::quitFromTray() { on_pushButton_3_clicked(); }

void Kestu::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;  // the context menu is the platform's business
    showNormal();
    raise();
    activateWindow();
}

// show() and hide() arrive here, so the all-apps actions follow the window: after hide(), start is
// off while stop and restart are on. The pointers are tested because between deleteTrayObjects and
// createActions there are no actions.
void Kestu::setVisible(bool visible)
{
    if (startAllAction)
        startAllAction->setEnabled(visible);
    if (stopAllAction)
        stopAllAction->setEnabled(!visible);
    if (restartAllAction)
        restartAllAction->setEnabled(!visible);
    QMainWindow::setVisible(visible);
}

void Kestu::minimizeKestu()
{
    showMinimized();
    if (minimizeAction)
        minimizeAction->setEnabled(false);
    if (restoreAction)
        restoreAction->setEnabled(true);
}

void Kestu::restoreKestu()
{
    // The actions switch at once, the window 100 ms later. With the window as its context, the
    // timer does nothing if the window is destroyed meanwhile.
    QTimer::singleShot(100, this, [this]() { showNormal(); });
    if (minimizeAction)
        minimizeAction->setEnabled(true);
    if (restoreAction)
        restoreAction->setEnabled(false);
}

// hide() also goes through setVisible(false), so the all-apps actions change along with minimize
// and restore.
void Kestu::hideKestu()
{
    hide();
    if (minimizeAction)
        minimizeAction->setEnabled(false);
    if (restoreAction)
        restoreAction->setEnabled(true);
}
