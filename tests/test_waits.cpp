// The waits that serve events: they sleep between events, and return at once when there is
// nothing to wait; and when a tick of the main window's wait loop ends it.
#include "common/timing.h"
#include "common/waits.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <ctime>

// Measures the event-serving waits by wall time, by processor time and by whether timers fire
// inside them, and checks the tick rule as a plain function of count, flag and limit.
class WaitsTest : public QObject
{
    Q_OBJECT
private slots:
    void waitsServeEventsWithoutSpinning();
    void nonPositiveWaitsReturnAtOnce();
    void waitTickRule_data();
    void waitTickRule();
};

void WaitsTest::waitsServeEventsWithoutSpinning()
{
    int fired = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++fired; });
    tick.start(20);
    QElapsedTimer wall;
    wall.start();
    // clock() counts processor time, not wall time: a wait that sleeps for 300 ms uses little of
    // it, while a busy loop would use about 300 ms and break the 150 ms limit.
    const clock_t cpu0 = clock();
    kestu::waitMs(300);
    const double cpuMs = double(clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    QVERIFY(wall.elapsed() >= 295);
    // A 20 ms timer could fire about 15 times in 300 ms; asking for 5 leaves room for a loaded
    // machine.
    QVERIFY2(fired >= 5, "timer ticks are served inside the wait");
    QVERIFY2(cpuMs < 150, qPrintable(QString("wait used %1 ms of CPU").arg(cpuMs)));

    const int saved = kestu::timing::secondsScale;
    // The scale is the length of one second in milliseconds, so waitSeconds(2) lasts about 2 * 50
    // = 100 ms.
    kestu::timing::secondsScale = 50;
    wall.restart();
    kestu::waitSeconds(2);
    QVERIFY(wall.elapsed() >= 95);
    kestu::timing::secondsScale = saved;
}

void WaitsTest::nonPositiveWaitsReturnAtOnce()
{
    bool served = false;
    // A zero timer fires on the next pass through the event loop, so the flag shows whether either
    // wait entered one.
    QTimer::singleShot(0, [&] { served = true; });
    kestu::waitSeconds(0);
    kestu::waitMs(-5);
    QVERIFY(!served);
    QCoreApplication::processEvents();
    QVERIFY(served);
}

void WaitsTest::waitTickRule_data()
{
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("ends");
    QTest::newRow("flag clear ends at first tick") << 0 << false << true;
    QTest::newRow("flag set goes on") << 0 << true << false;
    // The count leaves out the current tick: 58 before makes this the 59th, and 59 before makes it
    // the 60th, which reaches the limit of 60.
    QTest::newRow("59th tick still waits") << 58 << true << false;
    QTest::newRow("60th tick ends") << 59 << true << true;
    QTest::newRow("a tick past the limit ends") << 75 << true << true;
}

void WaitsTest::waitTickRule()
{
    QFETCH(int, ticksBefore);
    QFETCH(bool, flag);
    QFETCH(bool, ends);
    QCOMPARE(kestu::waitTickEnds(ticksBefore, flag, 60), ends);
}

QTEST_MAIN(WaitsTest)
#include "test_waits.moc"
