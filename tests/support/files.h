#pragma once
// Reading and laying out files in tests.
#include <QByteArray>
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

}  // namespace testsupport
