// The quit confirmation with its countdown, the "Close" setting, and the start-up
// system check. The exit is replaced, so a quit is seen without the test dying.
#include "widgets/modal.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "platform/platform.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

using testsupport::app;

namespace {
int exitCalls = 0;
int exitCode = -1;
QStringList callsAtExit;
QString callsFile;
QString stateDir;

QStringList readCalls()
{
    QFile f(callsFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The quit stops the services as steps, then exits: true once the exit came.
bool exitCame(int limitMs = 10000)
{
    return QTest::qWaitFor([] { return exitCalls > 0; }, limitMs);
}

const QString quitText = "Are you sure you want to quit KESTU ?\nKESTU will close after %1 seconds.";

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};
}  // namespace

class QuitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { realExit = Kestu::exitProcess; }
    void init();
    void cleanup();
    void asksWithCountdown_data();
    void asksWithCountdown();
    void countdownEndQuits();
    void secondRequestDoesNotStack();
    void closeSettingQuitsAtOnce_data();
    void closeSettingQuitsAtOnce();
    void quitWhileStartingStopsWhatStarts();
    void systemCheck_data();
    void systemCheck();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<Kestu> w;
    QScopedPointer<testsupport::StandInProcesses> procs;
    void (*realExit)(int) = nullptr;
    QList<SeenBox> seen;
    // Runs for every box instead of exec(); returns the box's result.
    std::function<int(QMessageBox *)> onBox;

    void makeWindow()
    {
        // One stand-in service whose stop command is logged and removes its process.
        const QString proc = stateDir + "/webd";
        root->writeJson("/packages/web/info.json",
                        QJsonObject{{"type", "service"},
                                    {"quorname", "web"},
                                    {"process", QJsonArray{"webd"}},
                                    {"pid", "/web/run.pid"},
                                    {"commands", QJsonObject{{"mac", "touch \"" + proc + "\""}}},
                                    {"stop_commands", QJsonObject{{"mac", "echo stop web >> \"" + callsFile
                                                                              + "\"; rm -f \"" + proc + "\""}}}});
        root->write("/apps/web/run.pid", QByteArray::number(testsupport::StandInProcesses::pidOf("webd")) + "\n");
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
        root->offline();
        w.reset(testsupport::startUp(new Kestu));
        Kestu::pwd = "pw";
        w->show();
        seen.clear();
    }

    void setRunning(bool running)
    {
        QFile f(stateDir + "/webd");
        if (running)
            f.open(QIODevice::WriteOnly);
        else
            f.remove();
    }

    // Lets the countdown run until the box is closed by it (or the limit passes).
    static int waitForCountdown(QMessageBox *box, int limitMs)
    {
        box->show();
        QSignalSpy closed(box, &QDialog::finished);
        if (box->isVisible())
            closed.wait(limitMs);
        return box->isVisible() ? -1 : box->result();
    }
};

void QuitTest::init()
{
    testsupport::useFastTimings();
    Kestu::quitTickMs = 40;
    root.reset(new testsupport::TempRoot);
    callsFile = root->file("/calls");
    stateDir = root->file("/state");
    procs.reset(new testsupport::StandInProcesses(stateDir));
    processList.clear();
    processName.clear();
    exitCalls = 0;
    exitCode = -1;
    callsAtExit.clear();
    Kestu::exitProcess = [](int code) {
        ++exitCalls;
        exitCode = code;
        callsAtExit = readCalls();
    };
    onBox = nullptr;
    kestu::modal::setHandler([this](QDialog *dialog) -> int {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return QDialog::Rejected;
        SeenBox s{box->windowTitle(), box->text(), box->icon(), box->standardButtons(), QMessageBox::NoButton};
        if (QPushButton *d = box->defaultButton())
            s.defaultButton = box->standardButton(d);
        seen.append(s);
        return onBox ? onBox(box) : int(QMessageBox::Cancel);
    });
}

void QuitTest::cleanup()
{
    w.reset();
    Kestu::exitProcess = realExit;
    Kestu::quitTickMs = 1000;
    procs.reset();
    kestu::platform::setSystemVersionOverride(QString());
    kestu::modal::setHandler({});
    root.reset();
}

void QuitTest::asksWithCountdown_data()
{
    QTest::addColumn<QString>("close");   // the "Close" setting; "-" leaves it missing
    QTest::addColumn<QString>("answer");  // button pressed; empty: the box is dismissed otherwise
    QTest::addColumn<bool>("quits");
    QTest::newRow("missing, No") << "-" << "No" << false;
    QTest::newRow("True is not true, No") << "True" << "No" << false;
    QTest::newRow("false, Yes") << "false" << "Yes" << true;
    QTest::newRow("other result") << "false" << "" << false;
}

