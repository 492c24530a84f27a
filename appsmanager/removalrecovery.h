#pragma once
// What a removal cut short leaves behind, dealt with once at start, before the window reads
// the registry. No widgets.
#include <QStringList>

namespace kestu::removal {

// For every PATH/apps entry that a removal renamed out of sight (pkg::removedAppName): when
// it is the plain name + "~removed", the registry still lists an app of that folder name and
// PATH/apps/<name> is free, the removal never got to the registry and the folder is renamed
// back; otherwise the app is gone from the registry and the folder is moved out for deletion
// on the pool (kestu::leftovers), links removed as links and never followed. Nothing is done
// while the registry cannot be read. One line per entry handled goes to the log (kept until
// the log pane exists) and is returned; a folder that cannot be moved out is deleted where
// it is, and its line comes when that deletion ends.
QStringList recoverAtStart();

}  // namespace kestu::removal
