// Removing an app from its card, with the main window behind the apps manager: the stop
// before the deletion, the card and the rows after it, and closing while it runs.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/removaljob.h"
#include "appsmanager/removalrecovery.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "common/registry.h"
#include "common/timing.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using testsupport::catalogueRecord;
using testsupport::exists;
using testsupport::readAll;
using testsupport::writeFile;

class RemovalTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failedRegistryWritePutsTheFolderBack();
    void removingFromTheCard();
    void removingAPhpBuild();
    void closingDuringTheDeletion();
    void closingDuringTheStop();
    void unreadableRegistryRemovesNothing();

private:
    // Members are destroyed in reverse order, so the window declared last goes before the
    // processes, the boxes and the root it works with. cleanup() keeps that order by hand.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QScopedPointer<Kestu> w;

    // Without a window this is an empty string, so a check that a line is missing from the log
    // means something only while w is alive.
    QString log() const { return w ? w->ui->textEdit->toPlainText() : QString(); }
    // A service of the group whose stop command ends its stand-in process.
    void service(const QString &name, const QString &group, bool running);
    // Closing deletes the manager because of WA_DeleteOnClose, so the returned pointer must not be
    // used after that. Tests that look at it after the close keep it in a QPointer.
    appsmanager *openManager(const QString &group)
    {
        auto *m = new appsmanager(w.data(), group, QString());
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->show();
        return m;
    }
    // Pages and groups share their order, so the index of the group finds its page. An unknown
    // group gives index -1, which value() turns into a null page.
    static Apps *page(appsmanager *m, const QString &group) { return m->pages().value(m->ui->groups.indexOf(group)); }
    // The result indexes the page's parallel lists of buttons, bars and frames. It is -1 for an id
    // without a card and must not be used as an index then.
    static int card(Apps *p, const QString &aid) { return p->ui->appAids.indexOf(aid); }
};

void RemovalTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->offline();
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    testsupport::resetProgramState();
}

void RemovalTest::cleanup()
{
    w.reset();
    procs.reset();
    boxes.reset();
    root.reset();
    testsupport::resetProgramState();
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
    // Opening for writing creates the empty file, just as the start command's touch would.
    if (running)
        QFile(procs->folder + "/" + process).open(QIODevice::WriteOnly);
}

void RemovalTest::failedRegistryWritePutsTheFolderBack()
{
    // The app runs, so the job waits for its stop; meanwhile the apps file goes bad and
    // the write that follows the rename is refused.
    service("cache", "utilities", true);
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    // Settings are keyed by the full name, not by the folder name "cache" or the id "1".
    kesstart::_writeSettings("Full cache", "true");
    w.reset(testsupport::startUp(new Kestu));  // what runs is known from the window's rows
    QTRY_VERIFY(w->ui->appNames.contains("cache"));
    // The rows must be settled before the job starts, since they tell it that the app runs.
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    kestu::RemovalJob job({"cache", "1", "Full cache"});
    QSignalSpy done(&job, &kestu::RemovalJob::finished);
    job.start();
    // Shows that the job is still waiting, so the apps file below goes bad before the write and
    // not after it.
    QCOMPARE(done.count(), 0);
    root->write("/kestu/data/apps", "{ not json");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    // Without this marker the restart check further down would also pass for a process that was
    // never stopped.
    QVERIFY2(QFileInfo::exists(root->file("/stopped-cache")), qPrintable(job.outcome().message));
    QCOMPARE(int(job.outcome().status), int(kestu::RemovalJob::Status::Refused));
    QVERIFY(!job.outcome().registryWritten);
    QVERIFY2(job.outcome().message.startsWith("Full cache was not removed: the apps file could not be written"),
             qPrintable(job.outcome().message));
    // Nothing changed: the folder is back, the files and the setting stay, the app runs again.
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache")), QByteArray("#!/bin/sh\n"));
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{ not json"));
    // The setting is dropped only with a successful registry write, so it must still hold its old
    // value here.
    QCOMPARE(QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).value("Full cache").toString(), QString("true"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(procs->folder + "/cache-server"), 5000);
    // No app may stay on the held list once the job is over, and a refused removal is no
    // exception.
    QVERIFY(kestu::restarts::heldApps().isEmpty());
}

void RemovalTest::removingFromTheCard()
{
    // A running utility with a row in the main window and an auto-start setting.
    service("cache", "utilities", true);
    // The second app is the control: its registry entry, setting and row must survive the removal
    // of the first.
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")},
                         {"2", testsupport::app("2", "queue", "service", "utilities", "1.0", "1", "Full queue")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "cache", "utilities")}, {"2", catalogueRecord("2", "queue", "utilities")}});
    kesstart::_writeSettings("Full cache", "true");
    kesstart::_writeSettings("Full queue", "true");
    w.reset(testsupport::startUp(new Kestu));
    w->show();
    QTRY_VERIFY(w->ui->appNames.contains("cache"));

    appsmanager *m = openManager("utilities");
    Apps *p = page(m, "utilities");
    // The card stays on the page after the removal and offers Install, so k is good for both
    // halves of the test.
    const int k = card(p, "1");
    QVERIFY(p->ui->removeButtons[k]->isEnabled());
    p->ui->removeButtons[k]->click();
    // Busy and disabled before the stop is awaited.
    QVERIFY(p->busyFlag()->load());
    // The whole page is locked, including the card of the app that is not being removed.
    QVERIFY(!p->ui->cardFrames[0]->isEnabled() && !p->ui->cardFrames[1]->isEnabled());

    // The page drops its job pointer at the end, so a null removalJob() marks the point from which
    // results can be checked.
    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 10000);
    QVERIFY(QFileInfo::exists(root->file("/stopped-cache")));
    QVERIFY(!exists(root->file("/apps/cache")));
    // With both names gone, the folder was really deleted and not just renamed out of sight.
    QVERIFY(!exists(root->file("/apps/cache~removed")));
    QVERIFY(QFileInfo::exists(root->file("/packages/cache/info.json")));  // the package folder stays
    QVERIFY(log().contains("Full cache Uninstalled"));
    QVERIFY(!kestu::registry::read().contains("1"));
    QVERIFY(kestu::registry::read().contains("2"));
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
    // A start of apps could still come during the rebuild, so the process file is looked at only
    // after it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QVERIFY(!QFileInfo::exists(procs->folder + "/cache-server"));
    QVERIFY(kestu::restarts::heldApps().isEmpty());
    m->close();
}

