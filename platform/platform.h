#pragma once
// The few things the panel needs from the operating system. One implementation per
// system; nothing outside this folder asks which system it runs on.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QMenu;

namespace platform {

struct ProcessEntry {
    qint64 pid = 0;
    QString command;  // command name as the kernel keeps it (possibly cut short)
};

// Every process's id and command name, read once.
QVector<ProcessEntry> processTable();

// How many characters of a command name the kernel keeps (15 on Linux, 16 on macOS).
int commandNameLength();

// Whether a process table holds a process (id above 0) named `name`, compared on
// the kernel's kept length.
bool tableHasProcess(const QVector<ProcessEntry> &table, const QString &name);

// Test seam: replaces the real process table (empty function restores it).
void setProcessTableOverride(std::function<QVector<ProcessEntry>()> source);

// The system's version text ("10.15.7" on macOS). Linux counts as supported.
QString systemVersion();
bool isSystemSupported();
// Test seam: pretend to be a system of this version (empty restores the real one).
void setSystemVersionOverride(const QString &version);

// Opens a text file in the desktop's default editor; false when nothing could be started.
bool openInDefaultEditor(const QString &path);

// Folders only the administrator can list: the password check lists one through sudo.
QStringList passwordProbeFolders();

// Gives the tray menu to the dock where the system has one (macOS only).
void setDockMenu(QMenu *menu);

}  // namespace platform
