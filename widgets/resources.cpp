#include "widgets/resources.h"

#include <QtGlobal>

// Outside any namespace, as the resource's registration function is.
static void initKestuResources() { Q_INIT_RESOURCE(resources); }

namespace kestu {

void initResources() { initKestuResources(); }

}  // namespace kestu
