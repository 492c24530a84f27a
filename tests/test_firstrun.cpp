// The first-run step, the install scripts, the perlinfo interpreter line and the cron check.
#include "catalogue/installapp.h"
#include "common/timing.h"
#include "config/firstrun.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "files.h"
#include "waitfor.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;

using testsupport::app;

static QList<InstallApp *> installers()
{
    QList<InstallApp *> found;
    // The installer has no parent, so it cannot be found as a child of the main window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *i = qobject_cast<InstallApp *>(w))
            found.append(i);
    return found;
}

// Results of permissions() are masked with this before they are compared, because Qt adds flags
// for the current user.
static const QFile::Permissions kMode755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class FirstrunTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void interpreterLine_data();
    void interpreterLine();
    void interpreterLineRuns_data();
    void interpreterLineRuns();
    void cronDue_data();
    void cronDue();
    void registryNames();

    void markers_data();
    void markers();
    void setupFillsTemplatesAndRunsScriptsInOrder();
    void installerIsSingleAndWaitsForCatalogue();
    void slowScriptIsLeftRunning();
    void waitGivesUpButFlagClearsWhenTaskEnds();
    void perlInfoCreatedOnlyWhenFolderExists();
    void cronCheck_data();
    void cronCheck();
    void cronTimerTicks();
    void upgradeScriptRemoved();
    void phpInfoPage();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    // Copies of the two global timings that single tests change; without them a changed value
    // would carry over into the next test.
    int savedCronTick = 0;
    int savedScriptWait = 0;

    QString phpLog() const { return root->file("/php.log"); }

    // Lines of the stand-in PHP's log (one per run, arguments joined by "|") that name `what`.
    QStringList runs(const QString &what) const
    {
        // The match is on part of the line: "/packages/" picks the apps' install scripts and
        // leaves out enduser/install.php and cron.php.
        QStringList found;
        for (const QString &l : QString::fromUtf8(readAll(phpLog())).split('\n', Qt::SkipEmptyParts))
            if (l.contains(what))
                found.append(l);
        return found;
    }

    // A stack with the PHP build php82 (installer PHP), a web server with a template and an
    // install script, a non-default database with an install script, and an unsafe name.
    // The stand-in PHP logs its arguments and then runs the "PHP" script as shell.
    void writeStack()
    {
        const QString r = root->path();
        // Each argument is followed by a bar, so a run reads "-c|<ini>|<script>|". The script is
        // the third argument, and sourcing it is why the install.php files below hold shell text.
        // The closing exit 0 makes a run succeed even when that file does not exist.
        testsupport::writeScript(r + "/apps/php82/bin/php",
                                 "#!/bin/sh\n{ for a in \"$@\"; do printf '%s|' \"$a\"; done; echo; } >> '" + r.toUtf8()
                                     + "/php.log'\n[ -f \"$3\" ] && . \"$3\"\nexit 0\n");
        // As text the keys sort 1, 10, 2, 3, so apache comes before mariadb. The name ".." would
        // lead out of the packages folder and has to be refused.
        root->writeRegistry(QJsonObject{
            {"1", app("1", "php82", "app", "php", "8.2.1", "1")},
            {"10", app("10", "apache", "service", "webserver", "2.4.1", "1")},
            {"2", app("2", "mariadb", "service", "database", "10.1", "0")},
            {"3", app("3", "..", "service", "cache", "1.0", "0")},
        });
        root->writeCatalogue(QJsonObject{{"1", QJsonObject{{"quorname", "php82"}, {"group_type", "php"},
                                                           {"quor_php", "1"}, {"type", "app"}}}});
        root->writeJson("/packages/apache/info.json",
                        QJsonObject{{"quorname", "apache"}, {"config_paths", QJsonArray{"/apps/apache/conf/httpd.conf"}}});
        // "{$path}" is the placeholder that the setup replaces with the root. The setup finds this
        // file through config_paths above.
        root->write("/apps/apache/conf/httpd.conf", "ServerRoot \"{$path}/apps/apache\"\n");
        root->write("/packages/apache/install.php", "echo apache >> '" + r.toUtf8() + "/order.log'\n");
        root->write("/packages/mariadb/install.php", "echo mariadb >> '" + r.toUtf8() + "/order.log'\n");
        // The placeholder appears twice with different fates: the first line is rewritten whenever
        // the step gets past the installer, the second is filled by the setup alone. This lets
        // markers() tell the two apart.
        root->write("/www/cgi-bin/perlinfo.pl", "#!\"{$path}/apps/perl/bin/perl\"\nprint \"{$path}\";\n");
        // Set beforehand, so that a rewrite which drops the execute bits is noticed.
        QFile::setPermissions(root->file("/www/cgi-bin/perlinfo.pl"), kMode755);
    }

    // The caller owns the window. The default address is a local port where normally nothing
    // listens, so requests fail quickly; tests that need a feed pass the stub's address.
    Kestu *makeWindow(const QString &services = QStringLiteral("http://127.0.0.1:1"))
    {
        root->offline(services);
        return testsupport::startUp(new Kestu);
    }
};

