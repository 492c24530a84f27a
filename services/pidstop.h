#pragma once
// Stopping a service by its pid file: the one stop that signals a process by its id, so
// the one place that makes sure the id still names the service.
#include <QString>
#include <QtGlobal>

namespace kestu {

// The process id of a pid file's first line, or 0 when the line is not a plain decimal
// id above 1 that is not our own: nothing else may be signalled.
qint64 pidToSignal(const QString &firstLine);

struct PidFileStop {
    bool signalled = false;
    qint64 pid = 0;
    QString refusal;  // why nothing was signalled, for the log
};

class PackageDescriptor;

// Whether the stop of this app goes through "sudo" (its start command does).
bool pidFileStopUsesSudo(const PackageDescriptor &descriptor);

// Whether sudo runs our commands without the administrator password: the panel runs as
// the administrator, or sudo lets this user through without one ("sudo -n true"
// succeeds).
bool sudoNeedsNoPassword();

// Whether the pid-file stop of this app needs the administrator password: it goes
// through sudo and sudo would ask for one.
bool pidFileStopNeedsPassword(const PackageDescriptor &descriptor);

// Sends the stop to the process named in the pid file of the app of this descriptor (read
// from a checked folder name), but only when that process is alive and carries one of the
// descriptor's process names;
// when the app's start command uses sudo, through "sudo -S kill" with the password on
// standard input, or without a password "kill" as the administrator and "sudo -n kill"
// otherwise; else "kill". Nothing waits for the signal's effect.
PidFileStop stopByPidFile(const PackageDescriptor &descriptor, const QString &password);

}  // namespace kestu
