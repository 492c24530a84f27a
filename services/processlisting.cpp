#include "services/processlisting.h"

#include <QSet>

namespace kestu {

namespace {
// The part of a command name the kernel keeps. No copy when it is already short enough.
QString kept(const QString &name, int length)
{
    return name.size() > length ? name.left(length) : name;
}
}  // namespace

QString buildProcessListing(const QVector<platform::ProcessEntry> &table,
                            const QVector<ListedService> &services)
{
    const int length = platform::commandNameLength();

    // The names asked about, as the table would show them; then one pass over the table
    // marks which of them run. However many names there are, the table is walked once.
    QSet<QString> wanted;
    for (const ListedService &s : services) {
        if (!s.pidFilePresent)
            continue;
        for (const QString &name : s.processes)
            wanted.insert(kept(name, length));
    }
    QSet<QString> running;
    if (!wanted.isEmpty()) {
        for (const platform::ProcessEntry &e : table) {
            if (e.pid <= 0)
                continue;
            const QString command = kept(e.command, length);
            if (wanted.contains(command))
                running.insert(command);
        }
    }

    QString listing;
    for (const ListedService &s : services) {
        if (!s.pidFilePresent)
            continue;
        for (const QString &name : s.processes) {
            if (running.contains(kept(name, length)))
                listing += name;
            listing += QLatin1String(", ");
        }
    }
    return listing;
}

bool listingHas(const QString &listing, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QString entry = name + QLatin1String(", ");
    for (int at = listing.indexOf(entry); at >= 0; at = listing.indexOf(entry, at + 1)) {
        if (at == 0 || listing.midRef(at - 2, 2) == QLatin1String(", "))
            return true;
    }
    return false;
}

bool stateReached(const QMultiMap<int, QString> &names, int index, const QString &action,
                  const QString &listing)
{
    bool wantRunning;
    if (action == QLatin1String("Started") || action == QLatin1String("Restarted"))
        wantRunning = true;
    else if (action == QLatin1String("Stopped"))
        wantRunning = false;
    else
        return false;
    for (auto it = names.constFind(index); it != names.cend() && it.key() == index; ++it) {
        if (listingHas(listing, it.value()) == wantRunning)
            return true;
    }
    return false;
}

QStringList runningAppNames(const QMultiMap<int, QString> &names, const QMap<int, QString> &folders,
                            const QString &listing)
{
    QStringList out;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!listingHas(listing, it.value()))
            continue;
        const QString folder = folders.value(it.key());
        if (!out.contains(folder))
            out.append(folder);
    }
    return out;
}

bool isPhpBuildName(const QString &quorname)
{
    return quorname.contains(QLatin1String("php"), Qt::CaseInsensitive);
}

QStringList recordedProcessNames(const QJsonObject &descriptor, const QJsonArray &webserverProcesses)
{
    const QString quorname = descriptor.value(QStringLiteral("quorname")).toString();
    const QJsonArray source = isPhpBuildName(quorname)
                                  ? webserverProcesses
                                  : descriptor.value(QStringLiteral("process")).toArray();
    QStringList out;
    for (const QJsonValue &v : source) {
        const QString name = v.toString();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

void recordApp(int index, const QJsonObject &descriptor, const QJsonArray &webserverProcesses,
               QMultiMap<int, QString> &names, QMap<int, QString> &folders)
{
    for (const QString &name : recordedProcessNames(descriptor, webserverProcesses))
        names.insert(index, name);  // goes ahead of the index's older entries
    folders.insert(index, descriptor.value(QStringLiteral("quorname")).toString());
}

}  // namespace kestu
