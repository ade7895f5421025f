// Live publishing against a real mosquitto broker started by the test: topics and payloads,
// discovery, the queue through a broker restart and at its bound, password and TLS refusals.
// The payload builders, the URL reader and the per-channel throttle are checked table-driven.
#include "core/shared_state.h"
#include "datafile/data_file.h"
#include "fake_host.h"
#include "mqtt_broker.h"
#include "publish/broker_url.h"
#include "publish/payloads.h"
#include "publish/publisher.h"
#include "test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

using State = PublishStatus::State;

QJsonObject Json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

PublishOptions Quick(int queueBound = 10000)
{
    PublishOptions options;
    options.firstRetryMs = 100;
    options.maxRetryMs = 400;
    options.queueBound = queueBound;
    return options;
}

DataRow Row(double first, const QString& unit = QStringLiteral("Lux"))
{
    return {QDate(2026, 12, 7), QTime(14, 0, 0), {first, InvalidReading}, {unit + QStringLiteral("   "), "V"}};
}

Reading At(double value, const QString& unit = QStringLiteral("Lux"))
{
    return {value, unit, QDateTime(QDate(2026, 12, 7), QTime(13, 0, 0, 123), Qt::UTC)};
}

} // namespace

class TestPublisher : public QObject {
    Q_OBJECT

