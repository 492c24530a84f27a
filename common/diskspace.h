#pragma once
// Free space on the disk that downloads and unpacking write to, and the texts that report a
// full disk. Every writer that can be fed without bound (a download with no declared length, a
// tarball whose size is known only in part) checks it as it goes, so it stops while the disk
// still has room for everything else.
#include <QString>

#include <functional>

namespace kestu {

// Left free on the disk by downloads and unpacking: room for the logs, the settings and
// the registry writes that follow.
constexpr qint64 kKeepFreeBytes = 64LL * 1024 * 1024;

// Written between two looks at the free space (the disk can fill under us while we write).
constexpr qint64 kSpaceCheckBytes = 8LL * 1024 * 1024;

// Bytes an unprivileged writer may still put on the file system that holds path (statvfs:
// f_bavail * f_frsize). A path that does not exist yet counts for its nearest existing folder.
// -1 when it cannot be told. Thread-safe.
qint64 freeSpace(const QString &path);

// Tests fake a small disk with this: while set, freeSpace returns what it returns. An empty
// function brings back the real one. Program-wide, for every thread.
void setFreeSpaceOverride(std::function<qint64(const QString &path)> fn);

// The system's own text for a full disk: "No space left on device".
QString noSpaceText();
// That text with what was needed and what was free: "No space left on device (needs 1.2 GB, 300 MB free)".
QString noSpaceText(qint64 needed, qint64 free);

// "512 bytes", "12 KB", "3.4 MB", "1.2 GB" (units of 1024).
QString sizeText(qint64 bytes);

// The text for a failed write or create: exactly noSpaceText() for ENOSPC, else the system's
// text for the error number.
QString writeErrorText(int err);

}  // namespace kestu
