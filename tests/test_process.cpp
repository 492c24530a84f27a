// Process lookup: the running-process listing, the process maps and the questions asked
// of them, against injected process tables and once against a real process.
#include "common/globals.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "platform/platform.h"
#include "services/processlisting.h"
#include "testsupport.h"
#include "programstate.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTextEdit>
#include <QtTest>

#include <unistd.h>

using kestu::platform::ProcessEntry;
using testsupport::app;

namespace {

// "pid:command[:full name][:Z]" entries; Z marks a zombie.
QVector<ProcessEntry> tableOf(const QStringList &entries)
{
    // The entry "10:httpd::Z" splits into 10, httpd, an empty text and Z. The Z is taken off
    // first, so the third part is then the full name, here empty.
    QVector<ProcessEntry> table;
    for (const QString &e : entries) {
        QStringList parts = e.split(':');
        ProcessEntry entry;
        entry.pid = parts.value(0).toLongLong();
        entry.command = parts.value(1);
        // The size test keeps "1:Z" a live process whose command is Z. The mark counts from the
        // third part on.
        if (parts.size() > 2 && parts.last() == "Z") {
            entry.ended = true;
            parts.removeLast();
        }
        // value() gives an empty string when there is no third part, which stands for a full name
        // that is not known.
        entry.fullName = parts.value(2);
        table.append(entry);
    }
    return table;
}

// Replaces the process table for the fixture's life and counts the reads.
struct FakeTable {
    explicit FakeTable(const QStringList &entries) : table(tableOf(entries))
    {
        // The function reads the table through this object, so a test can change fake.table and
        // the next lookup sees it. It also ties the override to this object's address, so the
        // fixture must stay where it was built.
        kestu::platform::setProcessTableOverride([this] {
            ++reads;
            return table;
        });
    }
    // The installed function points into this object, so it has to go when the object does.
    ~FakeTable() { kestu::platform::setProcessTableOverride({}); }
    QVector<ProcessEntry> table;
    int reads = 0;
};

QByteArray service(const QStringList &processes, const QString &pid, const QString &type = "service")
{
    QJsonObject d{{"type", type}, {"process", QJsonArray::fromStringList(processes)}};
    // A null pid leaves the key out, while an empty but non-null text would still write one. Rows
    // that want no pid key pass QString().
    if (!pid.isNull())
        d["pid"] = pid;
    return QJsonDocument(d).toJson();
}

void writeDescriptor(const testsupport::TempRoot &root, const QString &folder, const QByteArray &bytes)
{
    root.write("/packages/" + folder + "/info.json", bytes);
}

void resetMaps()
{
    testsupport::resetProgramState();
}

}  // namespace

// The tests put descriptors, a registry and pid files under a temporary root, set the global app
// list and replace the process table with a fixed one. On that base they check the listing text,
// the process maps, the questions about a state, and the set of apps to start again. Two tests
// leave the real table in place and run copies of a small program.
class ProcessTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // The app list, the process maps and the set of running apps are global and outlive a
        // test. They are cleared after each test and each data row.
        resetMaps();
        kestu::platform::setProcessTableOverride({});
    }
    void listing_data();
    void listing();
    void oneTableReadPerListing();
    void wholeEntries_data();
    void wholeEntries();
    void agreesWithPlatformMatch_data();
    void agreesWithPlatformMatch();
    void processMaps_data();
    void processMaps();
    void defaultWebserver_data();
    void defaultWebserver();
    void state_data();
    void state();
    void stateLogsOnce();
    void runningAppsOnlyGrow();
    void recordedAroundAWrite_data();
    void recordedAroundAWrite();
    void realProcess();
    void realLongNames();
    void changedDescriptorIsReadAgain();
};

