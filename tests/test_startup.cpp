// The main window's start-up: the sequence, its two waits, the registry check, the
// catalogue, descriptor and update-check calls and where their answers show, and window
// placement.
#include "appsmanager/removalrecovery.h"
#include "catalogue/downloadmanager.h"
#include "catalogue/selfupdate.h"
#include "common/download.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "files.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/password_key.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <JlCompress.h>
#include <QApplication>
#include <QDesktopWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

using testsupport::app;

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void waitLoopLengths();
    void offlineStartIsQuick();
    void missingDataFolder();
    void formAfterStartup();
    void catalogueRefreshedAndDescriptorsFetched();
    void failedDownloadsKeepOldCatalogue();
    void startupRunsAsSteps();
    void updateCheckShowsFooterButton_data();
    void updateCheckShowsFooterButton();
    void updateCheckKeepsItsPlaceAfterTheDialog_data();
    void updateCheckKeepsItsPlaceAfterTheDialog();
    void logOrderAtStart_data();
    void logOrderAtStart();
    void windowsizeCentres();
    void postUpdateScriptRunsOnce();
    void postUpdateFolderOnlyAndCutShortRun();
    void leftoversAreDeletedAfterTheWindowIsUp();
    void leftoversNeverFollowLinks();
    void deletionCutShortGoesOnAtTheNextStart();
    void replacedFilesStayForAnUnfinishedUpdate_data();
    void replacedFilesStayForAnUnfinishedUpdate();

};

void StartupTest::init()
{
    testsupport::useFastTimings();
    DownloadManager::visible = DownloadManager::visible_button_4 = false;
    Kestu::wait = false;
    // An earlier window's pool tasks (its deletion of leftovers) are over: none runs into this test.
    QVERIFY2(QThreadPool::globalInstance()->waitForDone(20000), "an earlier test's pool task still ran after 20 s");
}

void StartupTest::waitLoopLengths()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    QElapsedTimer t;

    // Nothing pending: the wait returns at once, before any tick.
    Kestu::wait = false;
    bool ticked = false;
    QTimer::singleShot(kestu::timing::waitTickMs / 2, [&] { ticked = true; });
    w.waiting();
    QVERIFY(!ticked);

    Kestu::wait = true;  // never cleared: ends on the 60th tick, counter back to 0
    t.restart();
    w.waiting();
    QVERIFY(t.elapsed() >= 59 * kestu::timing::waitTickMs);
    QCOMPARE(w.waitTicks, 0);
    QVERIFY(w.waitTimer == nullptr);

    // Clearing the flag mid-wait ends it at the next tick.
    Kestu::wait = true;
    QTimer::singleShot(3 * kestu::timing::waitTickMs, [] { Kestu::wait = false; });
    t.restart();
    w.waiting();
    QVERIFY(t.elapsed() < 30 * kestu::timing::waitTickMs);

    // The last pending job ends the wait as it ends, not at the next tick.
    kestu::timing::waitTickMs = 60000;
    w.beginJob();
    w.beginJob();
    QTimer::singleShot(10, [&] { w.endJob(); });
    QTimer::singleShot(20, [&] { w.endJob(); });
    t.restart();
    w.waiting();
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(t.elapsed() >= 15);
    QCOMPARE(w.waitTicks, 0);
    QVERIFY(w.waitTimer == nullptr);
    kestu::timing::waitTickMs = 20;

    // A wait started from inside a wait uses its own timer and leaves the outer one alone.
    Kestu::wait = true;
    bool innerDone = false;
    QTimer::singleShot(kestu::timing::waitTickMs / 2, [&] {
        w.waiting();
        innerDone = true;
        Kestu::wait = false;
    });
    w.waiting();
    QVERIFY(innerDone);
    QCOMPARE(w.waitTicks, 0);
}

void StartupTest::offlineStartIsQuick()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();  // nothing listens: every request fails at once
    root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}});
    kestu::timing::waitTickMs = 100;
    QElapsedTimer t;
    t.start();
    Kestu w;
    testsupport::startUp(w);
    // Two waits of one tick each, not sixty.
    QVERIFY2(t.elapsed() < 20 * kestu::timing::waitTickMs, qPrintable(QString::number(t.elapsed())));
    const QString log = w.ui->textEdit->toPlainText();
    QVERIFY(log.startsWith(root.path()));
    QVERIFY(log.contains("Internet connection could not be established!"));
    QVERIFY(!log.contains("Apps file does not exist"));
    QVERIFY(!Kestu::wait);
    QVERIFY(!QFileInfo::exists(root.file("/kestu/json/temp.json")));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/json/kestu_apps.json")));
    QVERIFY(kesstart::_readSettings("appsJson").isEmpty());  // stamped only after a refresh that worked
    QVERIFY(log.contains("Could not refresh the apps catalogue from http://127.0.0.1:1/apps.php"));
}

