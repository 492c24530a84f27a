// The program's own update: the update check's footer, the self-update window, the undo
// of a failed unpack, and the restart.
#include "packagefixture.h"
#include "catalogue/downloadmanager.h"
#include "catalogue/kestuupdate.h"
#include "catalogue/selfupdate.h"
#include "common/movejournal.h"
#include "common/diskspace.h"
#include "common/waits.h"
#include "common/sha256.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "platform/platform.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"
#include "files.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopWidget>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSslCertificate>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;
using testsupport::snapshot;
using testsupport::writeFile;

namespace {

// Takes the program's own update through its stages: the check behind the footer, the download and
// test of the archive, the stop of the services, the replacement of files, and then the restart or
// the undo. Most window tests lay out a small installed root, serve an archive and press Continue.
// The file /kestu/data/update is the stop request: the update waits until a status timer, or the
// test in its place, removes it. Snapshots of the root then show what changed. Log pointer,
// timings and hooks are static and shared by all tests.
QList<KestuUpdate *> updateWindows()
{
    QList<KestuUpdate *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *u = qobject_cast<KestuUpdate *>(w))
            found.append(u);
    return found;
}

// updateWindows returns a list of its own, so deleting does not disturb the loop. Deleting sends
// no close event, so a window in the middle of a download asks no question here.
void closeUpdateWindows()
{
    for (KestuUpdate *w : updateWindows())
        delete w;
}

// The footer of a main window form, and a log pane, without a whole main window.
struct Footer {
    QMainWindow window;
    Ui::Kestu ui;
    QTextEdit log;
    Footer()
    {
        ui.setupUi(&window);
        // MainUi and Kestu::te are program-wide pointers through which the code under test reaches
        // the footer and the log; these two stand in for the main window's.
        MainUi = &ui;
        Kestu::te = &log;
    }
    // Runs before the members are destroyed, so the global pointers are cleared while the widgets
    // still exist.
    ~Footer()
    {
        MainUi = nullptr;
        Kestu::te = nullptr;
    }
};

// Gives lower-case hex; successReplacesAndRestarts turns it to upper case to show that the
// comparison does not mind.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A stand-in install root as an update finds it.
void layOutInstalledRoot(const testsupport::TempRoot &root)
{
    // Four of these files matter by content: three are replaced by updateEntries, and keep.txt,
    // which the archive does not hold, has to survive beside them.
    root.write("/Kestu.app/Contents/MacOS/Kestu", "old program");
    root.write("/www/index.php", "old index");
    root.write("/apps/php82/lib/deep/x.so", "old library");
    root.write("/apps/php82/keep.txt", "not in the update");
    root.write("/kestu/data/psd", "");
}

// The update archive for that root: replaced files (nested too), new ones, the program
// file without its executable bit, and the stack upgrade script.
QList<testsupport::fixture::Entry> updateEntries()
{
    // Eight entries: three folders, then five files. cancelMidUnpackRestoresRoot stops at a count
    // of entries done, so adding or reordering entries here moves the point at which it cancels.
    return {testsupport::fixture::dir("Kestu.app/"),
            testsupport::fixture::dir("Kestu.app/Contents/"),
            testsupport::fixture::dir("Kestu.app/Contents/MacOS/"),
            testsupport::fixture::file("Kestu.app/Contents/MacOS/Kestu", "new program", 0644),
            testsupport::fixture::file("www/index.php", "new index"),
            testsupport::fixture::file("apps/php82/lib/deep/x.so", "new library"),
            testsupport::fixture::file("apps/fresh/sub/new.txt", "brand new"),
            testsupport::fixture::file("upgrade.php", "<?php // upgrade\n")};
}

// Good as an archive, but one file lands where the root has a folder: it unpacks whole
// aside, and fails only as its files go over the root, once the services are down.
QList<testsupport::fixture::Entry> fileOverRootFolder()
{
    // The library below apps/php82/lib/ is left out first. With lib as both a file and a folder in
    // one archive, the unpack aside would already fail, before the services are stopped.
    QList<testsupport::fixture::Entry> entries;
    for (const testsupport::fixture::Entry &e : updateEntries())
        if (!e.name.startsWith("apps/php82/lib/"))
            entries.append(e);
    // In the root apps/php82/lib is a folder with files in it. Put last, this entry leaves the
    // others ahead of it in the archive, so the undo can have real work to do.
    entries.append(testsupport::fixture::file("apps/php82/lib", "a file in the folder's place"));
    return entries;
}

// The update job over root's archive without the window, the stop request taken as the
// status timer takes it. Fails the test when the job has not ended within 20 s.
struct JobRun {
    // Filled from the finished signal; it keeps its default value when the job does not end in
    // time, so callers look at ended first.
    kestu::JobOutcome outcome;
    // Copied from the job before it goes out of scope in runUpdateJob.
    QStringList lines;
    bool ended = false;
    bool stopAsked = false;  // the stop request was written
};
// The job is a local here and is destroyed on return, so what a caller needs is copied into the
// JobRun. On a timeout the function only warns and returns with ended still false; failing the
// test is left to the caller's check.
JobRun runUpdateJob(const testsupport::TempRoot &root, const QString &archive)
{
    kestu::selfupdate::ApplyJob::Request r;
    r.archive = archive;
    r.root = root.path();
    r.aside = root.file("/kestu/kestu_del");
    r.previousVersion = "4.4";
    kestu::selfupdate::ApplyJob job(r);
    JobRun run;
    // Connected before start, so that an end which comes within start itself would not be missed.
    QObject::connect(&job, &kestu::Job::finished, [&run](const kestu::JobOutcome &o) {
        run.outcome = o;
        run.ended = true;
    });
    job.start();
    const QString request = root.file("/kestu/data/update");
    QDeadlineTimer deadline(20000);
    // No status timer runs here, so each turn serves events and then looks for the request file.
    // Removing it is the signal that the services are down; left in place, the job would go on
    // waiting until the deadline.
    while (!run.ended && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (QFileInfo::exists(request)) {
            run.stopAsked = true;
            QFile::remove(request);
        }
    }
    if (!run.ended)
        qWarning("runUpdateJob: the update job had not ended after 20 s");
    run.lines = job.failureLines();
    return run;
}

