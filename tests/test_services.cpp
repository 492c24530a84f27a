// Starting, stopping and restarting one service, end to end with real processes.
#include "common/runner.h"
#include "common/timing.h"
#include "config/extension.h"
#include "kestu.h"
#include "kestustart.h"
#include "platform/platform.h"
#include "services/kesstart.h"
#include "services/pidstop.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextEdit>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

using testsupport::app;


// A zombie has ended: this machine's init may be slow to reap what it inherits.
static bool processAlive(qint64 pid)
{
    // A pid of 0 or below is turned away first because kill() reads 0 as the caller's own process
    // group and -1 as all processes it may signal. Signal 0 delivers nothing; it just tests
    // whether the process exists and may be signalled, so a process of another user also counts as
    // not alive here.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // The stat line reads "pid (name) state ...", and the name may itself hold spaces or brackets,
    // so the search is for the last ")". In "4242 (fixd-d) Z 1" it is at index 12 and the state
    // letter at 14, which is close + 2.
    const QString stat = Kestu::readFile(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    // Text without a ")" gives close = -1 and counts as alive, since kill() has just found the
    // process.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

class ServicesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shellQuote_data();
    void shellQuote();
    void passwordNeverInArguments();
    void pidToSignal_data();
    void pidToSignal();
    void startAndStopEndToEnd();
    void scriptsAreUsedAndQuoted();
    void unsafeRowNameRunsNothing();
    void noStartCommand();
    void noPasswordAsksAndStartsNothing();
    void commandWithoutPasswordNeedsNone();
    void pidFileStopUsesSudoWithPasswordOnStdin();
    void pidFileStopWithoutPassword_data();
    void pidFileStopWithoutPassword();
    void stopsThatNeedThePasswordSaySo_data();
    void stopsThatNeedThePasswordSaySo();
    void pidFileStopSignalsOnlyItsOwnProcess_data();
    void pidFileStopSignalsOnlyItsOwnProcess();
    void failedStartEndsItsPoll();
    void secondClickWhileStartingDoesNothing();
    void restartOfPhpBuildOpensEditor();
    void restartStopsThenStarts();
    void serviceModeLeavesNoFileBehind();
    void rebuildDuringPollLeavesRowsAlone();

private:
    // Made anew by init() and dropped by cleanup(), so packages, registry, pid files and recorded
    // dialogs do not carry over from one test or data row to the next.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QList<qint64> started;

    // A package "fixd" whose start command launches a renamed copy of sleep that writes its pid file.
    void writeDaemonPackage(const QString &name, const QJsonObject &extra = {})
    {
        // The program is a copy under its own name so that the kernel reports the process as
        // "fixd-d" and not "sleep". The descriptor's "process" entry, the name check in cleanup()
        // and the "another program" row all rely on that difference. The run folder has to exist
        // before the start command writes the pid file there.
        const QString dir = root->file("/apps/" + name);
        QDir().mkpath(dir + "/run");
        QFile::copy("/bin/sleep", dir + "/" + name + "-d");
        // For "fixd" the command becomes: "<dir>/fixd-d" 300 in the background, then its pid, $!,
        // written to "<dir>/run/fixd.pid". The shell ends at once while the daemon goes on. The
        // daemon's output goes to /dev/null because it would otherwise hold the shell's output
        // channels open for its 300 seconds.
        QJsonObject d{{"type", "service"},
                      {"quorname", name},
                      {"process", QJsonArray{name + "-d"}},
                      {"pid", "/" + name + "/run/" + name + ".pid"},
                      {"commands", QJsonObject{{"mac", QString("\"%1/%2-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/%2.pid\"")
                                                              .arg(dir, name)}}},
                      {"restart_commands", QJsonObject{{"mac", QString("\"%1/%2-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/%2.pid\"")
                                                                      .arg(dir, name)}}},
                      {"stop_commands", QJsonObject{{"mac", "get_pid"}}}};
        // Entries are replaced whole by their top-level key: an extra "commands" object takes the
        // place of the default one, while "restart_commands", "stop_commands" and the rest stay as
        // above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        root->writeJson("/packages/" + name + "/info.json", d);
    }

    qint64 pidOf(const QString &name)
    {
        // Text that is not one whole number gives 0, which processAlive() reports as not running.
        // "12 34" is such a text.
        return Kestu::readFile(root->file("/apps/" + name + "/run/" + name + ".pid")).trimmed().toLongLong();
    }

    // A stand-in sudo first on PATH: records its arguments; "-n" runs the command only
    // while the file "nopasswd" is there (sudo would otherwise ask), "-S" reads the
    // password line first. Restores PATH when it goes.
    struct StandInSudo {
        QString bin;
        QByteArray oldPath;
        explicit StandInSudo(const QString &folder) : bin(folder), oldPath(qgetenv("PATH"))
        {
            testsupport::writeScript(bin + "/sudo", QString("#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"%1/sudo.args\"\n"
                                                            "if [ \"$1\" = -n ]; then [ -e \"%1/nopasswd\" ] || exit 1; shift; exec \"$@\"; fi\n"
                                                            "IFS= read -r pw; echo \"$pw\" >> \"%1/sudo.stdin\"\n"
                                                            "shift; exec \"$@\"\n").arg(bin).toUtf8());
            qputenv("PATH", bin.toUtf8() + ":" + oldPath);
        }
        ~StandInSudo()
        {
            qputenv("PATH", oldPath);
            kestu::platform::setRunsAsAdministratorOverride(-1);
        }
        QString args() const { return Kestu::readFile(bin + "/sudo.args"); }
    };

    // fixd started through sudo and stopped by its pid file, running; then no password is
    // known any more and none is saved.
    Kestu *windowWithSudoDaemon(qint64 *pid)
    {
        // The command is the default one with "sudo true;" in front. It does no work; the tests
        // built on it expect the pid file stop to go through sudo because the start did.
        writeDaemonPackage("fixd", {{"commands", QJsonObject{{"mac", QString("sudo true; \"%1/fixd-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fixd.pid\"").arg(root->file("/apps/fixd"))}}}});
        root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
        Kestu *w = makeWindow();
        // makeWindow() has set a password by now, so this start has one to give. The pid file can
        // be read straight after, as the command writes it before its shell ends.
        w->appStart(0, "Started");
        *pid = pidOf("fixd");
        // Memory, the flag for an empty password and the saved file are all cleared: with any of
        // them left, the panel could still have a password and the stop would not be the case
        // under test.
        Kestu::pwd.clear();
        Kestu::emptyPasswordAccepted = false;
        QFile::remove(root->file("/kestu/data/psd"));
        // The log and the dialog records of the start go, so that what a test finds later comes
        // from the stop. The caller owns the returned window.
        w->ui->textEdit->clear();
        boxes->seen.clear();
        return w;
    }

    Kestu *makeWindow()
    {
        // Set before the window is built, so that it already holds while the window starts up.
        root->offline();
        auto *w = testsupport::startUp(new Kestu);
        // The single quote and the space make a password that is not quoted properly show up as a
        // failed command. Tests that need none clear it again after this call.
        Kestu::pwd = "s3cr'et pass";
        return w;
    }
};

void ServicesTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    Kestu::pwd.clear();
}

