// The tray and dock menu: its entries from the descriptors, the actions' states, and the
// file and page openers behind them.
#include "config/extension.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

using testsupport::app;

// Drives the tray menu of a Kestu window that lives in a temporary root folder. Tests write app
// descriptors and a registry first, then start the window, because they compare the menu as
// start-up left it. Programs that an action would launch are replaced by a script that appends its
// arguments to a log in the root, so a test learns what was started, and with what, by reading
// that log. PATH belongs to the whole process, so it is saved before each test and put back
// afterwards.
static QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

class TrayTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuEntriesInOrder();
    void noActiveApps();
    void unsafeFolderNameReadsNothing();
    void enabledStates();
    void doubleClickBringsWindowBack();
    void openerStartsEditorWithFile_data();
    void openerStartsEditorWithFile();
    void platformOpenerWithoutEditor();
    void refusedOrNothingToOpen_data();
    void refusedOrNothingToOpen();
    void extensionAndSettingsActions();
    void openURLStartsBrowser();
    void rebuildWhileActionRuns();

private:
    // Declared before the window so that implicit destruction, which runs in reverse, also takes
    // the window down first, the same order that cleanup() uses.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<Kestu> w;
    QByteArray savedPath;

    // Doubles as the chosen editor and the browser. Its log does not exist until something runs
    // it, which is what refusedOrNothingToOpen() relies on.
    QString recorder() const { return root->file("/bin/editor"); }
    QString record() const { return root->file("/editor.log"); }

    // A program that writes its argument count and then each argument on a line.
    void writeRecorder(const QString &path)
    {
        // The count line tells one argument containing a space from two arguments. The script
        // appends, so a second start would leave a second block and break the exact comparisons.
        // The log path sits in single quotes, so the root path must contain none.
        testsupport::writeScript(path, QString("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '%1'\n")
                                           .arg(record())
                                           .toUtf8());
    }

    // Five apps in registry order: a service, a PHP build with extensions, an app without
    // them, a service with a broken descriptor, and a service listing "extension_path".
    void writeStack()
    {
        // Paths and names are parallel lists: the first name labels the first path. These paths
        // are relative to the root.
        root->writeJson("/packages/apache/info.json",
                        {{"conf", QJsonArray{"apps/apache/kestu/httpd.conf"}},
                         {"conf_name", QJsonArray{"httpd.conf"}},
                         {"logs", QJsonArray{"apps/apache/logs/error_log", "apps/apache/logs/access_log"}},
                         {"logs_name", QJsonArray{"Error log", "Access log"}}});
        // Covers several cases at once: the key "extension_path" is present with a null value and
        // still yields an extension entry, the path is absolute but inside the root, and there are
        // two names for one path. The log is listed only to show that an app of this type gets no
        // log entry.
        root->writeJson("/packages/php82/info.json",
                        {{"extension_path", QJsonValue()},
                         {"conf", QJsonArray{root->file("/apps/php82/etc/php.ini")}},
                         {"conf_name", QJsonArray{"php.ini", "extra.ini"}},
                         {"logs", QJsonArray{"apps/php82/logs/php_error.log"}},
                         {"logs_name", QJsonArray{"PHP error log"}}});
        root->writeJson("/packages/tool/info.json",
                        {{"conf", QJsonArray{"apps/tool/tool.conf"}}, {"conf_name", QJsonArray{"tool.conf"}}});
        // Cut off in the middle of the JSON. The app must still count as a row, but its name
        // "never" must not reach a menu.
        root->write("/packages/broken/info.json", "{\"conf_name\": [\"never\"");
        // Has "extension_path" like the PHP build, but its type is "service", so no extension
        // entry may come from it.
        root->writeJson("/packages/mysql/info.json",
                        {{"extension_path", "x"},
                         {"conf", QJsonArray{"apps/mysql/my.cnf"}},
                         {"conf_name", QJsonArray{"my.cnf"}},
                         {"logs", QJsonArray{"apps/mysql/data/mysqld.log"}},
                         {"logs_name", QJsonArray{"MySQL log"}}});
        root->writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1", "Apache")},
                             {"2", app("2", "php82", "app", "php", "8.2", "1", "PHP 8.2")},
                             {"3", app("3", "tool", "app", "tools", "1", "1", "Tool")},
                             {"4", app("4", "broken", "service", "x", "1", "1", "Broken")},
                             {"5", app("5", "mysql", "service", "database", "8", "1", "MySQL")}});
    }

    // Write descriptors and registry before calling this; the menu is read from them while the
    // window starts.
    void makeWindow()
    {
        root->offline();
        w.reset(testsupport::startUp(new Kestu));
    }

    // The index counts through the whole list, across apps: with writeStack(), "conf" 1 is php.ini
    // and "log" 2 is the MySQL log. A kind other than "conf" or "log" means the extension list. An
    // index past the end gives null, which the caller checks, but a negative one is not caught.
    QAction *action(const QString &kind, int index)
    {
        const QList<QAction *> &list = kind == "conf" ? w->confActions : kind == "log" ? w->logActions : w->extensionActions;
        return index < list.size() ? list[index] : nullptr;
    }
};