void QuitTest::asksWithCountdown()
{
    QFETCH(QString, close);
    QFETCH(QString, answer);
    QFETCH(bool, quits);
    makeWindow();
    if (close != "-")
        kesstart::_writeSettings("Close", close);
    w->showMinimized();
    setRunning(true);

    bool timersRanInBox = false;
    QDeadlineTimer quitDue;  // when the box's countdown would quit
    onBox = [&](QMessageBox *box) {
        if (w->quitTimer)
            quitDue.setRemainingTime(w->quitTimer->remainingTime());
        timersRanInBox = w->quitBox == box && w->quitTimer && w->quitTimer->isActive() && w->countdownTimer
                         && w->countdownTimer->isActive() && w->countdownTimer->interval() == Kestu::quitTickMs;
        if (answer.isEmpty())
            return int(QMessageBox::Cancel);
        kestu::modal::pressButton(box, answer);
        return box->result();
    };
    w->on_pushButton_3_clicked();

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QString());
    QCOMPARE(seen[0].text, quitText.arg(10));
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    QCOMPARE(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(seen[0].defaultButton, QMessageBox::No);
    QVERIFY(timersRanInBox);
    // Whatever the answer, no countdown is left behind.
    QVERIFY(!w->quitTimer);
    QVERIFY(!w->countdownTimer);

    if (quits) {
        QVERIFY2(exitCame(), "the quit did not exit within 10 s");
        QCOMPARE(exitCode, 1);
        QCOMPARE(callsAtExit, QStringList{"stop web"});
        return;
    }
    QCOMPARE(exitCalls, 0);
    QCOMPARE(w->isMinimized(), answer != "No");  // No brings the window back
    testsupport::waitfor::pastTick(int(quitDue.remainingTime()));  // past the countdown: nothing quits
    QCOMPARE(exitCalls, 0);
    QVERIFY(readCalls().isEmpty());

    // A later request starts a fresh countdown from 10.
    onBox = [&](QMessageBox *box) {
        kestu::modal::pressButton(box, "No");
        return box->result();
    };
    // Time passes, so a countdown that went on would no longer read 10.
    testsupport::waitfor::pastTick(3 * Kestu::quitTickMs);
    w->on_pushButton_3_clicked();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].text, quitText.arg(10));
    QCOMPARE(exitCalls, 0);
}

void QuitTest::countdownEndQuits()
{
    makeWindow();
    setRunning(true);
    QStringList ticks;
    int result = -1;
    onBox = [&](QMessageBox *box) {
        connect(w->countdownTimer, &QTimer::timeout, box, [&ticks, box]() { ticks << box->text(); });
        result = waitForCountdown(box, 40 * Kestu::quitTickMs);
        return result;
    };
    w->on_pushButton_3_clicked();

    QVERIFY2(exitCame(), "the countdown's quit did not exit within 10 s");
    QCOMPARE(exitCalls, 1);
    QCOMPARE(exitCode, 1);
    QCOMPARE(callsAtExit, QStringList{"stop web"});  // services stopped before the exit
    QCOMPARE(result, int(QMessageBox::NoButton));   // closed by the countdown, not answered
    QVERIFY(!w->quitTimer);
    QVERIFY(!w->countdownTimer);
    // One text per tick, from 9 down to 0, the quit coming after the last.
    QVERIFY2(ticks.size() >= 5, qPrintable(ticks.join(" | ")));
    QCOMPARE(ticks.first(), quitText.arg(9));
    QCOMPARE(ticks.last(), quitText.arg(0));
    for (int i = 1; i < ticks.size(); ++i)
        QVERIFY2(ticks[i] != ticks[i - 1], qPrintable(ticks.join(" | ")));
    testsupport::waitfor::pastTick(Kestu::quitTickMs);  // the countdown's next tick
    QCOMPARE(exitCalls, 1);  // the countdown quits once
}

void QuitTest::secondRequestDoesNotStack()
{
    makeWindow();
    int inBox = 0;
    QDeadlineTimer quitDue;  // when the first box's countdown would quit
    onBox = [&](QMessageBox *box) {
        if (++inBox == 1) {
            if (w->quitTimer)
                quitDue.setRemainingTime(w->quitTimer->remainingTime());
            // Title-bar close and a second quit request while the question is open.
            w->close();
            w->on_pushButton_3_clicked();
            QSignalSpy ticks(w->countdownTimer, &QTimer::timeout);  // three ticks under the open box
            while (ticks.size() < 3 && ticks.wait(5000)) {
            }
        }
        kestu::modal::pressButton(box, "No");
        return box->result();
    };
    w->close();  // the title-bar close asks too
    QCOMPARE(inBox, 1);
    QCOMPARE(seen.size(), 1);
    QVERIFY(w->isVisible());  // the window never closes by itself
    testsupport::waitfor::pastTick(int(quitDue.remainingTime()));
    QCOMPARE(exitCalls, 0);  // the first box's countdown did not go on behind a second one
}

