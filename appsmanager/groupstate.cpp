#include "appsmanager/groupstate.h"

QString DefaultPhp;

namespace kestu::apps {

QMap<QString, std::shared_ptr<std::atomic_bool>> &busyFlags()
{
    static QMap<QString, std::shared_ptr<std::atomic_bool>> flags;
    return flags;
}

std::shared_ptr<std::atomic_bool> busyFlag(const QString &group)
{
    auto &flags = busyFlags();
    auto it = flags.find(group);
    // A null entry is treated like a missing one.
    if (it == flags.end() || !it.value())
        it = flags.insert(group, std::make_shared<std::atomic_bool>(false));
    return it.value();
}

bool anyBusy()
{
    for (const auto &flag : qAsConst(busyFlags()))
        if (flag && flag->load())
            return true;
    return false;
}

}  // namespace kestu::apps
