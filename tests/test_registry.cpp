// The installed-apps registry and the reading rule of the program's JSON files.
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/registry.h"
#include "platform/platform.h"
#include "appsmanager/appsmodel.h"
#include "appsmanager/jobrules.h"
#include "config/runtimes.h"
#include "config/templating.h"
#include "testsupport.h"
#include "files.h"
#include "readcases.h"
#include "waitfor.h"

#include <QJsonDocument>
#include <QThread>
#include <QtTest>
#include <memory>

#include <sys/stat.h>

using testsupport::readAll;

using testsupport::app;

namespace {
// Lays out one kind of file at path: "missing", "fifo", "zero" (a link to /dev/zero),
// "dangling" (a link to nothing), "dir", "huge" (over the cap), or else the given bytes.
void makeFile(const QString &path, const QString &kind, const QByteArray &bytes = {})
{
    // Leaves the path absent, so that the reader's answer for a missing file can be told apart
    // from the one for an empty file.
    if (kind == "missing")
        return;
    if (kind == "fifo") {
        // A failing QVERIFY in this helper returns from makeFile only: the failure is recorded,
        // but the calling case still runs on with whatever was laid out.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "dangling") {
        // The target, path plus ".nothing", is not created, so the link itself is there while
        // following it finds no file.
        QVERIFY(QFile::link(path + ".nothing", path));
    } else if (kind == "dir") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "huge") {
            // Starts like a JSON object, so a reader has to turn the file down for its size and
            // not for its first bytes. The resize then extends it to 10 bytes past the cap, and
            // the added part reads as zero bytes.
            f.write("{\"a\": \"");
            QVERIFY(f.resize(kestu::maxJsonFileBytes + 10));  // sparse: no real disk use
        } else {
            f.write(bytes);
        }
    }
}

// What the log sink has had since the case began.
QString logText() { return kestu::LogSink::instance()->text(); }
}  // namespace

// QtTest runs the private slots in the order they are declared and pairs each slot with the _data
// slot of the same name, which supplies its rows. Most cases build a TempRoot first, so that
// registry::path() leads into a scratch tree, then lay out a file or an object and compare the
// registry functions with the expected text or JSON.
class RegistryTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readRule_data();
    void readRule();
    void unusableFilesAreLoggedOnce();
    void writeIsWholeAndIndented();
    void neverWritesOverWhatDoesNotParse_data();
    void neverWritesOverWhatDoesNotParse();
    void updateChangesInOneWrite();
    void defaultFlag_data();
    void defaultFlag();
    void withDefaultRules_data();
    void withDefaultRules();
    void switchDefaultVersionRules_data();
    void switchDefaultVersionRules();
    void groupEntryOrder_data();
    void groupEntryOrder();
    void defaultEntry_data();
    void defaultEntry();
    void memberFromCatalogueRecord();
    void oneDefaultPhp_data();
    void oneDefaultPhp();
    void memberQueries_data();
    void memberQueries();
    void registryLookups_data();
    void registryLookups();
    void readCreatingIt();
    void logLinesBeforeAListenerAndFromOtherThreads();
};

// QtTest calls this before each case and before each row of a data-driven one. The sink is shared
// by the whole process, so without the clearing a case that counts lines or expects an empty log
// would see those of the cases before it.
void RegistryTest::init() { kestu::LogSink::instance()->clearText(); }

// The columns split three outcomes. Absent or blank counts as parsed with no members, an object as
// parsed with its members, and whatever else is there as existing but not parsed. The callers
// depend on that last difference: a blank registry may be written, an unparsed one may not.
void RegistryTest::readRule_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("members");
    QTest::newRow("missing") << "missing" << QByteArray() << false << true << 0;
    QTest::newRow("empty") << "file" << QByteArray() << true << true << 0;
    QTest::newRow("white space") << "file" << QByteArray(" \n") << true << true << 0;
    // Members are counted whether or not they are objects: "1" and the plain number under "x" make
    // 2.
    QTest::newRow("object") << "file" << QByteArray(R"({"1": {"aid": "1"}, "x": 3})") << true << true << 2;
    // Valid JSON, yet not an object at the top level, so it counts as not parsed just like broken
    // text.
    QTest::newRow("array") << "file" << QByteArray("[]") << true << false << 0;
    QTest::newRow("malformed") << "file" << QByteArray("{\"1\": ") << true << false << 0;
    QTest::newRow("fifo") << "fifo" << QByteArray() << true << false << 0;
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << true << false << 0;
    // The link counts as existing although its target does not. Were it reported as missing, it
    // would pass for an empty registry.
    QTest::newRow("dangling link") << "dangling" << QByteArray() << true << false << 0;
    QTest::newRow("folder") << "dir" << QByteArray() << true << false << 0;
    QTest::newRow("over the size cap") << "huge" << QByteArray() << true << false << 0;
}