// Watches the restart instead of ending the test program.
struct RestartWatch {
    int calls = 0;
    std::function<void()> saved;
    // Keeps the real function first, then puts a counter in its place. Without this a successful
    // update would go on to end the test program.
    RestartWatch() : saved(kestu::selfupdate::endForRestart)
    {
        // The lambda holds this, so the watch has to stay where it was made; a copy would leave
        // the hook counting in the first object.
        kestu::selfupdate::endForRestart = [this]() { ++calls; };
    }
    // Also runs when a failed check returns from the test early, so the hook does not outlive the
    // counter it points to.
    ~RestartWatch() { kestu::selfupdate::endForRestart = saved; }
};

}  // namespace

// Roots, message-box records and stubs are locals of the tests that need them; init and cleanup
// look after what is program-wide.
class SelfUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // the update check
    void footerCheckOpensWindow();
    void startupCheckAsksWhenSettingTrue_data();
    void startupCheckAsksWhenSettingTrue();
    void failedCheckLeavesFooter_data();
    void failedCheckLeavesFooter();
    void footerCheckDoesNotEndStartupWait();

    // the window
    void windowForm();
    void closeBeforeContinueAsksNothing();
    void failuresTouchNothing_data();
    void failuresTouchNothing();
    void successReplacesAndRestarts();
    void servicesStopBeforeUnpack();
    void stoppedServicesStartInTheNextCopy_data();
    void stoppedServicesStartInTheNextCopy();
    void failureMidUnpackRestoresRoot();
    void doneRecordNotWrittenRestoresRoot();
    void cancelMidUnpackRestoresRoot();
    void closeDuringDownload();
    void corruptEntryFoundInTheOnePass_data();
    void corruptEntryFoundInTheOnePass();
    void linksAtScratchNamesAreNeverFollowed_data();
    void linksAtScratchNamesAreNeverFollowed();
    void programFileMadeExecutableThroughSudo();
    void deploymentCaTrusted_data();
    void deploymentCaTrusted();

private:
    // A member and not a local of init, because KestuUpdate::sslConfiguration points at it for as
    // long as a test runs.
    QSslConfiguration trust;
};

void SelfUpdateTest::init()
{
    testsupport::useFastTimings();
    // How often, in milliseconds, a waiting update looks whether the stop request has been taken.
    // successReplacesAndRestarts waits for one such look, so it reads the same variable.
    kestu::timing::updateStopPollMs = 10;
    // Both flags are static and would carry over from a test in which an update was offered.
    DownloadManager::visible = DownloadManager::visible_button_4 = false;
    trust = testsupport::HttpStub::trustingTestCa();
    KestuUpdate::sslConfiguration = &trust;
}

void SelfUpdateTest::cleanup()
{
    kestu::setFreeSpaceOverride({});
    // A test that failed halfway can leave its window open. It is deleted before the SSL
    // configuration it may be using is taken away.
    closeUpdateWindows();
    KestuUpdate::sslConfiguration = nullptr;
}

// ---- the update check ----

void SelfUpdateTest::footerCheckOpensWindow()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    stub.on("/update-binary.php", 200,
            R"({"version": "4.5", "link": "https://u.test/update.zip", "message": "m", "sha256": "ab12"})");
    // The check deletes itself once it has its answer, so the QPointer turning null is the sign
    // that it is over.
    QPointer<DownloadManager> check = new DownloadManager();
    // "no" is the form the footer button uses: an update opens the window without a question. The
    // start-up check passes "yes" and goes by the Update setting.
    check->execute_v2("no");
    QTRY_COMPARE(updateWindows().size(), 1);
    KestuUpdate *w = updateWindows().first();
    QCOMPARE(w->link, QString("https://u.test/update.zip"));
    QCOMPARE(w->currentVersion, QString("4.4"));
    QCOMPARE(w->newVersion, QString("4.5"));
    QCOMPARE(w->sha256, QString("ab12"));
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QVERIFY(!w->parentWidget());
    QVERIFY(boxes.seen.isEmpty());  // the footer button asks nothing
    // An answer that offers an update swaps the two footer buttons, and the two static flags
    // record the same state.
    QVERIFY(!footer.ui.pushButton_4->isHidden());
    QVERIFY(footer.ui.pushButton_36->isHidden());
    QVERIFY(DownloadManager::visible_button_4);
    QVERIFY(!DownloadManager::visible);
    // The whole request list is compared, so a second check or a changed parameter would show.
    QCOMPARE(stub.requests, QStringList{"/update-binary.php?arch=mac64&version=4.4&in=json"});
    QTRY_VERIFY(check.isNull());  // one check, one answer
}

// asked and opened are separate columns because a question can be put and turned down; just one
// row, a true setting answered with Yes, opens the window.
void SelfUpdateTest::startupCheckAsksWhenSettingTrue_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::newRow("Update true, Yes") << "true" << "Yes" << true << true;
    QTest::newRow("Update true, No") << "true" << "No" << true << false;
    QTest::newRow("Update true, closed") << "true" << "" << true << false;
    QTest::newRow("Update false") << "false" << "" << false << false;
    QTest::newRow("no setting") << "" << "" << false << false;
}

void SelfUpdateTest::startupCheckAsksWhenSettingTrue()
{
    QFETCH(QString, setting);
    QFETCH(QString, press);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    if (!setting.isEmpty())
        kesstart::_writeSettings("Update", setting);
    // Queued before the check starts, because the message box takes its answer in the middle of
    // the check.
    if (!press.isEmpty())
        boxes.queue(press);
    Footer footer;
    stub.on("/update-binary.php", 200, R"({"version": "4.5", "link": "https://u.test/update.zip", "message": "m"})");
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("yes");
    // The rows that open no window have nothing else to wait for, so the end of the check itself
    // is awaited before looking.
    QTRY_VERIFY(check.isNull());
    QCOMPARE(boxes.seen.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.seen[0].title, QString("Update"));
        QCOMPARE(boxes.seen[0].text,
                 QString("There is an update available, would you like to update KESTU to the latest version"));
    }
    QCOMPARE(updateWindows().size(), opened ? 1 : 0);
    // Whatever the answer, the footer now offers the update.
    QVERIFY(!footer.ui.pushButton_4->isHidden());
    QVERIFY(footer.ui.pushButton_36->isHidden());
}

// A 404 and a dropped connection write the line about the connection, a 500 and a 301 write
// nothing, and none of the four touches the footer.
void SelfUpdateTest::failedCheckLeavesFooter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("logged");
    QTest::newRow("404") << 404 << false << true;
    QTest::newRow("500") << 500 << false << false;
    QTest::newRow("301") << 301 << false << false;
    QTest::newRow("connection dropped") << 200 << true << true;
}