void StartupTest::missingDataFolder()
{
    testsupport::TempRoot root(false);
    testsupport::Boxes boxes;
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    const QStringList lines = w.ui->textEdit->toPlainText().split('\n');
    const int rootLine = lines.indexOf(root.path());
    QVERIFY(rootLine >= 0);
    QVERIFY(lines.indexOf("Apps file does not exist.Please restart Kestu.") > rootLine);
    QVERIFY(!QFileInfo::exists(root.file("/kestu/data/apps")));
}

void StartupTest::formAfterStartup()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(Kestu::te, w.ui->textEdit);
    QCOMPARE(MainUi, static_cast<Ui::Kestu *>(w.ui));
    QVERIFY(!w.ui->scrollArea->isHidden());
    QVERIFY(w.ui->scrollArea_3->isHidden());
    for (QWidget *hidden : {static_cast<QWidget *>(w.ui->pushButton_28), static_cast<QWidget *>(w.ui->pushButton_2),
                            static_cast<QWidget *>(w.ui->pushButton_3), static_cast<QWidget *>(w.ui->min_to_tray),
                            static_cast<QWidget *>(w.ui->app_loading)})
        QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    QCOMPARE(w.ui->pushButton_36->text(), QString("4.4"));
    QVERIFY(w.ui->textEdit->isReadOnly());
    QCOMPARE(w.ui->label_5->geometry(), QRect(72, 10, 100, 40));
    QCOMPARE(w.ui->label_6->geometry(), QRect(72, 50, 162, 20));
    QCOMPARE(w.size(), QSize(315, 500));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(QFileInfo::exists(root.file("/kestu/data/apps")));  // created by the first build
    QCOMPARE(iApps, QStringList());
}

void StartupTest::catalogueRefreshedAndDescriptorsFetched()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    root.writeRegistry({{"7", app("7", "apache", "service", "webserver", "2.4", "1")},
                        {"8", app("8", "../evil", "service", "webserver", "2.4", "0")}});
    const QByteArray catalogue = R"({"7": {"aid": "7", "quorname": "apache", "version": "2.5", "type": "service",
                                            "group_type": "webserver"}})";
    stub.on("/apps.php", 200, catalogue);

    // The descriptor archive, answered late: the start-up waits must still cover it.
    QTemporaryDir zipSource;
    QFile info(zipSource.filePath("info.json"));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(R"({"type": "service", "process": ["httpd"]})");
    info.close();
    const QString zip = zipSource.filePath("info.zip");
    QVERIFY(JlCompress::compressFiles(zip, {info.fileName()}));
    QFile zf(zip);
    QVERIFY(zf.open(QIODevice::ReadOnly));
    stub.on("/giveapp.php", testsupport::HttpStub::Answer{200, zf.readAll(), 5 * kestu::timing::waitTickMs, false});
    stub.on("/update-binary.php", 200, "KESTU is up to date");

    Kestu w;

    testsupport::startUp(w);
    QCOMPARE(Kestu::readFile(root.file("/kestu/json/kestu_apps.json")).toUtf8(),
             QJsonDocument::fromJson(catalogue).toJson());  // the answer re-indented
    QVERIFY(!QFileInfo::exists(root.file("/kestu/json/temp.json")));
    QVERIFY(QFileInfo::exists(root.file("/packages/apache/info.json")));
    QVERIFY(!QFileInfo::exists(root.file("/packages/apache/info.zip")));
    QVERIFY(stub.requests.contains("/apps.php?in=json&arch=mac64"));
    QVERIFY(stub.requests.contains("/giveapp.php?version=4.4&arch=mac64&appid=7&sp=1"));
    QVERIFY(stub.requests.contains("/update-binary.php?arch=mac64&version=4.4&in=json"));
    QCOMPARE(stub.requests.filter("giveapp").size(), 1);  // an unsafe folder name is never fetched
    QVERIFY(QDateTime::fromString(kesstart::_readSettings("appsJson"), Qt::TextDate).isValid());
    // The new catalogue offers 2.5 over the installed 2.4: the first start only makes the
    // app's update-notice record; the next start tells.
    const QJsonObject notice = Kestu::getJsonObject(root.file("/kestu/data/updates")).value("7").toObject();
    QCOMPARE(notice.value("version"), QJsonValue("2.4"));
    QCOMPARE(notice.value("installed"), QJsonValue("1"));
    QCOMPARE(boxes.seen.size(), 0);
}

