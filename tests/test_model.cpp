// The form's data model built from the registry and the catalogue.
#include "common/globals.h"
#include "testsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QMainWindow>
#include <QtTest>

using testsupport::app;

static QJsonObject catalogueEntry(const QString &aid, const QString &name, const QString &type,
                                  const QString &group, const QString &version)
{
    return testsupport::catalogueRecord(aid, name, group,
                                        {{"fullname", name}, {"version", version}, {"type", type}, {"description", ""},
                                         {"default", "1"}});
}

// The model alone: the widget builders need a frame, so build through a window.
struct Model {
    // Declared before ui because setupUi() builds its widgets into this window.
    QMainWindow window;
    Ui::Kestu ui;
    // setupUi() also loads the model: the tests read names and counts right after construction.
    // Registry and catalogue must therefore be written before a Model is made.
    Model() { ui.setupUi(&window); }
};

class ModelTest : public QObject
{
    Q_OBJECT
private slots:
    void keyTenBeforeNine();
    void activeAppRules_data();
    void activeAppRules();
    void groupsAndVersionPages();
    void updateFlags_data();
    void updateFlags();
    void missingFiles();
    void rebuildAfterClear();
};

// QJsonObject orders its keys as text, so "10" comes before "9", and the rows follow that order.
void ModelTest::keyTenBeforeNine()
{
    testsupport::TempRoot root;
    root.writeRegistry({{"9", app("9", "nine", "service", "a", "1", "1")},
                        {"10", app("10", "ten", "service", "b", "1", "1")}});
    Model m;
    QCOMPARE(m.ui.appNames, (QVector<QString>{"ten", "nine"}));
    QCOMPARE(m.ui.appCount, 2);
}

void ModelTest::activeAppRules_data()
{
    QTest::addColumn<QJsonObject>("member");
    QTest::addColumn<bool>("listed");  // in the registry-entry lists
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("service default") << app("1", "x", "service", "g", "1", "1") << true << true << true;
    QTest::newRow("app default") << app("1", "x", "app", "g", "1", "1") << true << true << true;
    // An inactive app gets no row but still joins its group, because a version page offers the
    // installed builds that are not active too.
    QTest::newRow("service not default") << app("1", "x", "service", "g", "1", "0") << true << false << true;
    // The type is compared with its case, so "Service" is neither a service nor an app.
    QTest::newRow("capital Service") << app("1", "x", "Service", "g", "1", "1") << true << false << false;
    QTest::newRow("library") << app("1", "x", "library", "g", "1", "1") << true << false << false;
    QJsonObject numeric = app("1", "x", "service", "g", "1", "1");
    // The flag counts only as the string "1"; the number 1 leaves the app inactive.
    numeric["default"] = 1;
    QTest::newRow("default as number") << numeric << true << false << true;
    QJsonObject typeNumber = app("1", "x", "service", "g", "1", "1");
    // With a type that is no string the member stays in the full lists but gets neither a row nor
    // a group.
    typeNumber["type"] = true;
    QTest::newRow("type as bool") << typeNumber << true << false << false;
}

void ModelTest::activeAppRules()
{
    QFETCH(QJsonObject, member);
    QFETCH(bool, listed);
    QFETCH(bool, active);
    QFETCH(bool, grouped);
    testsupport::TempRoot root;
    // The document ends in "}\n}", the close of the member and of the outer object. Replacing that
    // adds a second member that is a string, and the counts below show that it is ignored.
    root.write("/kestu/data/apps",
               QJsonDocument(QJsonObject{{"1", member}}).toJson().replace("}\n}", "},\n\"2\": \"not an object\"\n}"));
    Model m;
    QCOMPARE(m.ui.allNames.size(), listed ? 1 : 0);
    // The vectors are parallel and read by the same index, so their lengths must stay equal in
    // each case, including the empty one.
    QCOMPARE(m.ui.allNames.size(), m.ui.allGroupTypes.size());
    QCOMPARE(m.ui.appCount, active ? 1 : 0);
    QCOMPARE(m.ui.appNames.size(), m.ui.appCount);
    QCOMPARE(m.ui.updateAvailable.size(), m.ui.appCount);
    QCOMPARE(m.ui.latestVersions.size(), m.ui.appCount);
    QCOMPARE(m.ui.installedGroups.contains("g"), grouped);
}