void FirstrunTest::init()
{
    testsupport::useFastTimings();
    // Saved after the fast timings are set, so cleanup goes back to those.
    savedCronTick = kestu::timing::cronTickMs;
    savedScriptWait = kestu::installScriptWaitMs;
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    // Both are static, so what an earlier window left in them would still be there when the next
    // one starts.
    Kestu::quorve_php.clear();
    Kestu::wait = false;
}

void FirstrunTest::cleanup()
{
    // Nothing else deletes a window without a parent, and one left open would be counted by the
    // next test.
    for (InstallApp *i : installers())
        delete i;
    // A task still running could use the tree or the timings, so it has to end before they are
    // reset.
    QThreadPool::globalInstance()->waitForDone();
    kestu::timing::cronTickMs = savedCronTick;
    kestu::installScriptWaitMs = savedScriptWait;
    Kestu::quorve_php.clear();
    Kestu::wait = false;
    boxes.reset();
    root.reset();
}

void FirstrunTest::interpreterLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("perl");
    QTest::addColumn<QByteArray>("after");
    const QString p = "/Applications/KESTU/apps/perl/bin/perl";
    QTest::newRow("quoted old line") << QByteArray("#!\"/x/bin/perl\"\nuse CGI;\nprint 1;\n") << p
                                     << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\nuse CGI;\nprint 1;\n");
    // The old line goes as a whole, its -w option included.
    QTest::newRow("last line gets a feed") << QByteArray("#!/usr/bin/perl -w\nprint 1") << p
                                           << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\nprint 1\n");
    // Only the first line is the interpreter line; a path further down belongs to the script.
    QTest::newRow("later perl line kept") << QByteArray("#!/usr/bin/perl\nmy $p = '/usr/bin/perl';\n") << p
                                          << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\nmy $p = '/usr/bin/perl';\n");
    // With no "#!" at the start there is nothing to replace, so the line is put in front and the
    // old first line stays.
    QTest::newRow("no interpreter line") << QByteArray("print 1;\n") << p
                                         << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\nprint 1;\n");
    QTest::newRow("empty") << QByteArray() << p << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\n");
    QTest::newRow("interpreter line alone") << QByteArray("#!\"x\"") << p
                                            << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\n");
    // The first line goes together with its CRLF. The rest is kept byte for byte, even \xe9, which
    // is not valid UTF-8 here and would be lost in a conversion to QString.
    QTest::newRow("other bytes kept") << QByteArray("#!x\r\n\xe9t\xe9\r\n\n") << p
                                      << QByteArray("#!/Applications/KESTU/apps/perl/bin/perl\n\xe9t\xe9\r\n\n");
    // The system splits a "#!" line at blanks, so such a path cannot stand there directly. env -S
    // does its own splitting and respects quotes.
    QTest::newRow("blank in root") << QByteArray("#!\"/My Stack/apps/perl/bin/perl\"\nprint 1;\n")
                                   << "/My Stack/apps/perl/bin/perl"
                                   << QByteArray("#!/usr/bin/env -S '/My Stack/apps/perl/bin/perl'\nprint 1;\n");
    // Inside the single quotes the quote and the backslash each get a backslash in front: it's\x
    // becomes it\'s\\x.
    QTest::newRow("blank, quote, backslash") << QByteArray() << "/a b/it's\\x/perl"
                                             << QByteArray("#!/usr/bin/env -S '/a b/it\\'s\\\\x/perl'\n");
    QTest::newRow("tab") << QByteArray() << "/a\tb/perl" << QByteArray("#!/usr/bin/env -S '/a\tb/perl'\n");
}

