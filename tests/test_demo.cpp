// The demo stack end to end: its web server and database start and stop from the rows.
#include "kestu.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

static bool portOpen(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

static QByteArray httpGet(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000))
        return {};
    s.write("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (s.waitForReadyRead(2000))
        all += s.readAll();
    return all;
}

class DemoTest : public QObject
{
    Q_OBJECT
private slots:
    void webServerAndDatabase();
    void allServicesFromTheTrayAndATakenPort();

private:
    // Lays out a demo root in dir and points the program at it; empty on failure.
    static QString layOut(QTemporaryDir &dir);
};

QString DemoTest::layOut(QTemporaryDir &dir)
{
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    layout.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), dir.path()});
    if (!layout.waitForFinished(120000) || layout.exitCode() != 0) {
        qWarning() << layout.readAll();
        return QString();
    }
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    kestu::setInstallRoot(root);
    QFile(PATH + "/kestu/data/psd").open(QIODevice::WriteOnly);  // no password prompt at start-up
    return root;
}

void DemoTest::allServicesFromTheTrayAndATakenPort()
{
    if (!QFileInfo::exists("/usr/sbin/apache2") || !QFileInfo::exists("/usr/sbin/mariadbd"))
        QSKIP("the demo stack's servers are not installed (scripts/setup installs them)");
    if (portOpen(8080) || portOpen(3307))
        QSKIP("the demo ports 8080/3307 are taken on this machine");
    QTemporaryDir dir;
    const QString root = layOut(dir);
    QVERIFY(!root.isEmpty());
    struct Reaper {
        QString root;
        ~Reaper() { QProcess::execute("pkill", {"-f", root + "/apps/"}); }
    } reaper{root};
    testsupport::Boxes boxes;
    Kestu w;
    Kestu::pwd = "unused";

    QTRY_VERIFY_WITH_TIMEOUT(w.startAllAction->isEnabled(), 5000);
    QVERIFY(!w.stopAllAction->isEnabled());
    w.startAllAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080) && portOpen(3307), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.stopAllAction->isEnabled() && w.restartAllAction->isEnabled(), 5000);
    QVERIFY(!w.startAllAction->isEnabled());

    w.restartAllAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080) && portOpen(3307), 20000);
    QVERIFY(httpGet(8080).contains("It works"));

    w.stopAllAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080) && !portOpen(3307), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.startAllAction->isEnabled(), 5000);

    // Another program holds the web server's port: the start reports it in a box.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 8080));
    w.appStart(0, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 10000);
    QCOMPARE(boxes.seen.first().title, QString("Error"));
    QVERIFY2(boxes.seen.first().text.contains("8080"), qPrintable(boxes.seen.first().text));
    kestu::setInstallRoot(QString());
}

void DemoTest::webServerAndDatabase()
{
    if (!QFileInfo::exists("/usr/sbin/apache2") || !QFileInfo::exists("/usr/sbin/mariadbd"))
        QSKIP("the demo stack's servers are not installed (scripts/setup installs them)");
    if (portOpen(8080) || portOpen(3307))
        QSKIP("the demo ports 8080/3307 are taken on this machine");
    QTemporaryDir dir;
    // The web server's workers run as another user when started by root: they must read the root.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Whatever happens, nothing of this stack outlives the test.
    struct Reaper {
        QString root;
        ~Reaper() { QProcess::execute("pkill", {"-f", root + "/apps/"}); }
    } reaper{QFileInfo(dir.path()).canonicalFilePath()};
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    layout.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), dir.path()});
    QVERIFY(layout.waitForFinished(120000));
    QVERIFY2(layout.exitCode() == 0, layout.readAll().constData());

    kestu::setInstallRoot(QFileInfo(dir.path()).canonicalFilePath());
    testsupport::Boxes boxes;
    QFile(PATH + "/kestu/data/psd").open(QIODevice::WriteOnly);  // no password prompt at start-up
    Kestu w;
    Kestu::pwd = "unused";
    QCOMPARE(w.ui->appNames, (QVector<QString>{"apache", "mysql", "php82"}));

    // Web server.
    w.appStart(0, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080), 10000);
    QVERIFY(httpGet(8080).contains("It works"));
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[0]->text(), QString("Running"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[2]->text(), QString("Running"), 5000);  // PHP follows it
    // Database.
    w.appStart(1, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(3307), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[1]->text(), QString("Running"), 5000);

    w.appStop(0, "Stopped");
    w.appStop(1, "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(3307), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[0]->text(), QString("Stopped"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[1]->text(), QString("Stopped"), 20000);
    const QString log = w.ui->textEdit->toPlainText();
    for (const char *line : {"Started", "Stopped"})
        QVERIFY2(log.contains(line), qPrintable(log));
    kestu::setInstallRoot(QString());
}

QTEST_MAIN(DemoTest)
#include "test_demo.moc"
