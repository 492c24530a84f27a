#pragma once
// Unpacking zip archives and tarballs into one target folder, safely.
//
// Every caller that unpacks anything (descriptors, packages, libraries, the first run, the
// self-update) goes through this layer, so the rules live here once:
// - nothing is written outside the target folder: absolute names, ".." parts, symbolic links
//   that point outside it, entries whose folder part goes through a symbolic link (one from the
//   archive or one already on disk), and hard links whose target lies outside are refused;
// - a hard link's target is taken relative to the target folder, never the working folder;
// - missing parent folders are created inside the target (a deep file before its folders works);
// - setuid and setgid bits are removed; devices, fifos and sockets are skipped (with a warning);
// - zip entries are streamed in blocks and their CRC checked; an entry that yields more or fewer
//   bytes than its header declares fails the job, and so does going over maxTotalBytes;
// - the disk is never filled: before the first write the sizes the archive declares (a zip's
//   entries, a gzip tarball's trailer, a plain tarball's own size) must fit beside keepFree
//   bytes, and the free space is looked at again every few MB written. A full disk fails the
//   job with the reason "No space left on device" (with what was needed and free when known
//   before the start); other write errors give the system's text for them.
//
// After a failed or cancelled job the entry being written is removed (no half file of it stays);
// the entries written before it stay where they are. Callers that need all-or-nothing unpack into
// a scratch folder or roll back themselves.
//
// The functions are thread-safe and block only their caller: run them on a pool thread.
#include <QString>
#include <QStringList>

#include "common/diskspace.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kestu::archive {

using kestu::kKeepFreeBytes;

enum class Status { Done, Cancelled, Failed };

struct Outcome {
    Status status = Status::Done;
    QString entry;      // entry that failed or was about to be handled when cancelled; empty otherwise
    QString reason;     // human-readable reason, empty on Done
    qint64 entries = 0; // entries written (check(): entries that passed)
    qint64 bytes = 0;   // bytes written (check(): bytes read)
    qint64 skipped = 0; // entries left out (devices and fifos, Options::skip, unsafe names when skipped)
    bool unopened = false; // the archive itself could not be opened (missing, unreadable, not an archive): nothing was read
    bool ok() const { return status == Status::Done; }
    QString message() const; // "entry: reason" style text for a log line
};

using CancelFlag = std::shared_ptr<std::atomic_bool>;

struct Options {
    CancelFlag cancel;                 // checked before each entry and between blocks; may be null
    // called once per entry after it is handled: entries done, total entries (-1 unknown), entry name
    std::function<void(qint64 done, qint64 total, const QString &entry)> progress;
    // called with progress: bytes handled so far (entries left out by skip count with their size),
    // total bytes the archive declares (-1 unknown, as for tarballs), entry name
    std::function<void(qint64 done, qint64 total, const QString &entry)> byteProgress;
    qint64 maxTotalBytes = -1;         // cap on total unpacked bytes; -1: only the archive's own declared sizes are enforced
    qint64 keepFree = kKeepFreeBytes;  // bytes left free on the target's disk; -1: no free-space check
    bool allowLinks = true;            // false: symbolic and hard link entries are refused (descriptor archives)
    // true: entries with an absolute name or a ".." part are left out (with a warning) and the job
    // goes on; false: such an entry fails the job
    bool skipUnsafeNames = false;
    // called with the entry name as stored, once per entry; returning true leaves the entry out (update excludes)
    std::function<bool(const QString &entryName)> skip;
    // called before an entry is written, with its path relative to the target and the absolute destination;
    // returning false fails the job at that entry (used by the self-update to move replaced files away first)
    std::function<bool(const QString &relPath, const QString &absPath)> beforeWrite;
    std::function<void(const QString &warning)> warning; // libarchive warnings (logged by the caller), never fatal
    // Zip only: more than 1 fills the files' data on up to that many threads of their own (the
    // rules, folders and links stay in the archive's order on the caller's thread). Then a
    // file's progress comes when it is filled, in any order; a cancel stops the fills under
    // way and, until the call returns, cancels the job; and the first failure in the archive's order is reported, though files after it
    // may have been written: for a scratch folder that is removed after a failure.
    int fillThreads = 1;
};

// Pure rule: the absolute path inside targetDir an entry name maps to, or an empty string with *reason set
// (absolute names, ".." parts, empty names, names that resolve outside the target). "." parts and
// repeated slashes are dropped; a name of only "." parts maps to targetDir itself.
QString entryDestination(const QString &targetDir, const QString &entryName, QString *reason = nullptr);

// Pure rule: whether a symbolic link stored at entryName (relative to the target) with the given link
// text stays inside the target. The text must be relative, and ".." parts may only lead it and must
// not climb above the target; an empty string means inside, otherwise the reason.
QString linkTextProblem(const QString &entryName, const QString &linkText);

Outcome unzip(const QString &zipPath, const QString &targetDir, const Options &opt = {});   // QuaZip, streamed, CRC checked
Outcome untar(const QString &tarPath, const QString &targetDir, const Options &opt = {});   // libarchive: tar.gz/.bz2/.xz/plain
Outcome unpack(const QString &path, const QString &targetDir, const Options &opt = {});     // by content/suffix: zip or tar
// Reads the whole archive without writing anything: readable, every entry name safe, CRCs good. names gets every entry.
Outcome check(const QString &path, QStringList *names = nullptr, const Options &opt = {});

// One file entry of a zip archive read into memory, without unpacking anything: the entry of
// exactly that name (a leading "./" on the stored name is allowed). Empty with *ok false when
// the archive cannot be read, has no such entry, its data is corrupt, or it holds more than
// maxBytes (a small descriptor, never a bomb).
QByteArray readZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes, bool *ok = nullptr);

// Whether a file is a zip archive, by its first bytes (a ".zip" suffix when it cannot be read).
bool isZip(const QString &path);

// The bytes a tarball says it unpacks to, read before unpacking: a gzip file's trailer (the
// size modulo 4 GiB, so only for files below 4 GiB), a plain tar's own size; -1 when the
// file tells nothing (other compressions).
qint64 tarDeclaredSize(const QString &path);

}  // namespace kestu::archive