// Qt Test runs this before every test function and again for every data row, so no row sees the
// files or log of the one before.
void TrayTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    savedPath = qgetenv("PATH");
    writeRecorder(recorder());
}

// Runs after a failed test too, so a changed PATH cannot leak into the next one. The window goes
// first, while the root and the boxes it was started with still exist.
void TrayTest::cleanup()
{
    w.reset();
    qputenv("PATH", savedPath);
    boxes.reset();
    root.reset();
}

void TrayTest::menuEntriesInOrder()
{
    writeStack();
    makeWindow();
    Ui::Kestu *ui = w->ui;
    // The app with the broken descriptor is counted; only its menu entries are missing.
    QCOMPARE(ui->appCount, 5);

    QCOMPARE(texts(w->trayIconMenu->actions()),
             QStringList({"&Configuration", "&Log Files", "St&art all apps", "Stop all apps", "Resta&rt all apps"}));
    QCOMPARE(w->trayIconMenu->actions()[0]->menu(), w->configMenu);
    QCOMPARE(w->trayIconMenu->actions()[1]->menu(), w->logMenu);
    // Configuration entries of all apps come first, in registry order, and extension entries
    // follow them: the PHP extension stands after my.cnf although PHP is the second app. The name
    // extra.ini has no path and is listed all the same.
    QCOMPARE(texts(w->configMenu->actions()),
             QStringList({"KE&STU", "---", "httpd.conf", "php.ini", "extra.ini", "tool.conf", "my.cnf", "PHP 8.2 Extension"}));
    QCOMPARE(texts(w->logMenu->actions()), QStringList({"Error log", "Access log", "MySQL log"}));
    QVERIFY(w->trayIconMenu->styleSheet().startsWith("QMenu{background: qlineargradient("));

    // Ownership: the menu stands alone, its submenus belong to it, the actions to the window.
    QCOMPARE(w->trayIconMenu->parent(), static_cast<QObject *>(nullptr));
    QCOMPARE(w->configMenu->parent(), static_cast<QObject *>(w->trayIconMenu));
    QCOMPARE(w->logMenu->parent(), static_cast<QObject *>(w->trayIconMenu));
    for (QAction *a : w->confActions + w->logActions + w->extensionActions)
        QCOMPARE(a->parent(), static_cast<QObject *>(w.data()));

    // The rows' menu buttons hold the very same actions, in the same order.
    QCOMPARE(texts(ui->configButtons[0]->actions()), QStringList({"httpd.conf"}));
    // The action list is flat while the buttons are per row: index 0 is Apache's, 1 and 2 are
    // PHP's, 3 is the tool's and 4 is MySQL's. Comparing pointers, not texts, proves that menu and
    // button share one object and so one enabled state.
    QCOMPARE(ui->configButtons[1]->actions(), (QList<QAction *>{w->confActions[1], w->confActions[2]}));
    QCOMPARE(texts(ui->configButtons[2]->actions()), QStringList({"tool.conf"}));
    QVERIFY(ui->configButtons[3]->actions().isEmpty());
    QCOMPARE(texts(ui->logButtons[0]->actions()), QStringList({"Error log", "Access log"}));
    QVERIFY(ui->logButtons[1]->actions().isEmpty());  // an app of type "app" has no log entries
    QCOMPARE(texts(ui->logButtons[4]->actions()), QStringList({"MySQL log"}));

    // The window-state and quit actions exist but sit in no menu.
    for (QAction *a : {w->minimizeAction, w->restoreAction, w->quitAction}) {
        QVERIFY(a);
        QVERIFY(!w->trayIconMenu->actions().contains(a) && !w->configMenu->actions().contains(a));
    }
    QCOMPARE(texts({w->minimizeAction, w->restoreAction, w->quitAction}), QStringList({"Mi&nimize", "R&estore", "Q&uit"}));

    // The menu is there on every desktop; the icon only where there is a tray.
    QCOMPARE(w->trayIcon != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!QApplication::windowIcon().isNull());
}

