#pragma once
// What the apps manager's window, its pages and their package jobs share, held apart from
// every widget: each group's busy flag and the default PHP build's "aid". GUI thread only.
#include <QMap>
#include <QString>
#include <atomic>
#include <memory>

// "aid" of the registry's default PHP build; every page sets it when it is built.
extern QString DefaultPhp;

namespace kestu::apps {

// Group name -> busy flag, true while that group's page downloads or unpacks. Entries
// are added on the GUI thread only and never replaced, so a holder keeps seeing its own.
QMap<QString, std::shared_ptr<std::atomic_bool>> &busyFlags();
// The group's flag, added (clear) when missing.
std::shared_ptr<std::atomic_bool> busyFlag(const QString &group);
bool anyBusy();

}  // namespace kestu::apps