// Rewriting has to be repeatable, because the step writes this line each time it gets past the
// installer.
void FirstrunTest::interpreterLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, perl);
    QFETCH(QByteArray, after);
    QCOMPARE(kestu::withInterpreterLine(before, perl), after);
    QCOMPARE(kestu::withInterpreterLine(after, perl), after);  // a second rewrite changes nothing
}

// The lines really start the interpreter, with the script as its argument.
void FirstrunTest::interpreterLineRuns_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "perl";
    QTest::newRow("blank") << "My Stack";
    // A dollar sign inside the single quotes must stay plain text; if it were expanded, the path
    // would not lead to the interpreter.
    QTest::newRow("blank, quote, dollar, backslash") << "it's a $HOME \\ dir";
}

void FirstrunTest::interpreterLineRuns()
{
    QFETCH(QString, folder);
    const QString perl = root->file("/" + folder + "/bin/perl");
    // Stands in for Perl and prints its first argument, which shows that the script's path arrived
    // in the right place.
    testsupport::writeScript(perl, "#!/bin/sh\necho \"ran:$1\"\n");
    const QString script = root->file("/perlinfo.pl");
    root->write("/perlinfo.pl", kestu::withInterpreterLine("#!\"" + perl.toUtf8() + "\"\nprint 1;\n", perl));
    QFile::setPermissions(script, kMode755);
    QProcess p;
    // Started by its own path and without a shell, so the system itself has to read the "#!" line.
    p.start(script, QStringList());
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "ran:" + script);
}

void FirstrunTest::cronDue_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("due");
    // A missing stamp is due whatever the age says.
    QTest::newRow("missing") << false << qint64(0) << true;
    QTest::newRow("fresh") << true << qint64(0) << false;
    // Twelve hours are 12 * 3600 = 43200 seconds. The limit itself is not yet due; 43201 is.
    QTest::newRow("twelve hours exactly") << true << qint64(43200) << false;
    QTest::newRow("one second more") << true << qint64(43201) << true;
    QTest::newRow("days old") << true << qint64(500000) << true;
}

void FirstrunTest::cronDue()
{
    QFETCH(bool, exists);
    QFETCH(qint64, age);
    QFETCH(bool, due);
    QCOMPARE(kestu::cronDue(exists, age), due);
}

void FirstrunTest::registryNames()
{
    QStringList refused;
    // Type and default flag do not matter here, since "other" is accepted. Entries 11 and 13,
    // which have no usable name, are dropped silently; just the unsafe path is handed back as
    // refused.
    const QJsonObject registry{{"2", app("2", "b", "app", "php", "1", "0")},
                               {"10", app("10", "a", "other", "x", "1", "1")},
                               {"11", QJsonValue("not an object")},
                               {"12", app("12", "../x", "service", "x", "1", "1")},
                               {"13", QJsonObject{{"name", 5}}}};
    QCOMPARE(kestu::registryAppNames(registry, &refused), QStringList({"a", "b"}));  // key order as text
    QCOMPARE(refused, QStringList({"../x"}));
}

