#pragma once
// The program's update check: asks the product web service whether a newer program
// version exists and shows the footer's update or blog button accordingly.
#include <QObject>
#include <QPointer>

namespace Ui { class Kestu; }
class Kestu;
class Download;

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    DownloadManager();

    static bool visible;           // no update offered: blog button shows
    static bool visible_button_4;  // update offered: update button shows

    // The window whose pending job this check is (the start-up check only). A check
    // started from the footer ends nobody's job, so it cannot end another download's wait.
    QPointer<Kestu> jobOwner;

public slots:
    void execute_v2(QString automatic);
    static void setMainUI(Ui::Kestu *ui);

private:
    void handleAnswer(bool automatic);
    Download *download = nullptr;
};

namespace kestu {
struct UpdateAnswer {
    bool offered = false;  // a newer version is offered
    QString version, link, message;
};
// Reads the update service's answer: JSON with "version" above ours means an offer;
// anything else (the up-to-date text, an older or equal version) means none.
UpdateAnswer parseUpdateAnswer(const QByteArray &body);
}  // namespace kestu
