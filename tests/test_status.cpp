// The status timer, the all-services actions, the control files, the auto-start, the
// restart after an app change and the exit path, against an injected process table.
//
// The fixture's services are stand-ins: their commands append "start <app>",
// "restart <app>" or "stop <app>" to a calls file and create or remove one file per
// process name in a state folder, and the injected process table lists those files.
#include "common/jsonfile.h"
#include "common/timing.h"
#include "kestu.h"
#include "services/processlisting.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "platform/platform.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

using testsupport::app;

namespace {
Kestu *closing = nullptr;
int exitCalls = 0;
int exitCode = -1;
QStringList callsAtExit;
QString callsFile;

// Commands are not awaited by the program: let the window's shells finish first.
void drain(Kestu *w)
{
    for (QProcess *p : w->startProcesses + w->stopProcesses)
        if (p->state() != QProcess::NotRunning)
            p->waitForFinished(3000);
}

QStringList readCalls()
{
    QFile f(callsFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
}  // namespace

class StatusTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { realExit = Kestu::exitProcess; }
    void init();
    void cleanup();
    void actionRule_data();
    void actionRule();
    void actionCheck_data();
    void actionCheck();
    void minimizeAndRestoreFollowVisibility();
    void tickFollowsProcessTable();
    void controlFiles_data();
    void controlFiles();
    void stopAll_data();
    void stopAll();
    void startAll_data();
    void startAll();
    void restartAllRestartsEveryService();
    void restartRunsStartScript_data();
    void restartRunsStartScript();
    void runApp_data();
    void runApp();
    void autoStart_data();
    void autoStart();
    void closeStopsRunningThenExits();
    void holdsPauseTheTicks();
    void rebuildKeepsTheTimersPeriod();
    void loopsLeaveTheTimerToThePolls();
    void rebuildInsideAction_data();
    void rebuildInsideAction();
    void nestedPollsShowEachRowAtOnce();
    void failedStartInStartAll();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QMap<QString, QStringList> services;  // folder -> process names of the stand-in services
    void (*realExit)(int) = nullptr;

    QString state(const QString &process = QString()) const { return root->file("/state/" + process); }

    // A stand-in service. `moves` false: its commands log but change no state.
    // `startFirst`: a command its start runs before anything else, e.g. to be slow.
    void writeService(const QString &folder, const QStringList &processes, bool moves = true,
                      const QString &type = "service", const QString &startFirst = QString())
    {
        QString touch, remove;
        for (const QString &p : processes) {
            touch += " \"" + state(p) + "\"";
            remove += " \"" + state(p) + "\"";
        }
        auto cmd = [&](const QString &word, const QString &tail) {
            QString c = "echo " + word + " " + folder + " >> \"" + callsFile + "\"";
            if (moves && !processes.isEmpty())
                c += "; " + tail;
            return c;
        };
        QJsonObject d{{"type", type},
                      {"quorname", folder},
                      {"process", QJsonArray::fromStringList(processes)},
                      {"pid", "/" + folder + "/run.pid"},
                      {"restart_commands", QJsonObject{{"mac", cmd("restart", "touch" + touch)}}},
                      {"stop_commands", QJsonObject{{"mac", cmd("stop", "rm -f" + remove)}}}};
        // A build without a service has no start command (a start of it does nothing);
        // its stop command would show if anything stopped it.
        if (type == "service")
            d["commands"] = QJsonObject{
                {"mac", (startFirst.isEmpty() ? QString() : startFirst + "; ") + cmd("start", "touch" + touch)}};
        root->writeJson("/packages/" + folder + "/info.json", d);
        services.insert(folder, processes);
        writePidFile(folder, processes.value(0));
    }

    // A service's pid file names its process: the first of its names that runs.
    void writePidFile(const QString &folder, const QString &process)
    {
        root->write("/apps/" + folder + "/run.pid",
                    QByteArray::number(testsupport::StandInProcesses::pidOf(process)) + "\n");
    }

    // web (webserver, index 0), db (two process names, index 1), php82 (a PHP build
    // whose commands would log if anything ran them, index 2).
    void writeStack(bool webMoves = true)
    {
        writeService("web", {"webd"}, webMoves);
        writeService("db", {"dbd", "dbhelper"});
        writeService("php82", {}, true, "app");
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")},
                             {"2", app("2", "db", "service", "database", "10", "1", "Data Base")},
                             {"3", app("3", "php82", "app", "php", "8.2", "1", "PHP 8.2")}});
    }

    void setRunning(const QStringList &processes)
    {
        procs->setRunning(processes);
        for (auto it = services.cbegin(); it != services.cend(); ++it) {
            QString named = it.value().value(0);
            for (const QString &p : it.value())
                if (processes.contains(p)) {
                    named = p;
                    break;
                }
            writePidFile(it.key(), named);
        }
    }

    Kestu *makeWindow()
    {
        root->offline();
        auto *w = testsupport::startUp(new Kestu);
        Kestu::pwd = "pw";
        // The tray may not have made its actions in this build; the steps must cope either way.
        for (QAction **a : {&w->startAllAction, &w->stopAllAction, &w->restartAllAction, &w->minimizeAction,
                            &w->restoreAction})
            if (!*a)
                *a = new QAction(w);
        QFile::remove(callsFile);
        return w;
    }

    static void invoke(Kestu *w, const char *slot) { QVERIFY(QMetaObject::invokeMethod(w, slot, Qt::DirectConnection)); }

    static QVector<bool> actionStates(Kestu *w)
    {
        return {w->startAllAction->isEnabled(), w->stopAllAction->isEnabled(), w->restartAllAction->isEnabled()};
    }
};

