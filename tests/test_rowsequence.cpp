// A loop over the rows as steps: the order, the gaps, a drop while an act serves events or
// during a gap, and an owner that goes inside an act.
#include "common/rowsequence.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

class RowSequenceTest : public QObject
{
    Q_OBJECT
private slots:
    void stepsThenEndWithTheirGaps();
    void dropCutsTheStepsLeft_data();
    void dropCutsTheStepsLeft();
    void ownerGoneInsideAnAct();
};

void RowSequenceTest::stepsThenEndWithTheirGaps()
{
    QObject owner;
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    auto *s = new kestu::RowSequence(&owner);
    QPointer<kestu::RowSequence> alive(s);
    QSignalSpy finished(s, &kestu::RowSequence::finished);
    s->add([&]() { seen << "a"; }, 60);
    // A paced act decides its own gap.
    s->addPaced([&]() {
        seen << QString("b after %1").arg(clock.elapsed() >= 60 ? "the gap" : "no gap");
        return 60;
    });
    s->start([&]() {
        seen << QString("end after %1").arg(clock.elapsed() >= 120 ? "both gaps" : "less");
        seen << (s->wasDropped() ? "dropped" : "whole");
    });
    QCOMPARE(seen, QStringList{"a"});  // the first act at once, nothing nested after it
    QVERIFY(!s->ended());
    QVERIFY2(finished.wait(5000), "the sequence's end did not come within 5 s");
    QCOMPARE(seen, (QStringList{"a", "b after the gap", "end after both gaps", "whole"}));
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the ended sequence was not deleted", 2000);

    // No steps: the end at once.
    bool ended = false;
    (new kestu::RowSequence(&owner))->start([&]() { ended = true; });
    QVERIFY(ended);
}

void RowSequenceTest::dropCutsTheStepsLeft_data()
{
    QTest::addColumn<bool>("inAct");  // dropped while the first act serves events, else in its gap
    QTest::newRow("inside an act") << true;
    QTest::newRow("in a gap") << false;
}

void RowSequenceTest::dropCutsTheStepsLeft()
{
    QFETCH(bool, inAct);
    QObject owner;
    QStringList seen;
    auto *s = new kestu::RowSequence(&owner);
    QSignalSpy finished(s, &kestu::RowSequence::finished);
    s->add(
        [&]() {
            seen << "a";
            if (inAct) {
                // An act that serves events, as a start's poll does: the drop comes in them.
                QEventLoop events;
                QTimer::singleShot(0, s, [&]() {
                    s->drop();
                    events.quit();
                });
                events.exec();
            }
        },
        inAct ? 0 : 200);
    s->add([&]() { seen << "b"; }, 0);
    s->start([&]() { seen << (s->wasDropped() ? "end, dropped" : "end"); });
    if (!inAct)
        s->drop();
    QVERIFY2(finished.count() == 1 || finished.wait(5000), "the dropped sequence's end did not come within 5 s");
    QCOMPARE(seen, (QStringList{"a", "end, dropped"}));
}

void RowSequenceTest::ownerGoneInsideAnAct()
{
    auto *owner = new QObject;
    QStringList seen;
    auto *s = new kestu::RowSequence(owner);
    s->add([&]() { delete owner; seen << "a"; }, 0);
    s->add([&]() { seen << "b"; }, 0);
    s->start([&]() { seen << "end"; });
    QCOMPARE(seen, QStringList{"a"});
}

QTEST_MAIN(RowSequenceTest)
#include "test_rowsequence.moc"
