#pragma once
// Records for the update-notice tests: the catalogue's apps and the notice file's members.
#include <QJsonObject>
#include <QString>

namespace testsupport::noticerecords {

// A default catalogue app of type service, its full name the name in capitals.
QJsonObject catalogueApp(const QString &aid, const QString &name, const QString &version, const QString &mod,
                         const QString &group = QStringLiteral("webserver"));

// A record as an earlier start left it.
QJsonObject record(const QString &aid, const QString &name, const QString &version, const QString &mod,
                   const QString &notifiedVersion, const QString &notified);

}  // namespace testsupport::noticerecords
