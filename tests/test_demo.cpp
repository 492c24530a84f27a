// The demo stack end to end: its web server and database start and stop from the rows, and
// its default PHP build switches while the web server runs.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "kestu.h"
#include "catalogue/installapp.h"
#include "catalogue/ui_installapp.h"
#include "common/timing.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/password_key.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"
#include "waitfor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using testsupport::readText;

static bool portOpen(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

static QByteArray httpGet(quint16 port, const QByteArray &path = "/")
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000))
        return {};
    s.write("GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (s.waitForReadyRead(2000))
        all += s.readAll();
    return all;
}

// The processes whose command line names this text.
static QStringList processesNaming(const QString &text)
{
    QProcess p;
    p.start("pgrep", {"-f", text});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A demo root laid out in a temporary folder; nothing of its stack outlives it: its servers
// are asked to end, and made to once a server's own shutdown has had its time, so the next
// test finds the ports free.
struct DemoStack {
    QTemporaryDir dir;
    QString root;
    ~DemoStack()
    {
        if (root.isEmpty())
            return;
        const QString mine = root + "/apps/";
        QProcess::execute("pkill", {"-f", mine});
        QDeadlineTimer deadline(45000);
        // Each server still there is awaited to its end; one it started meanwhile is looked up again.
        for (QStringList left = processesNaming(mine); !left.isEmpty(); left = processesNaming(mine)) {
            QList<qint64> pids;
            for (const QString &pid : qAsConst(left))
                pids << pid.toLongLong();
            if (!testsupport::waitfor::processesEnded(pids, int(deadline.remainingTime())))
                break;
        }
        if (!processesNaming(mine).isEmpty()) {
            qWarning("the demo stack's servers did not end within 45 s; killed");
            QProcess::execute("pkill", {"-KILL", "-f", mine});
        }
    }
};

// Whether the demo's ports are free. Where the whole suite must run (CI, scripts/stress set
// KESTU_DEMO_REQUIRED), a port still held is waited for a while, then named as the failure.
static bool demoPortsFree(QString *holder, std::initializer_list<quint16> ports = {8080, 3307})
{
    const bool required = qEnvironmentVariableIntValue("KESTU_DEMO_REQUIRED") == 1;
    QDeadlineTimer deadline(required ? 30000 : 0);
    for (;;) {
        QStringList taken;
        for (quint16 port : ports)
            if (portOpen(port))
                taken << QString::number(port);
        if (taken.isEmpty())
            return true;
        if (deadline.hasExpired()) {
            *holder = "port " + taken.join(" and ") + " taken on this machine";
            return false;
        }
        // Another program holds it, and nothing tells this test when it lets go: tried again.
        QTest::qWait(200);
    }
}

static QByteArray redisCli(const QStringList &args)
{
    QProcess cli;
    cli.start("redis-cli", QStringList{"-p", "6380"} + args);
    cli.waitForFinished(5000);
    return cli.readAllStandardOutput().trimmed();
}

// The demo's local package service on its fixed port, for the object's life.
struct LocalService {
    QProcess p;
    explicit LocalService(const QString &root)
    {
        p.start("python3", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/package-service"), "--folder",
                            root + "/demo-service", "--port", "8481"});
    }
    ~LocalService()
    {
        p.kill();
        p.waitForFinished();
    }
};

#define DEMO_STACK_OR_SKIP_AS(stack, fresh)                                                        \
    if (!QFileInfo::exists("/usr/sbin/apache2") || !QFileInfo::exists("/usr/sbin/mariadbd"))      \
        QSKIP("the demo stack's servers are not installed (scripts/setup installs them)");        \
    if (QString held; !demoPortsFree(&held)) {                                                     \
        if (qEnvironmentVariableIntValue("KESTU_DEMO_REQUIRED") == 1)                              \
            QFAIL(qPrintable("the demo stack cannot run: " + held));                               \
        QSKIP(qPrintable("the demo ports 8080/3307 are taken on this machine: " + held));          \
    }                                                                                              \
    DemoStack stack;                                                                               \
    stack.root = layOut(stack.dir, fresh);                                                         \
    QVERIFY(!stack.root.isEmpty())
