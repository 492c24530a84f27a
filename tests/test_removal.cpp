// Removing an app: which folder may be deleted, the deletion itself (links are never
// followed), and whole removals from a card with the main window behind the apps manager.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/jobrules.h"
#include "appsmanager/removaljob.h"
#include "appsmanager/removalrecovery.h"
#include "appsmanager/treeremoval.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "common/registry.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "ui_kestu.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject record(const QString &aid, const QString &quorname, const QString &group, const QString &extra = {})
{
    QJsonObject r{{"aid", aid},         {"quorname", quorname}, {"fullname", "Full " + quorname},
                  {"description", "d"}, {"version", "1.0"},     {"mod", "1"},
                  {"type", group == "php" ? "app" : "service"}, {"group_type", group},
                  {"default", "0"},     {"quor_php", "0"},      {"min_kestu", "4.0"}};
    if (extra == "quor_php")
        r["quor_php"] = "1";
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

void makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

class RemovalTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void removalFolder_data();
    void removalFolder();
    void removeTree_data();
    void removeTree();
    void stopEndsTheDeletionBeforeItsNextEntry();

    void hiddenNames_data();
    void hiddenNames();
    void membersInsideFolder_data();
    void membersInsideFolder();

    void renamesBeforeItWritesTheRegistry();
    void failedRegistryWritePutsTheFolderBack();
    void leftoverOfAnEarlierRemovalIsMovedAside();
    void librariesInsideTheFolderGoWithIt();
    void recoveryAtStart_data();
    void recoveryAtStart();
    void killedDuringTheDeletion();

    void removingFromTheCard();
    void removingAPhpBuild();
    void closingDuringTheDeletion();
    void closingDuringTheStop();
    void unreadableRegistryRemovesNothing();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QScopedPointer<Kestu> w;

    QString log() const { return w ? w->ui->textEdit->toPlainText() : QString(); }
    // A service of the group whose stop command ends its stand-in process.
    void service(const QString &name, const QString &group, bool running);
    appsmanager *openManager(const QString &group)
    {
        auto *m = new appsmanager(w.data(), group, QString());
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->show();
        return m;
    }
    static Apps *page(appsmanager *m, const QString &group) { return m->pages().value(m->ui->groups.indexOf(group)); }
    static int card(Apps *p, const QString &aid) { return p->ui->appAids.indexOf(aid); }
    // A job without the window, run to its end.
    RemovalJob::Outcome runJob(const QString &name, const QString &aid);
};

RemovalJob::Outcome RemovalTest::runJob(const QString &name, const QString &aid)
{
    auto busy = std::make_shared<std::atomic_bool>(true);
    RemovalJob job({name, aid, "Full " + name}, busy);
    QSignalSpy done(&job, &RemovalJob::finished);
    job.start();
    if (!QTest::qWaitFor([&]() { return done.count() > 0; }, 10000))
        qWarning("the removal did not end");
    return job.outcome();
}

void RemovalTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->offline();
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    appsmanager::isDownloading.clear();
    runningAppsBeforeUpdate.clear();
    appsHeldByJobs.clear();
    DefaultPhp.clear();
}

void RemovalTest::cleanup()
{
    w.reset();
    procs.reset();
    boxes.reset();
    root.reset();
    runningAppsBeforeUpdate.clear();
}

void RemovalTest::service(const QString &name, const QString &group, bool running)
{
    Q_UNUSED(group)
    const QString process = name + "-server";
    root->writeJson("/packages/" + name + "/info.json",
                    {{"quorname", name},
                     {"type", "service"},
                     {"process", QJsonArray{process}},
                     {"pid", "/" + name + "/run.pid"},
                     {"commands", QJsonObject{{"mac", "touch '" + procs->folder + "/" + process + "'"}}},
                     {"stop_commands", QJsonObject{{"mac", "touch '" + root->file("/stopped-" + name) + "'; rm -f '"
                                                               + procs->folder + "/" + process + "'"}}}});
    root->write("/apps/" + name + "/run.pid", QByteArray::number(testsupport::StandInProcesses::pidOf(process)) + "\n");
    root->write("/apps/" + name + "/bin/" + name, "#!/bin/sh\n");
    if (running)
        QFile(procs->folder + "/" + process).open(QIODevice::WriteOnly);
}

