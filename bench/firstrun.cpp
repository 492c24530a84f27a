// One first run of the installer window on a fresh root, for bench/firstrun.sh: the catalogue
// fetched from the service with the panel's request, then from the window's construction (the
// auto-installer feed) through Continue to the window closing after the registry write.
// Between runs the root is made fresh again, catalogue included.
//   kestu_bench_firstrun <root> <service base> <runs>
// Prints one line per run: "ms <milliseconds> complete <0|1> registry <aids>".
#include "catalogue/catalogue.h"
#include "catalogue/installapp.h"
#include "catalogue/ui_installapp.h"
#include "common/addresses.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/registry.h"
#include "services/kesstart.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdio>

static void makeFresh(const QString &root)
{
    for (const char *folder : {"/apps", "/packages", "/kestu/quorvelline"})
        QDir(root + folder).removeRecursively();
    QDir(root).mkpath("apps");
    QDir(root).mkpath("packages");
    QFile::remove(root + "/kestu/data/apps");
    QFile::remove(kestu_apps_json);
    QFile(root + "/kestu/data/run1.txt").open(QIODevice::WriteOnly);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: kestu_bench_firstrun <root> <service base> <runs>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    kestu::initResources();
    kestu::setInstallRoot(root);
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), QString::fromLocal8Bit(argv[2]));
    const int runs = QString::fromLocal8Bit(argv[3]).toInt();
    for (int r = 0; r < runs; ++r) {
        makeFresh(root);
        QElapsedTimer t;
        t.start();
        // The catalogue first, as a fresh root's start fetches it before the window opens.
        QObject catalogueContext;
        kestu::Download::Options opt;
        opt.maxBytes = kestu::catalogueMaxBytes;
        bool ended = false;
        kestu::DownloadResult catalogue;
        kestu::download({QUrl(kestu::catalogueRequest(kestu::webServiceBase()), QUrl::TolerantMode), kestu_apps_json, opt},
                        &catalogueContext, [&](const kestu::DownloadResult &r) {
                            catalogue = r;
                            ended = true;
                        });
        if (!QTest::qWaitFor([&ended] { return ended; }, 30000) || !catalogue.ok) {
            std::fprintf(stderr, "the catalogue did not come: %s\n", qPrintable(catalogue.error));
            return 1;
        }
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        if (!QTest::qWaitFor([&w] { return !w || w->ui->continueButton->isEnabled(); }, 30000) || !w) {
            std::fprintf(stderr, "the installer did not get ready\n");
            return 1;
        }
        w->ui->continueButton->click();
        if (!QTest::qWaitFor([&w] { return !w; }, 60000)) {
            std::fprintf(stderr, "the run did not end\n");
            return 1;
        }
        const qint64 ms = t.elapsed();
        const bool complete = !QFileInfo::exists(root + "/kestu/data/run1.txt");
        std::printf("ms %lld complete %d registry %s\n", static_cast<long long>(ms), complete ? 1 : 0,
                    qPrintable(kestu::registry::read().keys().join(',')));
        std::fflush(stdout);
    }
    return 0;
}