void SelfUpdateTest::failedCheckLeavesFooter()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(bool, logged);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    footer.ui.pushButton_36->show();  // the state of an earlier answer stays
    stub.on("/update-binary.php", testsupport::HttpStub::Answer{status, "Your KESTU is upto date", 0, drop});
    if (status == 301)  // a redirect to an answer that would say "up to date": not followed
        stub.redirect("/update-binary.php", "/elsewhere", 301);
    stub.on("/elsewhere", 200, "Your KESTU is upto date");
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("yes");
    QTRY_VERIFY(check.isNull());
    // The single request also shows that the 301 was not followed, since following it would add
    // one for /elsewhere.
    if (!drop)  // (the network layer sends a dropped request once more)
        QCOMPARE(stub.requests.size(), 1);
    QCOMPARE(footer.log.toPlainText(), logged ? QString("Internet connection could not be established!") : QString());
    QVERIFY(footer.ui.pushButton_4->isHidden());
    QVERIFY(!footer.ui.pushButton_36->isHidden());
    QVERIFY(!DownloadManager::visible);
    QVERIFY(!DownloadManager::visible_button_4);
    QVERIFY(updateWindows().isEmpty());
}

void SelfUpdateTest::footerCheckDoesNotEndStartupWait()
{
    // Only the start-up check holds a share of the wait: a footer check answering while
    // another start-up download is out must leave the flag set.
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    stub.on("/update-binary.php", 200, "Your KESTU is upto date");
    root.writeRegistry({});
    Kestu w;
    testsupport::startUp(w);
    // Stands for another start-up download and takes one share of the wait.
    w.beginJob();  // a download still running
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("no");
    QTRY_VERIFY(check.isNull());
    QVERIFY(Kestu::wait);
    // Still 1: had the footer check given back a share it did not take, the count would be 0 and
    // the wait would have ended too soon. Only the matching endJob below may clear the flag.
    QCOMPARE(w.pendingJobs, 1);
    w.endJob();
    QVERIFY(!Kestu::wait);
}

// ---- the window ----

void SelfUpdateTest::windowForm()
{
    // No show here: the geometry is read as the constructor set it, before a window manager could
    // move the window.
    testsupport::TempRoot root;
    KestuUpdate w("https://u.test/update.zip", "4.4", "4.5");
    QCOMPARE(w.objectName(), QString("KestuUpdate"));
    QCOMPARE(w.windowTitle(), QString("KESTU Update"));
    QCOMPARE(w.size(), QSize(355, 150));
    // Equal minimum and maximum sizes keep the user from resizing the window, which suits the
    // fixed geometries checked below.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const QRect desktop = QApplication::desktop()->frameGeometry();
    // Centred by whole-number division: on a desktop of 1920 by 1080 the corner is at 782, 465,
    // from (1920 - 355) / 2 and (1080 - 150) / 2.
    QCOMPARE(w.geometry().topLeft(), QPoint((desktop.width() - 355) / 2, (desktop.height() - 150) / 2));
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w.ui->titleLabel->text(), QString("Update KESTU from 4.4 to 4.5"));
    QCOMPARE(w.ui->titleLabel->geometry(), QRect(0, 30, 355, 25));
    QCOMPARE(w.ui->noteLabel->text(), QString("NOTE:KESTU and all other services will be restarted after update"));
    QCOMPARE(w.ui->noteLabel->geometry(), QRect(0, 55, 355, 20));
    QCOMPARE(w.ui->progressBar->geometry(), QRect(5, 80, 345, 25));
    QCOMPARE(w.ui->progressBar->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(w.ui->continueButton->text(), QString("Continue"));
    QCOMPARE(w.ui->continueButton->geometry(), QRect(127, 115, 100, 25));
    QVERIFY(w.ui->continueButton->isEnabled());
    QVERIFY(!w.isDownloading->load());
}

void SelfUpdateTest::closeBeforeContinueAsksNothing()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QPointer<KestuUpdate> w = new KestuUpdate("https://u.test/update.zip", "4.4", "4.5");
    w->show();
    // No download has begun, so there is nothing to lose and the window closes without a question.
    // It is deleted on close, but by way of the event loop, so the next line waits for it.
    QVERIFY(w->close());
    QTRY_VERIFY(w.isNull());
    QVERIFY(boxes.seen.isEmpty());
}

// The expected line tells how far the update got: the connection line when the archive could not
// be fetched, "KESTU update failed!" when it arrived and did not pass its test, and lines of their
// own for a full disk and a vanished archive.
void SelfUpdateTest::failuresTouchNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logLine");
    const QString noNet = "Internet connection could not be established!";
    QTest::newRow("http link") << "http" << noNet;
    QTest::newRow("untrusted certificate") << "untrusted" << noNet;
    QTest::newRow("404 after a redirect") << "redirect404" << noNet;
    QTest::newRow("connection reset in the body") << "reset" << noNet;
    QTest::newRow("checksum does not match") << "checksum" << "KESTU update failed!";
    QTest::newRow("not an archive") << "garbage" << "KESTU update failed!";
    QTest::newRow("unsafe entry") << "unsafe" << "KESTU update failed!";
    QTest::newRow("broken CRC") << "crc" << "KESTU update failed!";
    // A full disk is no network failure: the download ends without an archive.
    QTest::newRow("no room for the archive") << "diskfull" << "Update failed!!";
    QTest::newRow("archive gone before its unpack") << "vanished" << "Failed to unzip!";
}

