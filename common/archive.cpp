#include "common/archive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>
#include <zlib.h>

#include "common/diskspace.h"
#include "common/paths.h"
#include "common/tarstream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kestu::archive {

QString Outcome::message() const
{
    if (entry.isEmpty())
        return reason;
    return entry + QStringLiteral(": ") + reason;
}

namespace {

// Large enough that the copy loop costs nothing beside the data itself.
constexpr qint64 kCopyBlock = 256 * 1024;
// libarchive's read block, as the package rules ask.
constexpr size_t kTarReadBlock = 10240;
// A symbolic link's text is a path, never more.
constexpr qint64 kMaxLinkText = 4096;

enum class Kind { File, Dir, Symlink, Hardlink, Special };
enum class Verdict { Write, Skip, Stop };

QString errnoText(int err) { return qt_error_string(err); }

// A failed write or create: a full disk says exactly that, anything else what failed and why.
QString writeText(const QString &what, int err)
{
    if (err == ENOSPC)
        return kestu::noSpaceText();
    return what + QStringLiteral(": ") + errnoText(err);
}

QString tarWriteText(const tarstream::DiskWriter &writer, const QString &what)
{
    const int err = writer.errorNumber();
    if (err == ENOSPC)
        return kestu::noSpaceText();
    QString text = what + QStringLiteral(": ") + writer.error();
    // libarchive's own text ("Write failed") leaves the cause in the error number.
    if (err > 0 && !text.contains(errnoText(err)))
        text += QStringLiteral(": ") + errnoText(err);
    return text;
}

// The cleaned parts of an entry name, or a reason why it has none that stays inside.
bool nameParts(const QString &name, QStringList *parts, QString *reason)
{
    if (name.isEmpty()) {
        *reason = QStringLiteral("the entry has no name");
        return false;
    }
    if (name.startsWith(QLatin1Char('/'))) {
        *reason = QStringLiteral("absolute names are not unpacked");
        return false;
    }
    const QStringList raw = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : raw) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            *reason = QStringLiteral("names with a \"..\" part are not unpacked");
            return false;
        }
        parts->append(p);
    }
    return true;
}

struct Entry {
    QString name;        // as stored in the archive
    Kind kind = Kind::File;
    qint64 size = -1;    // declared size, -1 unknown
    QString linkText;    // symbolic link text, or hard link target name
    int skip = -1;       // Options::skip's answer when already asked (1 leave out, 0 keep), -1 not asked
    // filled by admit()
    QString rel;         // cleaned path relative to the target; empty for the target itself
    QString dest;        // absolute destination
    std::string destBytes;
    std::string hardlinkBytes;
};

// While writing: the disk may fill beyond what the archive declared (a gzip trailer only
// knows the size modulo 4 GiB), or under us. Looked at every few MB.
bool roomLeftAfter(const Options &opt, const QString &target, qint64 *sinceLook, qint64 written)
{
    if (opt.keepFree < 0)
        return true;
    *sinceLook += written;
    if (*sinceLook < kestu::kSpaceCheckBytes)
        return true;
    *sinceLook = 0;
    const qint64 free = kestu::freeSpace(target);
    return free < 0 || free >= opt.keepFree;
}

struct Deferred {
    std::string path;
    mode_t mode;
    qint64 mtime; // seconds since the epoch, -1 unknown
};

// State of one unpack or check run.
struct UnpackRun {
    UnpackRun(const Options &o, bool dry) : opt(o), dry(dry) {}

    const Options &opt;
    const bool dry;              // check(): reads only, touches nothing on disk
    QString target;              // canonical target folder
    std::string targetBytes;
    Outcome out;
    qint64 total = -1;           // entries, -1 unknown
    qint64 declaredBytes = -1;   // bytes the archive declares, -1 unknown
    qint64 handled = 0;          // entries handled
    qint64 handledBytes = 0;     // bytes handled, skipped entries with their declared size
    std::unordered_set<std::string> realDirs; // folders on disk known to be real folders inside the target
    QSet<QString> archiveLinks;  // check(): symbolic links the archive made so far, relative paths
    std::vector<Deferred> dirs;  // folder modes and times, applied at the end (a read-only folder must still take its files)
    qint64 sinceLook = 0;        // bytes written since the free space was last looked at
    std::unique_ptr<char[]> buffer;
    int zipFd = -1;              // the zip file, read directly for stored entries
    QHash<quint32, qint64> dosTimes; // DOS time -> seconds: each local-time conversion asks the zone file

    bool cancelled() const { return opt.cancel && opt.cancel->load(std::memory_order_relaxed); }

    Verdict fail(const QString &entry, const QString &reason)
    {
        out.status = Status::Failed;
        out.entry = entry;
        out.reason = reason;
        return Verdict::Stop;
    }
    Verdict cancel(const QString &entry)
    {
        out.status = Status::Cancelled;
        out.entry = entry;
        out.reason = QStringLiteral("cancelled");
        return Verdict::Stop;
    }
    void warn(const QString &text) const
    {
        if (opt.warning)
            opt.warning(text);
    }
    void entryHandled(const Entry &e, qint64 bytes)
    {
        ++handled;
        handledBytes += bytes;
        if (opt.progress)
            opt.progress(handled, total, e.name);
        if (opt.byteProgress)
            opt.byteProgress(handledBytes, declaredBytes, e.name);
    }
    Verdict skipped(const Entry &e, const QString &why)
    {
        if (!why.isEmpty())
            warn(e.name + QStringLiteral(": ") + why);
        ++out.skipped;
        entryHandled(e, qMax<qint64>(e.size, 0));
        return Verdict::Skip;
    }

