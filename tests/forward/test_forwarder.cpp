#include "mainwindow/frmMain.h"
#include "core/shared_state.h"
#include "datafile/data_file.h"
#include "datafile/event_log.h"
#include "fake_host.h"
#include "forward/forwarder.h"
#include "forward/recorded_utc.h"
#include "pg_server.h"
#include "spoilt_files.h"
#include "sqlite_cli.h"
#include "test_registry.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

using State = ForwardStatus::State;

// Quick retries, so that a test sees the server come back within a poll or two.
ForwardOptions QuickOptions(int batchRows = 100)
{
    ForwardOptions options;
    options.batchRows = batchRows;
    options.firstRetryMs = 50;
    options.maxRetryMs = 200;
    return options;
}

// Row i (its id) reads i*100 + channel + 0.25 on every channel, recorded on 2026-12-07 at i seconds
// past midnight.
QString FilledFile(const QString& path, int channels, int rows)
{
    if (!CreateDataFile(path, channels))
        return {};
    QStringList values;
    for (int c = 1; c <= channels; ++c)
        values << QStringLiteral("i*100 + %1 + 0.25, 'V'").arg(c);
    if (rows > 0)
        SqliteCli(path,
                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
                                 "INSERT INTO DataRecord SELECT '2026-12-07', time(i % 86400, 'unixepoch'), "
                                 "%2 FROM n")
                      .arg(rows)
                      .arg(values.join(QStringLiteral(", "))));
    return path;
}

// readings of one station: count, distinct (row, channel), lowest and highest row, and how many
// differ from what FilledFile wrote.
QString Summary(PgServer& server, const QString& station, const QString& dataFile = QStringLiteral("%"))
{
    return server.PsqlValue(
        QStringLiteral("SELECT count(*), count(DISTINCT (row_id, channel)), min(row_id), max(row_id),"
                       " count(*) FILTER (WHERE value IS DISTINCT FROM row_id*100 + channel + 0.25"
                       "   OR recorded_at IS DISTINCT FROM '2026-12-07'::timestamp + make_interval(secs => "
                       "row_id % 86400))"
                       " FROM readings WHERE station = '%1' AND data_file LIKE '%2'")
            .arg(station, dataFile));
}

// The events of one station as psql shows them, oldest first: id, UTC, kind, channel, value, text.
QStringList CentralEvents(PgServer& server, const QString& station)
{
    return server.Psql(QStringLiteral("SELECT event_id, to_char(utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'),"
                                      " kind, channel, value, text FROM events WHERE station = '%1'"
                                      " ORDER BY event_id")
                           .arg(station));
}

// Runs meter-forward on a file; its exit code, or -1 when it did not finish.
int MeterForward(const QStringList& arguments, const QString& timeZone = QString())
{
    QProcess tool;
    if (!timeZone.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), timeZone);
        tool.setProcessEnvironment(environment);
    }
    tool.start(QStringLiteral(VARNIK_BINARY_DIR "/meter-forward"), arguments);
    if (!tool.waitForFinished(120000))
        return -1;
    return tool.exitCode();
}

QString Expected(int rows, int channels)
{
    return QStringLiteral("%1|%1|%2|%3|0")
        .arg(rows * channels)
        .arg(rows > 0 ? QString::number(1) : QString(), rows > 0 ? QString::number(rows) : QString());
}

} // namespace

