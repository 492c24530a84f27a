// Opening the apps manager from the panel's main window on a catalogue of 300 records in 8 groups:
// the whole click path, from the click through the catalogue refresh from a local server to every
// page built and the window shown. Then the GUI thread's longest stall while every page fetches
// its images from the same server.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/password_key.h"
#include "ui_kestu.h"
#include "services/kesstart.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// An odd number, so that after sorting ours[7 / 2], the fourth of seven times, is the true median.
static const int kRounds = 7;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kestu::initResources();
    QTemporaryDir root;
    kestu::setInstallRoot(root.path());
    QDir(root.path()).mkpath("kestu/data");
    QDir(root.path()).mkpath("kestu/json");

    testsupport::HttpStub images;  // the web service too: the catalogue comes from it
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), images.base());
    kesstart::_writeSettings("Update", "false");
    kestu::password::writeSavedPassword("unused");  // no password dialog
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    const QStringList groups{"webserver", "mysql", "php", "mongodb", "libraries", "utilities", "nginx", "python"};
    QJsonObject catalogue, registry;
    for (int i = 0; i < 300; ++i) {
        const QString aid = QString::number(1000 + i);
        const QString group = groups[i % groups.size()];
        const QString name = group + QString::number(i);
        catalogue[aid] = QJsonObject{{"aid", aid}, {"quorname", name}, {"fullname", "App " + name},
                                     {"description", "A component of the local stack, with a description long "
                                                     "enough to wrap over a few lines of its card."},
                                     {"version", "1." + QString::number(i % 7)}, {"mod", "2"},
                                     {"type", "service"}, {"group_type", group}, {"min_kestu", i % 11 ? "4.0" : "4.10"}};
        if (i % 5 == 0)
            registry[aid] = QJsonObject{{"aid", aid}, {"name", name}, {"fullname", "App " + name},
                                        {"version", "1." + QString::number(i % 7)}, {"mod", "2"},  // up to date
                                        {"type", "service"}, {"group_type", group},
                                        {"default", i % 10 ? "0" : "1"}};
        images.on("/kestu/appimages/" + name + ".png", 200, png);
    }
    auto write = [](const QString &path, const QJsonObject &o) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
    };
    images.on("/apps.php", 200, QJsonDocument(catalogue).toJson());
    write(kestu_apps_json, catalogue);
    write(root.path() + "/kestu/data/apps", registry);

    Kestu w;

    testsupport::startUp(w);
    w.show();
    {
        QElapsedTimer settle;  // its start-up requests and first rebuild are not the click's
        settle.start();
        while (settle.elapsed() < 1500 || w.rebuilding)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QVector<double> ours;
    int cards = 0, refreshes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int before = images.requests.filter("apps.php").size();
        QElapsedTimer t;
        t.start();
        w.ui->pushButton_70->click();
        // It opens once the catalogue refresh has ended.
        while (w.findChildren<appsmanager *>().isEmpty() && t.elapsed() < 70000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QList<appsmanager *> managers = w.findChildren<appsmanager *>();
        if (managers.size() != 1) {
            std::fprintf(stderr, "the click opened %d apps managers\n", int(managers.size()));
            return 1;
        }
        appsmanager *m = managers.first();
        QCoreApplication::processEvents();
        ours.append(t.nsecsElapsed() / 1e6);
        refreshes += images.requests.filter("apps.php").size() - before;
        cards = 0;
        for (Apps *page : m->pages())
            cards += page->ui->appCount;

        if (round == 0) {  // images: every page fetches its own, one at a time
            QElapsedTimer gap, all;
            qint64 worst = 0;
            QTimer tick;
            gap.start();
            all.start();
            QObject::connect(&tick, &QTimer::timeout, [&]() {
                worst = std::max(worst, gap.nsecsElapsed());
                gap.restart();
            });
            tick.start(1);
            auto done = [m]() {
                for (Apps *page : m->pages())
                    if (page->group != "libraries" && page->imageIndex < page->ui->appCount)
                        return false;
                return true;
            };
            while (!done() && all.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            std::printf("images: %d requests in %.0f ms; longest gap between 1 ms GUI ticks meanwhile: %.1f ms\n",
                        int(images.requests.size()), all.nsecsElapsed() / 1e6, worst / 1e6);
        }
        delete m;
        QCoreApplication::processEvents();
    }
    if (refreshes != kRounds) {
        std::fprintf(stderr, "%d catalogue refreshes in %d clicks\n", refreshes, kRounds);
        return 1;
    }
    std::sort(ours.begin(), ours.end());
    std::printf("apps manager from the panel's button, catalogue refresh included, %d cards on %d pages, built "
                "and shown (%d runs, min / median / max): %.1f / %.1f / %.1f ms\n",
                cards, int(groups.size()), kRounds, ours.first(), ours[ours.size() / 2], ours.last());
    std::printf("median_ms %.1f\n", ours[ours.size() / 2]);  // for the script's verdict
    return 0;
}
