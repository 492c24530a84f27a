// The unpacking layer against real and hostile archives built at test time.
#include "archivefixture.h"
#include "common/archive.h"
#include "common/diskspace.h"
#include "files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QCryptographicHash>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using testsupport::exists;
using testsupport::readAll;
using testsupport::writeFile;

using testsupport::fixture::Entry;
using Entries = QList<Entry>;

namespace {

// Builds archives in temporary folders, unpacks them through kestu::archive and compares the
// outcome, the files made and the surroundings. The hostile cases sit in one table: hostileCases()
// pairs entries with an expected outcome and optional hooks, hostile_data() makes a row for each
// case and format, and hostile() unpacks the archive and then runs the dry check on it. The other
// tests cover round trips, modes, replacing, skipping, parallel jobs and full disks. Some of them
// change process-wide state, namely the working folder, the free space override or the file size
// limit, and must put it back before the next test runs. The format values are single bits, so
// that a case can name several with |.
enum Format { Zip = 1, Tgz = 2, Tar = 4, Tbz = 8, Txz = 16 };

// Expects a single format; a mask such as Zip | Tgz equals none of the cases and gives "?".
const char *formatName(Format f)
{
    switch (f) {
    case Zip: return "zip";
    case Tgz: return "tgz";
    case Tar: return "tar";
    case Tbz: return "tbz";
    case Txz: return "txz";
    }
    return "?";
}

// Passes on the writer's own result. roundTrip() takes false as a filter that cannot be written
// here and skips the row, while the other callers insist on true.
bool build(Format f, const QString &path, const Entries &entries)
{
    switch (f) {
    case Zip: return testsupport::fixture::writeZip(path, entries);
    case Tgz: return testsupport::fixture::writeTar(path, entries, testsupport::fixture::Filter::Gzip);
    case Tar: return testsupport::fixture::writeTar(path, entries, testsupport::fixture::Filter::None);
    case Tbz: return testsupport::fixture::writeTar(path, entries, testsupport::fixture::Filter::Bzip2);
    case Txz: return testsupport::fixture::writeTar(path, entries, testsupport::fixture::Filter::Xz);
    }
    return false;
}

// Uses lstat, so a symbolic link reports itself and not what it points at. The result holds the
// file type bits too, which is why callers mask with 07777 before comparing permissions; a path
// that cannot be read gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Two names with the same number on one file system are the same file, which is how roundTrip()
// tells a hard link from a copy.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every path under base (type and content), except the target folder and the archive: what an
// unpack may not touch.
QStringList snapshot(const QString &base, const QString &target, const QString &archivePath)
{
    QStringList out;
    // Hidden and System bring in dot files, broken links and special files, which a plain listing
    // would leave out. Links to folders are listed but not followed, so nothing behind them is
    // walked.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // The slash matters: without it a sibling whose name merely begins with the target's name
        // would drop out of the snapshot and a stray write there would go unseen.
        if (p == target || p.startsWith(target + '/') || p == archivePath)
            continue;
        const QFileInfo fi(p);
        QString line = p.mid(base.size());
        // Links are tested first because isFile() follows them. For a file the first 64 hex digits
        // are kept, that is its first 32 bytes: "keep" is recorded as 6b656570.
        if (fi.isSymLink())
            line += " -> " + fi.symLinkTarget();
        else if (fi.isFile())
            line += " = " + QString::fromLatin1(readAll(p).toHex().left(64));
        out << line;
    }
    // The iterator promises no order, and the two lists are compared as a whole.
    out.sort();
    return out;
}

