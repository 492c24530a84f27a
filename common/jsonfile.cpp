/*
 * Reads files whole, turns JSON ones into objects and rewrites files so that a reader finds either
 * the old content or the new. readJsonFile tells apart a path that is absent, present but
 * unusable, readable without holding an object, or parsed; readJsonObjectFile reduces that to the
 * object alone. Writing goes from the object through indented text to writeFileAtomic, which fills
 * a temporary file, gives it the old file's mode and only then lets it take the name. The one
 * shared state is reportOnce's memory of logged problems, guarded by a mutex.
 */
#include "common/jsonfile.h"

#include "common/log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kestu {

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Broken JSON and a top-level array both give an empty object, which looks the same as a parsed
// {}.
QJsonObject parseJsonObject(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Keyed on path and reason together: a file failing again in the same way stays quiet, while a new
// reason is logged. Entries last until the program ends.
static void reportOnce(const QString &path, const QString &why)
{
    static QMutex mutex;
    static QSet<QString> reported;
    {
        QMutexLocker lock(&mutex);
        if (reported.contains(path + QLatin1Char('\n') + why))
            return;
        reported.insert(path + QLatin1Char('\n') + why);
    }
    // Logged after the lock is released, so other threads reporting meanwhile do not wait for the
    // log.
    log(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + why);
}

// Has no size cap, unlike readJsonFile. When the open fails, *data keeps what it held.
bool readFileBytes(const QString &path, QByteArray *data, QString *error)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString();
        return false;
    }
    *data = file.readAll();
    return true;
}

JsonFileRead readJsonFile(const QString &path, qint64 maxBytes)
{
    JsonFileRead r;
    const QFileInfo info(path);
    if (!info.exists()) {
        r.exists = info.isSymLink();  // a dangling link is something, but nothing to read
        if (r.exists) {
            r.error = QStringLiteral("it is a link to nothing");
            reportOnce(path, r.error);
        }
        return r;
    }
    r.exists = true;
    if (!info.isFile()) {
        r.error = QStringLiteral("it is not a regular file");
        reportOnce(path, r.error);
        return r;
    }
    if (info.size() > maxBytes) {
        r.error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        reportOnce(path, r.error);
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = file.errorString();
        reportOnce(path, r.error);
        return r;
    }
    // Read one byte past the cap: a file that grew after the check is still refused.
    const QByteArray bytes = file.read(maxBytes + 1);
    // With a cap of 100, a file of 100 bytes passes, and a 101st byte read shows there was more.
    if (bytes.size() > maxBytes) {
        r.error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        reportOnce(path, r.error);
        return r;
    }
    // Set before parsing: the bytes could be read, even if they prove empty or no object. From
    // here on a reason goes into r.error only, not into the log.
    r.usable = true;
    r.empty = bytes.trimmed().isEmpty();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isObject()) {
        r.parsed = true;
        r.object = doc.object();
    } else {
        // Valid JSON such as [1] is not a null document, so it gets the last text instead of a
        // parse offset.
        r.error = r.empty ? QStringLiteral("it is empty")
                          : doc.isNull() ? parseError.errorString() + QStringLiteral(" at offset ")
                                               + QString::number(parseError.offset)
                                         : QStringLiteral("its top level is not a JSON object");
    }
    return r;
}

QJsonObject readJsonObjectFile(const QString &path) { return readJsonFile(path).object; }

bool writeFileAtomic(const QString &path, const QByteArray &data, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The replacement is a new file: it takes over the old file's mode, owner and group,
    // so a rewrite never widens or hands over access to it.
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(data) != data.size() || !file.flush()) {
        // Taken before cancelWriting(), which sets an error text of its own. The commit() after it
        // discards the temporary file, and path keeps its old content.
        const QString why = file.errorString();
        file.cancelWriting();
        file.commit();
        return fail(why);
    }
    if (existed) {
        const int fd = file.handle();
        // Changing the owner clears set-id bits, so the mode comes after it. Keeping the
        // owner needs the right to give files away; without it the group is kept if it can be.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
        // The mask drops the file type bits: 0100640 becomes 0640. If the mode cannot be set, the
        // write fails and the old file stays.
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            file.cancelWriting();
            file.commit();
            return fail(QStringLiteral("could not keep the file's permissions: ") + why);
        }
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

// Replaces an existing target in one step, but only within one file system; Download meets this by
// keeping its part file beside the target.
bool renameOver(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool writeJsonObjectFile(const QString &path, const QJsonObject &object, QString *error)
{
    return writeFileAtomic(path, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

// Nothing is converted: a missing key and a number such as 5 both give a null string.
QString jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

}  // namespace kestu
