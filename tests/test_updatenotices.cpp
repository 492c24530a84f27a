// Update notices: the records kept across starts, which updates are new and which were
// told before, and the box at the end of start-up.
#include "appsmanager/appsmanager.h"
#include "catalogue/updatenotices.h"
#include "kestu.h"
#include "kestustart.h"
#include "testsupport.h"
#include "ui_kestu.h"

#include <QApplication>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTextEdit>
#include <QtTest>

using namespace kestu::notices;

namespace {

QJsonObject catalogueApp(const QString &aid, const QString &name, const QString &version, const QString &mod,
                         const QString &group = QStringLiteral("webserver"))
{
    return QJsonObject{{"aid", aid},          {"quorname", name}, {"fullname", name.toUpper()},
                       {"version", version},  {"mod", mod},       {"group_type", group},
                       {"type", "service"},   {"default", "1"}};
}

QJsonObject installed(const QString &aid, const QString &version, const QString &mod)
{
    return QJsonObject{{"aid", aid}, {"version", version}, {"mod", mod}, {"default", "1"}};
}

// A record as an earlier start left it.
QJsonObject record(const QString &aid, const QString &name, const QString &version, const QString &mod,
                   const QString &notifiedVersion, const QString &notified)
{
    return QJsonObject{{"aid", aid},         {"name", name},   {"fullname", name.toUpper()},
                       {"group_type", "webserver"},           {"version", version},
                       {"notified_version", notifiedVersion}, {"mod", mod},
                       {"notified", notified},                {"installed", "1"}};
}

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

class UpdateNoticesTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { testsupport::useFastTimings(); }
    void startsOverCases_data();
    void startsOverCases();
    void recordsOfAFirstStart();
    void boxTextEscapesNames();
    void boxOpensAppsManager();
    void unwritableFile_data();
    void unwritableFile();
};