// Byte offset of the n-th occurrence of a 4-byte zip signature.
int signature(const QByteArray &zip, const char *sig, int n = 0)
{
    // Starting at -1 makes the first search begin at offset 0; each later one begins a byte after
    // the previous hit. n counts from 0, and too few occurrences give -1.
    int at = -1;
    for (int i = 0; i <= n; ++i) {
        at = zip.indexOf(QByteArray(sig, 4), at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

// Writes the value with its lowest byte first, as zip headers store numbers: 50000 is 0xC350 and
// becomes 50 C3 00 00. The four bytes from at onwards must exist already.
void patch32(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Changes a finished archive in memory and writes it back whole. The file is closed when f goes
// out of scope, so the bytes are on disk before the caller unpacks. A failed QVERIFY in here
// records the failure but returns from this helper only.
void rewrite(const QString &path, const std::function<void(QByteArray &)> &change)
{
    QByteArray bytes = readAll(path);
    change(bytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The declared uncompressed size of the first zip entry, in its local and central headers.
void lieAboutSize(const QString &path, qint64 delta)
{
    // The size stands 22 bytes into the local header and 24 bytes into the central one. Both get
    // the same false value, so the headers agree with each other and only the data itself can show
    // the lie. The callers' archives hold one entry, hence the first hit of each signature is the
    // right one.
    rewrite(path, [&](QByteArray &z) {
        const int local = signature(z, "PK\x03\x04");
        const int central = signature(z, "PK\x01\x02");
        QVERIFY(local >= 0 && central >= 0);
        // The uchar casts keep bytes from 0x80 up from being sign-extended, which would set all
        // the higher bits of the sum.
        const quint32 size = quint32(uchar(z[local + 22])) | quint32(uchar(z[local + 23])) << 8
                             | quint32(uchar(z[local + 24])) << 16 | quint32(uchar(z[local + 25])) << 24;
        // Added in 64 bits because delta may be negative: 200000 with -150000 declares 50000, and
        // 2000 with 5000 declares 7000.
        patch32(z, local + 22, quint32(qint64(size) + delta));
        patch32(z, central + 24, quint32(qint64(size) + delta));
    });
}

// What the dry check has to say about the same archive. Same expects the status and entry of the
// unpack; Done expects success where the unpack stopped for a cause that only exists on disk or
// while writing; No ends the case after the unpack.
enum class CheckToo { Same, Done, No };

// One row of the hostile table, filled by position. The members after absent have defaults, so a
// case stops at the last one it needs and puts {} for those it passes over.
struct Case {
    const char *tag;
    // A mask of Format bits; hostile_data() makes one test row for each bit it finds set.
    int formats;
    // entries may name paths under the test folder (base)
    std::function<Entries(const QString &base)> entries;
    kestu::archive::Status status;
    // May begin with <base>, which hostile() replaces by the real folder, because the path is not
    // known when the table is built.
    QString entry;                 // entry the outcome names
    QStringList present;           // relative to the target, must exist afterwards
    QStringList absent;            // relative to the target, must not exist afterwards
    CheckToo check = CheckToo::Same;
    // Called once for the unpack and again for the check, each time on fresh Options, so whatever
    // state a hook creates starts anew for the second run.
    std::function<void(kestu::archive::Options &, const QString &target)> options = {};
    // Runs once the archive is built and the target exists, but before the first snapshot is
    // taken.
    std::function<void(const QString &base, const QString &target)> prepare = {};
    std::function<void(const QString &archivePath)> damage = {};
};

// A lambda cannot deduce its return type from a bare braced list; going through this function
// gives the cases one to return.
Entries list(std::initializer_list<Entry> e) { return Entries(e); }

// 614400 bytes from a fixed seed, shared so that builders, damage hooks and comparisons mean the
// same content. The truncated cases rely on its size: a cut at 60 percent of the archive must fall
// inside this entry and not in the few bytes before it.
const QByteArray kBig = testsupport::fixture::noise(600 * 1024, 7);

// Built anew at each call. The data rows carry only an index into this list, so two calls must
// give the same cases in the same order.
QList<Case> hostileCases()
{
    using kestu::archive::Status;
    QList<Case> c;
    // The job stops at the first bad entry and takes nothing back: ok.txt stays, after.txt is
    // never reached.
    c << Case{"dotdot", Zip | Tgz,
              [](const QString &) {
                  return list({testsupport::fixture::file("ok.txt", "ok"), testsupport::fixture::file("../x", "evil"),
                               testsupport::fixture::file("after.txt", "after")});
              },
              Status::Failed, "../x", {"ok.txt"}, {"after.txt"}};
    // Counted out, a/../../../x goes into a, back to the target and two folders further up, ending
    // at t1/x. The name is refused before any folder is made for it, so not even a may exist.
    c << Case{"dotdot-inside-name", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("a/../../../x", "evil")}); },
              Status::Failed, "a/../../../x", {}, {"a"}};
    // Names the existing sentinel folder, where a write would succeed if it were tried; the
    // snapshot would then show the new file.
    c << Case{"absolute", Zip | Tgz,
              [](const QString &base) { return list({testsupport::fixture::file(base + "/sentinel/abs", "evil")}); },
              Status::Failed, "<base>/sentinel/abs", {}, {}};
    // Three steps up from the target lead to base, so the link would reach the real sentinel
    // folder. The outcome names the link itself: the job ends there and evil/pwn does not get its
    // turn.
    c << Case{"symlink-outside-then-through", Zip | Tgz,
              [](const QString &) {
                  return list({testsupport::fixture::symlink("evil", "../../../sentinel"), testsupport::fixture::file("evil/pwn", "evil")});
              },
              Status::Failed, "evil", {}, {"evil"}};
    c << Case{"symlink-absolute", Zip | Tgz,
              [](const QString &base) { return list({testsupport::fixture::symlink("evil", base + "/sentinel")}); },
              Status::Failed, "evil", {}, {"evil"}};
    // A link that is fine on its own still may not carry a later entry.
    c << Case{"symlink-inside-then-through", Zip | Tgz,
              [](const QString &) {
                  // lnk/x would land in sub/x, inside the target, and is still refused; sub/x must
                  // therefore be missing afterwards.
                  return list({testsupport::fixture::dir("sub"), testsupport::fixture::symlink("lnk", "sub"), testsupport::fixture::file("lnk/x", "x")});
              },
              Status::Failed, "lnk/x", {"sub", "lnk"}, {"sub/x"}};
    // "self" points at its own folder, so "self/.." is the folder above the target.
    c << Case{"symlink-dotdot-after-link", Zip | Tgz,
              [](const QString &) {
                  // Read as text, self/.. comes back to the target. On disk self is the target, so
                  // the same text means t2, one folder above it.
                  return list({testsupport::fixture::symlink("self", "."), testsupport::fixture::symlink("up", "self/..")});
              },
              Status::Failed, "up", {"self"}, {"up"}};
    // Here the link comes from the disk and not from the archive. The check looks at the archive
    // alone, where pre/x is an ordinary name, and so it ends as done.
    c << Case{"symlink-on-disk", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("pre/x", "evil")}); },
              Status::Failed, "pre/x", {}, {}, CheckToo::Done, {},
              [](const QString &base, const QString &target) {
                  QVERIFY(QFile::link(base + "/sentinel", target + "/pre"));
              }};
    // A hard link's other end is taken from the target folder, so ../../x means t1/x. Hard links
    // are built into tar archives only, hence no Zip here.
    c << Case{"hardlink-outside", Tgz,
              [](const QString &) { return list({testsupport::fixture::file("a", "a"), testsupport::fixture::hardlink("h", "../../x")}); },
              Status::Failed, "h", {"a"}, {"h"}};
    // keep.txt is there, so the link is refused for its path and not because its other end is
    // missing.
    c << Case{"hardlink-absolute", Tgz,
              [](const QString &base) { return list({testsupport::fixture::hardlink("h", base + "/sentinel/keep.txt")}); },
              Status::Failed, "h", {}, {"h"}};
    // s is allowed as a link, though f does not exist. What is refused is a hard link whose other
    // end is a symbolic link.
    c << Case{"hardlink-to-symlink", Tgz,
              [](const QString &) {
                  return list({testsupport::fixture::symlink("s", "f"), testsupport::fixture::hardlink("h", "s")});
              },
              Status::Failed, "h", {"s"}, {"h"}};
    // The link would be harmless, staying beside f in the same folder; allowLinks alone decides
    // here. What came before it stays unpacked.
    c << Case{"links-refused-symlink", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("f", "f"), testsupport::fixture::symlink("s", "f")}); },
              Status::Failed, "s", {"f"}, {"s"}, CheckToo::Same,
              [](kestu::archive::Options &o, const QString &) { o.allowLinks = false; }};
    c << Case{"links-refused-hardlink", Tgz,
              [](const QString &) { return list({testsupport::fixture::file("f", "f"), testsupport::fixture::hardlink("h", "f")}); },
              Status::Failed, "h", {"f"}, {"h"}, CheckToo::Same,
              [](kestu::archive::Options &o, const QString &) { o.allowLinks = false; }};
    // Each name is acceptable by itself. The clash only arises once a exists on disk as a plain
    // file, which the check, writing nothing, does not run into.
    c << Case{"file-as-folder", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("a", "a"), testsupport::fixture::file("a/b", "b")}); },
              Status::Failed, "a/b", {"a"}, {}, CheckToo::Done};
    // Stored without compression, so the 4000 letters lie in the archive as they are and can be
    // found. One of them changes and no length does, which leaves the checksum as the only sign.
    c << Case{"bad-crc", Zip,
              [](const QString &) {
                  return list({testsupport::fixture::file("first.txt", "first"),
                               testsupport::fixture::file("data.bin", QByteArray(4000, 'A'), 0644, true)});
              },
              Status::Failed, "data.bin", {"first.txt"}, {"data.bin"}, CheckToo::Same, {}, {},
              [](const QString &path) {
                  rewrite(path, [](QByteArray &z) {
                      const int at = z.indexOf(QByteArray(4000, 'A'));
                      QVERIFY(at > 0);
                      z[at + 2000] = 'B';
                  });
              }};
    // A stored entry of several read blocks, damaged in its last one.
    c << Case{"bad-crc-late-block", Zip,
              [](const QString &) {
                  return list({testsupport::fixture::file("first.txt", "first"), testsupport::fixture::file("big.bin", kBig, 0644, true)});
              },
              Status::Failed, "big.bin", {"first.txt"}, {"big.bin"}, CheckToo::Same, {}, {},
              [](const QString &path) {
                  // The search uses the first 64 bytes to find the data, then inverts the tenth
                  // byte from the end. By then the earlier blocks have been handled, so the test
                  // also shows that a partly written big.bin is removed.
                  rewrite(path, [](QByteArray &z) {
                      const int at = z.indexOf(kBig.left(64));
                      QVERIFY(at > 0);
                      z[at + kBig.size() - 10] = char(~z[at + kBig.size() - 10]);
                  });
              }};
    // The entry holds 200000 bytes and declares 50000. Reading must end in a failure and not in a
    // file cut to the declared size.
    c << Case{"declares-less-than-it-holds", Zip,
              [](const QString &) { return list({testsupport::fixture::file("bomb.txt", QByteArray(200000, 'z'))}); },
              Status::Failed, "bomb.txt", {}, {"bomb.txt"}, CheckToo::Same, {}, {},
              [](const QString &path) { lieAboutSize(path, -150000); }};
    // The reverse: 2000 bytes are there and 7000 are declared, so the data runs out early and the
    // short file may not stay.
    c << Case{"declares-more-than-it-holds", Zip,
              [](const QString &) { return list({testsupport::fixture::file("short.txt", QByteArray(2000, 'z'))}); },
              Status::Failed, "short.txt", {}, {"short.txt"}, CheckToo::Same, {}, {},
              [](const QString &path) { lieAboutSize(path, 5000); }};
    // first.txt lies before the cut and comes out whole; the cut falls in big.bin, which is named
    // and removed.
    c << Case{"truncated", Tgz | Tar,
              [](const QString &) { return list({testsupport::fixture::file("first.txt", "first"), testsupport::fixture::file("big.bin", kBig)}); },
              Status::Failed, "big.bin", {"first.txt"}, {"big.bin"}, CheckToo::Same, {}, {},
              [](const QString &path) { QVERIFY(QFile::resize(path, QFileInfo(path).size() * 6 / 10)); }};
    // A cut zip loses its central directory, so no entry can be named.
    c << Case{"truncated", Zip,
              [](const QString &) { return list({testsupport::fixture::file("first.txt", "first"), testsupport::fixture::file("big.bin", kBig)}); },
              Status::Failed, "", {}, {"first.txt", "big.bin"}, CheckToo::Same, {}, {},
              [](const QString &path) { QVERIFY(QFile::resize(path, QFileInfo(path).size() * 6 / 10)); }};
    // The cap is 100 + 614400 - 1 = 614499 bytes, one less than both files need together.
    // small.txt fits, and big.bin is the entry that goes over.
    c << Case{"size-cap", Zip | Tgz,
              [](const QString &) {
                  return list({testsupport::fixture::file("small.txt", QByteArray(100, 's')), testsupport::fixture::file("big.bin", kBig)});
              },
              Status::Failed, "big.bin", {"small.txt"}, {"big.bin"}, CheckToo::Same,
              [](kestu::archive::Options &o, const QString &) { o.maxTotalBytes = 100 + kBig.size() - 1; }};
    // Progress is reported after an entry is finished, so the flag goes up once "one" is on disk
    // and is noticed before "two" begins. The check reports progress as well and stops at the same
    // entry.
    c << Case{"cancel-before-entry", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("one", "1"), testsupport::fixture::file("two", "2")}); },
              Status::Cancelled, "two", {"one"}, {"two"}, CheckToo::Same,
              [](kestu::archive::Options &o, const QString &) {
                  auto flag = std::make_shared<std::atomic_bool>(false);
                  o.cancel = flag;
                  o.progress = [flag](qint64, qint64, const QString &) { *flag = true; };
              }};
    // Cancelled while the entry's file is open: no half file stays.
    c << Case{"cancel-inside-entry", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("one", "1"), testsupport::fixture::file("big.bin", kBig)}); },
              Status::Cancelled, "big.bin", {"one"}, {"big.bin"}, CheckToo::Done,
              [](kestu::archive::Options &o, const QString &) {
                  auto flag = std::make_shared<std::atomic_bool>(false);
                  o.cancel = flag;
                  // Raises the flag but returns true, so the write is allowed and the cancellation
                  // has to be noticed while the data is copied. The check writes nothing, never
                  // calls this hook and ends as done.
                  o.beforeWrite = [flag](const QString &rel, const QString &) {
                      if (rel == "big.bin")
                          *flag = true;
                      return true;
                  };
              }};
    c << Case{"refused-before-write", Zip | Tgz,
              [](const QString &) { return list({testsupport::fixture::file("one", "1"), testsupport::fixture::file("two", "2")}); },
              Status::Failed, "two", {"one"}, {"two"}, CheckToo::Done,
              [](kestu::archive::Options &o, const QString &target) {
                  // Refuses only if both the relative name and the full path are the expected
                  // ones. Were the hook handed any other path, the write would go ahead and the
                  // case would fail.
                  o.beforeWrite = [target](const QString &rel, const QString &abs) {
                      return !(rel == "two" && abs == target + "/two");
                  };
              }};
    // The names that fail the cases above are passed over when skipUnsafeNames is set: the job
    // ends as done with no entry named, after.txt arrives, and the snapshot shows that neither of
    // the others was written.
    c << Case{"unsafe-names-skipped", Zip | Tgz,
              [](const QString &base) {
                  return list({testsupport::fixture::file("../x", "evil"), testsupport::fixture::file(base + "/sentinel/abs", "evil"),
                               testsupport::fixture::file("after.txt", "after")});
              },
              Status::Done, "", {"after.txt"}, {}, CheckToo::Same,
              [](kestu::archive::Options &o, const QString &) { o.skipUnsafeNames = true; }};
    return c;
}

}  // namespace

