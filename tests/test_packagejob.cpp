// Installing a package: the rules of the pipeline, and whole jobs against the stand-in
// package service with real zip archives and tarballs built at test time.
#include "appsmanager/packagejob.h"
#include "packages/packagerules.h"
#include "packagefixture.h"
#include "common/diskspace.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/movejournal.h"
#include "common/registry.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "services/restartrecord.h"
#include "kestustart.h"
#include "services/appcontrol.h"
#include "services/processlisting.h"
#include "testsupport.h"
#include "programstate.h"
#include "files.h"
#include "cataloguerecord.h"
#include "waitfor.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;
using testsupport::writeFile;

using testsupport::fixture::Entry;
using testsupport::fixture::Package;
using testsupport::fixture::buildPackage;
using testsupport::HttpStub;

namespace {

// Fills in what most tests do not care about: a service of version 1.0. The qualified call reaches
// the helper of the same name in testsupport.
QJsonObject catalogueRecord(const QString &aid, const QString &quorname, const QString &group,
                            const QString &version = "1.0", const QString &type = "service")
{
    return testsupport::catalogueRecord(aid, quorname, group, {{"version", version}, {"type", type}});
}

// The exact path and query a job asks for. The stub answers it, and tests search the recorded
// requests for it to tell whether a package was fetched.
QString route(const QString &aid) { return "/giveapp.php?version=4.4&arch=mac64&appid=" + aid; }

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // Hidden and system entries are included so that leftovers such as .incoming or a dangling
    // link show up too. Links to folders are not entered, since the iterator follows them only
    // when told to.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    // The iterator promises no order, and the callers compare whole lists.
    out.sort();
    return out;
}

}  // namespace

// Tests the package rules directly, and then whole jobs. For a job a test writes the catalogue and
// registry under a temporary root, builds archives and hands them to the local stub with serve,
// runs the job through startJob and finish, and compares outcome, log, files and registry. No real
// service is needed: a fake process table shows the names in running, and the shell commands of a
// fake service leave marker files when they run. init and cleanup replace all of this around each
// test.
class PackageJobTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void appFolder_data();
    void appFolder();
    void appsToStop_data();
    void appsToStop();
    void libraryNeeded_data();
    void libraryNeeded();
    void configPlanStaysInsideRoot();
    void packageEntryWanted_data();
    void packageEntryWanted();
    void registryMembersForUnpackedNames();

    void installsAppWithMissingLibraries();
    void installPathPlacesAWebApp();
    void packageFolderHoldsOnlyThePackage();
    void stopsTheRunningCopy_data();
    void stopsTheRunningCopy();
    void pidFileTextNeverReachesAShell();
    void stopScriptReachesBashQuoted();
    void failureLines_data();
    void failureLines();
    void failures_data();
    void failures();
    void closingStopsUnpackingWithinOneEntry();
    void noInstallerPhpStartsNothing();
    void appWithoutCatalogueRecordIsNotInstalled();
    void refusedFreshInstallLeavesNoFolder();
    void unsafeNamesAreRefusedWhereTheyComeIn_data();
    void unsafeNamesAreRefusedWhereTheyComeIn();
    void libraryInTheAppsFolderOverAnOldCopy();
    void heldAppIsNotStartedByARebuild();
    void linkAtAScratchNameIsNeverFollowed_data();
    void linkAtAScratchNameIsNeverFollowed();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<HttpStub> stub;
    QScopedPointer<QTextEdit> logPane;
    QScopedPointer<QTemporaryDir> work;      // packages are built here, outside the root
    QScopedPointer<QTemporaryDir> outside;   // what a hostile package aims at
    QSet<QString> running;                   // the fake process table's command names
    QMap<QString, int> lingering;            // reads a stopped service still shows for
    QMap<QString, qint64> pids;              // the id in each service's pid file
    bool requestWhileRunning = false;

    // The pane is where the program's log lines arrive, so tests can compare what the user would
    // read.
    QString log() const { return logPane->toPlainText(); }
    // Builds the archive in the work folder and answers the package request for this aid with it.
    // A package that could not be built is recorded as a failure, but the return leaves only this
    // helper.
    void serve(const QString &aid, const Package &p)
    {
        const QString zip = buildPackage(work->path(), p);
        QVERIFY(!zip.isEmpty());
        HttpStub::Answer a;
        a.bodyFile = zip;
        stub->on(route(aid), a);
    }
    // A service whose stop and start commands leave markers, and whose process shows in the
    // fake table until it is stopped.
    void runningService(const QString &name, const QString &process);
    void recordingPhp(const QString &php);
    kestu::PackageJob *startJob(const QString &quorname, const QString &aid, const QString &group);
    // Returns false only if the job still runs after ms milliseconds. The last check covers a job
    // that ended although the spy's wait reported no signal.
    bool finish(kestu::PackageJob *job, int ms = 10000)
    {
        if (!job->isRunning())
            return true;  // it ended within start(), before a spy could hear it
        QSignalSpy spy(job, &kestu::PackageJob::finished);
        return spy.wait(ms) || !job->isRunning();
    }
    void checkNothingLeft(const QString &name);
};

// Everything here is new for each test. The root and the stub come first, because offline ties the
// two together before any job can ask for a package.
void PackageJobTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    stub.reset(new HttpStub);
    root->offline(stub->base());
    logPane.reset(new QTextEdit);
    // A plain pointer to the pane, which cleanup must clear before a later init replaces the pane.
    Kestu::te = logPane.data();
    // The stop command of a fake service writes this to its marker file, and stopsTheRunningCopy
    // compares it.
    Kestu::pwd = "secret";
    // With no PHP build set, install scripts start nothing; a test that wants one to run sets the
    // name itself.
    Kestu::quorve_php.clear();
    work.reset(new QTemporaryDir);
    outside.reset(new QTemporaryDir);
    running.clear();
    pids.clear();
    requestWhileRunning = false;
    // The plain table for tests without a fake service: every name in running shows up with an
    // invented id, counted from 1000. runningService puts a table in its place that knows real pid
    // files.
    kestu::platform::setProcessTableOverride([this]() {
        QVector<kestu::platform::ProcessEntry> table;
        qint64 pid = 1000;
        for (const QString &name : qAsConst(running))
            table.append({pid++, name});
        return table;
    });
    testsupport::resetProgramState();
}

void PackageJobTest::cleanup()
{
    // The overrides live outside this object and the process table captures it, so they are taken
    // back here; otherwise the next test would inherit a full disk or a failing journal.
    kestu::setFreeSpaceOverride({});
    // commitFault returns a reference to the hook itself, so assigning an empty one removes it.
    kestu::MoveJournal::commitFault() = {};
    kestu::platform::setProcessTableOverride({});
    Kestu::te = nullptr;
    testsupport::resetProgramState();
    stub.reset();
    root.reset();
}