void StatusTest::init()
{
    testsupport::useFastTimings();
    kestu::timing::statusTickMs = 60000;  // no tick unless a test asks for one
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    callsFile = root->file("/calls");
    services.clear();
    procs.reset(new testsupport::StandInProcesses(state()));
    // The maps are program-wide; each test's window fills them afresh.
    testsupport::resetProgramState();
    Kestu::pwd.clear();
    exitCalls = 0;
    exitCode = -1;
    callsAtExit.clear();
}

void StatusTest::cleanup()
{
    procs.reset();
    Kestu::exitProcess = realExit;
    kestu::timing::statusTickMs = 1000;
    kestu::timing::pollRounds = 151;
    testsupport::resetProgramState();
    boxes.reset();
    root.reset();
}

void StatusTest::actionRule_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QVector<bool>>("states");  // start, stop, restart
    QTest::newRow("none running") << false << true << false << QVector<bool>{true, false, false};
    QTest::newRow("one running") << false << true << true << QVector<bool>{false, true, true};
    QTest::newRow("no process names") << false << false << false << QVector<bool>{false, true, true};
    QTest::newRow("first run, none running") << true << true << false << QVector<bool>{false, false, false};
    QTest::newRow("first run, one running") << true << true << true << QVector<bool>{false, false, false};
}

void StatusTest::actionRule()
{
    QFETCH(bool, marker);
    QFETCH(bool, names);
    QFETCH(bool, running);
    QFETCH(QVector<bool>, states);
    const kestu::AllServicesActions a = kestu::allServicesActions(marker, names, running);
    QCOMPARE((QVector<bool>{a.startAll, a.stopAll, a.restartAll}), states);
}

void StatusTest::actionCheck_data()
{
    QTest::addColumn<bool>("noProcessNames");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<bool>("runTxt");
    QTest::addColumn<QVector<bool>>("states");
    QTest::newRow("no entries") << true << QStringList() << false << QVector<bool>{false, true, true};
    QTest::newRow("none running") << false << QStringList() << false << QVector<bool>{true, false, false};
    QTest::newRow("second name of one app") << false << QStringList{"dbhelper"} << false
                                            << QVector<bool>{false, true, true};
    QTest::newRow("run.txt present") << false << QStringList{"webd"} << true << QVector<bool>{false, false, false};
    QTest::newRow("run.txt, none running") << false << QStringList() << true << QVector<bool>{false, false, false};
}

