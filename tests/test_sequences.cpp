// The order of what the per-row loops log and run (start all, stop all, restart all, the
// restarts of a rebuild, quit), and the order of the start-up's steps.
//
// The stand-in services append "start <app>", "restart <app>" or "stop <app>" to a calls
// file and create or remove one state file per process name, which the injected process
// table lists. A log line is written once its poll has seen the state change, so the
// commands that came before it are in the calls file by then: the timeline interleaves them.
#include "common/log.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "programstate.h"
#include "services/kesstart.h"
#include "services/restartrecord.h"
#include "testsupport.h"
#include "ui_kestu.h"
#include "windowsupport.h"

#include <QAction>
#include <QtTest>

using testsupport::app;

namespace {
QStringList *timeline = nullptr;
QString callsFile;
int callsSeen = 0;

QStringList readCalls()
{
    QFile f(callsFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The commands run since the last look go into the timeline.
void takeCalls()
{
    const QStringList calls = readCalls();
    for (int i = callsSeen; i < calls.size(); ++i)
        timeline->append("run: " + calls[i]);
    callsSeen = calls.size();
}

QStringList *steps = nullptr;
}  // namespace

class SequencesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { realExit = Kestu::exitProcess; }
    void init();
    void cleanup();
    void rowLoops_data();
    void rowLoops();
    void startupSteps_data();
    void startupSteps();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QStringList recorded;
    void (*realExit)(int) = nullptr;

    QString state(const QString &process = QString()) const { return root->file("/state/" + process); }

    void writeService(const QString &folder, const QString &process, const QString &type)
    {
        auto cmd = [&](const QString &word, const QString &tail) {
            return "echo " + word + " " + folder + " >> \"" + callsFile + "\"; " + tail + " \"" + state(process) + "\"";
        };
        QJsonObject d{{"type", type},
                      {"quorname", folder},
                      {"process", QJsonArray{process}},
                      {"pid", "/" + folder + "/run.pid"},
                      {"restart_commands", QJsonObject{{"mac", cmd("restart", "touch")}}},
                      {"stop_commands", QJsonObject{{"mac", cmd("stop", "rm -f")}}}};
        if (type == "service")
            d["commands"] = QJsonObject{{"mac", cmd("start", "touch")}};
        root->writeJson("/packages/" + folder + "/info.json", d);
        root->write("/apps/" + folder + "/run.pid",
                    QByteArray::number(testsupport::StandInProcesses::pidOf(process)) + "\n");
    }

    // web and db are services; php82 is a PHP build, whose commands would show if run.
    void writeStack()
    {
        writeService("web", "webd", "service");
        writeService("db", "dbd", "service");
        writeService("php82", "phpd", "app");
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")},
                             {"2", app("2", "db", "service", "database", "10", "1", "Data Base")},
                             {"3", app("3", "php82", "app", "php", "8.2", "1", "PHP 8.2")}});
    }

    void drain(Kestu *w)
    {
        for (QProcess *p : w->startProcesses + w->stopProcesses)
            if (p && p->state() != QProcess::NotRunning)
                QVERIFY2(p->waitForFinished(5000), "a service command did not end within 5 s");
    }
};

void SequencesTest::init()
{
    testsupport::useFastTimings();
    kestu::timing::statusTickMs = 60000;  // no tick in the middle of a sequence
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    callsFile = root->file("/calls");
    callsSeen = 0;
    procs.reset(new testsupport::StandInProcesses(state()));
    testsupport::resetProgramState();
    Kestu::pwd.clear();
    recorded.clear();
    timeline = &recorded;
}

void SequencesTest::cleanup()
{
    Kestu::startupStepEntered = nullptr;
    Kestu::exitProcess = realExit;
    timeline = nullptr;
    steps = nullptr;
    procs.reset();
    kestu::timing::statusTickMs = 1000;
    testsupport::resetProgramState();
    boxes.reset();
    root.reset();
}

