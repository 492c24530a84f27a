#pragma once
// The one shape of a long job: start(), cancel(), progress() and finished(outcome), all on
// the thread that owns the job. Its pool tasks go through runThenCallback, look at the
// job's cancel flag, and reach the job again only through its relay.
#include <QFutureWatcher>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace kestu {

struct JobOutcome {
    enum class Status { Ok, Failed, Cancelled };
    Status status = Status::Failed;
    QString message;  // the log line of a failure or a cancel; empty when ok

    bool ok() const { return status == Status::Ok; }
    bool cancelled() const { return status == Status::Cancelled; }
    static JobOutcome done() { return {Status::Ok, QString()}; }
    static JobOutcome failed(const QString &why) { return {Status::Failed, why}; }
    static JobOutcome cancelledWith(const QString &line) { return {Status::Cancelled, line}; }
};

// Runs task on the thread pool and hands its result to callback on receiver's thread,
// unless receiver is gone by then: the watcher is its child, so it goes with it and the
// callback is dropped. The returned watcher lets an owner wait for the task (it is
// deleted after the callback).
template <typename Task, typename Callback>
QFutureWatcher<std::invoke_result_t<Task>> *runThenCallback(QObject *receiver, Task task, Callback callback)
{
    using R = std::invoke_result_t<Task>;
    auto *w = new QFutureWatcher<R>(receiver);
    QObject::connect(w, &QFutureWatcherBase::finished, receiver, [w, callback]() mutable {
        w->deleteLater();
        if constexpr (std::is_void_v<R>)
            callback();
        else
            callback(w->result());
    });
    w->setFuture(QtConcurrent::run(std::move(task)));
    return w;
}

// The way from pool threads to an object's thread. post() queues a call; latest() keeps
// only the newest call not yet run, so a fast task cannot flood the event loop. Calls
// posted after detach() (the object's destructor) are dropped.
class Relay
{
public:
    explicit Relay(QObject *target);
    void detach();
    void post(std::function<void()> call);
    void latest(std::function<void()> call);

private:
    QMutex lock;
    QObject *target;
    std::function<void()> pending;
    bool scheduled = false;
};

}  // namespace kestu

Q_DECLARE_METATYPE(kestu::JobOutcome)

namespace kestu {

class Job : public QObject
{
    Q_OBJECT
public:
    using Flag = std::shared_ptr<std::atomic_bool>;

    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    // Once; a second call does nothing.
    void start();
    // The one way to stop a job: sets the flag its pool tasks look at, then lets the
    // running step end the job as cancelled. Nothing before start(), after the end, or
    // a second time.
    void cancel();

    bool isRunning() const { return started && !ended; }
    bool cancelRequested() const { return cancelFlag->load(); }
    const kestu::JobOutcome &jobOutcome() const { return last; }

signals:
    // On the job's thread only. The bar's format, value and maximum (0: no known size).
    void progress(const QString &format, qint64 value, qint64 maximum);
    // A pool task began; whoever must outlive it waits for the watcher.
    void taskStarted(QFutureWatcherBase *watcher);
    // Exactly once.
    void finished(const kestu::JobOutcome &outcome);

protected:
    virtual void run() = 0;
    // cancel() while running: the step in hand ends the job (it may do so at once).
    virtual void stop() = 0;
    // Ends the job; later calls do nothing.
    void finish(const kestu::JobOutcome &outcome);

    // A pool task of the job, announced through taskStarted.
    template <typename Task, typename Callback>
    QFutureWatcher<std::invoke_result_t<Task>> *runTask(Task task, Callback callback)
    {
        auto *w = kestu::runThenCallback(this, std::move(task), std::move(callback));
        emit taskStarted(w);
        return w;
    }

    // Shared with pool tasks: they may hold them after the job is gone.
    const Flag cancelFlag = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<kestu::Relay> relay;

private:
    bool started = false;
    bool ended = false;
    kestu::JobOutcome last;
};

}  // namespace kestu
