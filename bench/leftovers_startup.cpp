// Start-up after a self-update that left its replaced files (kestu/kestu_del) behind, against
// the same start without them: when the main window shows, and when the deletion of the
// leftovers (on the pool, after the window is up) has ended.
// Usage: kestu_bench_leftovers prepare <root> <files>   lays out a root, <files> replaced files
//        kestu_bench_leftovers run <root>
//            prints "<window since main began ns> <window after the password answer ns>
//                    <deletion ended since main began ns>"
// The remote services refuse at once; the password dialog is answered the moment it shows.
#include "appsmanager/removalrecovery.h"
#include "catalogue/selfupdate.h"
#include "common/globals.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "widgets/modal.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <cstdio>
#include <unistd.h>

// The replaced files of an update: small files, a hundred to a folder.
static int prepare(const QString &root, int files)
{
    if (!QDir().mkpath(root + "/kestu/data"))
        return 1;
    QFile registry(root + "/kestu/data/apps");
    if (!registry.open(QIODevice::WriteOnly) || registry.write("{}") != 2)
        return 1;
    registry.close();
    for (int i = 0; i < files; ++i) {
        const QString folder = QString("%1/kestu/kestu_del/apps/d%2").arg(root).arg(i / 100);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return 1;
        QFile f(QString("%1/f%2.php").arg(folder).arg(i % 100));
        if (!f.open(QIODevice::WriteOnly) || f.write("<?php // replaced\n") <= 0)
            return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    QElapsedTimer clock;  // what comes before main is the same on both sides
    clock.start();
    const QByteArray mode = argc > 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "prepare" && argc > 3)
        return prepare(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (mode != "run") {
        std::fprintf(stderr, "usage: %s prepare <root> <files> | run <root>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    kestu::initResources();
    kestu::setInstallRoot(QString::fromLocal8Bit(argv[2]));
    QTcpServer probe;  // a port that was free a moment ago: nothing listens on it now
    probe.listen(QHostAddress::LocalHost, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(key, base);

    qint64 answerNs = -1;
    kestu::modal::setHandler([&](QDialog *d) {
        if (answerNs < 0 && QByteArray(d->metaObject()->className()) == "macpass")
            answerNs = clock.nsecsElapsed();
        return int(QDialog::Rejected);
    });

    // What main does before the window.
    kestu::selfupdate::recoverAtStart();
    kestu::removal::recoverAtStart();
    Kestu w;
    QSignalSpy deleted(&w, &Kestu::leftoversDeleted);
    testsupport::startUp(w);
    w.show();
    const qint64 shownNs = clock.nsecsElapsed();
    if (answerNs < 0) {
        std::fprintf(stderr, "the password dialog did not come\n");
        _exit(1);
    }
    if (deleted.isEmpty() && !deleted.wait(120000)) {
        std::fprintf(stderr, "the deletion of the leftovers did not end within 120 s\n");
        _exit(1);
    }
    const qint64 deletedNs = clock.nsecsElapsed();
    std::printf("%lld %lld %lld\n", static_cast<long long>(shownNs), static_cast<long long>(shownNs - answerNs),
                static_cast<long long>(deletedNs));
    std::fflush(stdout);
    _exit(0);  // the requests still out go with the process
}
