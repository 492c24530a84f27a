// The port-conflict check: the Listen scanner, the error-text test, and the boxes shown
// for a start process's error output.
#include "widgets/modal.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/portcheck.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

using testsupport::app;

// Every test gets a new temporary root and a new box recorder from init(). The pure text functions
// are tested first with data rows. After them come tests that drive a whole window: start commands
// print bind errors, and the resulting boxes are read from the recorder or from a handler of the
// test's own. The last test uses a real message box.
class PortCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listenPort_data();
    void listenPort();
    void onlyWebServerFilesAreRead();
    void conflicts_data();
    void conflicts();
    void errorOutputText();
    void startErrorReason_data();
    void startErrorReason();
    void failedStartLogsTheTakenPort_data();
    void failedStartLogsTheTakenPort();
    void startErrorOutputShowsBox();
    void oneBoxPerPortNeverStacked();
    void openBoxHoldsNothingUp();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;

    // Descriptor and registry go to disk before the window is built, so that start-up finds them.
    // The caller owns the returned window. A test that needs its own start command can't use this
    // helper, because it would overwrite info.json with a descriptor that has no commands.
    Kestu *makeWindow()
    {
        root->writeJson("/packages/web/info.json", {{"type", "service"}});
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
        root->offline();
        auto *w = testsupport::startUp(new Kestu);
        Kestu::pwd = "pw";
        return w;
    }
    void writePorts(const QString &mainPort, const QString &sslPort)
    {
        root->write("/apps/apache/kestu/httpd.conf", ("ServerRoot x\nListen " + mainPort + "\n").toUtf8());
        root->write("/apps/apache/etc/extra/httpd-ssl.conf", ("Listen " + sslPort + "\n").toUtf8());
    }
};

void PortCheckTest::init()
{
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // files or boxes left by another.
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
}

void PortCheckTest::cleanup()
{
    // Released in the reverse order of init(). This also runs after a failed test, and it does no
    // harm where a test has already reset the recorder itself.
    boxes.reset();
    root.reset();
}

void PortCheckTest::listenPort_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("port");
    QTest::newRow("single") << QByteArray("Listen 80\n") << "80";
    QTest::newRow("indented") << QByteArray("<IfModule ssl>\n    Listen 443\n</IfModule>\n") << "443";
    // A later Listen replaces an earlier one, so 80 followed by 8080 gives 8080.
    QTest::newRow("last wins") << QByteArray("Listen 80\nListen 8080\n") << "8080";
    // The scanner returns the value as written, address included. Reducing it to the bare port is
    // left to conflictingPorts().
    QTest::newRow("address form") << QByteArray("Listen 127.0.0.1:8080\n") << "127.0.0.1:8080";
    QTest::newRow("commented ahead") << QByteArray("# Listen 81\nListen 80\n") << "80";
    QTest::newRow("commented after") << QByteArray("Listen 80\n  # Listen 81\n#Listen 82\n") << "80";
    QTest::newRow("only commented") << QByteArray("#Listen 81\n") << "";
    QTest::newRow("tabs and CRLF") << QByteArray("\tListen\t8443\r\n") << "8443";
    // The value ends at the first white space, so the protocol word is not part of it.
    QTest::newRow("protocol after port") << QByteArray("Listen 443 https\n") << "443";
    QTest::newRow("no digit") << QByteArray("Listen http\n") << "";
    // Listen has to be the first word of its line. Here it stands in the middle of another
    // directive, and the digits after it must not be taken for a port.
    QTest::newRow("other directive") << QByteArray("ServerName localhost:80\nProxyPass /x Listen 9\n") << "";
    QTest::newRow("lower case") << QByteArray("listen 80\n") << "";
    QTest::newRow("no final newline") << QByteArray("Listen 8081") << "8081";
    QTest::newRow("empty") << QByteArray() << "";
}