void QuitTest::closeSettingQuitsAtOnce_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("close button") << "button";
    QTest::newRow("tray") << "tray";
    QTest::newRow("title bar") << "window";
}

void QuitTest::closeSettingQuitsAtOnce()
{
    QFETCH(QString, from);
    makeWindow();
    setRunning(true);
    kesstart::_writeSettings("Close", "true");
    if (from == "button")
        w->ui->pushButton_3->click();
    else if (from == "tray")
        QVERIFY(QMetaObject::invokeMethod(w.data(), "quitFromTray", Qt::DirectConnection));
    else
        w->close();
    QCOMPARE(seen.size(), 0);
    QVERIFY2(exitCame(), "the quit did not exit within 10 s");
    QCOMPARE(exitCalls, 1);
    QCOMPARE(exitCode, 1);
    QCOMPARE(callsAtExit, QStringList{"stop web"});
}

void QuitTest::quitWhileStartingStopsWhatStarts()
{
    // The start command brings its process up a moment after it was given.
    makeWindow();
    const QString proc = stateDir + "/webd";
    QJsonObject d = Kestu::getJsonObject(root->file("/packages/web/info.json"));
    d["commands"] = QJsonObject{{"mac", "sleep 0.3; touch \"" + proc + "\""}};
    root->writeJson("/packages/web/info.json", d);
    kesstart::_writeSettings("Close", "true");
    kestu::timing::pollRounds = 100000;
    static bool upAtExit;
    upAtExit = true;
    Kestu::exitProcess = [](int code) {
        ++exitCalls;
        exitCode = code;
        callsAtExit = readCalls();
        upAtExit = QFileInfo::exists(stateDir + "/webd");
    };
    testsupport::waitfor::adoptDetached();  // the start command, however it is run
    QTimer::singleShot(30, w.data(), [this]() { w->ui->pushButton_3->click(); });
    w->appStart(0, "Started");
    QVERIFY2(exitCame(), "the quit did not exit within 10 s");
    kestu::timing::pollRounds = 151;
    QCOMPARE(exitCalls, 1);
    QCOMPARE(callsAtExit, QStringList{"stop web"});
    QVERIFY(!upAtExit);
    QVERIFY(testsupport::waitfor::childrenEnded());
    QVERIFY(!QFileInfo::exists(proc));  // nothing came up after the end
}

void QuitTest::systemCheck_data()
{
    QTest::addColumn<QString>("version");  // empty: the real system (no minimum here)
    QTest::addColumn<QString>("shown");    // the version in the message; empty: passes
    QTest::newRow("10.14.6") << "10.14.6" << "10.14.6";
    QTest::newRow("10.14 gets .0") << "10.14" << "10.14.0";
    QTest::newRow("9.9.9") << "9.9.9" << "9.9.9";
    QTest::newRow("unreadable") << "unknown" << "unknown.0";
    QTest::newRow("10.15 reads as 10.15.0") << "10.15" << "";
    QTest::newRow("10.15.0") << "10.15.0" << "";
    QTest::newRow("11.2.3") << "11.2.3" << "";
    QTest::newRow("14") << "14" << "";
    QTest::newRow("this system") << "" << "";
}

void QuitTest::systemCheck()
{
    QFETCH(QString, version);
    QFETCH(QString, shown);
    makeWindow();  // its own start-up check runs on this system and passes
    QCOMPARE(seen.size(), 0);
    QCOMPARE(exitCalls, 0);
    kestu::platform::setSystemVersionOverride(version);
    w->is_os_supported();
    if (shown.isEmpty()) {
        QCOMPARE(seen.size(), 0);
        QCOMPARE(exitCalls, 0);
        return;
    }
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QString("Error"));
    QCOMPARE(seen[0].text, "KESTU " + QString(kestu::programVersion()) + " is not supported on your OS.\n\n macOS version: "
                               + shown);
    QCOMPARE(seen[0].text.left(10), QString("KESTU 4.4 "));
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(exitCalls, 1);
    QCOMPARE(exitCode, 1);
}

QTEST_MAIN(QuitTest)
#include "test_quit.moc"