void ProcessTest::listing_data()
{
    // In the expected text each name of a listed service gives "name, " when it runs and a bare ",
    // " when it does not. A service that isn't listed adds nothing, so "" and ", " are different
    // results.
    QTest::addColumn<QStringList>("table");        // "pid:command[:full name][:Z]"
    QTest::addColumn<QStringList>("apps");         // iApps, in order
    QTest::addColumn<QVariantMap>("descriptors");  // folder -> info.json bytes
    QTest::addColumn<QStringList>("pidFiles");     // "path=first line" below <root>/apps; a trailing "/" makes a folder
    QTest::addColumn<QString>("expected");

    const QStringList web{"10:httpd", "11:httpd", "20:mysqld"};
    const QVariantMap apache{{"apache", service({"httpd"}, "/apache/httpd.pid")}};
    QTest::newRow("running, pid file present") << web << QStringList{"apache"} << apache
                                               << QStringList{"/apache/httpd.pid=10"} << "httpd, ";
    // A pid key whose file is missing takes the whole service out of the listing, even though
    // httpd runs. Not even a separator is left.
    QTest::newRow("running, pid file absent: not listed") << web << QStringList{"apache"} << apache << QStringList()
                                                          << "";
    // The file exists, so the service is listed, but no process has the id 4242. Its name counts
    // as stopped although processes 10 and 11 are both called httpd.
    QTest::newRow("stale pid file, another httpd runs")
        << web << QStringList{"apache"} << apache << QStringList{"/apache/httpd.pid=4242"} << ", ";
    // Process 20 is alive but is mysqld. The id must belong to a process with one of the service's
    // own names.
    QTest::newRow("pid file names another program")
        << web << QStringList{"apache"} << apache << QStringList{"/apache/httpd.pid=20"} << ", ";
    QTest::newRow("pid file names a zombie of the server")
        << QStringList{"10:httpd::Z", "11:httpd"} << QStringList{"apache"} << apache
        << QStringList{"/apache/httpd.pid=10"} << ", ";
    QTest::newRow("pid file without an id") << web << QStringList{"apache"} << apache
                                            << QStringList{"/apache/httpd.pid=x10"} << ", ";
    // Any of the service's names may own the id. Process 12 is rotatelogs, and that is enough for
    // httpd to be listed as running too.
    QTest::newRow("pid file names the service's second name")
        << QStringList{"10:httpd", "12:rotatelogs"} << QStringList{"apache"}
        << QVariantMap{{"apache", service({"httpd", "rotatelogs"}, "/a.pid")}} << QStringList{"/a.pid=12"}
        << "httpd, rotatelogs, ";
    // The pid path leads to a folder, so there is no id to check and the names alone decide.
    QTest::newRow("pid folder: names alone")
        << web << QStringList{"apache"} << QVariantMap{{"apache", service({"httpd"}, "/apache")}}
        << QStringList{"/apache/"} << "httpd, ";
    QTest::newRow("no pid key: names alone")
        << web << QStringList{"apache"} << QVariantMap{{"apache", service({"httpd"}, QString())}}
        << QStringList() << "httpd, ";
    // Names keep their place: nginx gives ", ", httpd gives "httpd, " and lighttpd gives ", ",
    // which joins to ", httpd, , ".
    QTest::newRow("stopped name leaves a bare separator")
        << web << QStringList{"apache"}
        << QVariantMap{{"apache", service({"nginx", "httpd", "lighttpd"}, "/a.pid")}}
        << QStringList{"/a.pid=11"} << ", httpd, , ";
    QTest::newRow("a zombie does not run")
        << QStringList{"10:httpd::Z"} << QStringList{"apache"}
        << QVariantMap{{"apache", service({"httpd"}, QString())}} << QStringList() << ", ";
    QTest::newRow("type app is not listed")
        << web << QStringList{"php"} << QVariantMap{{"php", service({"httpd"}, QString(), "app")}}
        << QStringList() << "";
    QTest::newRow("type compared exactly")
        << web << QStringList{"apache"} << QVariantMap{{"apache", service({"httpd"}, QString(), "Service")}}
        << QStringList() << "";
    QTest::newRow("mysql does not find mysqld")
        << web << QStringList{"maria"} << QVariantMap{{"maria", service({"mysql"}, QString())}}
        << QStringList() << ", ";
    QTest::newRow("mysqld finds mysqld")
        << web << QStringList{"maria"} << QVariantMap{{"maria", service({"mysqld"}, QString())}}
        << QStringList() << "mysqld, ";
    const QVariantMap longName{{"x", service({"abcdefghijklmnopqrst"}, QString())}};
    // The table holds the first 15 characters of a 20-character name and no full name. The cut
    // text is all there is to compare, so it counts as a match.
    QTest::newRow("long name, cut command, full name unknown: the kept characters decide")
        << QStringList{"5:abcdefghijklmno"} << QStringList{"x"} << longName << QStringList()
        << "abcdefghijklmnopqrst, ";
    QTest::newRow("long name, cut command of that very program")
        << QStringList{"5:abcdefghijklmno:abcdefghijklmnopqrst"} << QStringList{"x"} << longName << QStringList()
        << "abcdefghijklmnopqrst, ";
    // The first 15 characters agree, but the known full name ends in XYZ. A known full name
    // overrules the cut command.
    QTest::newRow("long name, cut command of another program")
        << QStringList{"5:abcdefghijklmno:abcdefghijklmnoXYZ"} << QStringList{"x"} << longName << QStringList()
        << ", ";
    // The wanted name has exactly 15 characters and equals the command. The full name shows that
    // the command was cut from a longer one, so this is another program.
    QTest::newRow("name of kept length, process of a longer name")
        << QStringList{"5:abcdefghijklmno:abcdefghijklmnoXYZ"} << QStringList{"x"}
        << QVariantMap{{"x", service({"abcdefghijklmno"}, QString())}} << QStringList() << ", ";
    // Both names are cut to the same 15 characters. The full name gives the process to the second,
    // so the first leaves a bare separator.
    QTest::newRow("two long names of one prefix, each its own")
        << QStringList{"5:abcdefghijklmno:abcdefghijklmnoBBB"} << QStringList{"x"}
        << QVariantMap{{"x", service({"abcdefghijklmnoAAA", "abcdefghijklmnoBBB"}, QString())}} << QStringList()
        << ", abcdefghijklmnoBBB, ";
    QTest::newRow("long name differing inside the kept part")
        << QStringList{"5:abcdefghijklmnX"} << QStringList{"x"} << longName << QStringList() << ", ";
    // The wanted name has 14 characters and the command 15. Matching on the beginning applies to
    // cut names, not to short ones.
    QTest::newRow("short name does not match a longer command")
        << QStringList{"5:abcdefghijklmno"} << QStringList{"x"}
        << QVariantMap{{"x", service({"abcdefghijklmn"}, QString())}} << QStringList() << ", ";
    QTest::newRow("command names are case-sensitive")
        << QStringList{"5:Httpd"} << QStringList{"apache"}
        << QVariantMap{{"apache", service({"httpd"}, QString())}} << QStringList() << ", ";
    // Ids of 0 and below are not taken as processes, even when the command matches.
    QTest::newRow("process id 0 does not count")
        << QStringList{"0:httpd", "-1:httpd"} << QStringList{"apache"}
        << QVariantMap{{"apache", service({"httpd"}, QString())}} << QStringList() << ", ";
    QStringList many;
    for (int i = 1; i <= 150; ++i)
        many << QString("%1:httpd").arg(i);
    QTest::newRow("more than a hundred processes of one name still run")
        << many << QStringList{"apache"} << QVariantMap{{"apache", service({"httpd"}, QString())}}
        << QStringList() << "httpd, ";
    // The result follows the app list, not the sorted order of the descriptor map. Id 30 is not in
    // the table, so mongo gives the bare separator at the end.
    QTest::newRow("apps in iApps order, each with its own pid file")
        << web << QStringList{"maria", "apache", "mongo"}
        << QVariantMap{{"apache", service({"httpd"}, "/h.pid")},
                       {"maria", service({"mysqld"}, "/m.pid")},
                       {"mongo", service({"mongod"}, "/g.pid")}}
        << QStringList{"/h.pid=10", "/m.pid=20", "/g.pid=30"} << "mysqld, httpd, , ";
    // None of the four bad descriptors may stop the loop, so apache at the end of the list is
    // still found.
    QTest::newRow("missing, broken, array and empty descriptors contribute nothing")
        << web << QStringList{"gone", "broken", "array", "empty", "apache"}
        << QVariantMap{{"broken", QByteArray("{\"type\": \"service\", ")},
                       {"array", QByteArray("[{\"type\": \"service\"}]")},
                       {"empty", QByteArray()},
                       {"apache", service({"httpd"}, QString())}}
        << QStringList() << "httpd, ";
    QTest::newRow("service without a process array")
        << web << QStringList{"apache"}
        << QVariantMap{{"apache", QByteArray("{\"type\": \"service\", \"process\": \"httpd\"}")}}
        << QStringList() << "";
    // The path ../packages/apache would lead to the valid descriptor written here, so the empty
    // result shows that the name itself is refused before anything is read.
    QTest::newRow("unsafe folder names are skipped")
        << web << QStringList{"../packages/apache", "apache/.", ""}
        << QVariantMap{{"apache", service({"httpd"}, QString())}} << QStringList() << "";
    // The path climbs out of the root to /tmp, which is a folder on the usual systems. If it were
    // followed, the folder rule would list httpd by its name alone.
    QTest::newRow("pid file outside the root does not count")
        << web << QStringList{"apache"}
        << QVariantMap{{"apache", service({"httpd"}, "/../../../../../../../../../tmp")}} << QStringList()
        << "";
}

