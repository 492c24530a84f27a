// Removing an app from its card in the apps manager, with the main window behind it and its
// status timer ticking ten times a second, for bench/removal.sh, which times it from outside.
//   kestu_bench_removal <root>   the root holds the app's folder apps/big
// Talks through bench/orders.h: says "ready" once the window and the apps manager are up,
// clicks the card's remove button on the next line of standard input, and says
// "done <status ticks> <their worst lateness in ms>" when the removal has ended.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/removaljob.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "orders.h"
#include "services/password_key.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <root>\n", argv[0]);
        return 2;
    }
    kestu::initResources();
    const QString root = QString::fromLocal8Bit(argv[1]);
    kestu::setInstallRoot(root);
    for (const char *d : {"kestu/data", "kestu/json", "apps", "packages"})
        QDir(root).mkpath(d);
    kestu::password::writeSavedPassword("unused");
    // Settings: no remote service is reached.
    QFile ini(root + "/kestu/kestu.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[General]\nWebServiceUrl=http://127.0.0.1:1\nPackageServiceUrl=http://127.0.0.1:1\n"
              "InstallerServiceUrl=http://127.0.0.1:1\nImageHostUrl=http://127.0.0.1:1\nUpdate=false\n");
    ini.close();
    kestu::timing::rebuildSettleMs = 100;
    kestu::timing::statusTickMs = 100;  // ten status ticks a second, each a real one
    const QJsonObject member{{"aid", "50"}, {"name", "big"}, {"fullname", "Big app"}, {"version", "1.0"},
                             {"mod", "1"}, {"type", "utility"}, {"group_type", "utilities"}, {"default", "1"}};
    QJsonObject catalogue{{"50", QJsonObject{{"aid", "50"}, {"quorname", "big"}, {"fullname", "Big app"},
                                             {"description", "d"}, {"version", "1.0"}, {"mod", "1"},
                                             {"type", "utility"}, {"group_type", "utilities"}, {"min_kestu", "4.0"}}}};
    auto write = [](const QString &path, const QJsonObject &o) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
    };
    write(kestu_apps_json, catalogue);
    write(root + "/kestu/data/apps", QJsonObject{{"50", member}});

    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "unused";
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500 || w.rebuilding)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    appsmanager m(&w, "utilities", QString());
    m.show();
    Apps *page = m.pages().value(0);
    if (!page || page->ui->removeButtons.isEmpty()) {
        std::fprintf(stderr, "the apps manager shows no card to remove\n");
        return 1;
    }
    bench::say("ready");
    if (!bench::awaitOrder())
        return 1;

    QElapsedTimer last;
    double late = 0;
    int ticks = 0;
    QObject::connect(w.statusTimer, &QTimer::timeout, [&]() {
        late = std::max(late, last.nsecsElapsed() / 1e6 - kestu::timing::statusTickMs);
        last.restart();
        ++ticks;
    });
    w.statusTimer->start(kestu::timing::statusTickMs);
    last.start();
    page->ui->removeButtons[0]->click();
    if (!page->removalJob()) {
        std::fprintf(stderr, "the click started no removal\n");
        return 1;
    }
    // Queued: the card's own end of the job runs first.
    QEventLoop loop;
    QObject::connect(page->removalJob(), &kestu::RemovalJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    if (QFileInfo::exists(root + "/apps/big")) {
        std::fprintf(stderr, "the app's folder is still there\n");
        return 1;
    }
    bench::say(qPrintable(QString("done %1 %2").arg(ticks).arg(late, 0, 'f', 1)));
    return 0;
}
