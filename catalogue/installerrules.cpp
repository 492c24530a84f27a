#include "catalogue/installerrules.h"

#include "common/jsonfile.h"
#include "common/registry.h"

#include <QHostAddress>
#include <QJsonDocument>

namespace kestu::installer {

using kestu::jsonText;

Row autoInstallerRow()
{
    return Row{QStringLiteral("Quorvelline"), QStringLiteral("quorvelline"), QStringLiteral("Latest"),
               QStringLiteral("quor")};
}

QVector<Row> rows(const QJsonObject &catalogue)
{
    QVector<Row> out;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        if (jsonText(m, QStringLiteral("default")) != QLatin1String("1"))
            continue;
        out.append(Row{jsonText(m, QStringLiteral("fullname")), jsonText(m, QStringLiteral("quorname")),
                       jsonText(m, QStringLiteral("version")), jsonText(m, QStringLiteral("aid"))});
    }
    out.append(autoInstallerRow());
    return out;
}

QVector<Entry> queue(const QVector<Row> &rows, const QUrl &autoInstallerUrl,
                     const std::function<QString(const QString &aid)> &addressFor)
{
    const Row a = autoInstallerRow();
    QVector<Entry> q{Entry{a.fullname, a.name, a.version, a.aid, autoInstallerUrl, Kind::AutoInstaller}};
    for (int i = 0; i + 1 < rows.size(); ++i) {  // the last row is the auto-installer's
        const Row &r = rows[i];
        q.append(Entry{r.fullname, r.name, r.version, r.aid, QUrl(addressFor(r.aid), QUrl::TolerantMode), Kind::App,
                       kestu::AppName::from(r.name)});
    }
    order(q);
    return q;
}

// For example, auto-installer A, X, PHP1, PHP2 becomes X, A, PHP1, PHP2 at i = 0, then PHP1, A, X,
// PHP2, and ends as PHP2, A, X, PHP1. Two entries or fewer stay as queued; the size check also
// keeps q[1] in range.
void order(QVector<Entry> &q)
{
    if (q.size() <= 2)
        return;
    for (int i = 0; i < q.size(); ++i) {
        if (q[i].fullname.contains(QLatin1String("PHP"), Qt::CaseSensitive))
            std::swap(q[i], q[0]);
        if (q[i].kind == Kind::AutoInstaller)
            std::swap(q[i], q[1]);
    }
}

QString feedRequest(const QString &base)
{
    return base + QStringLiteral("/updates.php?version=latest&panel=kestu&in=json");
}

QString feedLink(const QByteArray &body)
{
    // Bytes after the JSON text would make the parse fail, so the body is cut at the first NUL.
    const int nul = body.indexOf('\0');
    const QJsonObject o = QJsonDocument::fromJson(nul < 0 ? body : body.left(nul)).object();
    return jsonText(o, QStringLiteral("link"));
}

static bool loopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a numeric address parses here; no name is looked up, so any other host name gives a
    // null address.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool acceptableLink(const QUrl &link, const QUrl &service)
{
    if (!link.isValid() || link.host().isEmpty())
        return false;
    if (link.scheme() == QLatin1String("https"))
        return true;
    return link.scheme() == QLatin1String("http") && loopback(link.host()) && service.scheme() == QLatin1String("http")
           && loopback(service.host());
}

QJsonObject registryFor(const QVector<Installed> &installed, const QJsonObject &catalogue)
{
    QJsonObject out;
    for (const Installed &i : installed) {
        if (i.aid.isEmpty())
            continue;
        // The match is on the record's own fields, not its key, so the whole catalogue is
        // searched. If several records match, the last in key order stays.
        for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
            const QJsonObject record = it.value().toObject();
            if (jsonText(record, QStringLiteral("aid")) == i.aid && jsonText(record, QStringLiteral("quorname")) == i.name)
                out.insert(i.aid, registry::memberFrom(record, QStringLiteral("1")));
        }
    }
    return out;
}

QStringList notInstalled(const QVector<Row> &rows, const QVector<Installed> &installed)
{
    QStringList missing;
    for (int r = 0; r + 1 < rows.size(); ++r) {
        bool found = false;
        for (const Installed &i : installed)
            found = found || (i.name == rows[r].name && i.aid == rows[r].aid);
        if (!found)
            missing.append(rows[r].fullname);
    }
    return missing;
}

}  // namespace kestu::installer