void ProcessTest::listing()
{
    QFETCH(QStringList, table);
    QFETCH(QStringList, apps);
    QFETCH(QVariantMap, descriptors);
    QFETCH(QStringList, pidFiles);
    QFETCH(QString, expected);

    testsupport::TempRoot root;
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it)
        writeDescriptor(root, it.key(), it.value().toByteArray());
    for (const QString &pid : pidFiles) {
        if (pid.endsWith('/'))
            QDir().mkpath(root.file("/apps" + pid));
        else
            root.write("/apps" + pid.section('=', 0, 0), pid.section('=', 1).toUtf8() + "\n");
    }
    FakeTable fake(table);
    iApps = apps;

    QCOMPARE(Kestu::getprocess(), expected);
    // Rows in which no service qualifies need no table at all, so zero reads are as good as one.
    QVERIFY(fake.reads <= 1);
}

void ProcessTest::oneTableReadPerListing()
{
    testsupport::TempRoot root;
    QStringList apps;
    for (int i = 0; i < 10; ++i) {
        const QString name = QString("svc%1").arg(i);
        writeDescriptor(root, name, service({name + "d", name + "w", "shared"}, "/" + name + ".pid"));
        // Process 2 is "shared", a name that all ten services have, so each pid file is valid and
        // each service gets listed.
        root.write("/apps/" + name + ".pid", "2\n");
        apps << name;
    }
    FakeTable fake({"1:svc3d", "2:shared", "3:svc7w"});
    iApps = apps;

    const QString listing = Kestu::getprocess();
    // Ten services with three names each make thirty questions, and one reading of the table has
    // to answer them all. That also means that all answers describe the same moment.
    QCOMPARE(fake.reads, 1);
    QCOMPARE(listing.count("shared, "), 10);
    QVERIFY(kestu::listingHas(listing, "svc3d"));
    QVERIFY(kestu::listingHas(listing, "svc7w"));
    QVERIFY(!kestu::listingHas(listing, "svc3w"));

    // Nothing to ask about (no pid file): the table is not read at all.
    for (const QString &name : apps)
        QFile::remove(root.file("/apps/" + name + ".pid"));
    QCOMPARE(Kestu::getprocess(), QString());
    QCOMPARE(fake.reads, 1);
}

