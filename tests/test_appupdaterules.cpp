// Updating an installed app, the rules: whether a package is the one the catalogue offers,
// and the registry an update leaves.
#include "appsmanager/jobrules.h"
#include "common/registry.h"
#include "testsupport.h"
#include "cataloguerecord.h"

#include <QtTest>

using testsupport::catalogueRecord;

// Holds the rules of an update against a temporary root with two installed apps, set up anew
// before each test and each data row. One test feeds package descriptions with present, missing or
// mistyped fields to packageMatches; the other reads the registry that init() wrote, passes it
// through withUpdated with a small catalogue and compares the result member by member. Both rules
// are called directly on JSON values, so no package is unpacked here.
class AppUpdateRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Installed: "cache" 1.0 revision 1 and the PHP build that runs package scripts.
        root.reset(new testsupport::TempRoot);
        root->writeRegistry({{"1", testsupport::app("1", "cache", "service", "utilities", "1.0", "1", "Full cache")},
                             {"9", testsupport::app("9", "php82", "app", "php", "8.2", "1", "Full php82")}});
    }
    void cleanup() { root.reset(); }
    void packageMatches_data();
    void packageMatches();
    void registryAfterAnUpdate();

private:
    QScopedPointer<testsupport::TempRoot> root;
};

void AppUpdateRulesTest::packageMatches_data()
{
    QTest::addColumn<QJsonValue>("version");  // undefined: absent
    QTest::addColumn<QJsonValue>("mod");
    QTest::addColumn<QString>("offeredMod");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << QJsonValue("1.1") << QJsonValue(2) << "2" << true;
    // The offered revision is text and the package's is a number; "2.0" and 2 have to meet as the
    // same value.
    QTest::newRow("same value, written with a fraction") << QJsonValue("1.1") << QJsonValue(2) << "2.0" << true;
    QTest::newRow("other version") << QJsonValue("1.2") << QJsonValue(2) << "2" << false;
    // Versions are compared as text: split into numbers, "1.01" and "1.1" would be equal.
    QTest::newRow("same version written otherwise") << QJsonValue("1.01") << QJsonValue(2) << "2" << false;
    QTest::newRow("no version") << QJsonValue(QJsonValue::Undefined) << QJsonValue(2) << "2" << false;
    QTest::newRow("version not text") << QJsonValue(1.1) << QJsonValue(2) << "2" << false;
    QTest::newRow("other revision") << QJsonValue("1.1") << QJsonValue(1) << "2" << false;
    QTest::newRow("revision as text reads 0") << QJsonValue("1.1") << QJsonValue("2") << "2" << false;
    QTest::newRow("no revision on either side") << QJsonValue("1.1") << QJsonValue(QJsonValue::Undefined) << "" << true;
}

void AppUpdateRulesTest::packageMatches()
{
    QFETCH(QJsonValue, version);
    QFETCH(QJsonValue, mod);
    QFETCH(QString, offeredMod);
    QFETCH(bool, matches);
    QJsonObject d;
    // The key is left out altogether, so that the rule sees a missing field and not a null one.
    if (!version.isUndefined())
        d["version"] = version;
    if (!mod.isUndefined())
        d["mod"] = mod;
    QString why;
    QCOMPARE(kestu::pkg::packageMatches(d, "1.1", offeredMod, &why), matches);
    // A reason is due exactly when the package is turned down; a match leaves the string empty.
    QCOMPARE(why.isEmpty(), matches);
}

void AppUpdateRulesTest::registryAfterAnUpdate()
{
    const QJsonObject catalogue{
        {"1", catalogueRecord("1", "cache", "utilities", {{"version", "1.1"}, {"mod", "2"}, {"type", "service"}})},
        {"20", catalogueRecord("20", "libz", "libraries", {{"version", "1.0"}, {"mod", "1"}, {"type", "lib"}})},
        {"30", catalogueRecord("30", "other", "utilities", {{"version", "3.0"}, {"mod", "1"}, {"type", "service"}})}};
    QJsonObject r = kestu::registry::read();
    // Installed at 2.0 while the catalogue has 3.0, but not named in the update, so it must stay
    // at 2.0.
    r["30"] = testsupport::app("30", "other", "service", "utilities", "2.0", "0");
    r["x"] = "not a member";
    QStringList aids;
    const QJsonObject out = kestu::pkg::withUpdated(r, catalogue, {"libz", "cache"}, "0", &aids);
    // The names went in as libz, cache and the ids come back as 1, 20, so the order of the names
    // does not carry over.
    QCOMPARE(aids, QStringList({"1", "20"}));
    // The updated member keeps everything but its version and revision.
    QJsonObject expected = r.value("1").toObject();
    expected["version"] = "1.1";
    expected["mod"] = "2";
    QCOMPARE(out.value("1").toObject(), expected);
    // A library new to the update gets a whole member.
    QCOMPARE(out.value("20").toObject(), kestu::registry::memberFrom(catalogue.value("20").toObject(), "0"));
    // What the update did not unpack stays as it was.
    QCOMPARE(out.value("30"), r.value("30"));
    QCOMPARE(out.value("x"), r.value("x"));
    QCOMPARE(out.value("9"), r.value("9"));
}

QTEST_MAIN(AppUpdateRulesTest)
#include "test_appupdaterules.moc"
