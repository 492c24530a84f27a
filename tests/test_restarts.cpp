// The services that package jobs stop come back: each job's rebuild starts again what
// the job stopped and what ran, also when a second job runs while the first job's
// rebuild is still restarting services. Whole jobs against the stand-in package
// service, with the main window and a stand-in process table.
#include "appsmanager/packagejob.h"
#include "cataloguerecord.h"
#include "common/globals.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "packagefixture.h"
#include "kestustart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using testsupport::HttpStub;

// Runs two package jobs, the second either after the first one's rebuild or in the middle of it,
// and checks that the services running before still run afterwards. A service here is only a file
// in the /state folder, which its start command creates and its stop command removes; both
// commands also append to /calls, so a test can read what runs and what was started. The root, the
// stub and the process table must be ready before the window is made, and the window must go
// before them.
class RestartsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondJobGetsItsServicesBack_data();
    void secondJobGetsItsServicesBack();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<HttpStub> stub;
    QScopedPointer<QTemporaryDir> work;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QScopedPointer<Kestu> w;

    // A file of this name stands for a running process: init hands the same folder to
    // StandInProcesses, and the shell commands in descriptor touch or remove files in it.
    QString state(const QString &process) const { return root->file("/state/" + process); }
    // One entry for each command run, such as "start web". Skipping empty parts drops the piece
    // after the last newline.
    QStringList calls() const { return Kestu::readFile(root->file("/calls")).split('\n', Qt::SkipEmptyParts); }

    // A service whose start and stop commands log and bring its one process up or down.
    QJsonObject descriptor(const QString &name, const QString &process) const
    {
        // Ends in "; " so that the touch or rm put after it runs as a second command. For web the
        // start command becomes: echo start web >> ".../calls"; touch ".../state/webd".
        const QString log = " >> \"" + root->file("/calls") + "\"; ";
        return {{"quorname", name},
                {"type", "service"},
                {"process", QJsonArray{process}},
                {"pid", "/" + name},  // a folder: the names alone count
                {"version", "1.1"},
                {"mod", 1},
                {"commands", QJsonObject{{"mac", "echo start " + name + log + "touch \"" + state(process) + "\""}}},
                {"stop_commands", QJsonObject{{"mac", "echo stop " + name + log + "rm -f \"" + state(process) + "\""}}}};
    }
    QJsonObject record(const QString &aid, const QString &name, const QString &group, const QString &fullname) const
    {
        return testsupport::catalogueRecord(aid, name, group,
                                            {{"fullname", fullname}, {"version", "1.1"}, {"type", "service"}});
    }
    // Ties an app id to a freshly built archive. The QVERIFY returns from this helper only, so
    // after a failure init would carry on with the next call, the test already marked as failed.
    void serve(const QString &aid, const QString &name, const QString &process)
    {
        const QString zip = testsupport::fixture::buildPackage(
            work->path(), {name, descriptor(name, process), {testsupport::fixture::file("bin/" + process, "x")}, true, {}});
        QVERIFY(!zip.isEmpty());
        HttpStub::Answer a;
        a.bodyFile = zip;
        stub->on("/giveapp.php?version=4.4&arch=mac64&appid=" + aid, a);
    }
    // Version and mod agree with the served descriptor, 1.1 and 1. The test object is the parent,
    // but the caller holds the job in a QScopedPointer that deletes it sooner; QObject then takes
    // it off its parent's list.
    kestu::PackageJob *job(const QString &type, const QString &name, const QString &aid, const QString &group)
    {
        kestu::PackageJob::Request r;
        r.quorname = name;
        r.aid = aid;
        r.group = group;
        r.fullname = "Full " + name;
        r.downloadType = type;
        r.version = "1.1";
        r.mod = "1";
        auto *j = new kestu::PackageJob(r, this);
        j->start();
        return j;
    }
    // All three must be clear: testing rebuilding alone would miss a rebuild that is still waiting
    // its turn.
    bool settled() const { return !w->rebuilding && !w->rebuildPending && w->ui->app_loading->isHidden(); }
};

void RestartsTest::init()
{
    testsupport::useFastTimings();
    // The order below matters: the process table needs the root's /state path, and the stub must
    // exist before serve gives it answers.
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    stub.reset(new HttpStub);
    work.reset(new QTemporaryDir);
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    // Program-wide: the window fills them afresh.
    testsupport::resetProgramState();
    // Installed as 1.0 while the served packages are 1.1, so a job for web or cache is an update.
    // queue and mail stand only in the catalogue, so a job for them is an install.
    root->writeRegistry({{"1", testsupport::app("1", "web", "service", "webserver", "1.0", "1", "Web Server")},
                         {"2", testsupport::app("2", "cache", "service", "cache", "1.0", "1", "Cache")}});
    root->writeCatalogue({{"1", record("1", "web", "webserver", "Web Server")},
                          {"2", record("2", "cache", "cache", "Cache")},
                          {"3", record("3", "queue", "queue", "Queue")},
                          {"4", record("4", "mail", "mail", "Mail")}});
    // The two installed services need their descriptor on disk before the first job, since it
    // holds the commands that stop and start them.
    for (const auto &s : {std::make_pair(QString("web"), QString("webd")), std::make_pair(QString("cache"), QString("cached"))}) {
        root->writeJson("/packages/" + s.first + "/info.json", descriptor(s.first, s.second));
        QDir().mkpath(root->file("/apps/" + s.first));
    }
    serve("1", "web", "webd");
    serve("2", "cache", "cached");
    serve("3", "queue", "queued");
    serve("4", "mail", "maild");
    root->offline(stub->base());
    w.reset(testsupport::startUp(new Kestu));
    Kestu::pwd = "x";
    w->show();
    // web and cache run before the first job; queue and mail do not, which the last checks of the
    // test rely on.
    procs->setRunning({"webd", "cached"});
}

