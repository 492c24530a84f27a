// Updating an installed app from its card: the check of the package against the catalogue
// before any installed file changes, the kept paths, the libraries the update needs, the
// one registry write, the upgrade script, and what a failed update gives back.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/packagejob.h"
#include "appsmanager/ui_apps.h"
#include "packagefixture.h"
#include "common/diskspace.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/registry.h"
#include "httpstub.h"
#include "common/movejournal.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QtTest>

using testsupport::readAll;
using testsupport::snapshot;

using testsupport::fixture::Package;
using testsupport::HttpStub;

namespace {

// A catalogue record with the fields an update is judged by: the version and the revision in mod,
// both as text.
QJsonObject record(const QString &aid, const QString &quorname, const QString &group, const QString &version,
                   const QString &mod, const QString &type = "service")
{
    return testsupport::catalogueRecord(aid, quorname, group, {{"version", version}, {"mod", mod}, {"type", type}});
}

// The download address of an app's package. The stub matches the whole text, so version and arch
// have to be the ones the program sends.
QString route(const QString &aid) { return "/giveapp.php?version=4.4&arch=mac64&appid=" + aid; }

}  // namespace

class AppUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void updateFromTheCard();
    void mismatchedPackageChangesNothing_data();
    void mismatchedPackageChangesNothing();
    void failureAfterTheFilesChangedGivesBackTheStack();
    void doneRecordNotWrittenUndoesTheUpdate();
    void fullDiskIsNoNetworkFailure();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QScopedPointer<HttpStub> stub;
    QScopedPointer<QTemporaryDir> work;
    QScopedPointer<Kestu> w;

    QString log() const { return w->ui->textEdit->toPlainText(); }
    void serve(const QString &aid, const Package &p)
    {
        HttpStub::Answer a;
        a.bodyFile = testsupport::fixture::buildPackage(work->path(), p);
        QVERIFY(!a.bodyFile.isEmpty());
        stub->on(route(aid), a);
    }
    // The package of version 1.1, revision 2 of "cache", which keeps its configuration and
    // data and needs the library "libz".
    Package cachePackage(const QJsonValue &version = "1.1", const QJsonValue &mod = 2) const;
    Apps *openPage(const QString &group)
    {
        auto *m = new appsmanager(w.data(), group, QString());
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->show();
        return m->pages().value(m->ui->groups.indexOf(group));
    }
};

void AppUpdateTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    stub.reset(new HttpStub);
    work.reset(new QTemporaryDir);
    root->offline(stub->base());
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    testsupport::resetProgramState();

    // Installed: "cache" 1.0 revision 1 (running, with a configuration copy the user edited
    // and data of its own), and the PHP build that runs package scripts.
    const QJsonObject descriptor{{"quorname", "cache"},
                                 {"version", "1.0"},
                                 {"mod", 1},
                                 {"type", "service"},
                                 {"process", QJsonArray{"cache-server"}},
                                 {"pid", "/cache/run.pid"},
                                 {"commands", QJsonObject{{"mac", "touch '" + root->file("/started") + "'; touch '"
                                                                      + procs->folder + "/cache-server'"}}},
                                 {"stop_commands", QJsonObject{{"mac", "rm -f '" + procs->folder + "/cache-server'"}}},
                                 {"restore", QJsonObject{{"default", "/apps/cache/kestu/cache.conf"}}}};
    root->writeJson("/packages/cache/info.json", descriptor);
    root->write("/apps/cache/bin/cache", "old");
    root->write("/apps/cache/etc/cache.conf", "edited by the user");
    root->write("/apps/cache/data/db", "the user's data");
    root->write("/apps/cache/kestu/cache.conf", "copy");
    root->write("/apps/cache/run.pid", QByteArray::number(testsupport::StandInProcesses::pidOf("cache-server")) + "\n");
    procs->setRunning({"cache-server"});
    // Every script run with the installer PHP leaves one line: its arguments.
    testsupport::writeScript(root->file("/apps/php82/bin/php"),
                             QString("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(root->file("/php-args")).toUtf8());
    root->write("/apps/php82/etc/php.ini", "");
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")},
                         {"9", testsupport::app("9", "php82", "app", "php", "8.2", "1", "Full php82")}});
    QJsonObject installed = kestu::registry::read();
    QJsonObject cache = installed.value("1").toObject();
    cache["mod"] = "1";
    installed["1"] = cache;
    QVERIFY(kestu::registry::write(installed));
    root->writeCatalogue({{"1", record("1", "cache", "utilities", "1.1", "2")},
                          {"9", record("9", "php82", "php", "8.2", "1", "app")},
                          {"20", record("20", "libz", "libraries", "1.0", "1", "lib")}});
}

