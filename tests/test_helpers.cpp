// Static helpers, JSON files, names, versions and waits.
#include "common/log.h"
#include "common/names.h"
#include "common/timing.h"
#include "common/waits.h"
#include "config/configcopies.h"
#include "config/installerphp.h"
#include "kestu.h"
#include "platform/platform.h"
#include "services/password.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTextEdit>
#include <QtConcurrent>
#include <QtTest>
#include <memory>

using testsupport::app;

// Runs Qt Test cases over the static Kestu helpers and the kestu functions behind them: JSON and
// text reading, registry lookups, display names, version order, name checks, waits, logging and
// shared state. A slot ending in _data fills a table, and the slot with the same name without that
// ending then runs once per row, fetching the columns by their names. File tests build their input
// below a TempRoot. The log pane pointer, the kept log lines and the seconds scale outlive a
// single test, so tests that touch them set their own starting state and put the pointer or scale
// back at the end.
class HelpersTest : public QObject
{
    Q_OBJECT
private slots:
    void getJsonObject_data();
    void getJsonObject();
    void readFile();
    void registryLookups_data();
    void registryLookups();
    void firstCharCapital_data();
    void firstCharCapital();
    void versionOrder_data();
    void versionOrder();
    void safeNames_data();
    void safeNames();
    void waitsServeEventsWithoutSpinning();
    void nonPositiveWaitsReturnAtOnce();
    void logToleratesMissingPane();
    void logSinkKeepsWhatWasLogged_data();
    void logSinkKeepsWhatWasLogged();
    void logKeepsAtMostFiveHundredLinesBeforeThePane();
    void windowStaticsAreTheOwnersState();
};

// The first two rows carry the same empty content, and only the create flag separates a missing
// file from an empty one. Everything that is not a JSON object, such as an array or broken syntax,
// must come back as an object with 0 members.
void HelpersTest::getJsonObject_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("members");
    QTest::newRow("missing file") << QByteArray() << false << 0;
    QTest::newRow("empty file") << QByteArray() << true << 0;
    QTest::newRow("array") << QByteArray("[1,2]") << true << 0;
    QTest::newRow("syntax error") << QByteArray("{\"a\": ") << true << 0;
    QTest::newRow("object") << QByteArray("{\"a\": \"1\", \"b\": 2}") << true << 2;
    // Bytes are UTF-8 whatever the locale says.
    QTest::newRow("utf-8 text") << QByteArray("{\"n\": \"Caf\xc3\xa9\"}") << true << 1;
}

void HelpersTest::getJsonObject()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(int, members);
    testsupport::TempRoot root;
    QTextEdit pane;
    // The log writes through this static pointer, so it must be reset before the local pane goes
    // out of scope, or later log calls would reach a destroyed widget.
    Kestu::te = &pane;
    if (create)
        root.write("/f.json", content);
    const QJsonObject o = Kestu::getJsonObject(root.file("/f.json"));
    QCOMPARE(o.size(), members);
    if (QByteArray(QTest::currentDataTag()) == "utf-8 text")
        QCOMPARE(o.value("n").toString(), QString::fromUtf8("Caf\xc3\xa9"));
    // Unreadable or malformed input has to yield an empty object quietly, with no line in the pane
    // for any row.
    QVERIFY(pane.toPlainText().isEmpty());
    Kestu::te = nullptr;
}

void HelpersTest::readFile()
{
    testsupport::TempRoot root;
    // QString equality treats null and empty as equal, so this accepts either form for a missing
    // file.
    QCOMPARE(Kestu::readFile(root.file("/nothing")), QString());
    root.write("/t.txt", "line1\nline2\n");
    QCOMPARE(Kestu::readFile(root.file("/t.txt")), QString("line1\nline2\n"));
}

