// Choosing the default PHP build on the php page: the registry, the default-PHP link, the
// page's buttons and the main window's rebuild; choices that must change nothing.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/jobrules.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "common/registry.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QtTest>

using testsupport::readAll;

namespace {

// Each record carries version 8.2, also the web server's, whose registry entry says 2.4. An
// omitted quorPhp is stored as the string "0".
QJsonObject record(const QString &aid, const QString &quorname, const QString &group, const QString &quorPhp = "0")
{
    return testsupport::catalogueRecord(aid, quorname, group, {{"version", "8.2"}, {"quor_php", quorPhp}});
}

}  // namespace

// Each test, and each data row of a test, runs between its own init() and cleanup(), so a choice
// made in one cannot reach the next.
class DefaultPhpTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void memberOfTheChosenBuild_data();
    void memberOfTheChosenBuild();
    void setAsDefault();
    void choicesThatChangeNothing_data();
    void choicesThatChangeNothing();

private:
    // Members are destroyed in reverse order, so the window goes first and the folder last, the
    // same order cleanup() uses.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<testsupport::StandInProcesses> procs;
    QScopedPointer<Kestu> w;
    // Needs a window in w. memberOfTheChosenBuild() makes none and so must not call this.
    QString log() const { return w->ui->textEdit->toPlainText(); }
};

void DefaultPhpTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->offline();
    procs.reset(new testsupport::StandInProcesses(root->file("/state")));
    testsupport::resetProgramState();
    // Two installed builds (A the default, B not) and one that is not installed, a web
    // server, a member filed under a key other than its "aid" and one that is no object.
    root->writeRegistry({{"1", testsupport::app("1", "phpa", "app", "php", "8.2", "1", "Full phpa")},
                         {"2", testsupport::app("2", "phpb", "app", "php", "8.2", "0", "Full phpb")},
                         {"5", testsupport::app("5", "web", "service", "webserver", "2.4", "1", "Full web")},
                         {"old", testsupport::app("7", "tool", "utility", "utilities", "1", "1", "Full tool")},
                         {"junk", "not a member"}});
    // phpc is here but not in the registry, which gives the php page a card for a build that is
    // not installed. The registry's "tool" is left out here.
    root->writeCatalogue({{"1", record("1", "phpa", "php")},
                          {"2", record("2", "phpb", "php")},
                          {"3", record("3", "phpc", "php")},
                          {"5", record("5", "web", "webserver")}});
    for (const QString &n : {"phpa", "phpb"})
        root->write("/apps/" + n + "/etc/php.ini", "");
    // The web server runs: its name is recorded for the restart after the rebuild.
    root->writeJson("/packages/web/info.json", {{"quorname", "web"},
                                               {"type", "service"},
                                               {"process", QJsonArray{"webd"}},
                                               {"pid", "/web/run.pid"},
                                               {"commands", QJsonObject{{"mac", "true"}}},
                                               {"stop_commands", QJsonObject{{"mac", "true"}}}});
    root->write("/apps/web/run.pid", QByteArray::number(testsupport::StandInProcesses::pidOf("webd")) + "\n");
    procs->setRunning({"webd"});
}

// Releases in the reverse order of creation, so the window never outlives the folder and processes
// it works with. Resetting w is harmless where a test made no window.
void DefaultPhpTest::cleanup()
{
    w.reset();
    procs.reset();
    boxes.reset();
    root.reset();
    testsupport::resetProgramState();
}

void DefaultPhpTest::memberOfTheChosenBuild_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("aid");
    QTest::newRow("installed build") << "phpb" << "2";
    QTest::newRow("not installed") << "phpc" << "";
    // "web" is installed as aid 5, so a lookup by name alone would find it; the group has to match
    // too.
    QTest::newRow("a member of another group") << "web" << "";
    QTest::newRow("empty name") << "" << "";
}

// Works on the registry as read from disk, without a window. The default must come out as "1"
// whichever name was looked up.
void DefaultPhpTest::memberOfTheChosenBuild()
{
    QFETCH(QString, name);
    QFETCH(QString, aid);
    const QJsonObject r = kestu::registry::read();
    QCOMPARE(kestu::pkg::phpMemberAid(r, name), aid);
    QCOMPARE(kestu::pkg::defaultPhpAid(r), QString("1"));
}

