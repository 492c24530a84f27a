#include "packagefixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace testsupport::fixture {

// The tarball is written to disk first, because its finished bytes become a zip entry. Entry order
// is tarball, info.json, files sorted by name, then extras. Without withTarball the first step is
// left out altogether.
QString buildPackage(const QString &dir, const Package &p)
{
    const QString tarPath = dir + "/" + p.name + ".tar.gz.src";
    if (p.withTarball && !writeTar(tarPath, p.tar, Filter::Gzip))
        return QString();
    QList<Entry> zip;
    if (p.withTarball) {
        QFile tar(tarPath);
        if (!tar.open(QIODevice::ReadOnly))
            return QString();
        zip.append(file(p.name + ".tar.gz", tar.readAll(), 0644, true));
    }
    zip.append(file("info.json", QJsonDocument(p.info).toJson()));
    for (auto it = p.files.begin(); it != p.files.end(); ++it)
        zip.append(file(it.key(), it.value()));
    zip += p.extras;
    const QString zipPath = dir + "/" + p.name + ".zip";
    return writeZip(zipPath, zip) ? zipPath : QString();
}

// The archive exists on disk only during the call; the folder goes on return, after the bytes are
// read.
QByteArray zipBytes(const QList<Entry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("entries.zip");
    QFile f(path);
    if (!writeZip(path, entries) || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

}  // namespace testsupport::fixture