void HelpersTest::registryLookups_data()
{
    QTest::addColumn<QByteArray>("registry");  // empty: no registry file
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("defaultPhp");

    auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
    QTest::newRow("no registry") << QByteArray() << "python" << false << false;
    QTest::newRow("malformed") << QByteArray("{oops") << "python" << false << false;
    QTest::newRow("python installed")
        << doc({{"5", app("5", "python", "app", "python", "3.11", "1")}}) << "python" << true << false;
    QTest::newRow("default php")
        << doc({{"7", app("7", "php82", "app", "php", "8.2", "1")}}) << "php82" << true << true;
    QTest::newRow("php not default")
        << doc({{"7", app("7", "php82", "app", "php", "8.2", "0")}}) << "php82" << true << false;
    // The lookup is exact: PHP82 in the registry does not answer for php82, so both results are
    // false even though its default flag is "1".
    QTest::newRow("case matters") << doc({{"7", app("7", "PHP82", "app", "php", "8.2", "1")}}) << "php82"
                                  << false << false;
    QJsonObject numeric = app("7", "php82", "app", "php", "8.2", "1");
    numeric["default"] = 1;  // a number never matches the string "1"
    QTest::newRow("default stored as number") << doc({{"7", numeric}}) << "php82" << true << false;
    // A numeric name 42 must not match the text "42", so names are not converted before they are
    // compared.
    QJsonObject numName = app("8", "x", "app", "php", "1", "1");
    numName["name"] = 42;
    QTest::newRow("name stored as number") << doc({{"8", numName}}) << "42" << false << false;
    // Written by hand because the members here are a string and an array, shapes the object rows
    // cannot give. Both contain the searched text, yet neither counts as an installed app.
    QTest::newRow("non-object members skipped")
        << QByteArray("{\"1\": \"php82\", \"2\": [\"php82\"]}") << "php82" << false << false;
}

void HelpersTest::registryLookups()
{
    QFETCH(QByteArray, registry);
    QFETCH(QString, name);
    QFETCH(bool, installed);
    QFETCH(bool, defaultPhp);
    testsupport::TempRoot root;
    // An empty column leaves the registry file out altogether, which is how the "no registry" row
    // gets its state.
    if (!registry.isEmpty())
        root.write("/kestu/data/apps", registry);
    QCOMPARE(Kestu::check_apps(name), installed);
    QCOMPARE(Kestu::getDefaultPhp(name), defaultPhp);
}

void HelpersTest::firstCharCapital_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mysql") << "mysql" << "MySQL";
    // The special spellings match on exact case. MySQL is not the key mysql, so it falls to the
    // general rule of first letter upper, rest lower, and becomes Mysql.
    QTest::newRow("MySQL is not exact") << "MySQL" << "Mysql";
    QTest::newRow("MYSQL") << "MYSQL" << "Mysql";
    QTest::newRow("mongodb") << "mongodb" << "MongoDB";
    QTest::newRow("Php") << "Php" << "PHP";
    QTest::newRow("php74") << "php74" << "PHP74";
    // A name starting with php is put in capitals as a whole, not just its prefix.
    QTest::newRow("phpMyAdmin") << "phpMyAdmin" << "PHPMYADMIN";
    QTest::newRow("nginx") << "nginx" << "Nginx";
    QTest::newRow("PERL") << "PERL" << "Perl";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one letter") << "a" << "A";
    // The two escaped bytes are one UTF-8 letter, so capitalising must work on characters and not
    // bytes. A hex escape runs on while hex digits follow; the L and l after it end it here.
    QTest::newRow("unicode") << QString::fromUtf8("\xc3\xa9LAN") << QString::fromUtf8("\xc3\x89lan");
}

void HelpersTest::firstCharCapital()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(Kestu::firstCharCapital(name), shown);
}

void HelpersTest::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // When one version is a prefix of the other, the longer one is greater, even if the extra part
    // is zero.
    QTest::newRow("8.1 < 8.1.0") << "8.1" << "8.1.0" << -1;
    // Parts compare as numbers: 2 is below 10, while a text comparison would put "10" first.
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

