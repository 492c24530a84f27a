// App cards, the rules: which cards a page gets, in which order, and what every card shows
// and offers.
#include "appsmanager/appsmodel.h"
#include "cardrecords.h"

#include <QJsonObject>
#include <QtTest>

using kestu::apps::ButtonView;
using namespace testsupport::cards;

// "text,enabled,visible,style" with the style named by its use.
static QString describe(const ButtonView &b)
{
    // The key is the whole style sheet text, so a row proves which sheet a button carries without
    // repeating it. QString() stands for a button with no sheet. A sheet that is not listed
    // becomes "?", which matches no expected row.
    static const QMap<QString, QString> names{{kestu::apps::style::install, "install"},
                                              {kestu::apps::style::update, "update"},
                                              {kestu::apps::style::remove, "remove"},
                                              {kestu::apps::style::grey, "grey"},
                                              {kestu::apps::style::setDefault, "setDefault"},
                                              {kestu::apps::style::defaultPhp, "defaultPhp"},
                                              {QString(), "none"}};
    // An enabled, visible button with the install sheet reads "Install,1,1,install"; a hidden,
    // disabled one with no sheet reads "Set as Default,0,0,none".
    return QStringLiteral("%1,%2,%3,%4")
        .arg(b.text)
        .arg(b.enabled ? 1 : 0)
        .arg(b.visible ? 1 : 0)
        .arg(names.value(b.styleSheet, "?"));
}

// The card tests build registry and catalogue as JSON in memory, turn them into a model with
// buildModel and ask cardView for one card by its index. The class has no fields, so nothing
// carries over from one test to the next. A slot ending in _data fills the table that Qt Test
// feeds, row by row, to the slot of the same name.
class AppCardRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void cardStates_data();
    void cardStates();
    void programVersionGate_data();
    void programVersionGate();
    void phpPageRules();
    void cardOrderAndGroup();
    void imageAddresses();
};

