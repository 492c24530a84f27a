#include "common/job.h"

namespace kestu {

Relay::Relay(QObject *target_) : target(target_) {}

void Relay::detach()
{
    QMutexLocker l(&lock);
    target = nullptr;
    pending = nullptr;
}

void Relay::post(std::function<void()> call)
{
    QMutexLocker l(&lock);
    // Under the lock: the target cannot go between the look and the queueing, and its
    // destructor drops what is still queued for it.
    if (target)
        QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}

void Relay::latest(std::function<void()> call)
{
    QMutexLocker l(&lock);
    if (!target)
        return;
    pending = std::move(call);
    if (scheduled)
        return;
    scheduled = true;
    QMetaObject::invokeMethod(
        target,
        [this]() {
            std::function<void()> run;
            {
                QMutexLocker inner(&lock);
                run.swap(pending);
                scheduled = false;
            }
            if (run)
                run();
        },
        Qt::QueuedConnection);
}

Job::Job(QObject *parent) : QObject(parent), relay(std::make_shared<kestu::Relay>(this))
{
    qRegisterMetaType<kestu::JobOutcome>();
}

Job::~Job() { relay->detach(); }

void Job::start()
{
    if (started)
        return;
    started = true;
    run();
}

void Job::cancel()
{
    if (!isRunning() || cancelFlag->exchange(true))
        return;  // a second cancel of a job still returning changes nothing
    stop();
}

void Job::finish(const kestu::JobOutcome &outcome)
{
    if (!isRunning())
        return;
    ended = true;
    last = outcome;
    emit finished(last);
}

}  // namespace kestu

#include "moc_job.cpp"
