// Only one copy of the program runs: a second start leaves at once with exit status 1.
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

static const char *kLine = "[main] Could not bind to port. Another instance running...";

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secondCopyLeaves();
    void portTakenByAnotherProgram();

private:
    static void runSecond(QProcess &second)
    {
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(QStringLiteral(KESTU_TESTROOT_BIN), QStringList());
        QVERIFY(second.waitForFinished(15000));
    }
};

void SingleInstanceTest::initTestCase()
{
    // The test build of the program runs on its own root, never the built-in one.
    QDir(QStringLiteral(KESTU_TEST_ROOT)).removeRecursively();
    QDir().mkpath(QStringLiteral(KESTU_TEST_ROOT "/kestu/data"));
    QDir().mkpath(QStringLiteral(KESTU_TEST_ROOT "/kestu/json"));
    QSettings ini(QStringLiteral(KESTU_TEST_ROOT "/kestu/kestu.ini"), QSettings::IniFormat);
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        ini.setValue(key, "http://127.0.0.1:1");
    ini.setValue("Close", "true");
    ini.sync();
    // A saved password file keeps the first copy from asking for one.
    QFile psd(QStringLiteral(KESTU_TEST_ROOT "/kestu/data/psd"));
    QVERIFY(psd.open(QIODevice::WriteOnly));
}

void SingleInstanceTest::secondCopyLeaves()
{
    QProcess first;
    first.start(QStringLiteral(KESTU_TESTROOT_BIN), QStringList());
    QVERIFY(first.waitForStarted());
    const auto bound = []() {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 60800);
        return probe.waitForConnected(50);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(bound(), "the first copy holds the port", 20000);

    QProcess second;
    runSecond(second);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains(kLine));
    QCOMPARE(first.state(), QProcess::Running);  // the first copy is undisturbed

    first.kill();
    first.waitForFinished();
}

void SingleInstanceTest::portTakenByAnotherProgram()
{
    QTcpServer other;
    if (!other.listen(QHostAddress(QStringLiteral("127.0.0.1")), 60800))
        QSKIP("port 60800 is in use on this machine");
    QProcess second;
    runSecond(second);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains(kLine));
}

QTEST_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