void ProcessTest::wholeEntries_data()
{
    // An entry is whole when it begins the listing or follows a separator, and has a separator
    // after it.
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("first entry") << "httpd, mysqld, " << "httpd" << true;
    QTest::newRow("later entry") << "httpd, mysqld, " << "mysqld" << true;
    QTest::newRow("after a bare separator") << ", , mysqld, " << "mysqld" << true;
    QTest::newRow("prefix of an entry") << "mysqld, " << "mysql" << false;
    QTest::newRow("suffix of an entry") << "mysqld, " << "sqld" << false;
    // The first hit for mysql lies inside mysqld and fails. The search has to move on to the real
    // entry after it.
    QTest::newRow("prefix of an entry, whole entry later") << "mysqld, mysql, " << "mysql" << true;
    QTest::newRow("suffix, whole entry later") << "xhttpd, httpd, " << "httpd" << true;
    QTest::newRow("case-sensitive") << "Httpd, " << "httpd" << false;
    QTest::newRow("empty listing") << "" << "httpd" << false;
    // Stopped names leave empty places between the separators. An empty name would match those, so
    // it is refused.
    QTest::newRow("empty name never runs") << ", , " << "" << false;
    // The name is looked for as one piece of text. Splitting the listing at its separators would
    // lose it.
    QTest::newRow("name holding the separator") << "a, b, " << "a, b" << true;
}

void ProcessTest::wholeEntries()
{
    QFETCH(QString, listing);
    QFETCH(QString, name);
    QFETCH(bool, found);
    QCOMPARE(kestu::listingHas(listing, name), found);
}

void ProcessTest::agreesWithPlatformMatch_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::newRow("equal") << "httpd" << "httpd";
    QTest::newRow("longer command") << "mysqld" << "mysql";
    QTest::newRow("longer name") << "mysql" << "mysqld";
    // Cut to the length the platform reports, so the row fits whichever system the test runs on.
    QTest::newRow("cut command") << QString("abcdefghijklmnopqrstuvwxyz").left(kestu::platform::commandNameLength())
                                 << "abcdefghijklmnopqrstuvwxyz";
    QTest::newRow("uncut long command") << "abcdefghijklmnopqrstuvwxyz" << "abcdefghijklmnopqrs";
    QTest::newRow("non-ASCII") << QString::fromUtf8("d\xc3\xa6mon") << QString::fromUtf8("d\xc3\xa6mon");
}

// The one-pass listing must give the same answer as the platform's own one-name test.
void ProcessTest::agreesWithPlatformMatch()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    // Only the id and the command are given, so the full name is unknown and the entry is alive.
    // The comparison rests on the command.
    const QVector<ProcessEntry> table{{42, command}};
    kestu::ListedService s;
    s.processes = QStringList{name};
    // With a folder there is no id to check, which leaves the name match as the one thing under
    // test.
    s.pidFile = kestu::ListedService::PidFile::Folder;
    const QString listing = kestu::buildProcessListing(table, {s});
    // No row holds an expected value. The two ways of asking are compared with each other, so a
    // change to one matching rule must be made in both.
    QCOMPARE(kestu::listingHas(listing, name), kestu::platform::tableHasProcess(table, name));
}