// Has no fields. Each test that touches the disk owns a QTemporaryDir, whose destructor clears up
// even when a failed check returns early. A slot ending in _data supplies the rows for the slot of
// the same name without it.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void destination_data();
    void destination();
    void linkText_data();
    void linkText();
    void hostile_data();
    void hostile();
    void roundTrip_data();
    void roundTrip();
    void specialFilesSkipped();
    void aclWarningIsNotFatal();
    void setuidRemoved_data();
    void setuidRemoved();
    void replacesWithoutWritingThrough_data();
    void replacesWithoutWritingThrough();
    void skipLeavesInstalledCopy_data();
    void skipLeavesInstalledCopy();
    void unreadableArchive();
    void parallelJobs();
    void declaredSizeMustFit_data();
    void declaredSizeMustFit();
    void diskFillsMidway_data();
    void diskFillsMidway();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void fillThreadsGiveTheSameTree();
};

// Names and the full paths they lead to under /t. The expected path is empty where the name is
// refused, and destination() derives from that whether a reason is due.
void TestArchive::destination_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("plain") << "a/b.txt" << "/t/a/b.txt";
    // Empty parts and single dots are dropped, so ./a//b/ shrinks to a/b.
    QTest::newRow("dot and slashes") << "./a//b/" << "/t/a/b";
    // Leads to the target itself and is allowed; the tar archive in roundTrip() begins with such
    // an entry.
    QTest::newRow("only dots") << "./" << "/t";
    QTest::newRow("three dots is a name") << "a/..." << "/t/a/...";
    // The backslash is an ordinary character here, so the whole string is one file name and its
    // two dots are no step up.
    QTest::newRow("backslash is a name") << "a\\..\\b" << "/t/a\\..\\b";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("parent") << "../x" << "";
    // Worked out, this would be b inside the target. A parent step is refused wherever it stands,
    // without resolving the name.
    QTest::newRow("parent inside") << "a/../b" << "";
    QTest::newRow("parent at end") << "a/.." << "";
    QTest::newRow("parent alone") << ".." << "";
}

