#pragma once
// Builds zip archives (QuaZip) and tarballs (libarchive) from a list of entries at test time,
// hostile ones included, so no binary fixture is committed.
#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport::fixture {

struct Entry {
    enum Type { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
    QString name;
    Type type = File;
    QByteArray data;
    QString link;          // symbolic link text or hard link target
    int mode = 0644;       // permission bits, setuid/setgid included
    qint64 mtime = 1500000000;
    bool stored = false;   // zip: no compression
    bool acl = false;      // tar: an access ACL entry granting user 4242 read
};

Entry file(const QString &name, const QByteArray &data, int mode = 0644, bool stored = false);
Entry dir(const QString &name, int mode = 0755);
Entry symlink(const QString &name, const QString &target);
Entry hardlink(const QString &name, const QString &target);
Entry fifo(const QString &name);
Entry device(const QString &name);

// Bytes that do not compress, so a truncated or patched archive hits real data.
QByteArray noise(int size, quint32 seed = 1);

// Zip entries carry unix modes in their external attributes; hard links, fifos and
// devices cannot be written to a zip and fail the call.
bool writeZip(const QString &path, const QList<Entry> &entries);

enum class Filter { None, Gzip, Bzip2, Xz };
// A pax tarball. False when libarchive cannot write the filter.
bool writeTar(const QString &path, const QList<Entry> &entries, Filter filter);

}  // namespace testsupport::fixture