// Columns: the notice file before, catalogue, registry, how many starts run on them, and the
// full names the last start reports as new and as known. The box shows exactly when
// something is new; the write-failure rows are at the end.
void UpdateNoticesTest::startsOverCases_data()
{
    QTest::addColumn<QJsonObject>("notices");
    QTest::addColumn<QJsonObject>("catalogue");
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<QStringList>("known");

    const QJsonObject apache{{"1", catalogueApp("1", "apache", "8.1.10", "1")}};
    const QJsonObject apacheOld{{"1", installed("1", "8.1.2", "1")}};

    QTest::newRow("first start takes over, tells nothing")
        << QJsonObject() << apache << apacheOld << 1 << QStringList() << QStringList();
    QTest::newRow("second start tells: 8.1.2 below 8.1.10 as numbers")
        << QJsonObject() << apache << apacheOld << 2 << QStringList{"APACHE"} << QStringList();
    QTest::newRow("third start: told before")
        << QJsonObject() << apache << apacheOld << 3 << QStringList() << QStringList{"APACHE"};
    QTest::newRow("8.1.2 vs 8.1.10 taken over earlier")
        << QJsonObject{{"1", record("1", "apache", "8.1.2", "1", "8.1.2", "1")}} << apache << apacheOld << 1
        << QStringList{"APACHE"} << QStringList();
    QTest::newRow("revision 9 against 10")
        << QJsonObject{{"1", record("1", "apache", "8.1.10", "9", "8.1.10", "0")}}
        << QJsonObject{{"1", catalogueApp("1", "apache", "8.1.10", "10")}}
        << QJsonObject{{"1", installed("1", "8.1.10", "9")}} << 1 << QStringList{"APACHE"} << QStringList();
    QTest::newRow("revision 10 against 9")
        << QJsonObject{{"1", record("1", "apache", "8.1.10", "10", "8.1.10", "0")}}
        << QJsonObject{{"1", catalogueApp("1", "apache", "8.1.10", "9")}}
        << QJsonObject{{"1", installed("1", "8.1.10", "10")}} << 1 << QStringList() << QStringList();
    QTest::newRow("a revision is told once")
        << QJsonObject{{"1", record("1", "apache", "8.1.10", "9", "8.1.10", "0")}}
        << QJsonObject{{"1", catalogueApp("1", "apache", "8.1.10", "10")}}
        << QJsonObject{{"1", installed("1", "8.1.10", "9")}} << 2 << QStringList() << QStringList{"APACHE"};
    QTest::newRow("only known updates")
        << QJsonObject{{"1", record("1", "apache", "8.1.2", "1", "8.1.10", "1")}} << apache << apacheOld << 1
        << QStringList() << QStringList{"APACHE"};
    QTest::newRow("a newer catalogue version is new again")
        << QJsonObject{{"1", record("1", "apache", "8.1.2", "1", "8.1.9", "1")}} << apache << apacheOld << 1
        << QStringList{"APACHE"} << QStringList();
    QTest::newRow("updated app: nothing pending")
        << QJsonObject{{"1", record("1", "apache", "8.1.2", "1", "8.1.10", "1")}} << apache
        << QJsonObject{{"1", installed("1", "8.1.10", "1")}} << 1 << QStringList() << QStringList();
    QTest::newRow("not installed")
        << QJsonObject{{"1", record("1", "apache", "8.1.2", "1", "8.1.10", "0")}} << apache << QJsonObject() << 2
        << QStringList() << QStringList();
    QTest::newRow("library never reported")
        << QJsonObject()
        << QJsonObject{{"5", catalogueApp("5", "libz", "2.0", "3", "libraries")}}
        << QJsonObject{{"5", installed("5", "1.0", "1")}} << 3 << QStringList() << QStringList();
    QTest::newRow("earlier format member reads as no record")
        << QJsonObject{{"1", "8.1.10"}} << apache << apacheOld << 1 << QStringList() << QStringList();
    QTest::newRow("earlier format, next start")
        << QJsonObject{{"1", "8.1.10"}} << apache << apacheOld << 2 << QStringList{"APACHE"} << QStringList();
    QTest::newRow("catalogue key order, new before known")
        << QJsonObject{{"2", record("2", "mysql", "5.0", "1", "5.1", "1")},
                       {"10", record("10", "nginx", "1.0", "1", "1.0", "0")}}
        << QJsonObject{{"2", catalogueApp("2", "mysql", "5.1", "1")}, {"10", catalogueApp("10", "nginx", "1.2", "1")},
                       {"3", catalogueApp("3", "redis", "7.1", "1")}}
        << QJsonObject{{"2", installed("2", "5.0", "1")}, {"10", installed("10", "1.0", "1")},
                       {"3", installed("3", "7.0", "1")}}
        << 1 << QStringList{"NGINX"} << QStringList{"MYSQL"};
    QTest::newRow("a version text that does not parse sorts below all")
        << QJsonObject{{"1", record("1", "apache", "custom", "1", "8.1.10", "0")}} << apache
        << QJsonObject{{"1", installed("1", "custom", "1")}} << 1 << QStringList{"APACHE"} << QStringList();
}

// A notice file that cannot be written: when the first write fails nothing is said; when the
// second does, the log has the lines but no box is shown.
void UpdateNoticesTest::unwritableFile_data()
{
    QTest::addColumn<int>("failingWrite");
    QTest::addColumn<bool>("log");
    QTest::newRow("first write") << 1 << false;
    QTest::newRow("second write") << 2 << true;
}

void UpdateNoticesTest::unwritableFile()
{
    QFETCH(int, failingWrite);
    QFETCH(bool, log);
    const QJsonObject notices{{"1", record("1", "apache", "8.1.2", "1", "8.1.2", "1")}};
    const QJsonObject catalogue{{"1", catalogueApp("1", "apache", "8.1.10", "1")}};
    int writes = 0;
    const Start start = runStart(notices, catalogue, QJsonObject{{"1", installed("1", "8.1.2", "1")}},
                                 [&](const QJsonObject &) { return ++writes != failingWrite; });
    QCOMPARE(writes, failingWrite);
    QCOMPARE(start.log, log);
    QVERIFY(!start.box);
    // The same start with a file that takes both writes shows the box.
    QVERIFY(runStart(notices, catalogue, QJsonObject{{"1", installed("1", "8.1.2", "1")}},
                     [](const QJsonObject &) { return true; }).box);
}