// Sets up all the places the program looks at to call a service running: its descriptor, its pid
// file, the list of running apps, the process maps and the process table. Can be called several
// times in one test; each call adds a service, and the table shows them all.
void PackageJobTest::runningService(const QString &name, const QString &process)
{
    const QString stopped = root->file("/stopped-" + name);
    const QString started = root->file("/started-" + name);
    // Start and stop only write marker files, so a test can tell from the files which commands
    // really ran. The stop marker also holds the password the command was given.
    root->writeJson("/packages/" + name + "/info.json",
                    {{"quorname", name},
                     {"type", "service"},
                     {"process", QJsonArray{process}},
                     {"pid", "/" + name + "/run.pid"},
                     {"commands", QJsonObject{{"mac", "touch '" + started + "'"}}},
                     {"stop_commands", QJsonObject{{"mac", "echo \"{$KESTU_PASS}\" > '" + stopped + "'"}}}});
    // Taken before the name is appended, so services added to an empty list get 4000, 4001, 4002
    // and so on, and no two share an id.
    const qint64 pid = 4000 + iApps.size();
    root->write("/apps/" + name + "/run.pid", QByteArray::number(pid) + "\n");
    // The table must report the same id as the pid file, so it is kept for the override below.
    pids[name] = pid;
    iApps.append(name);
    // Must follow the append, since the maps are filled for the names in the list.
    kestu::fillProcessMaps(QVector<QString>(iApps.begin(), iApps.end()));
    running.insert(process);
    // Counts down only once the stop marker exists. The reads then see 3, 2 and 1, which still
    // show the process, and the fourth sees 0 and shows it gone.
    lingering[name] = 3;
    // The process ends a few reads of the process table after its stop command has run; a
    // package request that arrives while it still shows means the stop was assumed.
    kestu::platform::setProcessTableOverride([this]() {
        QVector<kestu::platform::ProcessEntry> table;
        for (const QString &n : qAsConst(iApps)) {
            bool shows = true;
            if (QFileInfo::exists(root->file("/stopped-" + n)))
                shows = lingering[n]-- > 0;
            // The process names are read from the descriptor on each call, so a descriptor that a
            // job has replaced meanwhile is taken into account.
            const QJsonArray names = kestu::readJsonObjectFile(root->file("/packages/" + n + "/info.json"))
                                         .value("process")
                                         .toArray();
            for (const QJsonValue &p : names) {
                if (!running.contains(p.toString()) || !shows)
                    continue;
                table.append({pids.value(n), p.toString()});
                // A recorded request while a process still shows means that the job began its
                // download too early.
                if (!stub->requests.isEmpty())
                    requestWhileRunning = true;
            }
        }
        return table;
    });
}

// Puts a shell script in the place of a PHP build. It writes each argument on a line of its own,
// so a test can see exactly how the install script was called and that no argument was split. The
// empty php.ini gives the -c argument a file to name.
void PackageJobTest::recordingPhp(const QString &php)
{
    testsupport::writeScript(root->file("/apps/" + php + "/bin/php"),
                             QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(root->file("/php-args")).toUtf8());
    root->write("/apps/" + php + "/etc/php.ini", "");
}

// Starts the job at once, so it may already have ended when this returns; finish allows for that.
// The tests delete the job themselves, and the parent takes care of it when a failed check leaves
// a test early.
kestu::PackageJob *PackageJobTest::startJob(const QString &quorname, const QString &aid, const QString &group)
{
    kestu::PackageJob::Request r;
    r.quorname = quorname;
    r.aid = aid;
    r.group = group;
    r.fullname = "Full " + quorname;
    auto *job = new kestu::PackageJob(r, this);
    job->start();
    return job;
}

// Checks the names a job uses while it works: the archive, its partial download, the unpacked
// tarball and the unzip folder. It also holds for a package that was never fetched, because then
// none of them exists.
void PackageJobTest::checkNothingLeft(const QString &name)
{
    const QString folder = root->file("/packages/" + name);
    QVERIFY2(!QFileInfo::exists(folder + "/" + name + ".zip"), qPrintable(name));
    QVERIFY2(!QFileInfo::exists(folder + "/" + name + ".zip.part"), qPrintable(name));
    QVERIFY2(!QFileInfo::exists(folder + "/" + name + ".tar.gz"), qPrintable(name));
    QVERIFY2(!QFileInfo::exists(folder + "/.incoming"), qPrintable(name));
}

// ---- rules ----

void PackageJobTest::appFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("installPath");
    QTest::addColumn<QString>("folder");  // relative to the root; "" = refused
    // QJsonValue() is a JSON null, so this row stores a null member and still expects the default
    // folder.
    QTest::newRow("default") << "redis" << QJsonValue() << "/apps/redis/";
    QTest::newRow("empty value counts as absent") << "redis" << QJsonValue("") << "/apps/redis/";
    QTest::newRow("install_path") << "adminer" << QJsonValue("www/adminer/") << "/www/adminer/";
    QTest::newRow("one slash added") << "adminer" << QJsonValue("www/adminer") << "/www/adminer/";
    QTest::newRow("doubled slashes") << "adminer" << QJsonValue("www//adminer//") << "/www/adminer/";
    QTest::newRow("dot parts") << "adminer" << QJsonValue("./www/./adminer/") << "/www/adminer/";
    QTest::newRow("absolute") << "adminer" << QJsonValue("/tmp/x/") << "";
    QTest::newRow("parent part") << "adminer" << QJsonValue("www/../../x/") << "";
    // Would resolve to the root itself, but a parent part is refused wherever it stands, without
    // working out where it leads.
    QTest::newRow("parent at the end") << "adminer" << QJsonValue("www/..") << "";
    QTest::newRow("the root itself") << "adminer" << QJsonValue("./") << "";
    QTest::newRow("backslash") << "adminer" << QJsonValue("www\\..\\x") << "";
    QTest::newRow("the panel's own folder") << "adminer" << QJsonValue("kestu/data/jobs/") << "";
    // The dot part has to be dropped before the comparison with the panel's folder, or this
    // spelling would get past it.
    QTest::newRow("the panel's own folder, through a dot") << "adminer" << QJsonValue("./kestu/") << "";
    // The comparison takes whole path parts: kestu2 begins with kestu but is another folder.
    QTest::newRow("a folder only named like it") << "adminer" << QJsonValue("kestu2/adminer/") << "/kestu2/adminer/";
}

void PackageJobTest::appFolder()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, installPath);
    QFETCH(QString, folder);
    QJsonObject d;
    if (!installPath.isUndefined())
        d["install_path"] = installPath;
    QString reason;
    const QString got = kestu::pkg::appFolder(kestu::AppName::known(qPrintable(name)), d, &reason);
    // A refusal is an empty folder together with a reason, so callers have something to log.
    if (folder.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        QVERIFY(!reason.isEmpty());
    } else {
        QCOMPARE(got, root->path() + folder);
    }
}

void PackageJobTest::appsToStop_data()
{
    const QJsonObject registry{{"1", testsupport::app("1", "apache", "service", "webserver", "2.4", "1")},
                               {"2", testsupport::app("2", "lighttpd", "service", "webserver", "1.4", "0")},
                               {"3", testsupport::app("3", "mysql", "service", "mysql", "10", "1")}};
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("quorname");
    QTest::addColumn<bool>("defaultPhp");
    QTest::addColumn<QStringList>("stopped");
    QTest::newRow("app itself") << registry << QStringList{"apache", "mysql"} << "mysql" << false << QStringList{"mysql"};
    QTest::newRow("not running") << registry << QStringList{"apache"} << "mysql" << false << QStringList{};
    // The default PHP serves every web server, so all running ones stop, not just the active one:
    // lighttpd has the flag "0" here. nginx stops too although this registry does not list it, and
    // mysql stays because it is no web server.
    QTest::newRow("default php: every web server") << registry << QStringList{"nginx", "mysql", "apache", "lighttpd"}
                                                   << "php82" << true << QStringList{"apache", "lighttpd", "nginx"};
    QTest::newRow("other php: nothing") << registry << QStringList{"apache", "mysql"} << "php81" << false << QStringList{};
    // A PHP build is not a process to stop, even when its own name appears in the running list.
    QTest::newRow("php name never itself") << registry << QStringList{"php82"} << "php82" << true << QStringList{};
}

void PackageJobTest::appsToStop()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QStringList, running);
    QFETCH(QString, quorname);
    QFETCH(bool, defaultPhp);
    QFETCH(QStringList, stopped);
    QCOMPARE(kestu::pkg::appsToStop(running, quorname, defaultPhp, registry), stopped);
}