void AppUpdateTest::cleanup()
{
    kestu::setFreeSpaceOverride({});
    w.reset();
    stub.reset();
    procs.reset();
    boxes.reset();
    root.reset();
    testsupport::resetProgramState();
}

Package AppUpdateTest::cachePackage(const QJsonValue &version, const QJsonValue &mod) const
{
    QJsonObject info{{"quorname", "cache"},
                     {"type", "service"},
                     {"process", QJsonArray{"cache-server"}},
                     {"pid", "/cache/run.pid"},
                     {"commands", QJsonObject{{"mac", "touch '" + root->file("/started") + "'"}}},
                     {"stop_commands", QJsonObject{{"mac", "true"}}},
                     {"restore", QJsonObject{{"default", "/apps/cache/kestu/cache.conf"}}},
                     {"upgrade_excludes", QJsonArray{"etc/cache.conf", "data/", ""}},
                     {"upgrade_requires", QJsonObject{{"libz", QJsonObject{{"aid", "20"}, {"fullname", "Full libz"}}}}}};
    if (!version.isUndefined())
        info["version"] = version;
    if (!mod.isUndefined())
        info["mod"] = mod;
    return {"cache",
            info,
            {testsupport::fixture::file("bin/cache", "new"), testsupport::fixture::file("etc/cache.conf", "package default"),
             testsupport::fixture::file("etc/cache.conf-dist", "dist"), testsupport::fixture::file("data/db", "empty"),
             testsupport::fixture::file("share/added.txt", "added")},
            true,
            {{"upgrade.php", "<?php echo 1;"}}};
}

void AppUpdateTest::updateFromTheCard()
{
    serve("1", cachePackage());
    serve("20", {"libz", {{"quorname", "libz"}, {"version", "1.0"}, {"mod", 1}}, {testsupport::fixture::file("lib/libz.so", "so")}, true, {}});
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QCOMPARE(Kestu::quorve_php, QString("php82"));
    Apps *p = openPage("utilities");
    const int k = p->ui->appAids.indexOf("1");
    QVERIFY(p->ui->updateButtons[k]->isEnabled());
    QVERIFY(p->ui->infoLabels[k]->text().contains("Update to Version: 1.1"));
    p->ui->updateButtons[k]->click();
    QVERIFY(p->packageJob());
    QStringList bar;  // the card's bar texts, in order, each once
    connect(p->packageJob(), &kestu::PackageJob::progress, this, [&bar](const QString &format, qint64, qint64) {
        if (bar.isEmpty() || bar.last() != format)
            bar.append(format);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!p->packageJob(), 15000);
    QVERIFY2(log().contains("Full cache Updated"), qPrintable(log()));
    // The app says it is updating; its library downloads as for an install.
    QCOMPARE(bar.mid(0, 2), QStringList({"Full cache Updating...", "Full cache Updating... %p%"}));
    QVERIFY2(bar.contains("Full libz Downloading... %p%"), qPrintable(bar.join('|')));
    QVERIFY(bar.filter("Full cache Downloading").isEmpty());

    // Files: replaced, kept, added; the library unpacked into its own folder.
    const QString app = root->file("/apps/cache");
    QCOMPARE(readAll(app + "/bin/cache"), QByteArray("new"));
    QCOMPARE(readAll(app + "/etc/cache.conf"), QByteArray("edited by the user"));
    QVERIFY(!QFileInfo::exists(app + "/etc/cache.conf-dist"));  // its path holds an excluded text
    QCOMPARE(readAll(app + "/data/db"), QByteArray("the user's data"));
    QCOMPARE(readAll(app + "/share/added.txt"), QByteArray("added"));
    QCOMPARE(readAll(root->file("/apps/libz/lib/libz.so")), QByteArray("so"));
    QCOMPARE(kestu::readJsonObjectFile(root->file("/packages/cache/info.json")).value("version").toString(), QString("1.1"));

    // Registry: the catalogue's version and revision; the library a whole member.
    const QJsonObject r = kestu::registry::read();
    const QJsonObject cache = r.value("1").toObject();
    QCOMPARE(cache.value("version").toString(), QString("1.1"));
    QCOMPARE(cache.value("mod").toString(), QString("2"));
    QCOMPARE(cache.value("fullname").toString(), QString("Full cache"));
    QCOMPARE(cache.value("default").toString(), QString("1"));
    const QJsonObject libz = r.value("20").toObject();
    QCOMPARE(libz.value("name").toString(), QString("libz"));
    QCOMPARE(libz.value("group_type").toString(), QString("libraries"));
    QCOMPARE(libz.value("fullname").toString(), QString("Full libz"));

    // The upgrade script runs with the installer PHP, its php.ini and no shell.
    const QString upgrade = "-c " + root->file("/apps/php82/etc/php.ini") + " " + root->file("/packages/cache/upgrade.php");
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readAll(root->file("/php-args"))).split('\n').contains(upgrade), 5000);

    // The card: installed and current.
    QCOMPARE(p->ui->installButtons[k]->text(), QString("Installed"));
    QVERIFY(!p->ui->updateButtons[k]->isEnabled());
    QCOMPARE(p->ui->infoLabels[k]->text(), QString("<b>Version: 1.1</b><br/>d"));
    QVERIFY(p->ui->progressBars[k]->isHidden());
    QVERIFY(!p->busyFlag()->load());

    // The rebuild that the write causes starts the stopped service again.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started")), 10000);
    QVERIFY(kestu::restarts::heldApps().isEmpty());
}

