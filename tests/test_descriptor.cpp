// The package descriptor: its keys as the program reads them, and the commands it gives.
#include "common/names.h"
#include "services/descriptor.h"
#include "readcases.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QtTest>

using kestu::PackageDescriptor;

// Qt Test does not run the slots ending in _data as tests. It calls each one before its namesake,
// which then runs once for every row added.
class DescriptorTest : public QObject
{
    Q_OBJECT
private slots:
    void serviceCommand_data();
    void serviceCommand();
    void keys();
    void wrongTypesReadEmpty();
    void rootEntries_data();
    void rootEntries();
    void onlyPlainFolderNamesAreRead();
};

void DescriptorTest::serviceCommand_data() { testsupport::readcases::addServiceCommandRows(); }

void DescriptorTest::serviceCommand()
{
    // The rows and the expected commands live in the shared read cases; this test supplies only
    // the way to get a command. The descriptor is loaded anew on each call, so no state passes
    // from one row to the next.
    testsupport::readcases::checkServiceCommand([](bool serviceMode, const QString &action) {
        return kestu::serviceCommand(PackageDescriptor::load(kestu::AppName::known("web")), serviceMode, action);
    });
}

void DescriptorTest::keys()
{
    testsupport::TempRoot root;
    // The name php82 leads to packages/php82/info.json below the root, so the file has to be in
    // place before load is called.
    root.write("/packages/php82/info.json", R"({
        "type": "app", "quorname": "php82", "process": ["php-fpm", "php-cgi"], "pid": "/php82/run/fpm.pid",
        "stop_commands": {"mac": "get_pid"},
        "restore": {"default": "/apps/php82/kestu/php.ini.default", "original": "/apps/php82/kestu/php.ini.orig"},
        "path_conf": "/apps/php82/etc/php.ini", "dir_path": "/apps/php82/etc", "dir_file": "php.ini",
        "config_paths": ["/apps/php82/etc/a.conf"], "conf": ["apps/php82/etc/php.ini"], "conf_name": ["php.ini"],
        "logs": ["/var/log/x.log"], "logs_name": ["Error log"], "extension_path": null,
        "conf_path": "/php82/etc/php.ini", "dir": "/apps/php82/ext", "check_extension": "extension=*",
        "uncheck_extension": ";extension=*", "ext": ["gd"], "zend_extension": ["opcache"],
        "install_path": "php/82", "space": "123456", "requires": {"libx": {"aid": "9", "fullname": "Lib X"}},
        "upgrade_requires": {}, "upgrade_excludes": ["/etc/"], "version": "8.2.1", "mod": 3
    })");
    const PackageDescriptor d = PackageDescriptor::load(kestu::AppName::known("php82"));
    QCOMPARE(d.type(), QString("app"));
    QVERIFY(!d.isService());
    QVERIFY(d.isPhpBuild());
    QCOMPARE(d.processes(), (QStringList{"php-fpm", "php-cgi"}));
    // The pid entry is relative to the apps folder: "/php82/run/fpm.pid" becomes the root, then
    // "/apps", then the entry. The other paths checked here come back exactly as written, among
    // them conf_path, which has the same short form.
    QCOMPARE(d.pidFile(), root.file("/apps/php82/run/fpm.pid"));
    // The word "get_pid" as the mac stop command is what selects stopping by the pid file.
    QVERIFY(d.stopsByPidFile());
    QCOMPARE(d.restoreDefault(), QString("/apps/php82/kestu/php.ini.default"));
    QCOMPARE(d.restoreOriginal(), QString("/apps/php82/kestu/php.ini.orig"));
    QCOMPARE(d.pathConf(), QString("/apps/php82/etc/php.ini"));
    QCOMPARE(d.dirPath() + "/" + d.dirFile(), QString("/apps/php82/etc/php.ini"));
    QCOMPARE(d.configPaths(), QStringList{"/apps/php82/etc/a.conf"});
    // The entry has no leading slash and stays that way; putting the root in front is the work of
    // joinRootEntry, tested below.
    QCOMPARE(d.conf(), QStringList{"apps/php82/etc/php.ini"});
    QCOMPARE(d.confNames(), QStringList{"php.ini"});
    QCOMPARE(d.logs(), QStringList{"/var/log/x.log"});
    QCOMPARE(d.logNames(), QStringList{"Error log"});
    QVERIFY(d.hasExtensionPath());  // presence alone counts, even null
    QCOMPARE(d.confPath(), QString("/php82/etc/php.ini"));
    QCOMPARE(d.extensionDir(), QString("/apps/php82/ext"));
    QCOMPARE(d.checkExtension(), QString("extension=*"));
    QCOMPARE(d.uncheckExtension(), QString(";extension=*"));
    QCOMPARE(d.ext(), QStringList{"gd"});
    QCOMPARE(d.zendExtensions(), QStringList{"opcache"});
    QVERIFY(d.hasInstallPath());
    QCOMPARE(d.installPath(), QString("php/82"));
    // The size is a string in the JSON and a number here, while mod below is a number in both. The
    // next test swaps the two types, and both then read as 0.
    QCOMPARE(d.space(), qint64(123456));
    // The method ends in an underscore because plain "requires" is a keyword from C++20 on.
    QCOMPARE(d.requires_().value("libx").toObject().value("aid").toString(), QString("9"));
    QCOMPARE(d.upgradeExcludes(), QStringList{"/etc/"});
    QCOMPARE(d.version(), QString("8.2.1"));
    QCOMPARE(d.mod(), 3.0);
}