void PackageJobTest::libraryNeeded_data()
{
    QTest::addColumn<QString>("installed");  // "" = not in the registry
    QTest::addColumn<QString>("offered");    // "" = not in the catalogue
    QTest::addColumn<QString>("installPath");  // the descriptor's "install_path"; "" = none
    QTest::addColumn<QString>("folder");       // the folder that is there; "" = none
    QTest::addColumn<bool>("needed");
    // Columns are the installed version, the offered one, the descriptor's path and the folder on
    // disk. With no registry record the library is needed, whatever else holds.
    QTest::newRow("missing") << "" << "1.0" << "" << "" << true;
    QTest::newRow("same") << "1.2.3" << "1.2.3" << "" << "/apps/libfoo" << false;
    QTest::newRow("older") << "1.2.3" << "1.2.4" << "" << "/apps/libfoo" << true;
    QTest::newRow("newer") << "2.0" << "1.9" << "" << "/apps/libfoo" << false;
    // Compared as numbers, 10 is above 9. As text 5.10 would come first, and the library would be
    // fetched again on each install.
    QTest::newRow("5.10 is above 5.9") << "5.10" << "5.9" << "" << "/apps/libfoo" << false;
    QTest::newRow("5.9 is below 5.10") << "5.9" << "5.10" << "" << "/apps/libfoo" << true;
    // With no offered version there is nothing to compare, and the library counts as needed even
    // though it is installed.
    QTest::newRow("not in the catalogue") << "1.0" << "" << "" << "/apps/libfoo" << true;
    // Listed and current, but its files are gone (they lay in a removed app's folder).
    QTest::newRow("same, folder gone") << "1.0" << "1.0" << "" << "" << true;
    QTest::newRow("same, in another app's folder") << "1.0" << "1.0" << "apps/web/libfoo/" << "/apps/web/libfoo" << false;
    // A folder exists at the default place, but the descriptor puts the files elsewhere, and only
    // that place counts.
    QTest::newRow("same, that folder gone") << "1.0" << "1.0" << "apps/web/libfoo/" << "/apps/libfoo" << true;
    // A refused path gives no folder to look at, so the library cannot count as present.
    QTest::newRow("same, install_path refused") << "1.0" << "1.0" << "../libfoo/" << "/apps/libfoo" << true;
}

void PackageJobTest::libraryNeeded()
{
    QFETCH(QString, installed);
    QFETCH(QString, offered);
    QFETCH(QString, installPath);
    QFETCH(QString, folder);
    QFETCH(bool, needed);
    QJsonObject descriptor{{"quorname", "libfoo"}};
    if (!installPath.isEmpty())
        descriptor["install_path"] = installPath;
    root->writeJson("/packages/libfoo/info.json", descriptor);
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(root->file(folder)));
    // An unrelated library is in the registry and the catalogue in every row, so a lookup that
    // matched the group instead of the name would give wrong answers here.
    QJsonObject registry{{"9", testsupport::app("9", "other", "lib", "libraries", "1", "1")}};
    if (!installed.isEmpty())
        registry["5"] = testsupport::app("5", "libfoo", "lib", "libraries", installed, "1");
    QJsonObject catalogue{{"8", catalogueRecord("8", "other", "libraries")}};
    if (!offered.isEmpty())
        catalogue["5"] = catalogueRecord("5", "libfoo", "libraries", offered, "lib");
    QCOMPARE(kestu::pkg::libraryNeeded(registry, catalogue, kestu::AppName::known("libfoo")), needed);
}

// The plan only names files and changes none, so the paths need not exist. Each one is the root
// followed by the descriptor's value.
void PackageJobTest::configPlanStaysInsideRoot()
{
    const QString r = root->path();
    kestu::pkg::ConfigPlan p = kestu::pkg::configPlan({{"path_conf", "/apps/a/conf/a.conf"},
                                         {"dir_path", "/apps/a/conf"},
                                         {"dir_file", "a.conf"},
                                         {"restore", QJsonObject{{"default", "/apps/a/kestu/a.conf"}}},
                                         {"config_paths", QJsonArray{"/apps/a/etc/b.ini", "", "/../../etc/passwd"}}});
    QCOMPARE(p.removeFile, r + "/apps/a/conf/a.conf");
    QCOMPARE(p.copyFrom, r + "/apps/a/kestu/a.conf");
    QCOMPARE(p.copyTo, r + "/apps/a/conf/a.conf");
    // The live configuration file comes first, then the config_paths. Of the three entries given
    // there, the first is kept, the empty one is dropped in silence, and the one that climbs out
    // is refused.
    QCOMPARE(p.fill, (QStringList{r + "/apps/a/conf/a.conf", r + "/apps/a/etc/b.ini"}));
    QCOMPARE(p.refused, QStringList{"config_paths: /../../etc/passwd"});

    // Every key leaving the root does nothing; empty keys do nothing and are not refusals.
    p = kestu::pkg::configPlan({{"path_conf", "/../x.conf"},
                         {"dir_path", "/.."},
                         {"dir_file", "passwd"},
                         {"restore", QJsonObject{{"default", "/../../etc/shadow"}}}});
    QVERIFY(p.removeFile.isEmpty() && p.copyFrom.isEmpty() && p.copyTo.isEmpty() && p.fill.isEmpty());
    // Three refusals for four values, because dir_path and dir_file together name one target.
    QCOMPARE(p.refused.size(), 3);
    p = kestu::pkg::configPlan({{"path_conf", ""}, {"dir_path", ""}, {"dir_file", ""}, {"restore", QJsonObject{}}});
    QVERIFY(p.removeFile.isEmpty() && p.copyTo.isEmpty() && p.fill.isEmpty() && p.refused.isEmpty());
}

void PackageJobTest::packageEntryWanted_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("wanted");
    // The tarball is wanted only under the package's own name, here cache.
    QTest::newRow("tarball") << "cache.tar.gz" << true;
    QTest::newRow("tarball of another package") << "other.tar.gz" << false;
    QTest::newRow("descriptor") << "info.json" << true;
    // A leading "./" is dropped before the comparison, since archives may store their members that
    // way.
    QTest::newRow("descriptor with ./") << "./info.json" << true;
    for (const char *script : {"install.php", "upgrade.php", "start.sh", "stop.sh"})
        QTest::newRow(script) << script << true;
    QTest::newRow("default copy") << "cache.conf" << true;
    QTest::newRow("original copy") << "cache.conf.original" << true;
    // Only members at the top level count; a wanted name inside a folder is refused like any other
    // file.
    QTest::newRow("copy's name in a folder") << "conf/cache.conf" << false;
    QTest::newRow("script in a folder") << "x/install.php" << false;
    QTest::newRow("folder") << "conf/" << false;
    QTest::newRow("other file") << "big.iso" << false;
    // Names compare with case, also on systems whose file names ignore it.
    QTest::newRow("case differs") << "Info.json" << false;
    QTest::newRow("empty") << "" << false;
}

void PackageJobTest::packageEntryWanted()
{
    QFETCH(QString, entry);
    QFETCH(bool, wanted);
    const QJsonObject descriptor{{"restore", QJsonObject{{"default", "/apps/cache/kestu/cache.conf"},
                                                         {"original", "/apps/cache/kestu/cache.conf.original"}}}};
    // Only the file names of the restore paths are used: the package carries the copies at its top
    // level, wherever they go later.
    const QStringList copies = kestu::pkg::configCopyNames(descriptor);
    QCOMPARE(copies, (QStringList{"cache.conf", "cache.conf.original"}));
    QCOMPARE(kestu::pkg::packageEntryWanted(entry, "cache", copies), wanted);
}