#define DEMO_STACK_OR_SKIP(stack) DEMO_STACK_OR_SKIP_AS(stack, false)
// The stack with Redis and Adminer packages served by the local service. Redis is shut down at
// the end whatever happened: once its data folder has gone with the stack's folder it ignores a
// plain stop, and it would hold its port for the tests after this one.
#define APPS_DEMO_OR_SKIP_AS(stack, fresh)                                                         \
    if (!QFileInfo::exists("/usr/bin/redis-server") || !QFileInfo::exists("/usr/share/adminer/adminer.php")) \
        QSKIP("redis-server or adminer is not installed (scripts/setup installs them)");          \
    if (QString held; !demoPortsFree(&held, {8481, 6380})) {                                       \
        if (qEnvironmentVariableIntValue("KESTU_DEMO_REQUIRED") == 1)                              \
            QFAIL(qPrintable("the apps demo cannot run: " + held));                                \
        QSKIP(qPrintable("the demo's service port 8481 or Redis's port 6380 is taken: " + held));  \
    }                                                                                              \
    DEMO_STACK_OR_SKIP_AS(stack, fresh);                                                           \
    LocalService service(stack.root);                                                              \
    QVERIFY(service.p.waitForStarted());                                                           \
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8481), 10000);                                               \
    auto stopRedis = qScopeGuard([]() { redisCli({"shutdown", "nosave"}); })

// How long a real server of the stack (Apache, MariaDB, Redis) may take to open or close its
// port: MariaDB's shutdown alone can take tens of seconds on a machine busy with other builds.
constexpr int serverMs = 45000;

class DemoTest : public QObject
{
    Q_OBJECT
private slots:
    void descriptorsNeverHandAFileToAShell();
    void webServerAndDatabase();
    void allServicesFromTheTrayAndATakenPort();
    void switchingTheDefaultPhpWhileTheWebServerRuns();
    void installingFromTheLocalService();
    void updatingRemovingAndChoosingTheDefaultPhp();
    void firstRunFromAnEmptyRoot();
    void freshRootKeepsOnlySettingsWebRootAndMarkers();

private:
    // Lays out a demo root in dir and points the program at it; empty on failure.
    // Lays out a demo root in dir (a fresh one: empty, its stack served as packages).
    static QString layOut(QTemporaryDir &dir, bool fresh = false);
};

QString DemoTest::layOut(QTemporaryDir &dir, bool fresh)
{
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    if (fresh) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTU_DEMO_FRESH", "1");
        layout.setProcessEnvironment(env);
    }
    layout.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), dir.path()});
    if (!layout.waitForFinished(120000) || layout.exitCode() != 0) {
        qWarning() << layout.readAll();
        return QString();
    }
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    kestu::setInstallRoot(root);
    kestu::password::writeSavedPassword("unused");  // no password prompt at start-up
    return root;
}

// A pid file may hold anything by the time it is read: its content goes to a shell
// nowhere. A stop signals by the checked pid-file stop or the server's own command.
void DemoTest::descriptorsNeverHandAFileToAShell()
{
    const QDir demo(QStringLiteral(KESTU_SOURCE_DIR "/demo"));
    int services = 0;
    for (const QString &folder : demo.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = demo.filePath(folder + "/info.json");
        if (!QFileInfo::exists(path))
            continue;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The layout script fills these; the rest must already be JSON.
        const QByteArray text = f.readAll().replace("@ZEND_EXT@", "[]").replace("@REVISION@", "1");
        QJsonParseError error;
        const QJsonObject d = QJsonDocument::fromJson(text, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(path));
        for (const char *key : {"commands", "restart_commands", "stop_commands"}) {
            const QString command = d.value(key).toObject().value("mac").toString();
            for (const char *reader : {"$(", "`", "<(", "xargs", "read ", "cat ", "head ", "tail "})
                QVERIFY2(!command.contains(reader), qPrintable(folder + " " + key + ": " + command));
        }
        if (d.value("type").toString() != "service")
            continue;
        ++services;
        const QString stop = d.value("stop_commands").toObject().value("mac").toString();
        QVERIFY2(stop == "get_pid" || !stop.contains(".pid"), qPrintable(folder + ": " + stop));
        QVERIFY2(stop == "get_pid" || stop.contains(" -k stop"), qPrintable(folder + ": " + stop));
    }
    QCOMPARE(services, 3);  // web server, database, Redis
}

