/*
 * Turns the registry (what is installed) and the catalogue (what is offered) into the cards of one
 * group. buildModel() fills parallel lists in which index k is the same app throughout, plus maps
 * keyed by aid for the installed state. cardFacts() reduces one card to yes/no facts, and
 * cardView() turns those into texts, button states and styles. The functions work on their
 * arguments and touch no widgets, so the same model can be built again after each job.
 */
#include "appsmanager/appsmodel.h"

#include "common/jsonfile.h"
#include "common/names.h"
#include "common/registry.h"

#include <QVersionNumber>
#include <algorithm>

using kestu::jsonText;

namespace kestu::apps {

QStringList catalogueGroups(const QJsonObject &catalogue)
{
    QStringList groups;
    for (auto it = catalogue.constBegin(); it != catalogue.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QString group = jsonText(it.value().toObject(), QStringLiteral("group_type"));
        // Groups are listed in the order they first appear, which is the sorted key order of the
        // JSON object.
        if (!groups.contains(group))
            groups.append(group);
    }
    return groups;
}

QStringList orderGroups(QStringList groups)
{
    static const char *const ranked[] = {"webserver", "mysql", "php", "mongodb"};
    for (int rank = 0; rank < 4; ++rank) {
        const int at = groups.indexOf(QLatin1String(ranked[rank]));
        if (at < 0)
            continue;
        // Swapping puts each ranked group in its slot and sends the former occupant to the freed
        // place. For libraries, mysql, webserver: webserver swaps with libraries, mysql already
        // sits at 1, and the result is webserver, mysql, libraries. The min() keeps a short list
        // in range: php alone has rank 2 but stays at 0.
        groups.swapItemsAt(at, std::min(rank, int(groups.size()) - 1));
    }
    return groups;
}

bool needsNewerProgram(const QString &minKestu, const QString &programVersion)
{
    const QVersionNumber needed = QVersionNumber::fromString(minKestu).normalized();
    // An empty or unreadable minimum parses to a null version and counts as no requirement.
    if (needed.isNull())
        return false;
    // Compared by number, segment by segment, so 2.10 is above 2.9; normalizing drops trailing
    // zeros, so 2.0 equals 2.
    return QVersionNumber::compare(needed, QVersionNumber::fromString(programVersion).normalized()) > 0;
}

static qlonglong revision(const QString &mod)
{
    bool ok = false;
    const qlonglong n = mod.trimmed().toLongLong(&ok);
    // Text that is not a whole number counts as revision 0.
    return ok ? n : 0;
}

bool hasUpdate(const QString &installedVersion, const QString &installedMod, const QString &catalogueVersion,
               const QString &catalogueMod)
{
    if (kestu::versionLess(installedVersion, catalogueVersion))
        return true;
    // A revision can be offered without a version change: 8.1 with mod 2 against 8.1 with mod 10
    // is an update, since 2 < 10 as numbers. An installed app with no recorded mod is left out, or
    // it would count as revision 0 and be behind any positive one.
    return !installedMod.isEmpty() && revision(installedMod) < revision(catalogueMod);
}

QUrl imageUrl(const QString &hostBase, const QString &quorname)
{
    QString base = hostBase;
    // The path below begins with a slash, so trailing ones are dropped to avoid doubling it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Encoding keeps the name one path segment: a slash becomes %2F and a space %20. Strict mode
    // makes a malformed base an invalid URL instead of a corrected one.
    return QUrl(base + QStringLiteral("/kestu/appimages/") + QString::fromLatin1(QUrl::toPercentEncoding(quorname))
                    + QStringLiteral(".png"),
                QUrl::StrictMode);
}

AppsModel buildModel(const QJsonObject &registry, const QJsonObject &catalogue, const QString &group,
                     const QString &imageHostBase, const QString &programVersion)
{
    AppsModel m;
    const QString php = QStringLiteral("php");

    struct Member { QString version, aid, mod; };
    QVector<Member> members;  // the registry's members of this group, in key order
    for (auto it = registry.constBegin(); it != registry.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject member = it.value().toObject();
        // Installed is judged by the registry key, for members of other groups too, while the
        // flags and versions below go by the "aid" field. The two can differ, which the last loop
        // of this function handles.
        m.installedAids.append(it.key());
        if (jsonText(member, QStringLiteral("group_type")) == group) {
            const QString aid = jsonText(member, QStringLiteral("aid"));
            members.append({jsonText(member, QStringLiteral("version")), aid, jsonText(member, QStringLiteral("mod"))});
            m.defaultFlags[aid] = jsonText(member, QStringLiteral("default"));
        }
    }
    m.defaultPhpAid = jsonText(registry::defaultPhpMember(registry), QStringLiteral("aid"));

    QVector<QJsonObject> records;
    for (auto it = catalogue.constBegin(); it != catalogue.constEnd(); ++it)
        if (it.value().isObject() && jsonText(it.value().toObject(), QStringLiteral("group_type")) == group)
            records.append(it.value().toObject());
    // Newest-looking folder names first (text order, descending); ties keep key order.
    std::stable_sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // As text, php-8.9 comes before php-8.10, because 9 is greater than 1 at the first
        // difference.
        return jsonText(a, QStringLiteral("quorname")) > jsonText(b, QStringLiteral("quorname"));
    });
    for (const QJsonObject &r : records) {
        const QString aid = jsonText(r, QStringLiteral("aid"));
        const QString quorname = jsonText(r, QStringLiteral("quorname"));
        // Each record must add one entry to each of these lists; skipping one would shift the
        // later cards against their names, versions and images.
        m.appFullNames.append(jsonText(r, QStringLiteral("fullname")));
        m.appNames.append(quorname);
        m.appDescriptions.append(jsonText(r, QStringLiteral("description")));
        m.appVersions.append(jsonText(r, QStringLiteral("version")));
        m.appAids.append(aid);
        m.appMinVersions.append(jsonText(r, QStringLiteral("min_kestu")));
        m.appMods.append(jsonText(r, QStringLiteral("mod")));
        m.imageUrls.append(imageUrl(imageHostBase, quorname));
        if (group == php) {
            const bool installer = jsonText(r, QStringLiteral("quor_php")) == "1";
            // Replaces the flag read from the registry. cardFacts() needs "0" for removal, so
            // these PHP builds cannot be removed even if the registry says "0".
            if (installer || jsonText(r, QStringLiteral("default")) == "1")
                m.defaultFlags[aid] = QStringLiteral("1");
            if (installer)
                m.installerPhpAid = aid;
        }
    }
    m.appCount = m.appFullNames.size();

    for (int k = 0; k < m.appCount; ++k)
        if (needsNewerProgram(m.appMinVersions[k], programVersion))
            m.blockedApps[m.appAids[k]] = m.appMinVersions[k];

    for (const Member &member : members) {
        for (int k = 0; k < m.appCount; ++k) {
            // A member whose aid has no card here adds nothing. If two members share an aid, the
            // later in key order sets the result.
            if (m.appAids[k] != member.aid)
                continue;
            m.updateFlags[member.aid] = hasUpdate(member.version, member.mod, m.appVersions[k], m.appMods[k]);
            m.installedVersions[member.aid] = member.version;
        }
    }
    // A card installed under its key whose member belongs elsewhere (another group, another
    // "aid" value) still shows the version that member records, and offers no update.
    for (int k = 0; k < m.appCount; ++k) {
        const QString &aid = m.appAids[k];
        if (m.installedAids.contains(aid) && !m.installedVersions.contains(aid))
            m.installedVersions[aid] = jsonText(registry.value(aid).toObject(), QStringLiteral("version"));
    }
    return m;
}

