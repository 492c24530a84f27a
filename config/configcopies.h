#pragma once
// The packages' configuration copies and the watcher of the default ones (no window).
#include "common/names.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

namespace kestu::conf {

void refusePath(const QString &key, const QString &value, const QString &app);
// The name as a checked folder name; any other is refused with a log line.
std::optional<kestu::AppName> safeApp(const QString &name);
// PATH + value; empty (with a log line) when it leaves the install root, empty
// (silently) when the value is empty.
QString checkedRootPath(const QString &key, const QString &value, const QString &app);
// The path as the file system resolves it stays inside the install root (else a log line).
bool resolvedInside(const QString &path, const char *what);
bool writeReported(const QString &path, const QByteArray &data);
bool readReported(const QString &path, QByteArray *data);
bool copyFileAtomic(const QString &source, const QString &target);
QString modificationText(const QString &path);
// The default copy at source becomes the live file of the app, placeholders filled.
void applyDefaultCopy(const QString &source, const kestu::AppName &app);

// Fills the placeholders of one file in place.
void fillTemplate(const QString &path);
// Whether the app's descriptor asks for configuration copies ("restore"). Only such an app
// has any to seed: a web app unpacked under the web root has no app folder to keep them in.
bool hasCopies(const kestu::AppName &app);
// Puts the app's default and original copies in its configuration folder; false when
// one is missing or refused.
bool makeCopies(const kestu::AppName &app);

// The configuration watcher; null until the window arms it.
QFileSystemWatcher *&watcher();
// Adds these apps' default copies (and their folders) to the watcher.
void watchCopies(const QStringList &names);
// Empties the watcher: a job that rewrites copies does not set it off.
void unwatchAll();

}  // namespace kestu::conf