void ServicesTest::cleanup()
{
    // Only the fixture's own daemons: a test may leave any pid in a pid file.
    for (const QString &f : QDir(root->file("/apps")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The name is compared as well as the pid because a pid file may outlive its process and
        // the number may then belong to another program. The kernel keeps at most 15 characters in
        // comm, hence left(15): "fx-1.0-d" fits, a longer name would be cut in the same way on
        // both sides.
        const qint64 pid = pidOf(f);
        const QString comm = Kestu::readFile(QString("/proc/%1/comm").arg(pid)).trimmed();
        if (pid > 1 && pid != ::getpid() && comm == (f + "-d").left(15) && processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    // The loop above reads the pid files through root, so root has to last until it is done.
    boxes.reset();
    root.reset();
}

void ServicesTest::shellQuote_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "secret";
    QTest::newRow("quote") << "it's";
    // Characters that bash acts on outside single quotes: a double quote, a variable, a backquote,
    // a backslash and the separators of commands and pipes.
    QTest::newRow("specials") << "a\"b$c`d\\e;f|g&h";
    // Unquoted, the blanks would split the text and the star would be replaced by the file names
    // of the working folder.
    QTest::newRow("space and star") << " * ";
    QTest::newRow("empty") << "";
}

void ServicesTest::shellQuote()
{
    QFETCH(QString, text);
    QProcess sh;
    // printf %s adds no line end, so the output is the argument itself. It also repeats its format
    // for further arguments, so "a b" split into two words would come out as "ab" and fail the
    // comparison.
    sh.start("bash", {"-c", "printf %s " + kestu::shellQuote(text)});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
}

void ServicesTest::passwordNeverInArguments()
{
    // Holds both kinds of quotes, a space and a command substitution. If a shell ever evaluated
    // the text, touch would create the file that is looked for at the end.
    const QString password = "pa'ss \"$(touch /tmp/kestu-owned)\" word";
    const QString out = root->file("/out");
    // The script makes two files: the word that the placeholder became, and the environment of env
    // as a program started by that shell. The password must be in the first and absent from the
    // second.
    const kestu::ShellScript s = kestu::withPassword(
        "printf %s {$KESTU_PASS} > \"" + out + "\"; env > \"" + out + ".env\"", password);
    // The script text becomes an argument of the shell, where other processes could read it; the
    // password has to travel in the separate input instead.
    QVERIFY(!s.script.contains("pa'ss"));
    QProcess p;
    kestu::startShell(&p, s);
    QVERIFY(p.waitForFinished());
    QCOMPARE(Kestu::readFile(out), password);  // one word, unchanged
    QVERIFY(!Kestu::readFile(out + ".env").contains("pa'ss"));  // not inherited by what it starts
    QVERIFY(!QFileInfo::exists("/tmp/kestu-owned"));
    // Without the placeholder nothing is sent at all.
    QVERIFY(kestu::withPassword("true", password).input.isEmpty());
}

void ServicesTest::pidToSignal_data()
{
    // The second column is the pid that may be signalled, with 0 meaning none. White space around
    // a number is accepted, while anything more than one plain number is refused as a whole.
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("pid");
    QTest::newRow("plain") << "4242" << qint64(4242);
    QTest::newRow("white space") << "  4242 \n" << qint64(4242);
    // Process 1 is a valid number but never a service of the panel; the same holds for the panel's
    // own pid below.
    QTest::newRow("init") << "1" << qint64(0);
    QTest::newRow("zero") << "0" << qint64(0);
    // Given to kill, -1 would reach all processes the user may signal.
    QTest::newRow("negative group") << "-1" << qint64(0);
    QTest::newRow("own process") << QString::number(::getpid()) << qint64(0);
    QTest::newRow("option") << "-9 1" << qint64(0);
    // A lenient parser would stop at the semicolon and return 12; the whole line has to be
    // refused.
    QTest::newRow("shell") << "12; rm -rf /" << qint64(0);
    QTest::newRow("hex") << "0x10" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    // Too large for 64 bits, so the conversion has to fail and not wrap round to some other pid.
    QTest::newRow("huge") << "99999999999999999999999" << qint64(0);
}

void ServicesTest::pidToSignal()
{
    QFETCH(QString, line);
    QFETCH(qint64, pid);
    QCOMPARE(kestu::pidToSignal(line), pid);
}

void ServicesTest::startAndStopEndToEnd()
{
    writeDaemonPackage("fixd");
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    // One row must exist before index 0 is used on the button and label lists.
    QCOMPARE(w->ui->appCount, 1);
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("Stopped"));

    w->ui->startButtons[0]->click();
    // The pid file can be read here without waiting: click() comes back after the start command
    // has run.
    const qint64 pid = pidOf("fixd");
    QVERIFY(processAlive(pid));
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Started"));
    // The label follows the process with a delay, so it is waited for. The checks after it rely on
    // that: the buttons have changed over by the time the label says "Running".
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->statusLabels[0]->text(), QString("Running"), 3000);
    QVERIFY(!w->ui->stopButtons[0]->isHidden());
    QVERIFY(w->ui->startButtons[0]->isHidden());
    QVERIFY(w->statusTimer->isActive());

    w->ui->stopButtons[0]->click();
    // A signal takes effect some time after it is sent, so the end of the process is waited for
    // and not tested at once.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid) || QFile::exists(QString("/proc/%1/status").arg(pid)) == false, 3000);
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Stopped"));
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->statusLabels[0]->text(), QString("Stopped"), 3000);
    QVERIFY(!w->ui->startButtons[0]->isHidden());
}

