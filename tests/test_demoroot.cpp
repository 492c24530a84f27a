// Laying a demo root out again (scripts/demo-root), and the checks that it and scripts/run
// make before they touch a root. Nothing here starts a server of the stack: the layout only
// writes files and fills the database's data folder offline.
#include "common/globals.h"
#include "common/registry.h"
#include "files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::readAll;
using testsupport::writeFile;

namespace {

const QString source = QStringLiteral(KESTU_SOURCE_DIR);

struct Ran {
    int code = -1;
    QByteArray out, err;
};

Ran runBash(const QStringList &args, const QMap<QString, QString> &extraEnv = {}, int timeoutMs = 180000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start("bash", args);
    Ran r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "bash " + args.join(' ').toUtf8() + ": did not end within " + QByteArray::number(timeoutMs) + " ms";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Ran layOut(const QString &root, const QMap<QString, QString> &env = {})
{
    return runBash({source + "/scripts/demo-root", root}, env);
}

QJsonObject readRegistry(const QString &root)
{
    return QJsonDocument::fromJson(readAll(root + "/kestu/data/apps")).object();
}

// A folder for install roots, the program-wide root pointing at its "root" for the object's
// life. Open to all, as a demo root is, so the web server's user could read it.
struct Roots {
    QTemporaryDir dir;
    QString root;
    Roots() : root(make("root")) { kestu::setInstallRoot(root); }
    ~Roots() { kestu::setInstallRoot(QString()); }
    QString make(const QString &name)
    {
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(dir.path(), open);
        QDir(dir.path()).mkpath(name);
        QFile::setPermissions(dir.path() + "/" + name, open);
        return QFileInfo(dir.path() + "/" + name).canonicalFilePath();
    }
};

// A stand-in for a running panel: a copy of sleep under the panel's name, started with the
// given environment; ended with the object.
struct FakePanel {
    QProcess p;
    bool start(const QString &program, const QMap<QString, QString> &env = {}, const QByteArray &appended = {})
    {
        writeFile(program, readAll("/bin/sleep") + appended, 0755);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DISPLAY");
        e.remove("XAUTHORITY");
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        p.setProcessEnvironment(e);
        p.start(program, {"600"});
        return p.waitForStarted(10000);
    }
    QString pid() const { return QString::number(p.processId()); }
    ~FakePanel()
    {
        p.kill();
        p.waitForFinished(10000);
    }
};

// A build's compiled-in root as the program keeps it: a UTF-16 literal between NUL code units.
QByteArray compiledRoot(const QString &root)
{
    QByteArray bytes(2, '\0');
    for (const QChar c : root) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes + QByteArray(2, '\0');
}

// A copy of scripts/run and the checks it sources, beside stand-ins that only note that they
// ran: whatever the checks let through ends there, before any setup, layout or build.
struct FakeRepo {
    QTemporaryDir dir;
    FakeRepo()
    {
        for (const char *name : {"run", "panel-guard"})
            writeFile(dir.path() + "/scripts/" + name, readAll(source + "/scripts/" + name), 0755);
        for (const char *name : {"setup", "demo-root"})
            writeFile(dir.path() + "/scripts/" + name,
                      QByteArray("touch \"$(dirname \"$0\")/../ran-") + name + "\"\nexit 3\n", 0755);
    }
    QString run() const { return dir.path() + "/scripts/run"; }
    QStringList ran() const { return QDir(dir.path()).entryList({"ran-*"}, QDir::Files); }
};

bool stackInstalled()
{
    for (const char *path : {"/usr/sbin/apache2", "/usr/sbin/mariadbd", "/usr/bin/redis-server",
                             "/usr/share/adminer/adminer.php"})
        if (!QFileInfo::exists(path))
            return false;
    return true;
}

#define STACK_OR_SKIP()                                                                                   \
    if (!stackInstalled())                                                                                \
        QSKIP("the demo stack's programs are not installed (scripts/setup installs them)")

}  // namespace

class DemoRootTest : public QObject
{
    Q_OBJECT
private slots:
    void reLayoutKeepsInstalledApps();
    void refusesWhileAPanelOfTheRootRuns_data();
    void refusesWhileAPanelOfTheRootRuns();
    void panelsOfOtherRootsLeaveTheLayoutAlone();
    void thePanelsPortHeldIsNamed_data();
    void thePanelsPortHeldIsNamed();
    void aBuildsCompiledInRootIsFound();
};

// What the apps manager installed stays, with its registry member as the panel wrote it, while
// its folder is there; the stack's own members are refreshed; names from the old registry
// become paths only once they are safe folder names.
void DemoRootTest::reLayoutKeepsInstalledApps()
{
    STACK_OR_SKIP();
    Roots roots;
    const QString r = roots.root;
    Ran first = layOut(r);
    QVERIFY2(first.code == 0, (first.out + first.err).constData());
    const QJsonObject laid = readRegistry(r);
    QCOMPARE(laid.keys(), (QStringList{"1", "2", "3", "4"}));

    struct Case {
        const char *key;
        QJsonValue member;
        const char *folder;      // made under the root before the re-run; empty: none
        const char *descriptor;  // its package descriptor's text; empty: none
        bool kept;
    };
    QJsonObject redis = kestu::registry::memberFrom(
        QJsonObject{{"aid", "30"}, {"quorname", "redis"}, {"fullname", "Redis"}, {"version", "7.0.15"},
                    {"mod", "2"}, {"type", "service"}, {"group_type", "redis"}},
        "1");
    const auto member = [](const char *aid, const QJsonValue &name, const char *group = "utilities") {
        return QJsonObject{{"aid", aid}, {"name", name},        {"fullname", "x"},
                           {"version", "1"}, {"mod", "1"}, {"type", "utility"}, {"group_type", group}, {"default", "1"}};
    };
    const Case cases[] = {
        {"30", redis, "/apps/redis/data", "", true},
        {"31", member("31", "adminer"), "/apps/adminer", "", true},
        // A library lives in its app's folder, as its descriptor's "install_path" says.
        {"32", member("32", "adminer-design", "libraries"), "", R"({"install_path": "apps/adminer/"})", true},
        {"33", member("33", "memcached"), "", "", false},
        {"34", member("34", "gone-design", "libraries"), "/apps/gone-design", R"({"install_path": "apps/gone/"})", false},
        {"35", member("35", "sneaky", "libraries"), "", R"({"install_path": "../"})", false},
        // Not safe: it would reach the panel's own folder, or is no folder name at all.
        {"36", member("36", "../kestu"), "", "", false},
        {"37", member("37", "a b"), "/apps/a b", "", false},
        {"38", member("38", ".."), "", "", false},
        {"39", member("39", 7), "", "", false},
        {"40", QJsonValue("not an object"), "", "", false},
        // The stack defines apache: a member of that name elsewhere is no app of the user's.
        {"41", member("41", "apache", "webserver"), "/apps/apache", "", false},
    };
    QJsonObject before = laid;
    for (const Case &c : cases) {
        before.insert(c.key, c.member);
        if (*c.folder)
            QVERIFY(QDir().mkpath(r + c.folder));
        if (*c.descriptor)
            writeFile(r + "/packages/" + c.member.toObject().value("name").toString() + "/info.json", c.descriptor);
    }
    writeFile(r + "/apps/redis/data/dump.rdb", "REDIS0011");
    // Stale stack members, and the user's choice of PHP build.
    QJsonObject apache = laid.value("1").toObject();
    apache["version"] = "0.1";
    apache["fullname"] = "Old Apache";
    before["1"] = apache;
    before["3"] = kestu::registry::withDefault(laid, "php", "4").value("3");
    before["4"] = kestu::registry::withDefault(laid, "php", "4").value("4");
    QVERIFY(kestu::registry::write(before, nullptr, r + "/kestu/data/apps"));
    QFile ini(r + "/kestu/kestu.ini");
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("Redis=true\n");
    ini.close();

    Ran again = layOut(r);
    QVERIFY2(again.code == 0, (again.out + again.err).constData());
    const QJsonObject after = readRegistry(r);
    QStringList keys{"1", "2", "3", "4"};
    for (const Case &c : cases) {
        QVERIFY2(after.contains(c.key) == c.kept, c.key);
        if (c.kept) {
            QCOMPARE(after.value(c.key), c.member);
            keys << c.key;
        }
    }
    keys.sort();
    QCOMPARE(after.keys(), keys);
    QCOMPARE(after.value("1"), laid.value("1"));
    QCOMPARE(after.value("2"), laid.value("2"));
    QCOMPARE(after.value("3").toObject().value("default").toString(), QString("0"));
    QCOMPARE(after.value("4").toObject().value("default").toString(), QString("1"));
    QCOMPARE(QFileInfo(r + "/php").symLinkTarget(), r + "/apps/php82prod");
    QCOMPARE(readAll(r + "/apps/redis/data/dump.rdb"), QByteArray("REDIS0011"));
    QVERIFY(testsupport::readText(r + "/kestu/kestu.ini").contains("Redis=true"));
    // Each drop is said; a name that is not safe is not echoed.
    QVERIFY2(again.out.contains("registry member \"33\" (memcached) dropped"), again.out.constData());
    QVERIFY2(again.out.contains("registry member \"36\" dropped"), again.out.constData());
    QVERIFY2(!again.out.contains("../kestu"), again.out.constData());

    // The registry as the program writes it is left as it is by a layout that changes nothing.
    QVERIFY(kestu::registry::write(after, nullptr, r + "/kestu/data/apps"));
    const QByteArray bytes = readAll(r + "/kestu/data/apps");
    const QDateTime stamp = QFileInfo(r + "/kestu/data/apps").lastModified();
    Ran third = layOut(r);
    QVERIFY2(third.code == 0, (third.out + third.err).constData());
    QCOMPARE(readAll(r + "/kestu/data/apps"), bytes);
    QCOMPARE(QFileInfo(r + "/kestu/data/apps").lastModified(), stamp);
}

void DemoRootTest::refusesWhileAPanelOfTheRootRuns_data()
{
    QTest::addColumn<QString>("program");  // relative to the root, or to another folder with "build:"
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("removed");     // its file is gone once it runs
    QTest::addColumn<QString>("pidFile");  // a server's pid file holding its pid: a fresh layout
    QTest::addColumn<QString>("says");

    const QString app = "/Kestu.app/Contents/MacOS/Kestu";
    const QString quit = "close it with Quit in its tray menu";
    QTest::newRow("installed panel, on a display") << app << QStringList{"DISPLAY=:42"} << false << "" << "display :42): " + quit;
    QTest::newRow("no display known") << app << QStringList() << false << "" << "(pid %1): " + quit;
    QTest::newRow("on xvfb-run's display")
        << app << QStringList{"DISPLAY=:99", "XAUTHORITY=/tmp/xvfb-run.Ab12Cd/Xauthority"} << false << ""
        << "on xvfb-run's virtual display :99, which no screen shows): end the scripts/run that started it";
    QTest::newRow("its file replaced since") << app << QStringList() << true << "" << "(pid %1): " + quit;
    QTest::newRow("moved aside by a self-update") << "/kestu/kestu_del" + app << QStringList() << false << "" << quit;
    QTest::newRow("a build with the root compiled in") << "build:/build-demo/kestu" << QStringList{"DISPLAY=:7"} << false
                                                       << "" << "display :7): " + quit;
    QTest::newRow("a build rebuilt since") << "build:/build-demo/kestu" << QStringList() << true << "" << "(pid %1): " + quit;
    QTest::newRow("fresh: a server still runs") << "/apps/mysql/bin/mariadbd" << QStringList() << false
                                                << "/apps/mysql/tmp/mysql.pid"
                                                << "a server of this root still runs (pid %1, %2/apps/mysql/tmp/mysql.pid); "
                                                   "stop it before starting afresh";
}

// Before anything changes: one line on standard error, a non-zero status, the root as it was,
// and nothing set up, laid out or built.
void DemoRootTest::refusesWhileAPanelOfTheRootRuns()
{
    QFETCH(QString, program);
    QFETCH(QStringList, env);
    QFETCH(bool, removed);
    QFETCH(QString, pidFile);
    QFETCH(QString, says);
    Roots roots;
    const QString r = roots.root;
    writeFile(r + "/kestu/data/apps", R"({"30": {"aid": "30", "name": "redis"}})");
    writeFile(r + "/kestu/kestu.ini", "[General]\nRedis=true\n");
    QDir().mkpath(r + "/apps/redis/data");

    QMap<QString, QString> vars;
    for (const QString &pair : env)
        vars.insert(pair.section('=', 0, 0), pair.section('=', 1));
    FakePanel panel;
    QByteArray appended;
    QString path = r + program;
    if (program.startsWith("build:")) {
        path = roots.make("elsewhere") + program.mid(6);
        appended = compiledRoot(r);
    }
    QVERIFY2(panel.start(path, vars, appended), qPrintable(path));
    if (removed)
        QVERIFY(QFile::remove(path));
    if (!pidFile.isEmpty())
        writeFile(r + pidFile, panel.pid().toUtf8() + "\n");
    const QMap<QString, QByteArray> tree = testsupport::snapshot(r);
    const QDateTime stamp = QFileInfo(r + "/kestu/data/apps").lastModified();
    const QString expected = QString(says).replace("%1", panel.pid()).replace("%2", r);
    const QString lead = pidFile.isEmpty() ? ": the panel of " + r + " still runs (pid " + panel.pid() : QString(": ");

    const bool fresh = !pidFile.isEmpty();
    FakeRepo repo;
    const Ran layout = layOut(r, fresh ? QMap<QString, QString>{{"KESTU_DEMO_FRESH", "1"}} : QMap<QString, QString>{});
    const Ran run = runBash(fresh ? QStringList{repo.run(), "--fresh", r} : QStringList{repo.run(), r});
    for (const auto &[who, ran] : {std::pair<QString, Ran>{"demo-root", layout}, {"run", run}}) {
        const QString err = QString::fromUtf8(ran.err);
        QVERIFY2(ran.code != 0, qPrintable(who + ": " + err));
        QVERIFY2(ran.out.isEmpty(), qPrintable(who + ": " + QString::fromUtf8(ran.out)));
        QVERIFY2(err.count('\n') == 1 && err.endsWith('\n'), qPrintable(who + ": " + err));
        QVERIFY2(err.startsWith(who + lead), qPrintable(who + ": " + err));
        QVERIFY2(err.contains(expected), qPrintable(who + ": " + err + "\nwanted: " + expected));
    }
    QVERIFY2(repo.ran().isEmpty(), qPrintable(repo.ran().join(' ')));
    QCOMPARE(testsupport::snapshot(r), tree);
    QCOMPARE(QFileInfo(r + "/kestu/data/apps").lastModified(), stamp);
}

// Panels of other roots, whose paths start alike or end alike, are not this root's.
void DemoRootTest::panelsOfOtherRootsLeaveTheLayoutAlone()
{
    STACK_OR_SKIP();
    Roots roots;
    const QString r = roots.root;
    const QString other = roots.make("root2");
    FakePanel alike, build, suffix;
    QVERIFY(alike.start(other + "/Kestu.app/Contents/MacOS/Kestu", {{"DISPLAY", ":42"}}));
    QVERIFY(build.start(roots.make("b1") + "/build-demo/kestu", {}, compiledRoot(r + "2")));
    QVERIFY(suffix.start(roots.make("b2") + "/build-demo/kestu", {}, compiledRoot("/x" + r)));
    const Ran layout = layOut(r);
    QVERIFY2(layout.code == 0, (layout.out + layout.err).constData());
    QCOMPARE(readRegistry(r).keys(), (QStringList{"1", "2", "3", "4"}));
}

// scripts/run's last check: whatever holds the panel's port is named, so the user knows what
// to close before a long build is spent on a panel that would not start.
void DemoRootTest::thePanelsPortHeldIsNamed_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4 loopback") << "127.0.0.1";
    QTest::newRow("IPv6 loopback") << "::1";
}

