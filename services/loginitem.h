#pragma once
// The login item that starts the panel when the user logs in: the operations on our own
// item, which go through the platform layer. The rules they use are platform/loginitemrules.h.
#include "platform/loginitemrules.h"

#include <QString>
#include <QStringList>

namespace kestu::loginitem {

QString ownProgram();
// The programs of the user's login items.
QStringList items();
bool isPresent();
// Adding an item that is there already adds no second one.
bool add(QString *error = nullptr);
bool remove(QString *error = nullptr);

}  // namespace kestu::loginitem
