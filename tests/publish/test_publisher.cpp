// Live publishing against a real mosquitto broker started by the test: topics and payloads,
// discovery, the queue through a broker restart and at its bound, password and TLS refusals.
// The payload builders, the URL reader and the per-channel throttle are checked table-driven.
#include "acquisition/frame_decoder.h"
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
    options.batchMs = 0; // a reading crosses at once, whatever this thread does next (meter-record batches)
    return options;
}

DataRow Row(double first, const QString& unit = QStringLiteral("Lux"))
{
    return {QDate(2026, 12, 7), QTime(14, 0, 0), {first, InvalidReading}, {unit + QStringLiteral("   "), "V"}};
}

Reading At(double value, const QString& unit = QStringLiteral("Lux"))
{
    return {value, unit, QDateTime(QDate(2026, 12, 7), QTime(13, 0, 0, 123), Qt::UTC), -1, {}, {}};
}

// What a station does with a frame the decoder just took: each channel it carries heard.
void HeardFrame(Publisher& publisher)
{
    const FrameChannelList heard = FrameChannels();
    for (int i = 0; i < heard.count; ++i)
        publisher.ChannelHeard(heard.channel[i]);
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
        QTest::newRow("the broker's own topics") << "mqtt://h/$SYS/x" << "error";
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
        // A name changed to fit a topic keeps a trace of the original, so two names stay apart.
        QCOMPARE(StationId(QStringLiteral("bench_1")), QStringLiteral("bench_1"));
        const QString slash = StationId(QStringLiteral("lab/1"));
        const QString space = StationId(QStringLiteral("lab 1"));
        QVERIFY2(slash.startsWith(QStringLiteral("lab_1_")) && slash.size() == 12, qPrintable(slash));
        QVERIFY2(space != slash && space.startsWith(QStringLiteral("lab_1_")), qPrintable(space));
        QCOMPARE(StationId(QStringLiteral("lab 1")), space);
        QVERIFY(StationId(QStringLiteral("lab_1")) != space);

        const Topics t(QStringLiteral("plant/a"), QStringLiteral("st_1"), QStringLiteral("ha/disc"));
        QCOMPARE(t.Channel(16), QStringLiteral("plant/a/st_1/channel/16"));
        QCOMPARE(t.link, QStringLiteral("plant/a/st_1/link"));
        QCOMPARE(t.Discovery(3), QStringLiteral("ha/disc/sensor/varnik_st_1/ch3/config"));
        QCOMPARE(t.ChannelOf(t.Channel(16)), 16);
        QCOMPARE(t.ChannelOf(t.Discovery(3)), 3);
        for (const char* other : {"plant/a/st_1/channel/17", "plant/a/st_1/channel/01", "plant/a/st_1/row",
                                  "ha/disc/sensor/varnik_st_1/ch3/state", "plant/a/st_12/channel/1"})
            QCOMPARE(t.ChannelOf(QLatin1String(other)), 0);
        QString error;
        QVERIFY(!CheckTopicPrefix(QStringLiteral("$SYS"), QStringLiteral("discovery prefix"), &error));
        QVERIFY(error.contains(QStringLiteral("'$'")));
        QVERIFY(!CheckTopicPrefix(QStringLiteral("ha/#"), QStringLiteral("discovery prefix"), &error));
        QVERIFY(CheckTopicPrefix(QStringLiteral("homeassistant"), QStringLiteral("discovery prefix"), &error));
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
        for (const qint64 ms : {qint64(0), qint64(-1), qint64(-86400001), qint64(1796676841999), qint64(951782400123)}) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
            QCOMPARE(UtcText(local), local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1());
        }
        QVERIFY(UtcText(QDateTime()).isEmpty());
        const QJsonObject channels = row.value("channels").toObject();
        QCOMPARE(channels.value("1").toObject().value("value").toDouble(), -0.125);
        QCOMPARE(channels.value("1").toObject().value("unit").toString(), QStringLiteral("Lux"));
        QVERIFY(channels.value("2").toObject().value("value").isNull());
        QCOMPARE(channels.value("2").toObject().value("invalid").toBool(), true);

        const Topics t(QStringLiteral("varnik"), QStringLiteral("Hall 2"));
        const QJsonObject d = Json(QString::fromUtf8(DiscoveryPayload(t, 5, {QStringLiteral("°C"), 2, {}})));
        QCOMPARE(d.value("name").toString(), QStringLiteral("Channel 5"));
        QCOMPARE(d.value("state_topic").toString(), QStringLiteral("varnik/%1/channel/5").arg(t.station));
        QCOMPARE(d.value("value_template").toString(), QStringLiteral("{{ value_json.value }}"));
        QCOMPARE(d.value("unit_of_measurement").toString(), QStringLiteral("°C"));
        QCOMPARE(d.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(d.value("state_class").toString(), QStringLiteral("measurement"));
        QCOMPARE(d.value("suggested_display_precision").toInt(-1), 2);
        QCOMPARE(d.value("unique_id").toString(), QStringLiteral("varnik_%1_ch5").arg(t.station));
        QCOMPARE(d.value("availability_mode").toString(), QStringLiteral("all"));
        const QJsonArray availability = d.value("availability").toArray();
        QCOMPARE(availability.size(), 3);
        QCOMPARE(availability[0].toObject(), (QJsonObject{{"topic", t.status},
                                                          {"payload_available", "online"},
                                                          {"payload_not_available", "offline"}}));
        QCOMPARE(availability[1].toObject(),
                 (QJsonObject{{"topic", t.link}, {"payload_available", "up"}, {"payload_not_available", "down"}}));
        // The channel's own topic: its reading marked "current":false once its meter fell silent.
        QCOMPARE(availability[2].toObject().value("topic").toString(), QStringLiteral("varnik/%1/channel/5").arg(t.station));
        QCOMPARE(availability[2].toObject().value("payload_not_available").toString(), QStringLiteral("stale"));
        QVERIFY(!d.value("origin").toObject().value("name").toString().isEmpty());
        const QJsonObject device = d.value("device").toObject();
        QCOMPARE(device.value("identifiers").toArray().first().toString(), QStringLiteral("varnik_") + t.station);
        QCOMPARE(device.value("name").toString(), QStringLiteral("Hall 2"));
        QVERIFY(!device.value("manufacturer").toString().isEmpty() && !device.value("model").toString().isEmpty());
        const QJsonObject bare = Json(QString::fromUtf8(DiscoveryPayload(t, 5, {})));
        for (const char* key : {"unit_of_measurement", "device_class", "suggested_display_precision"})
            QVERIFY2(!bare.contains(QLatin1String(key)), key);
        QCOMPARE(bare.value("state_class").toString(), QStringLiteral("measurement"));

        QCOMPARE(d.value("json_attributes_topic").toString(), d.value("state_topic").toString());

        // A meter's mode: after the instrument's fields, so that its payload stays as it was.
        Reading held = At(0.5, QStringLiteral("VDC"));
        held.quantity = QStringLiteral("voltage");
        held.flags = QStringList{"dc", "hold", "rel"};
        QCOMPARE(ReadingPayload(held), QByteArray(R"({"value":0.5,"unit":"VDC","time":"2026-12-07T13:00:00.123Z",)"
                                                  R"("quantity":"voltage","flags":["dc","hold","rel"]})"));
        // Home Assistant takes a class only with a unit it knows for it: AC/DC goes to the
        // attributes, a quantity it has no class for goes without one, a unit alone still names one.
        const QStringList classes{
            "voltage VDC voltage V measurement", "current mAAC current mA measurement",
            "resistance Ohm - Ohm measurement", "voltage dBV - dBV measurement",
            "temperature °C temperature °C measurement", "energy kWh energy kWh total",
            "rh %RH humidity % measurement",    "spl dB sound_pressure dB measurement",
            "- °F temperature °F measurement",  "- mV voltage mV measurement",
            "- Hz frequency Hz measurement",    "- %RH humidity % measurement",
            "- Lux - Lux measurement",          "- DCV - DCV measurement",
            "- K temperature K measurement",    "capacitance F - F measurement"};
        for (const QString& line : classes) {
            const QStringList w = line.split(QLatin1Char(' '));
            const auto none = [](const QString& text) { return text == QLatin1String("-") ? QString() : text; };
            QCOMPARE(SensorClassOf(none(w[0]), w[1]), (SensorClass{none(w[2]), w[3], w[4]}));
        }
        const QJsonObject volts =
            Json(QString::fromUtf8(DiscoveryPayload(t, 2, {QStringLiteral("VAC"), 3, QStringLiteral("voltage")})));
        QCOMPARE(volts.value("unit_of_measurement").toString(), QStringLiteral("V"));
        QCOMPARE(volts.value("device_class").toString(), QStringLiteral("voltage"));
        const QJsonObject ohms =
            Json(QString::fromUtf8(DiscoveryPayload(t, 2, {QStringLiteral("Ohm"), 3, QStringLiteral("resistance")})));
        QCOMPARE(ohms.value("unit_of_measurement").toString(), QStringLiteral("Ohm"));
        QVERIFY(!ohms.contains("device_class"));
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
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("hall_2"), true}));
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
        QCOMPARE(late.WaitFor("test/hall_2/link", 1, "1").value(0), QStringLiteral("down"));
        QCOMPARE(Json(late.WaitFor("test/hall_2/channel/3", 1, "1").value(0)).value("unit").toString(),
                 QStringLiteral("V"));
        QVERIFY(late.WaitFor("test/hall_2/row", 1, {}, 300).isEmpty());
    }

    // The link topic follows the station's word: "up" with a reading, "down" when the station finds
    // no reading current (it judges that; the publisher keeps no clock of its own for it).
    void linkFollowsTheMeter()
    {
        FakeHost host;
        MqttBroker broker;
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        Subscriber sub(broker);
        qint64 now = 0;
        PublishOptions options = Quick();
        options.clockMs = [&now] { return now; };
        Publisher publisher(options);
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), true}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        QCOMPARE(sub.WaitFor("test/st/link").value(0), QStringLiteral("down")); // no frame yet

        publisher.ReadingArrived(1, At(1));
        QCOMPARE(sub.WaitFor("test/st/link", 2).value(1), QStringLiteral("up"));
        now = 5000;
        publisher.Tick();
        QVERIFY(publisher.LinkUp());
        publisher.LinkState(false);
        QVERIFY(!publisher.LinkUp());
        QCOMPARE(sub.WaitFor("test/st/link", 3).value(2), QStringLiteral("down"));
        now = 9000;
        publisher.Tick();
        publisher.ReadingArrived(1, At(3));
        QCOMPARE(sub.WaitFor("test/st/link", 4).value(3), QStringLiteral("up"));
        const QStringList values = sub.WaitFor("test/st/channel/1", 2);
        QCOMPARE(values.size(), 2);
        QCOMPARE(Json(values[1]).value("value").toDouble(), 3.0);
    }

    // A dual-display frame's channel digit is no channel: its readings are channels 1 and 2.
    void dualDisplayFramesPublishChannelsOneAndTwo()
    {
        FakeHost host;
        MqttBroker broker;
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        Subscriber sub(broker);
        Shared = SharedState{};
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), true}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        Shared.FrameDigits[14] = 0; // dual
        Shared.FrameChannel = 5;
        Shared.SecondDisplay = true;
        Shared.ChanValue[1] = 1.5;
        Shared.ChanValue[2] = 2.5;
        Shared.ChanValue[5] = 5.5;
        HeardFrame(publisher);
        QCOMPARE(Json(sub.WaitFor("test/st/channel/1").value(0)).value("value").toDouble(), 1.5);
        QCOMPARE(Json(sub.WaitFor("test/st/channel/2").value(0)).value("value").toDouble(), 2.5);
        QCOMPARE(sub.WaitFor("homeassistant/sensor/varnik_st/ch1/config").size(), 1);

        Shared.FrameDigits[14] = 4; // single, channel 7
        Shared.FrameChannel = 7;
        Shared.ChanValue[7] = 7.5;
        HeardFrame(publisher);
        QCOMPARE(Json(sub.WaitFor("test/st/channel/7").value(0)).value("value").toDouble(), 7.5);
        QVERIFY(sub.WaitFor("test/st/channel/5", 1, {}, 300).isEmpty());
    }

    // Channels an earlier run left on the broker and this run has not heard lose their retained
    // discovery and reading; without discovery, every discovery of the station goes.
    void ghostsOfEarlierRunsAreRemoved()
    {
        FakeHost host;
        MqttBroker broker;
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        const auto retain = [&broker](const QString& topic, const QString& payload) {
            QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                       broker.ClientArguments() + QStringList{"-r", "-q", "1", "-t", topic, "-m", payload}),
                     0);
        };
        for (int n : {1, 5}) {
            retain(QStringLiteral("homeassistant/sensor/varnik_st/ch%1/config").arg(n), QStringLiteral("{}"));
            retain(QStringLiteral("test/st/channel/%1").arg(n), QStringLiteral("{\"value\":1}"));
        }
        retain(QStringLiteral("homeassistant/sensor/varnik_other/ch5/config"), QStringLiteral("{}"));
        PublishOptions options = Quick();
        options.ghostAfterMs = 1500;
        {
            Publisher publisher(options);
            QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), true}));
            publisher.ReadingArrived(1, At(1));
            Subscriber sub(broker);
            QCOMPARE(sub.WaitFor("homeassistant/sensor/varnik_st/ch5/config", 1, "0").value(0), QString());
            QCOMPARE(sub.WaitFor("test/st/channel/5", 1, "0").value(0), QString());
        }
        Subscriber late(broker);
        QVERIFY(!late.WaitFor("homeassistant/sensor/varnik_st/ch1/config", 1, "1").isEmpty());
        QVERIFY(!late.WaitFor("test/st/channel/1", 1, "1").isEmpty());
        QVERIFY(!late.WaitFor("homeassistant/sensor/varnik_other/ch5/config", 1, "1").isEmpty());
        QVERIFY(late.WaitFor("test/st/channel/5", 1, "1", 300).isEmpty());

        Publisher without(options);
        QVERIFY(without.Start({broker.Url(), {}, QStringLiteral("st"), false}));
        QCOMPARE(late.WaitFor("homeassistant/sensor/varnik_st/ch1/config", 1, "0").value(0), QString());
        without.Stop();
        Subscriber last(broker);
        QVERIFY(last.WaitFor("homeassistant/sensor/varnik_st/ch1/config", 1, "1", 300).isEmpty());
        QVERIFY(!last.WaitFor("homeassistant/sensor/varnik_other/ch5/config", 1, "1").isEmpty());
    }

    void brokerRestartedMidRun()
    {
        FakeHost host;
        MqttBroker broker(MqttBroker::Kind::Open, MqttBroker::Sessions::Kept);
        QVERIFY2(broker.IsRunning(), qPrintable(broker.Log()));
        // Subscribed for the whole run: what the publisher sends the moment the broker is back
        // waits in the reader's session.
        Subscriber sub(broker, QStringLiteral("reader"));
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({broker.Url(), {}, QStringLiteral("st"), true}));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        publisher.ReadingArrived(1, At(5));
        QCOMPARE(sub.WaitFor("homeassistant/sensor/varnik_st/ch1/config").size(), 1);

        broker.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Unreachable, 20000);
        QVERIFY(!publisher.Status().since.isNull());
        for (int i = 1; i <= 3; ++i)
            publisher.RowRecorded(Row(i), i, QStringLiteral("Data1.mdb"));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().queued, qint64(3), 20000);
        QVERIFY(PublishStatusText(publisher.Status(), true).contains(QStringLiteral("3 queued")));
        publisher.ReadingArrived(2, At(6)); // stale by the time the broker is back: dropped

        QVERIFY2(broker.Start(), qPrintable(broker.Log()));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().state, State::Connected, 20000);
        // The broker may pass on the will ("offline") when it stops; the last word is "online".
        const auto lastStatus = [&sub] {
            const QStringList said = sub.WaitFor("test/st/status", 1000, {}, 50);
            return said.isEmpty() ? QString() : said.last();
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QStringLiteral("online"), 20000);
        // Discovery sent again for the channel seen before the restart (a broker may have
        // forgotten everything): live again, beside the retained copies a resubscription gets.
        QVERIFY(sub.WaitFor("homeassistant/sensor/varnik_st/ch1/config", 2, "0").size() >= 2);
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
        MqttBroker broker(MqttBroker::Kind::Open, MqttBroker::Sessions::Kept);
        Subscriber sub(broker, QStringLiteral("rows-reader")); // subscribed before the publisher can be back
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

    void aStopSaysWhatWasNotDelivered()
    {
        FakeHost host;
        Publisher publisher(Quick());
        QVERIFY(publisher.Start({QStringLiteral("mqtt://127.0.0.1:1/x"), {}, QStringLiteral("st"), true}));
        for (int i = 1; i <= 3; ++i)
            publisher.RowRecorded(Row(i), i, QStringLiteral("Data1.mdb"));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.Status().queued, qint64(3), 20000);
        publisher.Stop();
        QCOMPARE(publisher.Status().undelivered, qint64(3));
        QCOMPARE(PublishStatusText(publisher.Status()),
                 QStringLiteral("MQTT off: 3 rows and events were not delivered to the broker"));
    }

    void unusableTargetsAreRefusedAtStart()
    {
        Publisher publisher;
        QString error;
        QVERIFY(!publisher.Start({QStringLiteral("mqtt://u:pw@"), {}, {}, true}, &error));
        QVERIFY(!error.contains(QStringLiteral("pw")));
        QVERIFY(!publisher.Start({QStringLiteral("mqtts://h"), QStringLiteral("/no/such/ca.crt"), {}, true}, &error));
        QVERIFY(error.contains(QStringLiteral("/no/such/ca.crt")));
        PublishTarget dollar{QStringLiteral("mqtt://h"), {}, {}, true, QStringLiteral("$ha")};
        QVERIFY(!publisher.Start(dollar, &error));
        PublishTarget noUser{QStringLiteral("mqtt://h"), {}, {}, true, DefaultDiscoveryPrefix, QStringLiteral("pw")};
        QVERIFY(!publisher.Start(noUser, &error));
        QVERIFY(!publisher.IsRunning());
    }
};

VARNIK_TEST_CLASS(TestPublisher)
#include "test_publisher.moc"