void ServicesTest::scriptsAreUsedAndQuoted()
{
    // A package folder name with characters a shell would act on is never run (unsafe
    // name); a safe one runs its scripts quoted, with the descriptor's commands ignored.
    writeDaemonPackage("fx-1.0", {{"commands", QJsonObject{{"mac", "echo ignored > \"" + root->file("/ignored") + "\""}}},
                                  {"stop_commands", QJsonObject{{"mac", "true"}}}});
    const QString dir = root->file("/apps/fx-1.0");
    testsupport::writeScript(root->file("/packages/fx-1.0/start.sh"),
                             QString("#!/bin/bash\n\"%1/fx-1.0-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fx-1.0.pid\"\n")
                                 .arg(dir).toUtf8());
    testsupport::writeScript(root->file("/packages/fx-1.0/stop.sh"),
                             QString("#!/bin/bash\nkill $(cat \"%1/run/fx-1.0.pid\")\n").arg(dir).toUtf8());
    root->writeRegistry({{"1", app("1", "fx-1.0", "service", "daemon", "1.0", "1", "Fx")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->appStart(0, "Started");
    QVERIFY(processAlive(pidOf("fx-1.0")));
    QVERIFY(!QFileInfo::exists(root->file("/ignored")));
    // The path of the script is one quoted word in the shell's second argument, so a folder with a
    // space or quote in its path still names one file.
    QCOMPARE(w->startProcesses[0]->arguments().value(1), kestu::shellQuote(root->file("/packages/fx-1.0/start.sh")));

    Kestu::pwd.clear();  // stop.sh needs no password
    const qint64 pid = pidOf("fx-1.0");
    w->appStop(0, "Stopped");
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fx Stopped"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QString("/proc/%1").arg(pid)) || !processAlive(pid), 3000);
    // With no password known, an empty list shows that neither the start nor the stop put a
    // question.
    QVERIFY(boxes->seen.isEmpty());
}

void ServicesTest::unsafeRowNameRunsNothing()
{
    // A row whose folder name is no plain folder name is refused where the click enters:
    // no command, script or password question follows for a start, stop or restart.
    const QString name = "fx;1";
    const QString marker = root->file("/ran");
    auto touching = [&](const QString &what) {
        return QJsonObject{{"mac", ": {$KESTU_PASS}; touch \"" + marker + "." + what + "\""}};
    };
    root->writeJson("/packages/" + name + "/info.json",
                    {{"type", "service"}, {"quorname", name}, {"process", QJsonArray{"fx-d"}},
                     {"commands", touching("start")}, {"restart_commands", touching("restart")},
                     {"stop_commands", touching("stop")}});
    testsupport::writeScript(root->file("/packages/" + name + "/start.sh"), "#!/bin/bash\ntouch \"$0.ran\"\n");
    testsupport::writeScript(root->file("/packages/" + name + "/stop.sh"), "#!/bin/bash\ntouch \"$0.ran\"\n");
    root->writeRegistry({{"1", app("1", name, "service", "daemon", "1.0", "1", "Fx")}});
    QScopedPointer<Kestu> w(makeWindow());
    QCOMPARE(w->ui->appNames, QVector<QString>{name});
    Kestu::pwd.clear();
    QFile::remove(root->file("/kestu/data/psd"));
    int dialogs = 0;
    boxes->dialogHandler = [&](QDialog *) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    kestu::timing::restartPauseMs = 300;
    w->ui->textEdit->clear();
    w->appStart(0, "Started");
    // As for a package without a start command.
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Something went wrong.Please restart KESTU"));
    w->ui->textEdit->clear();
    w->execApp(QString(), 0, "Started");
    w->appStop(0, "Stopped");
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    QCOMPARE(w->ui->textEdit->toPlainText(), QString());
    QCOMPARE(dialogs, 0);
    QVERIFY(w->startProcesses[0]->program().isEmpty());
    QVERIFY(w->stopProcesses[0]->program().isEmpty());
    QVERIFY(testsupport::waitfor::childrenEnded());
    for (const QString &file : {marker + ".start", marker + ".restart", marker + ".stop",
                                root->file("/packages/" + name + "/start.sh.ran"),
                                root->file("/packages/" + name + "/stop.sh.ran")})
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
}

void ServicesTest::noStartCommand()
{
    root->writeJson("/packages/web/info.json", {{"type", "service"}});
    testsupport::writeScript(root->file("/packages/web/start.sh"), "#!/bin/bash\ntouch \"$0.ran\"\n");
    root->writeJson("/packages/php82/info.json", {{"type", "app"}});
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "1", "1", "Web")},
                         {"2", app("2", "php82", "app", "php", "8.2", "1", "PHP")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->ui->textEdit->clear();
    w->appStart(0, "Started");
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Something went wrong.Please restart KESTU"));
    QVERIFY(testsupport::waitfor::childrenEnded());  // the script would be a program of its own
    QVERIFY(!QFileInfo::exists(root->file("/packages/web/start.sh.ran")));
    w->ui->textEdit->clear();
    w->appStart(1, "Started");  // a PHP build has no service of its own
    QCOMPARE(w->ui->textEdit->toPlainText(), QString());
}

void ServicesTest::noPasswordAsksAndStartsNothing()
{
    // The command takes the password, so the start waits for it.
    const QString dir = root->file("/apps/fixd");
    // The daemon does not use the password; the colon takes the placeholder as its argument, which
    // is enough to make the start depend on it.
    writeDaemonPackage("fixd", {{"commands", QJsonObject{{"mac", QString(": {$KESTU_PASS}; \"%1/fixd-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fixd.pid\"").arg(dir)}}}});
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    Kestu::pwd.clear();
    QFile::remove(root->file("/kestu/data/psd"));
    int dialogs = 0;
    // The handler stands for the user: it sets the password and accepts. The start that asked is
    // still not carried out, which the missing pid file shows.
    boxes->dialogHandler = [&](QDialog *) {
        ++dialogs;
        Kestu::pwd = "given";  // as the dialog does on a verified OK
        return int(QDialog::Accepted);
    };
    w->appStart(0, "Started");
    QCOMPARE(dialogs, 1);
    QVERIFY(!QFileInfo::exists(root->file("/apps/fixd/run/fixd.pid")));
    w->appStart(0, "Started");  // the second click starts it
    QVERIFY(processAlive(pidOf("fixd")));
    // Still 1: the password given the first time is used and not asked for again.
    QCOMPARE(dialogs, 1);
}

void ServicesTest::commandWithoutPasswordNeedsNone()
{
    // Neither the placeholder nor sudo: start and stop run while no password is known,
    // for example on a machine without sudo.
    writeDaemonPackage("fixd");
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    Kestu::pwd.clear();
    QFile::remove(root->file("/kestu/data/psd"));
    // Boxes shown while the window started up must not count against the start and stop.
    boxes->seen.clear();
    w->appStart(0, "Started");
    const qint64 pid = pidOf("fixd");
    QVERIFY(processAlive(pid));
    w->appStop(0, "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 3000);
    QVERIFY(boxes->seen.isEmpty());
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Stopped"));
}

void ServicesTest::pidFileStopUsesSudoWithPasswordOnStdin()
{
    // A stand-in sudo records its arguments and what it reads, then runs the command.
    const QString bin = root->file("/bin");
    testsupport::writeScript(bin + "/sudo", QString("#!/bin/bash\necho \"$@\" >> \"%1/sudo.args\"\n"
                                                    "IFS= read -r pw; echo \"$pw\" >> \"%1/sudo.stdin\"\n"
                                                    "shift; exec \"$@\"\n").arg(bin).toUtf8());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    writeDaemonPackage("fixd", {{"commands", QJsonObject{{"mac", QString("sudo true; \"%1/fixd-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fixd.pid\"").arg(root->file("/apps/fixd"))}}}});
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->appStart(0, "Started");
    const qint64 pid = pidOf("fixd");
    QVERIFY(processAlive(pid));
    // The "sudo true" of the start has been recorded too; without this the files would hold the
    // lines of two calls.
    QFile::remove(bin + "/sudo.args");
    QFile::remove(bin + "/sudo.stdin");
    w->appStop(0, "Stopped");
    // The script writes sudo.args before sudo.stdin, so once the password line is there the
    // arguments can be compared without a further wait. The line end is the one echo adds.
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(bin + "/sudo.stdin"), Kestu::pwd + "\n", 3000);
    qputenv("PATH", oldPath);
    // -S makes sudo read the password from its standard input, so the arguments carry just the
    // command and the pid.
    QCOMPARE(Kestu::readFile(bin + "/sudo.args"), QString("-S kill %1\n").arg(pid));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 3000);
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Stopped"));

    // A missing pid file: nothing signalled or polled, and the log says why.
    QFile::remove(root->file("/apps/fixd/run/fixd.pid"));
    w->ui->textEdit->clear();
    // A text the panel does not set by itself: any status written by the stop would replace it.
    w->ui->statusLabels[0]->setText("x");
    w->appStop(0, "Stopped");
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("x"));
    QCOMPARE(w->ui->textEdit->toPlainText(),
             "Fix Daemon was not stopped: its pid file " + root->file("/apps/fixd/run/fixd.pid") + " cannot be read");
}

