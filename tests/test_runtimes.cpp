// The installer PHP, the runtime links and the PHP script command.
#include "config/runtimes.h"
#include "cataloguerecord.h"
#include "kestu.h"
#include "kestustart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

using testsupport::app;

static QJsonObject catalogueEntry(const QString &name, const QString &group, const QString &quorPhp)
{
    return testsupport::catalogueRecord(QString(), name, group, {{"quor_php", quorPhp}});
}

// Gives an empty string for a missing path and for a real file or folder alike, so a match with a
// build's path also proves that a link stands there. A link whose target is gone still gives that
// target.
static QString linkTarget(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : QString();
}

// A file that cannot be opened gives an empty list, just like an empty one, so a caller can poll
// the size before the script has written anything. An empty argument would be dropped with the
// empty parts, so it could not be seen here.
static QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class RuntimesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void installerPhpChoice_data();
    void installerPhpChoice();
    void linksPointAtTheirBuilds();
    void linkReplacesOldTarget();
    void noLinkForMissingOrUnsafeNames_data();
    void noLinkForMissingOrUnsafeNames();
    void windowChoosesInstallerPhpAtStart();
    void scriptCommandShape_data();
    void scriptCommandShape();
    void scriptRunsWithoutShell();
    void nothingStartsWithoutInstallerPhp();
    void awaitedRunLeavesSlowScriptRunning();

private:
    QScopedPointer<testsupport::TempRoot> root;

    // A stand-in bin/php that writes each argument on a line of args.log in its build.
    void writeRecordingPhp(const QString &folder, const QByteArray &extra = {})
    {
        // An empty folder name is allowed: the script then lies at /apps//bin/php and its log at
        // /apps/args.log.
        const QString build = root->file("/apps/" + folder);
        // The script finds its log from its own path, so /apps/php82/bin/php writes
        // /apps/php82/args.log. The redirect covers the whole loop, so a new run replaces the old
        // log; extra is appended and runs once the log is complete.
        testsupport::writeScript(build + "/bin/php",
                                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/../args.log\"\n"
                                     + extra);
    }
};

void RuntimesTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    Kestu::quorve_php.clear();
}

void RuntimesTest::cleanup()
{
    Kestu::quorve_php.clear();
    root.reset();
}

// Columns: catalogue, registry, the current installer PHP, then what the window keeps
// (setDefaultPhp) and what the installer-PHP link points at (create_quor_php).
void RuntimesTest::installerPhpChoice_data()
{
    QTest::addColumn<QJsonObject>("catalogue");
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("linked");

    // apache comes first in key order and carries the same "1" as php82, so a choice that looked
    // at the flag without the group would take it.
    const QJsonObject defaultOnly{{"1", app("1", "apache", "service", "webserver", "2.4", "1")},
                                  {"2", app("2", "php74", "app", "php", "7.4", "0")},
                                  {"3", app("3", "php82", "app", "php", "8.2", "1")}};
    QTest::newRow("no marked PHP: registry default")
        << QJsonObject{{"1", catalogueEntry("php74", "php", "0")}, {"2", catalogueEntry("php82", "php", "0")}}
        << defaultOnly << "" << "php82" << "php82";
    QTest::newRow("marked PHP not installed: registry default")
        << QJsonObject{{"1", catalogueEntry("php81", "php", "1")}} << defaultOnly << "" << "php82" << "php82";
    QTest::newRow("marked PHP before the default in key order")
        << QJsonObject{{"1", catalogueEntry("php74", "php", "1")}} << defaultOnly << "" << "php74" << "php74";
    QTest::newRow("marked PHP after the default in key order")
        << QJsonObject{{"1", catalogueEntry("php74", "php", "1")}}
        << QJsonObject{{"1", app("1", "php82", "app", "php", "8.2", "1")}, {"2", app("2", "php74", "app", "php", "7.4", "0")}}
        << "" << "php74" << "php74";
    // In key order come php74, php81 and php82. The window's choice ends on the last marked one,
    // php81, and the link's on the first, php74; the default php82 loses to both.
    QTest::newRow("two marked: window takes the later, link the earlier")
        << QJsonObject{{"1", catalogueEntry("php74", "php", "1")}, {"2", catalogueEntry("php81", "php", "1")}}
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "0")}, {"2", app("2", "php81", "app", "php", "8.1", "0")},
                       {"3", app("3", "php82", "app", "php", "8.2", "1")}}
        << "" << "php81" << "php74";
    // php56 is not even in the registry, yet it stays: without a catalogue there is nothing to
    // choose by. The link name takes no current choice, so it goes to the default.
    QTest::newRow("empty catalogue keeps the current choice; link follows the default")
        << QJsonObject{} << defaultOnly << "php56" << "php56" << "php82";
    // The catalogue marks php74 as a php, but the registry files it under tools. That rules it out
    // for the window's choice and not for the link.
    QTest::newRow("marked name outside the php group: only the link matches it")
        << QJsonObject{{"1", catalogueEntry("php74", "php", "1")}}
        << QJsonObject{{"1", app("1", "php74", "app", "tools", "7.4", "0")}, {"2", app("2", "php82", "app", "php", "8.2", "1")}}
        << "" << "php82" << "php74";
    // The catalogue group is in capitals and the registry flag of php74 has a blank after the 1.
    // Neither counts, so php82 with its exact "1" is taken although php74 comes first.
    QTest::newRow("flags compare exactly")
        << QJsonObject{{"1", catalogueEntry("php74", "PHP", "1")}}
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1 ")}, {"2", app("2", "php82", "app", "php", "8.2", "1")}}
        << "" << "php82" << "php82";
    // The one answer the configuration and the jobs give too: the first in key order.
    QTest::newRow("several defaults: the first one")
        << QJsonObject{{"1", catalogueEntry("x", "web", "0")}}
        << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4", "1")}, {"2", app("2", "php82", "app", "php", "8.2", "1")}}
        << "" << "php74" << "php74";
    QTest::newRow("no PHP at all: nothing chosen") << QJsonObject{{"1", catalogueEntry("x", "web", "0")}}
                                                   << QJsonObject{} << "php74" << "php74" << "";
    // ../evil is marked and php 9;rm has the default flag, yet both answers are php82.
    QTest::newRow("unsafe folder names are skipped")
        << QJsonObject{{"1", catalogueEntry("../evil", "php", "1")}}
        << QJsonObject{{"1", app("1", "../evil", "app", "php", "7.4", "0")}, {"2", app("2", "php82", "app", "php", "8.2", "1")},
                       {"3", app("3", "php 9;rm", "app", "php", "9", "1")}}
        << "" << "php82" << "php82";
}