namespace style {
const char *const title =
    "QLabel{background:#424642;font-weight:bold;font-size:15px;qproperty-alignment: AlignCenter;color:#ffffff;"
    "padding-top:30px;padding-bottom:30px;border-radius:0px;}";
// The install, update and remove styles differ just in their hover and pressed colours.
const char *const install =
    "QPushButton{color:#424642;border-style: outset;border-radius: 3px;background:#c9c9c9;height:25px; "
    "font-weight:bold;}QPushButton:hover{color:#ffffff;background:#43CD80;font-weight:bold; }"
    "QPushButton:pressed{color:#43CD80 ; background:#FFFFFF;font-weight:bold; }";
const char *const update =
    "QPushButton{color:#424642;border-style: outset;border-radius: 3px;background:#c9c9c9;height:25px; "
    "font-weight:bold;}QPushButton:hover{color:#ffffff;background:#3299CC;font-weight:bold; }"
    "QPushButton:pressed{color:#3299CC; background:#FFFFFF;font-weight:bold; }";
const char *const remove =
    "QPushButton{color:#424642;border-style: outset;border-radius: 3px;background:#c9c9c9;height:25px; "
    "font-weight:bold;}QPushButton:hover{color:#ffffff;background:#f44336;font-weight:bold; }"
    "QPushButton:pressed{color:#f44336 ; background:#FFFFFF;font-weight:bold; }";
// Has no hover or pressed rule, so a disabled button does not look as if it reacts.
const char *const grey =
    "QPushButton{color:#AEAEAE;border-style: outset;border-radius: 3px;background:#E7E7E7;height:25px; "
    "font-weight:bold; border:1px solid #AEAEAE}";
const char *const setDefault =
    "QPushButton{color:#000000;border: 1.5px solid blue;border-radius: 3px;background:#E7E7E7;height:25px;"
    "padding: 5px 3px;font-weight:bold;}QPushButton:hover{color:#000000;background:#00FFFF; }"
    "QPushButton:pressed{color:#f44336 ; background:#FFFFFF;}";
const char *const defaultPhp =
    "QPushButton{color:#3FA000 ;border-style: outset; border:1.5px solid #3FA000 ;border-radius: 3px;"
    "background:#E7E7E7;height:25px;font-weight:bold }";
const char *const progress =
    "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}";
const char *const scrollBar =
    "QScrollBar:vertical{border:none;background:white;width:12px;margin:1px 1px 1px 1px;}"
    "QScrollBar::handle:vertical{background:rgb(110, 110, 110);min-height:0px;}"
    "QScrollBar::add-line:vertical{border:none;background:rgb(110, 110, 110);height:0px;"
    "subcontrol-position:bottom;subcontrol-origin:margin;}"
    "QScrollBar::sub-line:vertical{border:none;background:white;height:0px;"
    "subcontrol-position:top;subcontrol-origin:margin;}";
// Selects by object name, so Apps::blinkStep() must name the frame appsframe for the border to
// show.
const char *const blinkOn =
    "#appsframe {margin-top:30;margin-bottom:6;margin-left:7;margin-right:7.5;border: 5px solid yellow}";
// The empty rule replaces the blinkOn sheet as a whole, which takes the yellow border away.
const char *const blinkOff = "#appsframe {}";
}  // namespace style