void StatusTest::actionCheck()
{
    QFETCH(bool, noProcessNames);
    QFETCH(QStringList, running);
    QFETCH(bool, runTxt);
    QFETCH(QVector<bool>, states);
    if (noProcessNames) {
        writeService("web", {});
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
    } else {
        writeStack();
    }
    QScopedPointer<Kestu> w(makeWindow());
    QCOMPARE(processList.isEmpty(), noProcessNames);
    setRunning(running);
    if (runTxt)
        root->write("/kestu/data/run.txt", "");
    // Start from the opposite of what is expected, so every state is written.
    w->startAllAction->setEnabled(!states[0]);
    w->stopAllAction->setEnabled(!states[1]);
    w->restartAllAction->setEnabled(!states[2]);
    w->Actioncheck();
    QCOMPARE(actionStates(w.data()), states);
}

void StatusTest::minimizeAndRestoreFollowVisibility()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    auto setBoth = [&]() {
        w->restoreAction->setEnabled(true);
        w->minimizeAction->setEnabled(false);
    };
    setBoth();
    w->Actioncheck();  // hidden: left alone
    QVERIFY(w->restoreAction->isEnabled());
    QVERIFY(!w->minimizeAction->isEnabled());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.data()));
    w->Actioncheck();
    QVERIFY(!w->restoreAction->isEnabled());
    QVERIFY(w->minimizeAction->isEnabled());
    setBoth();
    root->write("/kestu/data/run.txt", "");
    w->Actioncheck();  // first run: the tick stops before them
    QVERIFY(w->restoreAction->isEnabled());
    QVERIFY(!w->minimizeAction->isEnabled());
}

void StatusTest::tickFollowsProcessTable()
{
    writeStack();
    kestu::timing::statusTickMs = 20;
    QScopedPointer<Kestu> w(makeWindow());
    QVERIFY(w->statusTimer && w->statusTimer->isActive());
    QCOMPARE(w->statusTimer->interval(), 20);
    Ui::Kestu *ui = w->ui;
    QCOMPARE(ui->statusLabels[0]->text(), QString("Stopped"));
    const bool phpStartVisible = !ui->startButtons[2]->isHidden();
    const bool phpStopVisible = !ui->stopButtons[2]->isHidden();

    // db's first recorded name runs, its second does not: the first decides.
    setRunning({"webd", "dbd"});
    QTRY_COMPARE_WITH_TIMEOUT(ui->statusLabels[0]->text(), QString("Running"), 2000);
    QCOMPARE(ui->statusLabels[0]->styleSheet(), QString("color:green"));
    QVERIFY(!ui->stopButtons[0]->isHidden());
    QVERIFY(ui->startButtons[0]->isHidden());
    QCOMPARE(ui->statusLabels[1]->text(), QString("Running"));
    QCOMPARE(ui->statusLabels[2]->text(), QString("Running"));  // the PHP build follows the web server
    QCOMPARE(!ui->startButtons[2]->isHidden(), phpStartVisible);
    QCOMPARE(!ui->stopButtons[2]->isHidden(), phpStopVisible);
    QCOMPARE(actionStates(w.data()), (QVector<bool>{false, true, true}));

    setRunning({"dbhelper"});
    QTRY_COMPARE_WITH_TIMEOUT(ui->statusLabels[1]->text(), QString("Stopped"), 2000);
    QCOMPARE(ui->statusLabels[1]->styleSheet(), QString("color:red;"));
    QCOMPARE(ui->statusLabels[0]->text(), QString("Stopped"));
    QCOMPARE(ui->statusLabels[2]->text(), QString("Stopped"));
    QVERIFY(!ui->startButtons[1]->isHidden());
    QCOMPARE(!ui->stopButtons[2]->isHidden(), phpStopVisible);

    // The same tick serves the control files.
    root->write("/kestu/data/update", "");
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root->file("/kestu/data/update")), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(readCalls(), QStringList{"stop db"}, 2000);
}