void HelpersTest::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int c = kestu::compareVersions(a, b);
    // Only the sign of the result is checked, since its size is no part of the contract. A result
    // of 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
    QCOMPARE((c > 0) - (c < 0), sign);
}

void HelpersTest::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "php82" << true;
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

void HelpersTest::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(kestu::isSafeName(name), safe);
    // The checked form holds exactly the names the check lets through, unchanged.
    const std::optional<kestu::AppName> checked = kestu::AppName::from(name);
    QCOMPARE(checked.has_value(), safe);
    if (checked)
        QCOMPARE(checked->text(), name);
}

// Checks three things about one 300 ms wait: it lasts long enough, the 20 ms timer keeps firing
// inside it, and it sleeps instead of looping. About 15 ticks fit, so asking for 5 leaves room for
// a slow machine. A busy loop would use close to 300 ms of CPU, twice the limit of 150.
void HelpersTest::waitsServeEventsWithoutSpinning()
{
    int fired = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++fired; });
    tick.start(20);
    QElapsedTimer wall;
    wall.start();
    const clock_t cpu0 = clock();
    Kestu::ms_delay(300);
    const double cpuMs = double(clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    QVERIFY(wall.elapsed() >= 295);
    QVERIFY2(fired >= 5, "timer ticks are served inside the wait");
    QVERIFY2(cpuMs < 150, qPrintable(QString("wait used %1 ms of CPU").arg(cpuMs)));

    const int saved = kestu::timing::secondsScale;
    // With a scale of 50, delay(2) lasts about 2 * 50 = 100 ms instead of two seconds, hence the
    // bound of 95 below.
    kestu::timing::secondsScale = 50;
    wall.restart();
    Kestu::delay(2);
    QVERIFY(wall.elapsed() >= 95);
    kestu::timing::secondsScale = saved;
}

void HelpersTest::nonPositiveWaitsReturnAtOnce()
{
    bool served = false;
    // A zero timer fires as soon as events are processed. Its flag staying false proves that
    // neither wait entered event processing, and the explicit call below shows the timer was
    // really pending.
    QTimer::singleShot(0, [&] { served = true; });
    Kestu::delay(0);
    Kestu::ms_delay(-5);
    QVERIFY(!served);
    QCoreApplication::processEvents();
    QVERIFY(served);
}

void HelpersTest::logToleratesMissingPane()
{
    Kestu::te = nullptr;
    kestu::log("nothing to write to");  // must not crash
    QTextEdit pane;
    Kestu::te = &pane;
    kestu::log("hello");
    QCOMPARE(pane.toPlainText(), QString("hello"));
    Kestu::te = nullptr;
}

// Columns: whether a pane listens, whether the line comes from a pool thread.
void HelpersTest::logSinkKeepsWhatWasLogged_data()
{
    QTest::addColumn<bool>("withPane");
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("no pane") << false << false;
    QTest::newRow("no pane, from a worker") << false << true;
    QTest::newRow("pane") << true << false;
    QTest::newRow("pane, from a worker") << true << true;
}