void RegistryTest::readRule()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(bool, parsed);
    QFETCH(int, members);
    testsupport::TempRoot root;
    // The TempRoot has to stand before this call, since makeFile creates no parent folders and
    // registry::path() must already lie in the scratch tree.
    makeFile(kestu::registry::path(), kind, bytes);
    // None of these may block: a FIFO without a writer would hang an open().
    QElapsedTimer t;
    t.start();
    const kestu::registry::Read r = kestu::registry::readFile();
    // Catches a slow read, such as one that keeps taking bytes from /dev/zero for a while. A read
    // that blocks for good would not get as far as this line.
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(r.exists, exists);
    QCOMPARE(r.parsed, parsed);
    QCOMPARE(r.apps.size(), members);
    // The error text is filled exactly when the file is not parsed, so a caller may test either of
    // the two.
    QCOMPARE(r.error.isEmpty(), parsed);
    // The shorter readers give the same members but drop the flags. For an unparsed file they
    // return an empty object, which looks the same as an empty registry.
    QCOMPARE(kestu::registry::read(), r.apps);
    QCOMPARE(kestu::readJsonObjectFile(kestu::registry::path()), r.apps);
}

void RegistryTest::unusableFilesAreLoggedOnce()
{
    testsupport::TempRoot root;
    const QString descriptor = root.file("/packages/apache/info.json");
    // makeFile does not create folders, so the link could not be made without this.
    QDir().mkpath(QFileInfo(descriptor).path());
    makeFile(descriptor, "zero");
    QVERIFY(kestu::readJsonObjectFile(descriptor).isEmpty());
    QVERIFY(kestu::readJsonObjectFile(descriptor).isEmpty());  // read at every tick: one line only
    // Skipping empty parts keeps the newline that ends a log line from counting as a second line.
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains(descriptor));
    QVERIFY(lines[0].contains("not a regular file"));

    // A missing file or one that does not parse says nothing here; their callers decide.
    kestu::LogSink::instance()->clearText();
    // A regular file with text that is not JSON: it reads as empty, and without a log line, unlike
    // the link to /dev/zero above.
    root.write("/kestu/json/kestu_apps.json", "<html>");
    QVERIFY(kestu::readJsonObjectFile(root.file("/kestu/json/kestu_apps.json")).isEmpty());
    QVERIFY(kestu::readJsonObjectFile(root.file("/kestu/json/none.json")).isEmpty());
    QCOMPARE(logText(), QString());
}

