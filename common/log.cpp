#include "common/log.h"

#include "kestu.h"

#include <QTextEdit>

namespace kestu {
void log(const QString &line)
{
    if (Kestu::te)
        Kestu::te->append(line);
}
}  // namespace kestu
