#pragma once
// Reading and laying out files in tests.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace testsupport {

// A file's bytes; `ifMissing` when it cannot be read (a marker keeps a missing file apart
// from an empty one).
QByteArray readAll(const QString &path, const QByteArray &ifMissing = QByteArray());
// A file's text as UTF-8; empty when it cannot be read.
QString readText(const QString &path);

// Writes bytes to path, making its folders. A mode given is set on the file (whatever the
// umask and an earlier mode); a failure fails the running test.
void writeFile(const QString &path, const QByteArray &bytes, int mode = -1);

// Makes link a symbolic link to target, making its folders; a failure fails the running test.
void makeLink(const QString &target, const QString &link);
// Whether anything is at path, a link to nothing included.
bool exists(const QString &path);
// Every entry below folder by its relative path: a file's bytes, a link's "-> target", a
// folder as "path/" with nothing; to compare a tree before and after.
QMap<QString, QByteArray> snapshot(const QString &folder);
// The file's mode bits as the system keeps them; -1 when it is not there.
int unixMode(const QString &path);

}  // namespace testsupport