void RegistryTest::writeIsWholeAndIndented()
{
    testsupport::TempRoot root;
    root.write("/kestu/data/apps", "{}");
    // Narrows the file to owner read and write, a mode that a newly created file would not
    // normally get, so a rewrite that forgets to carry the mode over shows up.
    QFile::setPermissions(kestu::registry::path(), QFile::ReadOwner | QFile::WriteOwner);
    // Read back from the file instead of reusing the flags set above, because Qt also reports the
    // current user's rights here, which would make a comparison with those two flags fail.
    const QFile::Permissions mode = QFileInfo(kestu::registry::path()).permissions();
    // Inserted out of order: written in ascending key order, four-space indented.
    QJsonObject apps;
    // Keys sort as text, so "10" comes before "9" because '1' is below '9'. The checks below look
    // for that order in the bytes and not for the numeric one.
    apps.insert("9", app("9", "php82", "app", "php", "8.2", "1"));
    apps.insert("10", app("10", "apache", "service", "webserver", "2.4", "1"));
    QVERIFY(kestu::registry::write(apps));
    const QByteArray bytes = readAll(kestu::registry::path());
    // toJson() indents by default, so this pins the whole file byte for byte. The checks after it
    // spell out the parts of the layout that matter.
    QCOMPARE(bytes, QJsonDocument(apps).toJson());
    QVERIFY(bytes.startsWith("{\n    \"10\": {\n        \"aid\": \"10\""));
    QVERIFY(bytes.indexOf("\"10\"") < bytes.indexOf("\"9\""));
    QVERIFY(bytes.endsWith("}\n"));
    QCOMPARE(QFileInfo(kestu::registry::path()).permissions(), mode);
    // Created when missing.
    QFile::remove(kestu::registry::path());
    QVERIFY(kestu::registry::write(apps));
    QCOMPARE(kestu::registry::read(), apps);
    // Neither the rewrite nor the creation of a missing file leaves a line in the log.
    QCOMPARE(logText(), QString());
}

// Rows of files that exist but do not parse as an object. Writing over one of them would lose what
// somebody may still be able to repair by hand.
void RegistryTest::neverWritesOverWhatDoesNotParse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("malformed") << "file" << QByteArray("{\"1\": {\"aid\": \"1\",");
    QTest::newRow("not an object") << "file" << QByteArray("[1, 2]");
    QTest::newRow("fifo") << "fifo" << QByteArray();
    QTest::newRow("over the size cap") << "huge" << QByteArray();
}

void RegistryTest::neverWritesOverWhatDoesNotParse()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    testsupport::TempRoot root;
    makeFile(kestu::registry::path(), kind, bytes);
    const QFileInfo before(kestu::registry::path());
    // Only the plain files are read here: opening the FIFO would block for want of a writer, and
    // the huge file would be loaded whole.
    const QByteArray content = kind == "file" ? readAll(kestu::registry::path()) : QByteArray();
    QString error;
    // write() is handed a complete new registry and does not need the old members, yet it must
    // still look at the file first and refuse.
    QVERIFY(!kestu::registry::write({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}}, &error));
    QVERIFY(!error.isEmpty());
    bool called = false;
    // update() has to give up before it runs the callback. Otherwise the callback would work on an
    // empty object, and its side effects would remain although nothing is saved.
    QVERIFY(!kestu::registry::update([&](QJsonObject &) { called = true; }));
    QVERIFY(!called);
    const QFileInfo after(kestu::registry::path());
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.isFile(), before.isFile());
    if (kind == "file")
        QCOMPARE(readAll(kestu::registry::path()), content);
    QVERIFY2(logText().contains("Could not update the apps file"), qPrintable(logText()));
    QVERIFY(logText().contains("left as it is"));
}

void RegistryTest::updateChangesInOneWrite()
{
    testsupport::TempRoot root;
    // The member "x" is a bare string, put there to show that an update carries along what it does
    // not understand.
    root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}, {"x", QJsonValue("note")}});
    // A job that installed an app and two libraries: three members, one rewrite.
    const std::unique_ptr<QFileSystemWatcher> watcher(kestu::platform::newFileWatcher({kestu::registry::path()}));
    // The watcher and the spy are in place before the update, since a change made earlier would go
    // unnoticed.
    QSignalSpy changes(watcher.get(), &QFileSystemWatcher::fileChanged);
    QVERIFY(kestu::registry::update([](QJsonObject &apps) {
        // The only app here is a webserver, so php has no active member and the flag comes out as
        // "1", which is what member "6" is checked for below.
        const QString flag = kestu::registry::defaultFlagFor(apps, "php");
        for (const QString aid : {"5", "6", "7"})
            apps.insert(aid, kestu::registry::memberFrom(QJsonObject{{"aid", aid}, {"quorname", "lib" + aid}}, flag));
    }));
    const QJsonObject apps = kestu::registry::read();
    QCOMPARE(apps.keys(), (QStringList{"1", "5", "6", "7", "x"}));
    QCOMPARE(apps.value("x"), QJsonValue("note"));  // left in the file by a plain update
    QCOMPARE(apps.value("6").toObject().value("default").toString(), QString("1"));
    // The notice arrives through the event loop, so the check is retried until it is there or the
    // time runs out.
    QTRY_COMPARE(changes.size(), 1);
    testsupport::waitfor::readyEvents();  // the rewrite is over: a second notice would be ready with the first
    QCOMPARE(changes.size(), 1);
}

