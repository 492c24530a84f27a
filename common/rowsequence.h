#pragma once
#include <QObject>
#include <QVector>

#include <functional>

namespace kestu {

// A loop over the rows run as steps on the event loop: each step acts, then the next comes
// after the step's gap on a single-shot timer, so the loop never waits in a nested event
// loop. Once dropped (its rows were rebuilt), the steps left never run; the end still runs,
// at the point the next step would have come, since it says what the loop leaves behind.
// It deletes itself after the end.
class RowSequence : public QObject
{
    Q_OBJECT
public:
    explicit RowSequence(QObject *owner);
    // The act, then a pause of gapMs before what follows it.
    void add(std::function<void()> act, int gapMs);
    // The act, then the pause it returns: what it did decides how long to wait.
    void addPaced(std::function<int()> act);
    // Runs the first step at once; the end comes after the last step's gap.
    void start(std::function<void()> end);
    void drop();
    bool ended() const { return over; }
    // Whether a rebuild of the rows cut the steps short (read it in the end).
    bool wasDropped() const { return dropped; }

signals:
    void finished();

private:
    struct Step {
        std::function<int()> act;  // returns the gap after it
    };
    void runNext();
    void finish();

    QVector<Step> steps;
    int next = 0;
    bool dropped = false;
    bool over = false;
    std::function<void()> end;
};

}  // namespace kestu