void ServicesTest::pidFileStopWithoutPassword_data()
{
    QTest::addColumn<bool>("administrator");  // the panel runs as the administrator
    QTest::addColumn<QString>("sudoArgs");    // what sudo was asked, %1 the pid
    // Nothing is expected in the sudo log, as the administrator can signal the process directly.
    QTest::newRow("as the administrator") << true << "";
    // Two "-n true" calls that find out whether sudo would ask, then the kill itself. The texts
    // are compared whole, so a change in the number of these calls fails here.
    QTest::newRow("sudo needs no password") << false << "-n true\n-n true\n-n kill %1\n";
}

void ServicesTest::pidFileStopWithoutPassword()
{
    QFETCH(bool, administrator);
    QFETCH(QString, sudoArgs);
    StandInSudo sudo(root->file("/bin"));
    root->write("/bin/nopasswd", "");
    qint64 pid = 0;
    QScopedPointer<Kestu> w(windowWithSudoDaemon(&pid));
    QVERIFY(processAlive(pid));
    QFile::remove(sudo.bin + "/sudo.args");
    QFile::remove(sudo.bin + "/sudo.stdin");
    kestu::platform::setRunsAsAdministratorOverride(administrator ? 1 : 0);
    w->appStop(0, "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 3000);
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Stopped"));
    QVERIFY(boxes->seen.isEmpty());  // nobody was asked
    QCOMPARE(sudo.args(), sudoArgs.arg(pid));
    QVERIFY(!QFileInfo::exists(sudo.bin + "/sudo.stdin"));
}

void ServicesTest::stopsThatNeedThePasswordSaySo_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("given");  // the dialog gives the password
    QTest::newRow("stop all") << "stop all" << false;
    QTest::newRow("rebuild") << "rebuild" << false;
    QTest::newRow("quit") << "quit" << false;
    QTest::newRow("stop all, password given") << "stop all" << true;
}

