#pragma once
// The box at the end of start-up that tells of the pending updates (the records and their
// rules are updatenotices.h).

namespace kestu::notices {

// A start's notices: logs the pending updates and asks in a box when the start calls for
// one; true when the user chose to install them.
bool showStartAlert();

}  // namespace kestu::notices
