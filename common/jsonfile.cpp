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
    log(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + why);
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
    if (bytes.size() > maxBytes) {
        r.error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        reportOnce(path, r.error);
        return r;
    }
    r.usable = true;
    r.empty = bytes.trimmed().isEmpty();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isObject()) {
        r.parsed = true;
        r.object = doc.object();
    } else {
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
    QSaveFile file(path);
    const QFileInfo old(path);
    const bool keepPermissions = old.exists();
    const QFile::Permissions permissions = keepPermissions ? old.permissions() : QFile::Permissions();
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (keepPermissions)
        file.setPermissions(permissions);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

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

QString jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

}  // namespace kestu