void DemoRootTest::thePanelsPortHeldIsNamed()
{
    QFETCH(QString, address);
    QTcpServer holder;
    if (!holder.listen(QHostAddress(address), 0))
        QSKIP(qPrintable("cannot listen on " + address + ": " + holder.errorString()));
    const QString port = QString::number(holder.serverPort());
    const QString check = ". " + source + "/scripts/panel-guard; panel_guard_port run " + port;
    const Ran held = runBash({"-c", check});
    const QString err = QString::fromUtf8(held.err);
    QCOMPARE(held.code, 1);
    QVERIFY2(err.count('\n') == 1, qPrintable(err));
    QVERIFY2(err.startsWith("run: another program holds 127.0.0.1:" + port), qPrintable(err));
    QVERIFY2(err.contains(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() + ", pid "
                          + QString::number(QCoreApplication::applicationPid())),
             qPrintable(err));
    holder.close();
    const Ran free = runBash({"-c", check});
    QCOMPARE(free.code, 0);
    QCOMPARE(free.err, QByteArray());
}

// The check reads a build's root from the program file itself: a real build keeps it so.
void DemoRootTest::aBuildsCompiledInRootIsFound()
{
    const QString check = ". " + source + "/scripts/panel-guard; panel_guard_file_has_root \"$0\" \"$1\"";
    const QString build = QStringLiteral(KESTU_TESTROOT_BIN);
    const QString root = QStringLiteral(KESTU_TEST_ROOT);
    QCOMPARE(runBash({"-c", check, build, root}).code, 0);
    QCOMPARE(runBash({"-c", check, build, root.left(root.size() - 1)}).code, 1);
    QCOMPARE(runBash({"-c", check, build, root + "x"}).code, 1);
    QCOMPARE(runBash({"-c", check, build, root.mid(1)}).code, 1);
}

QTEST_MAIN(DemoRootTest)
#include "test_demoroot.moc"
