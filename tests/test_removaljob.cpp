// Removing an app, the job without the window: out of sight and out of the registry before
// the deletion, what goes with the folder, and the recovery at the next start, after a crash
// included.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/jobrules.h"
#include "packages/packagerules.h"
#include "appsmanager/removaljob.h"
#include "appsmanager/removalrecovery.h"
#include "common/globals.h"
#include "common/leftovers.h"
#include "common/paths.h"
#include "common/registry.h"
#include "kestu.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using testsupport::catalogueRecord;
using testsupport::exists;
using testsupport::makeLink;
using testsupport::readAll;
using testsupport::writeFile;

class RemovalJobTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void renamesBeforeItWritesTheRegistry();
    void leftoverOfAnEarlierRemovalIsMovedAside();
    void librariesInsideTheFolderGoWithIt();
    void recoveryAtStart_data();
    void recoveryAtStart();
    void killedDuringTheDeletion();
    void folderThatCannotMoveOutIsDeletedWhereItIs();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;

    // A job without the window, run to its end.
    kestu::RemovalJob::Outcome runJob(const QString &name, const QString &aid);
};

kestu::RemovalJob::Outcome RemovalJobTest::runJob(const QString &name, const QString &aid)
{
    kestu::RemovalJob job({name, aid, "Full " + name});
    QSignalSpy done(&job, &kestu::RemovalJob::finished);
    job.start();
    if (!QTest::qWaitFor([&]() { return done.count() > 0; }, 10000))
        qWarning("the removal did not end");
    return job.outcome();
}

void RemovalJobTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->offline();
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    testsupport::resetProgramState();
}

void RemovalJobTest::cleanup()
{
    procs.reset();
    boxes.reset();
    root.reset();
    testsupport::resetProgramState();
}