void AppUpdateTest::mismatchedPackageChangesNothing_data()
{
    QTest::addColumn<QJsonValue>("version");
    QTest::addColumn<QJsonValue>("mod");
    // A newer version is refused as well: the package has to equal what the catalogue offers, not
    // merely be as new.
    QTest::newRow("newer version than offered") << QJsonValue("1.2") << QJsonValue(2);
    QTest::newRow("other revision") << QJsonValue("1.1") << QJsonValue(3);
    // A missing version counts as a mismatch and is not taken as agreement.
    QTest::newRow("no version") << QJsonValue(QJsonValue::Undefined) << QJsonValue(2);
}

void AppUpdateTest::mismatchedPackageChangesNothing()
{
    QFETCH(QJsonValue, version);
    QFETCH(QJsonValue, mod);
    serve("1", cachePackage(version, mod));
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    const QString copy = root->file("/apps/cache/kestu/cache.conf");
    QTRY_VERIFY_WITH_TIMEOUT(Kestu::wtch4 && Kestu::wtch4->files().contains(copy), 5000);
    QFile::remove(root->file("/started"));
    const auto apps = snapshot(root->file("/apps"));
    const auto packages = snapshot(root->file("/packages"));
    const QByteArray registryBytes = readAll(root->file("/kestu/data/apps"));

    Apps *p = openPage("utilities");
    const int k = p->ui->appAids.indexOf("1");
    p->ui->updateButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->packageJob(), 15000);
    QVERIFY(log().contains("Update failed"));
    QVERIFY(!log().contains("Full cache Updated"));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), registryBytes);
    QCOMPARE(snapshot(root->file("/packages")), packages);
    // The installed files are as they were, except that the stopped service ran again.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started")), 5000);
    QCOMPARE(snapshot(root->file("/apps")), apps);
    QVERIFY(!readAll(root->file("/php-args")).contains("upgrade.php"));
    // The page is idle and still offers the update; the configuration watcher follows again.
    QVERIFY(p->ui->updateButtons[k]->isEnabled());
    QVERIFY(p->ui->cardFrames[k]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
    QVERIFY(Kestu::wtch4->files().contains(copy));
    QVERIFY(kestu::restarts::heldApps().isEmpty());
}

// libz is not served, so its download ends in a 404 at a point where the new files of cache are
// already in place. The job has to put the old ones back.
void AppUpdateTest::failureAfterTheFilesChangedGivesBackTheStack()
{
    // The app's files are replaced, then its library cannot be fetched.
    serve("1", cachePackage());
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    const QString copy = root->file("/apps/cache/kestu/cache.conf");
    QTRY_VERIFY_WITH_TIMEOUT(Kestu::wtch4 && Kestu::wtch4->files().contains(copy), 5000);
    const QByteArray registryBytes = readAll(root->file("/kestu/data/apps"));
    // Taken before the click and compared as a whole, so a file the update added, such as
    // share/added.txt, must be gone again too.
    const auto apps = snapshot(root->file("/apps"));
    Apps *p = openPage("utilities");
    const int k = p->ui->appAids.indexOf("1");
    p->ui->updateButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->packageJob(), 15000);
    // All or nothing: the app's files, already put in place, are as they were.
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("old"));
    QCOMPARE(snapshot(root->file("/apps")), apps);
    // The reason given is the network, as the library could not be fetched; compare
    // fullDiskIsNoNetworkFailure.
    QVERIFY(log().contains("Internet connection could not be established!"));
    QVERIFY(!log().contains("Full cache Updated"));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), registryBytes);
    // What the update stopped runs again and the configuration watcher follows the copies.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started")), 5000);
    QVERIFY(Kestu::wtch4->files().contains(copy));
    QVERIFY(p->ui->updateButtons[k]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
}

