/*
 * Holds one replaceable time source for the whole program; with none set, now() reads the system's
 * local time.
 */
#include "common/clock.h"

namespace kestu {

static std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> f;
    return f;
}

QDateTime now()
{
    const auto &f = clockFunction();
    return f ? f() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock) { clockFunction() = std::move(clock); }

}  // namespace kestu
