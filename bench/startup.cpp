// Time from process start until the main window is shown, every remote service
// unreachable, beside the time to show a bare window in a process of the same kind.
#include "common/globals.h"
#include "kestu.h"
#include "services/kesstart.h"
#include "services/password_key.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <time.h>
#include <unistd.h>

static double sinceProcessStart()
{
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double start = f.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec up{};
    clock_gettime(CLOCK_BOOTTIME, &up);
    return up.tv_sec + up.tv_nsec / 1e9 - start;
}

int main(int argc, char **argv)
{
    const bool bare = argc > 1 && QByteArray(argv[1]) == "bare";
    QApplication app(argc, argv);
    kestu::initResources();
    QTemporaryDir root;
    kestu::setInstallRoot(root.path());
    QDir(root.path()).mkpath("kestu/data");
    kestu::password::writeSavedPassword(QStringLiteral("unused"));  // no password prompt
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(key, "http://127.0.0.1:9");
    if (bare) {
        QMainWindow w;
        w.show();
        std::printf("%.3f\n", sinceProcessStart());
        return 0;
    }
    Kestu w;
    w.show();
    std::printf("%.3f\n", sinceProcessStart());
    std::fflush(stdout);
    _exit(0);
}