    // Before anything is written: what the archive declares must fit beside the bytes kept free.
    bool roomFor(const QString &dir, qint64 needed)
    {
        if (dry || opt.keepFree < 0 || needed < 0)
            return true;
        const qint64 free = kestu::freeSpace(dir);
        if (free < 0 || needed + opt.keepFree <= free)
            return true;
        fail(QString(), kestu::noSpaceText(needed + opt.keepFree, free));
        return false;
    }

    bool roomLeft(const QString &entry, qint64 written)
    {
        if (dry || roomLeftAfter(opt, target, &sinceLook, written))
            return true;
        fail(entry, kestu::noSpaceText());
        return false;
    }

    bool overCap(qint64 more) const { return opt.maxTotalBytes >= 0 && out.bytes + more > opt.maxTotalBytes; }
    QString capText() const
    {
        return QStringLiteral("unpacking it would go over the size limit of %1 bytes").arg(opt.maxTotalBytes);
    }

    bool setTarget(const QString &dir)
    {
        if (dry) {
            // A stand-in root: check() only needs the rules, not a real folder.
            target = QStringLiteral("/check");
            targetBytes = "/check";
            return true;
        }
        if (dir.isEmpty()) {
            fail(QString(), QStringLiteral("no target folder"));
            return false;
        }
        if (!QDir().mkpath(dir)) {
            fail(QString(), QStringLiteral("cannot create the target folder %1").arg(dir));
            return false;
        }
        target = QFileInfo(dir).canonicalFilePath();
        if (target.isEmpty() || !QFileInfo(target).isDir()) {
            fail(QString(), QStringLiteral("the target %1 is not a folder").arg(dir));
            return false;
        }
        targetBytes = QFile::encodeName(target).toStdString();
        return true;
    }