// ---- which folder ----

void RemovalTest::removalFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("appsLink");  // "" none; "outside": PATH/apps links out of the root; "inside": to a folder in it
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain") << "redis" << "" << true;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("dot") << "." << "" << false;
    QTest::newRow("dot dot") << ".." << "" << false;
    QTest::newRow("parent part") << "../kestu" << "" << false;
    QTest::newRow("slash") << "a/b" << "" << false;
    QTest::newRow("space") << "my app" << "" << false;
    QTest::newRow("apps folder leaves the root") << "redis" << "outside" << false;
    QTest::newRow("apps folder moved within the root") << "redis" << "inside" << true;
}

void RemovalTest::removalFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, appsLink);
    QFETCH(bool, allowed);
    QTemporaryDir outside;
    if (!appsLink.isEmpty()) {
        QDir(root->file("/apps")).removeRecursively();
        const QString target = appsLink == "outside" ? outside.path() : root->file("/storage/apps");
        QDir().mkpath(target);
        makeLink(target, root->file("/apps"));
    }
    QString reason;
    const QString folder = pkg::removalFolder(name, &reason);
    if (allowed) {
        QCOMPARE(folder, root->file("/apps/") + name);
    } else {
        QVERIFY2(folder.isEmpty(), qPrintable(folder));
        QVERIFY(!reason.isEmpty());
    }
}

// ---- the deletion ----

void RemovalTest::removeTree_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("removed");  // entries the task deletes
    QTest::newRow("files and folders") << "tree" << 9;
    QTest::newRow("hidden files only") << "hidden" << 3;
    QTest::newRow("read-only file and folder") << "readonly" << 4;
    QTest::newRow("app folder is a link: only the link goes") << "folderlink" << 1;
    QTest::newRow("link inside to a folder outside") << "dirlink" << 4;
    QTest::newRow("link inside to a file outside") << "filelink" << 2;
    QTest::newRow("link to nothing") << "dangling" << 2;
    QTest::newRow("no folder at all") << "missing" << 0;
}

void RemovalTest::removeTree()
{
    QFETCH(QString, fixture);
    QFETCH(int, removed);
    const QString app = root->file("/apps/app");
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    writeFile(outside + "/keep.txt", "keep");
    writeFile(outside + "/sub/deep.txt", "deep");

    if (fixture == "tree") {
        // 3 files, a folder with 2, a folder with an empty folder: 5 files and 4 folders.
        writeFile(app + "/a", "a");
        writeFile(app + "/b", "b");
        writeFile(app + "/.c", "c");
        writeFile(app + "/sub/d", "d");
        writeFile(app + "/sub/e", "e");
        QDir().mkpath(app + "/x/empty");
    } else if (fixture == "hidden") {
        writeFile(app + "/.env", "x");
        writeFile(app + "/.htaccess", "x");
    } else if (fixture == "readonly") {
        writeFile(app + "/etc/php.ini", "x", 0444);
        writeFile(app + "/lock", "x", 0400);
        QCOMPARE(::chmod(QFile::encodeName(app + "/etc").constData(), 0555), 0);
    } else if (fixture == "folderlink") {
        QDir().mkpath(root->file("/apps"));
        makeLink(outside, app);
    } else if (fixture == "dirlink") {
        writeFile(app + "/bin/x", "x");
        makeLink(outside, app + "/data");
    } else if (fixture == "filelink") {
        makeLink(outside + "/keep.txt", app + "/keep.txt");
    } else if (fixture == "dangling") {
        makeLink(outside + "/nothing", app + "/gone");
    }

    removal::Progress progress;
    const removal::Outcome out = removal::removeTree(app, {}, &progress);
    QVERIFY(out.gone);
    QVERIFY(!out.stopped);
    QCOMPARE(out.failed, qint64(0));
    QCOMPARE(out.removed, qint64(removed));
    QCOMPARE(progress.total.load(), qint64(removed));
    QVERIFY(!exists(app));
    QVERIFY(QFileInfo::exists(root->file("/apps")));  // only the app's own folder goes
    // Whatever a link pointed at is untouched.
    QCOMPARE(readAll(outside + "/keep.txt"), QByteArray("keep"));
    QCOMPARE(readAll(outside + "/sub/deep.txt"), QByteArray("deep"));
}

