#pragma once
// Catalogue records as the catalogue service sends them.
#include <QJsonObject>
#include <QString>

namespace testsupport {

// A record with every field the program reads: "Full <quorname>", version 1.0, mod 1, not a
// default, no installer PHP, for program 4.0 on; PHP builds are apps, the rest services.
// `fields` adds or replaces fields; a null value leaves that field out.
QJsonObject catalogueRecord(const QString &aid, const QString &quorname, const QString &group,
                            const QJsonObject &fields = QJsonObject());

}  // namespace testsupport
