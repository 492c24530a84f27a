#pragma once
// Lengths of the program's waits and polls. Production keeps these defaults;
// tests shorten them so the suite does not sit through real seconds.
namespace kestu::timing {
inline int waitTickMs = 1000;        // one tick of the wait loop
inline int waitTickLimit = 60;       // ticks after which a wait ends regardless of the flag
inline int pollMs = 100;             // service state poll interval
inline int pollRounds = 151;         // poll rounds before giving up
inline int restartPauseMs = 3000;    // pause between stop and start in a restart
inline int startGapMs = 100;         // pause between service starts
inline int rebuildRestartGapMs = 2000;  // pause after each service an app change started again
inline int rebuildSettleMs = 5000;
inline int idleRecheckMs = 50;       // work that waits for an idle window (no rebuild, no wait) looks again
inline int statusTickMs = 1000;
inline int cronTickMs = 3600000;
inline int quitStartWaitMs = 5000;   // quit waits at most this long for starts under way
inline int updateStopPollMs = 100;   // self-update: looks for the stop request being served
inline int updateStopWaitMs = 60000; // ... and gives up when nothing takes it for this long
inline int secondsScale = 1000;      // waitSeconds(n) waits n * secondsScale ms
inline int startupDeadlineMs = 200;  // the start-up waits, all together, end by then (counted from the window's
                                     // start); the requests themselves go on and are used when they come
inline int downloadStallMs = 30000;  // a download that receives nothing for this long fails
inline int blinkTickMs = 500;        // apps page highlight: ticks between blinks
inline int blinkStepMs = 300;        // apps page highlight: border on, then off, this long each

// n seconds of Kestu::delay in milliseconds, held below the timers' int range.
inline int secondsMs(int n)
{
    const long long ms = static_cast<long long>(n) * secondsScale;
    return ms > 2147483647LL ? 2147483647 : static_cast<int>(ms);
}
}  // namespace kestu::timing