void TestArchive::destination()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QString reason;
    // The target is given with a slash at its end, yet the expected paths have just one between /t
    // and the name.
    QCOMPARE(kestu::archive::entryDestination("/t/", name, &reason), expected);
    QCOMPARE(reason.isEmpty(), !expected.isEmpty());
}

// Each row pairs a link's own place in the archive with its text. How many steps up the text may
// take depends on how many folders the link lies in.
void TestArchive::linkText_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inside");
    QTest::newRow("sibling") << "lib/libx.so" << "libx.so.1" << true;
    QTest::newRow("own folder") << "l" << "." << true;
    QTest::newRow("up one from a folder") << "bin/up" << "../etc/conf" << true;
    // The link lies two folders deep. The leading dot counts for nothing, two steps up reach the
    // target itself, and x is then inside it.
    QTest::newRow("up two from two folders") << "a/b/l" << "./../../x" << true;
    // One step more than the two folders allow, so the text leaves the target.
    QTest::newRow("up past the target") << "a/b/l" << "../../../x" << false;
    QTest::newRow("up from the top") << "l" << "../x" << false;
    QTest::newRow("absolute") << "l" << "/etc" << false;
    QTest::newRow("empty") << "l" << "" << false;
    // As text this is a/y, inside the target. But x might itself be a link, and then x/.. would be
    // the parent of wherever it leads, so a parent step after a name is refused.
    QTest::newRow("parent after a name") << "a/l" << "x/../y" << false;
}

void TestArchive::linkText()
{
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(bool, inside);
    // An empty answer means that there is no problem, so it must go together with a link that
    // stays inside.
    QCOMPARE(kestu::archive::linkTextProblem(entry, text).isEmpty(), inside);
}

void TestArchive::hostile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("format");
    const QList<Case> cases = hostileCases();
    // The format is part of the row name, which keeps apart the two cases tagged truncated: one
    // gives tgz and tar rows, the other a zip row.
    for (int i = 0; i < cases.size(); ++i)
        for (Format f : {Zip, Tgz, Tar})
            if (cases[i].formats & f)
                QTest::newRow(QByteArray(cases[i].tag) + "/" + formatName(f)) << i << int(f);
}

void TestArchive::hostile()
{
    QFETCH(int, index);
    QFETCH(int, format);
    const Case c = hostileCases().at(index);

    QTemporaryDir tmp;
    // Resolved, because the temporary folder may be reached through a link. The cases put base
    // into names and link texts, and the outcome is compared with it as text.
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    // Three folders deep, so that names climbing two or three levels still end within base, where
    // the snapshot sees them, and not somewhere else on the machine.
    const QString target = base + "/t1/t2/target";
    const QString archivePath = base + "/archive";
    QVERIFY(QDir().mkpath(target));
    writeFile(base + "/sentinel/keep.txt", "keep");
    QVERIFY(build(Format(format), archivePath, c.entries(base)));
    if (c.damage)
        c.damage(archivePath);
    if (c.prepare)
        c.prepare(base, target);
    // Taken after the damage and the preparation, so any later difference was made by the unpack
    // or the check.
    const QStringList before = snapshot(base, target, archivePath);
    const QString expectedEntry = QString(c.entry).replace("<base>", base);

    kestu::archive::Options opt;
    QStringList warnings;
    opt.warning = [&](const QString &w) { warnings << w; };
    if (c.options)
        c.options(opt, target);
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target, opt);
    QCOMPARE(int(out.status), int(c.status));
    QCOMPARE(out.entry, expectedEntry);
    // A cancelled job has to give a reason just as a failed one does; only a finished job leaves
    // it empty.
    QCOMPARE(out.reason.isEmpty(), c.status == kestu::archive::Status::Done);
    if (!out.ok())
        QVERIFY(out.message().contains(out.reason));
    for (const QString &p : c.present)
        QVERIFY2(exists(target + "/" + p), qPrintable(p));
    for (const QString &p : c.absent)
        QVERIFY2(!exists(target + "/" + p), qPrintable(p));
    QCOMPARE(snapshot(base, target, archivePath), before);

    if (c.check == CheckToo::No)
        return;
    // Fresh options are needed: the first run may have left its cancel flag raised, and the check
    // would then stop at once.
    kestu::archive::Options checkOpt;
    if (c.options)
        c.options(checkOpt, target);
    const kestu::archive::Outcome checked = kestu::archive::check(archivePath, nullptr, checkOpt);
    if (c.check == CheckToo::Same) {
        QCOMPARE(int(checked.status), int(c.status));
        QCOMPARE(checked.entry, expectedEntry);
    } else {
        QVERIFY2(checked.ok(), qPrintable(checked.message()));
    }
    // The check must leave the surroundings alone too, so it is held against the snapshot from
    // before the unpack.
    QCOMPARE(snapshot(base, target, archivePath), before);
}

void TestArchive::roundTrip_data()
{
    QTest::addColumn<int>("format");
    for (Format f : {Zip, Tgz, Tar, Tbz, Txz})
        QTest::newRow(formatName(f)) << int(f);
}