void PortCheckTest::listenPort()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, port);
    root->write("/apps/apache/kestu/httpd.conf", conf);
    QCOMPARE(Kestu::checkport(root->file("/apps/apache/kestu/httpd.conf")), port);
}

void PortCheckTest::onlyWebServerFilesAreRead()
{
    root->write("/apps/apache/kestu/other.conf", "Listen 80\n");
    // The file holds a valid Listen line, so the empty result comes from the file's name. An empty
    // and a null QString compare equal, so either one passes here.
    QCOMPARE(Kestu::checkport(root->file("/apps/apache/kestu/other.conf")), QString());
    root->write("/apps/apache/etc/extra/httpd-ssl.conf", "Listen 443\n");
    QCOMPARE(Kestu::checkport(root->file("/apps/apache/etc/extra/httpd-ssl.conf")), QString("443"));
    QCOMPARE(Kestu::checkport(root->file("/apps/apache/kestu/httpd.conf")), QString());  // missing
}

void PortCheckTest::conflicts_data()
{
    // mainPort and sslPort have the form that checkport() returns, address included or empty. The
    // expected list names the main port before the ssl port.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("mainPort");
    QTest::addColumn<QString>("sslPort");
    QTest::addColumn<QStringList>("ports");
    // Ends in the colon, so a row only appends its port, and a newline where more text follows.
    const QString bind = "(98)Address already in use: AH00072: make_sock: could not bind to address 0.0.0.0:";
    QTest::newRow("main port") << bind + "80\n" << "80" << "443" << QStringList{"80"};
    QTest::newRow("ssl port") << bind + "443\n" << "80" << "443" << QStringList{"443"};
    QTest::newRow("both ports") << bind + "80\n" + bind + "443\n" << "80" << "443" << QStringList{"80", "443"};
    // One port named by both files is reported once, otherwise the user would get two equal boxes.
    QTest::newRow("same port in both files") << bind + "8080\n" << "8080" << "8080" << QStringList{"8080"};
    // Ports are compared as whole numbers. 80 is the beginning of 8080, so a plain text search
    // would report the wrong port.
    QTest::newRow("8080 is not 80") << bind + "8080\n" << "80" << "443" << QStringList();
    // The text ends right after 443, and both configured ports, 44 and 4, are beginnings of it.
    // Neither may match.
    QTest::newRow("443 is not 44") << bind + "443" << "44" << "4" << QStringList();
    // The search has to go on after rejecting 8080, because the second message names port 80
    // itself.
    QTest::newRow("whole after a longer one") << bind + "8080\n" + bind + "80" << "80" << "443" << QStringList{"80"};
    QTest::newRow("port at end of text") << bind + "80" << "80" << "" << QStringList{"80"};
    // The server names the address it tried; the port is what counts.
    QTest::newRow("any IPv6 address") << "could not bind to address [::]:80\n" << "80" << "443" << QStringList{"80"};
    QTest::newRow("IPv6 loopback") << "make_sock: could not bind to address [::1]:443\n" << "80" << "443"
                                   << QStringList{"443"};
    QTest::newRow("IPv4 loopback") << "make_sock: could not bind to address 127.0.0.1:8080\nno listening sockets"
                                   << "127.0.0.1:8080" << "" << QStringList{"8080"};
    QTest::newRow("other loopback") << "could not bind to address 127.0.1.1:80" << "80" << "" << QStringList{"80"};
    // Two messages about port 80 give one entry. The ssl value [::]:443 is reduced to 443, which
    // the text does not name.
    QTest::newRow("v6 and v4 of one port") << "could not bind to address [::]:80\n" + bind + "80\n" << "80"
                                           << "[::]:443" << QStringList{"80"};
    QTest::newRow("ssl in address form") << bind + "443\n" << "80" << "[::]:443" << QStringList{"443"};
    QTest::newRow("loopback 8080 is not 80") << "could not bind to address 127.0.0.1:8080" << "80" << ""
                                             << QStringList();
    QTest::newRow("no message") << "AH00558: Could not reliably determine the server's name\n" << "80" << "443"
                                << QStringList();
    // With no configured port, an empty value must not match the empty space after the colon.
    QTest::newRow("no ports found") << bind + "\n" << "" << "" << QStringList();
    // Configuration and message name different addresses. The result is still 8080, because the
    // address takes no part in the comparison.
    QTest::newRow("listen address, bind on all") << bind + "8080\n" << "127.0.0.1:8080" << "" << QStringList{"8080"};
    QTest::newRow("case matters") << "Could Not Bind To Address 0.0.0.0:80" << "80" << "" << QStringList();
}

