/*
 * Reads the apps file into a JSON object, answers questions about its members and writes it back
 * whole. write() and update() both read the file first and let refuse() stop them when it does not
 * parse, then pass the object to writeWhole(). The lookups and the "default" rewrites work on an
 * object the caller already holds and return a member or a changed copy, so nothing reaches the
 * disk until one of the two writers is called. A lookup that finds no member returns an empty
 * object.
 */
#include "common/registry.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using kestu::jsonText;

namespace kestu::registry {

QString path() { return kestu::paths::dataFile(QStringLiteral("apps")); }

Read readFile(const QString &file)
{
    const kestu::JsonFileRead f = kestu::readJsonFile(file);
    Read r;
    r.exists = f.exists;
    r.empty = f.empty;
    r.apps = f.object;
    // refuse() goes by this flag alone: a missing or blank file must count as parsed, or the first
    // write could not take place.
    r.parsed = !f.exists || f.parsed || f.empty;
    if (!r.parsed)
        r.error = f.error;
    return r;
}

// Drops the error, so a caller that must tell a broken file from an empty one needs readFile().
QJsonObject read(const QString &file) { return readFile(file).apps; }

QJsonObject readCreatingIt(const QString &file)
{
    if (!QFileInfo::exists(file) && QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        QFile f(file);
        // ReadWrite creates the file but does not truncate one that has appeared since the test
        // above.
        if (f.open(QIODevice::ReadWrite))
            f.close();
    }
    return read(file);
}

bool readBytes(QByteArray *bytes, QString *error, const QString &file)
{
    QString why;
    // Existence is asked only after a failed read, so a file that vanishes in between counts as
    // missing and not as an error.
    if (kestu::readFileBytes(file, bytes, &why) || !QFileInfo::exists(file))
        return true;
    if (error)
        *error = why;
    return false;
}

// True means that the caller must not write; the reason has then been logged and stored in *error.
static bool refuse(const Read &current, const QString &file, QString *error)
{
    if (current.parsed)
        return false;
    const QString why = QStringLiteral("the apps file ") + file + QStringLiteral(" does not parse (") + current.error
                        + QStringLiteral("); it was left as it is");
    kestu::log(QStringLiteral("Could not update the apps file: ") + why);
    if (error)
        *error = why;
    return true;
}

static bool writeWhole(const QJsonObject &apps, QString *error, const QString &file)
{
    QString why;
    if (kestu::writeFileAtomic(file, QJsonDocument(apps).toJson(), &why))
        return true;
    kestu::log(QStringLiteral("Could not write the apps file ") + file + QStringLiteral(": ") + why);
    if (error)
        *error = why;
    return false;
}

// The content read here serves only the refusal. apps replaces the whole file, so it must hold
// every member that is to stay.
bool write(const QJsonObject &apps, QString *error, const QString &file)
{
    if (refuse(readFile(file), file, error))
        return false;
    return writeWhole(apps, error, file);
}

bool update(const std::function<void(QJsonObject &)> &fn, QString *error, const QString &file)
{
    Read current = readFile(file);
    if (refuse(current, file, error))
        return false;
    // fn changes the object just read, in place. It has no way to call the write off: the file is
    // rewritten even if fn changes nothing.
    fn(current.apps);
    return writeWhole(current.apps, error, file);
}

QString defaultFlagFor(const QJsonObject &apps, const QString &group)
{
    if (group == QLatin1String("libraries"))
        return QStringLiteral("1");
    // To be asked before the new member is inserted: the first php build gets "1", and a second
    // one, finding that default, gets "0".
    return defaultMember(apps, group).isEmpty() ? QStringLiteral("1") : QStringLiteral("0");
}

// Builds a new object, so the one being walked stays unchanged. If isChosen accepts no member of
// the group, the group ends with no default; if it accepts two, both get "1".
QJsonObject withDefaultWhere(const QJsonObject &apps, const QString &group,
                             const std::function<bool(const QJsonObject &member)> &isChosen, bool keepNonObjects)
{
    QJsonObject out;
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!it.value().isObject()) {
            if (keepNonObjects)
                out.insert(it.key(), it.value());
            continue;
        }
        QJsonObject m = it.value().toObject();
        const QString aid = jsonText(m, QStringLiteral("aid"));
        if (jsonText(m, QStringLiteral("group_type")) == group)
            m.insert(QStringLiteral("default"), isChosen(m) ? QStringLiteral("1") : QStringLiteral("0"));
        // Keyed by its own "aid" unless that would put it over another member.
        const bool aidFree = !aid.isEmpty() && (aid == it.key() || !apps.contains(aid)) && !out.contains(aid);
        // If keys x and y both hold aid 7 and no key 7 exists, x moves to 7 and y, finding it
        // taken in out, stays at y. A member's own key is still free here, because no other member
        // may move to a key that apps holds.
        out.insert(aidFree ? aid : it.key(), m);
    }
    return out;
}