// Contents, modes, times and links come out as stored; a deep file needs no folder entries;
// a hard link is taken relative to the target, not the working folder.
void TestArchive::roundTrip()
{
    QFETCH(int, format);
    const bool isZip = format == Zip;
    QTemporaryDir tmp;
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    const QString target = base + "/target";
    const QString archivePath = base + "/package.data"; // no telling suffix: unpack goes by content

    Entries entries;
    // Tar archives often begin with an entry for the top folder itself, which has to map to the
    // target.
    if (!isZip)
        entries << testsupport::fixture::dir("./");
    // ro comes before its own file and has mode 0555. Applied at once, that mode would keep an
    // ordinary user from creating ro/inside.txt, so the mode has to wait until the contents are in
    // place.
    entries << testsupport::fixture::file("deep/er/first.txt", "deep") << testsupport::fixture::dir("bin", 0755)
            << testsupport::fixture::file("bin/tool", "#!/bin/sh\n", 0750) << testsupport::fixture::file("etc/conf.ini", "a=1\n")
            << testsupport::fixture::file("empty.txt", "") << testsupport::fixture::file(QString::fromUtf8("caf\xc3\xa9/\xc3\xbc.txt"), "u")
            << testsupport::fixture::file("lib/libx.so.1", "elf") << testsupport::fixture::symlink("lib/libx.so", "libx.so.1")
            << testsupport::fixture::symlink("bin/conf", "../etc/conf.ini") << testsupport::fixture::file("big.bin", kBig)
            << testsupport::fixture::file("stored.bin", kBig.left(300000), 0644, true) << testsupport::fixture::dir("ro", 0555)
            << testsupport::fixture::file("ro/inside.txt", "in");
    // One file gets a fixed time long past, so a file that merely kept its time of unpacking
    // cannot pass the comparison below.
    for (Entry &e : entries)
        if (e.name == "etc/conf.ini")
            e.mtime = 1234567890;
    if (!isZip)
        entries << testsupport::fixture::hardlink("etc/hard", "etc/conf.ini");
    // A filter that libarchive was built without skips this row instead of failing it.
    if (!build(Format(format), archivePath, entries))
        QSKIP("libarchive cannot write this filter here");

    // A decoy with the hard link's target name in the working folder.
    writeFile(base + "/decoy/etc/conf.ini", "decoy");
    const QString cwd = QDir::currentPath();
    // Were etc/conf.ini looked up from the working folder, the hard link would find the decoy. The
    // folder is changed back straight after the unpack, before any check can return early and
    // leave later tests in a folder that is gone.
    QVERIFY(QDir::setCurrent(base + "/decoy"));

    QList<qint64> done;
    QList<qint64> totals;
    QStringList progressNames;
    kestu::archive::Options opt;
    opt.progress = [&](qint64 d, qint64 t, const QString &n) {
        done << d;
        totals << t;
        progressNames << n;
    };
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target, opt);
    QDir::setCurrent(cwd);
    QVERIFY2(out.ok(), qPrintable(out.message()));

    QCOMPARE(out.entries, qint64(entries.size()));
    // File contents only: deep, the script, a=1 with its newline, u, elf, the two large files and
    // in, 914424 bytes together. Folders, links and the empty file add nothing.
    QCOMPARE(out.bytes, qint64(4 + 10 + 4 + 1 + 3 + kBig.size() + 300000 + 2));
    QCOMPARE(progressNames.size(), entries.size());
    for (int i = 0; i < done.size(); ++i) {
        QCOMPARE(done[i], qint64(i + 1));
        // A zip lists its entries in a directory, so the total is known from the start. A tar is
        // read as a stream and reports -1 for unknown.
        QCOMPARE(totals[i], isZip ? qint64(entries.size()) : qint64(-1));
    }

    QCOMPARE(readAll(target + "/deep/er/first.txt"), QByteArray("deep"));
    QCOMPARE(readAll(target + "/bin/tool"), QByteArray("#!/bin/sh\n"));
    QCOMPARE(modeOf(target + "/bin/tool") & 07777, mode_t(0750));
    QCOMPARE(QFileInfo(target + "/etc/conf.ini").lastModified().toSecsSinceEpoch(), qint64(1234567890));
    QVERIFY(QFileInfo(target + "/empty.txt").isFile());
    QCOMPARE(readAll(target + QString::fromUtf8("/caf\xc3\xa9/\xc3\xbc.txt")), QByteArray("u"));
    QCOMPARE(QFile::symLinkTarget(target + "/lib/libx.so"), target + "/lib/libx.so.1");
    QCOMPARE(QFileInfo(target + "/bin/conf").symLinkTarget(), target + "/etc/conf.ini");
    QCOMPARE(readAll(target + "/big.bin"), kBig);
    QCOMPARE(readAll(target + "/stored.bin"), kBig.left(300000));
    QCOMPARE(readAll(target + "/ro/inside.txt"), QByteArray("in"));
    QCOMPARE(modeOf(target + "/ro") & 07777, mode_t(0555));
    if (!isZip) {
        // The same inode proves a real link to the unpacked file; a copy would have the same
        // content but another number.
        QCOMPARE(inodeOf(target + "/etc/hard"), inodeOf(target + "/etc/conf.ini"));
        QCOMPARE(readAll(base + "/decoy/etc/conf.ini"), QByteArray("decoy"));
    }
    ::chmod(QFile::encodeName(target + "/ro").constData(), 0755); // so the temporary folder can go

    QStringList names;
    const kestu::archive::Outcome checked = kestu::archive::check(archivePath, &names);
    QVERIFY2(checked.ok(), qPrintable(checked.message()));
    QStringList expectedNames;
    // check() gives folder names with a slash at the end, while the fixture's bin and ro have
    // none. The entry "./" has one already and must not get a second.
    for (const Entry &e : entries)
        expectedNames << (e.type == Entry::Dir && !e.name.endsWith('/') ? e.name + "/" : e.name);
    QCOMPARE(names, expectedNames);
}

// A fifo and a device node are passed over with a warning each, and the job still reaches the file
// after them.
void TestArchive::specialFilesSkipped()
{
    QTemporaryDir tmp;
    const QString archivePath = tmp.path() + "/special.tgz";
    QVERIFY(testsupport::fixture::writeTar(archivePath,
                              {testsupport::fixture::fifo("pipe"), testsupport::fixture::device("null"), testsupport::fixture::file("after.txt", "a")},
                              testsupport::fixture::Filter::Gzip));
    QStringList warnings;
    kestu::archive::Options opt;
    opt.warning = [&](const QString &w) { warnings << w; };
    const kestu::archive::Outcome out = kestu::archive::untar(archivePath, tmp.path() + "/t", opt);
    QVERIFY2(out.ok(), qPrintable(out.message()));
    QCOMPARE(out.skipped, qint64(2));
    // Skipped entries are counted apart; entries holds only what was unpacked.
    QCOMPARE(out.entries, qint64(1));
    QVERIFY(!exists(tmp.path() + "/t/pipe"));
    QVERIFY(!exists(tmp.path() + "/t/null"));
    QVERIFY(exists(tmp.path() + "/t/after.txt"));
    QCOMPARE(warnings.size(), 2);
    QVERIFY(warnings[0].startsWith("pipe: "));
}

