#pragma once
// The installed-apps registry: one read rule, one atomic whole rewrite, the insert rule.
#include <QJsonObject>
#include <QString>
#include <functional>

namespace registry {
QString path();  // PATH + "/kestu/data/apps"
struct Read {
    QJsonObject apps;
    bool exists = false;
    bool parsed = true;
    QString error;
};
Read readFile(const QString &file = path());
QJsonObject read(const QString &file = path());
bool write(const QJsonObject &apps, QString *error = nullptr, const QString &file = path());
bool update(const std::function<void(QJsonObject &)> &fn, QString *error = nullptr, const QString &file = path());
QString defaultFlagFor(const QJsonObject &apps, const QString &group);
QJsonObject withDefault(const QJsonObject &apps, const QString &group, const QString &chosenAid);
QJsonObject memberFrom(const QJsonObject &catalogueRecord, const QString &defaultFlag);
}  // namespace registry