    // Walks the folders of an entry's path (all of them when withLast, else all but the last part),
    // refusing symbolic links and non-folders; creates the missing ones when create is set.
    bool walkFolders(const QString &entry, const QString &rel, const std::string &abs, bool withLast, bool create)
    {
        if (dry) {
            const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const int count = withLast ? parts.size() : parts.size() - 1;
            QString prefix;
            for (int i = 0; i < count; ++i) {
                prefix += (i ? QStringLiteral("/") : QString()) + parts[i];
                if (archiveLinks.contains(prefix)) {
                    fail(entry, QStringLiteral("it goes through the symbolic link \"%1\"").arg(prefix));
                    return false;
                }
            }
            return true;
        }
        const size_t base = targetBytes == "/" ? 0 : targetBytes.size();
        const std::string upto = withLast ? abs : abs.substr(0, abs.rfind('/'));
        // Directly in the target, or the deepest folder seen before (so all above it were too).
        if (upto.size() <= base || realDirs.count(upto))
            return true;
        size_t pos = base;
        while (pos < upto.size()) {
            size_t next = upto.find('/', pos + 1);
            if (next == std::string::npos)
                next = upto.size();
            const std::string path = upto.substr(0, next);
            pos = next;
            if (realDirs.count(path))
                continue;
            const QString shown = QFile::decodeName(path.c_str() + base + 1);
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) {
                if (errno != ENOENT || !create) {
                    fail(entry, QStringLiteral("cannot reach the folder \"%1\": %2").arg(shown, errnoText(errno)));
                    return false;
                }
                if ((::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) || ::lstat(path.c_str(), &st) != 0) {
                    const int err = errno;
                    fail(entry, writeText(QStringLiteral("cannot create the folder \"%1\"").arg(shown), err));
                    return false;
                }
            }
            if (S_ISLNK(st.st_mode)) {
                fail(entry, QStringLiteral("it goes through the symbolic link \"%1\"").arg(shown));
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                fail(entry, QStringLiteral("\"%1\" is not a folder").arg(shown));
                return false;
            }
            realDirs.insert(path);
        }
        return true;
    }

    // A symbolic link must land inside the target, now and after any later entry: the text rule
    // covers what the archive makes later, the resolved path covers links already on disk.
    bool linkInside(Entry &e)
    {
        const QString problem = linkTextProblem(e.rel, e.linkText);
        if (!problem.isEmpty()) {
            fail(e.name, problem);
            return false;
        }
        if (dry)
            return true;
        const std::string linkDir = e.destBytes.substr(0, e.destBytes.rfind('/'));
        // A later entry may create what the link names, or a link on its way.
        const QString whole =
            kestu::paths::resolvedForCreation(QFile::decodeName(linkDir.c_str()) + QLatin1Char('/') + e.linkText);
        if (whole.isEmpty()) {
            fail(e.name, QStringLiteral("the link target cannot be resolved"));
            return false;
        }
        if (!kestu::paths::isInside(whole, target)) {
            fail(e.name, QStringLiteral("the symbolic link points outside the target folder"));
            return false;
        }
        return true;
    }

    // The checks every entry passes before anything of it is written.
    Verdict admit(Entry &e)
    {
        if (cancelled())
            return cancel(e.name);
        if (e.kind == Kind::Special)
            return skipped(e, QStringLiteral("devices, fifos and sockets are not unpacked"));
        QString reason;
        QStringList parts;
        if (!nameParts(e.name, &parts, &reason)) {
            if (opt.skipUnsafeNames)
                return skipped(e, reason);
            return fail(e.name, reason);
        }
        if (opt.skip && (e.skip >= 0 ? e.skip == 1 : opt.skip(e.name)))
            return skipped(e, QString());
        if (!opt.allowLinks && (e.kind == Kind::Symlink || e.kind == Kind::Hardlink))
            return fail(e.name, QStringLiteral("link entries are not allowed in this archive"));
        e.rel = parts.join(QLatin1Char('/'));
        e.dest = e.rel.isEmpty() ? target : target + QLatin1Char('/') + e.rel;
        e.destBytes = QFile::encodeName(e.dest).toStdString();
        if (e.rel.isEmpty()) {
            if (e.kind == Kind::Dir)
                return Verdict::Write;
            return fail(e.name, QStringLiteral("the entry names the target folder itself"));
        }
        if (e.size > 0 && overCap(e.size))
            return fail(e.name, capText());

        if (e.kind == Kind::Hardlink) {
            QStringList linkParts;
            if (!nameParts(e.linkText, &linkParts, &reason))
                return fail(e.name, QStringLiteral("the hard link target is refused: %1").arg(reason));
            const QString linkRel = linkParts.join(QLatin1Char('/'));
            if (linkRel.isEmpty() || linkRel == e.rel)
                return fail(e.name, QStringLiteral("the hard link has no target of its own"));
            e.hardlinkBytes = QFile::encodeName(target + QLatin1Char('/') + linkRel).toStdString();
            if (!walkFolders(e.name, linkRel, e.hardlinkBytes, false, false))
                return Verdict::Stop;
            if (dry) {
                if (archiveLinks.contains(linkRel))
                    return fail(e.name, QStringLiteral("the hard link target is a symbolic link"));
            } else {
                struct stat st;
                if (::lstat(e.hardlinkBytes.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    return fail(e.name, QStringLiteral("the hard link target \"%1\" is not a file in the target folder")
                                            .arg(linkRel));
            }
        }

        if (!walkFolders(e.name, e.rel, e.destBytes, e.kind == Kind::Dir, true))
            return Verdict::Stop;
        if (e.kind == Kind::Symlink && !linkInside(e))
            return Verdict::Stop;

        if (dry) {
            if (e.kind == Kind::Symlink)
                archiveLinks.insert(e.rel);
            else
                archiveLinks.remove(e.rel);
        } else if (e.kind != Kind::Dir) {
            struct stat st;
            if (::lstat(e.destBytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return fail(e.name, QStringLiteral("a folder of that name is in the way"));
        }
        if (!dry && opt.beforeWrite && !opt.beforeWrite(e.rel, e.dest))
            return fail(e.name, QStringLiteral("refused before writing"));
        return Verdict::Write;
    }

    // Folder modes and times go on last, deepest first.
    void applyFolders()
    {
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
            ::chmod(it->path.c_str(), it->mode);
            if (it->mtime >= 0) {
                struct timespec times[2];
                times[0].tv_sec = it->mtime;
                times[0].tv_nsec = 0;
                times[1] = times[0];
                ::utimensat(AT_FDCWD, it->path.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
        }
        dirs.clear();
    }

    char *buf()
    {
        if (!buffer)
            buffer.reset(new char[kCopyBlock]);
        return buffer.get();
    }
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Creates a fresh file: whatever non-folder is there is replaced, never followed or written
// through (it may be a link, or a hard link shared with a file elsewhere).
int createFile(const std::string &path)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (::unlink(path.c_str()) != 0)
            return -1;
        fd = ::open(path.c_str(), flags, 0600);
    }
    return fd;
}

void removePartial(const std::string &path)
{
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());
}

// ---- zip -------------------------------------------------------------------------------------

QString zipErrorText(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return QStringLiteral("the CRC does not match: the data is corrupt");
    case UNZ_BADZIPFILE:
        return QStringLiteral("the archive is damaged");
    case UNZ_ERRNO:
        return QStringLiteral("the archive cannot be read (truncated or unreadable)");
    default:
        return QStringLiteral("the archive cannot be read (error %1)").arg(code);
    }
}

constexpr mode_t kTypeMask = 0170000;

// The zip file read through whole blocks at a time: minizip seeks before every read and reads
// a few KB at most (an entry's header, 16 KB of compressed data), which on a plain file is a
// pair of system calls each time. Seeks here only move the position.
class ZipDevice : public QIODevice
{
public:
    explicit ZipDevice(const QString &path) : path(path) {}
    ~ZipDevice() override
    {
        close();
        if (fd >= 0)
            ::close(fd);
    }
    bool openFile()
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        length = qint64(st.st_size);
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    int handle() const { return fd; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        if (at >= length || maxSize <= 0)
            return 0;
        maxSize = qMin(maxSize, length - at);
        if (at >= windowAt && at + maxSize <= windowAt + windowLen) {
            std::memcpy(data, window.get() + (at - windowAt), size_t(maxSize));
            return maxSize;
        }
        if (maxSize >= kWindow)  // large reads need no copy
            return readAt(data, maxSize, at);
        if (!window)
            window.reset(new char[kWindow]);
        const qint64 n = readAt(window.get(), qMin(kWindow, length - at), at);
        if (n <= 0) {
            windowLen = 0;
            return n;
        }
        windowAt = at;
        windowLen = n;
        const qint64 give = qMin(maxSize, n);
        std::memcpy(data, window.get(), size_t(give));
        return give;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kWindow = 256 * 1024;
    qint64 readAt(char *data, qint64 size, qint64 at)
    {
        ssize_t n;
        do
            n = ::pread(fd, data, size_t(size), off_t(at));
        while (n < 0 && errno == EINTR);
        return qint64(n);
    }
    QString path;
    int fd = -1;
    qint64 length = 0;
    std::unique_ptr<char[]> window;
    qint64 windowAt = 0, windowLen = 0;
};

// What the central directory says of the current entry, read without QuaZip's dates (each
// local date it builds looks at the zone file again).
struct ZipInfo {
    QString name;
    quint32 versionCreated = 0;
    quint32 externalAttr = 0;
    quint32 flags = 0;
    quint32 method = 0;
    quint32 crc = 0;
    quint32 dosDate = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    qint64 extMtime = -1;  // the extended timestamp's, seconds since the epoch
    bool isEncrypted() const { return flags & 1; }
};

bool currentInfo(QuaZip &zip, ZipInfo *info)
{
    unz_file_info64 raw;
    char extra[1024];
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &raw, nullptr, 0, extra, sizeof extra, nullptr, 0) != UNZ_OK)
        return false;
    info->name = zip.getCurrentFileName();
    if (info->name.isEmpty() && raw.size_filename > 0)
        return false;
    info->versionCreated = quint32(raw.version);
    info->externalAttr = quint32(raw.external_fa);
    info->flags = quint32(raw.flag);
    info->method = quint32(raw.compression_method);
    info->crc = quint32(raw.crc);
    info->dosDate = quint32(raw.dosDate);
    info->year = int(raw.tmu_date.tm_year);
    info->month = int(raw.tmu_date.tm_mon) + 1;
    info->day = int(raw.tmu_date.tm_mday);
    info->hour = int(raw.tmu_date.tm_hour);
    info->minute = int(raw.tmu_date.tm_min);
    info->second = int(raw.tmu_date.tm_sec);
    info->compressedSize = qint64(raw.compressed_size);
    info->uncompressedSize = qint64(raw.uncompressed_size);
    info->extMtime = -1;
    // The extended timestamp (0x5455): flags, then the modification time when bit 0 is set.
    const uLong extraLen = qMin<uLong>(raw.size_file_extra, sizeof extra);
    for (uLong i = 0; i + 4 <= extraLen;) {
        const auto u = [&extra](uLong k) { return quint32(uchar(extra[k])); };
        const quint32 tag = u(i) | u(i + 1) << 8, len = u(i + 2) | u(i + 3) << 8;
        if (tag == 0x5455 && len >= 5 && i + 4 + 5 <= extraLen && (u(i + 4) & 1)) {
            info->extMtime = qint64(qint32(u(i + 5) | u(i + 6) << 8 | u(i + 7) << 16 | u(i + 8) << 24));
            break;
        }
        i += 4 + len;
    }
    return true;
}

