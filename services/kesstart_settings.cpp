#include "services/kesstart.h"

#include "common/globals.h"

#include <QSettings>
#include <QVariant>

// QSettings writes the INI file through a temporary file and a rename, so an
// interrupted write never leaves half a settings file.

QString kesstart::settingsFilePath() { return PATH + "/kestu/kestu.ini"; }

QString kesstart::_readSettings(QString key)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, QVariant()).toString();
}

QString kesstart::_writeSettings(QString key, QString value)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    return QString();
}

void kesstart::_removeSettings(QString key)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    if (!settings.contains(key))
        return;  // an untouched file stays as it is
    settings.remove(key);
    settings.sync();
}
