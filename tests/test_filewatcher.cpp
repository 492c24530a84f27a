// The panel's file watchers: a notice the event loop reports after a nested loop has
// already taken it must not freeze the panel.
#include "platform/platform.h"
#include "waitfor.h"

#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
void blockedRead(int)
{
    static const char text[] = "FAIL: a file watcher's read blocked with no notice queued\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(1);
}

// What a stale wake-up does: the engine is told its descriptor is readable while nothing
// is queued (the notices went to a nested loop in the same pass).
void wakeWithNothingQueued(QFileSystemWatcher *watcher)
{
    const QList<QSocketNotifier *> notifiers = watcher->findChildren<QSocketNotifier *>();
    QVERIFY(!notifiers.isEmpty());
    std::signal(SIGALRM, blockedRead);
    alarm(10);
    for (QSocketNotifier *n : notifiers) {
        QEvent wake(QEvent::SockAct);
        QCoreApplication::sendEvent(n, &wake);
    }
    alarm(0);
}
}  // namespace

class FileWatcherTest : public QObject
{
    Q_OBJECT
private slots:
    void staleWakeUpReturnsAndLaterChangesArrive();
    void everyWatcherComesFromTheFactory();
};

void FileWatcherTest::staleWakeUpReturnsAndLaterChangesArrive()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("watched");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Two watchers, as the panel has (registry and configuration): each one's engine.
    const std::unique_ptr<QFileSystemWatcher> first(kestu::platform::newFileWatcher({file}));
    const std::unique_ptr<QFileSystemWatcher> second(kestu::platform::newFileWatcher({dir.path()}));
    QSignalSpy fileChanges(first.get(), &QFileSystemWatcher::fileChanged);
    QSignalSpy folderChanges(second.get(), &QFileSystemWatcher::directoryChanged);

    wakeWithNothingQueued(first.get());
    wakeWithNothingQueued(second.get());
    QVERIFY(fileChanges.isEmpty());

    // The watchers still report what happens next.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write("x");
    f.close();
    QFile(dir.filePath("new")).open(QIODevice::WriteOnly);
    QVERIFY2(fileChanges.wait(5000) || !fileChanges.isEmpty(), "waited 5 s for the watched file's change");
    QVERIFY2(!folderChanges.isEmpty() || folderChanges.wait(5000), "waited 5 s for the watched folder's change");
}

// A watcher made any other way would bring the freeze back.
void FileWatcherTest::everyWatcherComesFromTheFactory()
{
    const QRegularExpression made(QStringLiteral("new\\s+QFileSystemWatcher\\b|\\bQFileSystemWatcher\\s+\\w+\\s*[({;]"));
    QStringList found;
    const QString source = QStringLiteral(KESTU_SOURCE_DIR);
    for (const char *folder : {"common", "services", "window", "config", "catalogue", "appsmanager", "main", "tests"}) {
        QDirIterator it(source + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("/test_filewatcher.cpp")))
                continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            int line = 0;
            while (!f.atEnd()) {
                ++line;
                if (made.match(QString::fromUtf8(f.readLine())).hasMatch())
                    found << QStringLiteral("%1:%2").arg(path.mid(source.size() + 1)).arg(line);
            }
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable("made without platform::newFileWatcher: " + found.join(", ")));
}

QTEST_MAIN(FileWatcherTest)
#include "test_filewatcher.moc"