void StatusTest::controlFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("ticking");  // ticks run inside the restart's pause
    QTest::newRow("nothing") << QStringList() << QStringList{"ngxd", "webd"} << QStringList() << false;
    // ngx is not running: its restart has nothing to stop.
    QTest::newRow("restart: lower index, any case") << QStringList{"restart_webserver"} << QStringList{"webd"}
                                                    << QStringList{"restart ngx"} << false;
    QTest::newRow("update: running ones stop") << QStringList{"update"} << QStringList{"webd", "dbd"}
                                               << QStringList{"stop web", "stop db"} << false;
    const QStringList both{"restart ngx", "stop ngx", "stop db"};
    QTest::newRow("both: restart first") << QStringList{"restart_webserver", "update"} << QStringList{"dbd"}
                                         << both << false;
    QTest::newRow("both, served by ticks") << QStringList{"restart_webserver", "update"} << QStringList{"dbd"}
                                           << both << true;
}

void StatusTest::controlFiles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, running);
    QFETCH(QStringList, calls);
    QFETCH(bool, ticking);
    writeService("ngx", {"ngxd"});
    writeService("web", {"webd"});
    writeService("db", {"dbd"});
    root->writeRegistry({{"1", app("1", "ngx", "service", "WEBSERVER", "1", "1", "Ngx")},
                         {"2", app("2", "web", "service", "webserver", "2.4", "1", "Web Server")},
                         {"3", app("3", "db", "service", "database", "10", "1", "Data Base")}});
    kestu::timing::restartPauseMs = 150;  // the stop lands before the restart command
    if (ticking)
        kestu::timing::statusTickMs = 20;
    QScopedPointer<Kestu> w(makeWindow());
    setRunning(running);
    for (const QString &f : files)
        root->write("/kestu/data/" + f, "");
    if (ticking) {
        QTRY_COMPARE_WITH_TIMEOUT(readCalls().size(), calls.size(), 5000);
        QVERIFY(testsupport::waitfor::ticks(w->statusTimer, 2));  // and nothing more at the next ticks
    } else {
        invoke(w.data(), "reloadApache");
        QVERIFY2(testsupport::rowLoopsEnd(*w), "the control files' restart and stops did not end within 10 s");
    }
    drain(w.data());
    QCOMPARE(readCalls(), calls);
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/restart_webserver")));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/update")));
    QFile::remove(callsFile);
    invoke(w.data(), "reloadApache");  // served once
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the control files' check did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), QStringList());
}

void StatusTest::stopAll_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("stopped");
    QTest::newRow("none running") << QStringList() << QStringList();
    QTest::newRow("web (and the PHP build with it)") << QStringList{"webd"} << QStringList{"web"};
    QTest::newRow("db by its second name") << QStringList{"dbhelper"} << QStringList{"db"};
    QTest::newRow("all") << QStringList{"webd", "dbd", "dbhelper"} << QStringList{"web", "db"};
}

void StatusTest::stopAll()
{
    QFETCH(QStringList, running);
    QFETCH(QStringList, stopped);
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    setRunning(running);
    w->stopaction();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    QStringList seen;
    drain(w.data());
    for (const QString &c : readCalls()) {
        QVERIFY2(c.startsWith("stop "), qPrintable(c));
        const QString app = c.mid(5);
        if (!seen.contains(app))
            seen.append(app);  // a service with two running names may be asked twice
    }
    QCOMPARE(seen, stopped);
    QCOMPARE(actionStates(w.data()), (QVector<bool>{true, false, false}));
    QVERIFY(w->statusTimer->isActive());
}