void ProcessTest::processMaps_data()
{
    QTest::addColumn<QStringList>("apps");
    QTest::addColumn<QVariantMap>("descriptors");
    QTest::addColumn<QStringList>("entries");  // "index:name" in the map's iteration order
    QTest::addColumn<QStringList>("folders");  // processName values by index

    const QJsonObject registryWeb{{"0", app("1", "apache", "service", "webserver", "2.4", "1")}};
    // Within one index the names come out last first: the array httpd, rotatelogs is read back as
    // rotatelogs, httpd. Indexes themselves ascend.
    QTest::newRow("names in reverse array order, per index ascending")
        << QStringList{"apache", "maria"}
        << QVariantMap{{"apache", QByteArray(R"({"quorname":"apache","process":["httpd","rotatelogs"]})")},
                       {"maria", QByteArray(R"({"quorname":"maria","process":["mysqld","mysqld_safe","mariadbd"]})")}}
        << QStringList{"0:rotatelogs", "0:httpd", "1:mariadbd", "1:mysqld_safe", "1:mysqld"}
        << QStringList{"apache", "maria"};
    // The php build's own php-fpm is left out. It gets the names of the default web server in the
    // registry, here apache, under its own index 1. The folder name is the quorname as written,
    // PHP8.2, not the php8.2 of the app list.
    QTest::newRow("php build takes the default web server's names")
        << QStringList{"apache", "php8.2"}
        << QVariantMap{{"apache", QByteArray(R"({"quorname":"apache","process":["httpd","rotatelogs"]})")},
                       {"php8.2", QByteArray(R"({"quorname":"PHP8.2","process":["php-fpm"]})")}}
        << QStringList{"0:rotatelogs", "0:httpd", "1:rotatelogs", "1:httpd"}
        << QStringList{"apache", "PHP8.2"};
    QTest::newRow("type does not matter here")
        << QStringList{"tool"} << QVariantMap{{"tool", QByteArray(R"({"quorname":"tool","type":"app","process":["t"]})")}}
        << QStringList{"0:t"} << QStringList{"tool"};
    // Apps that can't be read still use up their index. apache stays at 2, so the map keeps in
    // step with the app list.
    QTest::newRow("missing and unsafe apps: no names, empty folder name")
        << QStringList{"gone", "../x", "apache"}
        << QVariantMap{{"apache", QByteArray(R"({"quorname":"apache","process":["httpd"]})")}}
        << QStringList{"2:httpd"} << QStringList{"", "", "apache"};
    // Of the four array elements the number, the null and the empty text are dropped, which leaves
    // httpd.
    QTest::newRow("names that are not text are left out")
        << QStringList{"apache"}
        << QVariantMap{{"apache", QByteArray(R"({"quorname":"apache","process":[1,"httpd",null,""]})")}}
        << QStringList{"0:httpd"} << QStringList{"apache"};
}

void ProcessTest::processMaps()
{
    QFETCH(QStringList, apps);
    QFETCH(QVariantMap, descriptors);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, folders);

    testsupport::TempRoot root;
    root.writeRegistry({{"0", app("1", "apache", "service", "webserver", "2.4", "1")}});
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it)
        writeDescriptor(root, it.key(), it.value().toByteArray());
    // Set before the maps are filled. The call visits indexes from 0 up to the last app, and the
    // check at the end shows that it doesn't clear the map first.
    processName.insert(7, "stays");  // an index not visited keeps its value

    kestu::fillProcessMaps(QVector<QString>(apps.begin(), apps.end()));

    QStringList got;
    for (auto it = processList.cbegin(); it != processList.cend(); ++it)
        got << QString("%1:%2").arg(it.key()).arg(it.value());
    QCOMPARE(got, entries);
    for (int i = 0; i < folders.size(); ++i)
        QCOMPARE(processName.value(i, "<none>"), folders.at(i));
    QCOMPARE(processName.value(7), QString("stays"));
}