void StartupTest::failedDownloadsKeepOldCatalogue()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    const QByteArray old = R"({"1": {"aid": "1"}})";
    root.write("/kestu/json/kestu_apps.json", old);
    kesstart::_writeSettings("appsJson", QDateTime::currentDateTime().addDays(-3).toString(Qt::TextDate));
    stub.on("/apps.php", 500, "oops");
    stub.on("/update-binary.php", testsupport::HttpStub::Answer{200, "", 0, true});
    kestu::timing::waitTickMs = 100;
    QElapsedTimer t;
    t.start();
    Kestu w;
    testsupport::startUp(w);
    QVERIFY(t.elapsed() < 20 * kestu::timing::waitTickMs);
    QCOMPARE(Kestu::readFile(root.file("/kestu/json/kestu_apps.json")).toUtf8(), old);
    QVERIFY(!QFileInfo::exists(root.file("/kestu/json/temp.json")));
    QVERIFY(stub.requests.contains("/apps.php?in=json&arch=mac64"));
}

// The constructor returns while its first wait runs; the form comes after it, and the
// start-up ends once, with the signal.
void StartupTest::startupRunsAsSteps()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    stub.on("/apps.php", testsupport::HttpStub::Answer{200, "{}", 5 * kestu::timing::waitTickMs, false});
    stub.on("/update-binary.php", 200, "KESTU is up to date");
    Kestu w;
    QSignalSpy started(&w, &Kestu::started);
    QVERIFY(!w.startedUp);
    QVERIFY(!Kestu::te);  // the form is not built yet
    QVERIFY(w.inFirstWait);
    testsupport::startUp(w);
    QVERIFY(w.startedUp);
    QCOMPARE(started.count(), 1);
    QCOMPARE(Kestu::te, w.ui->textEdit);
    QVERIFY(!w.inFirstWait);
    QVERIFY(w.startupWaitsRun >= 1);
    QVERIFY(!w.waitTimer);
    // The catalogue's answer comes after the start-up ended; a second start-up would come with it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(stub.log.begin(), stub.log.end(),
                                         [](const testsupport::HttpStub::Request &r) {
                                             return r.target.startsWith("/apps.php") && r.answeredMs >= 0;
                                         }),
                             10000);
    testsupport::waitfor::readyEvents();  // the download hears its end
    testsupport::waitfor::pastTick(kestu::timing::waitTickMs);  // and a wait loop left running would have ticked
    QCOMPARE(started.count(), 1);
}

void StartupTest::updateCheckShowsFooterButton_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("offered");
    QTest::newRow("newer") << QByteArray(R"({"version": "4.10", "link": "http://x/u.zip", "message": "m"})") << true;
    QTest::newRow("same") << QByteArray(R"({"version": "4.4", "link": "", "message": ""})") << false;
    QTest::newRow("up to date text") << QByteArray("KESTU is up to date") << false;
}

void StartupTest::updateCheckShowsFooterButton()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, offered);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    stub.on("/update-binary.php", 200, answer);
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(!w.ui->pushButton_4->isHidden(), offered);
    QCOMPARE(!w.ui->pushButton_36->isHidden(), !offered);
    QCOMPARE(DownloadManager::visible_button_4, offered);
    QCOMPARE(DownloadManager::visible, !offered);
}

void StartupTest::updateCheckKeepsItsPlaceAfterTheDialog_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("offer") << 200 << QByteArray(R"({"version": "4.5", "link": "http://x/u.zip", "message": "m"})");
    QTest::newRow("unreachable") << 404 << QByteArray("gone");
}

