// Opening files and web pages outside the window: the chosen program with the one
// argument, or the desktop's default. Never through a shell.
#include "kestu.h"

#include "common/settings.h"
#include "platform/platform.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

QString Kestu::open(QString path)
{
    const QString editor = kestu::settings::read(QStringLiteral("Editor2"));
    if (!editor.isEmpty())
        QProcess::startDetached(editor, {path});
    else
        kestu::platform::openInDefaultEditor(path);
    return QString();
}

void Kestu::openURL(QString url)
{
    const QString browser = kestu::settings::read(QStringLiteral("Browser"));
    if (!browser.isEmpty())
        QProcess::startDetached(browser, {url});
    else
        QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}
