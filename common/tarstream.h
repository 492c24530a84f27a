#pragma once
// A thin wrapper over libarchive's reader and disk writer. libarchive declares a global
// `struct archive`, which cannot live beside the `archive` namespace of the unpacking layer,
// so only this file's implementation includes it.
#include <QString>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kestu::tarstream {

// libarchive's result codes.
enum Result { Eof = 1, Ok = 0, Retry = -10, Warn = -20, Failed = -25, Fatal = -30 };

enum class Type { File, Dir, Symlink, Other };

struct Header {
    QString name;        // stored path
    Type type = Type::Other;
    bool hardlink = false;
    QString link;        // symbolic link text or hard link target
    int64_t size = -1;   // declared size, -1 when the format gives none
};

class Reader
{
public:
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    // Every format and compression filter libarchive reads.
    int open(const QString &path, size_t blockSize);
    int next(Header *header);
    int readBlock(const void **data, size_t *size, int64_t *offset);
    QString error() const;

private:
    friend class DiskWriter;
    void *a;                 // struct archive
    void *entry = nullptr;   // struct archive_entry, the current one
};

class DiskWriter
{
public:
    // Extract options: permissions, times, ACLs and file flags, refusing ".." parts; the standard
    // user and group lookup. Paths through symbolic links are the caller's to refuse.
    DiskWriter();
    ~DiskWriter();
    DiskWriter(const DiskWriter &) = delete;
    DiskWriter &operator=(const DiskWriter &) = delete;
    // Writes the reader's current entry under path (and hardlinkTarget for a hard link),
    // with the permission bits in clearBits removed.
    int writeHeader(Reader &reader, const std::string &path, const std::string &hardlinkTarget, mode_t clearBits);
    int writeBlock(const void *data, size_t size, int64_t offset);
    int finishEntry();
    // Applies the deferred folder modes and times.
    int close();
    QString error() const;
    int errorNumber() const; // the system's error number of the last failure, 0 when none

private:
    void *a; // struct archive
    bool closed = false;
};

}  // namespace kestu::tarstream