// An ACL the file system cannot hold is a warning: the file is still unpacked and the job done.
void TestArchive::aclWarningIsNotFatal()
{
    QTemporaryDir tmp;
    const QString archivePath = tmp.path() + "/acl.tar";
    Entry withAcl = testsupport::fixture::file("f", "data");
    withAcl.acl = true;
    QVERIFY(testsupport::fixture::writeTar(archivePath, {withAcl, testsupport::fixture::file("g", "next")}, testsupport::fixture::Filter::None));
    QStringList warnings;
    kestu::archive::Options opt;
    opt.warning = [&](const QString &w) { warnings << w; };
    const kestu::archive::Outcome out = kestu::archive::untar(archivePath, tmp.path() + "/t", opt);
    QVERIFY2(out.ok(), qPrintable(out.message()));
    QCOMPARE(readAll(tmp.path() + "/t/f"), QByteArray("data"));
    QCOMPARE(readAll(tmp.path() + "/t/g"), QByteArray("next"));
    // With no buffer and size 0 the call returns just the length of the attribute, so a positive
    // answer means the ACL is in place.
    const bool aclSet = ::getxattr(QFile::encodeName(tmp.path() + "/t/f").constData(), "system.posix_acl_access",
                                   nullptr, 0) > 0;
    // Which way it goes depends on the file system under the temporary folder. Either the ACL was
    // set, or there is exactly one warning and it names f.
    QVERIFY2(aclSet || (warnings.size() == 1 && warnings[0].startsWith("f: ")), qPrintable(warnings.join('\n')));
}

void TestArchive::setuidRemoved_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("zip") << int(Zip);
    QTest::newRow("tgz") << int(Tgz);
}

void TestArchive::setuidRemoved()
{
    QFETCH(int, format);
    QTemporaryDir tmp;
    const QString archivePath = tmp.path() + "/a";
    // One setgid folder, one setuid file and one setgid file. Only the leading digit may go: 04755
    // must come out as 0755 and 02711 as 0711.
    QVERIFY(build(Format(format), archivePath,
                  {testsupport::fixture::dir("g", 02775), testsupport::fixture::file("g/run", "x", 04755), testsupport::fixture::file("sg", "y", 02711)}));
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, tmp.path() + "/t");
    QVERIFY2(out.ok(), qPrintable(out.message()));
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison; with 0777 a bit
    // that survived would go unnoticed.
    QCOMPARE(modeOf(tmp.path() + "/t/g/run") & 07777, mode_t(0755));
    QCOMPARE(modeOf(tmp.path() + "/t/sg") & 07777, mode_t(0711));
    QCOMPARE(modeOf(tmp.path() + "/t/g") & 07777, mode_t(0775));
}

void TestArchive::replacesWithoutWritingThrough_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("zip") << int(Zip);
    QTest::newRow("tgz") << int(Tgz);
}

// An existing file is replaced, never written through: a hard link shared with a file
// outside or a symbolic link at the entry's place leave their other end alone.
void TestArchive::replacesWithoutWritingThrough()
{
    QFETCH(int, format);
    QTemporaryDir tmp;
    const QString base = tmp.path();
    const QString target = base + "/t";
    writeFile(base + "/outside/hard.txt", "outside");
    writeFile(base + "/outside/soft.txt", "outside");
    writeFile(target + "/plain.txt", "old");
    // Both names now share one inode. Truncating and refilling the file at the target would change
    // the outside copy too; only removing the name and making a new file leaves it alone.
    QVERIFY(::link(QFile::encodeName(base + "/outside/hard.txt").constData(),
                   QFile::encodeName(target + "/hard.txt").constData()) == 0);
    QVERIFY(QFile::link(base + "/outside/soft.txt", target + "/soft.txt"));
    const QString archivePath = base + "/a";
    QVERIFY(build(Format(format), archivePath,
                  {testsupport::fixture::file("plain.txt", "new"), testsupport::fixture::file("hard.txt", "new"), testsupport::fixture::file("soft.txt", "new")}));
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target);
    QVERIFY2(out.ok(), qPrintable(out.message()));
    for (const char *name : {"plain.txt", "hard.txt", "soft.txt"}) {
        QCOMPARE(readAll(target + "/" + name), QByteArray("new"));
        // isFile() follows links, so it would also hold for a link to a file. The second test
        // makes sure that soft.txt has become a file of its own.
        QVERIFY(QFileInfo(target + "/" + name).isFile() && !QFileInfo(target + "/" + name).isSymLink());
    }
    QCOMPARE(readAll(base + "/outside/hard.txt"), QByteArray("outside"));
    QCOMPARE(readAll(base + "/outside/soft.txt"), QByteArray("outside"));
}

void TestArchive::skipLeavesInstalledCopy_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("zip") << int(Zip);
    QTest::newRow("tgz") << int(Tgz);
}

// What the caller leaves out keeps its installed content; byte progress still counts it.
void TestArchive::skipLeavesInstalledCopy()
{
    QFETCH(int, format);
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/t";
    writeFile(target + "/etc/php.ini", "mine");
    const QString archivePath = tmp.path() + "/a";
    QVERIFY(build(Format(format), archivePath,
                  {testsupport::fixture::file("etc/php.ini", "theirs"), testsupport::fixture::file("etc/php.ini-default", "theirs"),
                   testsupport::fixture::file("bin/php", "php")}));
    qint64 lastBytes = 0;
    qint64 lastTotal = 0;
    kestu::archive::Options opt;
    // The test is for a part of the name, so it takes in etc/php.ini-default as well as
    // etc/php.ini, and two entries are skipped.
    opt.skip = [](const QString &name) { return name.contains("etc/php.ini"); };
    opt.byteProgress = [&](qint64 done, qint64 total, const QString &) {
        lastBytes = done;
        lastTotal = total;
    };
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target, opt);
    QVERIFY2(out.ok(), qPrintable(out.message()));
    QCOMPARE(readAll(target + "/etc/php.ini"), QByteArray("mine"));
    QVERIFY(!exists(target + "/etc/php.ini-default"));
    QCOMPARE(readAll(target + "/bin/php"), QByteArray("php"));
    QCOMPARE(out.skipped, qint64(2));
    QCOMPARE(out.bytes, qint64(3));
    // "theirs" twice and "php" make 6 + 6 + 3 = 15 bytes, though only the last 3 were written.
    // Counting the skipped ones lets progress reach the total.
    QCOMPARE(lastBytes, qint64(15));
    QCOMPARE(lastTotal, format == Zip ? qint64(15) : qint64(-1));
}

// Jobs on pool threads share nothing: the same archive unpacked into several targets at once.
void TestArchive::parallelJobs()
{
    QTemporaryDir tmp;
    const QString archivePath = tmp.path() + "/a.tgz";
    Entries entries;
    // Eight files in each of five folders, each with its own seed, so data that strayed from one
    // entry to another would show up in the comparison.
    for (int i = 0; i < 40; ++i)
        entries << testsupport::fixture::file(QString("d%1/f%2").arg(i % 5).arg(i), testsupport::fixture::noise(20000, quint32(i + 1)));
    QVERIFY(testsupport::fixture::writeTar(archivePath, entries, testsupport::fixture::Filter::Gzip));
    QVERIFY(testsupport::fixture::writeZip(tmp.path() + "/a.zip", entries));
    QList<QFuture<kestu::archive::Outcome>> jobs;
    // Four jobs read the zip and four the tar at the same time, each into a target of its own.
    for (int j = 0; j < 8; ++j) {
        const QString source = j % 2 ? archivePath : tmp.path() + "/a.zip";
        const QString target = tmp.path() + QString("/t%1").arg(j);
        // Captured by value, since source and target end with the loop step while the job may not
        // have started yet.
        jobs << QtConcurrent::run([source, target] { return kestu::archive::unpack(source, target); });
    }
    for (int j = 0; j < jobs.size(); ++j) {
        // result() waits for the job to finish, so its files are complete when they are read.
        const kestu::archive::Outcome out = jobs[j].result();
        QVERIFY2(out.ok(), qPrintable(out.message()));
        for (const Entry &e : entries)
            QCOMPARE(readAll(tmp.path() + QString("/t%1/").arg(j) + e.name), e.data);
    }
}