mode_t zipUnixMode(const ZipInfo &info)
{
    const int host = int(info.versionCreated >> 8);
    if (host == 3 || host == 19) // unix, and the other unix-like host code
        return mode_t(info.externalAttr >> 16);
    return 0;
}

Kind zipKind(const ZipInfo &info, mode_t unixMode)
{
    if (info.name.endsWith(QLatin1Char('/')))
        return Kind::Dir;
    switch (unixMode & kTypeMask) {
    case 0:
    case S_IFREG:
        return Kind::File;
    case S_IFDIR:
        return Kind::Dir;
    case S_IFLNK:
        return Kind::Symlink;
    default:
        return Kind::Special;
    }
}

qint64 zipTime(UnpackRun &run, const ZipInfo &info)
{
    if (info.extMtime >= 0)
        return info.extMtime;
    const auto known = run.dosTimes.constFind(info.dosDate);
    if (known != run.dosTimes.constEnd())
        return *known;
    const QDateTime local(QDate(info.year, info.month, info.day), QTime(info.hour, info.minute, info.second));
    const qint64 secs = local.isValid() ? local.toSecsSinceEpoch() : -1;
    run.dosTimes.insert(info.dosDate, secs);
    return secs;
}

// Reads the current entry to its end, writing it to fd when fd >= 0. Checks the cancel flag per
// block, the declared size, the size cap and the CRC.
template <typename Ctx>
Verdict zipCopy(Ctx &run, QuaZip &zip, const ZipInfo &info, const Entry &e, int fd, QByteArray *keep)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return run.fail(e.name, QStringLiteral("cannot read the entry: %1").arg(zipErrorText(file.getZipError())));
    // A stored entry is read straight from the archive's file in whole blocks: QuaZip would copy
    // it a byte at a time, 16 KB a read, each read after a seek. Its CRC is then checked here, as
    // QuaZip checks it on close only for data it read itself.
    int direct = -1;
    qint64 at = 0, left = 0;
    uLong crc = 0, wantCrc = 0;
    {
        if (info.method == 0 && info.compressedSize == info.uncompressedSize && !info.isEncrypted())
            direct = run.zipFd;
        if (direct >= 0) {
            at = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
            left = info.compressedSize;
            wantCrc = info.crc;
            crc = crc32_z(0, nullptr, 0);
#ifdef __linux__
            // Its size is known: one allocation up front instead of one per block. Only a hint,
            // so a file system that cannot is no error; a short disk shows in the writes.
            if (fd >= 0 && left > 0)
                (void)::fallocate(fd, 0, 0, off_t(left));
#endif
        }
    }
    char *buf = run.buf();
    qint64 got = 0;
    for (;;) {
        if (run.cancelled())
            return run.cancel(e.name);
        qint64 n;
        if (direct >= 0) {
            n = 0;
            if (left > 0) {
                do
                    n = ::pread(direct, buf, size_t(qMin(left, kCopyBlock)), at);
                while (n < 0 && errno == EINTR);
                if (n <= 0)
                    return run.fail(e.name,
                                    QStringLiteral("cannot read the entry data: %1").arg(zipErrorText(UNZ_ERRNO)));
                at += n;
                left -= n;
                crc = crc32_z(crc, reinterpret_cast<const Bytef *>(buf), size_t(n));
            }
        } else {
            n = file.read(buf, kCopyBlock);
        }
        if (n < 0)
            return run.fail(e.name, QStringLiteral("cannot read the entry data: %1").arg(zipErrorText(file.getZipError())));
        if (n == 0)
            break;
        got += n;
        if (e.size >= 0 && got > e.size)
            return run.fail(e.name, QStringLiteral("the entry holds more data than its header declares"));
        if (run.overCap(got))
            return run.fail(e.name, run.capText());
        if (keep) {
            if (keep->size() + n > kMaxLinkText)
                return run.fail(e.name, QStringLiteral("the symbolic link text is too long"));
            keep->append(buf, int(n));
        }
        if (fd >= 0) {
            if (!writeAll(fd, buf, n)) {
                const int err = errno;
                return run.fail(e.name, writeText(QStringLiteral("cannot write the file"), err));
            }
            if (!run.roomLeft(e.name, n))
                return Verdict::Stop;
        }
    }
    file.close();
    if (file.getZipError() != UNZ_OK)
        return run.fail(e.name, zipErrorText(file.getZipError()));
    if (direct >= 0 && crc != wantCrc)
        return run.fail(e.name, zipErrorText(UNZ_CRCERROR));
    if (e.size >= 0 && got != e.size)
        return run.fail(e.name, QStringLiteral("the entry holds less data than its header declares"));
    return Verdict::Write;
}