void StartupTest::updateCheckKeepsItsPlaceAfterTheDialog()
{
    // The update check goes out at the start, beside the catalogue, and answers while the
    // password dialog is open; what it shows and logs still comes after the dialog and
    // after the install root's line, as when it was sent after the dialog.
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    QFile::remove(kestu::password::savedPasswordFilePath());
    kesstart::_writeSettings("Update", "true");
    kestu::timing::startupDeadlineMs = 300;
    testsupport::HttpStub::Answer stall{200, ""};
    stall.fault = testsupport::HttpStub::Answer::Stall;
    stub.on("/apps.php", stall);
    stub.on("/update-binary.php", status, answer);

    int footerInDialog = -1;
    boxes.dialogHandler = [&](QDialog *) {
        // The user takes a while: the answer comes meanwhile, and is held.
        [&] {
            QTRY_VERIFY(std::any_of(stub.log.begin(), stub.log.end(), [](const testsupport::HttpStub::Request &r) {
                return r.target.startsWith("/update-binary") && r.answeredMs >= 0;
            }));
        }();
        // ... and the program has taken it and holds it.
        [&] {
            Kestu *k = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                k = k ? k : qobject_cast<Kestu *>(top);
            QVERIFY(k);
            // An ended download hands over its result and goes.
            QTRY_VERIFY(k->startupCheck && (!k->startupCheck->download || !k->startupCheck->download->running()));
        }();
        testsupport::waitfor::readyEvents();  // the check hears its end
        footerInDialog = DownloadManager::visible_button_4 || DownloadManager::visible ? 1 : 0;
        return int(QDialog::Rejected);
    };
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(footerInDialog, 0);
    QVERIFY(boxes.seen.size() >= 1);
    QCOMPARE(boxes.seen.first().className, QString("macpass"));
    const QStringList lines = w.ui->textEdit->toPlainText().split('\n');
    QCOMPARE(lines.value(0), root.path());
    if (status == 200) {
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].title, QString("Update"));
        QVERIFY(!w.ui->pushButton_4->isHidden());
        QVERIFY(DownloadManager::visible_button_4);
    } else {
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY(lines.indexOf("Internet connection could not be established!") > 0);
        QVERIFY(w.ui->pushButton_4->isHidden());
    }
    QVERIFY(w.appsJsonDownload);  // the catalogue is still out, and did not hold the window
    QCOMPARE(w.startupWaitsPastDeadline, 0);
}

void StartupTest::logOrderAtStart_data()
{
    QTest::addColumn<bool>("dialog");  // no saved password: the catalogue fails while it is open
    QTest::newRow("catalogue fails before the pane") << false;
    QTest::newRow("catalogue fails during the password dialog") << true;
}

void StartupTest::logOrderAtStart()
{
    // The install root's line, then what was logged before the pane in its order, then the rest.
    QFETCH(bool, dialog);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    kesstart::_writeSettings("appsJson", QDateTime::currentDateTime().addDays(-3).toString(Qt::TextDate));
    stub.on("/apps.php", 500, "oops");
    const auto catalogueAnswered = [&stub] {
        return std::any_of(stub.log.begin(), stub.log.end(), [](const testsupport::HttpStub::Request &r) {
            return r.target.startsWith("/apps.php") && r.answeredMs >= 0;
        });
    };
    bool answeredInDialog = false;
    if (dialog) {
        QFile::remove(kestu::password::savedPasswordFilePath());
        boxes.dialogHandler = [&](QDialog *) {
            answeredInDialog = QTest::qWaitFor(catalogueAnswered, 5000);
            if (!answeredInDialog)
                qWarning("waited 5 s in the password dialog for the catalogue request's answer");
            testsupport::waitfor::readyEvents();  // the download hears its end and logs
            return int(QDialog::Rejected);
        };
    }
    // Lines an earlier test left unshown would come first: they are taken now.
    testsupport::waitfor::readyEvents();
    {
        QObject taker;
        QObject::connect(kestu::LogSink::instance(), &kestu::LogSink::line, &taker, [](const QString &) {});
        kestu::showPendingLog();
    }
    kestu::log("The interrupted KESTU update was undone.");  // as the start's recovery logs it
    kestu::log("second line before the pane");
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(answeredInDialog, dialog);
    const QStringList lines = w.ui->textEdit->toPlainText().split('\n');
    QCOMPARE(lines.mid(0, 3), (QStringList{root.path(), "The interrupted KESTU update was undone.",
                                           "second line before the pane"}));
    const int failure = lines.indexOf(QRegularExpression("^Could not refresh the apps catalogue from .*"));
    QVERIFY2(failure >= 3, qPrintable(lines.join('\n')));
}

