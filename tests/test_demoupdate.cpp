// The demo's self-update: scripts/demo-update makes the offer, scripts/package-service serves
// it (the archive over https, under a demo authority the panel trusts through its setting),
// and the panel takes it from the footer button: its program file is replaced, it asks to
// restart, and the service no longer offers what the root now holds.
#include "catalogue/downloadmanager.h"
#include "catalogue/kestuupdate.h"
#include "catalogue/selfupdate.h"
#include "common/timing.h"
#include "kestu.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"

#include <QApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;

namespace {
// Runs one program to its end and returns its exit code, or -1 if it did not finish. Standard
// error is merged into standard output, so the output also carries the program's complaints.
// Relative names in args resolve against dir, which is how the openssl calls below keep their
// files in one folder.
int run(const QString &program, const QStringList &args, const QString &dir = QString(), QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // This is false for a program that could not start as well as for one still running after 60
    // seconds, so both give -1. The output is then left untouched, and the destructor of p kills a
    // process that still runs.
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

// Nobody hands the test a pointer to the window, so it is found by type among the top-level
// widgets. The null result before it opens lets QTRY_VERIFY poll this function.
KestuUpdate *updateWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *u = qobject_cast<KestuUpdate *>(w))
            return u;
    return nullptr;
}
}  // namespace

class DemoUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void footerUpdateAgainstTheDemoService();
};

void DemoUpdateTest::footerUpdateAgainstTheDemoService()
{
    const QString python = QStandardPaths::findExecutable("python3");
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (python.isEmpty() || openssl.isEmpty())
        QSKIP("python3 and openssl are needed (scripts/setup installs them)");
    testsupport::useFastTimings();
    kestu::timing::updateStopPollMs = 10;
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTextEdit log;
    // The pointer refers to a local widget, so it is cleared at the end of the test. The text
    // collected here is searched for "failed" after the update.
    Kestu::te = &log;

    // The installed program and the build that the update delivers.
    root.write("/Kestu.app/Contents/MacOS/Kestu", "#!/bin/sh\necho old\n");
    const QString build = root.file("/build/kestu");
    testsupport::writeScript(build, "#!/bin/sh\necho new\n");
    QDir().mkpath(root.file("/demo-service"));

    // A demo authority and the service's certificate, as scripts/demo-root makes them.
    const QString tls = root.file("/demo-service/tls");
    QDir().mkpath(tls);
    QByteArray out;
    // With -nodes the key has no passphrase and -subj answers the name questions, so openssl has
    // nothing to prompt for.
    QCOMPARE(run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=demo authority",
                           "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", "ca.key", "-out", "ca.pem"},
                 tls, &out),
             0);
    QCOMPARE(run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
                           "-out", "server.csr"},
                 tls, &out),
             0);
    QFile ext(tls + "/server.ext");
    QVERIFY(ext.open(QIODevice::WriteOnly));
    // A client that connects to an IP address looks for that address among the alternative names.
    // The extensions go through a file because signing a request does not copy them from it by
    // default.
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    ext.close();
    QCOMPARE(run(openssl, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                           "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
                 tls, &out),
             0);

    // The service, on free ports.
    QProcess service;
    service.setProgram(python);
    // Port 0 lets the system pick a free port. The service prints the ports it got, one a line,
    // plain first and TLS second, and they are read in that order below.
    service.setArguments({KESTU_SOURCE_DIR "/scripts/package-service", "--folder", root.file("/demo-service"), "--port",
                          "0", "--tls-port", "0", "--cert", tls + "/server.pem", "--key", tls + "/server.key",
                          "--install-root", root.path()});
    service.start();
    QVERIFY(service.waitForStarted(5000));
    // Waiting for a whole line keeps readLine from returning half a number. Text that is no number
    // turns into 0 and fails the check on both ports.
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 10000);
    const int port = service.readLine().trimmed().toInt();
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 10000);
    const int tlsPort = service.readLine().trimmed().toInt();
    QVERIFY(port > 0 && tlsPort > 0);
    // Declared after the service, the guard runs before the QProcess is destroyed, and also when a
    // failed check returns early. It asks politely first and kills after 3 seconds.
    auto stopService = qScopeGuard([&service]() {
        service.terminate();
        if (!service.waitForFinished(3000))
            service.kill();
        service.waitForFinished(3000);
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offer's link needs the TLS port, which is known only once the service runs.
    env.insert("KESTU_SERVICE_TLS_PORT", QString::number(tlsPort));
    QProcess offer;
    offer.setProcessEnvironment(env);
    offer.setProcessChannelMode(QProcess::MergedChannels);
    offer.start("bash", {KESTU_SOURCE_DIR "/scripts/demo-update", root.path(), build});
    QVERIFY(offer.waitForFinished(30000));
    QVERIFY2(offer.exitCode() == 0, offer.readAll().constData());

    root.offline(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The authority was made a moment ago and no system store holds it, so the https download
    // depends on this setting.
    kesstart::_writeSettings("TrustedCaFile", tls + "/ca.pem");
    QMainWindow mainWindow;
    Ui::Kestu form;
    form.setupUi(&mainWindow);
    MainUi = &form;

    // The footer's check opens the window; Continue takes the update.
    auto *check = new DownloadManager();
    check->execute_v2("no");
    QTRY_VERIFY(updateWindow());
    KestuUpdate *w = updateWindow();
    // The link carries the TLS port although the panel was given the plain one.
    QCOMPARE(w->link, QStringLiteral("https://127.0.0.1:%1/files/kestu-update.zip").arg(tlsPort));
    // SHA-256 is 32 bytes, written as two hex digits each: 64 characters.
    QCOMPARE(w->sha256.size(), 64);
    std::function<void()> saved = kestu::selfupdate::endForRestart;
    int restarts = 0;
    // A counter takes the place of the restart hook before the click, so the request is seen while
    // the test process goes on. The saved hook is put back once the count is 1.
    kestu::selfupdate::endForRestart = [&restarts]() { ++restarts; };
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file("/kestu/data/update")), 10000);
    QFile::remove(root.file("/kestu/data/update"));  // the status timer's part
    QTRY_COMPARE_WITH_TIMEOUT(restarts, 1, 10000);
    kestu::selfupdate::endForRestart = saved;
    QVERIFY2(!log.toPlainText().contains("failed"), qPrintable(log.toPlainText()));

    const QString program = root.file("/Kestu.app/Contents/MacOS/Kestu");
    QCOMPARE(readAll(program), QByteArray("#!/bin/sh\necho new\n"));
    // The right bytes are not enough: without the execute bit the replaced program could not be
    // started.
    QVERIFY(QFileInfo(program).isExecutable());
    // The replaced program is kept under kestu_del, at the same path it had below the root.
    QCOMPARE(readAll(root.file("/kestu/kestu_del/Kestu.app/Contents/MacOS/Kestu")), QByteArray("#!/bin/sh\necho old\n"));
    QVERIFY(readAll(root.file("/upgrade.php")).contains("--from="));
    QCOMPARE(readAll(root.file("/kestu/data/update_pending.txt")), QByteArray("4.4"));

    // Taken: the next check finds the panel up to date.
    auto *again = new DownloadManager();
    again->execute_v2("yes");
    QTRY_VERIFY(DownloadManager::visible);
    QVERIFY(form.pushButton_4->isHidden());
    // Both globals point at locals of this function, so they are cleared before those are
    // destroyed.
    MainUi = nullptr;
    Kestu::te = nullptr;
}

QTEST_MAIN(DemoUpdateTest)
#include "test_demoupdate.moc"