// The flag is what a newly added member of the group gets as its "default": "1" when the group has
// no active member yet, else "0".
void RegistryTest::defaultFlag_data()
{
    QTest::addColumn<QJsonObject>("apps");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("flag");
    const QJsonObject php74 = app("1", "php74", "app", "php", "7.4", "1");
    QJsonObject numericDefault = app("1", "php74", "app", "php", "7.4", "");
    // app() takes the flag as text, so the number is put in afterwards to imitate a registry with
    // the wrong JSON type.
    numericDefault.insert("default", 1);
    QTest::newRow("empty registry") << QJsonObject() << "php" << "1";
    QTest::newRow("group has an active member") << QJsonObject{{"1", php74}} << "php" << "0";
    QTest::newRow("group has only inactive members")
        << QJsonObject{{"2", app("2", "php81", "app", "php", "8.1", "0")}} << "php" << "1";
    QTest::newRow("another group's active member") << QJsonObject{{"1", php74}} << "mysql" << "1";
    // The group already has an active library, which would give "0" in another group. Libraries do
    // not compete for one default, so a new one is active too.
    QTest::newRow("libraries always active")
        << QJsonObject{{"3", app("3", "icu", "library", "libraries", "1", "1")}} << "libraries" << "1";
    QTest::newRow("non-object member skipped") << QJsonObject{{"1", QJsonValue("php")}} << "php" << "1";
    QTest::newRow("flag must be the string 1") << QJsonObject{{"1", numericDefault}} << "php" << "1";
}

void RegistryTest::defaultFlag()
{
    QFETCH(QJsonObject, apps);
    QFETCH(QString, group);
    QFETCH(QString, flag);
    QCOMPARE(kestu::registry::defaultFlagFor(apps, group), flag);
}

// withDefault() picks the member by aid and rebuilds the object: members move to the key given by
// their aid, and values that are not objects are left out.
void RegistryTest::withDefaultRules_data()
{
    QTest::addColumn<QJsonObject>("apps");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("after");  // key:name=default, in key order
    QJsonObject noAid = app("", "php80", "app", "php", "8.0", "1");
    // Removes the key altogether, since a member without "aid" is a different case from one whose
    // "aid" is empty text.
    noAid.remove("aid");
    QTest::newRow("switch within the group, other groups untouched")
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")},
                       {"2", app("2", "php81", "app", "php", "8.1", "0")},
                       {"3", app("3", "db", "service", "mysql", "1", "0")}}
        << "2" << "1:php74=0 2:php81=1 3:db=0";
    // The member under "9" has aid "4" and ends up under "4", while the number under "x" is gone
    // from the result.
    QTest::newRow("rekeyed by its own aid, non-objects dropped")
        << QJsonObject{{"9", app("4", "php74", "app", "php", "7.4", "0")}, {"x", QJsonValue(5)}} << "4" << "4:php74=1";
    QTest::newRow("no aid keeps its key and is not the chosen one")
        << QJsonObject{{"7", noAid}, {"8", app("8", "php81", "app", "php", "8.1", "0")}} << "8" << "7:php80=0 8:php81=1";
    // Both members carry aid "1", so both match the chosen aid and both are set to "1". The second
    // would move to key "1", finds it taken and stays under "2", so no member is lost.
    QTest::newRow("a colliding aid does not overwrite")
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")}, {"2", app("1", "php81", "app", "php", "8.1", "0")}}
        << "1" << "1:php74=1 2:php81=1";
}

void RegistryTest::withDefaultRules()
{
    QFETCH(QJsonObject, apps);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    QCOMPARE(testsupport::defaultsText(kestu::registry::withDefault(apps, "php", chosen)), after);
}