// Fills the file created at fd with the current entry, and closes it; removed unless whole.
template <typename Ctx>
Verdict zipFill(Ctx &run, QuaZip &zip, const ZipInfo &info, const Entry &e, int fd, mode_t mode, qint64 mtime)
{
    Verdict v = zipCopy(run, zip, info, e, fd, nullptr);
    if (v == Verdict::Write) {
        ::fchmod(fd, mode);
        if (mtime >= 0) {
            struct timespec times[2];
            times[0].tv_sec = mtime;
            times[0].tv_nsec = 0;
            times[1] = times[0];
            ::futimens(fd, times);
        }
    }
    if (::close(fd) != 0 && v == Verdict::Write) {
        const int err = errno;
        v = run.fail(e.name, writeText(QStringLiteral("cannot write the file"), err));
    }
    if (v != Verdict::Write)
        removePartial(e.destBytes);
    return v;
}

int createEntryFile(UnpackRun &run, const Entry &e)
{
    const int fd = createFile(e.destBytes);
    if (fd < 0) {
        const int err = errno;
        run.fail(e.name, writeText(QStringLiteral("cannot create the file"), err));
    }
    return fd;
}

// The data of a large archive's files is filled in on a few threads of their own: inflating
// and checking the CRC is most of an unpack's time, and entries are independent. Everything
// else (the rules, folders, links, creating each file) stays on the caller's thread in the
// archive's order, so what is refused and why is as without them.
class ZipFillers
{
public:
    struct Task {
        int index;
        unz64_file_pos pos;
        ZipInfo info;
        Entry e;
        int fd;
        mode_t mode;
        qint64 mtime;
    };
    struct Result {
        int index;
        Entry e;
        qint64 bytes;
        Status status;
        QString reason;
    };

    ZipFillers(const QString &path, const Options &opt, const QString &target, int threads)
        : opt(opt), target(target)
    {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this, path]() { work(path); });
    }
    ~ZipFillers() { finish(); }

    // Waits while many files are open and waiting.
    void add(Task t)
    {
        std::unique_lock<std::mutex> lock(m);
        roomy.wait(lock, [this]() { return int(queue.size()) < kMaxQueued || stopping; });
        if (stopping) {
            lock.unlock();
            ::close(t.fd);
            removePartial(t.e.destBytes);
            return;
        }
        queue.push_back(std::move(t));
        ready.notify_one();
    }
    // Whether a fill has failed (the caller stops adding).
    bool failed() const { return anyFailed.load(); }
    // Results so far, handed over once.
    std::vector<Result> take()
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<Result> r;
        r.swap(results);
        return r;
    }
    // No more tasks: waits for the ones queued and running. stop: drops the queued ones.
    void finish(bool stop = false)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
            if (stop)
                stopping = true;
        }
        ready.notify_all();
        roomy.notify_all();
        for (std::thread &t : workers)
            if (t.joinable())
                t.join();
        for (Task &t : queue) {  // dropped
            ::close(t.fd);
            removePartial(t.e.destBytes);
        }
        queue.clear();
    }

private:
    static constexpr int kMaxQueued = 64;

    // What zipCopy needs, for one thread.
    struct Ctx {
        const Options &opt;
        const QString &target;
        int zipFd = -1;
        std::unique_ptr<char[]> buffer;
        qint64 sinceLook = 0;
        Status status = Status::Done;
        QString reason;
        bool cancelled() const { return opt.cancel && opt.cancel->load(std::memory_order_relaxed); }
        Verdict fail(const QString &, const QString &why)
        {
            status = Status::Failed;
            reason = why;
            return Verdict::Stop;
        }
        Verdict cancel(const QString &)
        {
            status = Status::Cancelled;
            reason = QStringLiteral("cancelled");
            return Verdict::Stop;
        }
        // The caller counted each entry's declared size against the cap, and the copy holds
        // it to exactly that size.
        bool overCap(qint64) const { return false; }
        QString capText() const { return QString(); }
        bool roomLeft(const QString &, qint64 written)
        {
            if (roomLeftAfter(opt, target, &sinceLook, written))
                return true;
            fail(QString(), kestu::noSpaceText());
            return false;
        }
        char *buf()
        {
            if (!buffer)
                buffer.reset(new char[kCopyBlock]);
            return buffer.get();
        }
    };

    void work(const QString &path)
    {
        ZipDevice device(path);
        QuaZip zip(&device);
        // QuaZip reads an entry only while it knows of a current one; the raw position moves it.
        const bool open = device.openFile() && zip.open(QuaZip::mdUnzip) && zip.goToFirstFile();
        Ctx ctx{opt, target};
        ctx.zipFd = device.handle();
        for (;;) {
            Task t;
            {
                std::unique_lock<std::mutex> lock(m);
                ready.wait(lock, [this]() { return !queue.empty() || closed || stopping; });
                if (stopping || queue.empty())
                    return;
                t = std::move(queue.front());
                queue.pop_front();
            }
            roomy.notify_one();
            ctx.status = Status::Done;
            ctx.reason.clear();
            Verdict v;
            if (!open || unzGoToFilePos64(zip.getUnzFile(), &t.pos) != UNZ_OK) {
                ::close(t.fd);
                removePartial(t.e.destBytes);
                v = ctx.fail(t.e.name, zipErrorText(UNZ_ERRNO));
            } else {
                v = zipFill(ctx, zip, t.info, t.e, t.fd, t.mode, t.mtime);
            }
            const qint64 size = t.e.size;
            std::lock_guard<std::mutex> lock(m);
            results.push_back({t.index, std::move(t.e), size, v == Verdict::Write ? Status::Done : ctx.status,
                               ctx.reason});
            if (v != Verdict::Write && !anyFailed.exchange(true))
                stopping = true;  // the others stop taking work; the caller sees failed()
            roomy.notify_all();
        }
    }

    const Options &opt;
    const QString &target;
    std::vector<std::thread> workers;
    std::mutex m;
    std::condition_variable ready, roomy;
    std::deque<Task> queue;
    std::vector<Result> results;
    bool closed = false, stopping = false;
    std::atomic_bool anyFailed{false};
};

