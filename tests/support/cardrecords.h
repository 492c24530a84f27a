#pragma once
// Catalogue records and registry members for the app-card tests.
#include <QJsonObject>
#include <QString>

namespace testsupport::cards {

// The program version the cards are built for.
inline const QString kProgram = QStringLiteral("4.4");

// A service "App <quorname>", "About <quorname>", needing program `minKestu` (empty: any).
QJsonObject record(const QString &aid, const QString &quorname, const QString &group,
                   const QString &version = "1.0", const QString &mod = "1", const QString &minKestu = QString());

// An installed service "n<aid>".
QJsonObject member(const QString &aid, const QString &group, const QString &version, const QString &mod,
                   const QString &isDefault);

}  // namespace testsupport::cards