void StatusTest::startAll_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::newRow("none running") << QStringList();
    QTest::newRow("web already running") << QStringList{"webd"};
}

void StatusTest::startAll()
{
    QFETCH(QStringList, running);
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    setRunning(running);
    kestu::timing::startGapMs = 150;
    QElapsedTimer clock;
    clock.start();
    w->startaction();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    const qint64 elapsed = clock.elapsed();
    kestu::timing::startGapMs = 1;
    drain(w.data());
    QCOMPARE(readCalls(), (QStringList{"start web", "start db"}));  // never the PHP build
    QVERIFY2(elapsed >= 2 * 150, qPrintable(QString::number(elapsed)));  // a pause after each start
    QCOMPARE(actionStates(w.data()), (QVector<bool>{false, true, true}));
    w->statechange();
    QCOMPARE(w->ui->statusLabels[1]->text(), QString("Running"));
}

void StatusTest::restartAllRestartsEveryService()
{
    writeStack();
    kestu::timing::restartPauseMs = 100;
    QScopedPointer<Kestu> w(makeWindow());
    setRunning({"webd"});  // db is stopped: it is restarted all the same, with nothing to stop
    w->startAllAction->setEnabled(true);
    w->ui->textEdit->clear();
    w->restartaction();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), (QStringList{"stop web", "restart web", "restart db"}));
    QVERIFY2(!w->ui->textEdit->toPlainText().contains("not stopped"), qPrintable(w->ui->textEdit->toPlainText()));
    // The polls kept the tray's actions on the real state: both run now.
    QCOMPARE(actionStates(w.data()), (QVector<bool>{false, true, true}));
    QVERIFY(w->statusTimer->isActive());
}

void StatusTest::restartRunsStartScript_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("restart button") << "button";
    QTest::newRow("restart all") << "all";
    QTest::newRow("restart_webserver") << "file";
}

void StatusTest::restartRunsStartScript()
{
    // A package with "start.sh" and no restart command: every restart stops the service
    // and brings it back through the script.
    QFETCH(QString, path);
    writeService("web", {"webd"});
    QJsonObject d = kestu::readJsonObjectFile(root->file("/packages/web/info.json"));
    d.remove("restart_commands");
    root->writeJson("/packages/web/info.json", d);
    testsupport::writeScript(root->file("/packages/web/start.sh"),
                             ("#!/bin/sh\necho script web >> \"" + callsFile + "\"; touch \"" + state("webd") + "\"\n").toUtf8());
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
    kestu::timing::restartPauseMs = 100;  // the stop lands before the script
    QScopedPointer<Kestu> w(makeWindow());
    setRunning({"webd"});
    w->ui->textEdit->clear();
    if (path == "button") {
        w->restartApp(0);
        QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    } else if (path == "all") {
        w->restartaction();
        QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    } else {
        root->write("/kestu/data/restart_webserver", "");
        invoke(w.data(), "reloadApache");
        QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    }
    drain(w.data());
    QCOMPARE(readCalls(), (QStringList{"stop web", "script web"}));
    QVERIFY(QFileInfo::exists(state("webd")));
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Web Server Restarted"));
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("Running"));
}

void StatusTest::runApp_data()
{
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("empty set") << QStringList() << QStringList() << QStringList();
    QTest::newRow("app no longer active") << QStringList{"gone"} << QStringList() << QStringList();
    QTest::newRow("stopped ones start") << QStringList{"db", "web", "gone"} << QStringList()
                                        << QStringList{"start web", "start db"};
    QTest::newRow("running one is left") << QStringList{"web"} << QStringList{"webd"} << QStringList();
    QTest::newRow("one name down") << QStringList{"db"} << QStringList{"dbhelper"} << QStringList{"start db"};
    QTest::newRow("names compare whole") << QStringList{"we", "dbx"} << QStringList() << QStringList();
}