// Unlike withDefault(), this switch finds its member by name, and it keeps values that are not
// objects.
void RegistryTest::switchDefaultVersionRules_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("after");
    QJsonObject noAid = app("", "php80", "app", "php", "8.0", "0");
    noAid.remove("aid");
    QTest::newRow("switch within group, others untouched")
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")},
                       {"2", app("2", "php81", "app", "php", "8.1", "0")},
                       {"3", app("3", "db", "service", "mysql", "1", "0")}}
        << "php81" << "php" << "1:php74=0 2:php81=1 3:db=0";
    // Key "4" is free, so the member moves there from "9". Code that holds on to the old key would
    // no longer find it after a switch.
    QTest::newRow("member moves to its aid's free key")
        << QJsonObject{{"9", app("4", "php74", "app", "php", "7.4", "1")}} << "php74" << "php" << "4:php74=1";
    QTest::newRow("no aid keeps its own key")
        << QJsonObject{{"7", noAid}, {"8", app("8", "php81", "app", "php", "8.1", "1")}} << "php80" << "php"
        << "7:php80=1 8:php81=0";
    // The aid is shared but the name is not: only php81 becomes the default and php74 drops to
    // "0", where withDefault() marks both of them.
    QTest::newRow("colliding aid keeps its own key")
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")}, {"2", app("1", "php81", "app", "php", "8.1", "0")}}
        << "php81" << "php" << "1:php74=0 2:php81=1";
    // The string under "x" survives the switch, and defaultsText() prints it as "raw" because it
    // has no name or flag to show.
    QTest::newRow("non-objects kept")
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")}, {"x", "note"}} << "php74" << "php"
        << "1:php74=1 x:raw";
}

void RegistryTest::switchDefaultVersionRules()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QString, after);
    QCOMPARE(testsupport::defaultsText(kestu::registry::switchDefaultVersion(registry, name, group)), after);
}

void RegistryTest::groupEntryOrder_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QString>("order");  // "aid" of each entry once sorted
    QTest::newRow("descending by name")
        << QJsonArray{app("1", "php74", "app", "php", "7.4", "1"), app("2", "php82", "app", "php", "8.2", "0"),
                      app("3", "php81", "app", "php", "8.1", "0")}
        << "2 3 1";
    // Plain text order, not version order: "php8" sorts after "php10".
    QTest::newRow("names compare as text")
        << QJsonArray{app("1", "php10", "app", "php", "10", "1"), app("2", "php8", "app", "php", "8", "0")} << "2 1";
    // The order is descending by character code, and 'p' is above 'P', so php7 comes before PHP9
    // in spite of the digits.
    QTest::newRow("case counts: lower case sorts above upper case")
        << QJsonArray{app("1", "PHP9", "app", "php", "9", "1"), app("2", "php7", "app", "php", "7", "0")} << "2 1";
    // A missing name reads as empty text, which is below any other name and therefore last in a
    // descending order.
    QTest::newRow("a member without a name goes last")
        << QJsonArray{QJsonObject{{"aid", "1"}}, app("2", "a", "app", "php", "1", "0")} << "2 1";
    // zeta sorts above web and goes first. The two web entries then stay as they came, 1 before 2,
    // which holds only if the comparison says "not before" in both directions for equal names.
    QTest::newRow("equal names keep their order under a stable sort")
        << QJsonArray{app("1", "web", "app", "php", "1", "0"), app("2", "web", "app", "php", "2", "1"),
                      app("3", "zeta", "app", "php", "1", "0")}
        << "3 1 2";
}

void RegistryTest::groupEntryOrder()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QString, order);
    QVector<QJsonValue> sorted(entries.begin(), entries.end());
    // The comparison must be a strict ordering, false for an entry against an equal one, or the
    // standard sort's behaviour is undefined.
    std::stable_sort(sorted.begin(), sorted.end(), kestu::registry::groupEntryBefore);
    QStringList aids;
    for (const QJsonValue &v : sorted)
        aids << v.toObject().value("aid").toString();
    QCOMPARE(aids.join(' '), order);
}