void TrayTest::noActiveApps()
{
    // The sixth value, "0", marks the app as inactive. Its descriptor is valid on purpose, so the
    // flag alone must keep the entries out.
    root->writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "0", "Apache")}});
    root->writeJson("/packages/apache/info.json", {{"conf", QJsonArray{"a"}}, {"conf_name", QJsonArray{"a"}}});
    makeWindow();
    QCOMPARE(texts(w->configMenu->actions()), QStringList({"KE&STU", "---"}));
    QVERIFY(w->logMenu->actions().isEmpty());
    QVERIFY(w->confActions.isEmpty() && w->logActions.isEmpty() && w->extensionActions.isEmpty());
}

void TrayTest::unsafeFolderNameReadsNothing()
{
    // "../x" would read <root>/x/info.json, outside the packages folder.
    root->writeJson("/x/info.json", {{"conf", QJsonArray{"a"}}, {"conf_name", QJsonArray{"a"}}});
    // The two descriptors carry different names, "a" and "b", so the resulting text shows which
    // file was read.
    root->writeJson("/packages/x/info.json", {{"conf", QJsonArray{"b"}}, {"conf_name", QJsonArray{"b"}}});
    // The three lists are parallel: folder name, type and display name at the same index belong
    // together. Two of the three names are refused, which leaves one entry.
    QVERIFY(Kestu::trayEntries({"../x", "..", "x"}, {"service", "service", "service"}, {"X", "Y", "Z"}).size() == 1);
    // value(0) returns a default entry if the list is empty, so a failure shows up in the
    // comparisons below instead of as an index out of range.
    const Kestu::TrayEntry e = Kestu::trayEntries({"../x", "x"}, {"service", "service"}, {"X", "Z"}).value(0);
    // The number is the position in the lists passed in, not in the result: "../x" at 0 is skipped
    // and "x" keeps 1. Otherwise entries would attach to the wrong row.
    QCOMPARE(e.app, 1);
    QCOMPARE(e.text, QString("b"));
    QCOMPARE(e.path, root->file("/b"));
    QVERIFY(!e.outsideRoot);
}

void TrayTest::enabledStates()
{
    writeStack();
    makeWindow();
    w->statusTimer->stop();  // no tick may set the states behind the test's back

    // Made again, as at start-up: the all-services actions wait for the window's first show.
    w->deleteTrayObjects();
    w->createActions();
    w->createTrayIcon();
    w->setIcon();
    for (QAction *a : {w->startAllAction, w->stopAllAction, w->restartAllAction})
        QVERIFY(!a->isEnabled());
    for (QAction *a : w->confActions + w->logActions + w->extensionActions + QList<QAction *>{w->settingsAction})
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));

    // Showing and hiding the window flips the three all-services actions: shown means only start
    // is enabled, hidden means only stop and restart are.
    w->show();
    QVERIFY(w->startAllAction->isEnabled());
    QVERIFY(!w->stopAllAction->isEnabled());
    QVERIFY(!w->restartAllAction->isEnabled());
    w->hide();
    QVERIFY(!w->startAllAction->isEnabled());
    QVERIFY(w->stopAllAction->isEnabled());
    QVERIFY(w->restartAllAction->isEnabled());

    w->show();
    w->minimizeKestu();
    QVERIFY(w->isMinimized());
    QVERIFY(!w->minimizeAction->isEnabled());
    QVERIFY(w->restoreAction->isEnabled());
    // The actions switch at once, but the window state follows later, so the actions are checked
    // directly and the window is polled.
    w->restoreKestu();
    QVERIFY(w->minimizeAction->isEnabled());
    QVERIFY(!w->restoreAction->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized(), 2000);  // 100 ms later
    w->hideKestu();
    QVERIFY(!w->isVisible());
    QVERIFY(!w->minimizeAction->isEnabled());
    QVERIFY(w->restoreAction->isEnabled());
}