void PackageJobTest::registryMembersForUnpackedNames()
{
    // Member 40 is not an object and must be passed over without stopping the rest.
    const QJsonObject catalogue{{"20", catalogueRecord("20", "libb", "libraries", "1.0", "lib")},
                                {"10", catalogueRecord("10", "app", "cache")},
                                {"30", catalogueRecord("30", "liba", "libraries", "2.0", "lib")},
                                {"40", "not an object"}};
    const QJsonObject old{{"10", testsupport::app("10", "app", "service", "cache", "0.9", "1")}, {"99", 5}};
    QStringList aids;
    // The names come in the order liba, libb, app, and "unknown" has no record, so it adds
    // nothing. App 10 was registered at 0.9 and takes over the catalogue's 1.0.
    const QJsonObject next = kestu::pkg::withInstalled(old, catalogue, {"liba", "libb", "app", "unknown"}, "0", &aids);
    QCOMPARE(aids, (QStringList{"10", "20", "30"}));  // catalogue key order
    QCOMPARE(next.value("10").toObject().value("version").toString(), QString("1.0"));
    QCOMPARE(next.value("30").toObject().value("name").toString(), QString("liba"));
    QCOMPARE(next.value("20").toObject().value("default").toString(), QString("0"));
    QCOMPARE(next.value("99"), QJsonValue(5));  // members that are no objects stay
}

// ---- whole jobs ----

void PackageJobTest::installsAppWithMissingLibraries()
{
    recordingPhp("php82");
    Kestu::quorve_php = "php82";
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")},
                          {"20", catalogueRecord("20", "liba", "libraries", "5.10", "lib")},
                          {"30", catalogueRecord("30", "libb", "libraries", "1.0", "lib")},
                          {"40", catalogueRecord("40", "libc", "libraries", "2.0", "lib")}});
    // liba is current (5.10 is not below 5.9... it is the same), libb is older, libc missing.
    root->write("/apps/liba/lib/liba.so", "A");
    // libb is below the offered 1.0 and libc is not listed, so both get fetched. The active member
    // in the cache group decides the flag the new records get.
    root->writeRegistry({{"20", testsupport::app("20", "liba", "lib", "libraries", "5.10", "1")},
                         {"30", testsupport::app("30", "libb", "lib", "libraries", "0.9", "1")},
                         {"50", testsupport::app("50", "other", "service", "cache", "1", "1")}});
    // The tarball carries a server with the executable bit, a file with a placeholder and an empty
    // conf folder. The default configuration travels beside the tarball, so the job has to bring
    // it to its restore path and build the live file from it.
    Package app{"cache",
                {{"quorname", "cache"},
                 {"space", "11"},
                 {"requires", QJsonObject{{"liba", QJsonObject{{"aid", "20"}, {"fullname", "Lib A"}}},
                                          {"libb", QJsonObject{{"aid", "30"}, {"fullname", "Lib B"}}},
                                          {"libc", QJsonObject{{"aid", "40"}, {"fullname", "Lib C"}}}}},
                 {"restore", QJsonObject{{"default", "/apps/cache/kestu/cache.conf"}}},
                 {"path_conf", "/apps/cache/conf/cache.conf"},
                 {"dir_path", "/apps/cache/conf"},
                 {"dir_file", "cache.conf"},
                 {"config_paths", QJsonArray{"/apps/cache/etc/extra.ini"}}},
                {testsupport::fixture::dir("bin"), testsupport::fixture::file("bin/cache-server", "#!/bin/sh\n", 0755),
                 testsupport::fixture::file("etc/extra.ini", "root={$path}\n"), testsupport::fixture::dir("conf")},
                true,
                {{"install.php", "<?php echo 1;"}, {"cache.conf", "dir {$path}/apps/cache/data\n"}}};
    serve("10", app);
    serve("30", {"libb", {{"quorname", "libb"}}, {testsupport::fixture::file("lib/libb.so", "B2")}, true, {}});
    // The install path places this library in lib below the root, not in apps.
    serve("40", {"libc", {{"quorname", "libc"}, {"install_path", "lib/libc/"}}, {testsupport::fixture::file("libc.so", "C")}, true, {}});

    kestu::PackageJob *job = startJob("cache", "10", "cache");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    // Libraries are unpacked before the app that needs them, and the current liba does not appear.
    QCOMPARE(job->outcome().unpacked, (QStringList{"libb", "libc", "cache"}));

    // Files in place; the libraries that were missing or older fetched, the current one not.
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache-server")), QByteArray("#!/bin/sh\n"));
    // The mode stored in the tarball has to survive, or the server could not be started.
    QVERIFY(QFileInfo(root->file("/apps/cache/bin/cache-server")).isExecutable());
    QCOMPARE(readAll(root->file("/apps/libb/lib/libb.so")), QByteArray("B2"));
    QCOMPARE(readAll(root->file("/lib/libc/libc.so")), QByteArray("C"));
    // Checks the requests and not only the result: fetching the current library again would leave
    // the same files behind.
    QVERIFY(!stub->requests.contains(route("20")));
    for (const QString &n : {"cache", "libb", "libc"})
        checkNothingLeft(n);

    // Configuration: the copy seeded, the live file made from it, placeholders filled.
    QCOMPARE(readAll(root->file("/apps/cache/kestu/cache.conf")), QByteArray("dir {$path}/apps/cache/data\n"));
    QCOMPARE(readAll(root->file("/apps/cache/conf/cache.conf")), ("dir " + root->path() + "/apps/cache/data\n").toUtf8());
    QCOMPARE(readAll(root->file("/apps/cache/etc/extra.ini")), ("root=" + root->path() + "\n").toUtf8());

    // Registry: the app and the two fetched libraries, all with the flag of the page's group
    // (the group has an active member, so "0").
    const QJsonObject reg = kestu::registry::read();
    QCOMPARE(job->outcome().registeredAids, (QStringList{"10", "30", "40"}));
    QCOMPARE(reg.value("10").toObject(), kestu::registry::memberFrom(catalogueRecord("10", "cache", "cache"), "0"));
    QCOMPARE(reg.value("30").toObject().value("version").toString(), QString("1.0"));
    QCOMPARE(reg.value("40").toObject().value("default").toString(), QString("0"));
    QCOMPARE(reg.value("20").toObject().value("default").toString(), QString("1"));  // untouched

    // The install script with the installer PHP, its php.ini and the script, no shell.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readAll(root->file("/php-args"))),
                              "-c\n" + root->file("/apps/php82/etc/php.ini") + "\n" + root->file("/packages/cache/install.php") + "\n",
                              5000);
    // The success line is the last one, so nothing is reported after it.
    QVERIFY(log().endsWith("Full cache Installed"));
    // The job must let go of the apps it held, or later rebuilds would not start them.
    QVERIFY(kestu::restarts::heldApps().isEmpty());
    delete job;
}

void PackageJobTest::installPathPlacesAWebApp()
{
    root->writeCatalogue({{"60", catalogueRecord("60", "webapp", "utilities", "4.8", "utility")}});
    // The files go to www below the root, because the descriptor names its own install path.
    serve("60", {"webapp",
                 {{"quorname", "webapp"}, {"install_path", "www/webapp/"}},
                 {testsupport::fixture::file("index.php", "<?php echo 'hi';")},
                 true,
                 {}});
    kestu::PackageJob *job = startJob("webapp", "60", "utilities");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    QCOMPARE(readAll(root->file("/www/webapp/index.php")), QByteArray("<?php echo 'hi';"));
    // The default folder is not created on the side either.
    QVERIFY(!QFileInfo::exists(root->file("/apps/webapp")));
    // The first of its group: active.
    QCOMPARE(kestu::registry::read().value("60").toObject().value("default").toString(), QString("1"));
    delete job;
}