void ProcessTest::defaultWebserver_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QStringList>("processes");

    const QJsonObject apache = app("1", "apache", "service", "webserver", "2.4", "1");
    const QJsonObject nginx = app("2", "nginx", "service", "webserver", "1.2", "1");
    QTest::newRow("default web server") << QJsonObject{{"0", apache}} << QStringList{"httpd", "rotatelogs"};
    // A QJsonObject is ordered by key, so "a" with nginx comes before "b" with apache, whatever
    // the order they were written in.
    QTest::newRow("first in key order wins")
        << QJsonObject{{"b", apache}, {"a", nginx}} << QStringList{"nginx"};
    QJsonObject notDefault = apache;
    notDefault["default"] = "0";
    QTest::newRow("not the default") << QJsonObject{{"0", notDefault}} << QStringList();
    QJsonObject numeric = apache;
    // The registry stores this flag as the text "1". The number 1 is a different JSON type and is
    // not accepted.
    numeric["default"] = 1;
    QTest::newRow("default as a number does not count") << QJsonObject{{"0", numeric}} << QStringList();
    QJsonObject group = apache;
    // The capital letter makes the first entry fail the group test, and the search goes on to
    // nginx.
    group["group_type"] = "Webserver";
    QTest::newRow("group compared exactly") << QJsonObject{{"0", group}, {"1", nginx}} << QStringList{"nginx"};
    QJsonObject unsafe = apache;
    unsafe["name"] = "../packages/apache";
    QTest::newRow("unsafe name gives nothing") << QJsonObject{{"0", unsafe}} << QStringList();
    QTest::newRow("no registry") << QJsonObject() << QStringList();
}

void ProcessTest::defaultWebserver()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QStringList, processes);
    testsupport::TempRoot root;
    // An empty registry object stands for no registry file, so nothing is written and the lookup
    // has to cope with a missing file.
    if (!registry.isEmpty())
        root.writeRegistry(registry);
    writeDescriptor(root, "apache", R"({"quorname":"apache","process":["httpd","rotatelogs"]})");
    writeDescriptor(root, "nginx", R"({"quorname":"nginx","process":["nginx"]})");

    QStringList got;
    for (const QJsonValue &v : Kestu::get_default_webserver_process())
        got << v.toString();
    QCOMPARE(got, processes);
}

void ProcessTest::state_data()
{
    // For Started and Restarted one running name is enough. For Stopped it is enough that one name
    // is not running. With one of two names alive, both Started and Stopped are therefore reached.
    QTest::addColumn<QStringList>("running");  // command names in the table
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reached");

    const QStringList both{"mysqld", "mysqld_safe"};
    const QStringList one{"mysqld_safe"};
    QTest::newRow("started: all run") << both << "Started" << true;
    QTest::newRow("started: one runs") << one << "Started" << true;
    QTest::newRow("started: none runs") << QStringList() << "Started" << false;
    // The longer command must not count as mysqld_safe, or a foreign process would report the
    // service as started.
    QTest::newRow("started: only a longer name runs") << QStringList{"mysqld_safe_x"} << "Started" << false;
    QTest::newRow("restarted: one runs") << one << "Restarted" << true;
    QTest::newRow("stopped: one does not run") << one << "Stopped" << true;
    QTest::newRow("stopped: none runs") << QStringList() << "Stopped" << true;
    QTest::newRow("stopped: all run") << both << "Stopped" << false;
    // The action is compared exactly. With an unknown action the answer is false, whatever runs.
    QTest::newRow("lower-case action") << both << "started" << false;
    QTest::newRow("other action") << QStringList() << "Paused" << false;
}

void ProcessTest::state()
{
    QFETCH(QStringList, running);
    QFETCH(QString, action);
    QFETCH(bool, reached);

    testsupport::TempRoot root;
    writeDescriptor(root, "maria", service({"mysqld", "mysqld_safe"}, QString()));
    // This app has no process array, so its index gets no names in the map. It is there for the
    // second check below.
    writeDescriptor(root, "bare", QByteArray(R"({"type":"service"})"));
    iApps = QStringList{"maria", "bare"};
    kestu::fillProcessMaps({"maria", "bare"});
    QStringList table;
    for (int i = 0; i < running.size(); ++i)
        table << QString("%1:%2").arg(100 + i).arg(running.at(i));
    FakeTable fake(table);

    QCOMPARE(kestu::stateReached(processList, iApps, 0, action, kestu::currentStates()), reached);
    // An app without process names is never reported either way.
    QCOMPARE(kestu::stateReached(processList, iApps, 1, action, kestu::currentStates()), false);
    // Index 5 lies beyond the two apps. The answer is false, not an access outside the list.
    QCOMPARE(kestu::stateReached(processList, iApps, 5, action, kestu::currentStates()), false);
}