void RemovalJobTest::renamesBeforeItWritesTheRegistry()
{
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    kesstart::_writeSettings("Full cache", "true");
    for (int i = 0; i < 200; ++i)
        root->write(QString("/apps/cache/d%1/f").arg(i % 20) + QString::number(i), "x");
    // The moment the deletion starts, the app is already out of sight and out of the registry.
    bool checked = false;
    kestu::RemovalJob removal({"cache", "1", "Full cache"});
    kestu::RemovalJob *job = &removal;
    connect(job, &kestu::RemovalJob::taskStarted, this, [&]() {
        checked = true;
        QVERIFY(!exists(root->file("/apps/cache")));
        QVERIFY(exists(root->file("/apps/cache~removed")));
        QCOMPARE(job->hiddenFolder(), root->file("/apps/cache~removed"));
        QVERIFY(!kestu::registry::read().contains("1"));
        QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full cache"));
    });
    QSignalSpy done(job, &kestu::RemovalJob::finished);
    job->start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(checked);
    QCOMPARE(int(job->outcome().status), int(kestu::RemovalJob::Status::Done));
    QVERIFY(job->outcome().registryWritten);
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QVERIFY(QDir(root->file("/apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void RemovalJobTest::leftoverOfAnEarlierRemovalIsMovedAside()
{
    // An earlier removal of the same app was cut short in this session; the app was
    // installed again since.
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->write("/apps/cache~removed/old/file", "old");
    root->write("/apps/cache/bin/cache", "new");
    const kestu::RemovalJob::Outcome out = runJob("cache", "1");
    QCOMPARE(int(out.status), int(kestu::RemovalJob::Status::Done));
    QVERIFY(!exists(root->file("/apps/cache")));
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QCOMPARE(readAll(root->file("/apps/cache~1~removed/old/file")), QByteArray("old"));
    // The next start deletes it, even with the app listed again.
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList{"The interrupted removal of Full cache was finished."});
    QVERIFY(!exists(root->file("/apps/cache~1~removed")));
}

void RemovalJobTest::librariesInsideTheFolderGoWithIt()
{
    // A web app whose design library unpacked into the app's own folder, and a library of
    // its own folder.
    root->writeRegistry({{"1", testsupport::app("1", "adminer", "utility", "utilities", "1.0", "1", "Full adminer")},
                         {"2", testsupport::app("2", "design", "lib", "libraries", "1.0", "1", "Full design")},
                         {"3", testsupport::app("3", "other", "lib", "libraries", "1.0", "1", "Full other")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "adminer", "utilities")},
                          {"2", catalogueRecord("2", "design", "libraries")},
                          {"3", catalogueRecord("3", "other", "libraries")}});
    root->writeJson("/packages/adminer/info.json", {{"quorname", "adminer"}});
    root->writeJson("/packages/design/info.json", {{"quorname", "design"}, {"install_path", "apps/adminer/design/"}});
    root->writeJson("/packages/other/info.json", {{"quorname", "other"}});
    root->write("/apps/adminer/index.php", "<?php");
    root->write("/apps/adminer/design/adminer.css", "css");
    root->write("/apps/other/lib.so", "o");
    QVERIFY(!kestu::pkg::libraryNeeded(kestu::registry::read(), Kestu::getJsonObject(kestu_apps_json), kestu::AppName::known("design")));

    const kestu::RemovalJob::Outcome out = runJob("adminer", "1");
    QCOMPARE(int(out.status), int(kestu::RemovalJob::Status::Done));
    const QJsonObject after = kestu::registry::read();
    QCOMPARE(after.keys(), QStringList{"3"});
    QCOMPARE(readAll(root->file("/apps/other/lib.so")), QByteArray("o"));
    QVERIFY(QFileInfo::exists(root->file("/packages/design/info.json")));
    // A reinstall of the app fetches the library again.
    QVERIFY(kestu::pkg::libraryNeeded(after, Kestu::getJsonObject(kestu_apps_json), kestu::AppName::known("design")));
    QVERIFY(!kestu::pkg::libraryNeeded(after, Kestu::getJsonObject(kestu_apps_json), kestu::AppName::known("other")));
}

void RemovalJobTest::recoveryAtStart_data()
{
    QTest::addColumn<QString>("entry");     // left in PATH/apps
    QTest::addColumn<bool>("listed");       // the registry still lists the app
    QTest::addColumn<bool>("reinstalled");  // PATH/apps/cache is there again
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("putBack");
    QTest::newRow("crash before the registry write: undone")
        << "cache~removed" << true << false << "The interrupted removal of Full cache was undone." << true;
    QTest::newRow("crash after the registry write: finished")
        << "cache~removed" << false << false << "The interrupted removal of Full cache was finished." << false;
    QTest::newRow("listed, but installed again: finished")
        << "cache~removed" << true << true << "The interrupted removal of Full cache was finished." << false;
    QTest::newRow("moved aside by a later removal: finished")
        << "cache~3~removed" << true << false << "The interrupted removal of Full cache was finished." << false;
}

void RemovalJobTest::recoveryAtStart()
{
    QFETCH(QString, entry);
    QFETCH(bool, listed);
    QFETCH(bool, reinstalled);
    QFETCH(QString, line);
    QFETCH(bool, putBack);
    QTemporaryDir outsideDir;
    writeFile(outsideDir.path() + "/keep.txt", "keep");
    const QString hidden = root->file("/apps/") + entry;
    writeFile(hidden + "/bin/cache", "old");
    writeFile(hidden + "/.env", "x");
    makeLink(outsideDir.path(), hidden + "/data");  // a link out of the folder
    if (reinstalled)
        writeFile(root->file("/apps/cache/bin/cache"), "new");
    root->write("/apps/queue/bin/queue", "q");  // an app, untouched
    QJsonObject reg{{"2", testsupport::app("2", "queue", "service", "utilities", "1.0", "1")}};
    if (listed)
        reg["1"] = testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache");
    root->writeRegistry(reg);
    // Out of the registry, the app is named as the catalogue names it.
    root->writeCatalogue({{"1", catalogueRecord("1", "cache", "utilities")}});

    QCOMPARE(kestu::removal::recoverAtStart(), QStringList{line});
    QVERIFY(!exists(hidden));
    if (putBack) {
        QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("old"));
        QVERIFY(QFileInfo(root->file("/apps/cache/data")).isSymLink());
    } else {
        QCOMPARE(exists(root->file("/apps/cache")), reinstalled);
        if (reinstalled)
            QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("new"));
    }
    QCOMPARE(readAll(outsideDir.path() + "/keep.txt"), QByteArray("keep"));
    QCOMPARE(readAll(root->file("/apps/queue/bin/queue")), QByteArray("q"));
    QCOMPARE(kestu::registry::read(), reg);  // the start only puts files right
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList());  // nothing left to do

    // An unreadable apps file: nothing is decided.
    writeFile(hidden + "/bin/cache", "old");
    root->write("/kestu/data/apps", "{ not json");
    const QStringList left = kestu::removal::recoverAtStart();
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith("The interrupted removal of Full cache was left as it is"), qPrintable(left.first()));
    QVERIFY(exists(hidden + "/bin/cache"));
}