void DemoTest::allServicesFromTheTrayAndATakenPort()
{
    DEMO_STACK_OR_SKIP(stack);
    const QString root = stack.root;
    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";

    QTRY_VERIFY_WITH_TIMEOUT(w.startAllAction->isEnabled(), 5000);
    QVERIFY(!w.stopAllAction->isEnabled());
    w.startAllAction->trigger();
    QVERIFY2(testsupport::rowLoopsEnd(w, serverMs), "start all did not end in time");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080) && portOpen(3307), serverMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.stopAllAction->isEnabled() && w.restartAllAction->isEnabled(), 5000);
    QVERIFY(!w.startAllAction->isEnabled());

    w.restartAllAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080) && portOpen(3307), serverMs);
    QVERIFY(httpGet(8080).contains("It works"));

    w.stopAllAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080) && !portOpen(3307), serverMs);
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
    DEMO_STACK_OR_SKIP(stack);
    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";
    QCOMPARE(w.ui->appNames, (QVector<QString>{"apache", "mysql", "php82"}));

    // Web server.
    w.appStart(0, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080), serverMs);
    QVERIFY(httpGet(8080).contains("It works"));
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[0]->text(), QString("Running"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[2]->text(), QString("Running"), 5000);  // PHP follows it
    // Database.
    w.appStart(1, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(3307), serverMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[1]->text(), QString("Running"), 5000);

    w.appStop(0, "Stopped");
    w.appStop(1, "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080), serverMs);
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(3307), serverMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[0]->text(), QString("Stopped"), serverMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[1]->text(), QString("Stopped"), serverMs);
    const QString log = w.ui->textEdit->toPlainText();
    for (const char *line : {"Started", "Stopped"})
        QVERIFY2(log.contains(line), qPrintable(log));
    kestu::setInstallRoot(QString());
}

void DemoTest::switchingTheDefaultPhpWhileTheWebServerRuns()
{
    DEMO_STACK_OR_SKIP(stack);
    const QString root = stack.root;
    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "x";
    QCOMPARE(w.ui->appNames, (QVector<QString>{"apache", "mysql", "php82"}));
    const QByteArray devIni = ("php.ini: " + root + "/apps/php82/etc/php.ini\n").toUtf8();
    const QByteArray prodIni = ("php.ini: " + root + "/apps/php82prod/etc/php.ini\n").toUtf8();

    w.appStart(0, "Started");
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080), serverMs);
    QByteArray page = httpGet(8080);
    QVERIFY2(page.contains(devIni), page.constData());
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[2]->text(), QString("Running"), 5000);

    // The php group's version page: one button per build, the default one disabled.
    const int j = w.ui->groupNames.indexOf("php");
    QVERIFY(j >= 0);
    QCOMPARE(w.ui->versionNames[j].size(), 2);
    const int k = w.ui->versionNames[j].indexOf("php82prod");
    QVERIFY(k >= 0);
    QVERIFY(!w.ui->versionButtons[j][1 - k]->isEnabled());
    QVERIFY(w.ui->versionButtons[j][k]->isEnabled());
    w.ui->changeVersionButtons[j]->click();
    QVERIFY(w.ui->versionPages[j]->isVisibleTo(&w));
    w.ui->versionButtons[j][k]->click();
    QVERIFY(w.ui->app_loading->isVisibleTo(&w));

    // The registry write rebuilds the window: the web server stops, the rows are remade
    // for the new default and the web server starts again.
    QTRY_VERIFY_WITH_TIMEOUT(!w.rebuilding && !w.ui->app_loading->isVisibleTo(&w)
                                 && w.ui->appNames == (QVector<QString>{"apache", "mysql", "php82prod"}),
                             40000);
    QCOMPARE(QFileInfo(root + "/php").symLinkTarget(), root + "/apps/php82prod");
    const QString live = readText(root + "/apps/apache/conf/httpd.conf");
    QVERIFY2(live.contains("PHPIniDir \"" + root + "/apps/php82prod/etc\""), qPrintable(live));
    const QString log = w.ui->textEdit->toPlainText();
    QVERIFY2(log.contains("PHP version changed to PHP 8.2 (production settings)"), qPrintable(log));
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080), serverMs);
    QTRY_VERIFY_WITH_TIMEOUT(httpGet(8080).contains(prodIni), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[2]->text(), QString("Running"), 5000);
    // The installer PHP stays the build the catalogue marks for it.
    QCOMPARE(QFileInfo(root + "/quor_php").symLinkTarget(), root + "/apps/php82");
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.isEmpty() ? QString() : boxes.seen.first().text));

    w.appStop(0, "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080), serverMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[0]->text(), QString("Stopped"), serverMs);

    // Laying the root out again keeps the user's choice, and leaves the registry the panel
    // wrote untouched, so the window does not rebuild.
    const QString registry = root + "/kestu/data/apps";
    const QByteArray before = readText(registry).toUtf8();
    const QDateTime stamp = QFileInfo(registry).lastModified();
    QProcess again;
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), root});
    QVERIFY(again.waitForFinished(120000));
    QVERIFY2(again.exitCode() == 0, again.readAll().constData());
    QCOMPARE(readText(registry).toUtf8(), before);
    QCOMPARE(QFileInfo(registry).lastModified(), stamp);
    const QJsonObject apps = QJsonDocument::fromJson(before).object();
    QCOMPARE(apps.value("3").toObject().value("default").toString(), QString("0"));
    QCOMPARE(apps.value("4").toObject().value("name").toString(), QString("php82prod"));
    QCOMPARE(apps.value("4").toObject().value("default").toString(), QString("1"));
    QCOMPARE(QFileInfo(root + "/php").symLinkTarget(), root + "/apps/php82prod");
    // The script has ended, so any notice of a change it made is ready now; a rebuild would
    // start on the pending-rebuild timer after it.
    testsupport::waitfor::readyEvents();
    testsupport::waitfor::pastTick(kestu::timing::idleRecheckMs);
    QVERIFY(!w.rebuilding && !w.ui->app_loading->isVisibleTo(&w));
    kestu::setInstallRoot(QString());
}