// Kept outside the test because exitProcess is a plain function pointer: a lambda converts to one
// just when it captures nothing, so it cannot count in a local variable.
static int exitsSeen = 0;

void ServicesTest::stopsThatNeedThePasswordSaySo()
{
    // sudo asks for a password and none is known: a stop of many asks once, and says
    // which service it left running.
    QFETCH(QString, path);
    QFETCH(bool, given);
    StandInSudo sudo(root->file("/bin"));
    qint64 pid = 0;
    QScopedPointer<Kestu> w(windowWithSudoDaemon(&pid));
    QVERIFY(processAlive(pid));
    kestu::platform::setRunsAsAdministratorOverride(0);
    boxes->dialogHandler = [&](QDialog *) {
        if (!given)
            return int(QDialog::Rejected);
        Kestu::pwd = "given";
        return int(QDialog::Accepted);
    };
    void (*realExit)(int) = Kestu::exitProcess;
    exitsSeen = 0;
    Kestu::exitProcess = [](int) { ++exitsSeen; };
    if (path == "stop all")
        w->stopaction();
    else if (path == "rebuild")
        w->rebuildWindow();
    else
        QVERIFY(QMetaObject::invokeMethod(w.data(), "kestuClose", Qt::DirectConnection));
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the stops did not end within 10 s");
    Kestu::exitProcess = realExit;
    QCOMPARE(exitsSeen, path == "quit" ? 1 : 0);
    int dialogs = 0;
    for (const testsupport::BoxRecord &b : boxes->seen)
        dialogs += b.className == "macpass";
    QCOMPARE(dialogs, 1);
    const QString line = "Fix Daemon was not stopped: the administrator password is needed";
    if (given) {
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 3000);
        QVERIFY(!w->ui->textEdit->toPlainText().contains(line));
        QVERIFY(sudo.args().contains(QString("-S kill %1").arg(pid)));
    } else {
        QVERIFY2(w->ui->textEdit->toPlainText().split('\n').contains(line), qPrintable(w->ui->textEdit->toPlainText()));
        QVERIFY(testsupport::waitfor::childrenEnded({pid}));  // a kill would be a program of its own
        QVERIFY(processAlive(pid));
        QVERIFY(!sudo.args().contains("kill"));
    }
}

