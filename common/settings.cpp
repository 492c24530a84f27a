#include "common/settings.h"

#include "common/globals.h"

#include <QSettings>
#include <QVariant>

// QSettings writes the INI file through a temporary file and a rename, so an
// interrupted write never leaves half a settings file.

namespace kestu::settings {

QString filePath() { return PATH + "/kestu/kestu.ini"; }

QString read(const QString &key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, QVariant()).toString();
}

bool contains(const QString &key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.contains(key);
}

void write(const QString &key, const QString &value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

void remove(const QString &key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    if (!settings.contains(key))
        return;
    settings.remove(key);
    settings.sync();
}

}  // namespace kestu::settings