void StatusTest::runApp()
{
    QFETCH(QStringList, remembered);
    QFETCH(QStringList, running);
    QFETCH(QStringList, calls);
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    setRunning(running);
    kestu::restarts::startAgain(remembered);
    invoke(w.data(), "runApp");
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), calls);
    QVERIFY(runningAppsBeforeUpdate.isEmpty());
    QVERIFY(w->statusTimer->isActive());
}

void StatusTest::autoStart_data()
{
    QTest::addColumn<QString>("webValue");
    QTest::addColumn<QString>("dbValue");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("exact true") << "true" << "false" << QStringList{"start web"};
    QTest::newRow("both") << "true" << "true" << QStringList{"start web", "start db"};
    QTest::newRow("letter case differs") << "True" << "TRUE" << QStringList();
    QTest::newRow("missing keys") << "" << "" << QStringList();
}

void StatusTest::autoStart()
{
    QFETCH(QString, webValue);
    QFETCH(QString, dbValue);
    QFETCH(QStringList, calls);
    writeStack();
    if (!webValue.isEmpty())
        kesstart::_writeSettings("Web Server", webValue);
    if (!dbValue.isEmpty())
        kesstart::_writeSettings("Data Base", dbValue);
    kesstart::_writeSettings("PHP 8.2", "true");  // eligible; a PHP build has nothing to start
    kesstart::_writeSettings("web", "true");      // the folder name is not the key
    // The first service is slow to start: the next start must wait until it shows.
    writeService("web", {"webd"}, true, "service", "sleep 0.1");
    kestu::timing::pollRounds = 100000;  // each start's poll ends when its service shows
    QScopedPointer<Kestu> w(makeWindow());
    // The window has auto-started them at start-up already. Services that run end a
    // start's poll at once, so let those starts finish and the services go first.
    drain(w.data());
    setRunning({});
    QFile::remove(callsFile);
    w->startApps();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), calls);
}

void StatusTest::closeStopsRunningThenExits()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    setRunning({"webd", "dbd"});
    Kestu::exitProcess = [](int code) {
        ++exitCalls;
        exitCode = code;
        drain(closing);
        callsAtExit = readCalls();
    };
    closing = w.data();
    invoke(w.data(), "kestuClose");
    QVERIFY2(QTest::qWaitFor([] { return exitCalls > 0; }, 10000), "the quit did not exit within 10 s");
    QCOMPARE(exitCalls, 1);
    QCOMPARE(exitCode, 1);
    QCOMPARE(callsAtExit, (QStringList{"stop web", "stop db"}));
    QCOMPARE(QDir(state()).entryList(QDir::Files), QStringList());  // stopped before the exit

    Kestu::shut();  // the static exit on its own
    QCOMPARE(exitCalls, 2);
}

void StatusTest::holdsPauseTheTicks()
{
    writeStack();
    kestu::timing::statusTickMs = 20;
    QScopedPointer<Kestu> w(makeWindow());
    w->holdStatusTimer();
    w->holdStatusTimer();
    // The timer runs on, so it keeps its period; its ticks do nothing under a hold.
    QVERIFY(w->statusTimer->isActive());
    w->ui->statusLabels[0]->setText("x");
    root->write("/kestu/data/update", "");
    setRunning({"webd"});
    QVERIFY(testsupport::waitfor::ticks(w->statusTimer, 2));
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("x"));
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/update")));

    // An all-services loop under a hold leaves the timer running through its polls.
    QFile::remove(root->file("/kestu/data/update"));
    w->stopaction();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), QStringList{"stop web"});
    QVERIFY(w->statusTimer->isActive());

    w->releaseStatusTimer();
    w->ui->statusLabels[0]->setText("x");
    QVERIFY(testsupport::waitfor::ticks(w->statusTimer, 2));
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("x"));  // one hold is still out
    w->releaseStatusTimer();
    QVERIFY(w->statusTimer->isActive());
    QCOMPARE(w->statusTimer->interval(), 20);
    w->releaseStatusTimer();  // an extra release changes nothing
    QCOMPARE(w->statusHolds, 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->statusLabels[0]->text(), QString("Stopped"), 2000);
}