void TestArchive::unreadableArchive()
{
    QTemporaryDir tmp;
    // Both junk files begin with the right signature for their kind, so they are taken for
    // archives and must fail while being read.
    writeFile(tmp.path() + "/junk.zip", "PK\x03\x04 this is no archive");
    writeFile(tmp.path() + "/junk.tgz", "\x1f\x8b this is no archive either");
    for (const QString &name : {QString("junk.zip"), QString("junk.tgz"), QString("missing.tgz")}) {
        const kestu::archive::Outcome out = kestu::archive::unpack(tmp.path() + "/" + name, tmp.path() + "/t");
        QCOMPARE(int(out.status), int(kestu::archive::Status::Failed));
        // No entry was reached, so none may be named; the reason alone has to explain the failure.
        QVERIFY(out.entry.isEmpty());
        QVERIFY(!out.reason.isEmpty());
        // All three runs use the same target, so anything one of them left behind would also show
        // in the next.
        QVERIFY(QDir(tmp.path() + "/t").isEmpty());
        QCOMPARE(int(kestu::archive::check(tmp.path() + "/" + name).status), int(kestu::archive::Status::Failed));
    }
}

// A disk of the given free bytes beyond those kept free, for as long as the object lives.
struct SmallDisk {
    // freeAt gets the number of the look, counted from 0, and answers in bytes beyond the reserve;
    // a negative answer means that the reserve itself is already touched. The override holds a
    // pointer to this object, so it must stay where it is while set.
    explicit SmallDisk(std::function<qint64(int look)> freeAt)
    {
        kestu::setFreeSpaceOverride([this, freeAt](const QString &path) {
            lastPath = path;
            return kestu::kKeepFreeBytes + freeAt(looks++);
        });
    }
    // The override is process-wide. Left in place, it would call into an object that no longer
    // exists as soon as a later test asked for free space.
    ~SmallDisk() { kestu::setFreeSpaceOverride({}); }
    int looks = 0;
    QString lastPath;
};

void TestArchive::declaredSizeMustFit_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<qint64>("free");      // beyond the bytes kept free
    QTest::addColumn<bool>("skipBig");     // the caller leaves the big entry out
    QTest::addColumn<bool>("fits");
    // The large file alone needs 1 MiB, so 512 KiB is too little and 2 MiB leaves room for the
    // archive's own overhead. The tar formats are included because the size of the whole stream
    // can be told beforehand.
    for (Format f : {Zip, Tgz, Tar}) {
        QTest::addRow("%s too small", formatName(f)) << int(f) << qint64(512 * 1024) << false << false;
        QTest::addRow("%s room enough", formatName(f)) << int(f) << qint64(2 << 20) << false << true;
    }
    // What is left out needs no room.
    QTest::newRow("zip too small for an entry left out") << int(Zip) << qint64(512 * 1024) << true << true;
}

// The sizes an archive declares are held against the free space before anything is written.
void TestArchive::declaredSizeMustFit()
{
    QFETCH(int, format);
    QFETCH(qint64, free);
    QFETCH(bool, skipBig);
    QFETCH(bool, fits);
    QTemporaryDir tmp;
    // Neither t nor inner exists yet, which lets the test show that a refused job made no folder
    // at all.
    const QString target = tmp.path() + "/t/inner";
    const QString archivePath = tmp.path() + "/a";
    const QByteArray big = testsupport::fixture::noise(1 << 20, 3);
    QVERIFY(build(Format(format), archivePath, {testsupport::fixture::file("small.txt", "small"), testsupport::fixture::file("big.bin", big)}));
    if (format != Zip) {
        // The gzip trailer and the plain tar's size both tell the size of the tar stream.
        const qint64 declared = kestu::archive::tarDeclaredSize(archivePath);
        // The stream holds headers and padding besides the data, so it must be larger than 1048576
        // bytes, but by less than 64 KiB.
        QVERIFY2(declared > big.size() && declared < big.size() + 64 * 1024, qPrintable(QString::number(declared)));
    }
    SmallDisk disk([free](int) { return free; });
    kestu::archive::Options opt;
    if (skipBig)
        opt.skip = [](const QString &name) { return name == "big.bin"; };
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target, opt);
    if (fits) {
        QVERIFY2(out.ok(), qPrintable(out.message()));
        QCOMPARE(readAll(target + "/small.txt"), QByteArray("small"));
        QCOMPARE(exists(target + "/big.bin"), !skipBig);
        return;
    }
    QCOMPARE(int(out.status), int(kestu::archive::Status::Failed));
    // The refusal concerns the archive as a whole, so no entry is to blame.
    QVERIFY(out.entry.isEmpty());
    QVERIFY2(out.reason.startsWith("No space left on device (needs "), qPrintable(out.reason));
    QVERIFY(!exists(tmp.path() + "/t"));  // not even the target folder
    // The free space was asked for by the target's own path, even though that folder does not
    // exist yet.
    QCOMPARE(disk.lastPath, target);
}

void TestArchive::diskFillsMidway_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("zip") << int(Zip);
    QTest::newRow("tgz") << int(Tgz);
}

// The disk fills while an entry is written: the job stops with the system's text for it, and
// the entry's half file goes.
void TestArchive::diskFillsMidway()
{
    QFETCH(int, format);
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/t";
    const QString archivePath = tmp.path() + "/a";
    // Three times the amount after which the space is looked at again, so a look is sure to fall
    // inside this entry.
    const QByteArray big(3 * int(kestu::kSpaceCheckBytes), 'z');
    QVERIFY(build(Format(format), archivePath, {testsupport::fixture::file("first.txt", "first"), testsupport::fixture::file("big.bin", big)}));
    // Room at the start, none at the next look.
    SmallDisk disk([](int look) { return look == 0 ? qint64(1) << 30 : -1; });
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target);
    QCOMPARE(int(out.status), int(kestu::archive::Status::Failed));
    QCOMPARE(out.entry, QString("big.bin"));
    QCOMPARE(out.reason, QString("No space left on device"));
    // One look before the job and one within big.bin. The second stops the job, so there is no
    // third.
    QCOMPARE(disk.looks, 2);
    QCOMPARE(readAll(target + "/first.txt"), QByteArray("first"));
    QVERIFY(!exists(target + "/big.bin"));
}