// Which of a version page's entries is marked as the group's default: the entry equal to the
// default member as a whole, the first of several such.
void RegistryTest::defaultEntry_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QJsonObject>("defaultMember");
    QTest::addColumn<int>("index");  // -1: none is marked
    const QJsonObject php74 = app("1", "php74", "app", "php", "7.4", "0");
    const QJsonObject php81 = app("2", "php81", "app", "php", "8.1", "1");
    const QJsonObject php82 = app("3", "php82", "app", "php", "8.2", "0");
    QTest::newRow("found") << QJsonArray{php82, php81, php74} << php81 << 1;
    // The entry differs from the default member in its "default" value alone, "0" against "1".
    // That is enough for no match, as the name and the aid do not decide by themselves.
    QTest::newRow("one key apart is not it")
        << QJsonArray{php82, php74} << app("1", "php74", "app", "php", "7.4", "1") << -1;
    QTest::newRow("no entries") << QJsonArray() << php81 << -1;
    // An entry that is no object reads as an empty one: it must not pass for "no default".
    QTest::newRow("empty default") << QJsonArray{QJsonObject(), QJsonValue("php81"), php81} << QJsonObject() << -1;
    QTest::newRow("equal objects: the first") << QJsonArray{php82, php81, php81} << php81 << 1;
}

void RegistryTest::defaultEntry()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QJsonObject, defaultMember);
    QFETCH(int, index);
    QCOMPARE(kestu::registry::defaultEntryIndex(entries, defaultMember), index);
}

void RegistryTest::memberFromCatalogueRecord()
{
    // The record holds more than a registry member keeps, and names the app under "quorname" where
    // the registry uses "name".
    const QJsonObject record{{"aid", "12"},     {"quorname", "php82"}, {"fullname", "PHP 8.2"}, {"version", "8.2.1"},
                             {"mod", 3},        {"type", "app"},       {"group_type", "php"},   {"description", "d"},
                             {"quor_php", "1"}, {"min_kestu", "4.0"}};
    const QJsonObject m = kestu::registry::memberFrom(record, "0");
    // The whole object is compared, so an extra key fails as well: description, quor_php and
    // min_kestu must not be copied. The number in "mod" comes out as empty text, and "default"
    // comes from the second argument.
    QCOMPARE(m, (QJsonObject{{"aid", "12"}, {"name", "php82"}, {"fullname", "PHP 8.2"}, {"version", "8.2.1"},
                             {"mod", ""}, {"type", "app"}, {"group_type", "php"}, {"default", "0"}}));
}

// Lines logged while nobody listens wait, those of pool threads with them, until a listener
// asks for them, and reach it once.
void RegistryTest::logLinesBeforeAListenerAndFromOtherThreads()
{
    {
        // Connecting a short-lived listener and asking for the waiting lines empties the backlog.
        // The connection ends with the object at the closing brace, so the sink has no listener
        // from this case when the next line is logged.
        QObject taker;  // lines left by earlier cases
        connect(kestu::LogSink::instance(), &kestu::LogSink::line, &taker, [](const QString &) {});
        kestu::showPendingLog();
    }
    kestu::log("before a listener");
    QThread *worker = nullptr;
    testsupport::waitfor::onPool([&] {
        // Noted so that the check below can prove that the line really came from another thread.
        // The pointer is read right after onPool(), so the task has to be finished by then.
        worker = QThread::currentThread();
        kestu::log("from a worker");
    });
    QVERIFY(worker != QCoreApplication::instance()->thread());
    // Lets anything the worker posted to this thread run while this case still has no listener
    // connected, so its line has to wait with the first one.
    QCoreApplication::processEvents();
    QObject listener;
    QStringList shown;
    connect(kestu::LogSink::instance(), &kestu::LogSink::line, &listener,
            [&shown](const QString &line) { shown << line; });
    QCOMPARE(shown, QStringList());  // listening alone hands nothing over
    kestu::showPendingLog();
    // Both lines arrive in the order they were logged, whichever thread they came from.
    QCOMPARE(shown.join('\n'), QString("before a listener\nfrom a worker"));
    kestu::showPendingLog();  // shown once
    QCOMPARE(shown.count("before a listener"), 1);
}

void RegistryTest::oneDefaultPhp_data() { testsupport::readcases::addDefaultPhpRows(); }