void TrayTest::doubleClickBringsWindowBack()
{
    writeStack();
    makeWindow();
    w->iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!w->isVisible());  // only a double click does anything
    w->show();
    // Qt counts a minimized window as visible, so isVisible() alone would pass even if the double
    // click did nothing. The isMinimized() check below is the one that proves the restore.
    w->showMinimized();
    w->iconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
}

void TrayTest::openerStartsEditorWithFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("file");  // relative to the root
    QTest::newRow("relative configuration file") << "conf" << 0 << "/apps/apache/kestu/httpd.conf";
    QTest::newRow("absolute path inside the root") << "conf" << 1 << "/apps/php82/etc/php.ini";
    QTest::newRow("second log of a service") << "log" << 1 << "/apps/apache/logs/access_log";
    // Index 2 follows directly on Apache's two logs because PHP's log gets no entry.
    QTest::newRow("log of a later app") << "log" << 2 << "/apps/mysql/data/mysqld.log";
}

void TrayTest::openerStartsEditorWithFile()
{
    QFETCH(QString, kind);
    QFETCH(int, index);
    QFETCH(QString, file);
    writeStack();
    makeWindow();
    kesstart::_writeSettings("Editor2", recorder());
    QAction *a = action(kind, index);
    QVERIFY(a);
    a->trigger();
    // One start, the file as its one argument; a missing file is handed over all the same.
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(record()), "1\n" + root->file(file) + "\n", 3000);
}

void TrayTest::platformOpenerWithoutEditor()
{
#ifndef Q_OS_LINUX
    QSKIP("the stand-in replaces the Linux opener");
#endif
    writeStack();
    makeWindow();
    // With no editor set, the opener falls back to the platform's own program.
    kesstart::_writeSettings("Editor2", "");
    writeRecorder(root->file("/stand-in/xdg-open"));
    qputenv("PATH", root->file("/stand-in").toUtf8() + ":" + savedPath);
    w->confActions[0]->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(record()), "1\n" + root->file("/apps/apache/kestu/httpd.conf") + "\n", 3000);
}

void TrayTest::refusedOrNothingToOpen_data()
{
    QTest::addColumn<QJsonArray>("conf");
    QTest::addColumn<bool>("refused");
    QTest::newRow("climbs out of the root") << QJsonArray{"../../etc/passwd"} << true;
    QTest::newRow("absolute outside the root") << QJsonArray{"/etc/passwd"} << true;
    // "apps" and the first ".." cancel out, and the second ".." steps above the root, so checking
    // only how the path begins would miss it.
    QTest::newRow("in and out again") << QJsonArray{"apps/../../outside.conf"} << true;
    // The name "evil.conf" is still given, so there is an entry to trigger but nothing behind it.
    // This case must stay silent, unlike a refusal.
    QTest::newRow("no path at this place") << QJsonArray{} << false;
    QTest::newRow("path that is not text") << QJsonArray{42} << false;
}

void TrayTest::refusedOrNothingToOpen()
{
    QFETCH(QJsonArray, conf);
    QFETCH(bool, refused);
    root->writeJson("/packages/evil/info.json", {{"conf", conf}, {"conf_name", QJsonArray{"evil.conf"}}});
    root->writeRegistry({{"1", app("1", "evil", "service", "x", "1", "1", "Evil")}});
    makeWindow();
    testsupport::waitfor::adoptDetached();  // an opener would be a detached program
    // Neither the chosen editor nor the platform opener may start.
    kesstart::_writeSettings("Editor2", recorder());
    writeRecorder(root->file("/stand-in/xdg-open"));
    qputenv("PATH", root->file("/stand-in").toUtf8() + ":" + savedPath);
    QCOMPARE(texts(w->confActions), QStringList({"evil.conf"}));
    // Drops what start-up logged, so a "Not opened: " found below can only come from this trigger.
    w->ui->textEdit->clear();
    w->confActions[0]->trigger();
    QCOMPARE(w->ui->textEdit->toPlainText().contains("Not opened: "), refused);
    if (refused)
        QVERIFY(w->ui->textEdit->toPlainText().contains(" is outside " + root->path()));
    kesstart::_writeSettings("Editor2", "");
    w->confActions[0]->trigger();
    // Waiting comes before the check: a program just started may not have written yet, and a
    // missing log would then prove nothing.
    QVERIFY(testsupport::waitfor::childrenEnded());
    QVERIFY(!QFileInfo::exists(record()));
}