// Values are streamed in the order of the columns, so the four button strings must stay in the
// order install, update, setDefault, remove. The registry is keyed by app id, and the card under
// test has the id "7" in all rows.
void AppCardRulesTest::cardStates_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QJsonObject>("catalogueRecord");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("install");
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("setDefault");
    QTest::addColumn<QString>("remove");

    // Off the php page Set as Default is hidden, while an unavailable Remove or Update normally
    // stays in view, greyed.
    const QString noDefault = "Set as Default,0,0,none";
    const QString noRemove = "Remove,0,1,grey";
    const QString noUpdate = "Update,0,1,grey";
    const QString installed = "Installed,0,1,grey";
    // Rows that pass this record differ from one another only in the registry, so a changed card
    // comes from the installed side alone.
    const QJsonObject web = record("7", "web", "webserver", "8.0.30", "2");

    QTest::newRow("not installed") << "webserver" << QJsonObject() << web << "<b>Version: 8.0.30</b><br/>About web"
                                   << "Install,1,1,install" << noUpdate << noDefault << noRemove;
    // Equal version and equal revision mean no update. The last member argument, "1", marks the
    // app as active, and that alone keeps Remove grey: the next row differs only in this flag.
    QTest::newRow("installed, active") << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.30", "2", "1")}}
                                       << web << "<b>Version: 8.0.30</b><br/>About web" << installed << noUpdate
                                       << noDefault << noRemove;
    QTest::newRow("installed, inactive: removable")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.30", "2", "0")}} << web
        << "<b>Version: 8.0.30</b><br/>About web" << installed << noUpdate << noDefault << "Remove,1,1,remove";
    // The revisions are equal here, so the version alone brings up the update. Info names both
    // versions, and Install stays on its disabled "Installed" because Update carries the action.
    QTest::newRow("newer version") << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.29", "2", "1")}}
                                   << web
                                   << "<b><font color='red'>Update to Version: 8.0.30</font></b><br/><b>Installed "
                                      "Version: 8.0.29</b><br/>About web"
                                   << installed << "Update,1,1,update" << noDefault << noRemove;
    // As text "8.0.10" sorts before "8.0.9", because "1" is less than "9". Only a comparison part
    // by part as numbers finds 10 newer than 9.
    QTest::newRow("versions compare as numbers")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.9", "2", "1")}}
        << record("7", "web", "webserver", "8.0.10", "2")
        << "<b><font color='red'>Update to Version: 8.0.10</font></b><br/><b>Installed Version: 8.0.9</b><br/>About web"
        << installed << "Update,1,1,update" << noDefault << noRemove;
    // Versions are equal but revision 1 is behind 2. Update is offered, and info has no new
    // version to name, so it uses the internal wording.
    QTest::newRow("newer revision: internal update")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.30", "1", "1")}} << web
        << "<b><font color='red'>Internal Update Available</font></b><br/><b>Installed Version: 8.0.30</b><br/>About web"
        << installed << "Update,1,1,update" << noDefault << noRemove;
    // The same trap for revisions: as text "10" is less than "9", and the update would be missed.
    QTest::newRow("revisions compare as numbers")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.30", "9", "1")}}
        << record("7", "web", "webserver", "8.0.30", "10")
        << "<b><font color='red'>Internal Update Available</font></b><br/><b>Installed Version: 8.0.30</b><br/>About web"
        << installed << "Update,1,1,update" << noDefault << noRemove;
    // An empty installed revision must not be read as 0, or the catalogue's 2 would count as newer
    // and offer an internal update.
    QTest::newRow("no installed revision: version only")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.0.30", "", "1")}} << web
        << "<b>Version: 8.0.30</b><br/>About web" << installed << noUpdate << noDefault << noRemove;
    // Revision 1 against 2 is enough to offer the update. As the versions differ as well, info
    // takes the version wording and not the internal one.
    QTest::newRow("newer installed version, lower revision")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "8.1", "1", "1")}} << web
        << "<b><font color='red'>Update to Version: 8.0.30</font></b><br/><b>Installed Version: 8.1</b><br/>About web"
        << installed << "Update,1,1,update" << noDefault << noRemove;
    // The last record argument is the lowest program version the app accepts. 4.5 lies above
    // kProgram, so Install keeps its text and place but is grey.
    QTest::newRow("needs a newer program") << "webserver" << QJsonObject() << record("7", "web", "webserver", "1", "1", "4.5")
                                           << "<b>Version: 1</b><br/>About web" << "Install,0,1,grey" << noUpdate
                                           << noDefault << noRemove;
    // The requirement holds back only the update: info still announces version 2, and the inactive
    // member can still be removed.
    QTest::newRow("update needs a newer program")
        << "webserver" << QJsonObject{{"7", member("7", "webserver", "1", "1", "0")}}
        << record("7", "web", "webserver", "2", "1", "5")
        << "<b><font color='red'>Update to Version: 2</font></b><br/><b>Installed Version: 1</b><br/>About web"
        << installed << "Update,0,1,grey" << noDefault << "Remove,1,1,remove";
    // The flag "1" keeps a webserver from being removed, but has no such effect in this group.
    QTest::newRow("utilities: active one removable")
        << "utilities" << QJsonObject{{"7", member("7", "utilities", "1.0", "1", "1")}}
        << record("7", "tool", "utilities") << "<b>Version: 1.0</b><br/>About tool" << installed << noUpdate << noDefault
        << "Remove,1,1,remove";
    // The flag "0" would make a webserver removable; for libraries the group decides and the flag
    // does not matter.
    QTest::newRow("libraries: never removable")
        << "libraries" << QJsonObject{{"7", member("7", "libraries", "1.0", "1", "0")}}
        << record("7", "libz", "libraries") << "<b>Version: 1.0</b><br/>About libz" << installed << noUpdate << noDefault
        << "Remove,0,0,remove";  // hidden and disabled, whatever its style
    // On the php page the flag "1" marks the default build. Its Set as Default button turns into a
    // disabled label saying so, and Remove is grey, so another build has to become the default
    // before this one can go.
    QTest::newRow("php: default build") << "php" << QJsonObject{{"7", member("7", "php", "8.1", "1", "1")}}
                                        << record("7", "php81", "php", "8.1") << "<b>Version: 8.1</b><br/>About php81"
                                        << installed << noUpdate << kestu::apps::defaultPhpText() + ",0,1,defaultPhp"
                                        << noRemove;
    QTest::newRow("php: other build") << "php" << QJsonObject{{"7", member("7", "php", "8.1", "1", "0")}}
                                      << record("7", "php81", "php", "8.1") << "<b>Version: 8.1</b><br/>About php81"
                                      << installed << noUpdate << "Set as Default,1,1,setDefault"
                                      << "Remove,1,1,remove";
    // Set as Default needs an installed build; being on the php page is not enough.
    QTest::newRow("php: not installed") << "php" << QJsonObject() << record("7", "php81", "php", "8.1")
                                        << "<b>Version: 8.1</b><br/>About php81" << "Install,1,1,install" << noUpdate
                                        << noDefault << noRemove;
    // The key alone makes the card count as installed, and info shows the member's own 5.0. Since
    // the member's group is not that of the page, neither the update to 8.0.30 nor Remove is
    // offered, even with the flag "0".
    QTest::newRow("member of another group under the card's key")
        << "webserver" << QJsonObject{{"7", member("7", "mysql", "5.0", "1", "0")}} << web
        << "<b>Version: 5.0</b><br/>About web" << installed << noUpdate << noDefault << noRemove;
}