  private slots:
    void brokerUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // tls host port user password prefix, or "error"
        QTest::newRow("defaults") << "mqtt://broker" << "0 broker 1883   varnik";
        QTest::newRow("tls default port") << "mqtts://broker.lan" << "1 broker.lan 8883   varnik";
        QTest::newRow("all parts") << "mqtt://u%40x:p%3Aw@10.0.0.2:1999/plant/hall2/"
                                   << "0 10.0.0.2 1999 u@x p:w plant/hall2";
        QTest::newRow("user only") << "MQTT://me@h" << "0 h 1883 me  varnik";
        QTest::newRow("other scheme") << "http://h" << "error";
        QTest::newRow("no host") << "mqtt:///x" << "error";
        QTest::newRow("wildcard in prefix") << "mqtt://h/a/+" << "error";
        QTest::newRow("empty level in prefix") << "mqtt://h/a//b" << "error";
        QTest::newRow("password without user") << "mqtt://:pw@h" << "error";
        QTest::newRow("query") << "mqtt://h/x?retain=1" << "error";
    }
    void brokerUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        BrokerAddress a;
        QString error;
        const bool ok = ParseBrokerUrl(url, &a, &error);
        QCOMPARE(ok ? QStringLiteral("%1 %2 %3 %4 %5 %6")
                          .arg(int(a.tls))
                          .arg(a.host)
                          .arg(a.port)
                          .arg(a.user, a.password, a.prefix)
                    : QStringLiteral("error"),
                 expected);
        QVERIFY(ok || !error.isEmpty());
    }

    void passwordsNeverShown_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "mqtt://meter:s3cret@h:1/p" << "mqtt://meter:****@h:1/p";
        QTest::newRow("no password") << "mqtt://meter@h" << "mqtt://meter@h";
        QTest::newRow("refused url") << "mqttx://meter:s3cret@h" << "mqttx://meter:****@h";
        // Malformed: every part of what could be the password goes.
        QTest::newRow("blank in the password") << "mqtt://u:s3c ret@h" << "mqtt://u:****@h";
        QTest::newRow("@ in the password") << "mqtt://u:s3@cret@h/p" << "mqtt://u:****@h/p";
    }
    void passwordsNeverShown()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(ShownBrokerUrl(url), shown);
        for (const QString& refused : {url, url + QStringLiteral("/+")}) {
            QString error;
            ParseBrokerUrl(refused, nullptr, &error);
            QVERIFY2(!error.contains(QStringLiteral("s3")) && !error.contains(QStringLiteral("cret")), qPrintable(error));
        }
    }

    void stationsInTopics()
    {
        QCOMPARE(TopicStation(QStringLiteral("hall-2_b")), QStringLiteral("hall-2_b"));
        QCOMPARE(TopicStation(QStringLiteral("Halle 2/#+ö")), QStringLiteral("Halle_2____"));
        QCOMPARE(TopicStation(QString()), QStringLiteral("_"));
        const Topics t(QStringLiteral("plant/a"), QStringLiteral("st 1"));
        QCOMPARE(t.Channel(16), QStringLiteral("plant/a/st_1/channel/16"));
        QCOMPARE(t.Discovery(3), QStringLiteral("homeassistant/sensor/varnik_st_1/ch3/config"));
    }

    void payloads()
    {
        QCOMPARE(ReadingPayload(At(23.4)), QByteArray(R"({"value":23.4,"unit":"Lux","time":"2026-12-07T13:00:00.123Z"})"));
        const QJsonObject invalid = Json(QString::fromUtf8(ReadingPayload(At(InvalidReading, "a\"b\\c\n"))));
        QVERIFY(invalid.value("value").isNull());
        QCOMPARE(invalid.value("invalid").toBool(), true);
        QCOMPARE(invalid.value("unit").toString(), QStringLiteral("a\"b\\c\n"));
        QVERIFY(Json(QString::fromUtf8(ReadingPayload(At(qInf())))).value("value").isNull());

        const QJsonObject row = Json(QString::fromUtf8(RowPayload(Row(-0.125), 123, QStringLiteral("Data1.mdb"))));
        QCOMPARE(row.value("row").toInt(), 123);
        QCOMPARE(row.value("data_file").toString(), QStringLiteral("Data1.mdb"));
        QCOMPARE(row.value("date").toString(), QStringLiteral("2026-12-07"));
        QCOMPARE(row.value("time").toString(), QStringLiteral("14:00:00"));
        QCOMPARE(row.value("utc").toString(),
                 QString::fromLatin1(UtcText(QDateTime(QDate(2026, 12, 7), QTime(14, 0)))));
        QVERIFY(row.value("utc").toString().endsWith(QStringLiteral(".000Z")));
        const QJsonObject channels = row.value("channels").toObject();
        QCOMPARE(channels.value("1").toObject().value("value").toDouble(), -0.125);
        QCOMPARE(channels.value("1").toObject().value("unit").toString(), QStringLiteral("Lux"));
        QVERIFY(channels.value("2").toObject().value("value").isNull());
        QCOMPARE(channels.value("2").toObject().value("invalid").toBool(), true);

        const Topics t(QStringLiteral("varnik"), QStringLiteral("hall"));
        const QJsonObject d = Json(QString::fromUtf8(DiscoveryPayload(t, 5, QStringLiteral("°C"))));
        QCOMPARE(d.value("name").toString(), QStringLiteral("Channel 5"));
        QCOMPARE(d.value("state_topic").toString(), QStringLiteral("varnik/hall/channel/5"));
        QCOMPARE(d.value("value_template").toString(), QStringLiteral("{{ value_json.value }}"));
        QCOMPARE(d.value("unit_of_measurement").toString(), QStringLiteral("°C"));
        QCOMPARE(d.value("unique_id").toString(), QStringLiteral("varnik_hall_ch5"));
        QCOMPARE(d.value("availability_topic").toString(), QStringLiteral("varnik/hall/status"));
        QCOMPARE(d.value("device").toObject().value("identifiers").toArray().first().toString(),
                 QStringLiteral("varnik_hall"));
        QVERIFY(!Json(QString::fromUtf8(DiscoveryPayload(t, 5, {}))).contains("unit_of_measurement"));
    }

    // Steps "offer CH AT" (expecting send or hold) and "due AT" (expecting the channels due).
    void throttle_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("first reading goes, the next within a second is held")
            << QStringList{"offer 1 0 send", "offer 1 500 hold", "offer 1 999 hold", "offer 1 1000 send"};
        QTest::newRow("channels are throttled apart")
            << QStringList{"offer 1 0 send", "offer 2 10 send", "offer 1 20 hold", "offer 2 30 hold"};
        QTest::newRow("a held reading of a quiet channel goes a second after it came")
            << QStringList{"offer 3 0 send", "offer 3 400 hold", "due 1399 -", "due 1400 3", "due 5000 -"};
        QTest::newRow("a steady channel is never published late")
            << QStringList{"offer 4 0 send", "offer 4 300 hold", "offer 4 600 hold", "offer 4 900 hold",
                           "due 1000 -", "offer 4 1200 send", "due 2500 -"};
        QTest::newRow("channels outside 1..16 never go") << QStringList{"offer 0 0 hold", "offer 17 0 hold"};
    }
    void throttle()
    {
        QFETCH(QStringList, steps);
        ReadingThrottle t;
        for (const QString& step : steps) {
            const QStringList w = step.split(QLatin1Char(' '));
            if (w[0] == QLatin1String("offer")) {
                QCOMPARE(t.Offer(w[1].toInt(), w[2].toLongLong()) ? QStringLiteral("send") : QStringLiteral("hold"),
                         w[3]);
            } else {
                QStringList due;
                for (int n : t.TakeDue(w[1].toLongLong()))
                    due << QString::number(n);
                QCOMPARE(due.isEmpty() ? QStringLiteral("-") : due.join(QLatin1Char(',')), w[2]);
            }
        }
    }

    void publishesTopicsAndDiscovery()
    {
        FakeHost host;
        MqttBroker broker;
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        Subscriber sub(broker);
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("hall 2"), true}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        QCOMPARE(sub.WaitFor("test/hall_2/status").value(0), QStringLiteral("online"));

        publisher.ReadingArrived(3, At(23.4));
        // Within the second: held, and published once the channel has been quiet for a second,
        // its new unit announced first.
        publisher.ReadingArrived(3, At(99, QStringLiteral("V")));
        publisher.RowRecorded(Row(1.5), 7, QStringLiteral("Data1.mdb"));
        publisher.EventLogged(R"({"kind":"test"})");
        QCOMPARE(Json(sub.WaitFor("test/hall_2/channel/3").value(0)).value("value").toDouble(), 23.4);
        const QJsonObject discovery = Json(sub.WaitFor("homeassistant/sensor/varnik_hall_2/ch3/config").value(0));
        QCOMPARE(discovery.value("state_topic").toString(), QStringLiteral("test/hall_2/channel/3"));
        QCOMPARE(discovery.value("unit_of_measurement").toString(), QStringLiteral("Lux"));
        QCOMPARE(Json(sub.WaitFor("test/hall_2/row").value(0)).value("row").toInt(), 7);
        QCOMPARE(sub.WaitFor("test/hall_2/event").value(0), QStringLiteral(R"({"kind":"test"})"));
        QCOMPARE(Json(sub.WaitFor("test/hall_2/channel/3", 2).value(1)).value("value").toDouble(), 99.0);
        QCOMPARE(Json(sub.WaitFor("homeassistant/sensor/varnik_hall_2/ch3/config", 2).value(1))
                     .value("unit_of_measurement")
                     .toString(),
                 QStringLiteral("V"));
        const QStringList order = sub.Lines().filter(QStringLiteral("/ch3/config ")) +
                                  sub.Lines().filter(QStringLiteral("/channel/3 "));
        QCOMPARE(sub.Lines().indexOf(order[1]) < sub.Lines().indexOf(order[3]), true);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().published, qint64(2), 20000);

        // A late subscriber finds the retained state; a clean stop leaves "offline".
        publisher.Stop();
        QCOMPARE(publisher.Status().state, State::Stopped);
        Subscriber late(broker);
        QCOMPARE(late.WaitFor("test/hall_2/status", 1, "1").value(0), QStringLiteral("offline"));
        QCOMPARE(Json(late.WaitFor("test/hall_2/channel/3", 1, "1").value(0)).value("unit").toString(),
                 QStringLiteral("V"));
        QVERIFY(late.WaitFor("test/hall_2/row", 1, {}, 300).isEmpty());
    }

    void brokerRestartedMidRun()
    {
        FakeHost host;
        MqttBroker broker;
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), true}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        publisher.ReadingArrived(1, At(5));

        broker.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Unreachable, 20000);
        QVERIFY(!publisher.Status().since.isNull());
        for (int i = 1; i <= 3; ++i)
            publisher.RowRecorded(Row(i), i, QStringLiteral("Data1.mdb"));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().queued, qint64(3), 20000);
        QVERIFY(PublishStatusText(publisher.Status(), true).contains(QStringLiteral("3 queued")));
        publisher.ReadingArrived(2, At(6)); // stale by the time the broker is back: dropped

        QVERIFY2(broker.Start(), qPrintable(broker.Log()));
        Subscriber sub(broker);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        QCOMPARE(sub.WaitFor("test/st/status").value(0), QStringLiteral("online"));
        // Discovery again for the channel seen before the restart (persistence is off: the broker
        // forgot everything).
        QCOMPARE(sub.WaitFor("homeassistant/sensor/varnik_st/ch1/config").size(), 1);
        const QStringList rows = sub.WaitFor("test/st/row", 3);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Json(rows[i]).value("row").toInt(), i + 1);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().queued, qint64(0), 20000);
        QVERIFY(sub.WaitFor("test/st/channel/2", 1, {}, 300).isEmpty());
    }

    void queueBoundDropsOldestAndReportsOnce()
    {
        FakeHost host;
        MqttBroker broker;
        broker.Stop();
        Publisher publisher(Quick(5));
        QSignalSpy dropped(&publisher, &Publisher::MessagesDropped);
        // Recording starts although the broker is not there.
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), false}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Unreachable, 20000);
        for (int i = 1; i <= 12; ++i)
            publisher.RowRecorded(Row(i), i, QStringLiteral("Data1.mdb"));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().dropped, qint64(7), 20000);
        QCOMPARE(publisher.Status().queued, qint64(5));

        QVERIFY2(broker.Start(), qPrintable(broker.Log()));
        Subscriber sub(broker);
        const QStringList rows = sub.WaitFor("test/st/row", 5);
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(Json(rows[i]).value("row").toInt(), 8 + i);
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 20000);
        QCOMPARE(dropped.first().first().toLongLong(), qint64(7));
        QVERIFY(sub.WaitFor("homeassistant/sensor/varnik_st/ch1/config", 1, {}, 300).isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<bool>("useCa");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("why");
        const int password = int(MqttBroker::Kind::Password);
        const int tls = int(MqttBroker::Kind::Tls);
        QTest::newRow("right password") << password << "meter:s3cret" << false << true << "";
        QTest::newRow("wrong password") << password << "meter:wrong" << false << false << "not authorised";
        QTest::newRow("no login") << password << "" << false << false << "not authorised";
        QTest::newRow("tls with our CA") << tls << "" << true << true << "";
        QTest::newRow("tls, certificate not trusted") << tls << "" << false << false << "certificate";
    }
    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, credentials);
        QFETCH(bool, useCa);
        QFETCH(bool, connects);
        QFETCH(QString, why);
        FakeHost host;
        MqttBroker broker{MqttBroker::Kind(kind)};
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({broker.Url(credentials), useCa ? broker.CaFile() : QString(), "st", true}));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.Status().state == State::Connected ||
                                     publisher.Status().state == State::Refused,
                                 20000);
        QCOMPARE(publisher.Status().state == State::Connected, connects);
        const QString text = PublishStatusText(publisher.Status());
        QVERIFY2(text.contains(why, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("s3cret")) && !publisher.ShownUrl().contains(QStringLiteral("s3cret")));
        if (connects) {
            Subscriber sub(broker);
            QCOMPARE(sub.WaitFor("test/st/status", 1, "1").value(0), QStringLiteral("online"));
        }
    }

    void unusableTargetsAreRefusedAtStart()
    {
        Publisher publisher;
        QString error;
        QVERIFY(!publisher.Start({QStringLiteral("mqtt://u:pw@"), {}, {}, true}, &error));
        QVERIFY(!error.contains(QStringLiteral("pw")));
        QVERIFY(!publisher.Start({QStringLiteral("mqtts://h"), QStringLiteral("/no/such/ca.crt"), {}, true}, &error));
        QVERIFY(error.contains(QStringLiteral("/no/such/ca.crt")));
        QVERIFY(!publisher.IsRunning());
    }
};

VARNIK_TEST_CLASS(TestPublisher)
#include "test_publisher.moc"