// What a new user does: open the apps manager, install Redis, start it from its new row and
// reach it; install Adminer with its design, and reach it through the web server.
void DemoTest::installingFromTheLocalService()
{
    APPS_DEMO_OR_SKIP_AS(stack, false);
    const QString root = stack.root;

    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";
    w.show();
    auto openManager = [&]() -> appsmanager * {
        w.on_pushButton_70_clicked(QString(), QString());
        (void)QTest::qWaitFor([&w] { return w.findChild<appsmanager *>() != nullptr; }, 70000);  // after the refresh
        return w.findChild<appsmanager *>();
    };
    auto card = [](appsmanager *m, const QString &group, const QString &name, int *k) -> Apps * {
        Apps *page = m->pages().value(m->ui->groups.indexOf(group));
        *k = page ? page->ui->appNames.indexOf(name) : -1;
        return *k >= 0 ? page : nullptr;
    };

    // Redis: installed from its card; its row appears in the main window.
    QPointer<appsmanager> m = openManager();
    QVERIFY(m);
    int k = -1;
    Apps *page = card(m, "redis", "redis", &k);
    QVERIFY(page);
    page->ui->installButtons[k]->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->ui->installButtons[k]->text(), QString("Installed"), 30000);
    QVERIFY2(w.ui->textEdit->toPlainText().contains("Redis Installed"), qPrintable(w.ui->textEdit->toPlainText()));
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->appNames.contains("redis") && !w.rebuilding, 30000);
    // Its configuration was made from the copy, and its install script ran.
    QVERIFY(readText(root + "/apps/redis/conf/redis.conf").contains("dir \"" + root + "/apps/redis/data\""));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root + "/apps/redis/logs/installed.txt"), 10000);

    // Started from its row, it answers.
    const int r = w.ui->appNames.indexOf("redis");
    w.ui->startButtons[r]->click();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(6380), serverMs);
    QProcess cli;
    cli.start("redis-cli", {"-p", "6380", "ping"});
    QVERIFY(cli.waitForFinished(5000));
    QCOMPARE(cli.readAllStandardOutput().trimmed(), QByteArray("PONG"));
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[r]->text(), QString("Running"), 10000);

    // Adminer with the design it requires, served by the web server from its app folder.
    page = card(m, "utilities", "adminer", &k);
    QVERIFY(page);
    page->ui->installButtons[k]->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->ui->installButtons[k]->text(), QString("Installed"), 30000);
    QVERIFY(QFileInfo(root + "/apps/adminer/adminer.css").isFile());
    QVERIFY2(!w.ui->textEdit->toPlainText().contains("Could not"), qPrintable(w.ui->textEdit->toPlainText()));
    const QJsonObject apps = QJsonDocument::fromJson(readText(root + "/kestu/data/apps").toUtf8()).object();
    QVERIFY(apps.contains("31") && apps.contains("32"));
    m->close();
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.rebuilding, 30000);
    const int a = w.ui->appNames.indexOf("apache");
    w.ui->startButtons[a]->click();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080), serverMs);
    const QByteArray adminer = httpGet(8080, "/adminer/");
    QVERIFY2(adminer.startsWith("HTTP/1.1 200") && adminer.contains("Adminer"), adminer.left(400).constData());

    // Stopped from its row through its pid file.
    w.ui->stopButtons[w.ui->appNames.indexOf("redis")]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(6380), serverMs);
    w.appStop(w.ui->appNames.indexOf("apache"), "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080), serverMs);
    kestu::setInstallRoot(QString());
}