void RemovalTest::stopEndsTheDeletionBeforeItsNextEntry()
{
    const QString app = root->file("/apps/app");
    for (int i = 0; i < 50; ++i)
        writeFile(app + QString("/f%1").arg(i), "x");
    int asked = 0;
    const removal::Outcome out = removal::removeTree(app, [&asked]() { return ++asked > 10; });
    QVERIFY(out.stopped);
    QVERIFY(!out.gone);
    QCOMPARE(out.removed, qint64(10));
    QCOMPARE(QDir(app).entryList(QDir::Files).size(), 40);
}

// ---- out of sight first ----

void RemovalTest::hiddenNames_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("app");  // "" = not left by a removal
    QTest::addColumn<bool>("latest");
    QTest::newRow("hidden") << "redis~removed" << "redis" << true;
    QTest::newRow("moved aside") << "redis~2~removed" << "redis" << false;
    QTest::newRow("an app") << "redis" << "" << false;
    QTest::newRow("no name") << "~removed" << "" << false;
    QTest::newRow("aside without a number") << "redis~x~removed" << "" << false;
    QTest::newRow("aside number 0") << "redis~0~removed" << "" << false;
    QTest::newRow("twice") << "redis~removed~removed" << "" << false;
    QTest::newRow("not a folder name") << "my app~removed" << "" << false;
    QTest::newRow("other suffix") << "redis~removed.bak" << "" << false;
}

void RemovalTest::hiddenNames()
{
    QFETCH(QString, entry);
    QFETCH(QString, app);
    QFETCH(bool, latest);
    bool plain = !latest;
    QCOMPARE(pkg::removedAppName(entry, &plain), app);
    QCOMPARE(plain, latest);
    if (latest)
        QCOMPARE(pkg::hiddenRemovalFolder(app), root->file("/apps/") + entry);
}

void RemovalTest::membersInsideFolder_data()
{
    QTest::addColumn<QString>("libFolder");  // the library's app folder below the root; "" = none known
    QTest::addColumn<bool>("dropped");
    QTest::newRow("inside") << "/apps/adminer/design/" << true;
    QTest::newRow("deep inside, unclean") << "/apps/adminer/./a//b/" << true;
    QTest::newRow("the same folder") << "/apps/adminer/" << true;
    QTest::newRow("beside it, same prefix") << "/apps/adminer2/design/" << false;
    QTest::newRow("its own folder") << "/apps/design/" << false;
    QTest::newRow("the apps folder above it") << "/apps/" << false;
    QTest::newRow("no folder known") << "" << false;
}

void RemovalTest::membersInsideFolder()
{
    QFETCH(QString, libFolder);
    QFETCH(bool, dropped);
    const QJsonObject registry{{"1", testsupport::app("1", "adminer", "utility", "utilities", "1", "1")},
                               {"2", testsupport::app("2", "design", "lib", "libraries", "1", "1")},
                               {"3", "not a member"}};
    QMap<QString, QString> folders{{"adminer", root->file("/apps/adminer/")}};
    if (!libFolder.isEmpty())
        folders.insert("design", root->file(libFolder));
    const QStringList keys = pkg::membersInsideFolder(registry, root->file("/apps/adminer"), folders);
    QCOMPARE(keys, dropped ? (QStringList{"1", "2"}) : (QStringList{"1"}));
}

