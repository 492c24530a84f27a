#pragma once
// The time of day as the program sees it. Tests set their own clock to check rules that
// depend on the date (the catalogue's daily refresh) without waiting for it.
#include <QDateTime>
#include <functional>

namespace kestu {
QDateTime now();
// An empty function puts the system clock back.
void setClock(std::function<QDateTime()> clock);
}  // namespace kestu
