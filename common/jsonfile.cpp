#include "common/jsonfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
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

QJsonObject parseJsonObject(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonObject readJsonObjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return parseJsonObject(file.readAll());
}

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

bool writeJsonObjectFile(const QString &path, const QJsonObject &object, QString *error)
{
    return writeFileAtomic(path, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

QString jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

}  // namespace kestu