QString defaultPhpText() { return QStringLiteral("\u2714\uFE0F Default PHP"); }

CardFacts cardFacts(const AppsModel &m, int k, const QString &group)
{
    CardFacts f;
    if (k < 0 || k >= m.appCount)
        return f;
    const QString &aid = m.appAids[k];
    f.installed = m.installedAids.contains(aid);
    // Tied to installed because updateFlags goes by the "aid" field: a member stored under another
    // key can set a flag for a card that does not count as installed.
    f.update = f.installed && m.updateFlags.value(aid, false);
    // An update with equal version texts can only come from the revision, for example 8.1 to 8.1
    // with mod 2 to 3.
    f.internalUpdate = f.update && m.appVersions[k] == m.installedVersions.value(aid);
    f.blocked = m.blockedApps.contains(aid);
    // Outside these two groups the flag must be exactly "0"; a missing flag reads as empty text
    // and leaves the app not removable.
    f.removable = f.installed
                  && (group == QLatin1String("utilities") || group == QLatin1String("libraries")
                      || m.defaultFlags.value(aid) == QLatin1String("0"));
    f.defaultPhp = f.installed && group == QLatin1String("php") && aid == m.defaultPhpAid;
    return f;
}

CardView cardView(const AppsModel &m, int k, const QString &group, const QStringList &nameLines)
{
    CardView v;
    const CardFacts f = cardFacts(m, k, group);
    if (k < 0 || k >= m.appCount)
        return v;
    const QString &aid = m.appAids[k];
    // Catalogue and registry texts are data, never markup.
    const QString description = m.appDescriptions[k].toHtmlEscaped();
    const QString offered = m.appVersions[k].toHtmlEscaped();
    // Empty when no version is recorded for the aid.
    const QString installed = m.installedVersions.value(aid).toHtmlEscaped();

    if (!f.installed)
        v.info = "<b>Version: " + offered + "</b><br/>" + description;
    else if (!f.update)
        v.info = "<b>Version: " + installed + "</b><br/>" + description;
    else if (!f.internalUpdate)
        v.info = "<b><font color='red'>Update to Version: " + offered + "</font></b><br/><b>Installed Version: "
                 + installed + "</b><br/>" + description;
    else
        v.info = "<b><font color='red'>Internal Update Available</font></b><br/><b>Installed Version: " + installed
                 + "</b><br/>" + description;

    // A run of the name that rich text cannot wrap comes already broken into lines that fit.
    QStringList nameInTip = nameLines.isEmpty() ? QStringList{m.appFullNames[k]} : nameLines;
    // Escaped line by line before the join, so the br tags between lines stay markup while the
    // name itself does not.
    for (QString &line : nameInTip)
        line = line.toHtmlEscaped();
    const QString blockedTip = f.blocked ? nameInTip.join(QLatin1String("<br>")) + " requires <b>KESTU "
                                               + m.blockedApps.value(aid).toHtmlEscaped()
                                               + "</b> <br> Please update KESTU to the latest version"
                                         : QString();

    // The values are text, enabled, visible, style and tooltip. The steps go from the general case
    // to the special one, and the later one wins.
    v.install = {QStringLiteral("Install"), true, true, style::install, QString()};
    if (f.blocked)
        v.install = {QStringLiteral("Install"), false, true, style::grey, blockedTip};
    // Changes single fields and not the whole button, so an installed app that is also blocked
    // keeps the tooltip saying which version it needs.
    if (f.installed) {
        v.install.text = QStringLiteral("Installed");
        v.install.styleSheet = style::grey;
        v.install.enabled = false;
    }

    v.update = {QStringLiteral("Update"), false, true, style::grey, QString()};
    if (f.update) {
        v.update.enabled = true;
        v.update.styleSheet = style::update;
        // An update needs the newer program just as an install does, so the button goes back to
        // disabled, now with the reason as its tooltip.
        if (f.blocked)
            v.update = {QStringLiteral("Update"), false, true, style::grey, blockedTip};
    }

    v.setDefault = {QStringLiteral("Set as Default"), false, false, QString(), QString()};
    if (f.installed && group == QLatin1String("php"))
        v.setDefault = {QStringLiteral("Set as Default"), true, true, style::setDefault, QString()};
    // Must follow the step above, which also applies to the default build; here its button becomes
    // a plain marker that cannot be clicked.
    if (f.defaultPhp)
        v.setDefault = {defaultPhpText(), false, true, style::defaultPhp, QString()};

    v.remove = {QStringLiteral("Remove"), false, true, style::grey, QString()};
    if (f.removable) {
        v.remove.enabled = true;
        v.remove.styleSheet = style::remove;
    }
    // cardFacts() calls an installed library removable, so this has to come after the removable
    // step to hide the button again.
    if (group == QLatin1String("libraries")) {
        v.remove.enabled = false;
        v.remove.visible = false;
    }
    return v;
}

}  // namespace kestu::apps