void RemovalTest::removingAPhpBuild()
{
    // Each build stands for one case. php82 alone has "1" as its sixth argument and is the default
    // PHP; php80 is marked quor_php in the catalogue and is the installer PHP. That leaves php81
    // as the one that can be removed.
    root->writeRegistry({{"1", testsupport::app("1", "php82", "app", "php", "1.0", "1", "Full php82")},
                         {"2", testsupport::app("2", "php81", "app", "php", "1.0", "0", "Full php81")},
                         {"3", testsupport::app("3", "php80", "app", "php", "1.0", "0", "Full php80")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "php82", "php")},
                          {"2", catalogueRecord("2", "php81", "php")},
                          {"3", catalogueRecord("3", "php80", "php", {{"quor_php", "1"}})}});
    for (const QString &n : {"php82", "php81", "php80"})
        root->write("/apps/" + n + "/bin/php", "#!/bin/sh\n");
    // The value is "false" on purpose: the key has to go whatever it holds. That is why contains()
    // is checked later, as a value read back could not tell a missing key from a false one.
    kesstart::_writeSettings("Full php81", "false");
    w.reset(testsupport::startUp(new Kestu));
    appsmanager *m = openManager("php");
    Apps *p = page(m, "php");
    const int k = card(p, "2");
    p->ui->removeButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 10000);
    QVERIFY(log().contains("Full php81 Uninstalled"));
    QVERIFY(!kestu::registry::read().contains("2"));
    QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full php81"));
    // Its card: Install offered, nothing else.
    QCOMPARE(p->ui->installButtons[k]->text(), QString("Install"));
    QVERIFY(p->ui->installButtons[k]->isEnabled());
    QVERIFY(!p->ui->updateButtons[k]->isEnabled());
    QVERIFY(!p->ui->removeButtons[k]->isEnabled());
    QVERIFY(p->ui->defaultButtons[k]->isHidden());
    // The default PHP and the installer PHP stay unremovable; the others keep their marks.
    QVERIFY(!p->ui->removeButtons[card(p, "1")]->isEnabled());
    QCOMPARE(p->ui->defaultButtons[card(p, "1")]->text(), kestu::apps::defaultPhpText());
    QVERIFY(!p->ui->removeButtons[card(p, "3")]->isEnabled());
    // Being the installer PHP blocks the removal only; the build can still be made the default.
    QVERIFY(p->ui->defaultButtons[card(p, "3")]->isEnabled());
    m->close();
}