Outcome runZip(const QString &path, const QString &targetDir, const Options &opt, QStringList *names, bool dry)
{
    UnpackRun run(opt, dry);
    ZipDevice device(path);
    QuaZip zip(&device);
    if (!device.openFile() || !zip.open(QuaZip::mdUnzip)) {
        run.fail(QString(), QStringLiteral("cannot open %1 as a zip archive: %2")
                                .arg(QFileInfo(path).fileName(), zipErrorText(zip.getZipError())));
        run.out.unopened = true;
        return run.out;
    }
    run.zipFd = device.handle();
    run.total = zip.getEntriesCount();
    // The central directory, before anything is written: the total for progress, and the bytes
    // of what will be written (skip is asked here, once per entry) for the free-space check.
    QVector<ZipInfo> infos;
    infos.reserve(int(qMax<qint64>(0, run.total)));
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        ZipInfo info;
        if (!currentInfo(zip, &info))
            break;
        infos.append(info);
    }
    std::vector<int> skips;
    skips.reserve(size_t(infos.size()));
    {
        qint64 declared = 0;
        qint64 needed = 0;
        for (const ZipInfo &info : qAsConst(infos)) {
            declared += info.uncompressedSize;
            int skip = -1;
            QStringList parts;
            QString why;
            const Kind kind = zipKind(info, zipUnixMode(info));
            if (kind != Kind::Special && nameParts(info.name, &parts, &why)) {
                skip = opt.skip && opt.skip(info.name) ? 1 : 0;
                if (!skip && kind != Kind::Dir)
                    needed += info.uncompressedSize;
            }
            skips.push_back(skip);
        }
        run.declaredBytes = declared;
        if (!run.roomFor(targetDir, needed))
            return run.out;
    }
    if (!run.setTarget(targetDir))
        return run.out;

    std::unique_ptr<ZipFillers> fillers;
    if (!dry) {
        int files = 0;
        for (const ZipInfo &info : qAsConst(infos))
            files += zipKind(info, zipUnixMode(info)) == Kind::File;
        const int threads = qMin(opt.fillThreads, int(std::thread::hardware_concurrency()) - 1);
        if (files > 1 && threads > 1)
            fillers.reset(new ZipFillers(path, opt, run.target, threads));
    }
    // The first fill that failed, by archive order.
    ZipFillers::Result firstFailed{INT_MAX, Entry(), 0, Status::Done, QString()};
    const auto takeFilled = [&run, &fillers, &firstFailed]() {
        for (ZipFillers::Result &r : fillers->take()) {
            if (r.status == Status::Done) {
                run.entryHandled(r.e, r.bytes);
                continue;
            }
            --run.out.entries;
            run.out.bytes -= r.bytes;
            if (r.index < firstFailed.index)
                firstFailed = std::move(r);
        }
    };

    int index = -1;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        ++index;
        ZipInfo info;
        if (!currentInfo(zip, &info)) {
            run.fail(QString(), zipErrorText(zip.getZipError()));
            break;
        }
        if (names)
            names->append(info.name);
        const mode_t unixMode = zipUnixMode(info);
        Entry e;
        e.name = info.name;
        if (index < infos.size() && infos[index].name == info.name)
            e.skip = skips[size_t(index)];
        e.kind = zipKind(info, unixMode);
        e.size = e.kind == Kind::Dir ? -1 : info.uncompressedSize;
        if (info.isEncrypted()) {
            run.fail(e.name, QStringLiteral("encrypted entries are not supported"));
            break;
        }
        if (e.kind == Kind::Symlink) {
            // The link text is the entry's data; it is read (and its CRC checked) before the checks.
            if (run.cancelled()) {
                run.cancel(e.name);
                break;
            }
            if (e.size > kMaxLinkText) {
                run.fail(e.name, QStringLiteral("the symbolic link text is too long"));
                break;
            }
            QByteArray text;
            if (zipCopy(run, zip, info, e, -1, &text) == Verdict::Stop)
                break;
            e.linkText = QFile::decodeName(text);
        }
        const Verdict verdict = run.admit(e);
        if (verdict == Verdict::Stop)
            break;
        if (verdict == Verdict::Skip) {
            if (dry && e.kind == Kind::File && zipCopy(run, zip, info, e, -1, nullptr) == Verdict::Stop)
                break;
            continue;
        }
        qint64 bytes = 0;
        if (dry) {
            if (e.kind == Kind::File && zipCopy(run, zip, info, e, -1, nullptr) == Verdict::Stop)
                break;
            bytes = qMax<qint64>(e.size, 0);
        } else if (e.kind == Kind::Dir) {
            if (!e.rel.isEmpty()) {
                mode_t mode = unixMode & 07777 & ~mode_t(S_ISUID | S_ISGID);
                if (!mode)
                    mode = 0755;
                run.dirs.push_back({e.destBytes, mode, zipTime(run, info)});
            }
        } else if (e.kind == Kind::Symlink) {
            struct stat st;
            if (::lstat(e.destBytes.c_str(), &st) == 0)
                ::unlink(e.destBytes.c_str());
            if (::symlink(QFile::encodeName(e.linkText).constData(), e.destBytes.c_str()) != 0) {
                const int err = errno;
                run.fail(e.name, writeText(QStringLiteral("cannot create the symbolic link"), err));
                break;
            }
            run.realDirs.clear();
        } else {
            mode_t mode = unixMode & 07777 & ~mode_t(S_ISUID | S_ISGID);
            if (!(unixMode & 07777))
                mode = 0644;
            const int fd = createEntryFile(run, e);
            if (fd < 0)
                break;
            if (fillers) {
                unz64_file_pos pos;
                if (fillers->failed() || unzGetFilePos64(zip.getUnzFile(), &pos) != UNZ_OK) {
                    ::close(fd);
                    removePartial(e.destBytes);
                    if (!fillers->failed())
                        run.fail(e.name, zipErrorText(UNZ_ERRNO));
                    break;
                }
                const qint64 mtime = zipTime(run, info);
                fillers->add({index, pos, info, e, fd, mode, mtime});
                // Counted now, so the size cap holds across fills under way; handled once filled.
                ++run.out.entries;
                run.out.bytes += e.size;
                takeFilled();
                continue;
            }
            if (zipFill(run, zip, info, e, fd, mode, zipTime(run, info)) == Verdict::Stop)
                break;
            bytes = e.size;
        }
        ++run.out.entries;
        run.out.bytes += bytes;
        run.entryHandled(e, bytes);
    }
    if (fillers) {
        fillers->finish(run.out.status == Status::Cancelled);
        takeFilled();
        // What the archive's order meets first is what fails the run, as without fills.
        if (firstFailed.index != INT_MAX && (run.out.ok() || firstFailed.index < index)) {
            if (firstFailed.status == Status::Cancelled)
                run.cancel(firstFailed.e.name);
            else
                run.fail(firstFailed.e.name, firstFailed.reason);
        }
        // The last fills' progress comes after every entry was handed over: a cancel there
        // still counts.
        if (run.out.ok() && run.cancelled())
            run.cancel(QString());
    }
    if (run.out.ok() && zip.getZipError() != UNZ_OK)
        run.fail(QString(), zipErrorText(zip.getZipError()));
    zip.close();
    run.applyFolders();
    return run.out;
}