QJsonObject withDefault(const QJsonObject &apps, const QString &group, const QString &chosenAid)
{
    return withDefaultWhere(
        apps, group,
        [&](const QJsonObject &m) {
            const QString aid = jsonText(m, QStringLiteral("aid"));
            // A member without an aid is not chosen even when chosenAid is empty.
            return !aid.isEmpty() && aid == chosenAid;
        },
        false);
}

QJsonObject switchDefaultVersion(const QJsonObject &apps, const QString &name, const QString &group)
{
    return withDefaultWhere(
        apps, group, [&](const QJsonObject &m) { return jsonText(m, QStringLiteral("name")) == name; }, true);
}

bool groupEntryBefore(const QJsonValue &a, const QJsonValue &b)
{
    // The operands are swapped to sort downwards, so php82 comes before php81. Equal names give
    // false both ways, as a sort's comparison must.
    return jsonText(b.toObject(), QStringLiteral("name")) < jsonText(a.toObject(), QStringLiteral("name"));
}

int defaultEntryIndex(const QJsonArray &entries, const QJsonObject &defaultMember)
{
    // An entry that is not an object reads as an empty one, so without this test an empty default
    // would match it.
    if (defaultMember.isEmpty())
        return -1;
    for (int k = 0; k < entries.size(); ++k)
        if (entries.at(k).toObject() == defaultMember)
            return k;
    return -1;
}

QJsonObject memberFrom(const QJsonObject &record, const QString &defaultFlag)
{
    return QJsonObject{{QStringLiteral("aid"), jsonText(record, QStringLiteral("aid"))},
                       {QStringLiteral("name"), jsonText(record, QStringLiteral("quorname"))},
                       {QStringLiteral("fullname"), jsonText(record, QStringLiteral("fullname"))},
                       {QStringLiteral("version"), jsonText(record, QStringLiteral("version"))},
                       {QStringLiteral("mod"), jsonText(record, QStringLiteral("mod"))},
                       {QStringLiteral("type"), jsonText(record, QStringLiteral("type"))},
                       {QStringLiteral("group_type"), jsonText(record, QStringLiteral("group_type"))},
                       {QStringLiteral("default"), defaultFlag}};
}

// A missing or non-string "name" matches nothing, not even an empty name.
static bool nameIs(const QJsonObject &member, const QString &name)
{
    const QJsonValue v = member.value(QStringLiteral("name"));
    return v.isString() && v.toString() == name;
}

QVector<QJsonObject> membersOf(const QJsonObject &apps, const QString &group)
{
    QVector<QJsonObject> out;
    for (auto it = apps.begin(); it != apps.end(); ++it)
        if (it.value().isObject() && jsonText(it.value().toObject(), QStringLiteral("group_type")) == group)
            out.append(it.value().toObject());
    return out;
}

QJsonObject memberNamed(const QJsonObject &apps, const QString &group, const QString &name)
{
    for (const QJsonObject &m : membersOf(apps, group))
        if (nameIs(m, name))
            return m;
    return {};
}

QJsonObject defaultMember(const QJsonObject &apps, const QString &group)
{
    // Should two members carry "1", the lower key wins, and keys sort as text: "10" comes before
    // "9".
    for (const QJsonObject &m : membersOf(apps, group))
        if (jsonText(m, QStringLiteral("default")) == QLatin1String("1"))
            return m;
    return {};
}

QJsonObject defaultPhpMember(const QJsonObject &apps) { return defaultMember(apps, QStringLiteral("php")); }

// With no default build the member is empty and has no "name" string, so the answer is false even
// for an empty name.
bool isDefaultPhp(const QJsonObject &apps, const QString &name) { return nameIs(defaultPhpMember(apps), name); }

QJsonObject memberNamed(const QJsonObject &apps, const QString &name)
{
    for (auto it = apps.begin(); it != apps.end(); ++it)
        if (it.value().isObject() && nameIs(it.value().toObject(), name))
            return it.value().toObject();
    return {};
}

// A member that matched holds at least its "name", so an empty object can only mean that none did.
bool hasMemberNamed(const QJsonObject &apps, const QString &name) { return !memberNamed(apps, name).isEmpty(); }

// Reads the file at each call; for several questions, read() once and use the forms that take the
// object.
bool hasMember(const QString &name) { return hasMemberNamed(read(), name); }

bool isDefaultPhp(const QString &name) { return isDefaultPhp(read(), name); }

}  // namespace kestu::registry