void ModelTest::groupsAndVersionPages()
{
    testsupport::TempRoot root;
    root.writeRegistry({
        {"1", app("1", "php74", "app", "php", "7.4", "0")},
        {"2", app("2", "php81", "app", "php", "8.1", "1")},
        {"3", app("3", "apache", "service", "webserver", "2.4", "1")},
        {"4", app("4", "perl", "app", "perl", "5", "1")},
        {"5", app("5", "pg1", "service", "postgres", "1", "0")},
        {"6", app("6", "pg2", "service", "postgres", "2", "0")},
        {"7", app("7", "pg3", "service", "postgres", "3", "1")},
        {"8", app("8", "mongo", "service", "nosql", "1", "1")},
    });
    // The ids differ from those in the registry on purpose; php82 and nginx are on offer but not
    // installed.
    root.writeCatalogue({
        {"11", catalogueEntry("11", "php74", "app", "php", "7.4")},
        {"12", catalogueEntry("12", "php81", "app", "php", "8.1")},
        {"13", catalogueEntry("13", "php82", "app", "php", "8.2")},
        {"21", catalogueEntry("21", "apache", "service", "webserver", "2.4")},
        {"22", catalogueEntry("22", "nginx", "service", "webserver", "1.2")},
        {"31", catalogueEntry("31", "perl", "app", "perl", "5")},
        {"32", catalogueEntry("32", "perl6", "library", "perl", "6")},
        {"41", catalogueEntry("41", "pg", "service", "postgres", "3")},
    });
    Model m;
    // php: two installed; webserver: one installed (plus "Install more"); perl: only one
    // app-or-service in the catalogue; postgres: listed once; nosql: not in the catalogue.
    QCOMPARE(m.ui.groupNames, (QVector<QString>{"php", "webserver"}));
    // The counts do not include php82, which is only on offer: php has its two installed builds,
    // webserver has one plus the entry for installing more.
    QCOMPARE(m.ui.versionCounts, (QVector<int>{2, 2}));
    QCOMPARE(m.ui.groupCount, 2);
    QCOMPARE(m.ui.maxVersionCount, 2);
    const QJsonArray php = m.ui.installedGroups.value("php").toArray();
    QCOMPARE(php.size(), 2);
    // The active build leads its group although php74 has the smaller key.
    QCOMPARE(php.at(0).toObject().value("name").toString(), QString("php81"));
    QCOMPARE(m.ui.installedGroupCounts.value("postgres"), 3);
    QVERIFY(!m.ui.catalogueGroupCounts.contains("postgres"));
    QVERIFY(m.ui.appNames.contains("mongo"));  // a row even without a version page
    // Only active members get a row, in key order, so php74, pg1 and pg2 are absent.
    QCOMPARE(m.ui.appNames, (QVector<QString>{"php81", "apache", "perl", "pg3", "mongo"}));
}

void ModelTest::updateFlags_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("update");
    // An extra part makes a version newer, even when that part is 0.
    QTest::newRow("8.1 vs 8.1.0") << "8.1" << "8.1.0" << true;
    // Parts are compared as numbers: 10 is above 2, while as text "8.1.10" would sort before
    // "8.1.2".
    QTest::newRow("8.1.2 vs 8.1.10") << "8.1.2" << "8.1.10" << true;
    QTest::newRow("8.2 vs 8.10") << "8.2" << "8.10" << true;
    QTest::newRow("9.0 vs 10.0") << "9.0" << "10.0" << true;
    QTest::newRow("same") << "8.2.1" << "8.2.1" << false;
    QTest::newRow("newer installed") << "8.3" << "8.2" << false;
    QTest::newRow("empty catalogue version") << "8.1" << "" << false;
}

void ModelTest::updateFlags()
{
    QFETCH(QString, installed);
    QFETCH(QString, latest);
    QFETCH(bool, update);
    testsupport::TempRoot root;
    // Registry and catalogue use the same id here, so the two versions belong to one app.
    root.writeRegistry({{"5", app("5", "php81", "app", "php", installed, "1")}});
    root.writeCatalogue({{"5", catalogueEntry("5", "php81", "app", "php", latest)}});
    Model m;
    QCOMPARE(m.ui.updateAvailable, QVector<bool>{update});
    QCOMPARE(m.ui.latestVersions, QVector<QString>{latest});
}

void ModelTest::missingFiles()
{
    {
        // Each case has a block of its own, so its model and its temporary root are gone before
        // the next root is made.
        testsupport::TempRoot root;  // data folder, no registry, no catalogue
        Model m;
        QCOMPARE(m.ui.appCount, 0);
        QCOMPARE(m.ui.groupCount, 0);
        QCOMPARE(m.ui.maxVersionCount, 0);
        QVERIFY(QFileInfo::exists(root.file("/kestu/data/apps")));           // created empty
        QVERIFY(!QFileInfo::exists(root.file("/kestu/json/kestu_apps.json")));  // never created
    }
    {
        testsupport::TempRoot root(false);  // no data folder
        Model m;
        QVERIFY(!QFileInfo::exists(root.file("/kestu/data/apps")));
    }
    {
        testsupport::TempRoot root;
        root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}});
        // An unreadable catalogue must not hide installed apps. The row stays, with no update flag
        // and an empty latest version, so the parallel vectors keep their length.
        root.write("/kestu/json/kestu_apps.json", "{broken");
        Model m;
        QCOMPARE(m.ui.appCount, 1);
        QCOMPARE(m.ui.updateAvailable, QVector<bool>{false});
        QCOMPARE(m.ui.latestVersions, QVector<QString>{QString()});
        QCOMPARE(m.ui.groupCount, 0);
    }
}

void ModelTest::rebuildAfterClear()
{
    testsupport::TempRoot root;
    root.writeRegistry({{"1", app("1", "a", "service", "g", "1", "1")}, {"2", app("2", "b", "app", "h", "1", "1")}});
    Model m;
    QCOMPARE(m.ui.appCount, 2);
    // The new registry shares no app with the old one, so a leftover of the first load would show
    // in the lists.
    root.writeRegistry({{"3", app("3", "c", "service", "g", "1", "1")}});
    // Rows, panel top and model are emptied before loadApps() fills them again; the exact lists
    // below prove that neither a nor b survived.
    m.ui.clearRows();
    m.ui.clearPanelTop();
    m.ui.clearModel();
    QCOMPARE(m.ui.appCount, 0);
    QVERIFY(m.ui.installedGroups.isEmpty());
    m.ui.loadApps();
    QCOMPARE(m.ui.appNames, QVector<QString>{"c"});
    QCOMPARE(m.ui.allNames, QVector<QString>{"c"});
    QCOMPARE(m.ui.updateAvailable.size(), 1);
}

// The models build real widgets, so a full application object is needed.
QTEST_MAIN(ModelTest)
#include "test_model.moc"
