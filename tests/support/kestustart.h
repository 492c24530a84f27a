#pragma once
// The main window's start-up runs as steps in the event loop: a test that builds the
// window waits for them before it looks at the form.
#include "kestu.h"

#include <QtTest>

namespace testsupport {

// A start-up ends within a few seconds however busy the machine: its waits end at a
// shared deadline. One that has not ended by then fails the test and says where it stands.
constexpr int startUpLimitMs = 30000;

inline Kestu &startUp(Kestu &w)
{
    if (!QTest::qWaitFor([&w] { return w.startedUp; }, startUpLimitMs))
        QTest::qFail(qPrintable(QStringLiteral("the main window's start-up did not end within %1 s; %2")
                                    .arg(startUpLimitMs / 1000)
                                    .arg(w.startupReport())),
                     __FILE__, __LINE__);
    return w;
}

inline Kestu *startUp(Kestu *w)
{
    startUp(*w);
    return w;
}

// The row loops (start all, stop all, restarts, the auto-start, a rebuild's stops and
// starts) run as steps in the event loop, one row after the other: true once every such
// loop has ended (its end included) and no rebuild is under way, false when one is still
// going after the limit.
inline bool rowLoopsEnd(Kestu &w, int limitMs = 10000)
{
    return QTest::qWaitFor([&w] { return !w.rowSequencesRunning() && !w.rebuilding; }, limitMs);
}

}  // namespace testsupport