void RuntimesTest::installerPhpChoice()
{
    QFETCH(QJsonObject, catalogue);
    QFETCH(QJsonObject, registry);
    QFETCH(QString, current);
    QFETCH(QString, kept);
    QFETCH(QString, linked);
    // Two functions answer nearly the same question by different walks over the same data, hence
    // two expected columns; a change to one does not carry over to the other.
    QCOMPARE(kestu::chooseInstallerPhp(catalogue, registry, current), kept);
    QCOMPARE(kestu::installerPhpLinkName(catalogue, registry), linked);
}

void RuntimesTest::linksPointAtTheirBuilds()
{
    root->writeCatalogue({{"1", catalogueEntry("php74", "php", "1")}});
    root->writeRegistry({{"1", app("1", "php74", "app", "php", "7.4", "0")}, {"2", app("2", "php82", "app", "php", "8.2", "1")}});
    QDir().mkpath(root->file("/apps/php74"));
    QDir().mkpath(root->file("/apps/php82"));

    Kestu::create_shortcut();
    Kestu::create_quor_php();
    // The php link follows the registry's default and quor_php the catalogue's mark, so with this
    // data the two must differ. Neither needs to exist when the call returns.
    QTRY_COMPARE_WITH_TIMEOUT(linkTarget(root->file("/php")), root->file("/apps/php82"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(linkTarget(root->file("/quor_php")), root->file("/apps/php74"), 5000);

    // The version switch's form: any safe name and link.
    QVERIFY(kestu::startLink(kestu::runtimeLink("php74", "php")));
    // php74 is not the default, so the link can only have changed through this direct request.
    QTRY_COMPARE_WITH_TIMEOUT(linkTarget(root->file("/php")), root->file("/apps/php74"), 5000);
}

void RuntimesTest::linkReplacesOldTarget()
{
    // -n: an existing link to a folder is replaced, not followed into that folder.
    QDir().mkpath(root->file("/apps/php74"));
    QDir().mkpath(root->file("/apps/php82"));
    // The old link leads to a folder that exists, the case in which ln would otherwise put the new
    // link inside that folder.
    QVERIFY(QFile::link(root->file("/apps/php74"), root->file("/php")));
    root->writeRegistry({{"1", app("1", "php82", "app", "php", "8.2", "1")}});
    Kestu::create_shortcut();
    QTRY_COMPARE_WITH_TIMEOUT(linkTarget(root->file("/php")), root->file("/apps/php82"), 5000);
    // Where the new link would have landed had the old one been followed: inside php74, under the
    // last part of its target's name.
    QVERIFY(!QFileInfo::exists(root->file("/apps/php74/php82")));
}

void RuntimesTest::noLinkForMissingOrUnsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link");
    QTest::newRow("no build") << "" << "php";
    QTest::newRow("no group") << "php82" << "";
    QTest::newRow("parent folder") << ".." << "php";
    QTest::newRow("slash in name") << "php82/../../x" << "php";
    QTest::newRow("slash in link") << "php82" << "../php";
    QTest::newRow("blank and semicolon") << "php 8;rm" << "php";
}

void RuntimesTest::noLinkForMissingOrUnsafeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, link);
    // An unusable name gives a null command, and startLink must turn that down and return false;
    // both halves are checked, since callers join the two as the next line does.
    QVERIFY(kestu::runtimeLink(name, link).isNull());
    QVERIFY(!kestu::startLink(kestu::runtimeLink(name, link)));
}