void UpdateNoticesTest::startsOverCases()
{
    QFETCH(QJsonObject, notices);
    QFETCH(QJsonObject, catalogue);
    QFETCH(QJsonObject, registry);
    QFETCH(int, starts);
    QFETCH(QStringList, fresh);
    QFETCH(QStringList, known);
    Start s;
    for (int i = 0; i < starts; ++i)
        s = runStart(notices, catalogue, registry, [&notices](const QJsonObject &written) {
            notices = written;
            return true;
        });
    QCOMPARE(s.fresh, fresh);
    QCOMPARE(s.known, known);
    QCOMPARE(s.box, !fresh.isEmpty());
    QCOMPARE(s.log, !fresh.isEmpty() || !known.isEmpty());
    // Records are only ever made for apps that are not libraries, and never removed.
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it)
        QCOMPARE(notices.value(it.key()).isObject(), it.value().toObject().value("group_type") != "libraries");
}

void UpdateNoticesTest::recordsOfAFirstStart()
{
    const QJsonObject catalogue = json(R"({
        "1": {"aid": "1", "quorname": "apache", "fullname": "Apache", "version": "2.5", "mod": "2",
              "group_type": "webserver"},
        "2": {"aid": "2", "quorname": "mysql", "fullname": "MySQL", "version": "8.0", "mod": "1",
              "group_type": "mysql"}})");
    const QJsonObject registry = json(R"({"1": {"aid": "1", "version": "2.4"}, "9": {"aid": "9", "version": "1"}})");
    const QJsonObject r = takeOver(QJsonObject(), catalogue, registry);
    QCOMPARE(r.keys(), QStringList({"1", "2"}));  // registry members without a record are ignored
    QCOMPARE(r.value("1").toObject(), json(R"({"aid": "1", "name": "apache", "fullname": "Apache",
        "group_type": "webserver", "version": "2.4", "notified_version": "0", "notified": "0",
        "installed": "1"})"));  // a registry member without "mod" leaves the record without one
    QCOMPARE(r.value("2").toObject(), json(R"({"aid": "2", "name": "mysql", "fullname": "MySQL",
        "group_type": "mysql", "version": "8.0", "notified_version": "0", "mod": "1", "notified": "0",
        "installed": "0"})"));
}

void UpdateNoticesTest::boxTextEscapesNames()
{
    const QString html = boxText({"<b>Evil</b> & Co"}, {"Plain"});
    QVERIFY(html.contains("<li>&lt;b&gt;Evil&lt;/b&gt; &amp; Co   <span style='color: red; font-weight:400 ;'>New!</span></li>"
                          "<li>Plain</li>"));
    QVERIFY(!html.contains("<b>Evil"));
    QVERIFY(html.contains("Following apps have an update available. Please update the apps to the latest version for "
                          "better security and performance. </span>"));
}

// A stack told nothing yet about a pending update: the end of start-up logs it, shows the box
// once, and "Install Updates" opens the apps manager.
void UpdateNoticesTest::boxOpensAppsManager()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    root.writeCatalogue(QJsonObject{{"1", catalogueApp("1", "apache", "2.5", "1")},
                                    {"2", catalogueApp("2", "mysql", "8.0", "1")}});
    root.writeRegistry(QJsonObject{{"1", testsupport::app("1", "apache", "service", "webserver", "2.4", "1", "Apache <2>")},
                                   {"2", testsupport::app("2", "mysql", "service", "mysql", "8.0", "1")}});
    root.writeJson("/kestu/data/updates", QJsonObject{{"1", record("1", "apache", "2.4", "1", "2.4", "1")}});
    boxes.queue("Install Updates");
    QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QString("Apps Updates available"));
    QVERIFY(boxes.seen[0].text.contains("<li>APACHE   <span style='color: red;"));
    QVERIFY(!boxes.seen[0].text.contains("MYSQL"));
    QVERIFY(w->ui->textEdit->toPlainText().contains("Following apps have an update available.\n• APACHE"));
    QTRY_VERIFY(w->findChild<appsmanager *>());
    const QJsonObject told = Kestu::getJsonObject(root.file("/kestu/data/updates")).value("1").toObject();
    QCOMPARE(told.value("notified"), QJsonValue("1"));
    QCOMPARE(told.value("notified_version"), QJsonValue("2.5"));

    // The next start logs the update but shows no box.
    delete w->findChild<appsmanager *>();
    w.reset();
    boxes.seen.clear();
    w.reset(testsupport::startUp(new Kestu));
    QCOMPARE(boxes.seen.size(), 0);
    QVERIFY(w->ui->textEdit->toPlainText().contains("• APACHE"));
}

QTEST_MAIN(UpdateNoticesTest)
#include "test_updatenotices.moc"