void PortCheckTest::conflicts()
{
    QFETCH(QString, error);
    QFETCH(QString, mainPort);
    QFETCH(QString, sslPort);
    QFETCH(QStringList, ports);
    QCOMPARE(kestu::conflictingPorts(error, mainPort, sslPort), ports);
}

void PortCheckTest::errorOutputText()
{
    // The explicit size of 22 is needed because a QByteArray made from a plain literal would stop
    // at the NUL. The bytes are 16 of text, the NUL and 5 of "after". The function decodes UTF-8
    // and cuts at the NUL, which leaves the first 16 bytes.
    QCOMPARE(kestu::errorOutputText(QByteArray("caf\xc3\xa9 0.0.0.0:80\0after", 22)), QString::fromUtf8("café 0.0.0.0:80"));
    QCOMPARE(kestu::errorOutputText("plain"), QString("plain"));
}

void PortCheckTest::startErrorReason_data()
{
    // "kept" is the reason held from earlier chunks, "output" is the new chunk and "reason" is
    // what must be held next. A make_sock line ranks above a bare in-use line, and that ranks
    // above any other text.
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    const QString v6 = "(98)Address already in use: AH00072: make_sock: could not bind to address [::]:8080";
    const QString v4 = "(98)Address already in use: AH00072: make_sock: could not bind to address 0.0.0.0:8080";
    const QString tail = "no listening sockets available, shutting down\nAH00015: Unable to open logs\n";
    // Of two bind lines in one chunk the later one is kept, here the IPv4 line. The lines about
    // logs after it don't displace it.
    QTest::newRow("taken port, then the logs") << "" << v6 + "\n" + v4 + "\n" + tail << v4;
    QTest::newRow("bind line in an earlier chunk") << v4 << tail << v4;
    QTest::newRow("bare in-use line") << "" << "bind: Address already in use\nAH00015: Unable to open logs" << "bind: Address already in use";
    QTest::newRow("make_sock beats bare in-use") << "bind: Address already in use" << v4 + "\n" << v4;
    QTest::newRow("bare in-use keeps make_sock") << v4 << "Address already in use\n" << v4;
    // Without a bind failure the last line that holds text counts. The blank lines at the end are
    // passed over.
    QTest::newRow("no bind failure: last line") << "" << "checking\nbad.conf line 3: unknown directive\n\n" << "bad.conf line 3: unknown directive";
    QTest::newRow("newer plain line replaces plain") << "first try" << "second try\n" << "second try";
    // A chunk of nothing but white space must not wipe out the reason already held.
    QTest::newRow("nothing new keeps the line") << "first try" << "\n  \n" << "first try";
    QTest::newRow("CRLF trimmed") << "" << v4 + "\r\nAH00015: Unable to open logs\r\n" << v4;
    QTest::newRow("nothing at all") << "" << "" << "";
}

void PortCheckTest::startErrorReason()
{
    QFETCH(QString, kept);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QCOMPARE(kestu::startErrorReason(kept, output), reason);
}

void PortCheckTest::failedStartLogsTheTakenPort_data()
{
    // "listen" goes into httpd.conf and "address" into the server's message. All three rows must
    // lead to the same box text, which names port 8081 without an address.
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("address");
    QTest::newRow("all interfaces") << "8081" << "0.0.0.0";
    QTest::newRow("loopback only") << "127.0.0.1:8081" << "127.0.0.1";
    QTest::newRow("IPv6") << "[::]:8081" << "[::]";
}