// Columns: which markers exist; whether the installer opens; whether the setup runs;
// whether the installer-PHP link is pointed.
void FirstrunTest::markers_data()
{
    QTest::addColumn<bool>("run");
    QTest::addColumn<bool>("run1");
    QTest::addColumn<bool>("installer");
    QTest::addColumn<bool>("setup");
    // The setup runs for run.txt alone. When both markers exist, run1.txt wins and the setup is
    // left out.
    QTest::newRow("run.txt") << true << false << false << true;
    QTest::newRow("run1.txt") << false << true << true << false;
    QTest::newRow("both") << true << true << true << false;
    QTest::newRow("neither") << false << false << false << false;
}

void FirstrunTest::markers()
{
    QFETCH(bool, run);
    QFETCH(bool, run1);
    QFETCH(bool, installer);
    QFETCH(bool, setup);
    writeStack();
    // The file is empty because its existence is what counts.
    if (run)
        root->write("/kestu/data/run.txt", "");
    if (run1)
        root->write("/kestu/data/run1.txt", "");

    // The installer asks the auto-installer feed at once; the answer keeps it open.
    testsupport::HttpStub feed;
    feed.on("/updates.php", 200, R"({"link": "https://updates.example/quorvelline.zip"})");
    // Markers and feed therefore have to be in place before this line.
    QScopedPointer<Kestu> w(makeWindow(feed.base()));  // the start-up runs the first-run step

    const QList<InstallApp *> open = installers();
    QCOMPARE(open.size(), installer ? 1 : 0);
    if (installer) {
        InstallApp *i = open.first();
        QVERIFY(i->isVisible());
        QCOMPARE(i->windowModality(), Qt::ApplicationModal);
        QVERIFY(i->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(i->size(), QSize(355, 280));
        QVERIFY(!i->parent());
    }

    // What the setup leaves; the links are made by a process that is not awaited.
    if (setup) {
        QTRY_VERIFY(QFileInfo(root->file("/php")).isSymLink());
        QCOMPARE(QFileInfo(root->file("/php")).symLinkTarget(), root->file("/apps/php82"));
    }
    if (!installer)
        QTRY_COMPARE(QFileInfo(root->file("/quor_php")).symLinkTarget(), root->file("/apps/php82"));
    // The checks that a link is absent would mean little while a program that makes links could
    // still be running.
    QVERIFY(testsupport::waitfor::childrenEnded());  // the programs that make links
    QCOMPARE(QFileInfo(root->file("/quor_php")).isSymLink(), !installer);
    QCOMPARE(QFileInfo(root->file("/php")).isSymLink(), setup);
    // Two scripts run, apache's and mariadb's: php82 has none, and ".." is refused.
    QTRY_COMPARE(runs("/packages/").size(), setup ? 2 : 0);
    QCOMPARE(readAll(root->file("/apps/apache/conf/httpd.conf")).contains(root->path().toUtf8()), setup);
    // The setup removes its marker. With both markers the setup does not run, so run.txt is still
    // there.
    QCOMPARE(QFileInfo::exists(root->file("/kestu/data/run.txt")), run && !setup);
    QCOMPARE(QFileInfo::exists(root->file("/kestu/data/run1.txt")), run1);

    // The perlinfo line is written whenever the step gets past the installer.
    const QByteArray perl = readAll(root->file("/www/cgi-bin/perlinfo.pl"));
    QCOMPARE(perl.startsWith("#!" + root->file("/apps/perl/bin/perl").toUtf8() + "\n"), !installer);
    QCOMPARE(perl.contains(root->path().toUtf8() + "\";"), setup);  // placeholders: setup only
    QCOMPARE(QFileInfo(root->file("/www/cgi-bin/perlinfo.pl")).permissions() & kMode755, kMode755);
}

void FirstrunTest::setupFillsTemplatesAndRunsScriptsInOrder()
{
    writeStack();
    // This script lies outside the packages folder, so it is logged but not counted among the
    // apps' scripts.
    root->write("/kestu/quorvelline/enduser/install.php", "");
    root->write("/kestu/data/run.txt", "");
    QScopedPointer<Kestu> w(makeWindow());

    // Registry key order as text ("10" before "2"), the non-default app included, the
    // build without a script skipped; each with the installer PHP's php.ini, no shell.
    const QString php = root->file("/apps/php82");
    QTRY_COMPARE(runs("/packages/"), QStringList({"-c|" + php + "/etc/php.ini|" + root->file("/packages/apache/install.php") + "|",
                                              "-c|" + php + "/etc/php.ini|" + root->file("/packages/mariadb/install.php") + "|"}));
    // The scripts write this file themselves, so it shows that they really ran and in what order,
    // not just that PHP was called.
    QCOMPARE(readAll(root->file("/order.log")), QByteArray("apache\nmariadb\n"));
    QTRY_COMPARE(runs("enduser/install.php").size(), 1);  // detached, in parallel
    QVERIFY(Kestu::te->toPlainText().contains("Refused the app folder name \"..\""));

    // Templates filled in place.
    QCOMPARE(readAll(root->file("/apps/apache/conf/httpd.conf")),
             "ServerRoot \"" + root->path().toUtf8() + "/apps/apache\"\n");
    QCOMPARE(readAll(root->file("/www/cgi-bin/perlinfo.pl")),
             "#!" + root->path().toUtf8() + "/apps/perl/bin/perl\nprint \"" + root->path().toUtf8() + "\";\n");
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/run.txt")));
    // No job may be left over, or a late run could still add to the count checked below.
    QTRY_COMPARE(w->pendingJobs, 0);

    // The next step (a rebuild) runs no setup again.
    w->firstrun();
    QCOMPARE(runs("/packages/").size(), 2);
}

void FirstrunTest::installerIsSingleAndWaitsForCatalogue()
{
    writeStack();
    // The auto-installer's feed never answers: each window stays until it is closed.
    testsupport::HttpStub stub;
    // Answers nothing and keeps the connection open, so the installer's request stays pending.
    testsupport::HttpStub::Answer stall{200, ""};
    stall.fault = testsupport::HttpStub::Answer::Stall;
    stub.on("/updates.php?version=latest&panel=kestu&in=json", stall);
    QScopedPointer<Kestu> w(makeWindow(stub.base()));
    // Removed after the start-up, so that the steps called below are the ones that have to wait
    // for it.
    QFile::remove(kestu_apps_json);
    root->write("/kestu/data/run1.txt", "");

    // No catalogue: the window opens without it after the tick limit; a first-run step
    // meanwhile waits with it.
    QElapsedTimer t;
    t.start();
    w->firstrun();
    // firstrun returns before the window opens; the waiting goes on in the event loop.
    QCOMPARE(installers().size(), 0);
    w->firstrun();
    QTRY_COMPARE_WITH_TIMEOUT(installers().size(), 1, 10000);
    // The full wait is the tick limit times the tick length. A tenth is allowed for timers that
    // fire a little early.
    QVERIFY(t.elapsed() >= kestu::timing::waitTickLimit * kestu::timing::waitTickMs * 9 / 10);
    // Two steps were waiting, yet they open one window between them.
    QCOMPARE(installers().size(), 1);

    // Another first-run step while it is open opens no second one.
    w->firstrun();
    QCOMPARE(installers().size(), 1);
    boxes->queue("Yes");  // its feed request is still out: the close asks
    installers().first()->close();
    QTRY_COMPARE(installers().size(), 0);  // deleted on close

    // A catalogue that arrives ends the wait early.
    QTimer::singleShot(3 * kestu::timing::waitTickMs, [this] { root->writeCatalogue(QJsonObject{{"1", QJsonObject{}}}); });
    t.restart();
    w->firstrun();
    QTRY_COMPARE_WITH_TIMEOUT(installers().size(), 1, 10000);
    QVERIFY(t.elapsed() < kestu::timing::waitTickLimit * kestu::timing::waitTickMs / 2);
    QCOMPARE(installers().size(), 1);
}

void FirstrunTest::slowScriptIsLeftRunning()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    // Far shorter than the one second that apache's script sleeps, so the wait for it is sure to
    // run out.
    kestu::installScriptWaitMs = 100;
    const QByteArray r = root->path().toUtf8();
    root->write("/packages/apache/install.php", "sleep 1; touch '" + r + "/apache.done'\n");
    // mariadb's script records whether apache's had finished: "early" means that it was started
    // while the other was still asleep.
    root->write("/packages/mariadb/install.php",
                "if [ -f '" + r + "/apache.done' ]; then echo late; else echo early; fi >> '" + r + "/order.log'\n");
    root->write("/kestu/data/run.txt", "");

    w->firstrun();
    QCOMPARE(readAll(root->file("/order.log")), QByteArray("early\n"));  // the next one did not wait
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/apache.done")), 5000);  // and the slow one was not stopped
}

void FirstrunTest::waitGivesUpButFlagClearsWhenTaskEnds()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    QTRY_COMPARE(w->pendingJobs, 0);
    // The longest time the step waits for its background task.
    const int waitLimitMs = kestu::timing::waitTickLimit * kestu::timing::waitTickMs;
    // Ten times the step's own limit, so the step gives up while the task is still waiting for the
    // slow script.
    kestu::installScriptWaitMs = 10 * waitLimitMs;
    const QByteArray r = root->path().toUtf8();
    root->write("/packages/apache/install.php", "sleep 2; touch '" + r + "/apache.done'\n");
    root->write("/kestu/data/run.txt", "");

    QElapsedTimer t;
    t.start();
    w->firstrun();
    // The script sleeps for two seconds, so returning in under 1.9 shows that the step did not
    // wait for its end.
    QVERIFY(t.elapsed() < 1900);  // the wait loop gave up first
    QVERIFY(!QFileInfo::exists(root->file("/apache.done")));
    // The flag follows the task and not the waiting step, so it stays set while the script runs.
    QVERIFY(Kestu::wait);
    QCOMPARE(w->pendingJobs, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Kestu::wait, 5000);  // released once the task has ended
    QCOMPARE(w->pendingJobs, 0);
    QVERIFY(QFileInfo::exists(root->file("/apache.done")));
    // The task went on to the second script after the step had given up. apache is missing here
    // because its script in this test does not write to this log.
    QCOMPARE(readAll(root->file("/order.log")), QByteArray("mariadb\n"));
}

