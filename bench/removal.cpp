// Removing an app of 20,000 files from its card in the apps manager, with the main window
// behind it and its status timer ticking, beside "rm -rf" of a copy of the same tree in the
// same run. Also the status timer's worst lateness while the removal runs.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "common/globals.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/password_key.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

static const int kFolders = 200, kFilesPerFolder = 100;  // 20,000 files

// Lays out the same tree every round: 1 KiB files from lib/part0/file0.php to
// lib/part199/file99.php under dir. Stops with false at the first folder or file it cannot make
// and leaves what it wrote so far; main then ends the run.
static bool makeTree(const QString &dir)
{
    const QByteArray body(1024, 'x');
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = dir + QString("/lib/part%1").arg(d);
        if (!QDir().mkpath(folder))
            return false;
        for (int f = 0; f < kFilesPerFolder; ++f) {
            QFile file(folder + QString("/file%1.php").arg(f));
            if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
                return false;
        }
    }
    return true;
}

// Sorts its own copy, so the caller's rounds keep their order. v must not be empty. Five values
// give index 2, the third smallest; an even count would give the upper of the two middle values.
static double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kestu::initResources();
    // Both folders come from the default temporary location, so the app and its copy normally
    // share a file system and the two removals compare fairly. Each is deleted when main returns.
    QTemporaryDir root, scratch;
    kestu::setInstallRoot(root.path());
    for (const char *d : {"kestu/data", "kestu/json", "apps", "packages"})
        QDir(root.path()).mkpath(d);
    // With a password already saved, start-up does not stop at the password dialog, which nobody
    // would answer here.
    kestu::password::writeSavedPassword("unused");
    // Settings: no remote service is reached.
    QFile ini(root.path() + "/kestu/kestu.ini");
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
    // WriteOnly truncates, and the QFile closes as the lambda returns, so a later reader finds the
    // whole new text and nothing of the old.
    auto write = [](const QString &path, const QJsonObject &o) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
    };
    write(kestu_apps_json, catalogue);
    write(root.path() + "/kestu/data/apps", QJsonObject{{"50", member}});

    Kestu w;

    testsupport::startUp(w);
    Kestu::pwd = "unused";
    // Runs the event loop for at least ms milliseconds, then for as long as the window is still
    // rebuilding, with no upper limit. A timed part therefore does not start in the middle of a
    // rebuild.
    const auto settle = [&w](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms || w.rebuilding)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle(500);

    QVector<double> ours, rm;
    double worstLate = 0;
    int ticks = 0;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        const QString app = root.path() + "/apps/big";
        const QString copy = scratch.path() + "/copy";
        // cp runs only once the tree is complete. The target must not exist yet: into an existing
        // folder cp would put the tree one level deeper, as copy/big. The check at the end of each
        // round keeps this true.
        if (!makeTree(app) || QProcess::execute("cp", {"-a", app, copy}) != 0) {
            std::fprintf(stderr, "could not lay out the trees\n");
            return 1;
        }
        // Written again each round, so every removal starts from the same registered app, whatever
        // the last one did to this file.
        write(root.path() + "/kestu/data/apps", QJsonObject{{"50", member}});
        settle(300);
        // Flushes the freshly written files first, so their write-back does not fall into either
        // timing.
        QProcess::execute("sync", {});

        // Times one removal through the user's path: opens the manager on the group, clicks the
        // first card's remove button and runs events until the page has no removal job. Building
        // and deleting the manager stay outside the measured time.
        const auto removeOurs = [&]() {
            auto *m = new appsmanager(&w, "utilities", QString());
            m->show();
            Apps *page = m->pages().value(0);
            QElapsedTimer last, t;
            double late = 0;
            int n = 0;
            last.start();
            // Lateness is the gap since the previous tick less the period: a tick 130 ms after the
            // last one, at 100 ms, is 30 ms late. Early ticks count as 0. The timer shares this
            // thread with the window, so a step that blocks the thread shows up here.
            auto c = QObject::connect(w.statusTimer, &QTimer::timeout, [&]() {
                late = std::max(late, last.nsecsElapsed() / 1e6 - kestu::timing::statusTickMs);
                last.restart();
                ++n;
            });
            // Restarting the timer together with the clock gives the first tick a full period, so
            // its lateness is measured like the others.
            w.statusTimer->start(kestu::timing::statusTickMs);
            last.restart();
            t.start();
            // The loop below depends on the job existing by the time click() returns; without one
            // it would end at once and time nothing.
            page->ui->removeButtons[0]->click();
            while (page->removalJob())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            ours.append(t.nsecsElapsed() / 1e6);
            // The handler holds references to this lambda's locals, so it must be gone before they
            // are, or the next tick would write to dead variables.
            QObject::disconnect(c);
            worstLate = std::max(worstLate, late);
            ticks += n;
            delete m;
        };
        const auto removeCopy = [&]() {
            QElapsedTimer t;
            t.start();
            QProcess::execute("rm", {"-rf", copy});
            rm.append(t.nsecsElapsed() / 1e6);
        };
        // Alternating which goes first, so neither always meets the colder cache.
        if (round % 2) {
            removeCopy();
            removeOurs();
        } else {
            removeOurs();
            removeCopy();
        }
        // A tree left behind would make that round's figure cover less work and would spoil the
        // next round's layout, so the run ends without printing results.
        if (QFileInfo::exists(app) || QFileInfo::exists(copy)) {
            std::fprintf(stderr, "a tree was not removed\n");
            return 1;
        }
        settle(300);
    }
    // The ratio is ours over rm: 300 ms against 200 ms prints 1.50. The targets are only printed;
    // the exit code is 0 whatever the figures are.
    const double a = median(ours), b = median(rm);
    std::printf("removing an app of %d files (median of %d)   ours, from its card: %.0f ms | rm -rf of a copy: "
                "%.0f ms | ratio %.2f (target: at most 2)\n",
                kFolders * kFilesPerFolder, rounds, a, b, a / b);
    std::printf("status timer (%d ms ticks, %d during the removals): worst lateness %.1f ms (target: under 50 ms)\n",
                kestu::timing::statusTickMs, ticks, worstLate);
    return 0;
}
