/*
 * Guards names that join a path, and turns names and versions into what is shown or compared.
 * from() and known() both rest on isSafeName(): the first answers a bad name with nullopt, the
 * second asserts that there is none.
 */
#include "common/names.h"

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

std::optional<AppName> AppName::from(const QString &name)
{
    if (!isSafeName(name))
        return std::nullopt;
    return AppName(name);
}

AppName AppName::known(const char *name)
{
    const QString text = QString::fromLatin1(name);
    Q_ASSERT(isSafeName(text));
    return AppName(text);
}

QString displayName(const QString &name)
{
    // Tested before the general rule below, which would turn php82 into Php82 instead of PHP82.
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
    // Parts compare as numbers, so 1.10 comes after 1.9; a suffix is not compared, so 8.2.1-rc
    // equals 8.2.1.
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
}

}  // namespace kestu
