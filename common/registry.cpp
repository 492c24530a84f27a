#include "common/registry.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace registry {

QString path() { return PATH + QStringLiteral("/kestu/data/apps"); }

Read readFile(const QString &file)
{
    Read r;
    QFile f(file);
    r.exists = f.exists();
    if (!r.exists)
        return r;
    if (!f.open(QIODevice::ReadOnly)) {
        r.parsed = false;
        r.error = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.trimmed().isEmpty())
        return r;
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        r.parsed = false;
        r.error = e.error != QJsonParseError::NoError ? e.errorString() : QStringLiteral("not a JSON object");
        return r;
    }
    r.apps = doc.object();
    return r;
}

QJsonObject read(const QString &file) { return readFile(file).apps; }

bool write(const QJsonObject &apps, QString *error, const QString &file)
{
    const Read current = readFile(file);
    if (!current.parsed) {
        const QString why = QStringLiteral("the registry ") + file + QStringLiteral(" does not parse (")
            + current.error + QStringLiteral("); it is left as it is");
        kestu::log(why);
        if (error)
            *error = why;
        return false;
    }
    return kestu::writeJsonObjectFile(file, apps, error);
}

bool update(const std::function<void(QJsonObject &)> &fn, QString *error, const QString &file)
{
    const Read current = readFile(file);
    if (!current.parsed)
        return write(QJsonObject(), error, file);
    QJsonObject apps = current.apps;
    fn(apps);
    return write(apps, error, file);
}

QString defaultFlagFor(const QJsonObject &apps, const QString &group)
{
    if (group == QLatin1String("libraries"))
        return QStringLiteral("1");
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        if (m.value(QStringLiteral("group_type")) == QJsonValue(group)
            && m.value(QStringLiteral("default")) == QJsonValue(QStringLiteral("1")))
            return QStringLiteral("0");
    }
    return QStringLiteral("1");
}

QJsonObject withDefault(const QJsonObject &apps, const QString &group, const QString &chosenAid)
{
    QJsonObject out;
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject m = it.value().toObject();
        const QString aid = kestu::jsonText(m, QStringLiteral("aid"));
        if (aid == chosenAid)
            m.insert(QStringLiteral("default"), QStringLiteral("1"));
        else if (kestu::jsonText(m, QStringLiteral("group_type")) == group)
            m.insert(QStringLiteral("default"), QStringLiteral("0"));
        out.insert(aid, m);
    }
    return out;
}

QJsonObject memberFrom(const QJsonObject &record, const QString &defaultFlag)
{
    auto t = [&](const char *key) { return kestu::jsonText(record, QLatin1String(key)); };
    QJsonObject m;
    m.insert(QStringLiteral("aid"), t("aid"));
    m.insert(QStringLiteral("name"), t("quorname"));
    m.insert(QStringLiteral("fullname"), t("fullname"));
    m.insert(QStringLiteral("version"), t("version"));
    m.insert(QStringLiteral("mod"), t("mod"));
    m.insert(QStringLiteral("type"), t("type"));
    m.insert(QStringLiteral("group_type"), t("group_type"));
    m.insert(QStringLiteral("default"), defaultFlag);
    return m;
}

}  // namespace registry
