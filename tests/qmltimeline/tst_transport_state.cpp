//! labels: qml
#include "tests/qmltimeline/TimelineHarness.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

#include <memory>

using namespace zrtest;

// The play button says what the player does. A seek that finds nothing (a gap, the lost part
// of a cut recording whose minute has its sound, a time before the first or after the last
// recording), by a timeline click or a seek button, leaves playback as it was, and the button
// shows it: one press then plays a paused picture, or pauses a playing one. At the end of the
// day's last recording nothing plays, whatever the play or rate buttons are asked.
// One camera: recordings at 08:00, 08:01 (cut: its bytes end before 08:01:25) and 08:03.
class TestTransportState : public QObject
{
    Q_OBJECT

private:
    // Deadline of one step: generous for a loaded machine; a step that succeeds goes on at once.
    static constexpr int kStepMs = 30000;
    // The controller answers a seek at once (a click 200 ms later): a missing answer fails
    // sooner, so that every row of a regression fails within the test's time.
    static constexpr int kAnswerMs = 10000;

    ExportGenerator gen;
    GeneratedExport ex;
    QString day;
    QString dayStamp;
    std::unique_ptr<QmlWarningCatcher> qmlWarnings;
    std::unique_ptr<TimelineHost> host;

    ZRPlayerInferfaceController& controller() const { return *host->controller; }
    QString playIcon() const { return host->item("playPauseButton")->property("iconSource").toString(); }
    static void pauseGap() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }
    static int msOf(const QString& hhmmss) { return QTime::fromString(hhmmss, "HHmmss").msecsSinceStartOfDay(); }
    QTime shownTime() const { return host->shown->marker().time; }

    // Plays from a time; the button shows pause once the picture of that time is there.
    bool playFrom(const QString& hhmmss)
    {
        controller().set_zrstream_reader_read_timestamp(dayStamp + hhmmss);
        return QTest::qWaitFor(
            [&] { return shownTime() >= QTime::fromString(hhmmss, "HHmmss") && playIcon() == "pause"; }, kStepMs);
    }
    void press(const QString& button)
    {
        pauseGap();
        host->click(host->item(button));
    }
    // The timeline zoomed in around a time (half a second a pixel), then clicked there.
    void clickTimelineAt(int ms)
    {
        const qreal anchor = host->callTimeline("xOf", ms).toReal();
        host->callTimeline("setZoom", 100.0, anchor);
        pauseGap();
        host->click(host->timelinePoint(qRound(host->callTimeline("xOf", ms + 500).toReal())));
    }
    // No frame may come: only a window of time can show an absence.
    int framesDuring(int ms)
    {
        const int before = host->shown->count;
        QTest::qWait(ms);
        return host->shown->count - before;
    }
    bool framesArrive()
    {
        const int before = host->shown->count;
        return QTest::qWaitFor([&] { return host->shown->count > before + 1; }, kStepMs);
    }

