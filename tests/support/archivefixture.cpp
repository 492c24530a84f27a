#include "archivefixture.h"

#include <QDateTime>
#include <QFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <zlib.h>

namespace testsupport::fixture {

Entry file(const QString &name, const QByteArray &data, int mode, bool stored)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.mode = mode;
    e.stored = stored;
    return e;
}

Entry dir(const QString &name, int mode)
{
    Entry e;
    e.name = name;
    e.type = Entry::Dir;
    e.mode = mode;
    return e;
}

Entry symlink(const QString &name, const QString &target)
{
    Entry e;
    e.name = name;
    e.type = Entry::Symlink;
    e.link = target;
    e.mode = 0777;
    return e;
}

Entry hardlink(const QString &name, const QString &target)
{
    Entry e;
    e.name = name;
    e.type = Entry::Hardlink;
    e.link = target;
    return e;
}

Entry fifo(const QString &name)
{
    Entry e;
    e.name = name;
    e.type = Entry::Fifo;
    return e;
}

Entry device(const QString &name)
{
    Entry e;
    e.name = name;
    e.type = Entry::CharDevice;
    return e;
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // An xorshift state of zero would stay zero for good, so seed 0 is replaced and gives the same
    // bytes as seed 1.
    quint32 x = seed ? seed : 1;
    for (int i = 0; i < size; ++i) {
        // The same seed repeats the same bytes on every run. From x = 1 the three steps give
        // 0x2001, 0x2001 and 0x42021, so the first byte is 0x21.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

bool writeZip(const QString &path, const QList<Entry> &entries)
{
    QuaZip zip(path);
    zip.setUtf8Enabled(true);
    zip.setOsCode(3); // unix, so the modes in the external attributes count
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry &e : entries) {
        quint32 type = 0;
        QByteArray data = e.data;
        QString name = e.name;
        switch (e.type) {
        case Entry::File:
            type = S_IFREG;
            break;
        case Entry::Dir:
            type = S_IFDIR;
            // By zip convention a trailing slash is what marks a name as a folder.
            if (!name.endsWith('/'))
                name += '/';
            break;
        case Entry::Symlink:
            type = S_IFLNK;
            // A symbolic link in a zip is an entry whose content is the target text; the S_IFLNK
            // type in its mode makes it a link.
            data = e.link.toUtf8();
            break;
        default:
            return false;
        }
        QuaZipNewInfo info(name);
        info.dateTime = QDateTime::fromSecsSinceEpoch(e.mtime);
        // The upper 16 bits hold the unix type and mode: a regular file with 0644 is 0x81A4, which
        // becomes 0x81A40000.
        info.externalAttr = (type | quint32(e.mode)) << 16;
        QuaZipFile f(&zip);
        // Folders and links are stored uncompressed whatever their stored field says.
        const bool stored = e.stored || e.type != Entry::File;
        if (!f.open(QIODevice::WriteOnly, info, nullptr, 0, stored ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            return false;
        if (!data.isEmpty() && f.write(data) != data.size())
            return false;
        // Closing finishes the entry, so some errors show only afterwards; the same holds for the
        // whole zip, whose central directory is written by zip.close().
        f.close();
        if (f.getZipError() != ZIP_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == ZIP_OK;
}

bool writeTar(const QString &path, const QList<Entry> &entries, Filter filter)
{
    struct archive *a = archive_write_new();
    int r = ARCHIVE_OK;
    switch (filter) {
    case Filter::None:
        break;
    case Filter::Gzip:
        r = archive_write_add_filter_gzip(a);
        break;
    case Filter::Bzip2:
        r = archive_write_add_filter_bzip2(a);
        break;
    case Filter::Xz:
        r = archive_write_add_filter_xz(a);
        break;
    }
    // The calls run left to right and stop at the first failure, so no output file is opened when
    // the filter or format was refused.
    if (r != ARCHIVE_OK || archive_write_set_format_pax_restricted(a) != ARCHIVE_OK
        || archive_write_open_filename(a, path.toLocal8Bit().constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const Entry &e : entries) {
        struct archive_entry *ae = archive_entry_new();
        const QByteArray name = e.name.toUtf8();
        archive_entry_set_pathname_utf8(ae, name.constData());
        archive_entry_set_mtime(ae, e.mtime, 0);
        archive_entry_set_perm(ae, mode_t(e.mode));
        // Zero is the starting size for every kind; only File raises it, so a link or folder never
        // announces data that is not written.
        archive_entry_set_size(ae, 0);
        const QByteArray link = e.link.toUtf8();
        switch (e.type) {
        case Entry::File:
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_set_size(ae, e.data.size());
            break;
        case Entry::Dir:
            archive_entry_set_filetype(ae, AE_IFDIR);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(ae, AE_IFLNK);
            archive_entry_set_symlink_utf8(ae, link.constData());
            break;
        case Entry::Hardlink:
            // In libarchive a hard link is a regular file entry with a link target set, and it
            // carries no data here.
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_set_hardlink_utf8(ae, link.constData());
            break;
        case Entry::Fifo:
            archive_entry_set_filetype(ae, AE_IFIFO);
            break;
        case Entry::CharDevice:
            archive_entry_set_filetype(ae, AE_IFCHR);
            archive_entry_set_rdevmajor(ae, 1);
            archive_entry_set_rdevminor(ae, 3);
            break;
        }
        if (e.acl)
            archive_entry_acl_add_entry(ae, ARCHIVE_ENTRY_ACL_TYPE_ACCESS, ARCHIVE_ENTRY_ACL_READ,
                                        ARCHIVE_ENTRY_ACL_USER, 4242, "user4242");
        // Anything but ARCHIVE_OK counts as failure, libarchive's warnings included.
        ok = archive_write_header(a, ae) == ARCHIVE_OK;
        if (ok && e.type == Entry::File && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        // Freed before the break, so a failed entry does not leak.
        archive_entry_free(ae);
        if (!ok)
            break;
    }
    // The close stands first so that it runs even after a failed entry; with ok in front, && would
    // skip it.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

}  // namespace testsupport::fixture
