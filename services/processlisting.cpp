#include "services/processlisting.h"


namespace kestu {

qint64 parsePidLine(const QString &line)
{
    const QString t = line.trimmed();
    // 18 digits always fit in a qint64, whose maximum has 19, so the conversion below cannot
    // overflow. Only ASCII digits pass, so "-5" and "12 34" give 0.
    if (t.isEmpty() || t.size() > 18)
        return 0;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return t.toLongLong();
}

// ---- names ----

NameIndex::NameIndex(int keptLength) : kept(keptLength) {}

void NameIndex::add(const QString &name)
{
    if (name.isEmpty())
        return;
    // A name of exactly the kept length counts as long: with 15 kept, a 15-character command may
    // be whole or cut, and only the full names can tell.
    if (name.size() < kept)
        shortNames.insert(name);
    else
        longNames[name.left(kept)].insert(name);
}

// A cheap first filter. For a long command true means only that the prefix matches; carried()
// makes the decision.
bool NameIndex::mayCarry(const QString &command) const
{
    if (command.size() < kept)
        return shortNames.contains(command);
    return longNames.contains(command.left(kept));
}

// Say 15 characters are kept and "abcdefghijklmnopq" is wanted. The command "abcdefghijklmno"
// matches if the full names hold that very name, and is rejected if they hold "abcdefghijklmnoXY".
// If they hold only "python3", nothing explains the prefix and every wanted name under it is
// returned.
QStringList NameIndex::carried(const QString &command, const std::function<QStringList()> &fullNames) const
{
    if (command.size() < kept)
        return shortNames.contains(command) ? QStringList{command} : QStringList();
    const QString prefix = command.left(kept);
    const auto bucket = longNames.constFind(prefix);
    if (bucket == longNames.cend())
        return {};
    // The command may be the cut of any name of this prefix: the program's own names
    // tell which.
    const QStringList full = fullNames();
    QStringList out;
    for (const QString &f : full)
        if (bucket->contains(f) && !out.contains(f))
            out.append(f);
    if (!out.isEmpty())
        return out;
    for (const QString &f : full)
        if (f.size() > 0 && f.left(kept) == prefix)
            return {};  // the cut of another program's name
    // Nothing to check the command against (a script, a renamed process): the kernel's
    // own rule, the kept characters, decides.
    return bucket->values();
}

bool carriesOneOf(const platform::ProcessDetails &details, const QStringList &names)
{
    if (!details.alive)
        return false;
    // An empty list of names leaves the index empty, so the answer is false.
    NameIndex index(platform::commandNameLength());
    for (const QString &n : names)
        index.add(n);
    return !index.carried(details.command, [&details]() { return details.fullNames; }).isEmpty();
}

// ---- states ----

ServiceStates serviceStates(const platform::ProcessSnapshot &snapshot, const QVector<ListedService> &services)
{
    ServiceStates s;
    s.services = services;
    s.counted.fill(false, services.size());

    const int kept = platform::commandNameLength();
    NameIndex wanted(kept);
    for (int i = 0; i < services.size(); ++i) {
        const ListedService &svc = services.at(i);
        // When a folder is listed twice, the first entry answers for it.
        if (!s.byFolder.contains(svc.folder))
            s.byFolder.insert(svc.folder, i);
        // Its names are not looked for, but the folder stays in byFolder, so running() answers
        // false for it instead of asking the whole listing.
        if (svc.pidFile == ListedService::PidFile::Missing)
            continue;
        for (const QString &name : svc.processes)
            wanted.add(name);
    }

    // One pass over the table marks every wanted name that a live process carries. A
    // process's state and full name are read only when its command is wanted, and not
    // at all once every name it may carry is known to run.
    if (!wanted.isEmpty()) {
        for (const platform::ProcessEntry &e : snapshot.table()) {
            if (e.pid <= 0 || !wanted.mayCarry(e.command))
                continue;
            // Only short commands can be skipped: a cut one may stand for another wanted name not
            // yet seen.
            if (e.command.size() < kept && s.runningNames.contains(e.command))
                continue;
            const platform::ProcessDetails d = snapshot.details(e.pid);
            if (!d.alive)
                continue;
            for (const QString &name : wanted.carried(e.command, [&d]() { return d.fullNames; }))
                s.runningNames.insert(name);
        }
    }

    for (int i = 0; i < services.size(); ++i) {
        const ListedService &svc = services.at(i);
        // A folder counts at once, a file only through its live process, and a missing path not at
        // all.
        bool counts = svc.pidFile == ListedService::PidFile::Folder;
        if (svc.pidFile == ListedService::PidFile::File)
            counts = svc.pid > 0 && carriesOneOf(snapshot.details(svc.pid), svc.processes);
        s.counted[i] = counts;
        if (!counts)
            continue;
        // Two services may share a name: if one has a stale pid file and the other counts, the
        // name is listed, yet running() stays false for the stale one's folder.
        for (const QString &name : svc.processes)
            if (s.runningNames.contains(name))
                s.listedRunning.insert(name);
    }
    return s;
}

bool ServiceStates::running(const QString &folder, const QString &name) const
{
    if (name.isEmpty())
        return false;
    const auto at = byFolder.constFind(folder);
    if (at == byFolder.cend())
        return listedRunning.contains(name);
    return counted.at(*at) && runningNames.contains(name);
}

QString ServiceStates::listing() const
{
    QString text;
    for (int i = 0; i < services.size(); ++i) {
        const ListedService &svc = services.at(i);
        if (svc.pidFile == ListedService::PidFile::Missing)
            continue;
        for (const QString &name : svc.processes) {
            if (counted.at(i) && runningNames.contains(name))
                text += name;
            // Added whether or not the name runs: for names a and b with only b running, the text
            // is ", b, ".
            text += QLatin1String(", ");
        }
    }
    return text;
}

QString buildProcessListing(const QVector<platform::ProcessEntry> &table,
                            const QVector<ListedService> &services)
{
    return serviceStates(platform::ProcessSnapshot(table), services).listing();
}

bool listingHas(const QString &listing, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QString entry = name + QLatin1String(", ");
    // The needle fixes the end of an entry and the two characters before it fix the start. Looking
    // for "sqld" in "mysqld, sqld, ", the hit at 2 follows "my" and is passed over; the one at 8
    // follows ", " and counts.
    for (int at = listing.indexOf(entry); at >= 0; at = listing.indexOf(entry, at + 1)) {
        if (at == 0 || listing.midRef(at - 2, 2) == QLatin1String(", "))
            return true;
    }
    return false;
}

bool stateReached(const QMultiMap<int, QString> &names, const QStringList &folders, int index,
                  const QString &action, const ServiceStates &states)
{
    bool wantRunning;
    if (action == QLatin1String("Started") || action == QLatin1String("Restarted"))
        wantRunning = true;
    else if (action == QLatin1String("Stopped"))
        wantRunning = false;
    else
        return false;
    const QString folder = folders.value(index);
    // With two names of which one runs, both "Started" and "Stopped" hold, since a single match is
    // enough.
    for (auto it = names.constFind(index); it != names.cend() && it.key() == index; ++it) {
        if (states.running(folder, it.value()) == wantRunning)
            return true;
    }
    return false;
}

QMap<int, QString> decidingNames(const QMultiMap<int, QString> &names)
{
    QMap<int, QString> out;
    // Names recorded as a, then b, are visited as b, then a, so a remains.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        out.insert(it.key(), it.value());  // the last visited of an index wins
    return out;
}

QStringList runningAppNames(const QMultiMap<int, QString> &names, const QMap<int, QString> &quornames,
                            const QStringList &folders, const ServiceStates &states)
{
    QStringList out;
    QSet<QString> seen;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // The state is asked under the name in folders, while the result and its duplicate test
        // use quornames.
        if (!states.running(folders.value(it.key()), it.value()))
            continue;
        const QString folder = quornames.value(it.key());
        if (!seen.contains(folder)) {
            seen.insert(folder);
            out.append(folder);
        }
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
        // toString() gives an empty string for a value that is not text, so the test below drops
        // both kinds.
        const QString name = v.toString();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

void recordApp(int index, const QJsonObject &descriptor, const QJsonArray &webserverProcesses,
               QMultiMap<int, QString> &names, QMap<int, QString> &folders)
{
    // Recording an index again adds to its names and does not clear the earlier ones.
    for (const QString &name : recordedProcessNames(descriptor, webserverProcesses))
        names.insert(index, name);  // goes ahead of the index's older entries
    folders.insert(index, descriptor.value(QStringLiteral("quorname")).toString());
}

AllServicesActions allServicesActions(bool firstRunMarker, bool hasProcessNames, bool anyRunning)
{
    if (firstRunMarker)
        return {};
    const bool startable = hasProcessNames && !anyRunning;
    return {startable, !startable, !startable};
}

}  // namespace kestu