// Several parts of the program answer which PHP is the default. The row's name fixes the right
// answer for the registry, and the others are then held to it on the same members.
void RegistryTest::oneDefaultPhp()
{
    QFETCH(QJsonObject, apps);
    QFETCH(QString, name);
    // An empty name in the row means that no PHP is the default. The expected aid is then empty
    // too, and is not taken from the function under test.
    const QString aid = name.isEmpty() ? QString() : kestu::registry::defaultPhpMember(apps).value("aid").toString();
    QCOMPARE(kestu::registry::defaultPhpMember(apps).value("name").toString(), name);
    QCOMPARE(kestu::pkg::defaultPhpAid(apps), aid);
    QCOMPARE(kestu::defaultPhp(apps).name, name);
    QString templName, templVersion;
    kestu::defaultPhpOf(apps, &templName, &templVersion);
    QCOMPARE(templName, name);
    // The catalogue offers only a webserver, so a PHP name in the answer can come only from the
    // installed apps. Without a default there, the third argument "kept" has to come back
    // unchanged.
    const QJsonObject catalogue{{"9", QJsonObject{{"aid", "9"}, {"quorname", "web"}, {"group_type", "webserver"}}}};
    QCOMPARE(kestu::chooseInstallerPhp(catalogue, apps, QString("kept")), name.isEmpty() ? QString("kept") : name);
    QCOMPARE(kestu::apps::buildModel(apps, QJsonObject(), "php", QString(), "4.4").defaultPhpAid, aid);
    for (const QJsonValue &m : apps) {
        const QString each = m.toObject().value("name").toString();
        // The test for an empty name matters when there is no default: a member without a name
        // would then equal it, and must still not count as the default.
        QCOMPARE(kestu::registry::isDefaultPhp(apps, each), !name.isEmpty() && each == name);
    }
    // Asked by name, of the file, only the answer's name is the default.
    testsupport::readcases::checkDefaultPhpByName([](const QString &each) { return kestu::registry::isDefaultPhp(each); });
}

// The group questions of the jobs and the service pages, on hand-edited members too.
void RegistryTest::memberQueries_data()
{
    QTest::addColumn<QJsonObject>("apps");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("defaultAid");  // empty: the group has no default member
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("namedAid");  // the group's first member of that name; empty: none

    // The flag is a QJsonValue so that a row can pass the number 1 as well as the text "1".
    const auto web = [](const QString &aid, const QString &name, const QJsonValue &flag) {
        return QJsonObject{{"aid", aid}, {"name", name}, {"group_type", "webserver"}, {"default", flag}};
    };
    QTest::newRow("one default") << QJsonObject{{"1", web("1", "apache", "0")}, {"2", web("2", "nginx", "1")}}
                                 << "webserver" << "2" << "apache" << true << "1";
    // Inserted as b, then a, but QJsonObject walks its keys in sorted order, so the member under
    // "a" with aid "1" wins.
    QTest::newRow("two flagged: the first in key order")
        << QJsonObject{{"b", web("2", "nginx", "1")}, {"a", web("1", "apache", "1")}} << "webserver" << "1" << "nginx"
        << true << "2";
    QTest::newRow("two of one name: the first in key order")
        << QJsonObject{{"b", web("2", "apache", "0")}, {"a", web("1", "apache", "0")}} << "webserver" << "" << "apache"
        << true << "1";
    QTest::newRow("a number is not \"1\"") << QJsonObject{{"1", web("1", "apache", 1)}} << "webserver" << ""
                                            << "apache" << true << "1";
    // hasMemberNamed() looks through all groups and finds apache, while memberNamed() is limited
    // to php and finds none.
    QTest::newRow("other group") << QJsonObject{{"1", web("1", "apache", "1")}} << "php" << "" << "apache" << true
                                 << "";
    // Neither the string nor the array counts as a member, even though both contain the name that
    // is asked for.
    QTest::newRow("not an object") << QJsonObject{{"1", "apache"}, {"2", QJsonArray{"apache"}}} << "webserver" << ""
                                   << "apache" << false << "";
    QTest::newRow("case matters") << QJsonObject{{"1", web("1", "Apache", "1")}} << "webserver" << "1" << "apache"
                                  << false << "";
    // The nameless member is still found as the group's default through its flag, but asking for
    // an empty name must not hit it.
    QTest::newRow("empty name matches no nameless member")
        << QJsonObject{{"1", QJsonObject{{"aid", "1"}, {"group_type", "webserver"}, {"default", "1"}}}} << "webserver"
        << "1" << "" << false << "";
    QTest::newRow("libraries") << QJsonObject{{"1", QJsonObject{{"aid", "1"}, {"name", "lib"}, {"group_type", "libraries"},
                                                                 {"default", "1"}}}}
                               << "libraries" << "1" << "lib" << true << "1";
}

