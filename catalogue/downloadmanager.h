#pragma once
// The program's update check: asks the product web service whether a newer program
// version exists and shows the footer's update or blog button accordingly.
#include <QNetworkAccessManager>
#include <QObject>

namespace Ui { class Kestu; }
class Kestu;

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    DownloadManager();

    static bool visible;           // no update offered: blog button shows
    static bool visible_button_4;  // update offered: update button shows

    // The window whose wait the check ends (the start-up sequence's window).
    static Kestu *window;

public slots:
    void execute_v2(QString automatic);
    static void setMainUI(Ui::Kestu *ui);

private:
    void handleAnswer(QNetworkReply *reply, bool automatic);
    QNetworkAccessManager manager;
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
