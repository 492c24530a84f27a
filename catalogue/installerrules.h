#pragma once
// The first-run installer's rules that need no window: its rows, its download queue and
// the queue's order, the auto-installer feed, the registry it writes and when a first run
// is complete.
#include "common/names.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <functional>
#include <optional>

namespace kestu::installer {

// One row of the window: a default app of the catalogue, or the auto-installer (always last).
struct Row {
    QString fullname, name, version, aid;
};
// Catalogue members whose "default" is "1", in key order, then the auto-installer row.
QVector<Row> rows(const QJsonObject &catalogue);
Row autoInstallerRow();

// A queue entry knows what it is from the moment it is queued; nothing later guesses it from
// a name.
enum class Kind { AutoInstaller, App };
struct Entry {
    QString fullname, name, version, aid;
    QUrl url;
    Kind kind = Kind::App;
    // An app's name as a folder name, checked as it is queued; none for one that is not.
    std::optional<kestu::AppName> app;
};
// The auto-installer at `autoInstallerUrl`, then every row but the auto-installer's with the
// address `addressFor` gives its aid, then ordered by order().
QVector<Entry> queue(const QVector<Row> &rows, const QUrl &autoInstallerUrl,
                     const std::function<QString(const QString &aid)> &addressFor);
// With more than two entries: scanning front to back, an entry whose full name holds "PHP"
// changes places with the first entry; then, when the entry now at that place is the
// auto-installer, it changes places with the second. So the last PHP build comes first and
// the auto-installer second.
void order(QVector<Entry> &queue);

// The feed request on the auto-installer's update service.
QString feedRequest(const QString &base);
// The feed answer's "link", from the whole body (text up to a NUL byte); empty when the body
// is not a JSON object with a string "link".
QString feedLink(const QByteArray &body);
// Whether the feed's link may be fetched: an https address with a host, or an http address on
// a loopback host when the service itself was asked over http on a loopback host (the local
// stand-ins of tests and the demo).
bool acceptableLink(const QUrl &link, const QUrl &service);

// What the run really installed: folder name and catalogue id, in the order finished.
struct Installed {
    QString name, aid;
};
// One registry member, "default" "1", for each installed pair whose catalogue record (the
// record under that aid, or any record with that aid) has that folder name.
QJsonObject registryFor(const QVector<Installed> &installed, const QJsonObject &catalogue);
// Full names of the default apps of the rows (the auto-installer row aside) that are not
// among the installed pairs; the first run is complete only when there are none.
QStringList notInstalled(const QVector<Row> &rows, const QVector<Installed> &installed);

}  // namespace kestu::installer