// ---- tar -------------------------------------------------------------------------------------

Kind tarKind(const tarstream::Header &h)
{
    if (h.hardlink)
        return Kind::Hardlink;
    switch (h.type) {
    case tarstream::Type::File:
        return Kind::File;
    case tarstream::Type::Dir:
        return Kind::Dir;
    case tarstream::Type::Symlink:
        return Kind::Symlink;
    default:
        return Kind::Special;
    }
}

// Copies (or, with no writer, reads through) the current entry's data block by block.
Verdict tarCopy(UnpackRun &run, tarstream::Reader &reader, tarstream::DiskWriter *writer, const Entry &e, qint64 *written)
{
    for (;;) {
        if (run.cancelled())
            return run.cancel(e.name);
        const void *block = nullptr;
        size_t len = 0;
        int64_t offset = 0;
        const int r = reader.readBlock(&block, &len, &offset);
        if (r == tarstream::Eof)
            return Verdict::Write;
        if (r < tarstream::Warn)
            return run.fail(e.name, QStringLiteral("cannot read the entry data: %1").arg(reader.error()));
        if (r == tarstream::Warn)
            run.warn(e.name + QStringLiteral(": ") + reader.error());
        if (e.size >= 0 && qint64(offset) + qint64(len) > e.size)
            return run.fail(e.name, QStringLiteral("the entry holds more data than its header declares"));
        if (run.overCap(*written + qint64(len)))
            return run.fail(e.name, run.capText());
        if (writer && len > 0) {
            // libarchive reports a failed write (a full disk among them) as a mere warning.
            if (writer->writeBlock(block, len, offset) < tarstream::Ok)
                return run.fail(e.name, tarWriteText(*writer, QStringLiteral("cannot write the file")));
            if (!run.roomLeft(e.name, qint64(len)))
                return Verdict::Stop;
        }
        *written += qint64(len);
    }
}