private slots:
    void initTestCase()
    {
        qmlWarnings = std::make_unique<QmlWarningCatcher>();
        ex = gen.generate({"--cameras", "1", "--minutes", "4", "--skip", "2", "--audio", "--size", "320x180", "--fault",
                           "cut-at-frame", "--seed", "23"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        day = ex.days.first();
        dayStamp = QDate::fromString(day, "yyyy-MM-dd").toString("yyyyMMdd");
        QVERIFY(ex.fault("cut-at-frame") && ex.fault("cut-at-frame")->file.endsWith("_080100.zrvideo"));
        QVERIFY(QFileInfo::exists(ex.cameras.first().recordings.at(1).audioPath));
    }
    void cleanupTestCase() { qmlWarnings.reset(); }

    void init()
    {
        host = std::make_unique<TimelineHost>();
        QVERIFY(host->ready());
        QCOMPARE(controller().get_available_days(ex.exportPath), QStringList{day});
        QStringList cameras;
        QVERIFY(openDay(controller(), day, &cameras));
        QCOMPARE(cameras.size(), 1);
        controller().set_selected_camera(cameras.first());
    }
    void cleanup()
    {
        host.reset();
        ZR_VERIFY_NO_WARNINGS(*qmlWarnings);
    }

    void seekFindingNothing_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("from");
        // A seek button's name, or "timeline" with the time clicked.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("clickAt");
        for (bool paused : {true, false}) {
            const QString state = paused ? "paused" : "playing";
            QTest::addRow("%s, +30 s into the lost part", qPrintable(state)) << paused << "080105" << "seekForward30" << "";
            QTest::addRow("%s, -30 s into the gap", qPrintable(state)) << paused << "080310" << "seekBack30" << "";
            QTest::addRow("%s, click into the lost part", qPrintable(state)) << paused << "080105" << "timeline"
                                                                             << "080145";
            QTest::addRow("%s, click into the gap", qPrintable(state)) << paused << "080310" << "timeline" << "080230";
        }
        QTest::addRow("paused, -30 s before the first recording") << true << "080010" << "seekBack30" << "";
        QTest::addRow("paused, +30 s after the last recording") << true << "080340" << "seekForward30" << "";
    }
    void seekFindingNothing()
    {
        QFETCH(bool, paused);
        QFETCH(QString, from);
        QFETCH(QString, action);
        QFETCH(QString, clickAt);
        ZRPlayerInferfaceController& c = controller();
        QVERIFY(playFrom(from));
        if (paused) {
            press("playPauseButton");
            QCOMPARE(playIcon(), QStringLiteral("play"));
            QCOMPARE(c.get_playback_state(), 2);
        }
        const QString file = c.get_current_file();

        LogCatcher log;
        if (action == "timeline")
            clickTimelineAt(msOf(clickAt));
        else
            press(action);
        QVERIFY(log.waitFor("[WARN] ZRPlayer Interface Controller :: fail to get datetime", kAnswerMs));
        // Playback as it was, and the button says so.
        QCOMPARE(c.get_current_file(), file);
        QCOMPARE(playIcon(), paused ? QStringLiteral("play") : QStringLiteral("pause"));
        QCOMPARE(c.get_playback_state(), paused ? 2 : 1);
        if (paused)
            QCOMPARE(framesDuring(300), 0);
        else
            QVERIFY(framesArrive());

        // One press does what the button shows.
        const QTime before = shownTime();
        press("playPauseButton");
        if (paused) {
            QCOMPARE(playIcon(), QStringLiteral("pause"));
            QCOMPARE(c.get_playback_state(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(shownTime() > before, kStepMs);
            // On from where it was, not from the time asked for.
            QVERIFY2(shownTime() < before.addSecs(5), qPrintable(shownTime().toString("HH:mm:ss.zzz")));
            QCOMPARE(c.get_current_file(), file);
        } else {
            QCOMPARE(playIcon(), QStringLiteral("play"));
            QCOMPARE(c.get_playback_state(), 2);
            QTest::qWait(100);
            QCOMPARE(framesDuring(300), 0);
        }
    }

    // Play reaches the end of the day's last recording: the button turns to play; play and the
    // forward rates then start nothing, and the button says so.
    void endOfTheDay_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("play") << "playPauseButton";
        QTest::newRow("1x") << "speedButton_1";
        QTest::newRow("4x") << "speedButton_4";
    }
    void endOfTheDay()
    {
        QFETCH(QString, button);
        ZRPlayerInferfaceController& c = controller();
        QVERIFY(playFrom("080358"));
        QTRY_VERIFY_WITH_TIMEOUT(!c.get_reader()->is_playing(), kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(playIcon(), QStringLiteral("play"), kAnswerMs);
        QVERIFY(c.get_playback_state() != 1);
        QCOMPARE(shownTime().toString("HHmmss"), QStringLiteral("080359"));

        press(button);
        QTRY_VERIFY_WITH_TIMEOUT(!c.get_reader()->is_playing(), kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(playIcon(), QStringLiteral("play"), kAnswerMs);
        QVERIFY(c.get_playback_state() != 1);
        QCOMPARE(framesDuring(300), 0);
    }
};

ZR_TEST_MAIN_QML(TestTransportState)
#include "tst_transport_state.moc"
