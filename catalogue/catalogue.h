#pragma once
// Rules of the catalogue refresh and the descriptor downloads that need no window, so
// tests drive them directly.
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace kestu {

// Whether a catalogue stamped at `stamp` (Qt::TextDate) is due for a refresh at `now`: more
// than 86,400 s old. A stamp that does not parse, or that lies in the future, is due too, so a
// damaged stamp or a clock set back cannot stop the refreshes for good.
bool catalogueRefreshDue(const QString &stamp, const QDateTime &now);

// Whether an answer is a catalogue: a JSON object with at least one member, every member an
// object holding an "aid" and a "quorname". An error object ({"error": ...}) is not.
bool isCatalogue(const QJsonObject &answer, QString *why = nullptr);

// Caps on what the services may send. Descriptors are small files.
inline constexpr qint64 catalogueMaxBytes = 16 * 1024 * 1024;
inline constexpr qint64 descriptorArchiveMaxBytes = 1024 * 1024;
inline constexpr qint64 descriptorUnpackedMaxBytes = 4 * 1024 * 1024;

// Puts the contents of a downloaded descriptor archive into packageDir: unpacked first into a
// scratch folder beside it (link entries refused, size capped), then moved in, replacing files
// of the same name. "info.json" is moved in only when it is a JSON object. Returns an empty
// text on success, else why not (for the log line); what was moved in stays.
QString installDescriptorArchive(const QString &zipPath, const QString &packageDir);

}  // namespace kestu