void PortCheckTest::failedStartLogsTheTakenPort()
{
    QFETCH(QString, listen);
    QFETCH(QString, address);
    // The web server names the taken port, then fails on its logs in a later chunk, and exits.
    writePorts(listen, "8443");
    testsupport::StandInProcesses procs(root->file("/state"));
    const QString bind = "(98)Address already in use: AH00072: make_sock: could not bind to address " + address + ":8081";
    root->writeJson("/packages/web/info.json",
                    {{"type", "service"}, {"process", QJsonArray{"webd"}},
                     {"commands", QJsonObject{{"mac", "echo '" + bind + "' >&2; sleep 0.1; "
                                                      "echo 'AH00015: Unable to open logs' >&2; exit 1"}}}});
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
    root->offline();
    QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));
    kestu::timing::pollRounds = 100000;
    // Start-up may already have logged text or shown boxes. The checks below compare the whole log
    // and the exact number of boxes, so both start empty.
    w->ui->textEdit->clear();
    boxes->seen.clear();
    w->appStart(0, "Started");
    // Set back before the first check, because a failing QCOMPARE leaves the function at once.
    kestu::timing::pollRounds = 151;
    // The log gives the bind line although the line about the logs came later, as
    // startErrorReason() ranks it higher.
    QCOMPARE(w->ui->textEdit->toPlainText(), "Web Server could not be started: " + bind);
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].text, QString("Web Server port:8081 is being used by another application."));
}