void AppCardRulesTest::cardStates()
{
    QFETCH(QString, group);
    QFETCH(QJsonObject, registry);
    QFETCH(QJsonObject, catalogueRecord);
    // Record "8" belongs to another group, so a count of 1 shows that buildModel keeps only the
    // cards of the group asked for.
    const QJsonObject catalogue{{"7", catalogueRecord}, {"8", record("8", "other", "other")}};
    const kestu::AppsModel m = kestu::apps::buildModel(registry, catalogue, group, "https://img.test", kProgram);
    QCOMPARE(m.appCount, 1);
    const kestu::apps::CardView v = kestu::apps::cardView(m, 0, group);
    // QTEST compares with the column of that name in the current row.
    QTEST(v.info, "info");
    QTEST(describe(v.install), "install");
    QTEST(describe(v.update), "update");
    QTEST(describe(v.setDefault), "setDefault");
    QTEST(describe(v.remove), "remove");

    // The tip is worked out from the record, so a new row needs no column for it. With a minimum
    // of "4.5" it asks for KESTU 4.5.
    const QString tip = "App " + catalogueRecord["quorname"].toString() + " requires <b>KESTU "
                        + catalogueRecord["min_kestu"].toString() + "</b> <br> Please update KESTU to the latest version";
    // This takes the answer of needsNewerProgram as given; programVersionGate is the test that
    // pins that answer down.
    const bool blocked = kestu::apps::needsNewerProgram(catalogueRecord["min_kestu"].toString(), kProgram);
    QCOMPARE(v.install.toolTip, blocked ? tip : QString());  // an installed blocked card keeps it
    // value() gives false for an id without an entry, so a blocked app with no update waiting must
    // have an empty tip on Update.
    QCOMPARE(v.update.toolTip, blocked && m.updateFlags.value("7") ? tip : QString());
}

void AppCardRulesTest::programVersionGate_data()
{
    QTest::addColumn<QString>("minKestu");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("same") << "4.4" << false;
    // A trailing zero adds nothing: 4.4.0 must not count as above 4.4.
    QTest::newRow("same, longer form") << "4.4.0" << false;
    QTest::newRow("older") << "4.3.9" << false;
    // Text that is no version must not lock the app, just like an empty minimum.
    QTest::newRow("not a version") << "soon" << false;
    QTest::newRow("next minor") << "4.5" << true;
    // Read as numbers, minor 10 is above 4; as text "4.10" would sort below "4.4" and let the app
    // through.
    QTest::newRow("two-digit minor") << "4.10" << true;
    QTest::newRow("patch above") << "4.4.1" << true;
    QTest::newRow("next major") << "5" << true;
}

// One minimum is followed through three places that have to agree: the comparison itself, the
// model's blockedApps and the Install button of the card.
void AppCardRulesTest::programVersionGate()
{
    QFETCH(QString, minKestu);
    QFETCH(bool, blocked);
    QCOMPARE(kestu::apps::needsNewerProgram(minKestu, kProgram), blocked);
    const kestu::AppsModel m = kestu::apps::buildModel({}, {{"7", record("7", "web", "webserver", "1", "1", minKestu)}}, "webserver",
                                         "https://img.test", kProgram);
    QCOMPARE(m.blockedApps.contains("7"), blocked);
    QCOMPARE(kestu::apps::cardView(m, 0, "webserver").install.enabled, !blocked);
}

