#include "common/waits.h"

#include "common/timing.h"

#include <QEventLoop>

#include <climits>
#include <QTimer>

namespace kestu {

static int waitDepth = 0;

bool waitTickEnds(int n, bool flag, int limit) { return !(flag && n < limit - 1); }

int activeWaits() { return waitDepth; }
WaitScope::WaitScope() { ++waitDepth; }
WaitScope::~WaitScope() { --waitDepth; }

void waitMs(int ms)
{
    if (ms <= 0)
        return;
    WaitScope scope;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);  // steady clock: unaffected by wall-clock jumps
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(ms);
    // A wait begun by a slot in here must end before this one returns.
    loop.exec(QEventLoop::AllEvents);
}

void waitSeconds(int i)
{
    if (i <= 0)
        return;
    waitMs(timing::secondsMs(i));
}

}  // namespace kestu
