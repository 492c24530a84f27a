// Installing from a card of the apps manager, with the main window behind it: the card,
// the page's state after a job, the other pages after it, closing the window during the
// unpacking, one job at a time.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "packagefixture.h"
#include "common/globals.h"
#include "common/registry.h"
#include "httpstub.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QJsonDocument>
#include <QTextEdit>
#include <QtTest>

using testsupport::catalogueRecord;
using testsupport::readAll;

using testsupport::HttpStub;

namespace {


}  // namespace

// Each test runs against a real main window, with a temporary root for the files and a local HTTP
// stub for the packages. serve() registers a package, a click on a card starts the job, and the
// test then waits in the event loop for its end.
class AppsInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void installFromTheCard();
    void failedInstallEndsTheJob();
    void otherPagesFollowTheRegistry();
    void closingDuringUnpacking();
    void oneJobAtATime();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<HttpStub> stub;
    QScopedPointer<QTemporaryDir> work;
    QScopedPointer<Kestu> w;

    QString log() const { return w->ui->textEdit->toPlainText(); }
    // `more` adds descriptor fields (the libraries it requires).
    void serve(const QString &aid, const QString &name, const QList<testsupport::fixture::Entry> &tar, int chunkGapMs = 0,
               const QJsonObject &more = QJsonObject())
    {
        // The commands are "true", which does nothing and succeeds, so the service can be started
        // and stopped without a real program.
        QJsonObject info{{"quorname", name},
                         {"type", "service"},
                         {"process", QJsonArray{name + "-server"}},
                         {"pid", "/" + name + "/run.pid"},
                         {"commands", QJsonObject{{"mac", "true"}}},
                         {"stop_commands", QJsonObject{{"mac", "true"}}}};
        // Fields from `more` are put in last and replace a default of the same name.
        for (auto it = more.begin(); it != more.end(); ++it)
            info[it.key()] = it.value();
        const QString zip = testsupport::fixture::buildPackage(work->path(), {name, info, tar, true, {}});
        QVERIFY(!zip.isEmpty());
        HttpStub::Answer a;
        a.bodyFile = zip;
        // With no gap the package is sent as a plain answer. With a gap it goes out in pieces of
        // 1024 bytes, so a 10 KB package at 30 ms a piece takes about 0.3 seconds.
        if (chunkGapMs > 0) {
            a.fault = HttpStub::Answer::Chunked;
            a.chunkBytes = 1024;
            a.chunkGapMs = chunkGapMs;
        }
        // The stub is keyed by path and query together, so the parameters must have exactly this
        // order and the id must come last.
        stub->on("/giveapp.php?version=4.4&arch=mac64&appid=" + aid, a);
    }
};

// The order matters: files, stub address and program state have to be in place before the main
// window is created, as it starts up on them. "web" is the one app installed beforehand; the
// others are only in the catalogue.
void AppsInstallTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    stub.reset(new HttpStub);
    work.reset(new QTemporaryDir);
    root->writeRegistry({{"1", testsupport::app("1", "web", "service", "webserver", "1", "1", "Web")}});
    root->writeCatalogue({{"1", catalogueRecord("1", "web", "webserver")},
                          {"10", catalogueRecord("10", "cache", "cache")},
                          {"20", catalogueRecord("20", "queue", "queue")},
                          {"30", catalogueRecord("30", "libz", "libraries")}});
    root->offline(stub->base());
    testsupport::resetProgramState();
    w.reset(testsupport::startUp(new Kestu));
    Kestu::pwd = "x";
    w->show();
}

// The main window goes first, while the stub, the message boxes and the files it works with still
// exist.
void AppsInstallTest::cleanup()
{
    w.reset();
    stub.reset();
    boxes.reset();
    root.reset();
}

