#pragma once

namespace kestu {

// Serves events until ms milliseconds have passed, in a local event loop that sleeps
// between events instead of spinning. Returns at once for ms <= 0. Any slot of the
// program may run inside it.
void waitMs(int ms);
// Waits i seconds as waitMs does (scaled by timing::secondsScale); nothing for i <= 0.
void waitSeconds(int i);

// One tick of the main window's wait loop: n ticks have passed before this one. The wait
// goes on while the flag is set, but never past the limit.
bool waitTickEnds(int n, bool flag, int limit);

// How many waits that serve events (waitMs, the wait loop, modal dialogs) are running.
// Work that deletes what a waiting caller may still hold (the window rebuild) runs only
// when this is 0.
int activeWaits();

// Marks a wait that serves events for its lifetime.
class WaitScope
{
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;
};

}  // namespace kestu
