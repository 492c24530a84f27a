#include "common/tarstream.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace kestu::tarstream {

namespace {

QString errorOf(struct archive *a)
{
    const char *s = archive_error_string(a);
    return s ? QString::fromLocal8Bit(s) : QStringLiteral("unknown error");
}

// Prefers the UTF-8 form; when libarchive cannot supply one, the raw bytes are decoded as a local
// file name. Null for both gives an empty string.
QString text(const char *utf8, const char *raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    return raw ? QFile::decodeName(raw) : QString();
}

struct archive *ar(void *p) { return static_cast<struct archive *>(p); }
struct archive_entry *en(void *p) { return static_cast<struct archive_entry *>(p); }

}  // namespace

Reader::Reader() : a(archive_read_new())
{
    archive_read_support_filter_all(ar(a));
    archive_read_support_format_all(ar(a));
}

Reader::~Reader() { archive_read_free(ar(a)); }

int Reader::open(const QString &path, size_t blockSize)
{
    return archive_read_open_filename(ar(a), QFile::encodeName(path).constData(), blockSize);
}

int Reader::next(Header *h)
{
    struct archive_entry *entry = nullptr;
    const int r = archive_read_next_header(ar(a), &entry);
    this->entry = entry;
    // Eof is 1, above Ok, so it needs its own test. Warn and Retry go on to fill the header;
    // Failed, Fatal and Eof leave it untouched.
    if (r < Warn || r == Eof)
        return r;
    h->name = text(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
    const char *hard = archive_entry_hardlink(entry);
    h->hardlink = hard != nullptr;
    h->link.clear();
    if (h->hardlink)
        h->link = text(archive_entry_hardlink_utf8(entry), hard);
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        h->type = Type::File;
        break;
    case AE_IFDIR:
        h->type = Type::Dir;
        break;
    case AE_IFLNK:
        h->type = Type::Symlink;
        h->link = text(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
        break;
    default:
        // A hard link entry may carry no file type of its own; it then counts as a file.
        h->type = h->hardlink ? Type::File : Type::Other;
        break;
    }
    h->size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    return r;
}

int Reader::readBlock(const void **data, size_t *size, int64_t *offset)
{
    la_int64_t off = 0;
    const int r = archive_read_data_block(ar(a), data, size, &off);
    *offset = off;
    return r;
}

QString Reader::error() const { return errorOf(ar(a)); }

DiskWriter::DiskWriter() : a(archive_write_disk_new())
{
    // No ARCHIVE_EXTRACT_SECURE_SYMLINKS: with the absolute paths we hand over it re-walks every
    // folder from "/" for each entry (about a tenth more time on many small files), and the
    // layer above already refuses every path through a symbolic link, caching folders it checked.
    archive_write_disk_set_options(ar(a), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_ACL
                                          | ARCHIVE_EXTRACT_FFLAGS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(ar(a));
}

DiskWriter::~DiskWriter()
{
    if (!closed)
        archive_write_close(ar(a));
    archive_write_free(ar(a));
}

int DiskWriter::writeHeader(Reader &reader, const std::string &path, const std::string &hardlinkTarget, mode_t clearBits)
{
    struct archive_entry *e = en(reader.entry);
    archive_entry_copy_pathname(e, path.c_str());
    // An empty target leaves the link stored in the entry as it was read.
    if (!hardlinkTarget.empty())
        archive_entry_copy_hardlink(e, hardlinkTarget.c_str());
    // Mode 04777 with clearBits 06022 becomes 0755.
    archive_entry_set_perm(e, archive_entry_perm(e) & ~clearBits);
    return archive_write_header(ar(a), e);
}

int DiskWriter::writeBlock(const void *data, size_t size, int64_t offset)
{
    const la_ssize_t r = archive_write_data_block(ar(a), data, size, offset);
    // Only a negative result is an error code; anything else becomes Ok.
    return r < 0 ? int(r) : Ok;
}

int DiskWriter::finishEntry() { return archive_write_finish_entry(ar(a)); }

int DiskWriter::close()
{
    // Set before the call, so the destructor does not close again even when this close fails.
    closed = true;
    return archive_write_close(ar(a));
}

QString DiskWriter::error() const { return errorOf(ar(a)); }

int DiskWriter::errorNumber() const { return archive_errno(ar(a)); }

}  // namespace kestu::tarstream