void DescriptorTest::wrongTypesReadEmpty()
{
    // Built straight from a JSON object, with no file or root involved. A value of the wrong type
    // reads like an absent key, so a malformed descriptor gives empty values instead of an error.
    const PackageDescriptor d(QJsonDocument::fromJson(R"({
        "type": 1, "process": "mysqld", "pid": ["x"], "restore": "r", "conf": [1, "a"],
        "quorname": "PhpMyAdmin", "space": 12, "mod": "2"})").object());
    QCOMPARE(d.type(), QString());
    // A bare string is not taken as a list of one.
    QVERIFY(d.processes().isEmpty());
    QCOMPARE(d.pid(), QString());
    QCOMPARE(d.restoreDefault(), QString());
    // The number reads as an empty string but keeps its place, so the list still has two entries
    // and "a" stays at index 1.
    QCOMPARE(d.conf(), (QStringList{"", "a"}));
    QVERIFY(d.isPhpBuild());  // any mix of cases
    QCOMPARE(d.space(), qint64(0));
    QCOMPARE(d.mod(), 0.0);
    QVERIFY(!d.hasExtensionPath());
    QVERIFY(!d.stopsByPidFile());
    QCOMPARE(PackageDescriptor().startCommand(), QString());
}

void DescriptorTest::rootEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("joined");  // "@" stands for the root
    // The rows are made before the test has its temporary root, so the path cannot be written out
    // here. With a root of /tmp/r, the expected text becomes /tmp/r/apps/apache/conf/httpd.conf.
    QTest::newRow("relative") << "apps/apache/conf/httpd.conf" << "@/apps/apache/conf/httpd.conf";
    QTest::newRow("absolute kept") << "/var/log/apache.log" << "/var/log/apache.log";
}

void DescriptorTest::rootEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, joined);
    testsupport::TempRoot root;
    QCOMPARE(kestu::joinRootEntry(entry), joined.replace("@", root.path()));
}

void DescriptorTest::onlyPlainFolderNamesAreRead()
{
    // A registry or catalogue name that would climb out of the package folders reads as a
    // missing descriptor, even when a file lies where it points: it never becomes the
    // checked name a descriptor is read by.
    testsupport::TempRoot root;
    root.write("/kestu/info.json", R"({"commands": {"mac": "outside"}})");
    root.write("/packages/web/info.json", R"({"commands": {"mac": "inside"}})");
    // The plain name must work first; otherwise the refusals below would also pass if every name
    // were refused.
    QCOMPARE(PackageDescriptor::load(kestu::AppName::known("web")).startCommand(), QString("inside"));
    // From the packages folder, "../kestu" and "web/../../kestu" both lead to the outside file
    // written above. The second begins with a valid name, so checking only the start would let it
    // through. "a/b" climbs nowhere and is still refused, because a name is one folder.
    for (const QString name : {"../kestu", "..", ".", "", "a/b", "web/../../kestu"})
        QVERIFY2(!kestu::AppName::from(name), qPrintable(name));
}

QTEST_MAIN(DescriptorTest)
#include "test_descriptor.moc"