void SelfUpdateTest::failuresTouchNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, logLine);
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    QTextEdit log;
    Kestu::te = &log;
    layOutInstalledRoot(root);
    // The whole tree is compared at the end, so a forgotten partial download or stop request would
    // show as well as a changed file.
    const auto before = snapshot(root.path());

    // The untrusted row needs a service whose certificate the configuration set in init does not
    // accept; the others use the accepted one.
    testsupport::HttpStub stub(kind == "untrusted" ? testsupport::HttpStub::Tls::Untrusted
                                                   : testsupport::HttpStub::Tls::Trusted);
    // A second service without TLS, for the http row alone. Its request list must stay empty,
    // which shows that the link was refused before any connection.
    testsupport::HttpStub plain;
    QByteArray zip = testsupport::fixture::zipBytes(updateEntries());
    // Belongs to the zip made above. The rows that swap in another zip clear it, because a
    // checksum mismatch would otherwise fail first and hide the failure the row is about.
    QString sha = sha256Of(zip);
    QString link = stub.base() + "/update.zip";
    if (kind == "http") {
        plain.on("/update.zip", 200, zip);
        link = plain.base() + "/update.zip";
    } else if (kind == "redirect404") {
        // No answer is set for the target, so the redirect is followed and then ends in a 404.
        stub.redirect("/update.zip", "/moved/update.zip");
    } else if (kind == "reset") {
        testsupport::HttpStub::Answer a{200, zip};
        a.fault = testsupport::HttpStub::Answer::Reset;
        // Half of the body arrives before the reset, so there can be a partial file to clear away.
        a.faultAt = zip.size() / 2;
        stub.on("/update.zip", a);
    } else if (kind == "checksum") {
        sha = sha256Of("something else");
    } else if (kind == "garbage") {
        zip = testsupport::fixture::noise(4096);
        sha.clear();
    } else if (kind == "unsafe") {
        zip = testsupport::fixture::zipBytes({testsupport::fixture::file("www/index.php", "new index"), testsupport::fixture::file("../escape.txt", "x")});
        sha.clear();
    } else if (kind == "crc") {
        // The last argument asks for storing without compression, so that the text stands plainly
        // in the archive's bytes and can be found and altered.
        zip = testsupport::fixture::zipBytes({testsupport::fixture::file("www/index.php", "new index", 0644, true)});
        const int at = zip.indexOf("new index");
        QVERIFY(at > 0);
        zip[at] = 'N';  // the stored data no longer matches its CRC
        sha.clear();
    }
    // These three rows have already set what they need: an answer on the plain service, a
    // redirect, or a body that breaks off.
    if (kind != "http" && kind != "redirect404" && kind != "reset")
        stub.on("/update.zip", 200, zip);

    // Reports less free space than kKeepFreeBytes, the amount to be left free, so even this small
    // archive does not fit.
    if (kind == "diskfull")
        kestu::setFreeSpaceOverride([](const QString &) { return kestu::kKeepFreeBytes / 2; });

    QPointer<KestuUpdate> w = new KestuUpdate(link, "4.4", "4.5");
    w->setSha256(sha);
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    if (kind == "vanished") {
        // Checked and good; gone while the services stop (the request is taken here).
        QTRY_VERIFY(QFileInfo::exists(root.file("/kestu/data/update")));
        // The archive goes before the request does: once the request is gone the update moves on,
        // and it could still find the file.
        QVERIFY(QFile::remove(root.file("/update.zip")));
        QFile::remove(root.file("/kestu/data/update"));
    }
    QTRY_VERIFY(log.toPlainText().contains(logLine));
    QTRY_VERIFY(w->ui->continueButton->isEnabled());
    kestu::setFreeSpaceOverride({});
    QVERIFY(!w->isDownloading->load());
    const QStringList lines = log.toPlainText().split('\n');
    // The wait above accepts the text anywhere in the log; here it has to be the first line, so no
    // other message may come before it.
    QCOMPARE(lines.first(), logLine);
    if (kind == "diskfull") {
        QVERIFY2(lines.value(1).contains("No space left on device"), qPrintable(log.toPlainText()));
        QVERIFY(!log.toPlainText().contains("Internet connection"));
    }
    if (kind == "vanished")
        QCOMPARE(lines.value(1), QString("Update failed!"));
    if (kind == "http")
        QVERIFY(plain.requests.isEmpty());  // nothing was even asked for
    // Nothing stopped, moved or unpacked; no archive, partial or whole, remains.
    testsupport::waitfor::readyEvents();
    QVERIFY(testsupport::waitfor::childrenEnded());  // a stop would be a program of its own
    QCOMPARE(snapshot(root.path()), before);
    QVERIFY(restart.calls == 0);
    QVERIFY(w);  // the window stays open for another try
    Kestu::te = nullptr;
}

void SelfUpdateTest::successReplacesAndRestarts()
{
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    QTextEdit log;
    Kestu::te = &log;
    layOutInstalledRoot(root);
    root.write("/kestu/data/update_pending.txt", "4.2\n");  // an earlier update's, replaced whole
    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    const QByteArray zip = testsupport::fixture::zipBytes(updateEntries());
    stub.redirect("/update.zip", "/files/update.zip");  // a safe redirect is followed
    stub.on("/files/update.zip", 200, zip);

    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    // Upper case on purpose: the digest counts, not the case of its letters.
    w->setSha256(sha256Of(zip).toUpper());
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    // The button is off from the click until the attempt ends, so a second click cannot start a
    // second download into the same file.
    QVERIFY(!w->ui->continueButton->isEnabled());

    // The stop request comes once the archive is whole and good; nothing moves until the
    // status timer has taken it.
    const QString request = root.file("/kestu/data/update");
    QTRY_VERIFY(QFileInfo::exists(request));
    QVERIFY(QFileInfo::exists(root.file("/update.zip")));
    // Looking at once would prove little. The update gets another look at the request first, and
    // with the request still there it must have moved nothing.
    testsupport::waitfor::pastTick(kestu::timing::updateStopPollMs);  // the update has looked again
    QCOMPARE(readAll(root.file("/www/index.php"), "<missing>"), QByteArray("old index"));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_del")));
    QFile::remove(request);  // what the status timer does

    // The restart is the last step, so one call also tells that the file work below is finished.
    QTRY_COMPARE(restart.calls, 1);
    QVERIFY(w.isNull());  // closed and deleted before the restart box
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QString("Update"));
    QCOMPARE(boxes.seen[0].text, QString("KESTU will restart now"));

    // The folder mirrors the root's paths: the old /www/index.php is found at
    // /kestu/kestu_del/www/index.php. It holds replaced files only, so neither new nor untouched
    // ones are in it.
    const QString del = root.file("/kestu/kestu_del");
    QCOMPARE(readAll(del + "/Kestu.app/Contents/MacOS/Kestu", "<missing>"), QByteArray("old program"));
    QCOMPARE(readAll(del + "/www/index.php", "<missing>"), QByteArray("old index"));
    QCOMPARE(readAll(del + "/apps/php82/lib/deep/x.so", "<missing>"), QByteArray("old library"));
    QVERIFY(!QFileInfo::exists(del + "/apps/fresh"));       // new files had nothing to move
    QVERIFY(!QFileInfo::exists(del + "/apps/php82/keep.txt"));
    QCOMPARE(readAll(root.file("/Kestu.app/Contents/MacOS/Kestu"), "<missing>"), QByteArray("new program"));
    QCOMPARE(readAll(root.file("/www/index.php"), "<missing>"), QByteArray("new index"));
    QCOMPARE(readAll(root.file("/apps/php82/lib/deep/x.so"), "<missing>"), QByteArray("new library"));
    QCOMPARE(readAll(root.file("/apps/fresh/sub/new.txt"), "<missing>"), QByteArray("brand new"));
    QCOMPARE(readAll(root.file("/apps/php82/keep.txt"), "<missing>"), QByteArray("not in the update"));
    QCOMPARE(readAll(root.file("/upgrade.php"), "<missing>"), QByteArray("<?php // upgrade\n"));
    // The version the update started from, 4.4, not the new 4.5; the 4.2 of the earlier update is
    // gone together with its newline.
    QCOMPARE(readAll(root.file("/kestu/data/update_pending.txt"), "<missing>"), QByteArray("4.4"));
    // The archive gave this file the mode 0644, so its execute bits can only come from the update
    // itself.
    QVERIFY(QFileInfo(root.file("/Kestu.app/Contents/MacOS/Kestu")).permissions() & QFile::ExeOwner);
    QVERIFY(QFileInfo(root.file("/Kestu.app/Contents/MacOS/Kestu")).permissions() & QFile::ExeOther);
    QVERIFY(!QFileInfo::exists(root.file("/update.zip")));
    QVERIFY(!QFileInfo::exists(root.file("/update.zip.part")));
    QVERIFY(!QFileInfo::exists(del + "/.stash"));
    QCOMPARE(stub.requests, (QStringList{"/update.zip", "/files/update.zip"}));
    QVERIFY2(!log.toPlainText().contains("failed"), qPrintable(log.toPlainText()));
    Kestu::te = nullptr;
}

