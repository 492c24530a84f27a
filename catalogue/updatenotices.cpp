// Update notices: the records of what the user was told.
#include "catalogue/updatenotices.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"

namespace kestu::notices {

namespace {
const QString kAid = QStringLiteral("aid");
const QString kName = QStringLiteral("name");
const QString kFullname = QStringLiteral("fullname");
const QString kGroup = QStringLiteral("group_type");
const QString kVersion = QStringLiteral("version");
const QString kNotifiedVersion = QStringLiteral("notified_version");
const QString kMod = QStringLiteral("mod");
// The two flags are stored as the texts "0" and "1", not as JSON booleans, and are compared as
// such.
const QString kNotified = QStringLiteral("notified");
const QString kInstalled = QStringLiteral("installed");
const QString kLibraries = QStringLiteral("libraries");

// A revision as a whole number; anything else counts as 0.
int revision(const QJsonObject &o) { return jsonText(o, kMod).toInt(); }
}  // namespace

QString path() { return kestu::paths::dataFile(QStringLiteral("updates")); }

// Either sign is enough. Version 1.2 with notified_version 1.3 is pending; so are equal versions
// when the record has mod 2 and the catalogue 3.
bool pending(const QJsonObject &record, const QJsonObject &catalogueRecord)
{
    if (versionLess(jsonText(record, kVersion), jsonText(record, kNotifiedVersion)))
        return true;
    return revision(record) < revision(catalogueRecord);
}

// Merges in two passes whose order matters: the catalogue pass clears the installed flag, and the
// registry pass sets it again for what is registered. An app removed since the last start
// therefore ends at "0".
QJsonObject takeOver(const QJsonObject &notices, const QJsonObject &catalogue, const QJsonObject &registry)
{
    QJsonObject out = notices;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject c = it.value().toObject();
        const QJsonValue old = out.value(it.key());
        if (old.isObject()) {
            QJsonObject r = old.toObject();
            // Only a version newer than the last one noted reopens the notice. From 1.2 to 1.3,
            // notified goes back to "0"; at the next start 1.3 is no longer less than 1.3, so the
            // "1" set by sortPending stays.
            if (versionLess(jsonText(r, kNotifiedVersion), jsonText(c, kVersion))) {
                r.insert(kNotifiedVersion, jsonText(c, kVersion));
                r.insert(kNotified, QStringLiteral("0"));
            }
            r.insert(kInstalled, QStringLiteral("0"));
            out.insert(it.key(), r);
        } else if (jsonText(c, kGroup) != kLibraries) {
            out.insert(it.key(), QJsonObject{{kAid, jsonText(c, kAid)},
                                             {kName, jsonText(c, QStringLiteral("quorname"))},
                                             {kFullname, jsonText(c, kFullname)},
                                             {kVersion, jsonText(c, kVersion)},
                                             {kMod, jsonText(c, kMod)},
                                             {kGroup, jsonText(c, kGroup)},
                                             {kNotifiedVersion, QStringLiteral("0")},
                                             {kNotified, QStringLiteral("0")},
                                             {kInstalled, QStringLiteral("0")}});
        }
    }
    // Adds no records: a registry entry without one is skipped.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject() || !out.value(it.key()).isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        QJsonObject r = out.value(it.key()).toObject();
        r.insert(kVersion, jsonText(m, kVersion));
        // A missing mod must be removed, not left as it was, so that revision() gives 0 and a
        // catalogue revision of 1 or more counts as pending. A mod that is not a string leaves the
        // record's value alone.
        if (!m.contains(kMod))
            r.remove(kMod);
        else if (m.value(kMod).isString())
            r.insert(kMod, m.value(kMod));
        r.insert(kInstalled, QStringLiteral("1"));
        out.insert(it.key(), r);
    }
    return out;
}

// Expects records that went through takeOver, since it relies on their installed flags. Changes go
// into the copy in s.notices, which the caller has to store.
Sorted sortPending(const QJsonObject &notices, const QJsonObject &catalogue)
{
    Sorted s;
    s.notices = notices;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (!it.value().isObject() || !s.notices.value(it.key()).isObject())
            continue;
        const QJsonObject c = it.value().toObject();
        if (jsonText(c, kGroup) == kLibraries)
            continue;
        QJsonObject r = s.notices.value(it.key()).toObject();
        if (jsonText(r, kInstalled) != QLatin1String("1") || !pending(r, c))
            continue;
        if (jsonText(r, kNotified) == QLatin1String("0")) {
            s.fresh.append(jsonText(r, kFullname));
            // Noting the catalogue's version keeps the next takeOver from announcing it twice: a
            // new record still holds "0" here, which would be less than 1.3 and reset the flag.
            r.insert(kNotifiedVersion, jsonText(c, kVersion));
            // Not a claim that this revision is installed: takeOver puts the registry's own mod
            // back at the next start, so an app not yet updated is pending again and lands in
            // known.
            r.insert(kMod, jsonText(c, kMod));
            r.insert(kNotified, QStringLiteral("1"));
            s.notices.insert(it.key(), r);
        } else {
            s.known.append(jsonText(r, kFullname));
        }
    }
    return s;
}

// Calls write up to twice: for the merged records, then with the fresh ones marked as notified. If
// the first fails, nothing is sorted and both lists stay empty.
Start runStart(const QJsonObject &notices, const QJsonObject &catalogue, const QJsonObject &registry,
               const std::function<bool(const QJsonObject &)> &write)
{
    Start start;
    const QJsonObject records = takeOver(notices, catalogue, registry);
    if (!write(records))
        return start;
    const Sorted sorted = sortPending(records, catalogue);
    start.fresh = sorted.fresh;
    start.known = sorted.known;
    start.log = !start.fresh.isEmpty() || !start.known.isEmpty();
    // The write stands first so that it runs even without fresh names. If it fails there is no
    // box, because the unsaved marks would bring the same box back at the next start. With known
    // names only, the start logs but shows no box.
    start.box = write(sorted.notices) && !start.fresh.isEmpty();
    return start;
}

// The notice box also measures its names with this markup: it takes the font of the first piece of
// text in a list item and allows for the width of the "New!" mark with its three spaces. Changes
// to either must be matched there.
QString boxText(const QStringList &fresh, const QStringList &known)
{
    QString items;
    // Escaping keeps a name such as "A & B" readable as text inside the markup.
    for (const QString &name : fresh)
        items += QStringLiteral("<li>") + name.toHtmlEscaped()
                 + QStringLiteral("   <span style='color: red; font-weight:400 ;'>New!</span></li>");
    for (const QString &name : known)
        items += QStringLiteral("<li>") + name.toHtmlEscaped() + QStringLiteral("</li>");
    return QStringLiteral(
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">"
               "p, li { white-space: pre-wrap; } ul { margin-top: 0px; margin-bottom: 0px; margin-left: -30px; }"
               "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400;\">"
               "<p><span style=\" font-size:15pt; font-weight:600;\">Following apps have an update available. "
               "Please update the apps to the latest version for better security and performance. </span><br />"
               "<span style=\" font-size:12pt; font-weight:500; letter-spacing:1px;\"><ul>")
           + items + QStringLiteral("</ul></span><br /></p></body></html>");
}

}  // namespace kestu::notices