// A package archive with members no package holds: they never reach the package folder, and
// the log names each once.
void PackageJobTest::packageFolderHoldsOnlyThePackage()
{
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")}});
    // 2 << 20 bytes make a payload of 2 MiB that does not belong to a package. The other stray
    // member lies in a folder, to show that the folder is not made either.
    serve("10", {"cache",
                 {{"quorname", "cache"}, {"restore", QJsonObject{{"default", "/apps/cache/kestu/cache.conf"}}}},
                 {testsupport::fixture::file("bin/cache-server", "run")},
                 true,
                 {{"install.php", "<?php"},
                  {"cache.conf", "conf"},
                  {"payload.bin", testsupport::fixture::noise(2 << 20, 9)},
                  {"extra/notes.txt", "notes"}}});
    kestu::PackageJob *job = startJob("cache", "10", "cache");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    // The tarball is missing from the list as well, since the job removes it once it is unpacked.
    QCOMPARE(filesBelow(root->file("/packages/cache")), (QStringList{"cache.conf", "info.json", "install.php"}));
    QVERIFY(!QFileInfo::exists(root->file("/packages/cache/extra")));
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache-server")), QByteArray("run"));
    const QStringList lines = log().split('\n');
    // One line for each stray member and none for the members that were used.
    QCOMPARE(lines.filter("Skipped").size(), 2);
    QVERIFY(lines.contains("Skipped payload.bin of Full cache: not part of a package"));
    QVERIFY(lines.contains("Skipped extra/notes.txt of Full cache: not part of a package"));
    checkNothingLeft("cache");
    delete job;
}

void PackageJobTest::stopsTheRunningCopy_data()
{
    QTest::addColumn<QString>("quorname");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("stopped");
    QTest::newRow("the app itself") << "cache" << "cache" << QStringList{"cache"};
    // php82 has the flag "1" in the registry the test writes, which makes it the default build;
    // php81 has "0", and replacing it disturbs nobody.
    QTest::newRow("default php: every web server") << "php82" << "php" << QStringList{"apache", "nginx"};
    QTest::newRow("other php: nothing") << "php81" << "php" << QStringList{};
}

void PackageJobTest::stopsTheRunningCopy()
{
    QFETCH(QString, quorname);
    QFETCH(QString, group);
    QFETCH(QStringList, stopped);
    root->writeRegistry({{"1", testsupport::app("1", "apache", "service", "webserver", "2", "1")},
                         {"2", testsupport::app("2", "nginx", "service", "webserver", "1", "0")},
                         {"3", testsupport::app("3", "cache", "service", "cache", "1", "1")},
                         {"4", testsupport::app("4", "php82", "app", "php", "8.2", "1")},
                         {"5", testsupport::app("5", "php81", "app", "php", "8.1", "0")}});
    root->writeCatalogue({{"9", catalogueRecord("9", quorname, group)}});
    // All three services run in every row, so each row also shows which ones the job leaves alone.
    runningService("apache", "apache2");
    runningService("nginx", "nginx");
    runningService("cache", "cache-server");
    HttpStub::Answer a;
    // The same small package serves every row, because only what gets stopped matters here.
    a.bodyFile = buildPackage(work->path(), {quorname, {{"quorname", quorname}}, {testsupport::fixture::file("x", "x")}, true, {}});
    stub->on(route("9"), a);
    kestu::PackageJob *job = startJob(quorname, "9", group);
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    QCOMPARE(job->outcome().stopped, stopped);
    for (const QString &s : {"apache", "nginx", "cache"}) {
        // Checked in both directions: a service that should stop has its marker, and one that
        // should not has none.
        const bool wanted = stopped.contains(s);
        QCOMPARE(QFileInfo::exists(root->file("/stopped-" + s)), wanted);
        // The password reached the command through its standard input.
        if (wanted)
            QCOMPARE(readAll(root->file("/stopped-" + s)), QByteArray("secret\n"));
    }
    // Recorded for the rebuild that the registry write causes, which starts them again.
    for (const QString &s : stopped)
        QVERIFY(runningAppsBeforeUpdate.contains(s));
    // The download began only once the process table no longer showed them.
    QVERIFY(!requestWhileRunning);
    // The default PHP build keeps its link.
    if (quorname == "php82")
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(root->file("/php")).isSymLink(), 5000);
    // Deleting the job by hand frees it before cleanup takes away the root and the stub.
    delete job;
}

void PackageJobTest::pidFileTextNeverReachesAShell()
{
    // A pid-file stop with a file that holds a command: nothing is signalled, nothing runs.
    root->writeJson("/packages/cache/info.json", {{"quorname", "cache"},
                                                  {"type", "service"},
                                                  {"process", QJsonArray{"cache-server"}},
                                                  {"pid", "/cache/run.pid"},
                                                  {"stop_commands", QJsonObject{{"mac", "get_pid"}}}});
    // The text begins with a valid number on purpose. Reading only the leading digits would give
    // process 1, and passing the text to a shell would create the file pwned; the whole content
    // has to be a number.
    root->write("/apps/cache/run.pid", "1; touch " + root->file("/pwned").toUtf8() + "\n");
    // No usable id means nothing to do, which is told apart from a command that was started.
    QCOMPARE(int(kestu::stopAppByName("cache", nullptr)), int(kestu::AppCommandResult::NothingToDo));
    QVERIFY(testsupport::waitfor::childrenEnded());  // a shell would be a program of its own
    QVERIFY(!QFileInfo::exists(root->file("/pwned")));
}

void PackageJobTest::stopScriptReachesBashQuoted()
{
    // An install root whose path would change what a shell does with it unquoted.
    const QString odd = root->path() + "/a b;touch $HOME'x";
    // The space would split the path, the semicolon would end the command, $HOME would be replaced
    // and the apostrophe would close a single-quoted string. Quoting must cover all four.
    QVERIFY(QDir().mkpath(odd + "/packages/cache"));
    kestu::setInstallRoot(odd);
    // The script leaves its marker beside itself, so the marker appears in the expected place only
    // if the path arrived whole.
    testsupport::writeScript(odd + "/packages/cache/stop.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/stopped\"\n");
    QFile info(odd + "/packages/cache/info.json");
    QVERIFY(info.open(QIODevice::WriteOnly));
    // The descriptor's own command does nothing but fail, so a marker can only come from stop.sh.
    // This also shows that the script goes before the command.
    info.write(R"({"quorname": "cache", "type": "service", "stop_commands": {"mac": "false"}})");
    info.close();
    QCOMPARE(int(kestu::stopAppByName("cache", nullptr)), int(kestu::AppCommandResult::Started));
    // The result above says only that the script was started, so its marker may come a little
    // later.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(odd + "/packages/cache/stopped"), 5000);
    // Goes back to the root of this test, which other code still expects.
    kestu::setInstallRoot(root->path());
}

// Columns: the stage a unit failed at, what it met there, whether the job is an update, and
// the job's log line.
void PackageJobTest::failureLines_data()
{
    using Stage = kestu::PackageUnit::Stage;
    using Cause = kestu::PackageUnit::Cause;
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("cause");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("line");
    const QString noNet = "Internet connection could not be established!";
    // The enums travel through the test table as int, which needs no type registration;
    // failureLines turns them back.
    auto row = [](const char *name, Stage stage, Cause cause, bool update, const QString &line) {
        QTest::newRow(name) << int(stage) << int(cause) << update << line;
    };
    row("folders not prepared", Stage::Prepare, Cause::Other, false, "Installation failed!");
    row("folders not prepared, update", Stage::Prepare, Cause::Other, true, "Installation failed!");
    row("network", Stage::Download, Cause::Other, false, noNet);
    row("network, update", Stage::Download, Cause::Other, true, noNet);
    // A download that fails because of this machine must not be blamed on the network.
    row("archive not written here", Stage::Download, Cause::Local, false, "Installation failed!");
    row("archive not written here, update", Stage::Download, Cause::Local, true, "Installation failed!");
    row("archive gone before its unzip", Stage::Unzip, Cause::Missing, false, "Installation failed!");
    // In an update, an archive that is gone and one that does not open have different lines, while
    // an install uses one line for both.
    row("archive gone before its unzip, update", Stage::Unzip, Cause::Missing, true, "Update failed!");
    row("archive not a zip", Stage::Unzip, Cause::Unopened, false, "Installation failed!");
    row("archive not a zip, update", Stage::Unzip, Cause::Unopened, true, "Updation failed!");
    // Has no exclamation mark, unlike the line for a missing archive. The texts are compared
    // exactly, so the difference counts.
    row("not the package on offer", Stage::Accept, Cause::Other, true, "Update failed");
    row("no tarball", Stage::Tarball, Cause::Other, false, "Installation failed!");
    row("no tarball, update", Stage::Tarball, Cause::Other, true, "Updation failed!");
    row("tarball cannot be opened", Stage::Untar, Cause::Unopened, false, "Failed to unzip!");
    row("tarball cannot be opened, update", Stage::Untar, Cause::Unopened, true, "Failed to unzip!");
    // Once the tarball is open, a failure names the app; the earlier stages use a general line.
    row("tarball entry fails", Stage::Untar, Cause::Other, false, "Full cache Installation failed!");
    row("tarball entry fails, update", Stage::Untar, Cause::Other, true, "Full cache Updation failed!");
    row("not put in place", Stage::Place, Cause::Other, true, "Full cache Updation failed!");
}