// The click does the registry, log and button changes before it returns, so those are checked at
// once. The link and the main window's rows follow later and are waited for.
void DefaultPhpTest::setAsDefault()
{
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY(w->ui->appNames.contains("phpa"));
    // A rebuild from start-up must be over first, or the row change checked at the end could not
    // be put down to the click.
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    // Puts a name in the restart record beforehand: the click has to add "web" to it, not replace
    // what is there.
    kestu::restarts::startAgain({"kept"});
    auto *m = new appsmanager(w.data(), "php", QString());
    // Closing deletes the object, which is why it is made with new and not used after close().
    m->setAttribute(Qt::WA_DeleteOnClose);
    Apps *p = m->pages().value(m->ui->groups.indexOf("php"));
    // Cards are addressed by position, so each aid is turned into an index first. Aid 3 has a card
    // through the catalogue alone.
    const int a = p->ui->appAids.indexOf("1"), b = p->ui->appAids.indexOf("2"), c = p->ui->appAids.indexOf("3");
    QCOMPARE(DefaultPhp, QString("1"));
    QVERIFY(p->ui->defaultButtons[b]->isEnabled());
    p->ui->defaultButtons[b]->click();

    // The registry: B active, A not, other groups as they were, keyed by "aid", no junk.
    const QJsonObject r = kestu::registry::read();
    QCOMPARE(r.value("1").toObject().value("default").toString(), QString("0"));
    QCOMPARE(r.value("2").toObject().value("default").toString(), QString("1"));
    QCOMPARE(r.value("5").toObject().value("default").toString(), QString("1"));
    // This entry was filed under "old" with aid "7"; the write moves it to key "7" and keeps its
    // content.
    QCOMPARE(r.value("7").toObject().value("name").toString(), QString("tool"));
    QVERIFY(!r.contains("old"));
    QVERIFY(!r.contains("junk"));
    QCOMPARE(DefaultPhp, QString("2"));
    QVERIFY(log().contains("PHP version changed to Full phpb"));
    QVERIFY(runningAppsBeforeUpdate.contains("kept"));
    QVERIFY(runningAppsBeforeUpdate.contains("web"));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(root->file("/php")).symLinkTarget(), root->file("/apps/phpb"), 5000);

    // The buttons follow: B is the default, A may be chosen again and removed, C shows none.
    QCOMPARE(p->ui->defaultButtons[b]->text(), kestu::apps::defaultPhpText());
    QVERIFY(!p->ui->defaultButtons[b]->isEnabled());
    QVERIFY(!p->ui->removeButtons[b]->isEnabled());
    QCOMPARE(p->ui->defaultButtons[a]->text(), QString("Set as Default"));
    QVERIFY(p->ui->defaultButtons[a]->isEnabled());
    // isHidden() reports the button's own state, so the check holds even if the page is not on
    // screen.
    QVERIFY(!p->ui->defaultButtons[a]->isHidden());
    QVERIFY(p->ui->removeButtons[a]->isEnabled());
    QVERIFY(p->ui->defaultButtons[c]->isHidden());
    QVERIFY(!p->ui->removeButtons[c]->isEnabled());
    // Nothing was disabled for the choice.
    QVERIFY(p->ui->cardFrames[a]->isEnabled());

    // The main window rebuilds with B's row in place of A's.
    QTRY_VERIFY_WITH_TIMEOUT(w->ui->appNames.contains("phpb"), 10000);
    QVERIFY(!w->ui->appNames.contains("phpa"));
    m->close();
}

void DefaultPhpTest::choicesThatChangeNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("breakRegistry");
    QTest::addColumn<QString>("line");
    QTest::newRow("no member of that name") << "phpc" << false << "Could not make Full phpc the default PHP: it is not an installed PHP build";
    // Without its "../" this name is the installed build phpb, so the refusal must come from the
    // name as given.
    QTest::newRow("unsafe name") << "../phpb" << false << "it is not an installed PHP build";
    // phpb is a valid choice in the other test, which leaves the unreadable registry as the reason
    // for refusal.
    QTest::newRow("registry does not parse") << "phpb" << true << "the apps file could not be read";
}

// Calls setDefaultphp() directly, since a name such as "../phpb" has no button to click.
void DefaultPhpTest::choicesThatChangeNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, breakRegistry);
    QFETCH(QString, line);
    w.reset(testsupport::startUp(new Kestu));
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    // On the stack and without delete-on-close, so it ends with this function, before cleanup()
    // releases the window.
    appsmanager m(w.data(), "php", QString());
    Apps *p = m.pages().value(m.ui->groups.indexOf("php"));
    const QString before = root->file("/php");
    // Empty if there is no link yet; the last comparison then shows that none was made.
    const QString linkBefore = QFileInfo(before).symLinkTarget();
    // Broken only now, after the window and page were built from a readable registry.
    if (breakRegistry)
        root->write("/kestu/data/apps", "{\"1\": ");
    // Read after the damage, so in that row the broken text itself must survive byte for byte.
    const QByteArray bytes = readAll(root->file("/kestu/data/apps"));
    const QString buttonBefore = p->ui->defaultButtons[p->ui->appAids.indexOf("1")]->text();
    p->setDefaultphp(name, "Full " + QString(name).remove("../"), 0, p->ui->appCount);
    QVERIFY2(log().contains(line), qPrintable(log()));
    QVERIFY(!log().contains("PHP version changed"));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), bytes);
    QCOMPARE(DefaultPhp, QString("1"));
    QVERIFY(testsupport::waitfor::childrenEnded());  // a link would be made by a program of its own
    QCOMPARE(QFileInfo(before).symLinkTarget(), linkBefore);
    QCOMPARE(p->ui->defaultButtons[p->ui->appAids.indexOf("1")]->text(), buttonBefore);
}

QTEST_MAIN(DefaultPhpTest)
#include "test_defaultphp.moc"