void TestArchive::failedWriteSaysWhy_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("zip") << int(Zip);
    QTest::newRow("tgz") << int(Tgz);
}

// A write that fails part-way (here a file size limit) fails the job with the system's reason
// and removes the half file; the tar writer's own report of it is only a warning.
void TestArchive::failedWriteSaysWhy()
{
    QFETCH(int, format);
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/t";
    const QString archivePath = tmp.path() + "/a";
    // The archive has to be finished before the limit is lowered, since the limit holds for every
    // file this process writes.
    QVERIFY(build(Format(format), archivePath,
                  {testsupport::fixture::file("first.txt", "first"), testsupport::fixture::file("big.bin", testsupport::fixture::noise(3 << 20, 5)),
                   testsupport::fixture::file("after.txt", "after")}));
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with EFBIG, the error this test is about.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit drops, to 1 MiB against the 3 MiB of big.bin. The hard limit keeps its
    // value, so the process may raise the soft one again without special rights.
    small.rlim_cur = 1 << 20;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target);
    // Put back before the first check: a failed check returns at once and would leave the limit on
    // for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(int(out.status), int(kestu::archive::Status::Failed));
    QCOMPARE(out.entry, QString("big.bin"));
    QVERIFY2(out.reason.startsWith("cannot write the file: "), qPrintable(out.reason));
    // The reason must end in the system's own text for EFBIG, so the error number has to survive
    // until the message is made.
    QVERIFY2(out.reason.endsWith(qt_error_string(EFBIG)), qPrintable(out.reason));
    QVERIFY(!exists(target + "/big.bin"));
    QVERIFY(!exists(target + "/after.txt"));
}

// Every entry below target with its type, mode, time and content: what an unpack made.
QStringList madeTree(const QString &target)
{
    QStringList out;
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        // The mode is written in octal with its file type bits, so a folder and a file of the same
        // name differ. The target's own path is cut off, which makes trees from two targets
        // comparable.
        QString line = p.mid(target.size()) + QString(" %1").arg(modeOf(p), 0, 8);
        // A link is recorded by its destination alone. Times are taken for files only, and their
        // content as a hash of the whole file, unlike the short prefix in snapshot().
        if (fi.isSymLink())
            line += " -> " + fi.symLinkTarget().mid(target.size());
        else if (fi.isFile())
            line += QString(" %1 ").arg(fi.lastModified().toSecsSinceEpoch())
                    + QString::fromLatin1(QCryptographicHash::hash(readAll(p), QCryptographicHash::Sha1).toHex());
        out << line;
    }
    out.sort();
    return out;
}

// Filled on threads of their own, the files come out as on the caller's thread alone, and a
// corrupt entry among many still fails the job by its name.
void TestArchive::fillThreadsGiveTheSameTree()
{
    QTemporaryDir tmp;
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    Entries entries;
    // Six entries come before the numbered files, so file i stands at index 6 + i; the second half
    // of the test counts on that.
    entries << testsupport::fixture::dir("bin", 0755) << testsupport::fixture::file("bin/tool", "#!/bin/sh\n", 0750)
            << testsupport::fixture::dir("ro", 0555) << testsupport::fixture::file("ro/inside.txt", "in")
            << testsupport::fixture::file("lib/libx.so.1", "elf") << testsupport::fixture::symlink("lib/libx.so", "libx.so.1");
    for (int i = 0; i < 40; ++i) {
        // Varies what could go wrong among threads: two of three files are noise of different
        // lengths, the others one repeated letter; modes alternate between 0600 and 0644; every
        // fourth file is stored uncompressed.
        Entry e = testsupport::fixture::file(QString("share/d%1/f%2.bin").arg(i % 7).arg(i),
                                i % 3 ? testsupport::fixture::noise(20000 + 997 * i, quint32(i + 1)) : QByteArray(5000 + i, 'a' + i % 26),
                                0600 + (i % 2) * 0044, i % 4 == 0);
        e.mtime = 1400000000 + i;
        entries << e;
    }
    const QString archivePath = base + "/a.zip";
    QVERIFY(build(Zip, archivePath, entries));

    QStringList trees;
    // The run with one thread is the reference that the run with four is compared with.
    for (int threads : {1, 4}) {
        const QString target = base + QString("/t%1").arg(threads);
        qint64 progressCalls = 0, lastDone = 0;
        kestu::archive::Options opt;
        opt.fillThreads = threads;
        opt.progress = [&](qint64 done, qint64, const QString &) {
            ++progressCalls;
            lastDone = done;
        };
        const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, target, opt);
        QVERIFY2(out.ok(), qPrintable(out.message()));
        QCOMPARE(out.entries, qint64(entries.size()));
        // Progress comes once for each entry, folders and links included, however many threads
        // fill the files, and the last call has to report the full count.
        QCOMPARE(progressCalls, qint64(entries.size()));
        QCOMPARE(lastDone, qint64(entries.size()));
        trees << madeTree(target).join('\n');
        ::chmod(QFile::encodeName(target + "/ro").constData(), 0755); // so the temporary folder can go
    }
    // Compared as one text, so a single differing mode, time, link or content hash fails the test.
    QCOMPARE(trees[1], trees[0]);

    // A stored entry's data patched: its CRC no longer matches.
    const QByteArray payload = testsupport::fixture::noise(20000 + 997 * 22, 23);
    // Rebuilds the content of file 22, 41934 bytes from seed 23, and makes sure the index still
    // means that file before the archive is changed.
    QVERIFY(entries[6 + 22].data == payload);
    // 22 is no multiple of 4, so the loop left this file compressed. It must be stored for its
    // bytes to be found in the archive as they are.
    entries[6 + 22].stored = true;
    QVERIFY(build(Zip, archivePath, entries));
    rewrite(archivePath, [&payload](QByteArray &z) {
        const int at = z.indexOf(payload.mid(9000, 64));
        QVERIFY(at > 0);
        // One bit changes at offset 9000 of the file's data, while all lengths stay as declared.
        z[at] = char(z[at] ^ 0x01);
    });
    kestu::archive::Options opt;
    opt.fillThreads = 4;
    const kestu::archive::Outcome out = kestu::archive::unpack(archivePath, base + "/bad", opt);
    QCOMPARE(int(out.status), int(kestu::archive::Status::Failed));
    // 22 % 7 is 1, hence the folder d1. The failure may arise on any of the four threads and still
    // has to come back with the right name.
    QCOMPARE(out.entry, QString("share/d1/f22.bin"));
    QVERIFY2(out.reason.contains("CRC"), qPrintable(out.reason));
    QVERIFY(!exists(base + "/bad/share/d1/f22.bin"));
    ::chmod(QFile::encodeName(base + "/bad/ro").constData(), 0755);
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestArchive)
#include "test_archive.moc"