void TrayTest::extensionAndSettingsActions()
{
    writeStack();
    makeWindow();
    QCOMPARE(texts(w->extensionActions), QStringList({"PHP 8.2 Extension"}));
    w->extensionActions[0]->trigger();
    const auto editors = w->findChildren<extension *>();
    QCOMPARE(editors.size(), 1);
    // The editor is given the folder name, not the display name "PHP 8.2" that the menu shows.
    QCOMPARE(editors[0]->appName(), QString("php82"));

    w->settingsAction->trigger();
    QVERIFY(w->settingsWindow);
    QCOMPARE(w->settingsWindow->parent(), static_cast<QObject *>(w.data()));
    QVERIFY(w->settingsWindow->isVisible());
}

void TrayTest::openURLStartsBrowser()
{
    kesstart::_writeSettings("Browser", recorder());
    // A shell would split this address at "&" and at the space and would run "$(x)". A count of
    // one and unchanged text show that it is passed as a single plain argument.
    Kestu::openURL("http://localhost/kestu-admin?a=1&b=$(x) y");
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(record()), QString("1\nhttp://localhost/kestu-admin?a=1&b=$(x) y\n"), 3000);
}

void TrayTest::rebuildWhileActionRuns()
{
    // A service that never comes up keeps "Start all" polling, serving events; the
    // rebuild happens inside it.
    root->writeJson("/packages/slow/info.json", {{"type", "service"}, {"process", QJsonArray{"never-there"}},
                                                 {"pid", "/slow/p.pid"}, {"commands", QJsonObject{{"mac", "true"}}},
                                                 {"conf", QJsonArray{"a.conf"}}, {"conf_name", QJsonArray{"a.conf"}}});
    root->writeRegistry({{"1", app("1", "slow", "service", "x", "1", "1", "Slow")}});
    makeWindow();
    Kestu::pwd = "pw";
    w->statusTimer->stop();
    // Enabled by hand because the window is never shown here, and trigger() does nothing on a
    // disabled action.
    w->startAllAction->setEnabled(true);
    // A QPointer turns null when its object is deleted, so these three show exactly when the old
    // generation goes.
    QPointer<QAction> oldStart = w->startAllAction;
    QPointer<QAction> oldConf = w->confActions[0];
    QPointer<QMenu> oldMenu = w->trayIconMenu;
    bool aliveInside = false;
    bool rebuilt = false;
    // Fires only if trigger() below serves events while it runs. A failing QVERIFY in here leaves
    // just the lambda, but "rebuilt" then stays false and the outer check fails as well.
    QTimer::singleShot(30, w.data(), [&]() {
        w->deleteTrayObjects();
        QVERIFY(w->confActions.isEmpty() && w->logActions.isEmpty() && w->extensionActions.isEmpty());
        QVERIFY(!w->trayIconMenu && !w->configMenu && !w->logMenu && !w->trayIcon && !w->startAllAction);
        // Delivers pending deleteLater() calls right now, the harshest moment: the old action is
        // still running further up the stack and must survive this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveInside = oldStart && oldMenu && !oldStart->isEnabled();
        w->createActions();
        w->createTrayIcon();
        w->setIcon();
        rebuilt = true;
    });
    // Returns only when "Start all" has ended, so the captured locals outlive the timer call made
    // inside it.
    oldStart->trigger();
    QVERIFY(rebuilt);
    QVERIFY(aliveInside);  // the running action outlived the rebuild
    QVERIFY(w->startAllAction && w->startAllAction != oldStart);
    // The old objects may go now that the action has returned; this delivers their deletion
    // without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldStart && !oldConf && !oldMenu);  // and went once it was done
    QCOMPARE(texts(w->configMenu->actions()), QStringList({"KE&STU", "---", "a.conf"}));
    QCOMPARE(w->ui->configButtons[0]->actions(), QList<QAction *>{w->confActions[0]});

    // Outside any action, the old generation goes at the next return to the event loop.
    oldStart = w->startAllAction;
    // Deletion is deferred here too: the action is still alive right after the call and gone once
    // the deferred deletes are delivered.
    w->deleteTrayObjects();
    QVERIFY(oldStart);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldStart);
}

QTEST_MAIN(TrayTest)
#include "test_tray.moc"
