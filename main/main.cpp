#include "kestu.h"

#include "appsmanager/removalrecovery.h"
#include "catalogue/selfupdate.h"
#include "common/globals.h"
#include "common/log.h"
#include "widgets/fonts.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QHostAddress>
#include <QPalette>
#include <QScreen>
#include <QTcpServer>

int main(int argc, char *argv[])
{
#ifdef KESTU_ROOT_OVERRIDE
    kestu::setInstallRoot(QStringLiteral(KESTU_ROOT_OVERRIDE));  // the tests' own build
#else
    kestu::setInstallRoot(kestu::builtinRoot());
#endif

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    kestu::initResources();
    QApplication::addLibraryPath(PATH);
    QApplication::setApplicationVersion(QStringLiteral("4.4"));
    QApplication::setApplicationName(QStringLiteral("KESTU"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelline"));

    QPalette palette = QApplication::palette();
    const QBrush text(QColor(1, 1, 1), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::WindowText, text);
    QApplication::setPalette(palette);
    kestu::installFonts();

    // Held for the program's whole life: a second copy cannot bind and leaves at once.
    QTcpServer guard;
    if (!guard.listen(QHostAddress(QStringLiteral("127.0.0.1")), 60800)) {
        qDebug().noquote() << "[main] Could not bind to port. Another instance running...";
        return 1;
    }
    // Only the copy that holds the guard may repair the root: another may be mid-job.
    // This comes before anything else reads or writes there.
    for (const QString &line : kestu::selfupdate::recoverAtStart())
        kestu::log(line);
    kestu::removal::recoverAtStart();  // logs what it did

    int result;
    {
        // The start-up runs in the event loop; until the window shows, a dialog closed on
        // the way (the password) is not the last window closing.
        app.setQuitOnLastWindowClosed(false);
        Kestu window;
        const auto showWindow = [&window, &app]() {
            window.placeAtStart();
            window.show();
            app.setQuitOnLastWindowClosed(true);
        };
        if (window.startedUp)
            showWindow();
        else
            QObject::connect(&window, &Kestu::started, &window, showWindow);
        result = app.exec();
    }
    // The event loop ends only for a self-update's restart: the new copy starts once the
    // port is free, or it would leave at the guard.
    guard.close();
    kestu::selfupdate::startNewCopyIfRequested();
    return result;
}
