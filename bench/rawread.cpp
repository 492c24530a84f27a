// The baseline of the idle panel's CPU: one raw read of every process's command name
// once a second, nothing else, until it is ended.
#include "rawread.h"

#include <time.h>

int main()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    volatile int sink = 0;
    for (;;) {
        next.tv_sec += 1;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        sink = sink + rawNameRead();
    }
}