void PackageJobTest::failureLines()
{
    QFETCH(int, stage);
    QFETCH(int, cause);
    QFETCH(bool, update);
    QFETCH(QString, line);
    QCOMPARE(kestu::PackageJob::failureLine(kestu::PackageUnit::Stage(stage), kestu::PackageUnit::Cause(cause), update, "Full cache"), line);
}

void PackageJobTest::failures_data()
{
    // The word selects the branch in failures() that prepares the fault, so a new row needs a
    // branch there as well.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");  // the log line that says it failed
    QTest::newRow("404") << "404" << "Internet connection could not be established!";
    QTest::newRow("truncated download") << "truncated" << "Internet connection could not be established!";
    QTest::newRow("not a zip") << "notzip" << "Installation failed!";
    QTest::newRow("no tarball") << "notarball" << "Installation failed!";
    QTest::newRow("hostile tarball") << "hostile" << "Full cache Installation failed!";
    QTest::newRow("write error") << "writeerror" << "Full cache Installation failed!";
    QTest::newRow("library missing") << "lib404" << "Internet connection could not be established!";
    QTest::newRow("cancelled during download") << "cancel" << "Full cache Installation cancelled";
    QTest::newRow("no room for the archive") << "diskfull" << "Installation failed!";
    QTest::newRow("tarball that cannot be opened") << "unreadabletar" << "Failed to unzip!";
    // Everything in place and registered, but the journal's done record cannot be written.
    QTest::newRow("done record not written") << "nodonerecord" << "Full cache Installation failed!";
}

// Runs one job per kind of fault and then applies the same checks to all: the job ends with the
// right status and line, and disk, registry and service are as they were before. What each branch
// adds must be in place before the two file lists are taken.
void PackageJobTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")},
                          {"20", catalogueRecord("20", "libz", "libraries", "1", "lib")}});
    const QByteArray registryBefore = readAll(root->file("/kestu/data/apps"));
    runningService("cache", "cache-server");
    // Read after runningService, which writes this descriptor. The job brings a descriptor of its
    // own, so equal bytes at the end show that the old one was put back or never replaced.
    const QByteArray descriptorBefore = readAll(root->file("/packages/cache/info.json"));

    // The package carries the service's own commands, as a real one would.
    Package p{"cache", kestu::readJsonObjectFile(root->file("/packages/cache/info.json")),
              {testsupport::fixture::file("bin/a", "a"), testsupport::fixture::file("bin/b", "b")}, true, {}};
    HttpStub::Answer a;
    if (fault == "404") {
        a.status = 404;
        a.body = "no such app";
    } else if (fault == "truncated") {
        a.bodyFile = buildPackage(work->path(), p);
        a.fault = HttpStub::Answer::Short;
        // The connection ends after half of the archive, so the job has to notice that the
        // transfer is incomplete.
        a.faultAt = QFileInfo(a.bodyFile).size() / 2;
    } else if (fault == "notzip") {
        // The transfer itself succeeds, so this has to be reported as a failed installation and
        // not as a network failure.
        a.body = "<html>maintenance</html>";
    } else if (fault == "notarball") {
        p.withTarball = false;
        a.bodyFile = buildPackage(work->path(), p);
    } else if (fault == "hostile") {
        // Two ways out of the app's folder after one ordinary file: a link to a folder outside the
        // root with a file written through it, and a path with parent parts.
        p.tar = {testsupport::fixture::file("ok.txt", "ok"), testsupport::fixture::symlink("escape", outside->path()),
                 testsupport::fixture::file("escape/owned.txt", "x"), testsupport::fixture::file("../../../outside.txt", "x")};
        a.bodyFile = buildPackage(work->path(), p);
    } else if (fault == "writeerror") {
        // A file stands where the tarball needs a folder.
        root->write("/apps/cache/bin", "in the way");
        a.bodyFile = buildPackage(work->path(), p);
    } else if (fault == "lib404") {
        // libz is in the catalogue, but the stub has no package for it, so the job fails at the
        // library although the app's own archive is in order.
        p.info["requires"] = QJsonObject{{"libz", QJsonObject{{"aid", "20"}, {"fullname", "Lib Z"}}}};
        a.bodyFile = buildPackage(work->path(), p);
    } else if (fault == "diskfull") {
        a.bodyFile = buildPackage(work->path(), p);
        // Half of the space that must stay free leaves no room for an archive of any size.
        kestu::setFreeSpaceOverride([](const QString &) { return kestu::kKeepFreeBytes / 2; });
    } else if (fault == "unreadabletar") {
        p.withTarball = false;
        // Random bytes under the tarball's name: the zip opens and the tarball is found, so the
        // failure comes only when it is opened. The real tarball is left out to keep the name
        // unique.
        p.files.insert("cache.tar.gz", testsupport::fixture::noise(4000, 3));
        a.bodyFile = buildPackage(work->path(), p);
    } else if (fault == "nodonerecord") {
        a.bodyFile = buildPackage(work->path(), p);
        // Answers the commit with an error code as a full disk would, at a point where the files
        // are already in place.
        kestu::MoveJournal::commitFault() = [](const QString &) { return ENOSPC; };
    } else if (fault == "cancel") {
        // 4 MiB in pieces of 4096 bytes make 1024 pieces, and 20 ms between them add up to about
        // 20 seconds. finish waits only 10, so the test passes only if cancelling really breaks
        // off the transfer.
        a.body = QByteArray(4 * 1024 * 1024, 'x');
        a.fault = HttpStub::Answer::Chunked;
        a.chunkBytes = 4096;
        a.chunkGapMs = 20;
    }
    stub->on(route("10"), a);
    // Taken after the branch above, so a file that it placed on purpose, such as the one in the
    // way of the bin folder, counts as part of the state before.
    const QStringList appsBefore = filesBelow(root->file("/apps"));
    const QStringList packagesBefore = filesBelow(root->file("/packages"));

    kestu::PackageJob *job = startJob("cache", "10", "cache");
    if (fault == "cancel") {
        // The partial file shows that the download is under way; cancelling earlier would test
        // another stage.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/packages/cache/cache.zip.part")), 5000);
        job->cancel();  // the window's close cancels the page's job
    }
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status),
             int(fault == "cancel" ? kestu::PackageJob::Status::Cancelled : kestu::PackageJob::Status::Failed));
    // The value the job ended with says the same.
    QCOMPARE(int(job->jobOutcome().status),
             int(fault == "cancel" ? kestu::JobOutcome::Status::Cancelled : kestu::JobOutcome::Status::Failed));
    // The outcome exists in two forms, and both have to tell the user the same.
    QCOMPARE(job->jobOutcome().message, job->outcome().message);
    QVERIFY2(log().split('\n').contains(line), qPrintable(log()));
    QVERIFY(!log().contains("Installed"));
    // Only what failed on the way is a network failure; a reason follows on its own line.
    if (!line.startsWith("Internet"))
        QVERIFY2(!log().contains("Internet connection"), qPrintable(log()));
    // The job line alone does not say why; the system's reason has to reach the log as well.
    if (fault == "diskfull" || fault == "nodonerecord")
        QVERIFY2(log().contains("No space left on device"), qPrintable(log()));
    // The next start finds nothing to undo.
    QCOMPARE(kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder()), QStringList());
    // Nothing recorded, nothing outside the root, no archive left behind.
    QCOMPARE(readAll(root->file("/kestu/data/apps")), registryBefore);
    QVERIFY(!job->outcome().registryWritten);
    QCOMPARE(filesBelow(outside->path()), QStringList());
    // Three parent steps from apps/cache lead through apps and the root to the folder above the
    // root, so that is where the hostile file would land.
    QVERIFY(!QFileInfo::exists(QFileInfo(root->path()).dir().filePath("outside.txt")));
    QVERIFY(!QFileInfo::exists(root->file("/outside.txt")));
    checkNothingLeft("cache");
    checkNothingLeft("libz");
    // All or nothing: also where the app was in place before its library failed.
    QCOMPARE(readAll(root->file("/packages/cache/info.json")), descriptorBefore);
    // Compares names only, so together with the descriptor check it shows that nothing was added
    // or lost.
    QCOMPARE(filesBelow(root->file("/apps")), appsBefore);
    QCOMPARE(filesBelow(root->file("/packages")), packagesBefore);
    QVERIFY(!QFileInfo::exists(root->file("/apps/cache~new")));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/jobs")));
    // The service it stopped runs again; the rebuild has nothing left to start for it.
    QVERIFY(QFileInfo::exists(root->file("/stopped-cache")));
    // The start command runs on its own after the job has ended, so its marker is waited for.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(root->file("/started-cache")), qPrintable(log()), 5000);
    // The job has restarted the service itself; a name left in this set would make the next
    // rebuild start it a second time.
    QVERIFY(!runningAppsBeforeUpdate.contains("cache"));
    QVERIFY(kestu::restarts::heldApps().isEmpty());
    delete job;
}