void RestartsTest::cleanup()
{
    // The window goes first because it works on everything released after it. The program-wide
    // state is reset last, when no window is left to fill it again.
    w.reset();
    procs.reset();
    stub.reset();
    boxes.reset();
    root.reset();
    testsupport::resetProgramState();
}

// The last two rows differ only by the moment: the first rebuild has already started web again, so
// an update of web has to stop it, while cache is still down and its update finds nothing to stop.
// Both must run in the end.
void RestartsTest::secondJobGetsItsServicesBack_data()
{
    QTest::addColumn<QString>("type");        // what the second job does
    QTest::addColumn<QString>("second");      // to which app
    QTest::addColumn<bool>("duringRebuild");  // it starts once the first rebuild has started the web server again
    QTest::addColumn<QStringList>("stopped");  // what the second job stops itself
    QTest::newRow("back to back, an update stops its app") << "update" << "cache" << false << QStringList{"cache"};
    QTest::newRow("an install during the rebuild") << "install" << "mail" << true << QStringList{};
    QTest::newRow("an update during the rebuild, of a service it restarted") << "update" << "web" << true
                                                                             << QStringList{"web"};
    QTest::newRow("an update during the rebuild, of a service it has yet to restart") << "update" << "cache" << true
                                                                                      << QStringList{};
}

// The first job installs queue and is done with an empty stopped list of its own, yet its rebuild
// is seen to start the web server again. The second job is aimed at that stretch of restarts.
void RestartsTest::secondJobGetsItsServicesBack()
{
    QFETCH(QString, type);
    QFETCH(QString, second);
    QFETCH(bool, duringRebuild);
    QFETCH(QStringList, stopped);
    const QMap<QString, QString> aids{{"web", "1"}, {"cache", "2"}, {"mail", "4"}};
    const QMap<QString, QString> groups{{"web", "webserver"}, {"cache", "cache"}, {"mail", "mail"}};
    auto startSecond = [&]() { return job(type, second, aids[second], groups[second]); };

    QScopedPointer<kestu::PackageJob> first(job("install", "queue", "3", "queue"));
    QScopedPointer<kestu::PackageJob> next;
    if (duringRebuild) {
        // The second install is clicked while the first rebuild waits between its restarts.
        connect(w->ui->textEdit, &QTextEdit::textChanged, this, [&]() {
            // The text goes on changing after the second job has started, so a set next ends the
            // matter. The log's last words pick the moment when web is up and cache is still to
            // come.
            if (next || !w->rebuilding || !w->ui->textEdit->toPlainText().endsWith("Web Server Started"))
                return;
            next.reset(startSecond());
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(!first->isRunning(), 10000);
    QCOMPARE(int(first->outcome().status), int(kestu::PackageJob::Status::Done));
    QCOMPARE(first->outcome().stopped, QStringList());
    if (!duringRebuild) {
        // settled alone would also hold before the rebuild has begun, so the new app's name in the
        // window is awaited with it.
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->appNames.contains("queue") && settled(), 10000);
        QVERIFY(QFileInfo::exists(state("webd")) && QFileInfo::exists(state("cached")));
        next.reset(startSecond());
    }
    // In the rows that start during the rebuild, next stays null until the log line has come;
    // testing it first keeps the wait going without reading through a null pointer.
    QTRY_VERIFY_WITH_TIMEOUT(next && !next->isRunning(), 10000);
    // The connected lambda refers to locals of this function, so it is cut off as soon as the
    // second job no longer needs it.
    w->ui->textEdit->disconnect(this);
    QCOMPARE(int(next->outcome().status), int(kestu::PackageJob::Status::Done));
    QCOMPARE(next->outcome().stopped, stopped);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    testsupport::waitfor::pastTick(kestu::timing::idleRecheckMs);  // the restart's check for an idle window comes again
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);

    // Everything that ran before runs again, the new app did not run and is not started.
    QVERIFY2(QFileInfo::exists(state("webd")), qPrintable(calls().join(", ")));
    QVERIFY2(QFileInfo::exists(state("cached")), qPrintable(calls().join(", ")));
    QVERIFY(!calls().contains("start queue"));
    QVERIFY(!calls().contains("start mail"));
    // Both lists are program-wide; once the last restart is over nothing may be left in them for a
    // later rebuild to pick up.
    QVERIFY(runningAppsBeforeUpdate.isEmpty());
    QVERIFY(kestu::restarts::heldApps().isEmpty());
    // statusLabels runs parallel to appNames, so the app's place in one finds its label in the
    // other.
    QCOMPARE(w->ui->statusLabels[w->ui->appNames.indexOf("web")]->text(), QString("Running"));
}

QTEST_MAIN(RestartsTest)
#include "test_restarts.moc"
