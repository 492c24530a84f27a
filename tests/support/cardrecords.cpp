/*
 * Builds the JSON objects for card tests: record passes its own values as overrides to the general
 * catalogueRecord, while member writes out its fields directly.
 */
#include "cardrecords.h"

#include "cataloguerecord.h"

namespace testsupport::cards {

QJsonObject record(const QString &aid, const QString &quorname, const QString &group, const QString &version,
                   const QString &mod, const QString &minKestu)
{
    // The null values for default and quor_php take those fields out of the record. An empty
    // minKestu is different: it is stored as an empty string.
    return testsupport::catalogueRecord(aid, quorname, group,
                                        {{"fullname", "App " + quorname}, {"description", "About " + quorname},
                                         {"version", version}, {"mod", mod}, {"type", "service"}, {"min_kestu", minKestu},
                                         {"default", QJsonValue()}, {"quor_php", QJsonValue()}});
}

QJsonObject member(const QString &aid, const QString &group, const QString &version, const QString &mod,
                   const QString &isDefault)
{
    // All values are strings, the version and mod included.
    return {{"aid", aid},   {"name", "n" + aid}, {"fullname", "N"},     {"version", version},
            {"mod", mod},   {"type", "service"}, {"group_type", group}, {"default", isDefault}};
}

}  // namespace testsupport::cards