void RemovalJobTest::killedDuringTheDeletion()
{
    // A copy of this test program removes the app and dies as soon as the deletion is under way.
    root->writeRegistry({{"1", testsupport::app("1", "big", "service", "utilities", "1.0", "1", "Full big")},
                         {"2", testsupport::app("2", "queue", "service", "utilities", "1.0", "1", "Full queue")}});
    for (int d = 0; d < 100; ++d)
        for (int i = 0; i < 100; ++i)
            root->write(QString("/apps/big/d%1/f%2").arg(d).arg(i), "x");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--remove-and-die", root->path(), "big", "1"});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 3);  // it died during the deletion, as meant
    // Out of the registry, out of sight, partly deleted.
    QCOMPARE(kestu::registry::read().keys(), QStringList{"2"});
    QVERIFY(!exists(root->file("/apps/big")));
    QVERIFY(exists(root->file("/apps/big~removed")));
    // The next start finishes it.
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList{"The interrupted removal of big was finished."});
    QVERIFY(!exists(root->file("/apps/big~removed")));
    QCOMPARE(kestu::registry::read().keys(), QStringList{"2"});
}

void RemovalJobTest::folderThatCannotMoveOutIsDeletedWhereItIs()
{
    // The place for what waits to be deleted is taken: the folder stays where it is, and the
    // start's deletion (a pool task once the window is up) says how it went.
    QTemporaryDir outsideDir;
    writeFile(outsideDir.path() + "/keep.txt", "keep");
    root->writeRegistry({});
    const QString hidden = root->file("/apps/cache~removed");
    writeFile(hidden + "/bin/cache", "old");
    makeLink(outsideDir.path(), hidden + "/data");
    writeFile(kestu::paths::beingDeletedFolder(), "in the way");
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList());
    QVERIFY(exists(hidden + "/bin/cache"));
    QCOMPARE(kestu::leftovers::deleteAll(kestu::leftovers::take()),
             QStringList{"The interrupted removal of cache was finished."});
    QVERIFY(!exists(hidden));
    QCOMPARE(readAll(outsideDir.path() + "/keep.txt"), QByteArray("keep"));
}

// The copy that killedDuringTheDeletion starts: removes the app and ends at once, without
// any clean-up, once the deletion reports progress.
static int removeAndDie(int argc, char **argv)
{
    QApplication app(argc, argv);
    kestu::setInstallRoot(QString::fromLocal8Bit(argv[2]));
    kestu::RemovalJob job({QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), "Full"});
    QObject::connect(&job, &kestu::RemovalJob::progress, [](const QString &, qint64, qint64) { ::_exit(3); });
    QObject::connect(&job, &kestu::RemovalJob::finished, [&job]() {
        std::fprintf(stderr, "the removal ended before it could be cut short: %s\n", qPrintable(job.outcome().message));
        ::_exit(1);
    });
    job.start();
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--remove-and-die") == 0)
        return removeAndDie(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    RemovalJobTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_removaljob.moc"