void ServicesTest::pidFileStopSignalsOnlyItsOwnProcess_data()
{
    QTest::addColumn<QString>("holder");  // what the pid file names
    // The whole message is compared, so each row fixes the reason given as well as the fact that
    // nothing was signalled.
    QTest::addColumn<QString>("reason");  // the end of the log line, %1 the pid, %2 the pid file
    QTest::newRow("an ended process") << "ended" << "process %1 from %2 is not running";
    QTest::newRow("another program") << "other" << "process %1 from %2 is \"sleep\", not \"fixd-d\"";
    QTest::newRow("the panel itself") << "self" << "its pid file %2 names process %1, which is never signalled";
    QTest::newRow("init") << "init" << "its pid file %2 names process %1, which is never signalled";
    QTest::newRow("no id") << "junk" << "its pid file %2 holds no process id";
}

void ServicesTest::pidFileStopSignalsOnlyItsOwnProcess()
{
    QFETCH(QString, holder);
    QFETCH(QString, reason);
    // A stand-in kill records whatever it is asked to signal.
    const QString bin = root->file("/bin");
    testsupport::writeScript(bin + "/kill", QString("#!/bin/sh\necho \"$@\" >> \"%1/kill.args\"\n").arg(bin).toUtf8());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    writeDaemonPackage("fixd");
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());

    QProcess other;
    qint64 pid = 0;
    if (holder == "other" || holder == "ended") {
        other.start("sleep", {"300"});
        QVERIFY(other.waitForStarted(5000));
        pid = other.processId();
        if (holder == "ended") {
            other.kill();
            QVERIFY(other.waitForFinished(5000));
        }
    } else if (holder == "self") {
        pid = ::getpid();
    } else if (holder == "init") {
        pid = 1;
    }
    const QString pidFile = root->file("/apps/fixd/run/fixd.pid");
    root->write("/apps/fixd/run/fixd.pid", holder == "junk" ? "12 34\n" : QByteArray::number(pid) + "\n");
    w->ui->textEdit->clear();
    w->appStop(0, "Stopped");
    QVERIFY(testsupport::waitfor::childrenEnded({pid}));  // a kill would be a program of its own
    qputenv("PATH", oldPath);
    QVERIFY(!QFileInfo::exists(bin + "/kill.args"));
    if (holder == "other")
        QVERIFY(other.state() == QProcess::Running);
    reason.replace("%1", QString::number(pid)).replace("%2", pidFile);
    QCOMPARE(w->ui->textEdit->toPlainText(), "Fix Daemon was not stopped: " + reason);
    other.kill();
    other.waitForFinished(5000);
}