void RegistryTest::memberQueries()
{
    QFETCH(QJsonObject, apps);
    QFETCH(QString, group);
    QFETCH(QString, defaultAid);
    QFETCH(QString, name);
    QFETCH(bool, named);
    QFETCH(QString, namedAid);
    QCOMPARE(kestu::registry::defaultMember(apps, group).value("aid").toString(), defaultAid);
    QCOMPARE(kestu::registry::hasMemberNamed(apps, name), named);
    QCOMPARE(kestu::registry::memberNamed(apps, group, name).value("aid").toString(), namedAid);
    for (const QJsonObject &m : kestu::registry::membersOf(apps, group))
        QCOMPARE(m.value("group_type").toString(), group);
    // A group with a default member gives "0" for a newcomer and one without gives "1", so the two
    // functions have to agree. Libraries are left out because their flag is "1" even when a
    // default member exists, as in the last row.
    if (group != "libraries")
        QCOMPARE(kestu::registry::defaultFlagFor(apps, group), defaultAid.isEmpty() ? QString("1") : QString("0"));
}

void RegistryTest::registryLookups_data() { testsupport::readcases::addRegistryLookupRows(); }

void RegistryTest::registryLookups()
{
    // The shared check takes the lookups as callables. These are the overloads that are given only
    // a name and no members.
    testsupport::readcases::checkRegistryLookup([](const QString &name) { return kestu::registry::hasMember(name); },
                                                [](const QString &name) { return kestu::registry::isDefaultPhp(name); });
}

void RegistryTest::readCreatingIt()
{
    testsupport::TempRoot root;
    // Sets the starting point: the folder is there and the file is not, so a file found afterwards
    // was made by the call under test.
    QVERIFY(QFileInfo(kestu::registry::path()).dir().exists());
    QVERIFY(!QFileInfo::exists(kestu::registry::path()));
    QCOMPARE(kestu::registry::readCreatingIt(), QJsonObject());
    QVERIFY(QFileInfo(kestu::registry::path()).isFile());
    // Filled beforehand, so that the empty result shows that readBytes() replaced the old content
    // and did not merely leave it alone.
    QByteArray bytes = "x";
    QString error;
    QVERIFY(kestu::registry::readBytes(&bytes, &error));
    // The file is created with no bytes at all, not with "{}". That is enough, because a blank
    // file reads as an empty registry.
    QVERIFY(bytes.isEmpty());
    root.writeRegistry({{"1", app("1", "php82", "app", "php", "8.2", "1")}});
    // A file that already has members is read as it is, and creating applies only when it is
    // missing.
    QCOMPARE(kestu::registry::readCreatingIt().keys(), QStringList{"1"});
    QVERIFY(kestu::registry::readBytes(&bytes, &error));
    QFile file(kestu::registry::path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(bytes, file.readAll());

    // The folders above this path do not exist, so the file cannot be created. The caller still
    // gets an empty object, and readBytes() treats the missing file as a success without an error
    // text.
    const QString elsewhere = root.file("/no/such/folder/apps");
    QCOMPARE(kestu::registry::readCreatingIt(elsewhere), QJsonObject());
    QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(kestu::registry::readBytes(&bytes, &error, elsewhere));
    QVERIFY(error.isEmpty());
}

// Supplies main() with an application object, which the event loop, the file watcher and the
// queued signals need. The moc output is included after it because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(RegistryTest)
#include "test_registry.moc"