void SelfUpdateTest::servicesStopBeforeUnpack()
{
    // With the main window's own status timer: the services stop on the request, and
    // only then are the files replaced.
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    layOutInstalledRoot(root);
    const QString state = root.file("/state");
    QDir().mkpath(state);
    QFile(state + "/webd").open(QIODevice::WriteOnly);  // the web server runs
    // The table is built from the folder on each call, so removing webd takes effect at the next
    // look. The same process number does for all entries, as this test goes by names.
    kestu::platform::setProcessTableOverride([state]() {
        QVector<kestu::platform::ProcessEntry> table;
        for (const QString &name : QDir(state).entryList(QDir::Files))
            table.append({4242, name});
        return table;
    });
    const QString seen = root.file("/seen-at-stop");
    // The stop command first copies the index page as it stands at that moment and then removes
    // webd. The copy's content later tells whether the stop came before the files were replaced or
    // after.
    root.writeJson("/packages/web/info.json",
                   QJsonObject{{"type", "service"},
                               {"quorname", "web"},
                               {"process", QJsonArray{"webd"}},
                               {"commands", QJsonObject{{"mac", "true"}}},
                               {"stop_commands", QJsonObject{{"mac", QString("cat \"%1\" > \"%2\"; rm -f \"%3/webd\"")
                                                                          .arg(root.file("/www/index.php"), seen, state)}}}});
    root.writeRegistry({{"1", testsupport::app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
    root.offline();
    kestu::timing::statusTickMs = 20;
    // A whole main window, because its status timer is what has to notice the request, stop the
    // service and remove the file; the test itself does not touch the request.
    Kestu main;
    testsupport::startUp(main);
    Kestu::pwd = "pw";

    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    stub.on("/update.zip", 200, testsupport::fixture::zipBytes(updateEntries()));
    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(restart.calls, 1, 10000);
    QCOMPARE(readAll(seen, "<missing>"), QByteArray("old index"));  // stopped before anything was replaced
    QVERIFY(!QFileInfo::exists(state + "/webd"));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/data/update")));
    QCOMPARE(readAll(root.file("/www/index.php"), "<missing>"), QByteArray("new index"));
    // The override looks into a folder of this test's root, which goes when the function ends, so
    // no later test may get to use it.
    kestu::platform::setProcessTableOverride({});
    kestu::timing::statusTickMs = 1000;
}

void SelfUpdateTest::stoppedServicesStartInTheNextCopy_data()
{
    QTest::addColumn<QString>("how");  // how the update ends
    QTest::newRow("applied") << "applied";
    QTest::newRow("undone at the next start") << "undone";
    QTest::newRow("failed") << "failed";
}

void SelfUpdateTest::stoppedServicesStartInTheNextCopy()
{
    // The services that the update's stop took run again in the copy that starts next,
    // once; a failed update leaves them stopped.
    QFETCH(QString, how);
    // The undone row downloads nothing, so it can run without TLS.
    if (how != "undone" && !testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    layOutInstalledRoot(root);
    const QString state = root.file("/state");
    QDir().mkpath(state);
    testsupport::StandInProcesses procs(state);
    procs.setRunning({"webd", "dbd"});
    for (const auto &s : {std::make_pair(QString("web"), QString("webd")), std::make_pair(QString("db"), QString("dbd"))})
        root.writeJson("/packages/" + s.first + "/info.json",
                       QJsonObject{{"type", "service"},
                                   {"quorname", s.first},
                                   {"process", QJsonArray{s.second}},
                                   {"commands", QJsonObject{{"mac", QString("touch \"%1/%2\"").arg(state, s.second)}}},
                                   {"stop_commands", QJsonObject{{"mac", QString("rm -f \"%1/%2\"").arg(state, s.second)}}}});
    // cache is registered but does not run. It has to stay out of the record, which is compared
    // whole further down, and must not come up in the next copy.
    root.writeRegistry({{"1", testsupport::app("1", "web", "service", "webserver", "2.4", "1", "Web Server")},
                        {"2", testsupport::app("2", "db", "service", "database", "10", "1", "Data Base")},
                        {"3", testsupport::app("3", "cache", "service", "cache", "1", "1", "Cache")}});
    root.offline();
    kestu::timing::statusTickMs = 20;
    const QString record = kestu::selfupdate::stoppedServicesPath();
    // Services to start again are started once the window is idle, by a check that comes
    // again until it is; a start runs its command as a program.
    const auto startUpOver = [](Kestu *w) {
        // All three must be clear, since a check for services to start puts itself off while the
        // window is busy. A failure here returns from the lambda only, and the test goes on,
        // marked as failed.
        QTRY_VERIFY(!w->rebuilding && !w->rebuildPending && kestu::activeWaits() == 0);
        // After one more round of the idle check the start commands, if any, have been launched;
        // waiting for the children then makes their files, or the lack of them, final.
        testsupport::waitfor::pastTick(kestu::timing::idleRecheckMs);
        QVERIFY(testsupport::waitfor::childrenEnded());
    };
    // Clears the program-wide lists that the previous window filled, so that the new window begins
    // as it would in a freshly started program.
    auto freshWindow = []() {
        processList.clear();
        processName.clear();
        iApps.clear();
        auto *w = testsupport::startUp(new Kestu);
        Kestu::pwd = "pw";
        return w;
    };
    {
        // Held in a block of its own, so the old window is gone before the next one is made, as
        // the old program is after a restart.
        QScopedPointer<Kestu> old(freshWindow());
        if (how == "undone") {
            // What a copy killed while the update's files were moving leaves: the record
            // (written before the stop), the request taken, the staging folder.
            QVERIFY(kestu::selfupdate::recordStoppedServices({"web", "db"}));
            procs.setRunning({});
            root.write("/kestu/kestu_new/www/index.php", "new index");
            root.write("/update.zip", "partial");
        } else {
            // A file where the root has a folder: fails after the stop.
            const QList<testsupport::fixture::Entry> entries = how == "failed" ? fileOverRootFolder() : updateEntries();
            testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
            stub.on("/update.zip", 200, testsupport::fixture::zipBytes(entries));
            QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
            w->show();
            QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
            if (how == "applied") {
                QTRY_COMPARE_WITH_TIMEOUT(restart.calls, 1, 10000);
                // One name on each line, written for the next copy to read. It must still be there
                // at the restart, because the lists in memory end with this program.
                QCOMPARE(readAll(record, "<missing>"), QByteArray("web\ndb\n"));
            } else {
                // No log widget of the test's own is needed here: the main window exists, so the
                // messages go to its text field.
                QTRY_VERIFY_WITH_TIMEOUT(old->ui->textEdit->toPlainText().contains("Update failed!"), 10000);
                QTRY_VERIFY(w->ui->continueButton->isEnabled());
                // A failed update leaves no record, so the next start does not bring up services
                // the user saw stay down.
                QVERIFY(!QFileInfo::exists(record));
            }
            QVERIFY(!QFileInfo::exists(state + "/webd"));
            QVERIFY(!QFileInfo::exists(state + "/dbd"));
            // In the applied row the window has already deleted itself and the QPointer is null;
            // deleting null does nothing.
            delete w;
        }
    }
    // Called by hand between the two windows. The message shows that the leftovers were recognised
    // as an interrupted update; the record of services has to survive this step, or the next copy
    // would have nothing to go by.
    if (how == "undone")
        QVERIFY(kestu::selfupdate::recoverAtStart().contains("The interrupted KESTU update was undone."));

    // The next copy.
    {
        QScopedPointer<Kestu> next(freshWindow());
        if (how == "failed") {
            // The files are missing from the beginning, so their absence counts only after the
            // idle check has had its turn.
            startUpOver(next.data());
            QVERIFY(!QFileInfo::exists(state + "/webd"));
            QVERIFY(!QFileInfo::exists(state + "/dbd"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(state + "/webd") && QFileInfo::exists(state + "/dbd"), 5000);
            // Used up with the start: a record left behind would start the same services again in
            // each later copy.
            QVERIFY(!QFileInfo::exists(record));
            QVERIFY(next->ui->textEdit->toPlainText().contains("Web Server Started"));
            QVERIFY(!QFileInfo::exists(state + "/cached"));  // it did not run before the update
        }
    }
    // Once: the copy after that starts nothing of it.
    procs.setRunning({});
    {
        // The process folder was emptied just before, so a file found in it now could only have
        // been made by a start from this window.
        QScopedPointer<Kestu> later(freshWindow());
        startUpOver(later.data());
        QCOMPARE(QDir(state).entryList(QDir::Files), QStringList());
    }
    kestu::timing::statusTickMs = 1000;
}

void SelfUpdateTest::failureMidUnpackRestoresRoot()
{
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    QTextEdit log;
    Kestu::te = &log;
    layOutInstalledRoot(root);
    // With a folder of replaced files already there, the undo has to bring back this folder too,
    // and not only the files of the root. The snapshot taken next includes it.
    root.write("/kestu/kestu_del/www/index.php", "left by an earlier update");
    const auto before = snapshot(root.path());
    const QList<testsupport::fixture::Entry> entries = fileOverRootFolder();
    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    stub.on("/update.zip", 200, testsupport::fixture::zipBytes(entries));

    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(root.file("/kestu/data/update")));
    // Plays the status timer's part: there is no main window here, and without this the update
    // would not get as far as replacing files.
    QFile::remove(root.file("/kestu/data/update"));
    QTRY_VERIFY(log.toPlainText().contains("Update failed!"));
    QTRY_VERIFY(w->ui->continueButton->isEnabled());
    // The message has to name the path that could not be replaced, not just report a failure.
    QVERIFY(log.toPlainText().contains("apps/php82/lib"));
    QCOMPARE(snapshot(root.path()), before);
    QCOMPARE(restart.calls, 0);
    QVERIFY(w);
    Kestu::te = nullptr;
}

// Every file in place, but the journal's done record cannot be written: the update is undone
// at once and fails, and the next start has nothing to undo.
void SelfUpdateTest::doneRecordNotWrittenRestoresRoot()
{
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    RestartWatch restart;
    QTextEdit log;
    Kestu::te = &log;
    layOutInstalledRoot(root);
    const auto before = snapshot(root.path());
    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    stub.on("/update.zip", 200, testsupport::fixture::zipBytes(updateEntries()));
    kestu::MoveJournal::commitFault() = [](const QString &) { return ENOSPC; };
    // The hook is program-wide; the guard clears it on each way out of the function, a failed
    // check included, so later updates can write their records again.
    auto noFault = qScopeGuard([]() { kestu::MoveJournal::commitFault() = {}; });

    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(root.file("/kestu/data/update")));
    QFile::remove(root.file("/kestu/data/update"));
    QTRY_VERIFY(log.toPlainText().contains("Update failed!"));
    QTRY_VERIFY(w->ui->continueButton->isEnabled());
    // The system's text for the ENOSPC returned by the hook: the cause has to reach the log and
    // not only the fact of the failure.
    QVERIFY2(log.toPlainText().contains("No space left on device"), qPrintable(log.toPlainText()));
    QCOMPARE(snapshot(root.path()), before);
    QCOMPARE(restart.calls, 0);
    QCOMPARE(kestu::selfupdate::recoverAtStart(), QStringList());
    Kestu::te = nullptr;
}

void SelfUpdateTest::cancelMidUnpackRestoresRoot()
{
    testsupport::TempRoot root;
    layOutInstalledRoot(root);
    const auto before = snapshot(root.path());
    QTemporaryDir tmp;
    const QString zip = tmp.filePath("update.zip");
    QVERIFY(testsupport::fixture::writeZip(zip, updateEntries()));
    // One flag is shared by the check and the unpack. It is still false during the check; the
    // progress callback sets it later, so the cancel lands at a fixed entry and not at a moment
    // that varies with speed.
    const kestu::archive::CancelFlag cancel = std::make_shared<std::atomic_bool>(false);
    const kestu::selfupdate::Checked checked = kestu::selfupdate::checkArchive(zip, QString(), cancel);
    QVERIFY2(checked.ok, qPrintable(checked.detail));
    // Counts folders as well as files, so it agrees with the length of the list.
    QCOMPARE(checked.entries(), updateEntries().size());
    kestu::archive::Options opt;
    opt.cancel = cancel;
    opt.progress = [&](qint64 done, qint64, const QString &) {
        if (done == 5)  // after the program, the index page and the nested library
            cancel->store(true);
    };
    // Called directly, without job or window, so no stop request or event loop takes part and the
    // cancel is seen by the unpack alone.
    const kestu::selfupdate::Applied a =
        kestu::selfupdate::applyArchive(zip, checked.names, root.path(), root.file("/kestu/kestu_del"), opt);
    // A cancel has a status of its own and is not reported as a failure, though the root has to be
    // restored just the same.
    QCOMPARE(a.outcome.status, kestu::archive::Status::Cancelled);
    QVERIFY2(a.undoProblems.isEmpty(), qPrintable(a.undoProblems.join("; ")));
    QCOMPARE(snapshot(root.path()), before);
}

// With the bad entry last, the staging folder already holds the good ones when the fault is found,
// so there is more to clear away than with the bad entry first.
void SelfUpdateTest::corruptEntryFoundInTheOnePass_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("last");  // the last entry: the ones before it are unpacked by then
    QTest::newRow("deflated, first entry") << false << false;
    QTest::newRow("deflated, last entry") << false << true;
    QTest::newRow("stored, last entry") << true << true;
}

void SelfUpdateTest::corruptEntryFoundInTheOnePass()
{
    // The check is the unpack into the staging folder: a CRC that does not match fails
    // the job before anything is stopped or moved, and leaves no staging folder.
    QFETCH(bool, stored);
    QFETCH(bool, last);
    testsupport::TempRoot root;
    layOutInstalledRoot(root);
    const auto before = snapshot(root.path());
    // Noise does not compress, so its bytes stand as they are in the deflated data too.
    const QByteArray payload = testsupport::fixture::noise(64 * 1024, 3);
    QList<testsupport::fixture::Entry> entries = updateEntries();
    const testsupport::fixture::Entry bad = testsupport::fixture::file("apps/php82/lib/deep/big.so", payload, 0644, stored);
    if (last)
        entries.append(bad);
    else
        entries.prepend(bad);
    QByteArray zip = testsupport::fixture::zipBytes(entries);
    // Finds the payload by a slice of 64 bytes from its middle, which keeps the change well away
    // from the archive's headers.
    const int at = zip.indexOf(payload.mid(30000, 64));
    QVERIFY(at > 0);
    // Changes a single byte and keeps the length. An exclusive or with a value other than zero
    // cannot give back the same byte, so the CRC is sure to differ.
    zip[at + 10] = char(zip[at + 10] ^ 0x5a);
    // The archive lies outside the root, so it does not show up in the snapshots.
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("update.zip");
    writeFile(archive, zip);

    const JobRun run = runUpdateJob(root, archive);
    QVERIFY(run.ended);
    QVERIFY(!run.outcome.ok());
    QCOMPARE(run.lines.value(0), QString("KESTU update failed!"));
    QVERIFY2(run.lines.value(1).startsWith("apps/php82/lib/deep/big.so: ") && run.lines.value(1).contains("CRC"),
             qPrintable(run.lines.join('\n')));
    QVERIFY(!run.stopAsked);
    QCOMPARE(snapshot(root.path()), before);  // no staging folder, nothing moved
}

// The update uses three names under /kestu: kestu_new for unpacking, kestu_del for the replaced
// files, and kestu_del~earlier for moving an earlier kestu_del aside. The last one comes into play
// only when an earlier kestu_del exists, hence the third column.
void SelfUpdateTest::linksAtScratchNamesAreNeverFollowed_data()
{
    QTest::addColumn<QString>("name");     // where the link is
    QTest::addColumn<bool>("recovery");    // a start's recovery runs before the update
    QTest::addColumn<bool>("earlierCopies");  // an earlier update's replaced files are there
    QTest::newRow("staging folder") << "/kestu/kestu_new" << false << false;
    QTest::newRow("staging folder, left by a start") << "/kestu/kestu_new" << true << false;
    QTest::newRow("replaced-files folder") << "/kestu/kestu_del" << false << false;
    QTest::newRow("replaced-files folder, left by a start") << "/kestu/kestu_del" << true << false;
    QTest::newRow("earlier replaced files' aside") << "/kestu/kestu_del~earlier" << false << true;
}

void SelfUpdateTest::linksAtScratchNamesAreNeverFollowed()
{
    // A link at a name of the update's own goes as a link: the folder it names, outside
    // the root, keeps what it holds, and nothing is written into it.
    QFETCH(QString, name);
    QFETCH(bool, recovery);
    QFETCH(bool, earlierCopies);
    testsupport::TempRoot root;
    layOutInstalledRoot(root);
    if (earlierCopies)
        root.write("/kestu/kestu_del/www/index.php", "left by an earlier update");
    // A folder outside the root with one file in it. Clearing or filling it through the link would
    // change its snapshot.
    QTemporaryDir canary;
    writeFile(canary.filePath("precious.txt"), "keep me");
    const auto outside = snapshot(canary.path());
    QVERIFY(QFile::link(canary.path(), root.file(name)));
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("update.zip");
    QVERIFY(testsupport::fixture::writeZip(archive, updateEntries()));

    if (recovery) {
        kestu::selfupdate::recoverAtStart();
        // Checked right after the recovery, so a failure here points to the recovery and not to
        // the update that follows.
        QCOMPARE(snapshot(canary.path()), outside);
    }
    const JobRun run = runUpdateJob(root, archive);
    // Looked at before the job's own result, so damage outside the root is reported even when the
    // update failed as well.
    QCOMPARE(snapshot(canary.path()), outside);
    QVERIFY(run.ended);
    // The link must not make the update fail either: it is taken away and the update goes on with
    // real folders.
    QVERIFY2(run.outcome.ok(), qPrintable(run.lines.join('\n')));
    QCOMPARE(readAll(root.file("/www/index.php"), "<missing>"), QByteArray("new index"));
    // The replaced files went to a real folder of the root; no link is left at the name.
    QCOMPARE(readAll(root.file("/kestu/kestu_del/www/index.php"), "<missing>"), QByteArray("old index"));
    QVERIFY(!QFileInfo(root.file("/kestu/kestu_del")).isSymLink());
    QVERIFY(!QFileInfo(root.file(name)).isSymLink());
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_new")));
}

void SelfUpdateTest::closeDuringDownload()
{
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    layOutInstalledRoot(root);
    const auto before = snapshot(root.path());
    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    testsupport::HttpStub::Answer slow{200, testsupport::fixture::noise(64 * 1024)};
    slow.fault = testsupport::HttpStub::Answer::StallBody;
    // The body stalls after 1024 of its 65536 bytes, so the download stays under way for as long
    // as the test needs to answer both questions.
    slow.faultAt = 1024;
    stub.on("/update.zip", slow);
    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(root.file("/update.zip.part")));

    boxes.queue("No");
    // close returns false when the window refuses to go. After "No" the flag and the reply below
    // show that the download goes on as before.
    QVERIFY(!w->close());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QString("Downloading is in progress."));
    QCOMPARE(boxes.seen[0].text, QString("If you close downloaded data will be lost. Do you want to close?"));
    QVERIFY(w->isDownloading->load());
    QVERIFY(w->reply);

    boxes.queue("Yes");
    // The return value is left unchecked: what counts is that the window goes, even if that
    // happens a little later, and the next line waits for it.
    w->close();
    QTRY_VERIFY(w.isNull());
    QCOMPARE(snapshot(root.path()), before);  // no partial archive, no stop request
}