// The choice tested above on bare objects, here reached through the window's start and the files
// on disk. init has cleared quorve_php, so the marked php74 can only have come from that start.
void RuntimesTest::windowChoosesInstallerPhpAtStart()
{
    root->writeCatalogue({{"1", catalogueEntry("php74", "php", "1")}});
    root->writeRegistry({{"1", app("1", "php74", "app", "php", "7.4", "0")}, {"2", app("2", "php82", "app", "php", "8.2", "1")}});
    root->offline();
    testsupport::Boxes boxes;
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(Kestu::quorve_php, QString("php74"));
}

void RuntimesTest::scriptCommandShape_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "php82" << "/r/kestu/quorvelline/cron.php" << QStringList() << true;
    QTest::newRow("extra arguments") << "php82" << "/r/upgrade.php" << QStringList{"--from=4.3"} << true;
    // The folder name may hold dots, underscores, plus and minus signs. The script path and the
    // arguments may hold quotes, dollars and backquotes, since they travel as separate arguments.
    QTest::newRow("shell characters stay literal") << "php8.2_x+y-z" << "/r/a \"b\" $c `d` \\e;f.php" << QStringList{"$x y"} << true;
    QTest::newRow("no installer PHP") << "" << "/r/a.php" << QStringList() << false;
    QTest::newRow("unsafe folder") << "../php82" << "/r/a.php" << QStringList() << false;
}

void RuntimesTest::scriptCommandShape()
{
    QFETCH(QString, folder);
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    const kestu::PhpScriptCommand c = kestu::phpScriptCommand(folder, script, args);
    QCOMPARE(!c.isNull(), valid);
    if (!valid)
        return;
    QCOMPARE(c.program, root->path() + "/apps/" + folder + "/bin/php");
    // The order counts: PHP takes options before the script for itself and hands those after it to
    // the script. So -c with the build's own php.ini comes first and the caller's arguments last.
    QCOMPARE(c.arguments, QStringList({"-c", root->path() + "/apps/" + folder + "/etc/php.ini", script}) + args);
}

void RuntimesTest::scriptRunsWithoutShell()
{
    writeRecordingPhp("php82");
    Kestu::quorve_php = "php82";
    // A shell reading this path would trip over the quotes or expand $HOME and the backquotes; the
    // log must show it letter for letter.
    const QString script = root->file("/it's \"odd\" $HOME `id`.php");
    QVERIFY(Kestu::startPhpScript(script, {"--from=4.3", "$PATH"}));
    const QString log = root->file("/apps/php82/args.log");
    // Five lines are due: -c, the ini path, the script and two arguments. The size is awaited
    // first because the log exists from the moment it is opened and fills line by line.
    QTRY_COMPARE_WITH_TIMEOUT(readLines(log).size(), 5, 5000);
    QCOMPARE(readLines(log), QStringList({"-c", root->file("/apps/php82/etc/php.ini"), script, "--from=4.3", "$PATH"}));
}

void RuntimesTest::nothingStartsWithoutInstallerPhp()
{
    // Two recording builds stand ready, so a start through either wrong path would leave a log
    // behind.
    writeRecordingPhp("php82");
    writeRecordingPhp("");  // the build an empty name would point at: PATH + "/apps//bin/php"
    Kestu::quorve_php.clear();
    testsupport::waitfor::adoptDetached();  // a script would run detached
    QVERIFY(!Kestu::startPhpScript(root->file("/a.php")));
    QVERIFY(!kestu::runPhpScript(QString(), root->file("/a.php"), 1000));
    // The missing logs prove something only after the children have ended; looked for at once, a
    // log might just not be there yet.
    QVERIFY(testsupport::waitfor::childrenEnded());
    QVERIFY(!QFileInfo::exists(root->file("/apps/args.log")));
    QVERIFY(!QFileInfo::exists(root->file("/apps/php82/args.log")));
}

void RuntimesTest::awaitedRunLeavesSlowScriptRunning()
{
    const QString done = root->file("/apps/php82/done");
    writeRecordingPhp("php82", QString("sleep 1\ntouch '%1'\n").arg(done).toUtf8());
    QElapsedTimer t;
    t.start();
    QVERIFY(kestu::runPhpScript("php82", root->file("/slow.php"), 100));
    // The limit is 100 ms and the script needs 1000, so a return before 900 ms shows that the call
    // gave up waiting. Its true result therefore says that the script was started, not that it
    // ended.
    QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!QFileInfo::exists(done));
    // Not stopped by the give-up: it finishes on its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(done), 5000);

    // A quick script is awaited to its end.
    QFile::remove(done);
    // 5000 ms is well over the script's one second, so the call comes back after the touch. The
    // first run's done file has been removed, so the one found next is new.
    QVERIFY(kestu::runPhpScript("php82", root->file("/quick.php"), 5000));
    QVERIFY(QFileInfo::exists(done));
}

QTEST_MAIN(RuntimesTest)
#include "test_runtimes.moc"
