// The standalone local service (scripts/package-service) that the demo starts: the panel
// refreshes its catalogue and fetches a missing descriptor from it, and it answers the
// package, image and update requests from its folder.
#include "common/download.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;
using testsupport::writeFile;

using testsupport::app;

namespace {
// The defaults double as the timeout result: ok false, status 0 and an empty body. A 404 that does
// arrive has ok true and status 404, so the two cases stay apart.
struct Fetched {
    bool ok = false;
    int status = 0;
    QByteArray body;
};

// Turns the asynchronous download into a blocking call. The spy is connected before the transfer
// starts, and its wait runs the event loop, which the download needs to make progress, for at most
// five seconds.
Fetched fetch(const QString &url)
{
    kestu::Download d;
    QSignalSpy spy(&d, &kestu::Download::finished);
    kestu::Download::Options opt;
    // Rows that expect a 404 still assert ok, so an error status must count as an answer and not
    // as a failed download.
    opt.requireOk = false;
    d.toMemory(QUrl(url, QUrl::TolerantMode), opt);
    if (!spy.wait(5000))
        return {};
    const kestu::DownloadResult r = spy.at(0).at(0).value<kestu::DownloadResult>();
    return {r.ok, r.httpStatus, r.body};
}
}  // namespace

// Runs one service process for the whole class. initTestCase fills the folder, starts the service
// on it and builds the base address from the port it prints; the tests then only read through that
// address, and cleanupTestCase ends the process.
class LocalServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelRefreshesFromIt();
    void answersFromTheFolder_data();
    void answersFromTheFolder();

private:
    // Members are destroyed in reverse order, so the process object goes before the folder it
    // serves from.
    QTemporaryDir folder;
    QProcess service;
    QString base;
    // Record 1 has a package in the folder. Record 2 is listed too, but its name climbs out of the
    // packages folder, so a request for appid 2 tests the name and not a missing record.
    const QByteArray catalogue = R"({"1":{"aid":"1","quorname":"apache","version":"2.4.62","type":"service","group_type":"webserver"},"2":{"aid":"2","quorname":"../up","type":"app"}})";
};

void LocalServiceTest::initTestCase()
{
    const QString python = QStandardPaths::findExecutable("python3");
    // A skip in initTestCase skips every test of the class, so none runs with an empty base
    // address.
    if (python.isEmpty())
        QSKIP("python3 is not installed (scripts/setup installs it)");
    writeFile(folder.filePath("catalogue.json"), catalogue);
    writeFile(folder.filePath("packages/apache/info.json"), R"({"type": "service", "process": ["apache2"]})");
    writeFile(folder.filePath("packages/apache/apache.zip"), "PK-package-bytes");
    writeFile(folder.filePath("appimages/apache.png"), "\x89PNG-bytes");
    // Lies one level above appimages, which is where the image name ..%2Fsecret.png would lead
    // once decoded and joined to that folder.
    writeFile(folder.filePath("secret.png"), "outside the images");
    service.setProgram(python);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the service tells
    // the number on its first output line.
    service.setArguments({KESTU_SOURCE_DIR "/scripts/package-service", "--folder", folder.path(), "--port", "0"});
    service.start();
    QVERIFY(service.waitForStarted(5000));
    // Waits for a whole line, because a partial read could cut the port number short.
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 10000);
    const int port = service.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    base = QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void LocalServiceTest::cleanupTestCase()
{
    // After a skip the process was never started and there is nothing to end. Otherwise it gets
    // three seconds to end on request before it is killed.
    if (service.state() != QProcess::NotRunning) {
        service.terminate();
        if (!service.waitForFinished(3000))
            service.kill();
        service.waitForFinished(3000);
    }
}

void LocalServiceTest::panelRefreshesFromIt()
{
    testsupport::useFastTimings();
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline(base);
    root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4.62", "1")}});
    Kestu w;
    testsupport::startUp(w);
    // The saved catalogue is compared with the re-serialised JSON, not with the bytes that were
    // served: the panel stores it parsed and indented.
    QCOMPARE(readAll(root.file("/kestu/json/kestu_apps.json")), QJsonDocument::fromJson(catalogue).toJson());
    QVERIFY(!kesstart::_readSettings("appsJson").isEmpty());
    // The test writes no descriptor under this root, so the one process name can only come from
    // the service's info.json.
    QCOMPARE(Kestu::getJsonObject(root.file("/packages/apache/info.json")).value("process").toArray().size(), 1);
    QVERIFY(!QFileInfo::exists(root.file("/packages/apache/info.zip")));
    QVERIFY2(!w.ui->textEdit->toPlainText().contains("Could not"), qPrintable(w.ui->textEdit->toPlainText()));
}

void LocalServiceTest::answersFromTheFolder_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");  // empty: not compared
    QTest::newRow("package") << "/giveapp.php?version=4.4&arch=mac64&appid=1" << 200 << QByteArray("PK-package-bytes");
    QTest::newRow("unknown app") << "/giveapp.php?version=4.4&arch=mac64&appid=9&sp=1" << 404 << QByteArray();
    QTest::newRow("unsafe folder in the catalogue") << "/giveapp.php?version=4.4&arch=mac64&appid=2&sp=1" << 404
                                                    << QByteArray();
    QTest::newRow("image") << "/kestu/appimages/apache.png" << 200 << QByteArray("\x89PNG-bytes");
    QTest::newRow("image name leaving the folder") << "/kestu/appimages/..%2Fsecret.png" << 404 << QByteArray();
    QTest::newRow("update check") << "/update-binary.php?arch=mac64&version=4.4&in=json" << 200
                                  << QByteArray("Your KESTU is upto date");
    QTest::newRow("no auto-installer feed") << "/updates.php?version=latest&panel=kestu&in=json" << 404 << QByteArray();
}

void LocalServiceTest::answersFromTheFolder()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const Fetched f = fetch(base + request);
    QVERIFY(f.ok);
    QCOMPARE(f.status, status);
    // Error rows leave the body empty, so the wording of a 404 answer is not fixed by this test.
    if (!body.isEmpty())
        QCOMPARE(f.body, body);
}

QTEST_MAIN(LocalServiceTest)
#include "test_localservice.moc"