// Everything replaced and registered, then the journal's done record cannot be written: the
// update is undone at once and fails, so the next start has nothing to undo.
void AppUpdateTest::doneRecordNotWrittenUndoesTheUpdate()
{
    // The update seeds the live file from the default copy: the user's live file is replaced
    // where it is, and must come back with the rest.
    Package package = cachePackage();
    for (auto [key, value] : {std::pair<const char *, const char *>{"path_conf", "/apps/cache/conf/cache.conf"},
                              {"dir_path", "/apps/cache/conf"},
                              {"dir_file", "cache.conf"}}) {
        package.info[key] = value;
        QJsonObject installed = kestu::readJsonObjectFile(root->file("/packages/cache/info.json"));
        installed[key] = value;
        root->writeJson("/packages/cache/info.json", installed);
    }
    root->write("/apps/cache/conf/cache.conf", "the live file, as the user's service reads it");
    serve("1", package);
    // (The start-up makes the live file from the default copy; the update then replaces it.)
    serve("20", {"libz", {{"quorname", "libz"}, {"version", "1.0"}, {"mod", 1}}, {testsupport::fixture::file("lib/libz.so", "so")}, true, {}});
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QFile::remove(root->file("/started"));
    const QByteArray registryBytes = readAll(root->file("/kestu/data/apps"));
    const auto apps = snapshot(root->file("/apps"));
    const auto packages = snapshot(root->file("/packages"));
    Apps *p = openPage("utilities");
    const int k = p->ui->appAids.indexOf("1");
    kestu::MoveJournal::commitFault() = [](const QString &) { return ENOSPC; };
    p->ui->updateButtons[k]->click();
    // As the job ends, before the rebuild its registry writes cause makes the live files anew.
    QMap<QString, QByteArray> appsAtEnd;
    QVERIFY(p->packageJob());
    connect(p->packageJob(), &kestu::PackageJob::finished, this, [&]() { appsAtEnd = snapshot(root->file("/apps")); },
            Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!p->packageJob(), 15000);
    kestu::MoveJournal::commitFault() = {};
    QVERIFY2(log().contains("Full cache Updation failed!\n"), qPrintable(log()));
    QVERIFY2(log().contains("No space left on device"), qPrintable(log()));
    QVERIFY(!log().contains("Full cache Updated"));
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("old"));
    QCOMPARE(appsAtEnd, apps);
    QCOMPARE(snapshot(root->file("/packages")), packages);
    QCOMPARE(readAll(root->file("/kestu/data/apps")), registryBytes);
    QCOMPARE(kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder()), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started")), 5000);
    QVERIFY(p->ui->updateButtons[k]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
}

// A download can also fail because its file cannot be written. The log then has to name the disk
// and must not blame the connection.
void AppUpdateTest::fullDiskIsNoNetworkFailure()
{
    serve("1", cachePackage());
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    // Removes a marker from the start of the window, so the wait for it below sees the restart
    // after the failed job.
    QFile::remove(root->file("/started"));
    const QByteArray registryBytes = readAll(root->file("/kestu/data/apps"));
    Apps *p = openPage("utilities");
    const int k = p->ui->appAids.indexOf("1");
    // No room for the package archive.
    kestu::setFreeSpaceOverride([](const QString &) { return kestu::kKeepFreeBytes / 2; });
    // Remembers the log's length, so that the checks read this job's lines and not those of the
    // start.
    const int before = log().size();
    p->ui->updateButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->packageJob(), 15000);
    // Lifted as soon as the job has ended, so the restart and the remaining checks run with the
    // real free space.
    kestu::setFreeSpaceOverride({});
    // The archive could not be created: an update says so as an install does, with the reason after.
    const QString job = log().mid(before);
    const QStringList lines = job.split('\n');
    // Looks for a line equal to the message, not one that contains it, and the reason has to be on
    // the very next line.
    const int at = lines.indexOf("Installation failed!");
    QVERIFY2(at >= 0, qPrintable(job));
    // value() gives an empty text when there is no further line, so a missing reason fails the
    // check without an index out of range.
    QVERIFY2(lines.value(at + 1).contains("No space left on device"), qPrintable(job));
    QVERIFY2(!job.contains("Internet connection"), qPrintable(job));
    QVERIFY(!job.contains("Updation failed!"));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), registryBytes);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started")), 5000);
    QVERIFY(p->ui->updateButtons[k]->isEnabled());
    QVERIFY(!p->busyFlag()->load());
}

QTEST_MAIN(AppUpdateTest)
#include "test_appupdate.moc"
