// Only one copy of the program runs: a second start leaves at once with exit status 1.
#include "testsupport.h"

#include <QDeadlineTimer>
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
    const auto bound = []() {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 60800);
        return probe.waitForConnected(50);
    };
    // 60800 lies in the system's range for outgoing connections: on a busy machine another
    // program's connection can hold it for a moment, and the first copy then leaves at its
    // guard as the program should. That start is tried again; anything else fails at once.
    QProcess first;
    for (int attempt = 1;; ++attempt) {
        first.start(QStringLiteral(KESTU_TESTROOT_BIN), QStringList());
        QVERIFY(first.waitForStarted());
        QDeadlineTimer deadline(20000);
        // The copy says nothing when it binds, so the port is tried again, between waits that
        // end at once when the copy ends.
        while (!bound() && first.state() == QProcess::Running && !deadline.hasExpired())
            first.waitForFinished(20);
        if (first.state() == QProcess::Running && bound())
            break;
        first.waitForFinished(5000);
        const QByteArray said = first.readAllStandardError();
        if (attempt < 3 && first.state() == QProcess::NotRunning && first.exitCode() == 1 && said.contains(kLine)
            && !bound())
            continue;
        QFAIL(qPrintable(QStringLiteral("the first copy did not hold the port within 20 s (%1, exit code %2): %3")
                             .arg(first.state() == QProcess::Running ? "still running" : "ended")
                             .arg(first.exitCode())
                             .arg(QString::fromLocal8Bit(said.right(2000)))));
    }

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