void ProcessTest::stateLogsOnce()
{
    testsupport::TempRoot root;
    writeDescriptor(root, "maria", service({"mysqld", "mysqld_safe"}, QString()));
    iApps = QStringList{"maria"};
    kestu::fillProcessMaps({"maria"});
    FakeTable fake({"1:mysqld", "2:mysqld_safe"});
    QTextEdit pane;
    // The log pane is a static pointer of Kestu, so no window is needed. It has to be cleared
    // again before the local pane is destroyed.
    Kestu::te = &pane;

    QVERIFY(kestu::reportState(0, "MariaDB", "Started", kestu::currentStates()));
    QVERIFY(!kestu::reportState(0, "MariaDB", "Stopped", kestu::currentStates()));
    QVERIFY(!kestu::reportState(0, "MariaDB", "Bogus", kestu::currentStates()));
    // With mysqld_safe gone, one of the two names no longer runs. That is enough for Stopped,
    // which was refused three lines earlier.
    fake.table = tableOf({"1:mysqld"});
    QVERIFY(kestu::reportState(0, "MariaDB", "Stopped", kestu::currentStates()));
    Kestu::te = nullptr;
    // Four calls leave two lines. The two calls that returned false wrote nothing to the pane.
    QCOMPARE(pane.toPlainText(), QString("MariaDB Started\nMariaDB Stopped"));
}

void ProcessTest::runningAppsOnlyGrow()
{
    testsupport::TempRoot root;
    root.writeRegistry({{"0", app("1", "apache", "service", "webserver", "2.4", "1")}});
    writeDescriptor(root, "apache", R"({"quorname":"apache","type":"service","process":["httpd"]})");
    writeDescriptor(root, "maria", R"({"quorname":"maria","type":"service","process":["mysqld"]})");
    writeDescriptor(root, "php8.2", R"({"quorname":"php8.2","type":"app"})");
    iApps = QStringList{"apache", "maria", "php8.2"};
    kestu::fillProcessMaps({"apache", "maria", "php8.2"});
    FakeTable fake({"1:httpd"});
    // Puts a name into runningAppsBeforeUpdate in advance, so that the checks can tell adding to
    // the set from replacing it.
    kestu::restarts::startAgain({"earlier"});

    // The PHP build follows the web server's names.
    QCOMPARE(Kestu::getRunningApps(), (QStringList{"apache", "php8.2"}));
    const QSet<QString> expected{"earlier", "apache", "php8.2"};
    QCOMPARE(runningAppsBeforeUpdate, expected);
    fake.table.clear();
    // The return value describes the present moment, while the set keeps every app noted earlier.
    // An app that has been stopped for an update is thus still known when it is time to start it
    // again.
    QCOMPARE(Kestu::getRunningApps(), QStringList());
    QCOMPARE(runningAppsBeforeUpdate, expected);  // nothing removed
}

// Once against the real process table: a copy of a small program under a name of our own.
// The step before a registry write: what runs is noted first, and a write that fails (so no
// rebuild follows) leaves the set as it was, what others noted included.
void ProcessTest::recordedAroundAWrite_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<QSet<QString>>("after");
    QTest::newRow("written") << true << QSet<QString>{"earlier", "apache"};
    // The failed write takes back apache, which this step added, but not "earlier", which was
    // there before it.
    QTest::newRow("not written") << false << QSet<QString>{"earlier"};
}

void ProcessTest::recordedAroundAWrite()
{
    QFETCH(bool, written);
    QFETCH(QSet<QString>, after);
    testsupport::TempRoot root;
    writeDescriptor(root, "apache", R"({"quorname":"apache","type":"service","process":["httpd"]})");
    iApps = QStringList{"apache"};
    kestu::fillProcessMaps({"apache"});
    FakeTable fake({"1:httpd"});
    kestu::restarts::startAgain({"earlier"});
    QSet<QString> duringWrite;
    // The callback stands for the registry write. Its result is passed through to the caller and
    // also decides whether the noted apps stay in the set.
    QCOMPARE(kestu::restarts::recordRunningAround([&] {
                 // Copied inside the callback, since the set may already have been put back by the
                 // time the call returns.
                 duringWrite = runningAppsBeforeUpdate;
                 return written;
             }),
             written);
    QCOMPARE(duringWrite, (QSet<QString>{"earlier", "apache"}));  // noted before the write
    QCOMPARE(runningAppsBeforeUpdate, after);
    // Taking the set also empties it, as the next line checks, so the same apps are not started
    // twice.
    QCOMPARE(kestu::restarts::takeToStartAgain(), after);
    QVERIFY(runningAppsBeforeUpdate.isEmpty());
}

