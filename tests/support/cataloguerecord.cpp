/*
 * Makes a catalogue record from fixed defaults and then lays the caller's fields over it.
 */
#include "cataloguerecord.h"

namespace testsupport {

QJsonObject catalogueRecord(const QString &aid, const QString &quorname, const QString &group,
                            const QJsonObject &fields)
{
    QJsonObject r{{"aid", aid},         {"quorname", quorname}, {"fullname", "Full " + quorname},
                  {"description", "d"}, {"version", "1.0"},     {"mod", "1"},
                  {"type", group == "php" ? "app" : "service"}, {"group_type", group},
                  {"default", "0"},     {"quor_php", "0"},      {"min_kestu", "4.0"}};
    // Applied last, so fields can replace even the group; type was already derived from the group
    // argument and does not follow. A null mod, for example, drops "mod".
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().isNull())
            r.remove(it.key());
        else
            r[it.key()] = it.value();
    }
    return r;
}

}  // namespace testsupport