void StartupTest::windowsizeCentres()
{
    QMainWindow win;
    Kestu::windowsize(355, 280, &win);
    const QRect desktop = QApplication::desktop()->frameGeometry();
    QCOMPARE(win.geometry().topLeft(), QPoint((desktop.width() - 355) / 2, (desktop.height() - 280) / 2));
    QCOMPARE(win.minimumSize(), QSize(355, 280));
    QCOMPARE(win.maximumSize(), QSize(355, 280));
}

// An installed PHP build that is also the installer PHP; the test writes its bin/php.
static void installPhpBuild(const testsupport::TempRoot &root)
{
    root.writeRegistry({{"3", app("3", "php82", "app", "php", "8.2", "1")}});
    root.writeCatalogue({{"3", QJsonObject{{"aid", "3"}, {"quorname", "php82"}, {"type", "app"}, {"group_type", "php"},
                                            {"version", "8.2"}, {"quor_php", "1"}}}});
}

void StartupTest::postUpdateScriptRunsOnce()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    installPhpBuild(root);  // its bin/php records its arguments
    const QString record = root.file("/php.args");
    // One line per run: the cron script runs through the same php, whenever it ends.
    testsupport::writeScript(root.file("/apps/php82/bin/php"),
                             QString("#!/bin/sh\nprintf '%s|' \"$@\" >> '%1'\necho >> '%1'\n").arg(record).toUtf8());
    root.write("/upgrade.php", "<?php\n");
    root.write("/kestu/data/update_pending.txt", "4.3\n");
    QDir().mkpath(root.file("/kestu/kestu_del/old"));
    Kestu w;
    testsupport::startUp(w);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.file("/upgrade.php")), 5000);  // deleted once it ended
    const QStringList upgradeRuns = Kestu::readFile(record).split('\n').filter(root.file("/upgrade.php"));
    QCOMPARE(upgradeRuns, QStringList{QString("-c|%1|%2|--from=4.3|").arg(root.file("/apps/php82/etc/php.ini"), root.file("/upgrade.php"))});
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_del")));
}

void StartupTest::postUpdateFolderOnlyAndCutShortRun()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    installPhpBuild(root);
    const QString started = root.file("/php.started");
    testsupport::writeScript(root.file("/apps/php82/bin/php"),
                             QString("#!/bin/sh\ncase \"$*\" in *'%2 --from='*) touch '%1'; exec sleep 30;; esac\n")
                                 .arg(started, root.file("/upgrade.php"))
                                 .toUtf8());
    root.write("/packages/php82/upgrade.php", "<?php\n");  // a package's own script is not the stack's

    // No stack script: only the folder of replaced files goes.
    root.write("/kestu/kestu_del/apps/x/old.txt", "old");
    {
        Kestu w;
        testsupport::startUp(w);
        QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_del")));
    }
    QVERIFY(!QFileInfo::exists(started));

    // The program ends while the script still runs: it stays for the next start.
    root.write("/upgrade.php", "<?php\n");
    {
        Kestu w;
        testsupport::startUp(w);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 5000);
    }
    QVERIFY(QFileInfo::exists(root.file("/upgrade.php")));
    QVERIFY(QFileInfo::exists(root.file("/packages/php82/upgrade.php")));
}

namespace {

// Holds the start's deletion of leftovers at its first step until release(), and notes the
// thread it ran on.
struct HeldDeletion {
    QSemaphore go;
    QThread *thread = nullptr;
    bool timedOut = false;
    HeldDeletion()
    {
        kestu::leftovers::beforeDeletionHook() = [this]() {
            thread = QThread::currentThread();
            timedOut = !go.tryAcquire(1, 10000);
        };
    }
    ~HeldDeletion() { kestu::leftovers::beforeDeletionHook() = nullptr; }
    void release() { go.release(); }
};

bool deletionEnds(QSignalSpy &ended)
{
    return !ended.isEmpty() || ended.wait(20000);
}

int filesBelow(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

}  // namespace

void StartupTest::leftoversAreDeletedAfterTheWindowIsUp()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    for (int d = 0; d < 30; ++d)
        for (int i = 0; i < 100; ++i)
            testsupport::writeFile(root.file(QString("/kestu/kestu_del/apps/d%1/f%2").arg(d).arg(i)), "old");
    HeldDeletion held;
    Kestu w;
    QSignalSpy ended(&w, &Kestu::leftoversDeleted);
    testsupport::startUp(w);
    // Up, with the replaced files out of sight but not deleted yet.
    QVERIFY(!testsupport::exists(root.file("/kestu/kestu_del")));
    QCOMPARE(filesBelow(kestu::paths::beingDeletedFolder()), 3000);
    QVERIFY(ended.isEmpty());
    held.release();
    QVERIFY2(deletionEnds(ended), "the deletion of the replaced files did not end within 20 s");
    QVERIFY(!held.timedOut);
    QVERIFY(held.thread && held.thread != w.thread());
    QVERIFY(!testsupport::exists(kestu::paths::beingDeletedFolder()));
    QVERIFY(!testsupport::exists(root.file("/kestu/kestu_del")));
}