void SequencesTest::rowLoops_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("autoStart");    // services set to start with the panel
    QTest::addColumn<QStringList>("startAgain");   // services recorded to start again
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("start all") << "start all" << QStringList() << QStringList() << QStringList()
                               << QStringList{"run: start web", "log: Web Server Started", "run: start db",
                                              "log: Data Base Started"};
    QTest::newRow("stop all") << "stop all" << QStringList{"webd", "dbd"} << QStringList() << QStringList()
                              << QStringList{"run: stop web", "log: Web Server Stopped", "run: stop db",
                                             "log: Data Base Stopped"};
    QTest::newRow("stop all, db only") << "stop all" << QStringList{"dbd"} << QStringList() << QStringList()
                                       << QStringList{"run: stop db", "log: Data Base Stopped"};
    QTest::newRow("restart all") << "restart all" << QStringList{"webd"} << QStringList() << QStringList()
                                 << QStringList{"run: stop web", "run: restart web", "log: Web Server Restarted",
                                                "run: restart db", "log: Data Base Restarted"};
    QTest::newRow("rebuild: auto-start, then the recorded ones")
        << "rebuild" << QStringList() << QStringList{"Data Base"} << QStringList{"web"}
        << QStringList{"run: start db", "log: Data Base Started", "run: start web", "log: Web Server Started"};
    QTest::newRow("quit") << "quit" << QStringList{"webd", "dbd"} << QStringList() << QStringList()
                          << QStringList{"run: stop web", "log: Web Server Stopped", "run: stop db",
                                         "log: Data Base Stopped", "exit 1"};
}

void SequencesTest::rowLoops()
{
    QFETCH(QString, action);
    QFETCH(QStringList, running);
    QFETCH(QStringList, autoStart);
    QFETCH(QStringList, startAgain);
    QFETCH(QStringList, expected);
    writeStack();
    root->offline();
    QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));
    Kestu::pwd = "pw";
    for (QAction **a : {&w->startAllAction, &w->stopAllAction, &w->restartAllAction, &w->minimizeAction,
                        &w->restoreAction})
        if (!*a)
            *a = new QAction(w.data());
    procs->setRunning(running);
    for (const QString &name : autoStart)
        kesstart::_writeSettings(name, "true");
    kestu::restarts::startAgain(startAgain);
    QFile::remove(callsFile);

    QMetaObject::Connection c = connect(kestu::LogSink::instance(), &kestu::LogSink::line, this,
                                        [](const QString &line) {
                                            takeCalls();
                                            timeline->append("log: " + line);
                                        });
    Kestu::exitProcess = [](int code) {
        takeCalls();
        timeline->append("exit " + QString::number(code));
    };
    if (action == "start all")
        w->startaction();
    else if (action == "stop all")
        w->stopaction();
    else if (action == "restart all")
        w->restartaction();
    else if (action == "rebuild")
        w->rebuildWindow();
    else if (action == "quit")
        QVERIFY(QMetaObject::invokeMethod(w.data(), "kestuClose", Qt::DirectConnection));
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    disconnect(c);
    drain(w.data());
    takeCalls();
    QCOMPARE(recorded, expected);
}

void SequencesTest::startupSteps_data()
{
    // The first wait comes whenever a request is out at the end of the constructor, be it
    // one that fails at once (offline) or an answer that takes a while.
    QTest::addColumn<bool>("answerLate");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"sending the start-up requests",
                          "the first wait (catalogue and descriptors)",
                          "building the form",
                          "the administrator password",
                          "the registry check and the auto-start services",
                          "the update check and the post-update step",
                          "the second wait (update check)",
                          "the focus order and the update notice",
                          "done"};
    QTest::newRow("offline") << false << all;
    QTest::newRow("catalogue answer late") << true << all;
}

void SequencesTest::startupSteps()
{
    QFETCH(bool, answerLate);
    QFETCH(QStringList, expected);
    testsupport::HttpStub stub;
    writeStack();
    if (answerLate) {
        root->offline(stub.base());
        stub.on("/apps.php", testsupport::HttpStub::Answer{200, "{}", 5 * kestu::timing::waitTickMs, false});
        stub.on("/update-binary.php", 200, "KESTU is up to date");
    } else {
        root->offline();
    }
    QStringList seen;
    steps = &seen;
    Kestu::startupStepEntered = [](const char *step) { steps->append(QString::fromLatin1(step)); };
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(seen, expected);
}

QTEST_MAIN(SequencesTest)
#include "test_sequences.moc"
