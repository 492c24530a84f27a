#include "readcases.h"

#include "common/log.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QtTest>

namespace testsupport::readcases {

void addJsonObjectRows()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("members");
    QTest::newRow("missing file") << QByteArray() << false << 0;
    QTest::newRow("empty file") << QByteArray() << true << 0;
    QTest::newRow("array") << QByteArray("[1,2]") << true << 0;
    QTest::newRow("syntax error") << QByteArray("{\"a\": ") << true << 0;
    QTest::newRow("object") << QByteArray("{\"a\": \"1\", \"b\": 2}") << true << 2;
    // Bytes are UTF-8 whatever the locale says.
    QTest::newRow("utf-8 text") << QByteArray("{\"n\": \"Caf\xc3\xa9\"}") << true << 1;
}

void checkJsonObjectRead(const std::function<QJsonObject(const QString &path)> &read)
{
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(int, members);
    TempRoot root;
    kestu::LogSink::instance()->clearText();
    if (create)
        root.write("/f.json", content);
    const QJsonObject o = read(root.file("/f.json"));
    QCOMPARE(o.size(), members);
    if (QByteArray(QTest::currentDataTag()) == "utf-8 text")
        QCOMPARE(o.value("n").toString(), QString::fromUtf8("Caf\xc3\xa9"));
    QVERIFY(kestu::LogSink::instance()->text().isEmpty());
}

// Every part of the program that asks which build is the default PHP gets one answer:
// the first flagged member in key order, also when a hand-edited file flags two.
void addDefaultPhpRows()
{
    QTest::addColumn<QJsonObject>("apps");
    QTest::addColumn<QString>("name");  // the answer's folder name; empty: none
    auto php = [](const QString &aid, const QString &name, const QString &flag) {
        return QJsonObject{{"aid", aid}, {"name", name}, {"group_type", "php"}, {"default", flag}, {"version", "8"}};
    };
    QTest::newRow("one flagged") << QJsonObject{{"1", php("1", "php81", "0")}, {"2", php("2", "php82", "1")}} << "php82";
    QTest::newRow("two flagged: the first") << QJsonObject{{"1", php("1", "php81", "1")}, {"2", php("2", "php82", "1")}}
                                             << "php81";
    QTest::newRow("none flagged") << QJsonObject{{"1", php("1", "php81", "0")}} << "";
    QTest::newRow("a flagged non-PHP before it")
        << QJsonObject{{"0", QJsonObject{{"aid", "0"}, {"name", "web"}, {"group_type", "webserver"}, {"default", "1"}}},
                       {"1", php("1", "php82", "1")}}
        << "php82";
}

void checkDefaultPhpByName(const NameQuestion &isDefaultPhp)
{
    QFETCH(QJsonObject, apps);
    QFETCH(QString, name);
    TempRoot root;
    root.writeRegistry(apps);
    for (const QJsonValue &m : apps) {
        const QString each = m.toObject().value("name").toString();
        QCOMPARE(isDefaultPhp(each), !name.isEmpty() && each == name);
    }
}

// A missing file reads as nothing and is created only where its folder is.
void addRegistryLookupRows()
{
    QTest::addColumn<QByteArray>("registry");  // empty: no registry file
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("defaultPhp");

    auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
    QTest::newRow("no registry") << QByteArray() << "python" << false << false;
    QTest::newRow("malformed") << QByteArray("{oops") << "python" << false << false;
    QTest::newRow("python installed")
        << doc({{"5", app("5", "python", "app", "python", "3.11", "1")}}) << "python" << true << false;
    QTest::newRow("default php")
        << doc({{"7", app("7", "php82", "app", "php", "8.2", "1")}}) << "php82" << true << true;
    QTest::newRow("php not default")
        << doc({{"7", app("7", "php82", "app", "php", "8.2", "0")}}) << "php82" << true << false;
    QTest::newRow("case matters") << doc({{"7", app("7", "PHP82", "app", "php", "8.2", "1")}}) << "php82"
                                  << false << false;
    QJsonObject numeric = app("7", "php82", "app", "php", "8.2", "1");
    numeric["default"] = 1;  // a number never matches the string "1"
    QTest::newRow("default stored as number") << doc({{"7", numeric}}) << "php82" << true << false;
    QJsonObject numName = app("8", "x", "app", "php", "1", "1");
    numName["name"] = 42;
    QTest::newRow("name stored as number") << doc({{"8", numName}}) << "42" << false << false;
    QTest::newRow("non-object members skipped")
        << QByteArray("{\"1\": \"php82\", \"2\": [\"php82\"]}") << "php82" << false << false;
}

void checkRegistryLookup(const NameQuestion &isInstalled, const NameQuestion &isDefaultPhp)
{
    QFETCH(QByteArray, registry);
    QFETCH(QString, name);
    QFETCH(bool, installed);
    QFETCH(bool, defaultPhp);
    TempRoot root;
    if (!registry.isEmpty())
        root.write("/kestu/data/apps", registry);
    QCOMPARE(isInstalled(name), installed);
    QCOMPARE(isDefaultPhp(name), defaultPhp);
}

void addServiceCommandRows()
{
    QTest::addColumn<QByteArray>("descriptor");  // empty: no package folder
    QTest::addColumn<bool>("serviceMode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("command");
    const QByteArray full = R"({"commands": {"mac": "start-it", "linux": "other"},
                               "restart_commands": {"mac": "restart-it"},
                               "stop_commands": {"mac": "stop-it"}})";
    QTest::newRow("Started") << full << false << "Started" << "start-it";
    QTest::newRow("Restarted") << full << false << "Restarted" << "restart-it";
    QTest::newRow("Stopped") << full << false << "Stopped" << "stop-it";
    QTest::newRow("lower case word") << full << false << "started" << "";
    QTest::newRow("other word") << full << false << "Installed" << "";
    QTest::newRow("service mode") << full << true << "Started" << "";
    QTest::newRow("no restart member") << QByteArray(R"({"commands": {"mac": "s"}})") << false << "Restarted" << "";
    QTest::newRow("mac is a number") << QByteArray(R"({"commands": {"mac": 5}})") << false << "Started" << "";
    QTest::newRow("member not an object") << QByteArray(R"({"commands": "s"})") << false << "Started" << "";
    QTest::newRow("array descriptor") << QByteArray(R"([{"commands": {"mac": "s"}}])") << false << "Started" << "";
    QTest::newRow("broken json") << QByteArray(R"({"commands": {"mac": "s")") << false << "Started" << "";
    QTest::newRow("no package folder") << QByteArray() << false << "Started" << "";
}

void checkServiceCommand(const std::function<QString(bool serviceMode, const QString &action)> &commandOf)
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, serviceMode);
    QFETCH(QString, action);
    QFETCH(QString, command);
    TempRoot root;
    if (!descriptor.isEmpty())
        root.write("/packages/web/info.json", descriptor);
    QCOMPARE(commandOf(serviceMode, action), command);
}

}  // namespace testsupport::readcases
