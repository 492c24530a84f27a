#pragma once
// What the user has been told about app updates: the update-notice file's records, taken
// over from the catalogue and the registry at every start, and the pending updates sorted
// into those not yet told ("New!") and those told before. No widgets, so tests drive it.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestu::notices {

QString path();  // PATH + "/kestu/data/updates"

// Whether a record has an update pending against its catalogue record: its installed
// version below the newest taken over, or else its revision below the catalogue's.
bool pending(const QJsonObject &record, const QJsonObject &catalogueRecord);

// The records after a start has taken over the catalogue (new records for apps that are not
// libraries, newer catalogue versions noted, everything marked not installed) and then the
// registry (installed version and revision, installed flag). A member that is not an object,
// as the earlier one-version-per-app file held, counts as no record.
QJsonObject takeOver(const QJsonObject &notices, const QJsonObject &catalogue, const QJsonObject &registry);

struct Sorted {
    QJsonObject notices;  // with the newly told records marked told
    QStringList fresh;    // full names of updates not told before, catalogue key order
    QStringList known;    // full names of updates told before
};
// The pending updates of installed apps, libraries never among them.
Sorted sortPending(const QJsonObject &notices, const QJsonObject &catalogue);

// One start: take over, write, sort, write again. The lines are logged when the first write
// went through, the box is shown when both did and something is new.
struct Start {
    QStringList fresh, known;
    bool log = false;
    bool box = false;
};
Start runStart(const QJsonObject &notices, const QJsonObject &catalogue, const QJsonObject &registry,
               const std::function<bool(const QJsonObject &)> &write);

// The box's rich text; names are escaped.
QString boxText(const QStringList &fresh, const QStringList &known);

}  // namespace kestu::notices
