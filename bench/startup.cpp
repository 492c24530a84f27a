// Start-up against remote services that refuse at once, stall (take the connection and never
// answer) or trickle (answer a byte at a time): the time from process start until the
// password dialog shows, and from the dialog's answer until the main window shows.
// Usage: kestu_bench_startup refuse|stall|trickle   prints "<dialog ns> <window after answer ns>"
// The services run on their own thread, so serving them costs the panel's thread nothing.
#include "common/globals.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "widgets/modal.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <time.h>
#include <unistd.h>

static qint64 sinceProcessStartNs()
{
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double start = f.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec up{};
    clock_gettime(CLOCK_BOOTTIME, &up);
    return qint64((up.tv_sec + up.tv_nsec / 1e9 - start) * 1e9);
}

static qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode != "refuse" && mode != "stall" && mode != "trickle") {
        std::fprintf(stderr, "usage: %s refuse|stall|trickle\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    kestu::initResources();
    QTemporaryDir root;
    kestu::setInstallRoot(root.path());
    QDir(root.path()).mkpath("kestu/data");
    // Two installed apps without their descriptors: every kind of start-up request goes out.
    QFile registry(root.path() + "/kestu/data/apps");
    registry.open(QIODevice::WriteOnly);
    registry.write(R"({"1": {"aid": "1", "name": "apache", "type": "service", "group_type": "webserver",
                             "version": "2.4", "default": "1", "fullname": "Apache"},
                       "2": {"aid": "2", "name": "mysql", "type": "service", "group_type": "mysql",
                             "version": "10.11", "default": "1", "fullname": "MySQL"}})");
    registry.close();

    QString base;
    QThread services;
    if (mode == "refuse") {
        QTcpServer probe;  // a port that was free a moment ago: nothing listens on it now
        probe.listen(QHostAddress::LocalHost, 0);
        base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    } else {
        services.start();
        QObject home;
        home.moveToThread(&services);
        QMetaObject::invokeMethod(
            &home,
            [&]() {
                auto *stub = new testsupport::HttpStub;  // lives until the process ends
                testsupport::HttpStub::Answer a{200, QByteArray(4096, ' ') + "{}"};
                if (mode == "stall") {
                    a.fault = testsupport::HttpStub::Answer::Stall;
                } else {
                    a.fault = testsupport::HttpStub::Answer::Trickle;
                    a.chunkBytes = 1;
                    a.chunkGapMs = 200;  // well inside the stall timer: the download goes on
                }
                for (const char *route : {"/apps.php", "/giveapp.php", "/update-binary.php"})
                    stub->on(route, a);
                base = stub->base();
            },
            Qt::BlockingQueuedConnection);
    }
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(key, base);

    // No saved password: the dialog comes, and is answered the moment it shows.
    qint64 dialogNs = -1, answerNs = -1;
    kestu::modal::setHandler([&](QDialog *d) {
        if (dialogNs < 0 && QByteArray(d->metaObject()->className()) == "macpass") {
            dialogNs = sinceProcessStartNs();
            answerNs = monotonicNs();
        }
        return int(QDialog::Rejected);
    });

    Kestu w;

    testsupport::startUp(w);
    w.show();
    const qint64 shownNs = monotonicNs();
    if (dialogNs < 0) {
        std::fprintf(stderr, "the password dialog did not come\n");
        root.remove();  // _exit runs no destructor
        _exit(1);
    }
    std::printf("%lld %lld\n", static_cast<long long>(dialogNs), static_cast<long long>(shownNs - answerNs));
    std::fflush(stdout);
    root.remove();
    _exit(0);  // the services' thread and the downloads still out go with the process
}
