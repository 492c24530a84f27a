#pragma once
// The settings file: install root + "/kestu/kestu.ini", Qt's INI format, every key at the
// top level, every value stored and read as text. The one owner of that file's path and
// of its plain reads and writes; the settings window builds on it.
#include <QString>

namespace kestu::settings {

QString filePath();
// Value of a key as text; empty when the key or the file is missing.
QString read(const QString &key);
// Whether the file holds the key (an empty value counts).
bool contains(const QString &key);
// Stores a value as text.
void write(const QString &key, const QString &value);
// Removes a key when the file holds it; an untouched file stays as it is.
void remove(const QString &key);

}  // namespace kestu::settings
