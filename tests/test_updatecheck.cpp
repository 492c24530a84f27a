// The update check's rules: what an answer of the update service offers, and what the
// footer, the log and the next step become for every answer.
#include "catalogue/updatecheck.h"

#include <QtTest>

using Decision = kestu::UpdateCheckDecision;
// Feeds HTTP status codes and answer bodies to decideUpdateCheck() as data rows and compares the
// footer, log line and next step that come back; the parser behind an offer is also tested by
// itself. Both are called with plain values, so no window or network is needed. The two enums are
// declared as meta types because Qt Test carries them through its data columns.
Q_DECLARE_METATYPE(Decision::Footer)
Q_DECLARE_METATYPE(Decision::Then)

class UpdateCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void answerCarriesChecksum();
};

void UpdateCheckTest::decision_data()
{
    // Every row must supply its values in this column order, and QFETCH in decision() must use the
    // same names and types.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<Decision::Footer>("footer");
    QTest::addColumn<QString>("log");
    QTest::addColumn<Decision::Then>("then");

    using F = Decision::Footer;
    using T = Decision::Then;
    // Stands for both an absent setting and an empty log line.
    const QString none;
    const QString noNet = "Internet connection could not be established!";
    // Joins the JSON without escaping, so the arguments must not contain quotes or backslashes.
    auto offer = [](const char *version, const char *link = "https://u.test/update.zip", const char *message = "new") {
        return QByteArray("{\"version\": \"") + version + "\", \"link\": \"" + link + "\", \"message\": \"" + message + "\"}";
    };

    QTest::newRow("up to date text") << 200 << QByteArray("<p>Your KESTU is upto date</p>") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("not upgradable text") << 200 << QByteArray("Your KESTU is not upgradable to current version") << false << none << F::NoUpdate << none << T::Nothing;
    // Version 5 with a link would be an offer, but the sentence in the message overrides it.
    QTest::newRow("up-to-date text inside an offer") << 200 << offer("5", "https://u.test/u.zip", "Your KESTU is upto date") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("offer, footer button") << 200 << offer("4.5") << false << none << F::Offered << none << T::OpenWindow;
    // At start-up the setting decides the next step, and only the exact text "true" leads to a
    // question; "false", no setting and "TRUE" do not. The footer shows the offer in all four
    // cases.
    QTest::newRow("offer, start-up, Update true") << 200 << offer("4.5") << true << "true" << F::Offered << none << T::Ask;
    QTest::newRow("offer, start-up, Update false") << 200 << offer("4.5") << true << "false" << F::Offered << none << T::Nothing;
    QTest::newRow("offer, start-up, no setting") << 200 << offer("4.5") << true << none << F::Offered << none << T::Nothing;
    QTest::newRow("offer, start-up, TRUE") << 200 << offer("4.5") << true << "TRUE" << F::Offered << none << T::Nothing;
    // Version parts compare as numbers: 10 is greater than 4, although as text "4.10" sorts before
    // "4.4".
    QTest::newRow("4.10 is newer than 4.4") << 200 << offer("4.10") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("4.4.1 is newer") << 200 << offer("4.4.1") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("5 is newer") << 200 << offer("5") << false << none << F::Offered << none << T::OpenWindow;
    // An equal version is no offer; it takes a greater part, or an extra one as in 4.4.1.
    QTest::newRow("4.4 is not newer") << 200 << offer("4.4") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("4.3.9 is older") << 200 << offer("4.3.9") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("no version number") << 200 << offer("latest") << false << none << F::NoUpdate << none << T::Nothing;
    // A newer version without a link offers nothing, whether the link is empty or missing.
    QTest::newRow("empty link") << 200 << offer("4.5", "") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("missing link") << 200 << QByteArray(R"({"version": "4.5", "message": ""})") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("up-to-date sentence in message") << 200 << offer("4.5", "https://u.test/u.zip", "Yes. Your KESTU is upto date.") << false << none << F::NoUpdate << none << T::Nothing;
    // The answer must be an object; an offer wrapped in an array is not looked for.
    QTest::newRow("JSON array") << 200 << QByteArray(R"([{"version": "5", "link": "https://u.test/u.zip"}])") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("malformed JSON") << 200 << QByteArray(R"({"version": "5", "link": )") << false << none << F::NoUpdate << none << T::Nothing;
    // The length 9 counts the NUL and the eight letters after it. Without it the constructor would
    // stop at the NUL and the row would test a plain offer.
    QTest::newRow("text after a NUL byte") << 200 << offer("4.5") + QByteArray("\0trailing", 9) << false << none << F::Offered << none << T::OpenWindow;
    // A redirect leaves the footer alone and logs nothing, even at start-up with "true" set.
    QTest::newRow("301 not followed") << 301 << QByteArray() << true << "true" << F::Unchanged << none << T::Nothing;
    QTest::newRow("302 not followed") << 302 << QByteArray() << false << none << F::Unchanged << none << T::Nothing;
    // The 4xx answers log the connection message, while the 500 row below logs nothing.
    QTest::newRow("400") << 400 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("404") << 404 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("408") << 408 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("450") << 450 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("500") << 500 << QByteArray() << true << "true" << F::Unchanged << none << T::Nothing;
    // Status 0 means that no HTTP answer came at all. It is logged even for an automatic check.
    QTest::newRow("network error") << 0 << QByteArray() << true << "true" << F::Unchanged << noNet << T::Nothing;
}

void UpdateCheckTest::decision()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, automatic);
    QFETCH(QString, setting);
    QFETCH(Decision::Footer, footer);
    QFETCH(QString, log);
    QFETCH(Decision::Then, then);
    // The same call covers both callers: "automatic" is true for the check at start-up and false
    // for the footer button.
    const Decision d = kestu::decideUpdateCheck(status, body, automatic, setting);
    QCOMPARE(d.footer, footer);
    QCOMPARE(d.logLine, log);
    QCOMPARE(d.then, then);
    // Every check releases the start-up wait, answered or not: offline, the window must
    // not stay unseen for a minute.
    QVERIFY(d.endsWait);
}

void UpdateCheckTest::answerCarriesChecksum()
{
    // The checksum is trimmed and put in lower case, so " ABCdef01 " becomes "abcdef01" and can be
    // compared as plain text. The empty message does not stop the offer.
    const kestu::UpdateAnswer a = kestu::parseUpdateAnswer(
        R"({"version": "4.5", "link": "https://u.test/u.zip", "message": "", "sha256": " ABCdef01 "})");
    QVERIFY(a.offered);
    QCOMPARE(a.version, QString("4.5"));
    QCOMPARE(a.link, QString("https://u.test/u.zip"));
    QCOMPARE(a.sha256, QString("abcdef01"));
    const QByteArray without = R"({"version": "4.5", "link": "https://u.test/u.zip"})";
    // An answer without a checksum gives an empty string, so callers can tell that none was sent.
    QCOMPARE(kestu::parseUpdateAnswer(without).sha256, QString());
}

QTEST_MAIN(UpdateCheckTest)
#include "test_updatecheck.moc"