void StatusTest::rebuildKeepsTheTimersPeriod()
{
    // A removal's registry write rebuilds the window while its files are being deleted:
    // the rebuild must not start the timer anew, which would lose a period.
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    setRunning({"webd", "dbd"});
    w->statusTimer->start(5000);  // a period no restart would give it back
    // Time passes, so a timer started anew would show a longer remaining time.
    QTRY_VERIFY(w->statusTimer->remainingTime() <= 5000 - 30);
    const int before = w->statusTimer->remainingTime();
    w->rebuildWindow();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the row loop did not end within 10 s");
    drain(w.data());
    QVERIFY(w->statusTimer->isActive());
    QCOMPARE(w->statusTimer->interval(), 5000);
    QVERIFY2(w->statusTimer->remainingTime() <= before,
             qPrintable(QString("%1 ms left, %2 before").arg(w->statusTimer->remainingTime()).arg(before)));
    QCOMPARE(w->statusHolds, 0);
}

void StatusTest::loopsLeaveTheTimerToThePolls()
{
    // Only the polls pause the timer, and the last one to end starts it again: a loop run
    // inside a poll leaves it paused while that poll runs, and one that outlasts that poll
    // never leaves it stopped.
    writeStack();
    writeService("db", {"dbd", "dbhelper"}, true, "service", "sleep 0.5");  // slow to come up
    kestu::timing::pollRounds = 100000;
    kestu::timing::restartPauseMs = 300;
    QScopedPointer<Kestu> w(makeWindow());
    drain(w.data());
    setRunning({"webd"});
    QFile::remove(callsFile);

    // Stop all inside db's start: web stops; the timer stays paused until db shows.
    bool loopEnded = false, pausedAfterLoop = false;
    QTimer::singleShot(10, w.data(), [&]() {
        w->stopaction();
        loopEnded = QTest::qWaitFor([&]() { return !w->rowSequencesRunning(); }, 5000);
        pausedAfterLoop = !w->statusTimer->isActive();
    });
    w->appStart(1, "Started");
    QVERIFY2(loopEnded, "stop all did not end within 5 s");
    QVERIFY(pausedAfterLoop);
    QVERIFY(w->statusTimer->isActive());  // db's poll, the last, started it again
    drain(w.data());
    QCOMPARE(readCalls(), (QStringList{"stop web", "start db"}));  // db's command writes once it is up

    // Restart all begun inside a short poll goes on after it: its end leaves the timer running.
    QFile::remove(callsFile);
    setRunning({"webd"});
    writeService("db", {"dbd", "dbhelper"}, true, "service", "sleep 0.1");
    QTimer::singleShot(10, w.data(), [&]() { w->restartaction(); });
    w->appStart(1, "Started");
    QVERIFY2(testsupport::rowLoopsEnd(*w), "restart all did not end within 10 s");
    drain(w.data());
    QCOMPARE(readCalls(), (QStringList{"stop web", "start db", "restart web", "stop db", "restart db"}));
    QVERIFY(w->statusTimer->isActive());
}

void StatusTest::rebuildInsideAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("stop all") << "stopaction";
    QTest::newRow("start all") << "startaction";
    QTest::newRow("restart all") << "restartaction";
    QTest::newRow("auto-start") << "startApps";
    QTest::newRow("restart after update") << "runApp";
    QTest::newRow("update request") << "reloadApache";
}