void FirstrunTest::perlInfoCreatedOnlyWhenFolderExists()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    const QString page = root->file("/www/cgi-bin/perlinfo.pl");
    QFile::remove(page);
    w->firstrun();
    // A page that does not exist is treated as empty, so the interpreter line is its whole
    // content.
    QCOMPARE(readAll(page), "#!" + root->path().toUtf8() + "/apps/perl/bin/perl\n");
    QCOMPARE(QFileInfo(page).permissions() & kMode755, kMode755);

    QDir(root->file("/www")).removeRecursively();
    w->firstrun();
    // The step must not create the folder again just to hold the page.
    QVERIFY(!QFileInfo::exists(root->file("/www")));
}

// Column: the stamp's age in seconds, -1 for no stamp.
void FirstrunTest::cronCheck_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("due");
    QTest::newRow("no stamp") << -1 << true;
    QTest::newRow("fresh") << 60 << false;
    // Leaves 200 seconds to the limit, so a slow run cannot push the stamp over it.
    QTest::newRow("under twelve hours") << 43000 << false;
    QTest::newRow("43,201 s") << 43201 << true;
}

void FirstrunTest::cronCheck()
{
    QFETCH(int, age);
    QFETCH(bool, due);
    testsupport::waitfor::adoptDetached();  // the runs are detached programs
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    const QString stamp = root->file("/kestu/data/LastRun.txt");
    // The first check has to be finished and its log removed, or its run would be counted as the
    // one under test.
    QTRY_COMPARE(runs("cron.php").size(), 1);  // the start-up check
    QFile::remove(phpLog());
    QFile::remove(stamp);
    const QDateTime then = QDateTime::currentDateTime().addSecs(-age);
    if (age >= 0) {
        QFile f(stamp);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the stamp's age directly, so the test need not wait for hours.
        QVERIFY(f.setFileTime(then, QFileDevice::FileModificationTime));
    }

    w->croncheck();
    const QDateTime stamped = QFileInfo(stamp).lastModified();
    if (due) {
        // A due check renews the stamp; two seconds are allowed for the time between the check and
        // this line.
        QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) <= 2);
        QTRY_COMPARE(runs("cron.php"), QStringList({"-c|" + root->file("/apps/php82/etc/php.ini") + "|"
                                                    + root->file("/kestu/quorvelline/cron.php") + "|"}));
    } else {
        // Compared in whole seconds, because a file system may not keep the finer part.
        QCOMPARE(stamped.toSecsSinceEpoch(), then.toSecsSinceEpoch());
        QVERIFY(testsupport::waitfor::childrenEnded());  // a run would be a detached program
        QVERIFY(runs("cron.php").isEmpty());
    }
}