void StartupTest::leftoversNeverFollowLinks()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    QTemporaryDir outside;
    testsupport::writeFile(outside.path() + "/canary/keep.txt", "keep");
    testsupport::writeFile(outside.path() + "/single.txt", "single");
    // The replaced files, and the folder of a removal cut short after its registry write.
    root.write("/kestu/kestu_del/www/index.php", "old");
    testsupport::makeLink(outside.path() + "/canary", root.file("/kestu/kestu_del/www/data"));
    testsupport::makeLink(outside.path() + "/single.txt", root.file("/kestu/kestu_del/single.txt"));
    root.write("/apps/gone~removed/bin/gone", "old");
    testsupport::makeLink(outside.path() + "/canary", root.file("/apps/gone~removed/data"));
    testsupport::makeLink(outside.path(), root.file("/apps/gone~removed/up"));
    QCOMPARE(kestu::removal::recoverAtStart(), QStringList{"The interrupted removal of gone was finished."});
    QVERIFY(!testsupport::exists(root.file("/apps/gone~removed")));

    Kestu w;
    QSignalSpy ended(&w, &Kestu::leftoversDeleted);
    testsupport::startUp(w);
    QVERIFY2(deletionEnds(ended), "the deletion of the leftovers did not end within 20 s");
    QVERIFY(!testsupport::exists(kestu::paths::beingDeletedFolder()));
    QVERIFY(!testsupport::exists(root.file("/kestu/kestu_del")));
    QCOMPARE(testsupport::readAll(outside.path() + "/canary/keep.txt"), QByteArray("keep"));
    QCOMPARE(testsupport::readAll(outside.path() + "/single.txt"), QByteArray("single"));
}

void StartupTest::deletionCutShortGoesOnAtTheNextStart()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    // What a killed copy left half-deleted.
    const QString waiting = kestu::paths::beingDeletedFolder();
    for (int i = 0; i < 50; ++i)
        testsupport::writeFile(waiting + QString("/kestu_del/www/f%1").arg(i), "old");
    {
        // This copy goes while its deletion runs: it stops there and nothing crashes.
        HeldDeletion held;
        auto *w = new Kestu;
        QSignalSpy ended(w, &Kestu::leftoversDeleted);
        testsupport::startUp(*w);
        delete w;
        held.release();
        QVERIFY2(QThreadPool::globalInstance()->waitForDone(20000), "the stopped deletion did not return within 20 s");
        QVERIFY(!held.timedOut);
        QVERIFY(ended.isEmpty());
        QCOMPARE(filesBelow(waiting), 50);
    }
    Kestu w;
    QSignalSpy ended(&w, &Kestu::leftoversDeleted);
    testsupport::startUp(w);
    QVERIFY2(deletionEnds(ended), "the deletion of the leftovers did not end within 20 s");
    QVERIFY(!testsupport::exists(waiting));
}

void StartupTest::replacedFilesStayForAnUnfinishedUpdate_data()
{
    QTest::addColumn<bool>("journal");  // an update the start could not undo completely
    QTest::newRow("no journal: they go") << false;
    QTest::newRow("an unfinished update's journal: they stay") << true;
}

void StartupTest::replacedFilesStayForAnUnfinishedUpdate()
{
    QFETCH(bool, journal);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    root.write("/kestu/kestu_del/www/index.php", "the only copy");
    if (journal)
        testsupport::writeFile(kestu::selfupdate::journalPath(), "kestu-journal 1\nlabel x\n");
    Kestu w;
    QSignalSpy ended(&w, &Kestu::leftoversDeleted);
    testsupport::startUp(w);
    QVERIFY2(deletionEnds(ended), "the deletion of the leftovers did not end within 20 s");
    QCOMPARE(testsupport::readAll(root.file("/kestu/kestu_del/www/index.php"), "<missing>"),
             journal ? QByteArray("the only copy") : QByteArray("<missing>"));
    QVERIFY(!testsupport::exists(kestu::paths::beingDeletedFolder()));
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
