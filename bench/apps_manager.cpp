// Opening the apps manager on a catalogue of 300 records in 8 groups, through to every page
// built and the window shown, beside a bare window of the same size shown in the same run.
// Then the GUI thread's longest stall while every page fetches its images from a local server.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "httpstub.h"
#include "kestu.h"
#include "services/kesstart.h"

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

static double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kestu::initResources();
    QTemporaryDir root;
    kestu::setInstallRoot(root.path());
    QDir(root.path()).mkpath("kestu/data");
    QDir(root.path()).mkpath("kestu/json");

    testsupport::HttpStub images;
    kesstart::_writeSettings("ImageHostUrl", images.base());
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
            registry[aid] = QJsonObject{{"aid", aid}, {"name", name}, {"fullname", "App " + name}, {"version", "1.0"},
                                        {"mod", "1"}, {"type", "service"}, {"group_type", group},
                                        {"default", i % 10 ? "0" : "1"}};
        images.on("/kestu/appimages/" + name + ".png", 200, png);
    }
    auto write = [](const QString &path, const QJsonObject &o) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
    };
    write(kestu_apps_json, catalogue);
    write(root.path() + "/kestu/data/apps", registry);

    QVector<double> ours, bare;
    int cards = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        {
            QMainWindow w;
            Kestu::windowsize(595, 500, &w);
            w.show();
            QCoreApplication::processEvents();
            bare.append(t.nsecsElapsed() / 1e6);
        }
        t.restart();
        auto *m = new appsmanager(nullptr, "php", QString());
        Kestu::windowsize(595, 500, m);
        m->show();
        QCoreApplication::processEvents();
        ours.append(t.nsecsElapsed() / 1e6);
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
    std::printf("apps manager, %d cards on %d pages, built and shown (median of 5)   ours: %.1f ms | "
                "bare 595x500 window baseline: %.1f ms (target: under 300 ms)\n",
                cards, int(groups.size()), median(ours), median(bare));
    return 0;
}