void FirstrunTest::cronTimerTicks()
{
    writeStack();
    // Set before the window is made, because its timer is already running once makeWindow returns.
    kestu::timing::cronTickMs = 50;
    testsupport::waitfor::adoptDetached();  // the runs are detached programs
    QScopedPointer<Kestu> w(makeWindow());
    QVERIFY(w->cronTimer);
    QCOMPARE(w->cronTimer->parent(), w.data());
    QVERIFY(w->cronTimer->isActive());
    QTRY_COMPARE(runs("cron.php").size(), 1);

    // A stamp that turns old is noticed at the next tick, and renewed.
    const QString stamp = root->file("/kestu/data/LastRun.txt");
    {
        QFile f(stamp);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // 50000 seconds is past the limit of 43200, so the next tick finds the stamp due.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-50000), QFileDevice::FileModificationTime));
    }
    QTRY_COMPARE(runs("cron.php").size(), 2);
    // The renewed stamp must keep later ticks quiet, so one more has to pass before the count
    // means anything.
    testsupport::waitfor::pastTick(kestu::timing::cronTickMs);  // the next tick, and the run it would start
    QVERIFY(testsupport::waitfor::childrenEnded());
    QCOMPARE(runs("cron.php").size(), 2);
}

void FirstrunTest::upgradeScriptRemoved()
{
    root->write("/upgrade.php", "<?php\n");
    // Static, so no window is needed.
    Kestu::remove_upgrade_php_file();
    QVERIFY(!QFileInfo::exists(root->file("/upgrade.php")));
    Kestu::remove_upgrade_php_file();  // nothing to do
    QVERIFY(!QFileInfo::exists(root->file("/upgrade.php")));
}

void FirstrunTest::phpInfoPage()
{
    writeStack();
    QScopedPointer<Kestu> w(makeWindow());
    // The old page must be replaced as a whole and made executable.
    root->write("/www/cgi-bin/phpinfo.cgi", "old");
    w->changePhpInfo();
    const QString page = root->file("/www/cgi-bin/phpinfo.cgi");
    QCOMPARE(readAll(page), "#!" + root->path().toUtf8() + "/apps/php82/bin/php-cgi\n<?php phpinfo(); ?>\n");
    QCOMPARE(QFileInfo(page).permissions() & kMode755, kMode755);

    // checkversion: the first three characters of what the build prints.
    testsupport::writeScript(root->file("/apps/php82/bin/php-v"),
                             "#!/bin/sh\n[ \"$1 $2 $3\" = '-n -r echo phpversion();' ] && printf 8.2.7\n");
    // "8.2.7" is cut to "8.2".
    QCOMPARE(w->checkversion(root->file("/apps/php82/bin/php-v")), QString("8.2"));
    // A program that does not exist gives an empty string.
    QCOMPARE(w->checkversion(root->file("/apps/none/bin/php")), QString());
}

QTEST_MAIN(FirstrunTest)
#include "test_firstrun.moc"
