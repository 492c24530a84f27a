#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kestu {

// Whole-file text; empty when the file cannot be opened.
QString readTextFile(const QString &path);

// Top-level object of a JSON file, parsed from its bytes as UTF-8. Missing,
// unreadable, malformed or non-object files give an empty object.
QJsonObject readJsonObjectFile(const QString &path);
QJsonObject parseJsonObject(const QByteArray &bytes);

// The file's bytes, unchanged. False (with *error when given) when it cannot be read.
bool readFileBytes(const QString &path, QByteArray *data, QString *error = nullptr);

// Replaces the file in one step (write to a temporary file, flush, rename), so an
// interrupted write leaves the old file whole. An existing file keeps its mode, and its
// owner and group as far as this process may give them.
// On failure the old file is untouched and *error (when given) says why.
bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error = nullptr);

// Indented JSON, written atomically.
bool writeJsonObjectFile(const QString &path, const QJsonObject &object, QString *error = nullptr);

// JSON member as text: strings only, anything else reads as empty.
QString jsonText(const QJsonObject &object, const QString &key);

}  // namespace kestu
