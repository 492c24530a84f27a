/*
 * Builds the data model behind the panel from two JSON sources, the registry of installed entries
 * and the catalogue of available ones, and then has the widgets created from it. The model is a
 * set of parallel lists joined only by index: registry entries, active apps and switchable groups.
 * loadApps appends without emptying anything, so a reload needs clearModel first. Later catalogue
 * changes go through refreshUpdateFlags, which renews the update flags and the existing buttons
 * and leaves the rest of the model alone.
 */
#include "ui_kestu.h"

#include "common/globals.h"
#include "common/registry.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "widgets/plaintext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QDir>
#include <algorithm>

using kestu::jsonText;

static bool isAppOrService(const QString &type)
{
    return type == QLatin1String("app") || type == QLatin1String("service");
}

// Empties data only, no widgets. The counters are reset with the lists because loadApps increments
// groupCount rather than assigning it.
void Ui_Kestu::clearModel()
{
    allNames.clear(); allDefaults.clear(); allTypes.clear(); allVersions.clear();
    allFullNames.clear(); allAids.clear(); allGroupTypes.clear();
    appNames.clear(); appTypes.clear(); appVersions.clear(); appFullNames.clear();
    appAids.clear(); appGroupTypes.clear(); updateAvailable.clear(); latestVersions.clear();
    installedGroups = QJsonObject();
    catalogueGroups = QJsonObject();
    installedGroupCounts.clear();
    catalogueGroupCounts.clear();
    groupNames.clear();
    versionCounts.clear();
    defaultVersions.clear();
    appCount = 0;
    groupCount = 0;
    maxVersionCount = 0;
}

// Finds each active app in the catalogue by its aid, the catalogue's top-level key. An app the
// catalogue lacks still gets an entry in both lists, so index i keeps meaning the same app as in
// appNames.
void Ui_Kestu::setUpdateFlags(const QJsonObject &catalogue)
{
    updateAvailable.clear();
    latestVersions.clear();
    for (int i = 0; i < appNames.size(); ++i) {
        const QString latest = jsonText(catalogue.value(appAids[i]).toObject(), QStringLiteral("version"));
        updateAvailable.append(kestu::versionLess(appVersions[i], latest));
        latestVersions.append(latest);
    }
}

void Ui_Kestu::refreshUpdateFlags()
{
    setUpdateFlags(kestu::readJsonObjectFile(kestu_apps_json));
    // Button i belongs to active app i, and the loop stops at the shorter list. The tooltip is
    // rewritten only when an update exists; otherwise the button is hidden and its old text is not
    // seen.
    for (int i = 0; i < updateButtons.size() && i < updateAvailable.size(); ++i) {
        QPushButton *update = updateButtons[i];
        if (!update)
            continue;
        if (updateAvailable[i])
            update->setToolTip(
                kestu::plainToolTip(QCoreApplication::translate("Kestu", "Update to: ") + latestVersions[i], update));
        update->setVisible(updateAvailable[i]);
    }
}

void Ui_Kestu::loadApps()
{
    // Registry phase.
    const QJsonObject registry = kestu::registry::readCreatingIt();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const QJsonObject member = it.value().toObject();
        const QString group = jsonText(member, QStringLiteral("group_type"));
        const QString type = jsonText(member, QStringLiteral("type"));
        if (it.value().isObject() && isAppOrService(type)) {
            QJsonArray entries = installedGroups.value(group).toArray();
            entries.append(it.value());
            // The sort works on a QVector copy because QJsonArray iterators yield proxy
            // references. Entries that compare equal stay in registry key order, and repeating
            // this after each append leaves the group in order when the loop ends.
            QVector<QJsonValue> sorted(entries.begin(), entries.end());
            std::stable_sort(sorted.begin(), sorted.end(), kestu::registry::groupEntryBefore);
            QJsonArray out;
            for (const QJsonValue &v : sorted)
                out.append(v);
            installedGroups.insert(group, out);
        }
        // These lists take every object whatever its type, while the groups above take only apps
        // and services. Each gets one entry per object, even for an absent field, so that they
        // stay aligned.
        if (it.value().isObject()) {
            allNames.append(jsonText(member, QStringLiteral("name")));
            allDefaults.append(jsonText(member, QStringLiteral("default")));
            allTypes.append(type);
            allVersions.append(jsonText(member, QStringLiteral("version")));
            allFullNames.append(jsonText(member, QStringLiteral("fullname")));
            allAids.append(jsonText(member, QStringLiteral("aid")));
            allGroupTypes.append(group);
        }
    }

    // Catalogue phase: read only, so a missing catalogue is never created empty (an
    // empty file would later pass for a fresh, valid catalogue).
    const QJsonObject catalogue = kestu::readJsonObjectFile(kestu_apps_json);
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        const QJsonObject member = it.value().toObject();
        if (!it.value().isObject() || !isAppOrService(jsonText(member, QStringLiteral("type"))))
            continue;
        const QString group = jsonText(member, QStringLiteral("group_type"));
        QJsonArray entries = catalogueGroups.value(group).toArray();
        entries.append(it.value());
        catalogueGroups.insert(group, entries);
    }

    // Group counts.
    for (auto it = catalogueGroups.begin(); it != catalogueGroups.end(); ++it) {
        const int n = it.value().toArray().size();
        if (n >= 2)
            catalogueGroupCounts.insert(it.key(), n);
    }
    for (auto it = installedGroups.begin(); it != installedGroups.end(); ++it) {
        const int n = it.value().toArray().size();
        if (n >= 1)
            installedGroupCounts.insert(it.key(), n);
    }

    // Switchable groups, in group-name order.
    for (auto it = catalogueGroupCounts.begin(); it != catalogueGroupCounts.end(); ++it) {
        const int installed = installedGroupCounts.value(it.key(), 0);
        if (installed < 1)
            continue;
        groupNames.append(it.key());
        // One row per installed version, but at least two: three installed give 3, one installed
        // gives 2, and the second row then becomes the install-more entry.
        versionCounts.append(installed >= 2 ? installed : 2);
        // Several flagged members: the one the configuration and the jobs use.
        defaultVersions.append(kestu::registry::defaultEntryIndex(installedGroups.value(it.key()).toArray(),
                                                                  kestu::registry::defaultMember(registry, it.key())));
        ++groupCount;
    }
    maxVersionCount = versionCounts.isEmpty() ? 0 : *std::max_element(versionCounts.begin(), versionCounts.end());

    // Active apps.
    for (int e = 0; e < allNames.size(); ++e) {
        if (!isAppOrService(allTypes[e]) || allDefaults[e] != QLatin1String("1"))
            continue;
        appNames.append(allNames[e]);
        appTypes.append(allTypes[e]);
        appVersions.append(allVersions[e]);
        appFullNames.append(allFullNames[e]);
        appAids.append(allAids[e]);
        appGroupTypes.append(allGroupTypes[e]);
    }

    setUpdateFlags(catalogue);
    appCount = appNames.size();

    // The widgets read the finished model. The version pages come last because that step shows
    // scrollArea and hides scrollArea_3, which must exist by then.
    createPanelTop();
    createScrollArea();
    createScrollArea3();
    createVersionScrollAreas();
}
