#pragma once
#include <QString>

namespace kestu {

// Folder and group names that become path parts: letters, digits, ".", "_", "+", "-",
// never "." or "..". The one check used wherever such a name joins a path.
bool isSafeName(const QString &name);

// Whether a path, once "." and ".." parts are resolved, stays inside the install root.
bool isInsideRoot(const QString &path);

// The same for the path the file system would really use: the existing part of the path
// with every symbolic link followed, then the rest. A link to nothing, or a path that leaves
// the root on the way, is outside. Check this before writing or deleting a file whose path
// comes from a package.
bool resolvesInsideRoot(const QString &path);

// Display form of an app or group name.
QString displayName(const QString &name);

// Compares as QVersionNumber (leading dot-separated integers; longer wins on a tie).
int compareVersions(const QString &a, const QString &b);
inline bool versionLess(const QString &a, const QString &b) { return compareVersions(a, b) < 0; }

}  // namespace kestu
