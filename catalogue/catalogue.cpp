// Rules of the catalogue refresh and the descriptor downloads.
#include "catalogue/catalogue.h"

#include "common/archive.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kestu {

bool catalogueRefreshDue(const QString &stamp, const QDateTime &now)
{
    const QDateTime then = QDateTime::fromString(stamp, Qt::TextDate);
    if (!then.isValid() || then > now)
        return true;
    return then.secsTo(now) > 86400;
}

bool isCatalogue(const QJsonObject &answer, QString *why)
{
    QString problem;
    if (answer.isEmpty())
        problem = QStringLiteral("it lists no apps");
    for (auto it = answer.begin(); problem.isEmpty() && it != answer.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        if (!it.value().isObject() || !record.contains(QLatin1String("aid")) || !record.contains(QLatin1String("quorname")))
            problem = QStringLiteral("its member \"") + it.key() + QStringLiteral("\" is not an app record");
    }
    if (why)
        *why = problem;
    return problem.isEmpty();
}

namespace {
// Moves what src holds into dst, replacing files of the same name; folders are merged. The
// entries come from an archive unpacked without links, but dst may hold anything: a link
// found there is replaced, never followed.
void moveInto(const QString &src, const QString &dst, bool top, QStringList *problems)
{
    const QFileInfoList entries =
        QDir(src).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries) {
        if (top && e.fileName() == QLatin1String("info.json"))
            continue;  // put in place on its own, once it is known to parse
        const QString target = dst + QLatin1Char('/') + e.fileName();
        const QFileInfo t(target);
        const bool targetIsFolder = t.isDir() && !t.isSymLink();
        if (e.isDir() && targetIsFolder) {
            moveInto(e.filePath(), target, false, problems);
            continue;
        }
        if (targetIsFolder) {
            problems->append(QStringLiteral("a folder is in the way of ") + target);
            continue;
        }
        if (e.isDir() && (t.isSymLink() || t.exists()))
            QFile::remove(target);  // a file or link where the archive has a folder
        QString why;
        if (!renameOver(e.filePath(), target, &why))
            problems->append(QStringLiteral("cannot move ") + e.fileName() + QStringLiteral(": ") + why);
    }
}
}  // namespace

QString installDescriptorArchive(const QString &zipPath, const QString &packageDir)
{
    QTemporaryDir scratch(packageDir + QStringLiteral("/.info-XXXXXX"));
    if (!scratch.isValid())
        return QStringLiteral("cannot make a scratch folder in ") + packageDir + QStringLiteral(": ") + scratch.errorString();
    archive::Options opt;
    opt.allowLinks = false;
    opt.maxTotalBytes = descriptorUnpackedMaxBytes;
    opt.warning = [](const QString &w) { log(w); };
    const archive::Outcome out = archive::unzip(zipPath, scratch.path(), opt);
    if (!out.ok())
        return out.message();

    QStringList problems;
    moveInto(scratch.path(), packageDir, true, &problems);
    const QString info = paths::descriptorIn(scratch.path());
    const JsonFileRead read = readJsonFile(info);
    if (!read.exists) {
        problems.append(QStringLiteral("it holds no info.json"));
    } else if (!read.parsed) {
        problems.append(QStringLiteral("its info.json was not used: ") + read.error);
    } else {
        const QString target = paths::descriptorIn(packageDir);
        QString why;
        if (!renameOver(info, target, &why))
            problems.append(QStringLiteral("cannot move info.json: ") + why);
    }
    return problems.join(QStringLiteral("; "));
}

}  // namespace kestu
