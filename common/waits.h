#pragma once

namespace kestu {

// Serves events until ms milliseconds have passed, in a local event loop that sleeps
// between events instead of spinning. Returns at once for ms <= 0. Any slot of the
// program may run inside it.
void waitMs(int ms);

}  // namespace kestu
