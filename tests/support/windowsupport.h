#pragma once
// What the tests of windows share besides testsupport.h: boxes answered instead of run. A
// test that links this support also has the windows' compiled-in images.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;

namespace testsupport {

// Records every box and dialog that would run modally and answers it.
struct BoxRecord {
    QString title, text, className;
};
class Boxes
{
public:
    Boxes();  // answers every box with its escape/default: nothing is pressed
    ~Boxes();
    // Next boxes are answered by pressing the button with this text (one per box, in order).
    void queue(const QString &buttonText);
    // Dialogs that are not message boxes go to this function.
    std::function<int(QDialog *)> dialogHandler;
    QList<BoxRecord> seen;
    QStringList answers;
};

}  // namespace testsupport