void RemovalTest::renamesBeforeItWritesTheRegistry()
{
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    kesstart::_writeSettings("Full cache", "true");
    for (int i = 0; i < 200; ++i)
        root->write(QString("/apps/cache/d%1/f").arg(i % 20) + QString::number(i), "x");
    // The moment the deletion starts, the app is already out of sight and out of the registry.
    bool checked = false;
    auto busy = std::make_shared<std::atomic_bool>(true);
    RemovalJob removal({"cache", "1", "Full cache"}, busy);
    RemovalJob *job = &removal;
    connect(job, &RemovalJob::taskStarted, this, [&]() {
        checked = true;
        QVERIFY(!exists(root->file("/apps/cache")));
        QVERIFY(exists(root->file("/apps/cache~removed")));
        QCOMPARE(job->hiddenFolder(), root->file("/apps/cache~removed"));
        QVERIFY(!registry::read().contains("1"));
        QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full cache"));
    });
    QSignalSpy done(job, &RemovalJob::finished);
    job->start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(checked);
    QCOMPARE(int(job->outcome().status), int(RemovalJob::Status::Done));
    QVERIFY(job->outcome().registryWritten);
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QVERIFY(QDir(root->file("/apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void RemovalTest::failedRegistryWritePutsTheFolderBack()
{
    // The app runs, so the job waits for its stop; meanwhile the apps file goes bad and
    // the write that follows the rename is refused.
    service("cache", "utilities", true);
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    kesstart::_writeSettings("Full cache", "true");
    w.reset(testsupport::startUp(new Kestu));  // what runs is known from the window's rows
    QTRY_VERIFY(w->ui->appNames.contains("cache"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    auto busy = std::make_shared<std::atomic_bool>(true);
    RemovalJob job({"cache", "1", "Full cache"}, busy);
    QSignalSpy done(&job, &RemovalJob::finished);
    job.start();
    QCOMPARE(done.count(), 0);
    root->write("/kestu/data/apps", "{ not json");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY2(QFileInfo::exists(root->file("/stopped-cache")), qPrintable(job.outcome().message));
    QCOMPARE(int(job.outcome().status), int(RemovalJob::Status::Refused));
    QVERIFY(!job.outcome().registryWritten);
    QVERIFY2(job.outcome().message.startsWith("Full cache was not removed: the apps file could not be written"),
             qPrintable(job.outcome().message));
    // Nothing changed: the folder is back, the files and the setting stay, the app runs again.
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("#!/bin/sh\n"));
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{ not json"));
    QCOMPARE(QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).value("Full cache").toString(), QString("true"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(procs->folder + "/cache-server"), 5000);
    QVERIFY(appsHeldByJobs.isEmpty());
}

void RemovalTest::leftoverOfAnEarlierRemovalIsMovedAside()
{
    // An earlier removal of the same app was cut short in this session; the app was
    // installed again since.
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->write("/apps/cache~removed/old/file", "old");
    root->write("/apps/cache/bin/cache", "new");
    const RemovalJob::Outcome out = runJob("cache", "1");
    QCOMPARE(int(out.status), int(RemovalJob::Status::Done));
    QVERIFY(!exists(root->file("/apps/cache")));
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QCOMPARE(readAll(root->file("/apps/cache~1~removed/old/file")), QByteArray("old"));
    // The next start deletes it, even with the app listed again.
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    QCOMPARE(removal::recoverAtStart(), QStringList{"The interrupted removal of cache was finished."});
    QVERIFY(!exists(root->file("/apps/cache~1~removed")));
}

void RemovalTest::librariesInsideTheFolderGoWithIt()
{
    // A web app whose design library unpacked into the app's own folder, and a library of
    // its own folder.
    root->writeRegistry({{"1", testsupport::app("1", "adminer", "utility", "utilities", "1.0", "1", "Full adminer")},
                         {"2", testsupport::app("2", "design", "lib", "libraries", "1.0", "1", "Full design")},
                         {"3", testsupport::app("3", "other", "lib", "libraries", "1.0", "1", "Full other")}});
    root->writeCatalogue({{"1", record("1", "adminer", "utilities")},
                          {"2", record("2", "design", "libraries")},
                          {"3", record("3", "other", "libraries")}});
    root->writeJson("/packages/adminer/info.json", {{"quorname", "adminer"}});
    root->writeJson("/packages/design/info.json", {{"quorname", "design"}, {"install_path", "apps/adminer/design/"}});
    root->writeJson("/packages/other/info.json", {{"quorname", "other"}});
    root->write("/apps/adminer/index.php", "<?php");
    root->write("/apps/adminer/design/adminer.css", "css");
    root->write("/apps/other/lib.so", "o");
    QVERIFY(!pkg::libraryNeeded(registry::read(), Kestu::getJsonObject(kestu_apps_json), "design"));

    const RemovalJob::Outcome out = runJob("adminer", "1");
    QCOMPARE(int(out.status), int(RemovalJob::Status::Done));
    const QJsonObject after = registry::read();
    QCOMPARE(after.keys(), QStringList{"3"});
    QCOMPARE(readAll(root->file("/apps/other/lib.so")), QByteArray("o"));
    QVERIFY(QFileInfo::exists(root->file("/packages/design/info.json")));
    // A reinstall of the app fetches the library again.
    QVERIFY(pkg::libraryNeeded(after, Kestu::getJsonObject(kestu_apps_json), "design"));
    QVERIFY(!pkg::libraryNeeded(after, Kestu::getJsonObject(kestu_apps_json), "other"));
}

void RemovalTest::recoveryAtStart_data()
{
    QTest::addColumn<QString>("entry");     // left in PATH/apps
    QTest::addColumn<bool>("listed");       // the registry still lists the app
    QTest::addColumn<bool>("reinstalled");  // PATH/apps/cache is there again
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("putBack");
    QTest::newRow("crash before the registry write: undone")
        << "cache~removed" << true << false << "The interrupted removal of cache was undone." << true;
    QTest::newRow("crash after the registry write: finished")
        << "cache~removed" << false << false << "The interrupted removal of cache was finished." << false;
    QTest::newRow("listed, but installed again: finished")
        << "cache~removed" << true << true << "The interrupted removal of cache was finished." << false;
    QTest::newRow("moved aside by a later removal: finished")
        << "cache~3~removed" << true << false << "The interrupted removal of cache was finished." << false;
}

void RemovalTest::recoveryAtStart()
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
        reg["1"] = testsupport::app("1", "cache", "service", "utilities", "1.0", "1");
    root->writeRegistry(reg);

    QCOMPARE(removal::recoverAtStart(), QStringList{line});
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
    QCOMPARE(registry::read(), reg);  // the start only puts files right
    QCOMPARE(removal::recoverAtStart(), QStringList());  // nothing left to do

    // An unreadable apps file: nothing is decided.
    writeFile(hidden + "/bin/cache", "old");
    root->write("/kestu/data/apps", "{ not json");
    const QStringList left = removal::recoverAtStart();
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith("The interrupted removal of cache was left as it is"), qPrintable(left.first()));
    QVERIFY(exists(hidden + "/bin/cache"));
}

void RemovalTest::killedDuringTheDeletion()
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
    QCOMPARE(registry::read().keys(), QStringList{"2"});
    QVERIFY(!exists(root->file("/apps/big")));
    QVERIFY(exists(root->file("/apps/big~removed")));
    // The next start finishes it.
    QCOMPARE(removal::recoverAtStart(), QStringList{"The interrupted removal of big was finished."});
    QVERIFY(!exists(root->file("/apps/big~removed")));
    QCOMPARE(registry::read().keys(), QStringList{"2"});
}

// ---- whole removals ----

void RemovalTest::removingFromTheCard()
{
    // A running utility with a row in the main window and an auto-start setting.
    service("cache", "utilities", true);
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")},
                         {"2", testsupport::app("2", "queue", "service", "utilities", "1.0", "1", "Full queue")}});
    root->writeCatalogue({{"1", record("1", "cache", "utilities")}, {"2", record("2", "queue", "utilities")}});
    kesstart::_writeSettings("Full cache", "true");
    kesstart::_writeSettings("Full queue", "true");
    w.reset(testsupport::startUp(new Kestu));
    w->show();
    QTRY_VERIFY(w->ui->appNames.contains("cache"));

    appsmanager *m = openManager("utilities");
    Apps *p = page(m, "utilities");
    const int k = card(p, "1");
    QVERIFY(p->ui->removeButtons[k]->isEnabled());
    p->ui->removeButtons[k]->click();
    // Busy and disabled before the stop is awaited.
    QVERIFY(p->busyFlag()->load());
    QVERIFY(!p->ui->cardFrames[0]->isEnabled() && !p->ui->cardFrames[1]->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 10000);
    QVERIFY(QFileInfo::exists(root->file("/stopped-cache")));
    QVERIFY(!exists(root->file("/apps/cache")));
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QVERIFY(QFileInfo::exists(root->file("/packages/cache/info.json")));  // the package folder stays
    QVERIFY(log().contains("Full cache Uninstalled"));
    QVERIFY(!registry::read().contains("1"));
    QVERIFY(registry::read().contains("2"));
    QSettings ini(kesstart::settingsFilePath(), QSettings::IniFormat);
    QVERIFY(!ini.contains("Full cache"));
    QCOMPARE(ini.value("Full queue").toString(), QString("true"));

    // The card and the page are idle again.
    QCOMPARE(p->ui->installButtons[k]->text(), QString("Install"));
    QVERIFY(p->ui->installButtons[k]->isEnabled());
    QVERIFY(!p->ui->removeButtons[k]->isEnabled());
    QVERIFY(!p->ui->updateButtons[k]->isEnabled());
    QVERIFY(p->ui->progressBars[k]->isHidden());
    QVERIFY(p->ui->cardFrames[k]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
    QVERIFY(!p->ui->installedAids.contains("1"));

    // The main window rebuilds without the row; the removed app is not started again.
    QTRY_VERIFY_WITH_TIMEOUT(!w->ui->appNames.contains("cache"), 10000);
    QVERIFY(w->ui->appNames.contains("queue"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QVERIFY(!QFileInfo::exists(procs->folder + "/cache-server"));
    QVERIFY(appsHeldByJobs.isEmpty());
    m->close();
}

void RemovalTest::removingAPhpBuild()
{
    root->writeRegistry({{"1", testsupport::app("1", "php82", "app", "php", "1.0", "1", "Full php82")},
                         {"2", testsupport::app("2", "php81", "app", "php", "1.0", "0", "Full php81")},
                         {"3", testsupport::app("3", "php80", "app", "php", "1.0", "0", "Full php80")}});
    root->writeCatalogue({{"1", record("1", "php82", "php")},
                          {"2", record("2", "php81", "php")},
                          {"3", record("3", "php80", "php", "quor_php")}});
    for (const QString &n : {"php82", "php81", "php80"})
        root->write("/apps/" + n + "/bin/php", "#!/bin/sh\n");
    kesstart::_writeSettings("Full php81", "false");
    w.reset(testsupport::startUp(new Kestu));
    appsmanager *m = openManager("php");
    Apps *p = page(m, "php");
    const int k = card(p, "2");
    p->ui->removeButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 10000);
    QVERIFY(log().contains("Full php81 Uninstalled"));
    QVERIFY(!registry::read().contains("2"));
    QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full php81"));
    // Its card: Install offered, nothing else.
    QCOMPARE(p->ui->installButtons[k]->text(), QString("Install"));
    QVERIFY(p->ui->installButtons[k]->isEnabled());
    QVERIFY(!p->ui->updateButtons[k]->isEnabled());
    QVERIFY(!p->ui->removeButtons[k]->isEnabled());
    QVERIFY(p->ui->defaultButtons[k]->isHidden());
    // The default PHP and the installer PHP stay unremovable; the others keep their marks.
    QVERIFY(!p->ui->removeButtons[card(p, "1")]->isEnabled());
    QCOMPARE(p->ui->defaultButtons[card(p, "1")]->text(), apps::defaultPhpText());
    QVERIFY(!p->ui->removeButtons[card(p, "3")]->isEnabled());
    QVERIFY(p->ui->defaultButtons[card(p, "3")]->isEnabled());
    m->close();
}

void RemovalTest::closingDuringTheDeletion()
{
    root->writeRegistry({{"1", testsupport::app("1", "big", "service", "utilities", "1.0", "1", "Full big")}});
    root->writeCatalogue({{"1", record("1", "big", "utilities")}});
    kesstart::_writeSettings("Full big", "true");
    for (int d = 0; d < 40; ++d)
        for (int i = 0; i < 100; ++i)
            root->write(QString("/apps/big/d%1/f%2").arg(d).arg(i), "x");
    w.reset(testsupport::startUp(new Kestu));
    QPointer<appsmanager> m = openManager("utilities");
    Apps *p = page(m, "utilities");
    p->ui->removeButtons[0]->click();
    QVERIFY(p->removalJob());
    // Nothing runs, so the deletion is under way at once; closing asks first.
    boxes->queue("Yes");
    m->close();
    QVERIFY(std::any_of(boxes->seen.begin(), boxes->seen.end(),
                        [](const testsupport::BoxRecord &b) { return b.title == "Downloading is in progress."; }));
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    // The app is no longer whole: the registry and the settings say it is gone, the log
    // does not say it was uninstalled.
    QVERIFY(!registry::read().contains("1"));
    QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full big"));
    QVERIFY(!log().contains("Full big Uninstalled"));
    QVERIFY(log().contains("Full big was not removed completely"));
    // What is left is out of sight, and goes at the next start.
    QVERIFY(!exists(root->file("/apps/big")));
    QVERIFY(exists(root->file("/apps/big~removed")));
    QCOMPARE(removal::recoverAtStart(), QStringList{"The interrupted removal of big was finished."});
    QVERIFY(!exists(root->file("/apps/big~removed")));
}

void RemovalTest::closingDuringTheStop()
{
    // The stopped process lingers, so the job is still waiting for the stop at the close.
    const int rounds = kestu::timing::pollRounds;
    kestu::timing::pollRounds = 1000000;
    auto restore = qScopeGuard([rounds]() { kestu::timing::pollRounds = rounds; });
    service("cache", "utilities", true);
    root->writeJson("/packages/cache/info.json",
                    {{"quorname", "cache"},
                     {"type", "service"},
                     {"process", QJsonArray{"cache-server"}},
                     {"pid", "/cache/run.pid"},
                     {"commands", QJsonObject{{"mac", "touch '" + procs->folder + "/cache-server'"}}},
                     {"stop_commands", QJsonObject{{"mac", "touch '" + root->file("/stopped-cache") + "'"}}}});
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->writeCatalogue({{"1", record("1", "cache", "utilities")}});
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY(w->ui->appNames.contains("cache"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QPointer<appsmanager> m = openManager("utilities");
    Apps *p = page(m, "utilities");
    p->ui->removeButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/stopped-cache")), 5000);
    boxes->queue("Yes");
    m->close();
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    // Nothing was deleted: nothing changes, and what was stopped is started again.
    QVERIFY(log().contains("Full cache Removal cancelled"));
    QVERIFY(registry::read().contains("1"));
    QVERIFY(exists(root->file("/apps/cache/bin/cache")));
    QVERIFY(appsHeldByJobs.isEmpty());
}

void RemovalTest::unreadableRegistryRemovesNothing()
{
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->writeCatalogue({{"1", record("1", "cache", "utilities")}});
    root->write("/apps/cache/bin/cache", "x");
    w.reset(testsupport::startUp(new Kestu));
    appsmanager *m = openManager("utilities");
    Apps *p = page(m, "utilities");
    root->write("/kestu/data/apps", "{ not json");
    p->ui->removeButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 5000);
    QVERIFY(log().contains("Could not remove Full cache: the apps file could not be read"));
    QVERIFY(exists(root->file("/apps/cache/bin/cache")));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{ not json"));
    QVERIFY(p->ui->cardFrames[0]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
    m->close();
}

// The copy that killedDuringTheDeletion starts: removes the app and ends at once, without
// any clean-up, once the deletion reports progress.
static int removeAndDie(int argc, char **argv)
{
    QApplication app(argc, argv);
    kestu::setInstallRoot(QString::fromLocal8Bit(argv[2]));
    auto busy = std::make_shared<std::atomic_bool>(true);
    RemovalJob job({QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), "Full"}, busy);
    QObject::connect(&job, &RemovalJob::progress, [](int, int) { ::_exit(3); });
    QObject::connect(&job, &RemovalJob::finished, [&job]() {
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
    RemovalTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_removal.moc"