Outcome runTar(const QString &path, const QString &targetDir, const Options &opt, QStringList *names, bool dry)
{
    UnpackRun run(opt, dry);
    tarstream::Reader reader;
    if (reader.open(path, kTarReadBlock) != tarstream::Ok) {
        run.fail(QString(), QStringLiteral("cannot open %1: %2").arg(QFileInfo(path).fileName(), reader.error()));
        run.out.unopened = true;
        return run.out;
    }
    if (!run.roomFor(targetDir, dry ? -1 : tarDeclaredSize(path)) || !run.setTarget(targetDir))
        return run.out;
    std::unique_ptr<tarstream::DiskWriter> writer;
    if (!dry)
        writer.reset(new tarstream::DiskWriter);

    std::string partial; // the file being written, removed when the run stops inside it
    QString previous;
    tarstream::Header h;
    for (;;) {
        const int r = reader.next(&h);
        if (r == tarstream::Eof)
            break;
        if (r < tarstream::Warn) {
            run.fail(QString(), previous.isEmpty()
                                    ? QStringLiteral("cannot read the archive: %1").arg(reader.error())
                                    : QStringLiteral("cannot read the entry after \"%1\": %2").arg(previous, reader.error()));
            break;
        }
        Entry e;
        e.name = h.name;
        previous = e.name;
        if (r == tarstream::Warn)
            run.warn(e.name + QStringLiteral(": ") + reader.error());
        if (names)
            names->append(e.name);
        e.kind = tarKind(h);
        e.size = h.size;
        e.linkText = h.link;

        const Verdict verdict = run.admit(e);
        if (verdict == Verdict::Stop)
            break;
        qint64 written = 0;
        if (verdict == Verdict::Skip || dry) {
            // Reading through keeps a check honest about truncated or corrupt data.
            if (dry && tarCopy(run, reader, nullptr, e, &written) == Verdict::Stop)
                break;
            if (verdict == Verdict::Write) {
                ++run.out.entries;
                run.out.bytes += written;
                run.entryHandled(e, written);
            }
            continue;
        }
        if (e.rel.isEmpty()) { // the target folder itself: left as it is
            ++run.out.entries;
            run.entryHandled(e, 0);
            continue;
        }
        int w = writer->writeHeader(reader, e.destBytes, e.hardlinkBytes, mode_t(S_ISUID | S_ISGID));
        if (w < tarstream::Warn) {
            run.fail(e.name, tarWriteText(*writer, QStringLiteral("cannot write the entry")));
            break;
        }
        if (w == tarstream::Warn)
            run.warn(e.name + QStringLiteral(": ") + writer->error());
        if (e.kind == Kind::File || e.kind == Kind::Hardlink)
            partial = e.destBytes;
        const bool hasData = (e.kind == Kind::File || e.kind == Kind::Hardlink) && e.size != 0;
        if (hasData && tarCopy(run, reader, writer.get(), e, &written) == Verdict::Stop)
            break;
        w = writer->finishEntry();
        if (w < tarstream::Warn) {
            run.fail(e.name, tarWriteText(*writer, QStringLiteral("cannot finish the entry")));
            break;
        }
        if (w == tarstream::Warn)
            run.warn(e.name + QStringLiteral(": ") + writer->error());
        partial.clear();
        if (e.kind == Kind::Symlink)
            run.realDirs.clear();
        ++run.out.entries;
        run.out.bytes += written;
        run.entryHandled(e, written);
    }
    if (writer) {
        // Closing applies the folders' modes and times, also after a failure.
        if (writer->close() < tarstream::Warn)
            run.warn(writer->error());
        writer.reset();
    }
    if (!run.out.ok())
        removePartial(partial);
    return run.out;
}

}  // namespace

QString entryDestination(const QString &targetDir, const QString &entryName, QString *reason)
{
    QString why;
    QStringList parts;
    if (targetDir.isEmpty())
        why = QStringLiteral("no target folder");
    else if (nameParts(entryName, &parts, &why)) {
        const QString base = QDir::cleanPath(targetDir);
        if (parts.isEmpty())
            return base;
        return (base == QLatin1String("/") ? QString() : base) + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }
    if (reason)
        *reason = why;
    return QString();
}

QString linkTextProblem(const QString &entryName, const QString &linkText)
{
    QString why;
    QStringList parts;
    if (!nameParts(entryName, &parts, &why))
        return why;
    if (linkText.isEmpty())
        return QStringLiteral("the symbolic link has no target");
    if (linkText.startsWith(QLatin1Char('/')))
        return QStringLiteral("the symbolic link points to an absolute path");
    const int depth = parts.size() - 1; // folders between the target and the link
    int climb = 0;
    bool descended = false;
    for (const QString &p : linkText.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p != QLatin1String("..")) {
            descended = true;
            continue;
        }
        // A ".." after a folder name would follow whatever that name becomes later.
        if (descended)
            return QStringLiteral("the symbolic link has a \"..\" part after a folder name");
        if (++climb > depth)
            return QStringLiteral("the symbolic link points outside the target folder");
    }
    return QString();
}

bool isZip(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.read(4);
        if (head.size() == 4)
            return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
    }
    return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

QByteArray readZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes, bool *ok)
{
    if (ok)
        *ok = false;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return QByteArray();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return QByteArray();
        QString name = info.name;
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (name != entryName || info.isEncrypted())
            continue;
        if (qint64(info.uncompressedSize) > maxBytes)
            return QByteArray();
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        // Read one byte past the cap, so a header that lies about the size shows.
        const QByteArray data = file.read(maxBytes + 1);
        file.close();
        if (data.size() > maxBytes || data.size() != qint64(info.uncompressedSize) || file.getZipError() != UNZ_OK)
            return QByteArray();
        if (ok)
            *ok = true;
        return data;
    }
    return QByteArray();
}

qint64 tarDeclaredSize(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = f.size();
    const QByteArray head = f.read(512);
    if (head.startsWith("\x1f\x8b")) {
        if (size < 18 || size >= (qint64(1) << 32) || !f.seek(size - 4))
            return -1;
        const QByteArray t = f.read(4);
        if (t.size() != 4)
            return -1;
        return qint64(quint32(uchar(t[0])) | quint32(uchar(t[1])) << 8 | quint32(uchar(t[2])) << 16
                      | quint32(uchar(t[3])) << 24);
    }
    // A plain tar has "ustar" in its first header.
    if (head.size() == 512 && head.mid(257, 5) == "ustar")
        return size;
    return -1;
}

Outcome unzip(const QString &zipPath, const QString &targetDir, const Options &opt)
{
    return runZip(zipPath, targetDir, opt, nullptr, false);
}

Outcome untar(const QString &tarPath, const QString &targetDir, const Options &opt)
{
    return runTar(tarPath, targetDir, opt, nullptr, false);
}

Outcome unpack(const QString &path, const QString &targetDir, const Options &opt)
{
    return isZip(path) ? unzip(path, targetDir, opt) : untar(path, targetDir, opt);
}

Outcome check(const QString &path, QStringList *names, const Options &opt)
{
    if (names)
        names->clear();
    return isZip(path) ? runZip(path, QString(), opt, names, true) : runTar(path, QString(), opt, names, true);
}

}  // namespace kestu::archive
