/*
 * File helpers for tests: reading, writing, linking and capturing a folder tree for comparison.
 * writeFile and makeLink create missing parent folders and report failure through QtTest macros,
 * which return from the helper but not from the test that called it.
 */
#include "files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

QByteArray readAll(const QString &path, const QByteArray &ifMissing)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : ifMissing;
}

QString readText(const QString &path)
{
    return QString::fromUtf8(readAll(path));
}

void writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // A negative mode leaves the permissions as created; an explicit chmod is not reduced by the
    // umask.
    if (mode >= 0)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

void makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

bool exists(const QString &path)
{
    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        // Relative keys let trees in different places be compared.
        const QString rel = QDir(folder).relativeFilePath(p);
        // Links are tested first because isDir follows them and would record a link to a folder as
        // a folder.
        if (fi.isSymLink())
            files[rel] = "-> " + fi.symLinkTarget().toUtf8();
        else if (fi.isDir())
            files[rel + "/"] = QByteArray();
        else
            files[rel] = readAll(p);
    }
    return files;
}

int unixMode(const QString &path)
{
    struct stat st;
    // Follows links, unlike exists. The mask keeps setuid, setgid and sticky bits along with the
    // permissions.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace testsupport