void ProcessTest::realProcess()
{
    testsupport::TempRoot root;
    // The test's own process id keeps the name apart from other programs and from parallel runs.
    // It is cut to the length the kernel keeps, so the full name and the command are the same.
    const QString name = QString("kpt%1").arg(::getpid()).left(kestu::platform::commandNameLength());
    const QString binary = root.file("/apps/" + name);
    if (!QFile::copy("/bin/sleep", binary))
        QSKIP("no /bin/sleep to copy");
    QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    writeDescriptor(root, "probe", service({name}, "/probe.pid"));
    iApps = QStringList{"probe"};
    kestu::fillProcessMaps({"probe"});

    QProcess p;
    p.start(binary, {"30"});
    QVERIFY2(p.waitForStarted(5000), qPrintable(p.errorString()));
    // The id is known once the process has started, so the pid file is written here. Until then
    // the service would not be listed.
    root.write("/apps/probe.pid", QByteArray::number(p.processId()) + "\n");

    // The kernel names the process after its file once exec has happened.
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::getprocess(), name + ", ", 5000);
    QVERIFY(kestu::processRunning(name));
    // The name without its last character must not match, which checks whole-name comparison
    // against the real table as well.
    QVERIFY(!kestu::processRunning(name.left(name.size() - 1)));
    QVERIFY(kestu::stateReached(processList, iApps, 0, "Started", kestu::currentStates()));

    p.kill();
    // Waiting also collects the ended child. Without that it could stay in the table as a zombie.
    QVERIFY(p.waitForFinished(5000));
    // The pid file is still there, so the service is listed, but its id no longer belongs to a
    // live process. That gives the bare separator.
    QCOMPARE(Kestu::getprocess(), QString(", "));
    QVERIFY(!kestu::processRunning(name));
    QVERIFY(kestu::stateReached(processList, iApps, 0, "Stopped", kestu::currentStates()));

    // A stale pid file naming a live process of another name: still not running.
    QProcess again;
    again.start(binary, {"30"});
    QVERIFY(again.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::getprocess(), QString(", "), 5000);  // the pid file still names the old one
    // Now the file names this test program, which is alive but has another name. Neither the live
    // id nor the second copy running beside it makes the service count.
    root.write("/apps/probe.pid", QByteArray::number(::getpid()) + "\n");
    QCOMPARE(Kestu::getprocess(), QString(", "));
    root.write("/apps/probe.pid", QByteArray::number(again.processId()) + "\n");
    QCOMPARE(Kestu::getprocess(), name + ", ");
    again.kill();
    QVERIFY(again.waitForFinished(5000));

    // Without its pid file the service does not count, running or not.
    QFile::remove(root.file("/apps/probe.pid"));
    // The result is empty, not a bare separator: with its pid file gone the service drops out of
    // the listing.
    QCOMPARE(Kestu::getprocess(), QString());
}

// Two programs whose names the kernel cuts to the same 15 characters: each service
// finds only its own.
void ProcessTest::realLongNames()
{
    testsupport::TempRoot root;
    const int kept = kestu::platform::commandNameLength();
    // Padded with x to the full kept length, so the endings -one and -two lie beyond the cut and
    // both commands look the same to the kernel.
    const QString prefix = QString("kpl%1").arg(::getpid()).leftJustified(kept, 'x');
    const QString one = prefix + "-one", two = prefix + "-two";
    for (const QString &n : {one, two}) {
        if (!QFile::copy("/bin/sleep", root.file("/apps/" + n)))
            QSKIP("no /bin/sleep to copy");
        QFile::setPermissions(root.file("/apps/" + n), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Neither service has a pid key, so nothing but the name match can tell the two programs
    // apart.
    writeDescriptor(root, "first", service({one}, QString()));
    writeDescriptor(root, "both", service({one, two}, QString()));
    iApps = QStringList{"first", "both"};

    QProcess p;
    p.start(root.file("/apps/" + two), {"30"});
    QVERIFY2(p.waitForStarted(5000), qPrintable(p.errorString()));
    // Only the second program runs. The service "first" gives ", ", and "both" gives ", " for the
    // first name and then the second name with its separator.
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::getprocess(), ", , " + two + ", ", 5000);
    p.kill();
    QVERIFY(p.waitForFinished(5000));
}

void ProcessTest::changedDescriptorIsReadAgain()
{
    testsupport::TempRoot root;
    FakeTable fake({"1:httpd", "2:nginx"});
    iApps = QStringList{"web"};
    writeDescriptor(root, "web", service({"httpd"}, QString()));
    QCOMPARE(Kestu::getprocess(), QString("httpd, "));
    // Asked again with nothing changed, the answer must be the same, whether or not the descriptor
    // is read a second time.
    QCOMPARE(Kestu::getprocess(), QString("httpd, "));
    // Rewritten in place, same size: the listing follows it at once.
    writeDescriptor(root, "web", service({"nginx"}, QString()));
    QCOMPARE(Kestu::getprocess(), QString("nginx, "));
    QFile::remove(root.file("/packages/web/info.json"));
    // A removed descriptor must not live on in memory. The app is still in the list but adds
    // nothing.
    QCOMPARE(Kestu::getprocess(), QString());
}

QTEST_MAIN(ProcessTest)
#include "test_process.moc"
