#pragma once
// The program-wide state a test starts from, in one place so no list is forgotten.

namespace testsupport {

// Empties the process maps, the active apps, the services to start again with every job's
// record and hold, the groups' busy flags and the default PHP build.
void resetProgramState();

}  // namespace testsupport
