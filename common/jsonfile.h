#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <QJsonObject>
#include <QString>

namespace kestu {

// Whole-file text; empty when the file cannot be opened.
QString readTextFile(const QString &path);

// The JSON files the program reads (registry, catalogue, descriptors) are small. Anything
// that is not a regular file at most this large reads as missing, so a FIFO, a device or a
// huge file can neither block nor exhaust the program.
inline constexpr qint64 maxJsonFileBytes = 16 * 1024 * 1024;

// One read of a JSON file, with what was found there.
struct JsonFileRead {
    bool exists = false;   // something is at the path (a link counts by its target)
    bool usable = false;   // a regular file within the cap that could be read whole
    bool empty = false;    // usable and holding nothing but white space
    bool parsed = false;   // usable and its top level is a JSON object
    QJsonObject object;    // that object; empty otherwise
    QString error;         // why it is not a JSON object, when it exists
};
// Reads path by the rule above. A file that exists but is unusable gets one log line
// (once per path and reason); a parse error gets none, the caller decides.
JsonFileRead readJsonFile(const QString &path, qint64 maxBytes = maxJsonFileBytes);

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

// Renames from over to in one step (rename(2)): whatever was at `to` is replaced, never
// followed when it is a link. On failure *error (when given) says why.
bool renameOver(const QString &from, const QString &to, QString *error = nullptr);

// Indented JSON, written atomically.
bool writeJsonObjectFile(const QString &path, const QJsonObject &object, QString *error = nullptr);

// JSON member as text: strings only, anything else reads as empty.
QString jsonText(const QJsonObject &object, const QString &key);

}  // namespace kestu