void AppCardRulesTest::phpPageRules()
{
    // A (default) and B installed; C is the catalogue's installer build, D its first-run default.
    QJsonObject cat{{"1", record("1", "phpA", "php")}, {"2", record("2", "phpB", "php")},
                    {"3", record("3", "phpC", "php")}, {"4", record("4", "phpD", "php")}};
    // toObject() returns a copy, so the changed record has to be put back into the catalogue, here
    // and for "4" below.
    QJsonObject c = cat["3"].toObject();
    c["quor_php"] = "1";
    cat["3"] = c;
    QJsonObject d = cat["4"].toObject();
    d["default"] = "1";
    cat["4"] = d;
    // Member "9" is of another group and has no catalogue record. It gets no card, yet its id must
    // appear in installedAids, which covers the whole registry.
    const QJsonObject reg{{"1", member("1", "php", "1.0", "1", "1")}, {"2", member("2", "php", "1.0", "1", "0")},
                          {"3", member("3", "php", "1.0", "1", "0")}, {"4", member("4", "php", "1.0", "1", "0")},
                          {"9", member("9", "webserver", "1.0", "1", "1")}};
    const kestu::AppsModel m = kestu::apps::buildModel(reg, cat, "php", "https://img.test", kProgram);
    // Cards run in descending order of their names, so index 0 is phpD and index 3 is phpA, the
    // default build.
    QCOMPARE(m.appNames, QVector<QString>({"phpD", "phpC", "phpB", "phpA"}));
    QCOMPARE(m.defaultPhpAid, QString("1"));
    QCOMPARE(m.installerPhpAid, QString("3"));
    QCOMPARE(m.installedAids, QVector<QString>({"1", "2", "3", "4", "9"}));
    // All four are installed, but D is held by its "default" mark in the catalogue, C by
    // "quor_php" and A by being the current default. Only B is left to remove.
    const QVector<bool> removable{false, false, true, false};  // D, C, B, A
    for (int k = 0; k < 4; ++k) {
        const kestu::apps::CardView v = kestu::apps::cardView(m, k, "php");
        QCOMPARE(v.remove.enabled, removable[k]);
        QVERIFY(v.setDefault.visible);
        QCOMPARE(v.setDefault.text, k == 3 ? kestu::apps::defaultPhpText() : QString("Set as Default"));
        QCOMPARE(v.setDefault.enabled, k != 3);
    }

    // With no registry nothing is installed and no Set as Default shows.
    const kestu::AppsModel empty = kestu::apps::buildModel({}, cat, "php", "https://img.test", kProgram);
    // The default build comes from the registry only; the catalogue's "default" mark on D does not
    // fill it.
    QVERIFY(empty.defaultPhpAid.isEmpty());
    for (int k = 0; k < empty.appCount; ++k) {
        QCOMPARE(kestu::apps::cardView(empty, k, "php").install.text, QString("Install"));
        QVERIFY(!kestu::apps::cardView(empty, k, "php").setDefault.visible);
    }
}

// The names are compared as text, descending: "php81" precedes its own prefix "php8", and both
// precede "php74" because "8" is greater than "7". Record "5" is of another group, and "6" is a
// string instead of an object; neither may get a card or leave a gap.
void AppCardRulesTest::cardOrderAndGroup()
{
    const QJsonObject cat{{"1", record("1", "php74", "php")}, {"2", record("2", "php81", "php")},
                          {"3", record("3", "php56", "php")}, {"4", record("4", "php8", "php")},
                          {"5", record("5", "php99", "webserver")}, {"6", "not a record"}};
    const kestu::AppsModel m = kestu::apps::buildModel({}, cat, "php", "https://img.test", kProgram);
    QCOMPARE(m.appNames, QVector<QString>({"php81", "php8", "php74", "php56"}));
    QCOMPARE(m.appAids, QVector<QString>({"2", "4", "1", "3"}));
    // The lists are parallel: index k means the same card in each, so one of another length would
    // mix up the cards.
    QCOMPARE(m.appFullNames.size(), 4);
    QCOMPARE(m.appDescriptions.size(), 4);
    QCOMPARE(m.appVersions.size(), 4);
    QCOMPARE(m.appMods.size(), 4);
    QCOMPARE(m.appMinVersions.size(), 4);
    QCOMPARE(m.imageUrls.size(), 4);
}

void AppCardRulesTest::imageAddresses()
{
    QCOMPARE(kestu::apps::imageUrl("https://img.test", "php81").toString(), QString("https://img.test/kestu/appimages/php81.png"));
    // A slash at the end of the base must not be doubled in the path.
    QCOMPARE(kestu::apps::imageUrl("https://img.test/", "php81").toString(), QString("https://img.test/kestu/appimages/php81.png"));
    // An app name is one path segment, whatever it contains. Its "/" becomes %2F, so ".." cannot
    // climb out of the folder, and "?" and "#" cannot start a query or a fragment.
    const QUrl odd = kestu::apps::imageUrl("https://img.test", "a b/../?x#y");
    // path() decodes fully by default, which would hide the difference between %2F and a real
    // slash.
    QCOMPARE(odd.path(QUrl::FullyEncoded), QString("/kestu/appimages/a%20b%2F..%2F%3Fx%23y.png"));
    QVERIFY(odd.query().isEmpty());
    QVERIFY(odd.fragment().isEmpty());
    QCOMPARE(odd.host(), QString("img.test"));
    QCOMPARE(kestu::apps::imageUrl("https://img.test", "").toString(), QString("https://img.test/kestu/appimages/.png"));
}

QTEST_MAIN(AppCardRulesTest)
#include "test_appcardrules.moc"
