// The panel itself, running idle on a given install root until it is ended; the script
// beside it measures its CPU use. Every remote service points at a closed local port.
//
// Usage: kestu_bench_panel <install root>
#include "common/globals.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/password_key.h"
#include "widgets/resources.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <install root>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    kestu::initResources();
    kestu::setInstallRoot(QString::fromLocal8Bit(argv[1]));
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), QStringLiteral("http://127.0.0.1:9"));
    kestu::password::writeSavedPassword(QStringLiteral("unused"));  // no password dialog
    Kestu window;
    testsupport::startUp(window);
    window.show();
    std::printf("panel up\n");
    std::fflush(stdout);
    return app.exec();
}