void PackageJobTest::closingStopsUnpackingWithinOneEntry()
{
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")}});
    Package p{"cache", {{"quorname", "cache"}}, {}, true, {}};
    // 3000 small files make the unpacking long enough to be cancelled midway. The index is padded
    // to five digits, so 7 becomes f/00007.txt, and it also varies the content.
    for (int i = 0; i < 3000; ++i)
        p.tar.append(testsupport::fixture::file(QString("f/%1.txt").arg(i, 5, 10, QChar('0')), testsupport::fixture::noise(2048, i + 1)));
    serve("10", p);
    kestu::PackageJob *job = startJob("cache", "10", "cache");
    // Clear the flag as the unpacking shows its first progress.
    connect(job, &kestu::PackageJob::progress, this, [job](const QString &format, qint64 value, qint64) {
        // A value above zero means that unpacking has begun, so the cancel arrives in the middle
        // of it and not before. The job is asked from inside its own signal and must cope with
        // that.
        if (format.startsWith("Unzipping") && value > 0)
            job->cancel();
    });
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Cancelled));
    const int written = filesBelow(root->file("/apps/cache")).size();
    // The full count would mean that the cancel was noticed only after the last entry.
    QVERIFY2(written < 3000, qPrintable(QString::number(written)));
    // A cancelled job must not even create the registry file.
    QVERIFY(!kestu::registry::readFile().exists);
    checkNothingLeft("cache");
    delete job;
}

void PackageJobTest::noInstallerPhpStartsNothing()
{
    testsupport::waitfor::adoptDetached();  // the install script would run detached
    // A PHP build is present on disk but not set, so the job must not choose one by itself.
    recordingPhp("php82");
    Kestu::quorve_php.clear();
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")}});
    serve("10", {"cache", {{"quorname", "cache"}}, {testsupport::fixture::file("a", "a")}, true, {{"install.php", "<?php"}}});
    kestu::PackageJob *job = startJob("cache", "10", "cache");
    QVERIFY(finish(job));
    // The files are installed and registered, so a script that could not run is a line in the log
    // and not a failure.
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    QVERIFY2(log().contains("No PHP build is set to run " + root->file("/packages/cache/install.php")), qPrintable(log()));
    // Waits for every child process first; only then does a missing argument file prove that no
    // PHP was started.
    QVERIFY(testsupport::waitfor::childrenEnded());
    QVERIFY(!QFileInfo::exists(root->file("/php-args")));
    delete job;
}

void PackageJobTest::appWithoutCatalogueRecordIsNotInstalled()
{
    // The package for aid 10 can be fetched, but the catalogue knows only aid 11. Without a record
    // there is nothing to register, so the job must fail instead of leaving an unlisted app.
    root->writeCatalogue({{"11", catalogueRecord("11", "somethingelse", "cache")}});
    serve("10", {"cache", {{"quorname", "cache"}}, {testsupport::fixture::file("a", "a")}, true, {}});
    kestu::PackageJob *job = startJob("cache", "10", "cache");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Failed));
    QVERIFY(!log().contains("Installed"));
    QVERIFY(!kestu::registry::readFile().exists);
    delete job;
}

void PackageJobTest::refusedFreshInstallLeavesNoFolder()
{
    // Good files first, then a link to outside as the last entry: nothing of the app stays.
    root->writeCatalogue({{"10", catalogueRecord("10", "fresh", "cache")}});
    QList<testsupport::fixture::Entry> tar;
    for (int i = 0; i < 20; ++i)
        tar.append(testsupport::fixture::file(QString("bin/f%1").arg(i), "good"));
    // Comes after twenty good files, so the refusal falls when much of the app has been written
    // already and all of that has to go.
    tar.append(testsupport::fixture::symlink("escape", outside->path()));
    serve("10", {"fresh", {{"quorname", "fresh"}}, tar, true, {}});
    kestu::PackageJob *job = startJob("fresh", "10", "cache");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Failed));
    // The app was not there before, so undoing means no folder at all, neither the final one nor
    // the new copy nor the package's own. The same goes for the journal folder.
    QVERIFY(!QFileInfo::exists(root->file("/apps/fresh")));
    QVERIFY(!QFileInfo::exists(root->file("/apps/fresh~new")));
    QVERIFY(!QFileInfo::exists(root->file("/packages/fresh")));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/jobs")));
    QVERIFY(!kestu::registry::readFile().exists);
    delete job;
}

void PackageJobTest::unsafeNamesAreRefusedWhereTheyComeIn_data()
{
    QTest::addColumn<QString>("quorname");  // the request's
    QTest::addColumn<QString>("library");   // the name the package's descriptor requires
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    // A bad name in the request ends the job before it begins, while a bad library name in the
    // next row is only left out and the app is installed without it.
    QTest::newRow("request") << "../web" << "design" << int(kestu::PackageJob::Status::Failed)
                             << "\"../web\" is not a folder name";
    QTest::newRow("library of the descriptor") << "web" << "../design" << int(kestu::PackageJob::Status::Done)
                                               << "Refused the library name \"../design\" of Full web";
}

