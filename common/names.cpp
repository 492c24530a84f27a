#include "common/names.h"

#include "common/globals.h"

#include <QDir>
#include <QFileInfo>
#include <QVersionNumber>

namespace kestu {

bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '.' || u == '_' || u == '+' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isInsideRoot(const QString &path)
{
    if (PATH.isEmpty())
        return false;
    const QString root = QDir::cleanPath(PATH);
    const QString clean = QDir::cleanPath(path);
    return clean == root || clean.startsWith(root + QLatin1Char('/'));
}

bool resolvesInsideRoot(const QString &path)
{
    if (!isInsideRoot(path))
        return false;
    const QString root = QFileInfo(PATH).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // Walk up to the deepest part that exists; what lies below it is created as named.
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        if (QFileInfo(existing).isSymLink())
            return false;  // a link to nothing: a write would create its target, wherever that is
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        return false;
    if (!rest.isEmpty())
        real += QLatin1Char('/') + rest.join(QLatin1Char('/'));
    return real == root || real.startsWith(root + QLatin1Char('/'));
}

QString displayName(const QString &name)
{
    if (name.contains(QLatin1String("php"), Qt::CaseInsensitive))
        return name.toUpper();
    if (name == QLatin1String("mongodb"))
        return QStringLiteral("MongoDB");
    if (name == QLatin1String("mysql"))
        return QStringLiteral("MySQL");
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

int compareVersions(const QString &a, const QString &b)
{
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
}

}  // namespace kestu