void AppsInstallTest::installFromTheCard()
{
    serve("10", "cache", {testsupport::fixture::file("bin/cache-server", "#!/bin/sh\n", 0755)});
    // The window deletes itself after close(), so it has to be on the heap and must not be used
    // after that call.
    auto *m = new appsmanager(w.data(), "cache", QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    // groups and pages() share their index. For an unknown group indexOf gives -1 and value() then
    // returns a null pointer, which the next check catches.
    Apps *page = m->pages().value(m->ui->groups.indexOf("cache"));
    QVERIFY(page);
    QCOMPARE(page->ui->installButtons[0]->text(), QString("Install"));
    page->ui->installButtons[0]->click();
    // Checked before the event loop runs again: the click itself must lock the card and set the
    // flag, or a second click could slip in.
    QVERIFY(!page->ui->cardFrames[0]->isEnabled());
    QVERIFY(page->busyFlag()->load());

    // The wait keeps the event loop turning, which the download and the job need to make progress.
    QTRY_COMPARE_WITH_TIMEOUT(page->ui->installButtons[0]->text(), QString("Installed"), 10000);
    QVERIFY(!page->ui->installButtons[0]->isEnabled());
    QVERIFY(page->ui->cardFrames[0]->isEnabled());
    QVERIFY(page->ui->progressBars[0]->isHidden());
    QVERIFY(!page->busyFlag()->load());
    QVERIFY(page->ui->installedAids.contains("10"));
    QVERIFY(log().contains("Full cache Installed"));
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache-server")), QByteArray("#!/bin/sh\n"));

    // The registry write makes the main window rebuild with a row for the new service.
    QTRY_VERIFY_WITH_TIMEOUT(w->ui->appNames.contains("cache"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QCOMPARE(kestu::registry::read().value("10").toObject().value("default").toString(), QString("1"));
    m->close();
}

// A failed job has to leave the card as it was before the click: enabled, bar hidden and back at
// 0, flag cleared, Install offered again and no entry in the registry.
void AppsInstallTest::failedInstallEndsTheJob()
{
    // No answer for the package: 404.
    auto *m = new appsmanager(w.data(), "cache", QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    Apps *page = m->pages().value(m->ui->groups.indexOf("cache"));
    page->ui->installButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->packageJob(), 10000);
    QVERIFY(log().contains("Internet connection could not be established!"));
    QVERIFY(page->ui->cardFrames[0]->isEnabled());
    QVERIFY(page->ui->progressBars[0]->isHidden());
    QCOMPARE(page->ui->progressBars[0]->value(), 0);
    QVERIFY(!page->busyFlag()->load());
    QCOMPARE(page->ui->installButtons[0]->text(), QString("Install"));
    QVERIFY(!kestu::registry::read().contains("10"));
    m->close();
}

// An app that brings its library: the libraries page of the same window shows the library
// installed at once, and offers no job for it.
void AppsInstallTest::otherPagesFollowTheRegistry()
{
    // The descriptor names library "30" as required, so one click on cache has to fetch and
    // install two packages.
    serve("10", "cache", {testsupport::fixture::file("bin/cache-server", "#!/bin/sh\n", 0755)}, 0,
          {{"requires", QJsonObject{{"libz", QJsonObject{{"aid", "30"}, {"fullname", "Full libz"}}}}}});
    serve("30", "libz", {testsupport::fixture::file("lib/libz.so", "so")});
    auto *m = new appsmanager(w.data(), "cache", QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    Apps *cache = m->pages().value(m->ui->groups.indexOf("cache"));
    Apps *libraries = m->pages().value(m->ui->groups.indexOf("libraries"));
    QVERIFY(cache && libraries);
    // The pointer is kept over the whole job, so the libraries page has to update its existing
    // button and not build a new one.
    QPushButton *libInstall = libraries->ui->installButtons[0];
    QCOMPARE(libInstall->text(), QString("Install"));
    QVERIFY(libInstall->isEnabled());

    cache->ui->installButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!cache->packageJob(), 10000);
    QVERIFY2(log().contains("Full cache Installed"), qPrintable(log()));
    QVERIFY(kestu::registry::read().contains("30"));
    QCOMPARE(readAll(root->file("/apps/libz/lib/libz.so")), QByteArray("so"));

    QCOMPARE(libInstall->text(), QString("Installed"));
    QVERIFY(!libInstall->isEnabled());
    QVERIFY(libraries->ui->installedAids.contains("30"));
    QVERIFY(libraries->ui->removeButtons[0]->isHidden());
    QVERIFY(libraries->ui->cardFrames[0]->isEnabled());
    // The page that ran the job keeps its own refresh.
    QCOMPARE(cache->ui->installButtons[0]->text(), QString("Installed"));
    // The $ ties the id to the end of the request. One match means the library was downloaded
    // exactly once.
    QCOMPARE(stub->requests.filter(QRegularExpression("appid=30$")).size(), 1);
    m->close();
}

void AppsInstallTest::closingDuringUnpacking()
{
    // 3000 entries of 4096 bytes make about 12 MB of noise, each with its own seed. That keeps the
    // unpacking busy long enough to close the window in the middle of it.
    QList<testsupport::fixture::Entry> many;
    for (int i = 0; i < 3000; ++i)
        many.append(testsupport::fixture::file(QString("d/%1").arg(i), testsupport::fixture::noise(4096, i + 1)));
    serve("10", "cache", many);
    // QPointer turns null when the window is deleted, which is how the test sees the end of it.
    QPointer<appsmanager> m = new appsmanager(w.data(), "cache", QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    Apps *page = m->pages().value(m->ui->groups.indexOf("cache"));
    page->ui->installButtons[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(page->ui->progressBars[0]->format().startsWith("Unzipping"), 10000);
    // The answer has to be queued before close(), which asks its question before it returns.
    boxes->queue("Yes");
    m->close();
    QVERIFY(std::any_of(boxes->seen.begin(), boxes->seen.end(),
                        [](const testsupport::BoxRecord &b) { return b.title == "Downloading is in progress."; }));
    // The unpacking stops at its next entry; the window goes once its task has returned.
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 10000);
    // The log belongs to the main window, so it can still be read after the apps manager is gone.
    QVERIFY(log().contains("Full cache Installation cancelled"));
    QVERIFY(!log().contains("Full cache Installed"));
    QVERIFY(!kestu::registry::read().contains("10"));
    // A cancelled job must leave neither its half-unpacked folder nor an app on hold behind.
    QVERIFY(!QFileInfo::exists(root->file("/packages/cache/.incoming")));
    QVERIFY(kestu::restarts::heldApps().isEmpty());
}

void AppsInstallTest::oneJobAtATime()
{
    serve("10", "cache", {testsupport::fixture::file("a", "a")}, 30);  // slow enough to still run
    serve("20", "queue", {testsupport::fixture::file("b", "b")});
    auto *m = new appsmanager(w.data(), QString(), QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    Apps *cache = m->pages().value(m->ui->groups.indexOf("cache"));
    Apps *queue = m->pages().value(m->ui->groups.indexOf("queue"));
    cache->ui->installButtons[0]->click();
    QVERIFY(cache->packageJob());
    queue->ui->installButtons[0]->click();
    // Each page has its own busy flag, so the refusal has to come from a check across pages, and
    // it must not leave the refused page marked as busy.
    QVERIFY(!queue->packageJob());
    QVERIFY(!queue->busyFlag()->load());
    QVERIFY(log().contains("Another installation is in progress"));
    QTRY_COMPARE_WITH_TIMEOUT(cache->ui->installButtons[0]->text(), QString("Installed"), 20000);
    // Once it has ended the other page may install.
    queue->ui->installButtons[0]->click();
    QTRY_COMPARE_WITH_TIMEOUT(queue->ui->installButtons[0]->text(), QString("Installed"), 10000);
    // Two requests for two installs: the refused click sent none.
    QCOMPARE(stub->requests.filter(QRegularExpression("appid=(10|20)$")).size(), 2);
    m->close();
}

QTEST_MAIN(AppsInstallTest)
#include "test_appsinstall.moc"