void ServicesTest::failedStartEndsItsPoll()
{
    // The command fails at once; the poll would otherwise go on for a very long time.
    root->writeJson("/packages/bad/info.json",
                    {{"type", "service"}, {"process", QJsonArray{"never-there"}}, {"pid", "/bad/p.pid"},
                     {"commands", QJsonObject{{"mac", "echo 'checking the configuration' >&2; "
                                                      "echo 'bad.conf line 3: unknown directive' >&2; exit 1"}}}});
    root->writeRegistry({{"1", app("1", "bad", "service", "x", "1", "1", "Bad Server")}});
    QScopedPointer<Kestu> w(makeWindow());
    // So many rounds that a poll which misses the end of the command would not finish in any
    // useful time; appStart() coming back is part of the test.
    kestu::timing::pollRounds = 1000000;
    w->ui->textEdit->clear();
    w->appStart(0, "Started");
    kestu::timing::pollRounds = 151;
    // The command writes two lines to its error output, and the log takes the last one, which
    // names the cause.
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Bad Server could not be started: bad.conf line 3: unknown directive"));
    QCOMPARE(w->ui->statusLabels[0]->text(), QString("Stopped"));
    QVERIFY(w->statusTimer->isActive());
}

void ServicesTest::secondClickWhileStartingDoesNothing()
{
    // The process comes up a moment after the command: the switch is clicked again meanwhile.
    const QString dir = root->file("/apps/fixd");
    const QString calls = root->file("/calls");
    // Each run of the command adds a "start" line to the calls file, so the file counts the runs.
    // The sleep of 0.3 seconds keeps the process away long enough for clicks in between.
    writeDaemonPackage("fixd", {{"commands", QJsonObject{{"mac", QString("echo start >> \"%2\"; sleep 0.3; \"%1/fixd-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fixd.pid\"").arg(dir, calls)}}}});
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->ui->textEdit->clear();
    int clicks = 0;
    QTimer again;
    connect(&again, &QTimer::timeout, [&]() {
        // The timer fires every 20 ms, so three clicks fit into about 60 ms of the 300 ms gap.
        // Later ticks still raise the counter but no longer click.
        if (clicks++ < 3)
            w->ui->startButtons[0]->click();
    });
    again.start(20);
    // This call handles events while it waits for the process, which is how the timer's clicks get
    // in before it returns.
    w->ui->startButtons[0]->click();
    again.stop();
    // Shows that the further clicks did happen; without it a start that blocks the event loop
    // would pass too.
    QVERIFY(clicks >= 3);
    QVERIFY(processAlive(pidOf("fixd")));
    QCOMPARE(Kestu::readFile(calls), QString("start\n"));
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Fix Daemon Started"));
}

