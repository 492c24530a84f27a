// An update of an installed app through the apps manager's package job, for bench/update.sh,
// which times it from outside the process.
//   kestu_bench_update <root> <service base> <aid> <quorname> <group> <version> <mod>
//       prints: <status>
// The root holds the app as installed; the catalogue written here offers <version> and <mod>,
// which the package on the service must be.
#include "appsmanager/packagejob.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "services/kesstart.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: %s <root> <service base> <aid> <quorname> <group> <version> <mod>\n", argv[0]);
        return 2;
    }
    const QString root = args[1], base = args[2], aid = args[3], name = args[4], group = args[5];
    kestu::setInstallRoot(root);
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), base);
    kestu::writeJsonObjectFile(kestu_apps_json,
                               {{aid, QJsonObject{{"aid", aid}, {"quorname", name}, {"fullname", name},
                                                  {"version", args[6]}, {"mod", args[7]}, {"type", "utility"},
                                                  {"group_type", group}}}});
    PackageJob::Request r;
    r.quorname = name;
    r.aid = aid;
    r.group = group;
    r.fullname = name;
    r.downloadType = QStringLiteral("update");
    r.version = args[6];
    r.mod = args[7];
    PackageJob job(r);
    QObject::connect(&job, &PackageJob::finished, &app, &QCoreApplication::quit);
    job.start();
    QCoreApplication::exec();
    const bool done = job.outcome().status == PackageJob::Status::Done;
    if (!done)
        std::fprintf(stderr, "update failed: %s\n", qPrintable(job.outcome().message));
    std::printf("%s\n", done ? "done" : "failed");
    return done ? 0 : 1;
}