void PortCheckTest::startErrorOutputShowsBox()
{
    writePorts("8081", "8443");
    QScopedPointer<Kestu> w(makeWindow());
    w->connectPortCheck(0);
    w->connectPortCheck(7);  // no such process: nothing
    boxes->seen.clear();
    // Output the check has no port for, then the conflict on the main port.
    QProcess *p = w->startProcesses[0];
    // 80810 begins with 8081 but is another port, so the first line must show no box. The pause
    // separates the chunks, and the last one keeps the process alive for a moment after its
    // output.
    p->start("bash", {"-c", "echo 'could not bind to address 0.0.0.0:80810' >&2; sleep 0.1;"
                            " echo 'could not bind to address 0.0.0.0:8081' >&2; sleep 0.1"});
    QVERIFY(p->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(boxes->seen.size(), 1, 3000);
    QCOMPARE(boxes->seen[0].title, QString("Error"));
    QCOMPARE(boxes->seen[0].text, QString("Web Server port:8081 is being used by another application."));
    QVERIFY(p->waitForFinished());
    // A second box could still come from output that is waiting in the event queue. Those events
    // are handled before the boxes are counted again.
    testsupport::waitfor::readyEvents();  // the last output's notices
    QCOMPARE(boxes->seen.size(), 1);

    // Missing configuration files: no port, no box, whatever the output says.
    QFile::remove(root->file("/apps/apache/kestu/httpd.conf"));
    QFile::remove(root->file("/apps/apache/etc/extra/httpd-ssl.conf"));
    w->reportPortConflicts(0, "could not bind to address 0.0.0.0:");
    w->reportPortConflicts(5, "could not bind to address 0.0.0.0:8081");  // no such app
    QCOMPARE(boxes->seen.size(), 1);
}

void PortCheckTest::oneBoxPerPortNeverStacked()
{
    writePorts("8081", "8443");
    QScopedPointer<Kestu> w(makeWindow());
    const QString bind = "could not bind to address 0.0.0.0:";
    // Holds copies of what the checks need, so that nothing reads a dialog after its handler has
    // returned.
    struct Shown {
        QString text;
        QMessageBox::Icon icon;
        bool parentless;
    };
    QList<Shown> shown;
    // Counts the handler calls that are active at one time. A box opened from inside another one
    // would raise maxDepth to 2.
    int depth = 0, maxDepth = 0;
    kestu::modal::setHandler([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        // Appended before the size is tested, so the extra reports below are made for the first
        // box and not again for the second.
        shown.append({box->text(), box->icon(), box->parentWidget() == nullptr});
        if (shown.size() == 1) {
            // More output while the first box is open: the same port again and the other port.
            w->reportPortConflicts(0, bind + "8081\n");
            // Two messages for 8443 in one text must lead to one box, and that box has to wait
            // until the open one is closed.
            w->reportPortConflicts(0, bind + "8443\n" + bind + "8443\n");
        }
        --depth;
        return int(QMessageBox::Ok);
    });
    w->reportPortConflicts(0, bind + "8081\n");
    QCOMPARE(maxDepth, 1);
    // Of the reports made while the first box was open, the repeated 8081 is dropped and 8443 is
    // held back, which makes two boxes in turn.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QString("Web Server port:8081 is being used by another application."));
    QCOMPARE(shown[1].text, QString("Web Server port:8443 is being used by another application."));
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QVERIFY(shown[0].parentless);

    // Both files naming one port: one box for it.
    writePorts("8081", "8081");
    // Emptying the list makes the next box count as the first again, so the handler repeats its
    // reports of 8081 and 8443. One box is right: 8081 is already open, and 8443 is no longer in
    // either file.
    shown.clear();
    w->reportPortConflicts(0, bind + "8081\n");
    QCOMPARE(shown.size(), 1);
    // The handler refers to local variables of this function, so it is removed before they go out
    // of scope.
    kestu::modal::setHandler({});
}

void PortCheckTest::openBoxHoldsNothingUp()
{
    // The web server reports a taken port, then its process comes up a moment later,
    // while the box is still open.
    writePorts("8081", "8443");
    testsupport::StandInProcesses procs(root->file("/state"));
    root->writeJson("/packages/web/info.json",
                    {{"type", "service"}, {"process", QJsonArray{"webd"}},
                     {"commands", QJsonObject{{"mac", "echo 'could not bind to address 0.0.0.0:8081' >&2; sleep 0.2; "
                                                      "touch \"" + procs.folder + "/webd\""}}}});
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", "Web Server")}});
    root->offline();
    QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));
    // Done after start-up, so boxes shown during start-up are still caught by the recorder and
    // can't block the test.
    boxes.reset();  // the real box from here on
    kestu::timing::pollRounds = 100000;
    // The box is made inside the program, so the test finds it among the top-level widgets. A
    // hidden one counts as closed.
    auto openBox = []() -> QMessageBox * {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(t))
                if (b->isVisible())
                    return b;
        return nullptr;
    };
    bool runningWithBoxOpen = false;
    QString boxText;
    QTimer watch;
    int ticks = 0;
    // The timer also fires in the event loop that an open box runs, which lets the test watch and
    // close the box from outside.
    connect(&watch, &QTimer::timeout, [&]() {
        QMessageBox *box = openBox();
        if (box)
            boxText = box->text();
        // Both facts must hold in the same tick. A label that changes after the box is closed
        // would mean that the box had held up the start.
        if (box && w->ui->statusLabels[0]->text() == "Running")
            runningWithBoxOpen = true;
        // If the label never changes, the box is closed after about 300 ticks of 10 ms, some three
        // seconds. The test then fails on the last check and does not hang.
        if (box && (runningWithBoxOpen || ++ticks > 300))
            box->done(QMessageBox::Ok);  // the user reads it and closes it
    });
    watch.start(10);
    w->appStart(0, "Started");
    // appStart() may return while the box is still open. This wait keeps events running until the
    // watcher has closed it.
    QTRY_VERIFY_WITH_TIMEOUT(!openBox(), 5000);
    watch.stop();
    kestu::timing::pollRounds = 151;
    QCOMPARE(boxText, QString("Web Server port:8081 is being used by another application."));
    QVERIFY(runningWithBoxOpen);
}

QTEST_MAIN(PortCheckTest)
#include "test_portcheck.moc"
