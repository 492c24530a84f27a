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

// The login item: what the system starts when the user logs in.
// The program (or bundle) our own login item starts.
QString loginItemProgram();
// The programs the user's login items start (Linux: the enabled XDG autostart entries of
// the user's autostart folder; macOS: System Events' login items). Empty when they
// cannot be read.
QStringList loginItems();
// Adds a login item that starts `program`, unless one is there already. False (with a
// reason) when it could not be added.
bool addLoginItem(const QString &program, QString *error = nullptr);
// Removes every login item that starts `program`. False (with a reason) when one stays.
bool removeLoginItem(const QString &program, QString *error = nullptr);

// Where the settings window's program pickers start, and what they offer.
QString programPickerFolder();
QString programPickerFilter();

}  // namespace platform
