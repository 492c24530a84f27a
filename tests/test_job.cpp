// The job shape and its helpers: a job ends once, however it is stopped; a pool task's
// result reaches its receiver on the GUI thread, or nobody once the receiver is gone; the
// relay's calls run on the target's thread, the newest one only, and none after detach.
#include "common/job.h"
#include "waitfor.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A job whose one step is a pool task that runs until released or cancelled.
class PoolJob : public kestu::Job
{
    Q_OBJECT
public:
    using kestu::Job::Job;
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic_bool> taskSawCancel = std::make_shared<std::atomic_bool>(false);
    int stops = 0;
    bool endAtStart = false;

protected:
    void run() override
    {
        if (endAtStart) {
            finish(kestu::JobOutcome::failed(QStringLiteral("refused")));
            return;
        }
        const Flag cancel = cancelFlag;
        auto gate = release;
        auto saw = taskSawCancel;
        const std::shared_ptr<kestu::Relay> toJob = relay;
        PoolJob *self = this;
        runTask(
            [cancel, gate, saw, toJob, self]() {
                for (int step = 1; step <= 3; ++step) {
                    toJob->post([self, step]() { emit self->progress(QStringLiteral("step"), step, 3); });
                    while (!gate->tryAcquire(1, 5))
                        if (cancel->load()) {
                            saw->store(true);
                            return false;
                        }
                }
                return true;
            },
            [this](bool whole) {
                finish(whole ? kestu::JobOutcome::done() : kestu::JobOutcome::cancelledWith(QStringLiteral("stopped")));
            });
    }
    void stop() override { ++stops; }  // the task sees the flag and ends the job
};

}  // namespace

class JobTest : public QObject
{
    Q_OBJECT
private slots:
    void endsOnce_data();
    void endsOnce();
    void callbackDroppedWithTheReceiver();
    void relayRunsOnTheTargetThread();
    void relayKeepsTheNewestAndStopsAtDetach();
};

void JobTest::endsOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("runs to its end") << "release" << int(kestu::JobOutcome::Status::Ok) << QString();
    QTest::newRow("cancelled while its task runs") << "cancel" << int(kestu::JobOutcome::Status::Cancelled) << "stopped";
    QTest::newRow("ended by its first step") << "refuse" << int(kestu::JobOutcome::Status::Failed) << "refused";
}

void JobTest::endsOnce()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(QString, message);
    PoolJob job;
    job.endAtStart = how == "refuse";
    QSignalSpy done(&job, &kestu::Job::finished);
    QList<qint64> steps;
    Qt::HANDLE progressThread = nullptr;
    connect(&job, &kestu::Job::progress, this, [&](const QString &, qint64 value, qint64) {
        steps << value;
        progressThread = QThread::currentThreadId();
    });
    job.cancel();  // before the start: nothing
    QVERIFY(!job.cancelRequested());
    job.start();
    job.start();  // once only
    if (how == "release") {
        job.release->release(3);
    } else if (how == "cancel") {
        QTRY_VERIFY(!steps.isEmpty());
        job.cancel();
        job.cancel();
        QCOMPARE(job.stops, 1);
        QVERIFY(job.cancelRequested());
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QVERIFY(!job.isRunning());
    const kestu::JobOutcome o = done.at(0).at(0).value<kestu::JobOutcome>();
    QCOMPARE(int(o.status), status);
    QCOMPARE(o.message, message);
    QCOMPARE(int(job.jobOutcome().status), status);
    QCOMPARE(job.taskSawCancel->load(), how == "cancel");
    if (how == "release") {
        QCOMPARE(steps, (QList<qint64>{1, 2, 3}));
        QCOMPARE(progressThread, QThread::currentThreadId());  // never from the pool
    }
    job.cancel();  // after the end: nothing
    testsupport::waitfor::readyEvents();  // what that cancel could have queued has run
    QCOMPARE(done.count(), 1);
}

void JobTest::callbackDroppedWithTheReceiver()
{
    auto gate = std::make_shared<QSemaphore>(0);
    auto returned = std::make_shared<std::atomic_bool>(false);
    bool called = false;
    auto *receiver = new QObject;
    QFutureWatcherBase *w = kestu::runThenCallback(
        receiver,
        [gate, returned]() {
            gate->acquire();
            returned->store(true);
            return 7;
        },
        [&called](int) { called = true; });
    QPointer<QFutureWatcherBase> watcher(w);
    delete receiver;
    QVERIFY(watcher.isNull());  // gone with its receiver
    gate->release();
    QTRY_VERIFY(returned->load());
    // The task has reported its end, and what that posted to the receiver's thread has run.
    QVERIFY2(QThreadPool::globalInstance()->waitForDone(5000), "the pool task had not ended after 5 s");
    testsupport::waitfor::readyEvents();
    QVERIFY(!called);

    // A receiver that lives hears the result on its own thread, and the watcher goes after.
    QObject alive;
    int got = 0;
    Qt::HANDLE thread = nullptr;
    QPointer<QFutureWatcherBase> second(kestu::runThenCallback(
        &alive, []() { return 42; },
        [&](int v) {
            got = v;
            thread = QThread::currentThreadId();
        }));
    QTRY_COMPARE(got, 42);
    QCOMPARE(thread, QThread::currentThreadId());
    QTRY_VERIFY(second.isNull());
}

void JobTest::relayRunsOnTheTargetThread()
{
    QObject target;
    auto relay = std::make_shared<kestu::Relay>(&target);
    QList<int> order;
    Qt::HANDLE thread = nullptr;
    QThread *pool = QThread::create([relay, &order, &thread]() {
        for (int i = 0; i < 5; ++i)
            relay->post([i, &order, &thread]() {
                order << i;
                thread = QThread::currentThreadId();
            });
    });
    pool->start();
    QVERIFY(pool->wait(5000));
    delete pool;
    QTRY_COMPARE(order, (QList<int>{0, 1, 2, 3, 4}));  // every posted call, in order
    QCOMPARE(thread, QThread::currentThreadId());
}

void JobTest::relayKeepsTheNewestAndStopsAtDetach()
{
    auto *target = new QObject;
    auto relay = std::make_shared<kestu::Relay>(target);
    QList<int> seen;
    for (int i = 1; i <= 100; ++i)
        relay->latest([i, &seen]() { seen << i; });
    QTRY_COMPARE(seen, QList<int>{100});
    relay->latest([&seen]() { seen << 101; });  // a new round after the last ran
    QTRY_COMPARE(seen, (QList<int>{100, 101}));

    // As in a destructor: detached, then gone; nothing pending or later runs.
    relay->latest([&seen]() { seen << 102; });
    relay->post([&seen]() { seen << 103; });
    relay->detach();
    delete target;
    relay->post([&seen]() { seen << 104; });
    relay->latest([&seen]() { seen << 105; });
    testsupport::waitfor::readyEvents();  // every call queued so far has run or been dropped
    QCOMPARE(seen, (QList<int>{100, 101}));
}

QTEST_GUILESS_MAIN(JobTest)
#include "test_job.moc"
