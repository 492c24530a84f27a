/*
 * Runs queued callbacks one after another: start() acts on the first at once, runNext() then books
 * itself on a timer after each gap, and finish() closes the run when the steps are used up or
 * dropped.
 */
#include "common/rowsequence.h"

#include <QPointer>
#include <QTimer>

namespace kestu {

RowSequence::RowSequence(QObject *owner) : QObject(owner) {}

void RowSequence::add(std::function<void()> act, int gapMs)
{
    steps.append({[act = std::move(act), gapMs]() {
        act();
        return gapMs;
    }});
}

void RowSequence::addPaced(std::function<int()> act) { steps.append({std::move(act)}); }

void RowSequence::start(std::function<void()> last)
{
    end = std::move(last);
    runNext();
}

void RowSequence::drop() { dropped = true; }

void RowSequence::runNext()
{
    if (dropped || next >= steps.size()) {
        finish();
        return;
    }
    // A copy: the act may serve events, and the owner, with this sequence, may go in them.
    const Step step = steps.at(next++);
    QPointer<RowSequence> alive(this);
    const int gapMs = step.act();
    // The act may have deleted this object, so no field is read before this test.
    if (!alive)
        return;
    if (dropped) {
        finish();
        return;
    }
    QTimer::singleShot(gapMs, this, &RowSequence::runNext);
}

void RowSequence::finish()
{
    over = true;
    // Moved into a local, so the callback stays alive while it runs even if it deletes this
    // object.
    const std::function<void()> last = std::move(end);
    QPointer<RowSequence> alive(this);
    if (last)
        last();
    if (!alive)
        return;
    emit finished();
    deleteLater();
}

}  // namespace kestu

#include "moc_rowsequence.cpp"