class TestForwarder : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY2(m_server.IsValid(), qPrintable(m_server.Error())); }

    void init()
    {
        if (!m_server.IsRunning())
            QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        m_server.Psql(QStringLiteral("DROP TABLE IF EXISTS readings, events"));
        m_dir = std::make_unique<QTemporaryDir>();
        m_host.clock = QDateTime(QDate(2026, 12, 7), QTime(10, 0, 0));
    }

    void forwardsFromEmpty_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rows");
        QTest::newRow("no rows yet") << 8 << 0;
        QTest::newRow("one row") << 12 << 1;
        QTest::newRow("several batches, the last one short") << 16 << 2345;
    }
    void forwardsFromEmpty()
    {
        QFETCH(int, channels);
        QFETCH(int, rows);
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), channels, rows);
        Forwarder forwarder(QuickOptions(1000));
        QVERIFY(forwarder.Start({file, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 60000);
        QCOMPARE(forwarder.Status().sentRows, qint64(rows));
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(rows, channels));
        QCOMPARE(m_server.PsqlValue(QStringLiteral("SELECT DISTINCT data_file || '/' || unit FROM readings")),
                 rows ? QStringLiteral("Data1.mdb/V") : QString());
        QCOMPARE(m_server.PsqlValue(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = "
                                                   "'readings_station_time'")),
                 QStringLiteral("CREATE INDEX readings_station_time ON public.readings USING btree (station, "
                                "recorded_at)"));
    }

    // Texts that the COPY format must escape, readings that are not plain numbers, a row of
    // fewer channels than the file, and a row whose date no server would take: all arrive as they
    // are (NULL where there is nothing), and none holds back the rows behind it.
    void cellsArriveAsRecorded_data()
    {
        QTest::addColumn<QString>("chan");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected"); // value | unit | recorded_at as psql shows them
        const QString day = QStringLiteral("'2026-12-07'");
        QTest::newRow("tab, newline, backslash")
            << "1.5"
            << "'a\tb\nc\\d'" << day << "1.5|a\tb\nc\\d|2026-12-07 10:00:00";
        QTest::newRow("non-ASCII unit") << "-0.001"
                                        << "'µA °C'" << day << "-0.001|µA °C|2026-12-07 10:00:00";
        QTest::newRow("invalid-reading marker") << "999999"
                                                << "'    '" << day << "999999|    |2026-12-07 10:00:00";
        QTest::newRow("shortest round trip") << "0.1"
                                             << "'V'" << day << "0.1|V|2026-12-07 10:00:00";
        QTest::newRow("empty cells") << "NULL"
                                     << "NULL" << day << "||2026-12-07 10:00:00";
        QTest::newRow("text in a reading") << "'n/a'"
                                           << "'V'" << day << "|V|2026-12-07 10:00:00";
        QTest::newRow("date no server takes") << "2"
                                              << "'V'"
                                              << "'2026-13-45'"
                                              << "2|V|";
    }
    void cellsArriveAsRecorded()
    {
        QFETCH(QString, chan);
        QFETCH(QString, unit);
        QFETCH(QString, date);
        QFETCH(QString, expected);
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("cells.mdb")), 8, 0);
        SqliteCli(file,
                  QStringLiteral("INSERT INTO DataRecord (\"date\", \"time\", \"chan 1\", \"unit 1\") VALUES "
                                 "(%1, '10:00:00', %2, %3); INSERT INTO DataRecord (\"date\", \"time\") "
                                 "VALUES ('2026-12-07', '10:00:01')")
                      .arg(date, chan, unit));
        Forwarder forwarder(QuickOptions());
        QVERIFY(forwarder.Start({file, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 30000);
        QCOMPARE(m_server
                     .Psql(QStringLiteral("SELECT value, unit, recorded_at FROM readings WHERE row_id = 1 "
                                          "AND channel = 1"))
                     .join(QLatin1Char('\n')),
                 expected);
        QCOMPARE(m_server.PsqlValue(QStringLiteral("SELECT count(*) FROM readings")), QStringLiteral("16"));
    }

    void serverStoppedInTheMiddleOfABacklog()
    {
        constexpr int rows = 10000;
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 16, rows);
        Forwarder forwarder(QuickOptions(20));
        bool stopped = false;
        connect(&forwarder, &Forwarder::StatusChanged, this, [&](const ForwardStatus& status) {
            if (!stopped && status.sentRows >= 200) {
                stopped = true;
                QVERIFY(m_server.Stop());
            }
        });
        QVERIFY(forwarder.Start({file, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::Unreachable, 60000);
        const ForwardStatus down = forwarder.Status();
        QVERIFY2(down.waitingRows > 0 && down.waitingRows < rows, qPrintable(ForwardStatusText(down)));
        QCOMPARE(down.unreachableSince, m_host.clock);
        QVERIFY(m_server.Start());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 120000);
        QCOMPARE(forwarder.Status().unreachableSince, QDateTime());
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(rows, 16));
    }

    void rowsRecordedWhileTheServerIsDownArriveLater()
    {
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 10);
        Forwarder forwarder(QuickOptions());
        QVERIFY(forwarder.Start({file, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 30000);
        QVERIFY(m_server.Stop());

        DataFile recorder;
        QVERIFY(recorder.Bind(file));
        for (int i = 11; i <= 15; ++i) {
            QList<double> chan;
            for (int c = 1; c <= 8; ++c)
                chan << i * 100 + c + 0.25;
            QVERIFY(recorder.AppendRow(
                {QDate(2026, 12, 7), QTime(0, 0, i), chan, QStringList(8, QStringLiteral("V"))}));
            forwarder.RowRecorded();
            if (i == 11)
                QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::Unreachable, 30000);
        }
        QTRY_COMPARE(forwarder.Status().waitingRows, qint64(5));
        QVERIFY2(ForwardStatusText(forwarder.Status())
                     .startsWith(QStringLiteral(
                         "Central database unreachable since 2026-12-07 10:00:00, 5 rows wait: ")),
                 qPrintable(ForwardStatusText(forwarder.Status())));
        QCOMPARE(ForwardStatusText(forwarder.Status(), true),
                 QStringLiteral("DB down since 10:00:00, 5 rows wait"));

        QVERIFY(m_server.Start());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 60000);
        QCOMPARE(forwarder.Status().waitingRows, qint64(0));
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(15, 8));
    }

    // A new data file (or a rotation) while the server is down: the rows of the earlier file that
    // the server lacked are not left behind.
    void anEarlierFileIsFinishedAfterASwitch()
    {
        const QString first = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 40);
        const QString second = FilledFile(m_dir->filePath(QStringLiteral("Data1_002.mdb")), 12, 30);
        QVERIFY(m_server.Stop());
        Forwarder forwarder(QuickOptions(16));
        QVERIFY(forwarder.Start({first, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::Unreachable, 30000);
        QVERIFY(forwarder.Start({second, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().waitingRows, qint64(70), 30000);
        QVERIFY(m_server.Start());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 60000);
        QCOMPARE(Summary(m_server, QStringLiteral("bench"), QStringLiteral("Data1.mdb")), Expected(40, 8));
        QCOMPARE(Summary(m_server, QStringLiteral("bench"), QStringLiteral("Data1_002.mdb")),
                 Expected(30, 12));
    }

    // A new file under the name of one already forwarded (the old one deleted, or a second PC
    // under the same station name): nothing of it is mixed into the other file's rows.
    void anotherFileUnderAForwardedNameIsRefused()
    {
        QTemporaryDir other;
        const QString first = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 10);
        const QString second = FilledFile(other.filePath(QStringLiteral("Data1.mdb")), 8, 25);
        SqliteCli(second, QStringLiteral("UPDATE DataRecord SET \"date\" = '2026-12-08'"));
        QCOMPARE(ForwardOnce({first, m_server.Url(), QStringLiteral("bench")}).outcome,
                 ForwardPass::Outcome::Complete);
        const ForwardPass pass = ForwardOnce({second, m_server.Url(), QStringLiteral("bench")});
        QCOMPARE(pass.outcome, ForwardPass::Outcome::DataFileError);
        QCOMPARE(pass.waitingRows, qint64(25));
        QVERIFY2(pass.message.startsWith(QStringLiteral(
                     "The central database holds rows of another Data1.mdb for station bench (its row 10 was "
                     "recorded at 2026-12-07 00:00:10; here at 2026-12-08 00:00:10).")),
                 qPrintable(pass.message));
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(10, 8));
    }

    void refusedLoginKeepsEveryRowWaiting()
    {
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 7);
        Forwarder forwarder(QuickOptions());
        QVERIFY(forwarder.Start({file, m_server.Url(QStringLiteral("wrong")), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::Unreachable, 30000);
        QCOMPARE(forwarder.Status().waitingRows, qint64(7));
        QVERIFY2(forwarder.Status().message.contains(QStringLiteral("password authentication failed")),
                 qPrintable(forwarder.Status().message));
        QCOMPARE(m_server.PsqlValue(QStringLiteral("SELECT to_regclass('readings') IS NULL")),
                 QStringLiteral("t"));
    }

    // Two stations with files of the same name; and the program and a meter-forward run sending
    // one file at once, where the rows the other sent first are skipped, none doubled, none lost.
    void twoForwardersIntoOneTable_data()
    {
        QTest::addColumn<QString>("secondStation");
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("two stations, files of the same name") << "bench-b" << false;
        QTest::newRow("one file sent twice at once") << "bench" << true;
    }
    void twoForwardersIntoOneTable()
    {
        QFETCH(QString, secondStation);
        QFETCH(bool, sameFile);
        QTemporaryDir other;
        const QString a = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 16, 3000);
        const QString b = sameFile ? a : FilledFile(other.filePath(QStringLiteral("Data1.mdb")), 8, 2000);
        Forwarder first(QuickOptions(50));
        Forwarder second(QuickOptions(50));
        QVERIFY(first.Start({a, m_server.Url(), QStringLiteral("bench")}));
        QVERIFY(second.Start({b, m_server.Url(), secondStation}));
        QTRY_COMPARE_WITH_TIMEOUT(first.Status().state, State::UpToDate, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(second.Status().state, State::UpToDate, 60000);
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(3000, 16));
        if (!sameFile)
            QCOMPARE(Summary(m_server, secondStation), Expected(2000, 8));
    }

    void badUrlsAreRefusedAtStart_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty") << ""
                               << "No central database URL is given.";
        QTest::newRow("plain word") << "lab"
                                    << "is not a connection URI";
        QTest::newRow("another scheme") << "mysql://db/lab"
                                        << "is not a connection URI";
        QTest::newRow("unknown parameter") << "postgresql://db/lab?colour=red"
                                           << "invalid URI query parameter";
        QTest::newRow("open bracket") << "postgresql://[::1/lab"
                                      << "IPv6 host address";
        QTest::newRow("password starred out") << "postgresql://u:hunter2@[::1/lab"
                                              << "postgresql://u:****@[::1/lab";
        QTest::newRow("keywords") << "password='hunter2' colour=red"
                                  << "invalid connection option \"colour\"";
        // Values libpq checks only when it connects: a server retried forever would never answer.
        QTest::newRow("unknown sslmode") << "postgresql://u:hunter2@db/lab?sslmode=bogus"
                                         << "sslmode \"bogus\" is not one of disable, allow";
        QTest::newRow("port not a number") << "host=db port=54x32 password=hunter2"
                                           << "port \"54x32\" is not a port number";
        // libpq quotes the token it cannot decode, password and all.
        QTest::newRow("bad escape in a query password") << "postgresql://u@db/lab?password=hunter2%ZZ"
                                                        << "invalid percent-encoded token: \"****\"";
        QTest::newRow("bad escape in the user information") << "postgresql://u:hunter2%ZZ@db/lab"
                                                            << "invalid percent-encoded token: \"****\"";
        // libpq would read "x@db" or "x" as the host, and show it in its messages.
        QTest::newRow("unencoded @ in the password") << "postgresql://u:hunter2@x@db/lab"
                                                     << "write them as %40 and %2F";
        QTest::newRow("unencoded / in the password") << "postgresql://u:hunter2/x@db/lab"
                                                     << "write them as %40 and %2F";
    }
    void badUrlsAreRefusedAtStart()
    {
        QFETCH(QString, url);
        QFETCH(QString, says);
        Forwarder forwarder;
        QString error;
        QVERIFY(!forwarder.Start({m_dir->filePath(QStringLiteral("Data1.mdb")), url, QString()}, &error));
        QVERIFY2(error.contains(says) &&
                     error.contains(QStringLiteral("postgresql://user@host:5432/database")),
                 qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("hunter2")));
        QVERIFY(!forwarder.IsRunning());
        QCOMPARE(forwarder.Status().state, State::Stopped);
    }

    // Wherever the URL holds a password, the line that shows the URL and the messages about it
    // do not.
    void passwordsNeverShow_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password"); // as libpq reads it
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the user information") << "postgresql://logger:hunter2@db.lab:5432/lab" << "hunter2"
                                                 << "host=db.lab port=5432 dbname=lab user=logger";
        QTest::newRow("percent-encoded") << "postgresql://logger:hun%74er2@db.lab/lab" << "hunter2"
                                         << "host=db.lab dbname=lab user=logger";
        QTest::newRow("as a query parameter") << "postgresql://logger@db.lab/lab?password=hunter2&sslmode=require"
                                              << "hunter2" << "sslmode=require";
        QTest::newRow("under a percent-encoded key")
            << "postgresql://logger@db.lab/lab?pass%77ord=hunter2" << "hunter2" << "user=logger";
        QTest::newRow("keywords, quoted") << "host=db.lab password='hunter2 x' dbname=lab" << "hunter2 x"
                                          << "host=db.lab dbname=lab";
        QTest::newRow("no password") << "postgresql://db.lab/lab" << "" << "host=db.lab dbname=lab";
    }
    void passwordsNeverShow()
    {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        QVERIFY(CheckForwardUrl(url));
        const QString line = ShownUrl(url);
        QVERIFY2(line.contains(shown), qPrintable(line));
        QCOMPARE(line.contains(QStringLiteral("password=****")), !password.isEmpty());
        QVERIFY2(!line.contains(QStringLiteral("hunter2")), qPrintable(line));
        // A message of libpq's about the connection that quotes the password.
        const QString message = WithoutPassword(QStringLiteral("server said \"%1\"").arg(password), url);
        QVERIFY2(!message.contains(QStringLiteral("hunter2")), qPrintable(message));
    }

    // Placeholders in the arguments: FILE a data file of 40 rows, TEXT a file that is no data
    // file, URL the server, REFUSED the server with a wrong password, CLOSED a port without one.
    void meterForwardExitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        const QString to = QStringLiteral("--to");
        QTest::newRow("no arguments") << QStringList() << 1 << 2 << "no data file given";
        QTest::newRow("no server") << QStringList{"FILE"} << 1 << 2 << "no central database given";
        QTest::newRow("not a URI") << QStringList{"FILE", to, "lab"} << 1 << 2 << "not a connection URI";
        QTest::newRow("unknown option")
            << QStringList{"FILE", to, "URL", "--fast"} << 1 << 2 << "unknown option --fast";
        QTest::newRow("two files") << QStringList{"FILE", "FILE", to, "URL"} << 1 << 2
                                   << "one data file at a time";
        QTest::newRow("missing file")
            << QStringList{"none.mdb", to, "URL"} << 1 << 2 << "no data file none.mdb";
        QTest::newRow("not a data file") << QStringList{"TEXT", to, "URL"} << 1 << 2 << "not a database";
        // A recorder killed while writing left its half row: rolled back, as every reader does.
        QTest::newRow("half-written row") << QStringList{"HOT", to, "URL"} << 1 << 0 << "(40 rows, 40 sent now)";
        QTest::newRow("nothing listening")
            << QStringList{"FILE", "--to=CLOSED"} << 1 << 1 << "could not be reached";
        QTest::newRow("refused login")
            << QStringList{"FILE", to, "REFUSED"} << 1 << 1 << "password authentication failed";
        QTest::newRow("every row sent") << QStringList{"FILE", to, "URL", "--station", "lab-7"} << 1 << 0
                                        << "40 of 40 rows sent (100%)\nThe central database holds every row "
                                           "of Data1.mdb for station lab-7 (40 "
                                           "rows, 40 sent now).";
        QTest::newRow("again: nothing to send")
            << QStringList{"FILE", to, "URL", "--station=lab-7"} << 2 << 0 << "(40 rows, 0 sent now)";
        QTest::newRow("station defaults to the host name")
            << QStringList{"FILE", to, "URL"} << 1 << 0 << "for station " + DefaultStation() + " (40 rows";
    }
    void meterForwardExitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, runs);
        QFETCH(int, code);
        QFETCH(QString, says);
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 40);
        QFile text(m_dir->filePath(QStringLiteral("notes.mdb")));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a data file\n") > 0);
        text.close();
        const QMap<QString, QString> values{
            {QStringLiteral("FILE"), file},
            {QStringLiteral("TEXT"), text.fileName()},
            {QStringLiteral("HOT"), m_dir->filePath(QStringLiteral("hot.mdb"))},
            {QStringLiteral("URL"), m_server.Url()},
            {QStringLiteral("--to=CLOSED"),
             QStringLiteral("--to=postgresql://postgres@127.0.0.1:%1/postgres").arg(PgServer::FreePort())},
            {QStringLiteral("REFUSED"), m_server.Url(QStringLiteral("wrong"))}};
        if (arguments.contains(QStringLiteral("HOT")))
            QVERIFY(CopyWithHotJournal(file, values[QStringLiteral("HOT")]));
        for (QString& argument : arguments)
            argument = values.value(argument, argument);
        QProcess tool;
        tool.setWorkingDirectory(m_dir->path());
        for (int run = 0; run < runs; ++run) {
            tool.start(QStringLiteral(VARNIK_BINARY_DIR "/meter-forward"), arguments);
            QVERIFY(tool.waitForFinished(120000));
        }
        const QString output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        QVERIFY2(output.contains(says), qPrintable(output));
        QCOMPARE(tool.exitCode(), code);
        if (code == 0)
            QCOMPARE(Summary(m_server, arguments.contains(QStringLiteral("lab-7")) ||
                                               arguments.contains(QStringLiteral("--station=lab-7"))
                                           ? QStringLiteral("lab-7")
                                           : DefaultStation()),
                     Expected(40, 8));
    }

    void mainWindowShowsTheForwarding_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("no central database") << ""
                                             << ""
                                             << "";
        QTest::newRow("not a URI") << "lab"
                                   << "The central database URL \"lab\" is not"
                                   << "The central database URL \"lab\" is not a connection URI. Expected";
        QTest::newRow("the server") << "URL"
                                    << "DB: up to date"
                                    << "Central database: up to date";
    }
    void mainWindowShowsTheForwarding()
    {
        QFETCH(QString, url);
        QFETCH(QString, panel);
        QFETCH(QString, tooltip);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("data")));
        Shared = SharedState{};
        Shared.AppPath = m_dir->path();
        Shared.DataFileName = QStringLiteral("Data1.mdb");
        FilledFile(DataPath(Shared.DataFileName), 8, 3);
        m_host.settings.insert(QStringLiteral("Forward/URL"),
                               url == QLatin1String("URL") ? m_server.Url() : url);
        m_host.settings.insert(QStringLiteral("Forward/Station"), QStringLiteral("desk"));
        frmMain w;
        HearAllChannels();
        const auto* label = w.findChild<QLabel*>(QStringLiteral("lblForward"));
        QVERIFY(label);
        QCOMPARE(label->isHidden(), url.isEmpty());
        if (url.isEmpty())
            return;
        QTRY_VERIFY2(label->toolTip().startsWith(tooltip), qPrintable(label->toolTip()));
        QVERIFY2(label->text().startsWith(panel), qPrintable(label->text()));
        if (url != QLatin1String("URL"))
            return;
        QCOMPARE(Summary(m_server, QStringLiteral("desk")), Expected(3, 8));
        QVERIFY(w.savedata());
        QTRY_COMPARE(m_server.PsqlValue(QStringLiteral("SELECT count(DISTINCT row_id) FROM readings")),
                     QStringLiteral("4"));
    }

    // Events go exactly once, whether the server was down while they piled up, the forwarder was
    // restarted, or a one-shot pass went over the same file; cells that no central column takes go
    // as NULL.
    void eventsArriveExactlyOnce()
    {
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 3);
        DataFile recorder;
        QVERIFY(recorder.Bind(file));
        const QDateTime at(QDate(2026, 12, 7), QTime(10, 0, 0), Qt::UTC);
        QVERIFY(AppendEvent(recorder, LoggedEvent::At(at, EventKind::Start, QStringLiteral("meter-record 1.0"))));
        {
            Forwarder forwarder(QuickOptions(2));
            QVERIFY(forwarder.Start({file, m_server.Url(), QStringLiteral("bench")}));
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 30000);
            QCOMPARE(CentralEvents(m_server, QStringLiteral("bench")).size(), 1);

            QVERIFY(m_server.Stop());
            for (int i = 1; i <= 5; ++i)
                QVERIFY(AppendEvent(recorder, LoggedEvent::At(at.addSecs(i), EventKind::High,
                                                              QStringLiteral("tab\there \\ backslash"), i, i + 0.5)));
            forwarder.RowRecorded();
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::Unreachable, 30000);
            QVERIFY(m_server.Start());
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.Status().state, State::UpToDate, 60000);
        }
        SqliteCli(file, QStringLiteral("INSERT INTO EventLog (\"date\", \"time\", utc, kind, channel, value, text)"
                                       " VALUES ('2026-12-07', '10:01:00', 'garbled', 'note', 70000, 'x', NULL)"));
        Forwarder restarted(QuickOptions(2));
        QVERIFY(restarted.Start({file, m_server.Url(), QStringLiteral("bench")}));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.Status().state, State::UpToDate, 30000);
        QCOMPARE(ForwardOnce({file, m_server.Url(), QStringLiteral("bench")}).sentEvents, qint64(0));

        QStringList expected{QStringLiteral("1|2026-12-07T10:00:00.000|start|||meter-record 1.0")};
        for (int i = 1; i <= 5; ++i)
            expected << QStringLiteral("%1|2026-12-07T10:00:%2.000|high|%3|%4|tab\there \\ backslash")
                            .arg(i + 1)
                            .arg(i, 2, 10, QLatin1Char('0'))
                            .arg(i)
                            .arg(i + 0.5);
        expected << QStringLiteral("7||note|||");
        QCOMPARE(CentralEvents(m_server, QStringLiteral("bench")), expected);
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(3, 8));
    }

    // An event log that another tool dropped or mangled holds back no row.
    void rowsGoWhateverTheEventLog_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("no event log") << "SELECT 1" << "";
        QTest::newRow("event log dropped") << "CREATE TABLE EventLog (id INTEGER PRIMARY KEY, utc TEXT, kind "
                                              "TEXT, channel INTEGER, value REAL, text TEXT); DROP TABLE EventLog"
                                           << "";
        QTest::newRow("event log mangled") << "CREATE TABLE EventLog (id INTEGER PRIMARY KEY, remark TEXT); "
                                              "INSERT INTO EventLog VALUES (1, 'x')"
                                           << "cannot be read (no such column: utc); its rows are sent";
    }
    void rowsGoWhateverTheEventLog()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 5);
        SqliteCli(file, sql);
        const ForwardPass pass = ForwardOnce({file, m_server.Url(), QStringLiteral("bench")});
        QCOMPARE(pass.outcome, ForwardPass::Outcome::Complete);
        QVERIFY2(message.isEmpty() ? pass.message.isEmpty() : pass.message.contains(message),
                 qPrintable(pass.message));
        QCOMPARE(Summary(m_server, QStringLiteral("bench")), Expected(5, 8));
        QCOMPARE(m_server.PsqlValue(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("0"));
    }

    // Local wall-clock times, fed in row order, and the instants they are read as; "follow" is the
    // instant of the row before, as the server holds it (empty: none).
    void recordedUtcReadsTheStationsClock_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("follow");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("utc");
        const QString berlin = QStringLiteral("Europe/Berlin");
        QTest::newRow("summer and winter")
            << berlin << "" << QStringList{"2026-07-01 12:00:00", "2026-12-07 12:00:00"}
            << QStringList{"2026-07-01T10:00:00Z", "2026-12-07T11:00:00Z"};
        QTest::newRow("clocks go back: the hour twice, in order")
            << berlin << ""
            << QStringList{"2026-10-25 01:40:00", "2026-10-25 02:00:00", "2026-10-25 02:59:59",
                           "2026-10-25 02:00:00", "2026-10-25 02:40:00", "2026-10-25 03:00:00"}
            << QStringList{"2026-10-24T23:40:00Z", "2026-10-25T00:00:00Z", "2026-10-25T00:59:59Z",
                           "2026-10-25T01:00:00Z", "2026-10-25T01:40:00Z", "2026-10-25T02:00:00Z"};
        QTest::newRow("clocks go back: a gap across the hour")
            << berlin << "" << QStringList{"2026-10-25 02:30:00", "2026-10-25 02:10:00"}
            << QStringList{"2026-10-25T00:30:00Z", "2026-10-25T01:10:00Z"};
        QTest::newRow("clocks go back: after the server's last row")
            << berlin << "2026-10-25T00:40:00Z" << QStringList{"2026-10-25 02:20:00", "2026-10-25 02:50:00"}
            << QStringList{"2026-10-25T01:20:00Z", "2026-10-25T01:50:00Z"};
        QTest::newRow("clocks go forward: a time that never was")
            << berlin << "" << QStringList{"2026-03-29 01:59:59", "2026-03-29 02:30:00", "2026-03-29 03:00:00"}
            << QStringList{"2026-03-29T00:59:59Z", "2026-03-29T01:30:00Z", "2026-03-29T01:00:00Z"};
        QTest::newRow("another zone") << "America/New_York" << ""
                                      << QStringList{"2026-11-01 01:30:00", "2026-11-01 01:10:00"}
                                      << QStringList{"2026-11-01T05:30:00Z", "2026-11-01T06:10:00Z"};
        QTest::newRow("no date") << berlin << "" << QStringList{"2026-13-01 00:00:00", "2026-01-01 00:00:00"}
                                 << QStringList{"", "2025-12-31T23:00:00Z"};
    }
    void recordedUtcReadsTheStationsClock()
    {
        QFETCH(QString, zone);
        QFETCH(QString, follow);
        QFETCH(QStringList, local);
        QFETCH(QStringList, utc);
        RecordedUtc reader{QTimeZone(zone.toLatin1())};
        if (!follow.isEmpty())
            reader.Follow(QDateTime::fromString(follow, Qt::ISODate).toSecsSinceEpoch());
        QStringList got;
        for (const QString& row : local) {
            const auto instant = reader.Next(QDate::fromString(row.left(10), Qt::ISODate),
                                             QTime::fromString(row.mid(11), QStringLiteral("HH:mm:ss")));
            got << (instant ? QDateTime::fromSecsSinceEpoch(*instant, Qt::UTC).toString(Qt::ISODate) : QString());
        }
        QCOMPARE(got, utc);
    }

    // A readings table made before recorded_utc gains it and keeps its rows; meter-forward in a
    // station's time zone fills it across a change of clocks, also when the repeated hour is split
    // between two runs.
    void recordedUtcAcrossAClockChange()
    {
        m_server.Psql(QStringLiteral("CREATE TABLE readings (station text, data_file text, row_id bigint, recorded_at "
                                     "timestamp, channel smallint, value double precision, unit text, PRIMARY KEY "
                                     "(station, data_file, row_id, channel)); INSERT INTO readings VALUES ('old', "
                                     "'Old.mdb', 1, '2020-01-01 00:00:00', 1, 1.5, 'V')"));
        const QString file = FilledFile(m_dir->filePath(QStringLiteral("Data1.mdb")), 8, 0);
        // Every 20 minutes from 01:20 to 03:20 local time, the hour from 02:00 twice.
        const QStringList times{"01:20:00", "01:40:00", "02:00:00", "02:20:00", "02:40:00", "02:00:00",
                                "02:20:00", "02:40:00", "03:00:00", "03:20:00"};
        const auto record = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                SqliteCli(file, QStringLiteral("INSERT INTO DataRecord (\"date\", \"time\", \"chan 1\") VALUES "
                                               "('2026-10-25', '%1', %2)")
                                    .arg(times[i])
                                    .arg(i));
        };
        const QStringList arguments{file, QStringLiteral("--to"), m_server.Url(), QStringLiteral("--station"),
                                    QStringLiteral("berlin")};
        record(0, 6);
        QCOMPARE(MeterForward(arguments, QStringLiteral("Europe/Berlin")), 0);
        record(6, times.size());
        QCOMPARE(MeterForward(arguments, QStringLiteral("Europe/Berlin")), 0);
        const QStringList got = m_server.Psql(QStringLiteral(
            "SELECT DISTINCT row_id, to_char(recorded_utc AT TIME ZONE 'UTC', 'HH24:MI') FROM readings"
            " WHERE station = 'berlin' ORDER BY row_id"));
        QCOMPARE(got, (QStringList{"1|23:20", "2|23:40", "3|00:00", "4|00:20", "5|00:40", "6|01:00", "7|01:20",
                                   "8|01:40", "9|02:00", "10|02:20"}));
        QCOMPARE(m_server.Psql(QStringLiteral("SELECT station, recorded_utc IS NULL FROM readings WHERE station = "
                                              "'old'")),
                 QStringList{QStringLiteral("old|t")});
    }

  private:
    FakeHost m_host;
    PgServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

VARNIK_TEST_CLASS(TestForwarder)
#include "test_forwarder.moc"
