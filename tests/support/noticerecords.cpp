/*
 * Builds flat JSON records for apps, with every value a string, flags included.
 */
#include "noticerecords.h"

namespace testsupport::noticerecords {

// The short name is stored under "quorname" here but under "name" in record(). For "nginx" the
// full name becomes "NGINX".
QJsonObject catalogueApp(const QString &aid, const QString &name, const QString &version, const QString &mod,
                         const QString &group)
{
    return QJsonObject{{"aid", aid},          {"quorname", name}, {"fullname", name.toUpper()},
                       {"version", version},  {"mod", mod},       {"group_type", group},
                       {"type", "service"},   {"default", "1"}};
}

// The group is fixed to webserver and the app counts as installed; version and notified_version
// are set separately, so a test can make them differ.
QJsonObject record(const QString &aid, const QString &name, const QString &version, const QString &mod,
                   const QString &notifiedVersion, const QString &notified)
{
    return QJsonObject{{"aid", aid},         {"name", name},   {"fullname", name.toUpper()},
                       {"group_type", "webserver"},           {"version", version},
                       {"notified_version", notifiedVersion}, {"mod", mod},
                       {"notified", notified},                {"installed", "1"}};
}

}  // namespace testsupport::noticerecords
