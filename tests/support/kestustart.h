#pragma once
// The main window's start-up runs as steps in the event loop: a test that builds the
// window waits for them before it looks at the form.
#include "kestu.h"

#include <QtTest>

namespace testsupport {

inline Kestu &startUp(Kestu &w)
{
    if (!QTest::qWaitFor([&w] { return w.startedUp; }, 600000))
        qWarning("the main window's start-up did not end");
    return w;
}

inline Kestu *startUp(Kestu *w)
{
    startUp(*w);
    return w;
}

}  // namespace testsupport
