#pragma once
// Package archives as the package service sends them, built at test time.
#include "archivefixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace testsupport::fixture {

// A zip holding the tarball, the descriptor and the package's scripts and configuration copies.
struct Package {
    QString name;
    QJsonObject info;
    QList<Entry> tar;          // the tarball's entries
    bool withTarball = true;
    QMap<QString, QByteArray> files;  // further zip entries (install.php, copies)
    QList<Entry> extras;       // then these, of any kind (a link, a stray tarball)
};
// Writes dir/name.zip (and the tarball beside it); its path, empty on failure.
QString buildPackage(const QString &dir, const Package &p);

// A zip of these entries as bytes, for an answer; empty on failure.
QByteArray zipBytes(const QList<Entry> &entries);

}  // namespace testsupport::fixture