void ServicesTest::restartOfPhpBuildOpensEditor()
{
    root->writeJson("/packages/php82/info.json", {{"type", "app"}, {"extension_path", "x"}});
    root->writeRegistry({{"1", app("1", "php82", "app", "php", "8.2", "1", "PHP 8.2")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    const auto editors = w->findChildren<extension *>();
    QCOMPARE(editors.size(), 1);
    QCOMPARE(editors[0]->appName(), QString("php82"));
    QCOMPARE(editors[0]->windowModality(), Qt::WindowModal);
}

void ServicesTest::restartStopsThenStarts()
{
    writeDaemonPackage("fixd");
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    w->appStart(0, "Started");
    const qint64 first = pidOf("fixd");
    kestu::timing::restartPauseMs = 300;
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    const qint64 second = pidOf("fixd");
    QVERIFY(second != first);
    QVERIFY(processAlive(second));
    QVERIFY(w->ui->textEdit->toPlainText().endsWith("Fix Daemon Restarted"));

    // Stopped, its pid file gone: simply started again, with no failed stop reported.
    QVERIFY(kill(pid_t(second), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(second), 3000);
    QFile::remove(root->file("/apps/fixd/run/fixd.pid"));
    w->ui->textEdit->clear();
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    QTRY_VERIFY_WITH_TIMEOUT(processAlive(pidOf("fixd")), 3000);
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Fix Daemon Restarted"));

    // Service mode starts nothing, so nothing is reported as restarted.
    kesstart::_writeSettings("KEServices", "true");
    w->ui->textEdit->clear();
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    QVERIFY(!w->ui->textEdit->toPlainText().contains("Restarted"));
    kesstart::_writeSettings("KEServices", "false");
}

void ServicesTest::serviceModeLeavesNoFileBehind()
{
    // Its access test reads the panel's own settings; nothing appears in the working folder.
    writeDaemonPackage("fixd");
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    QScopedPointer<Kestu> w(makeWindow());
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    kesstart::_writeSettings("KEServices", "true");
    const QString written = Kestu::readFile(kesstart::settingsFilePath());
    w->ui->textEdit->clear();
    w->appStart(0, "Started");
    w->restartApp(0);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "the restart did not end within 10 s");
    QDir::setCurrent(before);
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(Kestu::readFile(kesstart::settingsFilePath()), written);  // read, not rewritten
    // Access granted: service mode has no command here, so nothing starts.
    QCOMPARE(w->ui->textEdit->toPlainText(), QString("Something went wrong.Please restart KESTU"));
    QVERIFY(!QFileInfo::exists(root->file("/apps/fixd/run/fixd.pid")));
    kesstart::_writeSettings("KEServices", "false");
}

void ServicesTest::rebuildDuringPollLeavesRowsAlone()
{
    // A start command that never brings the process up keeps the poll going; a rebuild
    // inside it must not let the poll write to the deleted rows.
    root->writeJson("/packages/slow/info.json", {{"type", "service"}, {"process", QJsonArray{"never-there"}},
                                                 {"pid", "/slow/p.pid"}, {"commands", QJsonObject{{"mac", "true"}}}});
    root->writeRegistry({{"1", app("1", "slow", "service", "x", "1", "1", "Slow")}});
    QScopedPointer<Kestu> w(makeWindow());
    // Enough rounds for the poll to be still going when the timer fires after 50 ms.
    kestu::timing::pollRounds = 1000;
    // Runs inside appStart(), when its poll handles events. With the window as context object, the
    // timer is dropped if the window goes first.
    QTimer::singleShot(50, w.data(), [&]() {
        w->deleteProcesses();
        w->ui->clearRows();
    });
    w->appStart(0, "Started");  // returns once the rows are gone
    // The regular status check has to be on again even though the poll was cut short.
    QVERIFY(w->statusTimer->isActive());
    kestu::timing::pollRounds = 151;
}

QTEST_MAIN(ServicesTest)
#include "test_services.moc"