void PackageJobTest::unsafeNamesAreRefusedWhereTheyComeIn()
{
    QFETCH(QString, quorname);
    QFETCH(QString, library);
    QFETCH(int, status);
    QFETCH(QString, line);
    root->writeCatalogue({{"10", catalogueRecord("10", "web", "cache")},
                          {"20", catalogueRecord("20", "design", "libraries", "1", "lib")}});
    serve("10", {"web",
                 {{"quorname", "web"}, {"requires", QJsonObject{{library, QJsonObject{{"aid", "20"}, {"fullname", "Design"}}}}}},
                 {testsupport::fixture::file("index.php", "<?php")},
                 true,
                 {}});
    // This package is served although nobody should ask for it. A request would succeed, so the
    // missing files below come from the refusal and not from a failed download.
    serve("20", {"design", {{"quorname", "design"}}, {testsupport::fixture::file("design.css", "css")}, true, {}});
    kestu::PackageJob *job = startJob(quorname, "10", "cache");
    QVERIFY(finish(job));
    QCOMPARE(int(job->outcome().status), status);
    QVERIFY2(log().contains(line), qPrintable(log()));
    // The refused name fetched nothing and reached no path.
    QVERIFY(!stub->requests.contains(route("20")));
    // From the apps or packages folder, ../web and ../design would lead to these two places in the
    // root.
    QVERIFY(!QFileInfo::exists(root->file("/web")) && !QFileInfo::exists(root->file("/design")));
    QVERIFY(!QFileInfo::exists(root->file("/apps/design")) && !QFileInfo::exists(root->file("/packages/design")));
    if (status == int(kestu::PackageJob::Status::Failed)) {
        // A refused request gets as far as neither the network, the journal nor the registry.
        QVERIFY(stub->requests.isEmpty());
        QVERIFY(!QFileInfo::exists(root->file("/kestu/data/jobs")));
        QVERIFY(!kestu::registry::readFile().exists);
    } else {
        QCOMPARE(job->outcome().unpacked, QStringList{"web"});
        QCOMPARE(readAll(root->file("/apps/web/index.php")), QByteArray("<?php"));
    }
    delete job;
}

void PackageJobTest::libraryInTheAppsFolderOverAnOldCopy()
{
    // The library unpacks into the app's own folder, which a removal left behind: one job
    // replaces that folder twice, so each replaced copy needs an aside of its own.
    root->writeCatalogue({{"10", catalogueRecord("10", "web", "cache")},
                          {"20", catalogueRecord("20", "design", "libraries", "1", "lib")}});
    // This folder has no registry record, so the job meets files that it knows nothing about.
    root->write("/apps/web/old.txt", "left by an earlier copy");
    serve("10", {"web",
                 {{"quorname", "web"},
                  {"requires", QJsonObject{{"design", QJsonObject{{"aid", "20"}, {"fullname", "Design"}}}}}},
                 {testsupport::fixture::file("index.php", "<?php")},
                 true,
                 {}});
    // The install path is the app's own folder. The library comes first and replaces the old copy,
    // then the app replaces the folder again and must keep the library's files in it.
    serve("20", {"design", {{"quorname", "design"}, {"install_path", "apps/web/"}}, {testsupport::fixture::file("web.css", "css")}, true, {}});
    kestu::PackageJob *job = startJob("web", "10", "cache");
    QVERIFY(finish(job));
    QVERIFY2(job->outcome().status == kestu::PackageJob::Status::Done, qPrintable(log()));
    // Both files have to be there: the second replacement must not throw away what the first one
    // brought.
    QCOMPARE(readAll(root->file("/apps/web/index.php")), QByteArray("<?php"));
    QCOMPARE(readAll(root->file("/apps/web/web.css")), QByteArray("css"));
    QVERIFY(kestu::registry::read().contains("10") && kestu::registry::read().contains("20"));
    // The first aside takes the plain name and the second a number. Both are waited for, since
    // they may go only after the job has ended.
    QTRY_VERIFY(!QFileInfo::exists(root->file("/apps/web~old")) && !QFileInfo::exists(root->file("/apps/web~old-2")));
    delete job;
}

void PackageJobTest::heldAppIsNotStartedByARebuild()
{
    // While a job holds the app, the rebuild after another page's registry write starts
    // neither the recorded running apps nor the auto-start ones that the job holds.
    root->writeRegistry({{"3", testsupport::app("3", "cache", "service", "cache", "1", "1", "Cache")}});
    runningService("cache", "cache-server");
    Kestu w;
    testsupport::startUp(w);
    Kestu::pwd = "secret";
    // The window's start-up may have started the service and left a marker, which would spoil the
    // check further down.
    QFile::remove(root->file("/started-cache"));
    const kestu::restarts::RecordId job = kestu::restarts::open();
    // The order matters: the hold must be in place before the app is named for a restart, and both
    // before the rebuild runs.
    kestu::restarts::hold(job, "cache");
    kestu::restarts::startAgain({"cache"});
    // With the process gone from the table the app counts as stopped, so only the hold keeps the
    // rebuild from starting it.
    running.remove("cache-server");
    QMetaObject::invokeMethod(&w, "runApp");
    // The rebuild works through its rows over time. A marker that is missing before it has
    // finished would prove nothing.
    QVERIFY2(testsupport::rowLoopsEnd(w), "the restart of the recorded services did not end within 10 s");
    QVERIFY(testsupport::waitfor::childrenEnded());  // a start runs its command as a program
    QVERIFY(!QFileInfo::exists(root->file("/started-cache")));
    // The counterpart: with the hold closed, the same calls do start the service, which shows that
    // the hold and nothing else prevented it above.
    kestu::restarts::close(job);
    kestu::restarts::startAgain({"cache"});
    // While the stop marker exists the fake table treats the service as one that was stopped, so
    // it is cleared for the second round.
    QFile::remove(root->file("/stopped-cache"));
    QMetaObject::invokeMethod(&w, "runApp");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/started-cache")), 3000);
}

// A link left at a name the job builds in, aimed at a folder outside the root: the job removes
// the link, never what it points to, and goes on.
void PackageJobTest::linkAtAScratchNameIsNeverFollowed_data()
{
    QTest::addColumn<QString>("scratch");
    QTest::newRow("the app's new copy") << "/apps/cache~new";
    QTest::newRow("the package's unzip folder") << "/packages/cache/.incoming";
}

void PackageJobTest::linkAtAScratchNameIsNeverFollowed()
{
    QFETCH(QString, scratch);
    const QString canary = outside->path() + "/canary";
    writeFile(canary + "/keep", "outside the root");
    // A file further down shows whether a recursive removal went through the link.
    writeFile(canary + "/sub/deeper", "outside too");
    // A link can only be made in a folder that exists, and the job has not created any yet.
    QVERIFY(QDir().mkpath(QFileInfo(root->file(scratch)).path()));
    QVERIFY(QFile::link(canary, root->file(scratch)));
    root->writeCatalogue({{"10", catalogueRecord("10", "cache", "cache")}});
    serve("10", {"cache", {{"quorname", "cache"}}, {testsupport::fixture::file("bin/cache-server", "run")}, true, {}});
    kestu::PackageJob *job = startJob("cache", "10", "cache");
    QVERIFY(finish(job));
    // The link is no reason to fail: the job clears the name and builds its own folder there.
    QCOMPARE(int(job->outcome().status), int(kestu::PackageJob::Status::Done));
    // Checked by name and, for one file, by content, so neither removing nor overwriting through
    // the link goes unnoticed.
    QCOMPARE(filesBelow(canary), (QStringList{"keep", "sub/deeper"}));
    QCOMPARE(readAll(canary + "/keep"), QByteArray("outside the root"));
    QCOMPARE(readAll(root->file("/apps/cache/bin/cache-server")), QByteArray("run"));
    QVERIFY(!QFileInfo(root->file(scratch)).isSymLink());
    checkNothingLeft("cache");
    delete job;
}

// Needs the full application and not the core one, because the log pane and the main window are
// widgets.
QTEST_MAIN(PackageJobTest)
#include "test_packagejob.moc"