void RemovalTest::closingDuringTheDeletion()
{
    root->writeRegistry({{"1", testsupport::app("1", "big", "service", "utilities", "1.0", "1", "Full big")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "big", "utilities")}});
    kesstart::_writeSettings("Full big", "true");
    // 40 folders with 100 files each make 4000 files, enough work for the deletion to be still
    // running when the window is closed.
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
    // close() asks its question before it returns, so the answer has to be queued beforehand, and
    // the box can be checked right after.
    m->close();
    QVERIFY(std::any_of(boxes->seen.begin(), boxes->seen.end(),
                        [](const testsupport::BoxRecord &b) { return b.title == "Downloading is in progress."; }));
    // The manager outlives close() until the job has ended, so its deletion is waited for. The
    // page goes with it, and p must not be used from here on.
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    // The app is no longer whole: the registry and the settings say it is gone, the log
    // does not say it was uninstalled.
    QVERIFY(!kestu::registry::read().contains("1"));
    QVERIFY(!QSettings(kesstart::settingsFilePath(), QSettings::IniFormat).contains("Full big"));
    QVERIFY(!log().contains("Full big Uninstalled"));
    QVERIFY(log().contains("Full big was not removed completely"));
    // What is left is out of sight, and goes at the next start.
    QVERIFY(!exists(root->file("/apps/big")));
    QVERIFY(exists(root->file("/apps/big~removed")));
    // The app has left the registry by now, so its full name in this line comes from the catalogue
    // record written above.
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList{"The interrupted removal of Full big was finished."});
    QVERIFY(!exists(root->file("/apps/big~removed")));
}

void RemovalTest::closingDuringTheStop()
{
    // The stopped process lingers, so the job is still waiting for the stop at the close.
    const int rounds = kestu::timing::pollRounds;
    // Far more rounds than the test lasts, so the wait for the stop cannot run out before the
    // close.
    kestu::timing::pollRounds = 1000000;
    // A failed check returns from the test function at once. The guard puts the global back on
    // that path too.
    auto restore = qScopeGuard([rounds]() { kestu::timing::pollRounds = rounds; });
    service("cache", "utilities", true);
    // Replaces the package file that service() wrote. This stop command leaves the marker but
    // keeps the process file, so the stop has been run while the app still seems to be alive.
    root->writeJson("/packages/cache/info.json",
                    {{"quorname", "cache"},
                     {"type", "service"},
                     {"process", QJsonArray{"cache-server"}},
                     {"pid", "/cache/run.pid"},
                     {"commands", QJsonObject{{"mac", "touch '" + procs->folder + "/cache-server'"}}},
                     {"stop_commands", QJsonObject{{"mac", "touch '" + root->file("/stopped-cache") + "'"}}}});
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "cache", "utilities")}});
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY(w->ui->appNames.contains("cache"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QPointer<appsmanager> m = openManager("utilities");
    Apps *p = page(m, "utilities");
    p->ui->removeButtons[0]->click();
    // The close has to fall after the stop command ran and before the stop counts as done; the
    // marker shows that this moment has come.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/stopped-cache")), 5000);
    boxes->queue("Yes");
    m->close();
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    // Nothing was deleted: nothing changes, and what was stopped is started again.
    QVERIFY(log().contains("Full cache Removal cancelled"));
    QVERIFY(kestu::registry::read().contains("1"));
    // The rename comes after the stop, so the folder still has its own name.
    QVERIFY(exists(root->file("/apps/cache/bin/cache")));
    QVERIFY(kestu::restarts::heldApps().isEmpty());
}

void RemovalTest::unreadableRegistryRemovesNothing()
{
    root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "cache", "utilities")}});
    root->write("/apps/cache/bin/cache", "x");
    w.reset(testsupport::startUp(new Kestu));
    appsmanager *m = openManager("utilities");
    Apps *p = page(m, "utilities");
    // The file goes bad only after the page is built, because the card and its remove button come
    // from a readable registry.
    root->write("/kestu/data/apps", "{ not json");
    p->ui->removeButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->removalJob(), 5000);
    // Here the read is refused. In failedRegistryWritePutsTheFolderBack() the file is still good
    // at the start, and the later write is refused with another message.
    QVERIFY(log().contains("Could not remove Full cache: the apps file could not be read"));
    QVERIFY(exists(root->file("/apps/cache/bin/cache")));
    // The bad file is kept byte for byte and not replaced by an empty registry, which would lose
    // the list of apps.
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{ not json"));
    QVERIFY(p->ui->cardFrames[0]->isEnabled());
    // A removal that fails early must release the page as well, or its cards would stay locked.
    QVERIFY(!p->busyFlag()->load());
    m->close();
}

// The macro creates the QApplication that the widgets need. The moc file is included below because
// a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(RemovalTest)
#include "test_removal.moc"
