/*
 * Forwards the settings window's static accessors to the shared settings store, so windows and
 * lower code use one file.
 */
#include "services/kesstart.h"

#include "common/settings.h"

QString kesstart::settingsFilePath() { return kestu::settings::filePath(); }

QString kesstart::_readSettings(QString key) { return kestu::settings::read(key); }

QString kesstart::_writeSettings(QString key, QString value)
{
    // The outcome of the write is dropped here, so a caller cannot learn of a failure from the
    // returned text.
    kestu::settings::write(key, value);
    return QString();
}

void kesstart::_removeSettings(QString key) { kestu::settings::remove(key); }