void SelfUpdateTest::programFileMadeExecutableThroughSudo()
{
    testsupport::TempRoot root;
    const QString bin = root.file("/bin");
    const QString record = root.file("/sudo.record");
    // Writes each argument followed by a bar and then appends its standard input, so the record
    // shows how the command was called and what it was sent.
    testsupport::writeScript(bin + "/sudo", QString("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\ncat >> '%1'\n")
                                                .arg(record)
                                                .toUtf8());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    // A dangling link cannot have its mode set by us: the administrator is asked.
    const QString program = root.file("/Kestu.app/Contents/MacOS/Kestu");
    QDir().mkpath(QFileInfo(program).path());
    QVERIFY(QFile::link(root.file("/nowhere"), program));
    int answers = 0;
    bool made = true;
    kestu::selfupdate::makeExecutable(program, "s3cret pass", [&](bool ok) {
        ++answers;
        made = ok;
    });
    QTRY_COMPARE(answers, 1);
    QVERIFY(!made);
    qputenv("PATH", oldPath);
    // The password comes after the last bar, so it arrived through standard input, which sudo
    // reads because of -S. As an argument it would be visible in a process list.
    QCOMPARE(readAll(record, "<missing>"), ("-S|chmod|0755|" + program + "|s3cret pass\n").toUtf8());

    root.write("/plain", "x");
    made = false;
    kestu::selfupdate::makeExecutable(root.file("/plain"), QString(), [&](bool ok) {
        ++answers;
        made = ok;
    });
    QCOMPARE(answers, 2);  // no sudo needed: answered at once
    QVERIFY(made);
    // Qt keeps one hex digit for each class, so 0x0755 stands for the mode 0755. The mask drops
    // the separate owner digit, 0x7000, which repeats the rights of the file's owner.
    QCOMPARE(QFileInfo(root.file("/plain")).permissions() & 0x0777, QFile::Permissions(0x0755));
    QCOMPARE(kestu::selfupdate::programFile(), root.file("/Kestu.app/Contents/MacOS/Kestu"));
}