void HelpersTest::logSinkKeepsWhatWasLogged()
{
    QFETCH(bool, withPane);
    QFETCH(bool, fromWorker);
    kestu::LogSink *sink = kestu::LogSink::instance();
    QTextEdit pane;
    // The order matters: attaching the pane first gives the pending lines somewhere to go, and
    // only then are the pane and the sink emptied, so the case starts with nothing left over.
    Kestu::te = &pane;
    kestu::showPendingLog();  // lines left by earlier cases
    pane.clear();
    sink->clearText();
    Kestu::te = withPane ? &pane : nullptr;
    // The tags must come out as literal text; if the pane read the line as HTML, its plain text
    // would lack them.
    const QString line = QStringLiteral("<b>kept</b> line");
    if (fromWorker) {
        QtConcurrent::run([line] { kestu::log(line); }).waitForFinished();
        // The finished future only says the worker's call returned. The line may reach the sink
        // later through this thread's event loop, so the check retries while events run; the
        // same-thread branch expects it at once.
        QTRY_COMPARE(sink->text(), line);
    } else {
        kestu::log(line);
        QCOMPARE(sink->text(), line);
    }
    kestu::log(QStringLiteral("second"));
    QCOMPARE(sink->text(), line + QStringLiteral("\nsecond"));
    QCOMPARE(pane.toPlainText(), withPane ? line + QStringLiteral("\nsecond") : QString());
    Kestu::te = nullptr;
    kestu::showPendingLog();  // nobody listens: the kept lines stay kept
    Kestu::te = &pane;
    // Without a pane before, both lines appear now. With one, they were already shown and must not
    // be added a second time, so both cases end with the same text.
    kestu::showPendingLog();
    QCOMPARE(pane.toPlainText(), line + QStringLiteral("\nsecond"));
    Kestu::te = nullptr;
    sink->clearText();
    QCOMPARE(sink->text(), QString());
}

// Logs 600 numbered lines with no pane attached. The first 500, 0 to 499, are kept and the last
// 100 are dropped, so the start of the log survives instead of its end.
void HelpersTest::logKeepsAtMostFiveHundredLinesBeforeThePane()
{
    QTextEdit pane;
    Kestu::te = &pane;
    // Pending lines count towards the limit, so they are flushed first; otherwise fewer than 500
    // of the new ones would fit.
    kestu::showPendingLog();  // lines left by earlier tests
    Kestu::te = nullptr;
    for (int i = 0; i < 600; ++i)
        kestu::log(QString::number(i));
    pane.clear();
    Kestu::te = &pane;
    kestu::showPendingLog();
    const QStringList shown = pane.toPlainText().split('\n');
    QCOMPARE(shown.size(), 500);
    QCOMPARE(shown.first(), QString("0"));
    QCOMPARE(shown.last(), QString("499"));
    kestu::log("after");
    QVERIFY(pane.toPlainText().endsWith("499\nafter"));
    Kestu::te = nullptr;
}

// The window's statics and the core's owners are one copy of the state: a write through
// either is read through the other.
void HelpersTest::windowStaticsAreTheOwnersState()
{
    Kestu::pwd = QStringLiteral("secret");
    QCOMPARE(kestu::password::value(), QString("secret"));
    QVERIFY(kestu::password::known());
    kestu::password::value().clear();
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!Kestu::passwordKnown());
    kestu::password::emptyAccepted() = true;
    QVERIFY(Kestu::emptyPasswordAccepted);
    QVERIFY(Kestu::passwordKnown());
    Kestu::emptyPasswordAccepted = false;
    QVERIFY(!kestu::password::known());

    Kestu::quorve_php = QStringLiteral("php82");
    QCOMPARE(kestu::installerPhp(), QString("php82"));
    kestu::installerPhp().clear();
    QVERIFY(Kestu::quorve_php.isEmpty());

    testsupport::TempRoot root;
    root.write("/watched/file", "x");
    const std::unique_ptr<QFileSystemWatcher> watcher(platform::newFileWatcher());
    Kestu::wtch4 = watcher.get();
    QCOMPARE(kestu::conf::watcher(), watcher.get());
    QVERIFY(watcher->addPath(root.file("/watched/file")));
    QVERIFY(watcher->addPath(root.file("/watched")));
    Kestu::stop();
    QVERIFY(watcher->files().isEmpty());
    QVERIFY(watcher->directories().isEmpty());
    kestu::conf::watcher() = nullptr;
    QVERIFY(!Kestu::wtch4);
    Kestu::stop();  // no watcher: nothing to do
}

// The generated main creates the application object that the text panes and timers need. The moc
// output is included below because a Q_OBJECT class defined in a source file needs its meta-object
// code in the same translation unit.
QTEST_MAIN(HelpersTest)
#include "test_helpers.moc"
