// Static helpers of the main window class, called by class name from every window.
#include "kestu.h"

#include "common/jsonfile.h"
#include "common/names.h"
#include "common/timing.h"
#include "common/waits.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>

// Answers lookups in the app registry and supplies text reading, waits and window placement to
// callers that need no window instance. Both registry lookups parse the JSON file again on each
// call, so they see edits at once but cost a file read.
QJsonObject Kestu::getJsonObject(QString filePath) { return kestu::readJsonObjectFile(filePath); }

QString Kestu::readFile(QString filePath) { return kestu::readTextFile(filePath); }

bool Kestu::check_apps(QString name)
{
    const QJsonObject registry = getJsonObject(PATH + "/kestu/data/apps");
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        // The entry's own name field decides, not the key it is stored under; the comparison is
        // case-sensitive.
        const QJsonValue v = it.value().toObject().value(QStringLiteral("name"));
        if (v.isString() && v.toString() == name)
            return true;
    }
    return false;
}

bool Kestu::getDefaultPhp(QString name)
{
    const QJsonObject registry = getJsonObject(PATH + "/kestu/data/apps");
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        // A missing key or a non-string value counts as no match, so a default stored as the
        // number 1 fails.
        auto is = [&m](const char *key, const QString &want) {
            const QJsonValue v = m.value(QLatin1String(key));
            return v.isString() && v.toString() == want;
        };
        if (is("group_type", QStringLiteral("php")) && is("name", name) && is("default", QStringLiteral("1")))
            return true;
    }
    return false;
}

QString Kestu::firstCharCapital(QString name) { return kestu::displayName(name); }

void Kestu::delay(int i)
{
    // Zero or negative seconds return without waiting; ms_delay has no such check and passes its
    // value on.
    if (i <= 0)
        return;
    kestu::waitMs(kestu::timing::secondsMs(i));
}

void Kestu::ms_delay(int i) { kestu::waitMs(i); }

void Kestu::windowsize(int Wwidth, int Wheight, QMainWindow *winref)
{
    const QRect desktop = QApplication::desktop()->frameGeometry();
    // Centres by halving the spare space: 800 wide on a 1920 desktop gives x = 560. A window wider
    // than the desktop gets a negative x.
    const int x = (desktop.width() - Wwidth) / 2;
    const int y = (desktop.height() - Wheight) / 2;
    winref->setGeometry(x, y, Wwidth, Wheight);
    winref->setFixedSize(Wwidth, Wheight);
}