void SelfUpdateTest::deploymentCaTrusted_data()
{
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("logLine");
    // Trusted, the download works and the (deliberately bad) archive is what fails.
    QTest::newRow("CA file set") << true << "KESTU update failed!";
    QTest::newRow("no CA file") << false << "Internet connection could not be established!";
}

void SelfUpdateTest::deploymentCaTrusted()
{
    QFETCH(bool, setting);
    QFETCH(QString, logLine);
    if (!testsupport::HttpStub::tlsAvailable())
        QSKIP("no TLS for the stand-in service");
    testsupport::TempRoot root;
    QTextEdit log;
    Kestu::te = &log;
    // init had pointed this at a configuration that already accepts the test CA, which would make
    // both rows pass the connection. Null sends the window to the system's certificates and the
    // TrustedCaFile setting.
    KestuUpdate::sslConfiguration = nullptr;  // the system's, and the deployment's file
    QByteArray pem;
    // PEM is plain text, so several certificates can simply follow each other in one file.
    for (const QSslCertificate &c : trust.caCertificates())
        pem += c.toPem();
    root.write("/kestu/ca.pem", pem);
    // The file is there in both rows; only the setting that names it differs, so the setting is
    // what decides.
    if (setting)
        kesstart::_writeSettings("TrustedCaFile", root.file("/kestu/ca.pem"));
    testsupport::HttpStub stub(testsupport::HttpStub::Tls::Trusted);
    stub.on("/update.zip", 200, "not an archive");
    QPointer<KestuUpdate> w = new KestuUpdate(stub.base() + "/update.zip", "4.4", "4.5");
    w->show();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    // The click turned the button off, so its return means that the attempt has ended and its
    // first log line is final.
    QTRY_VERIFY(w->ui->continueButton->isEnabled());
    QCOMPARE(log.toPlainText().split('\n').first(), logLine);
    Kestu::te = nullptr;
}

QTEST_MAIN(SelfUpdateTest)
#include "test_selfupdate.moc"
