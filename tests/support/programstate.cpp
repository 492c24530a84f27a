#include "programstate.h"

#include "appsmanager/groupstate.h"
#include "common/globals.h"
#include "services/restartrecord.h"

namespace testsupport {

void resetProgramState()
{
    processList.clear();
    processName.clear();
    iApps.clear();
    kestu::restarts::forgetAll();
    kestu::apps::busyFlags().clear();
    DefaultPhp.clear();
}

}  // namespace testsupport
