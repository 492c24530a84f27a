// Names: the safe-name check and its checked form, the display form, version order.
#include "common/names.h"

#include <QtTest>
#include <optional>

// Table-driven checks of three pure functions; the tests share no state and can run in any order.
// The rows hold the rules, and each test body runs one row.
class NamesTest : public QObject
{
    Q_OBJECT
private slots:
    void displayName_data();
    void displayName();
    void versionOrder_data();
    void versionOrder();
    void safeNames_data();
    void safeNames();
};

void NamesTest::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mysql") << "mysql" << "MySQL";
    // Only the exact lower-case mysql has a spelling of its own. Any other case falls under the
    // general rule, first letter upper and the rest lower, which gives Mysql.
    QTest::newRow("MySQL is not exact") << "MySQL" << "Mysql";
    QTest::newRow("MYSQL") << "MYSQL" << "Mysql";
    QTest::newRow("mongodb") << "mongodb" << "MongoDB";
    QTest::newRow("Php") << "Php" << "PHP";
    QTest::newRow("php74") << "php74" << "PHP74";
    // A name that begins with php in any case is put wholly in upper case, so php74 becomes PHP74
    // and this one PHPMYADMIN.
    QTest::newRow("phpMyAdmin") << "phpMyAdmin" << "PHPMYADMIN";
    QTest::newRow("nginx") << "nginx" << "Nginx";
    QTest::newRow("PERL") << "PERL" << "Perl";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one letter") << "a" << "A";
    // Changing case works beyond ASCII: é becomes É while LAN becomes lan.
    QTest::newRow("unicode") << QString::fromUtf8("\xc3\xa9LAN") << QString::fromUtf8("\xc3\x89lan");
}

void NamesTest::displayName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(kestu::displayName(name), shown);
}

void NamesTest::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // Versions compare part by part, and when one runs out of parts first it is the lower one,
    // even if the other only adds a zero.
    QTest::newRow("8.1 < 8.1.0") << "8.1" << "8.1.0" << -1;
    // Parts compare as numbers: 2 is below 10, while as text "10" would come before "2".
    QTest::newRow("8.1.2 < 8.1.10") << "8.1.2" << "8.1.10" << -1;
    QTest::newRow("8.2 < 8.10") << "8.2" << "8.10" << -1;
    QTest::newRow("10.0.0 > 8.0.0") << "10.0.0" << "8.0.0" << 1;
    QTest::newRow("equal") << "5.7.3" << "5.7.3" << 0;
    QTest::newRow("empty < any") << "" << "0" << -1;
    QTest::newRow("empty == empty") << "" << "" << 0;
    QTest::newRow("suffix ignored") << "8.1.2-beta" << "8.1.2" << 0;
    // Text without a leading number has no parts at all, so it equals the empty version.
    QTest::newRow("not a number") << "abc" << "" << 0;
}

void NamesTest::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int c = kestu::compareVersions(a, b);
    // Only the sign is promised, so the result is reduced to it: 5 gives 1 - 0 = 1, and -5 gives 0
    // - 1 = -1.
    QCOMPARE((c > 0) - (c < 0), sign);
}

void NamesTest::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "php82" << true;
    // Dots are allowed within a name; the rows below refuse a name that is only "." or "..", since
    // those mean folders.
    QTest::newRow("punctuation") << "lib_x+y-1.2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dotdot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("traversal") << "../etc" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("dollar") << "$(x)" << false;
    QTest::newRow("non-ascii") << QString::fromUtf8("caf\xc3\xa9") << false;
}

void NamesTest::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(kestu::isSafeName(name), safe);
    // The checked form holds exactly the names the check lets through, unchanged.
    const std::optional<kestu::AppName> checked = kestu::AppName::from(name);
    // Both ways of checking must agree on every row, or code that takes an AppName would accept
    // other names than code that calls isSafeName.
    QCOMPARE(checked.has_value(), safe);
    if (checked)
        QCOMPARE(checked->text(), name);
}

QTEST_MAIN(NamesTest)
#include "test_names.moc"
