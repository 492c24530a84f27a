// The log sink and the main window's pane that listens to it: what is kept while nobody
// listens, and lines that come from other threads.
#include "common/log.h"
#include "kestu.h"
#include "waitfor.h"

#include <QTextEdit>
#include <QThread>
#include <QtTest>

class LogTest : public QObject
{
    Q_OBJECT
private slots:
    void logToleratesMissingPane();
    void logSinkKeepsWhatWasLogged_data();
    void logSinkKeepsWhatWasLogged();
    void logKeepsAtMostFiveHundredLinesBeforeThePane();
    void poolLineArrivesOnTheGuiThread();
};

void LogTest::logToleratesMissingPane()
{
    Kestu::te = nullptr;
    kestu::log("nothing to write to");  // must not crash
    QTextEdit pane;
    Kestu::te = &pane;
    kestu::log("hello");
    QCOMPARE(pane.toPlainText(), QString("hello"));
    Kestu::te = nullptr;
}

// Columns: whether a pane listens, whether the line comes from a pool thread.
void LogTest::logSinkKeepsWhatWasLogged_data()
{
    QTest::addColumn<bool>("withPane");
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("no pane") << false << false;
    QTest::newRow("no pane, from a worker") << false << true;
    QTest::newRow("pane") << true << false;
    QTest::newRow("pane, from a worker") << true << true;
}

void LogTest::logSinkKeepsWhatWasLogged()
{
    QFETCH(bool, withPane);
    QFETCH(bool, fromWorker);
    kestu::LogSink *sink = kestu::LogSink::instance();
    QTextEdit pane;
    Kestu::te = &pane;
    kestu::showPendingLog();  // lines left by earlier cases
    pane.clear();
    sink->clearText();
    Kestu::te = withPane ? &pane : nullptr;
    const QString line = QStringLiteral("<b>kept</b> line");
    if (fromWorker) {
        testsupport::waitfor::onPool([line] { kestu::log(line); });
        QTRY_COMPARE(sink->text(), line);
    } else {
        kestu::log(line);
        QCOMPARE(sink->text(), line);
    }
    kestu::log(QStringLiteral("second"));
    QCOMPARE(sink->text(), line + QStringLiteral("\nsecond"));
    QCOMPARE(pane.toPlainText(), withPane ? line + QStringLiteral("\nsecond") : QString());
    Kestu::te = nullptr;
    kestu::showPendingLog();  // nobody listens: the kept lines stay kept
    Kestu::te = &pane;
    kestu::showPendingLog();
    QCOMPARE(pane.toPlainText(), line + QStringLiteral("\nsecond"));
    Kestu::te = nullptr;
    sink->clearText();
    QCOMPARE(sink->text(), QString());
}

void LogTest::logKeepsAtMostFiveHundredLinesBeforeThePane()
{
    QTextEdit pane;
    Kestu::te = &pane;
    kestu::showPendingLog();  // lines left by earlier tests
    Kestu::te = nullptr;
    for (int i = 0; i < 600; ++i)
        kestu::log(QString::number(i));
    pane.clear();
    Kestu::te = &pane;
    kestu::showPendingLog();
    const QStringList shown = pane.toPlainText().split('\n');
    QCOMPARE(shown.size(), 500);
    QCOMPARE(shown.first(), QString("0"));
    QCOMPARE(shown.last(), QString("499"));
    kestu::log("after");
    QVERIFY(pane.toPlainText().endsWith("499\nafter"));
    Kestu::te = nullptr;
}

// A listener without a context object runs on the thread that emits, so it sees where a
// line from a pool task is handed out: on the GUI thread, where the pane and the kept lines live.
void LogTest::poolLineArrivesOnTheGuiThread()
{
    const QString line = QStringLiteral("from a pool thread");
    QList<QThread *> arrivedOn;
    const QMetaObject::Connection listener =
        connect(kestu::LogSink::instance(), &kestu::LogSink::line, [&](const QString &text) {
            if (text == line)
                arrivedOn << QThread::currentThread();
        });
    QThread *poolThread = nullptr;
    testsupport::waitfor::onPool([&] {
        poolThread = QThread::currentThread();
        kestu::log(line);
    });
    QVERIFY(poolThread != QCoreApplication::instance()->thread());
    QTRY_COMPARE(arrivedOn.size(), 1);
    QCOMPARE(arrivedOn.first(), QCoreApplication::instance()->thread());
    disconnect(listener);
    kestu::LogSink::instance()->clearText();
}

QTEST_MAIN(LogTest)
#include "test_log.moc"