void StatusTest::rebuildInsideAction()
{
    // web never reaches the state asked for, so its poll serves events until the rows
    // go; the loop must then stop, touching neither db nor the deleted rows.
    QFETCH(QString, action);
    writeStack(false);
    kestu::timing::pollRounds = 2000;
    kestu::timing::restartPauseMs = 1;
    QScopedPointer<Kestu> w(makeWindow());
    kesstart::_writeSettings("Web Server", "true");
    kesstart::_writeSettings("Data Base", "true");
    setRunning(action == "stopaction" || action == "reloadApache" ? QStringList{"webd", "dbd"} : QStringList());
    kestu::restarts::takeToStartAgain();
    kestu::restarts::startAgain({"web", "db"});
    root->write("/kestu/data/update", "");
    // The rebuild comes once web's command has run, so it lands inside web's poll.
    bool rebuilt = false;
    QTimer rebuild;
    connect(&rebuild, &QTimer::timeout, w.data(), [&]() {
        if (rebuilt || readCalls().isEmpty())
            return;
        w->deleteProcesses();
        w->ui->clearRows();
        processList.clear();
        processList.insert(0, "other");
        rebuilt = true;
    });
    rebuild.start(2);
    invoke(w.data(), action.toLatin1().constData());
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    rebuild.stop();
    QVERIFY(rebuilt);
    drain(w.data());
    const QStringList calls = readCalls();
    QVERIFY(!calls.isEmpty());
    for (const QString &c : calls)
        QVERIFY2(c.endsWith(" web"), qPrintable(calls.join(", ")));
    QVERIFY(w->statusTimer->isActive());
    // The next tick's steps on the emptied rows do nothing.
    w->statechange();
    w->Actioncheck();
}

void StatusTest::nestedPollsShowEachRowAtOnce()
{
    // web's process never comes up, so its poll goes on; db is started inside it.
    writeStack(false);
    kestu::timing::pollRounds = 100000;
    QScopedPointer<Kestu> w(makeWindow());
    Ui::Kestu *ui = w->ui;
    QString dbLabelInside, webLabelInside;
    QVector<bool> actionsInside;
    QTimer::singleShot(30, w.data(), [&]() {
        w->appStart(1, "Started");  // returns once db runs
        QTimer::singleShot(30, w.data(), [&]() {
            dbLabelInside = ui->statusLabels[1]->text();
            webLabelInside = ui->statusLabels[0]->text();
            actionsInside = actionStates(w.data());
            setRunning({"webd", "dbd", "dbhelper"});  // now web comes up too
        });
    });
    w->appStart(0, "Started");
    QCOMPARE(dbLabelInside, QString("Running"));
    QCOMPARE(webLabelInside, QString("Processing..."));
    QCOMPARE(actionsInside, (QVector<bool>{false, true, true}));
    QCOMPARE(ui->statusLabels[0]->text(), QString("Running"));
    QCOMPARE(w->ui->textEdit->toPlainText().split('\n').filter("Started"),
             (QStringList{"Data Base Started", "Web Server Started"}));
    QVERIFY(w->statusTimer->isActive());
}

void StatusTest::failedStartInStartAll()
{
    // web's start fails; db starts. Nothing waits on web, and stop-all is there for db.
    writeStack();
    QJsonObject web = Kestu::getJsonObject(root->file("/packages/web/info.json"));
    web["commands"] = QJsonObject{{"mac", "echo 'webd: cannot open its log' >&2; exit 3"}};
    root->writeJson("/packages/web/info.json", web);
    kestu::timing::pollRounds = 100000;
    QScopedPointer<Kestu> w(makeWindow());
    w->startaction();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    drain(w.data());
    const QStringList log = w->ui->textEdit->toPlainText().split('\n');
    QVERIFY(log.contains("Web Server could not be started: webd: cannot open its log"));
    QVERIFY(log.contains("Data Base Started"));
    QCOMPARE(actionStates(w.data()), (QVector<bool>{false, true, true}));
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("Stopped"));
}

QTEST_MAIN(StatusTest)
#include "test_status.moc"