// What a user does next: the service offers a newer revision of Redis, which is updated in
// place and keeps its data; Adminer is removed and the web server no longer serves it; the
// other PHP build is made the default from the php page and the web server runs with it.
void DemoTest::updatingRemovingAndChoosingTheDefaultPhp()
{
    APPS_DEMO_OR_SKIP_AS(stack, false);
    const QString root = stack.root;

    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";
    w.show();
    const auto log = [&w]() { return w.ui->textEdit->toPlainText(); };
    QPointer<appsmanager> m;
    const auto openManager = [&]() {
        if (m) {
            m->close();
            QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 5000);
        }
        w.on_pushButton_70_clicked(QString(), QString());  // refreshes the catalogue first
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<appsmanager *>(), 70000);
        m = w.findChild<appsmanager *>();
        QVERIFY(m);
    };
    const auto card = [&](const QString &group, const QString &name, int *k) -> Apps * {
        Apps *page = m->pages().value(m->ui->groups.indexOf(group));
        *k = page ? page->ui->appNames.indexOf(name) : -1;
        return *k >= 0 ? page : nullptr;
    };
    const auto settled = [&]() { return !w.rebuilding && !w.ui->app_loading->isVisibleTo(&w); };

    // Redis and Adminer installed at revision 1, both running, Redis holding a key.
    openManager();
    int k = -1;
    Apps *redis = card("redis", "redis", &k);
    QVERIFY(redis);
    const int rk = k;
    redis->ui->installButtons[rk]->click();
    QTRY_COMPARE_WITH_TIMEOUT(redis->ui->installButtons[rk]->text(), QString("Installed"), 30000);
    Apps *utilities = card("utilities", "adminer", &k);
    QVERIFY(utilities);
    const int ak = k;
    utilities->ui->installButtons[ak]->click();
    QTRY_COMPARE_WITH_TIMEOUT(utilities->ui->installButtons[ak]->text(), QString("Installed"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(settled() && w.ui->appNames.contains("redis"), 30000);
    w.ui->startButtons[w.ui->appNames.indexOf("redis")]->click();
    w.ui->startButtons[w.ui->appNames.indexOf("apache")]->click();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(6380) && portOpen(8080), serverMs);
    QCOMPARE(redisCli({"set", "demo:key", "kept"}), QByteArray("OK"));
    QVERIFY(httpGet(8080, "/adminer/").startsWith("HTTP/1.1 200"));

    // The service offers revision 2: opening the apps manager shows it as an update.
    QProcess publish;
    publish.setProcessChannelMode(QProcess::MergedChannels);
    publish.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-packages"), root, root + "/demo-service", "2"});
    QVERIFY(publish.waitForFinished(60000));
    QVERIFY2(publish.exitCode() == 0, publish.readAll().constData());
    openManager();
    redis = card("redis", "redis", &k);
    QVERIFY(redis->ui->updateButtons[k]->isEnabled());
    QVERIFY2(redis->ui->infoLabels[k]->text().contains("Internal Update Available"),
             qPrintable(redis->ui->infoLabels[k]->text()));
    redis->ui->updateButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("Redis Updated"), 30000);
    QVERIFY(!redis->ui->updateButtons[k]->isEnabled());
    QCOMPARE(redis->ui->installButtons[k]->text(), QString("Installed"));
    // The rebuild starts it again; it answers and still holds its data.
    QTRY_VERIFY_WITH_TIMEOUT(settled() && portOpen(6380), serverMs);
    QCOMPARE(redisCli({"ping"}), QByteArray("PONG"));
    QCOMPARE(redisCli({"get", "demo:key"}), QByteArray("kept"));
    QTRY_VERIFY_WITH_TIMEOUT(readText(root + "/apps/redis/logs/upgraded.txt").contains("revision 2"), 10000);
    const QJsonObject apps = QJsonDocument::fromJson(readText(root + "/kestu/data/apps").toUtf8()).object();
    QCOMPARE(apps.value("30").toObject().value("mod").toString(), QString("2"));

    // Removing Adminer takes it off the web server.
    utilities = card("utilities", "adminer", &k);
    QVERIFY(utilities->ui->removeButtons[k]->isEnabled());
    utilities->ui->removeButtons[k]->click();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("Adminer Uninstalled"), 30000);
    QVERIFY(!QFileInfo::exists(root + "/apps/adminer"));
    QCOMPARE(utilities->ui->installButtons[k]->text(), QString("Install"));
    QTRY_VERIFY_WITH_TIMEOUT(settled() && portOpen(8080), serverMs);
    // Its address now leads nowhere (the folder under the app folders is not served).
    const QByteArray gone = httpGet(8080, "/adminer/");
    QVERIFY2(gone.startsWith("HTTP/1.1 404") || gone.startsWith("HTTP/1.1 403"), gone.left(400).constData());

    // The production build as the default PHP: the web server's PHP page follows.
    const QByteArray prodIni = ("php.ini: " + root + "/apps/php82prod/etc/php.ini\n").toUtf8();
    QVERIFY(!httpGet(8080).contains(prodIni));
    Apps *php = card("php", "php82prod", &k);
    QVERIFY(php);
    php->ui->defaultButtons[k]->click();
    QVERIFY(log().contains("PHP version changed to PHP 8.2 (production settings)"));
    QCOMPARE(php->ui->defaultButtons[k]->text(), kestu::apps::defaultPhpText());
    QTRY_VERIFY_WITH_TIMEOUT(settled() && w.ui->appNames.contains("php82prod"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(httpGet(8080).contains(prodIni), 20000);
    QCOMPARE(QFileInfo(root + "/php").symLinkTarget(), root + "/apps/php82prod");

    m->close();
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 5000);
    w.ui->stopButtons[w.ui->appNames.indexOf("redis")]->click();
    w.appStop(w.ui->appNames.indexOf("apache"), "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(6380) && !portOpen(8080), serverMs);
    kestu::setInstallRoot(QString());
}

// As a new user starts: an empty root, the local service holding the stack's packages. The
// first start opens the installer; Continue installs the stack; the rebuild's setup makes the
// database's data folder; the services start from their rows and answer.
void DemoTest::firstRunFromAnEmptyRoot()
{
    APPS_DEMO_OR_SKIP_AS(stack, true);
    const QString root = stack.root;
    QVERIFY(QDir(root + "/apps").isEmpty());
    QVERIFY(QFileInfo::exists(root + "/kestu/data/run1.txt"));

    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";
    w.show();
    QPointer<InstallApp> installer;
    // It opens once the catalogue is there (at once when the start-up brought it).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *i = qobject_cast<InstallApp *>(t))
                    installer = i;
            return bool(installer);
        }(),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(installer->ui->continueButton->isEnabled(), 10000);
    QCOMPARE(installer->queueFullNames().mid(0, 2), QStringList({"PHP 8.2", "Quorvelline"}));
    installer->ui->continueButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!installer, 60000);

    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root + "/kestu/data/run.txt") && !w.rebuilding, 60000);
    QVERIFY(!QFileInfo::exists(root + "/kestu/data/run1.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(root + "/apps/mysql/data/mysql").isDir(), 30000);
    QVERIFY(QFileInfo::exists(root + "/kestu/quorvelline/enduser/installed.txt"));
    for (const char *name : {"apache", "mysql", "php82", "redis"})
        QVERIFY2(w.ui->appNames.contains(name), name);

    for (const char *name : {"apache", "mysql", "redis"})
        w.ui->startButtons[w.ui->appNames.indexOf(name)]->click();
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(8080) && portOpen(3307) && portOpen(6380), serverMs);
    const QByteArray page = httpGet(8080);
    QVERIFY2(page.startsWith("HTTP/1.1 200") && page.contains("PHP 8.2"), page.left(400).constData());
    for (const char *name : {"apache", "mysql", "redis"})
        QTRY_COMPARE_WITH_TIMEOUT(w.ui->statusLabels[w.ui->appNames.indexOf(name)]->text(), QString("Running"), 10000);
    for (const char *name : {"apache", "mysql", "redis"})
        w.appStop(w.ui->appNames.indexOf(name), "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(8080) && !portOpen(3307) && !portOpen(6380), serverMs);
    kestu::setInstallRoot(QString());
}

// A fresh root laid over an earlier one that had taken an update, been killed mid-job and
// saved a password: what is left is the settings, the web root and the first-run markers.
void DemoTest::freshRootKeepsOnlySettingsWebRootAndMarkers()
{
    if (!QFileInfo::exists("/usr/sbin/apache2") || !QFileInfo::exists("/usr/sbin/mariadbd"))
        QSKIP("the demo stack's servers are not installed (scripts/setup installs them)");
    QTemporaryDir dir;
    const QString r = QFileInfo(dir.path()).canonicalFilePath();
    auto layOutFresh = [&]() {
        QProcess layout;
        layout.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTU_DEMO_FRESH", "1");
        layout.setProcessEnvironment(env);
        layout.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), r});
        const bool ok = layout.waitForFinished(120000) && layout.exitCode() == 0;
        if (!ok)
            qWarning() << layout.readAll();
        return ok;
    };
    QVERIFY(layOutFresh());
    auto put = [&](const QString &path, const QByteArray &text = "x") {
        QDir().mkpath(QFileInfo(r + path).path());
        QFile f(r + path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    for (const char *left : {"/update.zip", "/upgrade.php", "/Kestu.app/Contents/MacOS/Kestu",
                             "/kestu/update-notes.txt", "/kestu/kestu_del/Kestu.app/Contents/MacOS/Kestu",
                             "/kestu/kestu_new/upgrade.php", "/kestu/data/jobs/update.journal",
                             "/kestu/data/upgraded.txt", "/kestu/data/update_pending.txt", "/kestu/data/psd",
                             "/kestu/data/psd.key", "/kestu/data/apps", "/kestu/data/updates", "/kestu/data/restart",
                             "/kestu/json/kestu_apps.json", "/apps/php82/bin/php", "/packages/php82/info.json"})
        put(QLatin1String(left));
    put("/www/site.php", "<?php echo 1;");
    QFile ini(r + "/kestu/kestu.ini");
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("Close=true\n");
    ini.close();

    QVERIFY(layOutFresh());
    QStringList files;
    QDirIterator it(r, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(r.size());
        if (!path.startsWith("/demo-service"))
            files << path;
    }
    files.sort();
    QCOMPARE(files, (QStringList{"/apps", "/kestu", "/kestu/data", "/kestu/data/run.txt", "/kestu/data/run1.txt",
                                 "/kestu/images", "/kestu/images/Spin.gif", "/kestu/json", "/kestu/kestu.ini",
                                 "/packages", "/www", "/www/index.php", "/www/site.php"}));
    QVERIFY(readText(r + "/kestu/kestu.ini").contains("Close=true"));
    QCOMPARE(readText(r + "/www/site.php"), QString("<?php echo 1;"));
}

QTEST_MAIN(DemoTest)
#include "test_demo.moc"
