// JSON and text reads, and the atomic writer: a failed write leaves the old file whole, a
// rewrite keeps the file's mode, owner and group.
#include "common/jsonfile.h"
#include "readcases.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Exercises the kestu file helpers against real files, with a fresh TempRoot in each test that
// writes its own. Qt Test runs readJsonObject once per row that readJsonObject_data adds, and the
// shared readcases helpers do the checking. The writer tests put an old file in place, call the
// writer, then read back both content and mode. A failing check returns from its slot at once, so
// permissions are restored before the checks that may fail.
class JsonFileTest : public QObject
{
    Q_OBJECT
private slots:
    void readJsonObject_data();
    void readJsonObject();
    void readTextFile();
    void atomicWriteKeepsOldFileOnFailure();
    void atomicWriteKeepsPermissions();
};

void JsonFileTest::readJsonObject_data() { testsupport::readcases::addJsonObjectRows(); }

void JsonFileTest::readJsonObject()
{
    testsupport::readcases::checkJsonObjectRead([](const QString &path) { return kestu::readJsonObjectFile(path); });
}

void JsonFileTest::readTextFile()
{
    testsupport::TempRoot root;
    // QCOMPARE treats a null and an empty QString as equal, so either result passes for a missing
    // file.
    QCOMPARE(kestu::readTextFile(root.file("/nothing")), QString());
    root.write("/t.txt", "line1\nline2\n");
    QCOMPARE(kestu::readTextFile(root.file("/t.txt")), QString("line1\nline2\n"));
}

void JsonFileTest::atomicWriteKeepsOldFileOnFailure()
{
    testsupport::TempRoot root;
    QString missingError;
    QVERIFY(!kestu::writeFileAtomic(root.file("/no/such/folder/f"), "x", &missingError));
    QVERIFY(!missingError.isEmpty());
    root.write("/kestu/data/apps", "{\"old\": true}");
    // A folder where the temporary file would go cannot be written: the old file stays whole.
    QFile::setPermissions(root.file("/kestu/data"), QFile::ReadOwner | QFile::ExeOwner);
    QString error;
    const bool ok = kestu::writeFileAtomic(root.file("/kestu/data/apps"), "{\"new\": true}", &error);
    QFile::setPermissions(root.file("/kestu/data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root bypasses the folder's permission bits, so the write succeeds and there is no failure to
    // examine.
    if (ok && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(kestu::readTextFile(root.file("/kestu/data/apps")), QString("{\"old\": true}"));
    QCOMPARE(QDir(root.file("/kestu/data")).entryList(QDir::Files), QStringList{"apps"});
}

void JsonFileTest::atomicWriteKeepsPermissions()
{
    testsupport::TempRoot root;
    const QString p = root.file("/kestu/data/psd");
    root.write("/kestu/data/psd", "old");
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(kestu::writeFileAtomic(p, "new"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The mask drops the owner and user flags that Qt also reports: mode 0600 leaves nothing,
    // while 0640 would leave ReadGroup and fail.
    QCOMPARE(QFile::permissions(p) & others, QFile::Permissions());
    QVERIFY(QFile::permissions(p) & QFile::WriteOwner);
    QCOMPARE(kestu::readTextFile(p), QString("new"));
    QVERIFY(kestu::writeJsonObjectFile(root.file("/j.json"), {{"a", "1"}}));
    QVERIFY(kestu::readTextFile(root.file("/j.json")).contains("\n    \"a\": \"1\"\n"));  // indented

    // A read-only file stays read-only, and keeps an owner and group other than the writer's.
    const QString conf = root.file("/apps/web/conf/web.conf");
    root.write("/apps/web/conf/web.conf", "old");
    const QByteArray name = QFile::encodeName(conf);
    // Only root may give a file to another user; otherwise the chown below just sets the ids the
    // process already has.
    const bool giveAway = geteuid() == 0;
    const uid_t owner = giveAway ? 33 : geteuid();
    const gid_t group = giveAway ? 33 : getegid();
    QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), 0444), 0);
    // Mode 0444 denies writing to its owner too, so an ordinary user stops here.
    if (!giveAway && !QFileInfo(conf).isWritable())
        QSKIP("only root rewrites a read-only file");
    QVERIFY(kestu::writeFileAtomic(conf, "new"));
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    // st_mode also holds the file type: 0100444 & 07777 gives 0444.
    QCOMPARE(int(st.st_mode & 07777), 0444);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(kestu::readTextFile(conf), QString("new"));
}

QTEST_MAIN(JsonFileTest)
#include "test_jsonfile.moc"
