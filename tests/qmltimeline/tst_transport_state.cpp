//! labels: qml
#include "tests/qmltimeline/TimelineHarness.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

#include <functional>
#include <memory>

using namespace zrtest;

// The play button says what the player does. A seek that finds nothing (a gap, the lost part
// of a cut recording whose minute has its sound, a time before the first or after the last
// recording), by a timeline click or a seek button, leaves playback as it was, and the button
// shows it: one press then plays a paused picture, or pauses a playing one. At the end of the
// day's last recording nothing plays, whatever the play or rate buttons are asked. The rate
// highlighted is the rate that plays, also when it was pressed before the first picture.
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
    // The objectName of the highlighted rate button, or all of them when more are.
    QString highlighted() const
    {
        QStringList on;
        for (QQuickItem* speed : host->items("speedGroup").value(0)->childItems())
            if (speed->objectName().startsWith("speedButton_") && speed->property("isHighlighted").toBool())
                on << speed->objectName();
        return on.join(',');
    }
    // Calls `seen` with each picture the reader hands over, as it is handed over.
    QMetaObject::Connection followPictures(const std::function<void(const FrameMarker&)>& seen)
    {
        return connect(
            controller().get_reader(), &ZRStreamReadAndControl::set_display_frame, this,
            [seen](uint8_t* frame, int linesize, int width, int height, QString, QString, bool, int, double, bool) {
                seen(readFrameMarker(QImage(frame, width, height, linesize, QImage::Format_ARGB32)));
            },
            Qt::DirectConnection);
    }
    // Starts play and follows the pictures handed over, by the times they show and when they
    // came: they go the rate's way at about that rate (room for a loaded machine). A fault is
    // told with the pictures seen; an empty text when play is as asked.
    QString playsAt(int rate, const std::function<void()>& start)
    {
        QList<QPair<qint64, int>> pictures; // ms since the start, ms of the day
        QElapsedTimer clock;
        clock.start();
        const QMetaObject::Connection follow = followPictures([&](const FrameMarker& m) {
            if (m.found)
                pictures.append({clock.elapsed(), m.msOfDay()});
        });
        start();
        // Two seconds of recording per step of rate: a few seconds of play at any rate, and at
        // 1x four times as long as at 4x, whatever the machine's speed.
        const int span = 2000 * qAbs(rate);
        const bool played = QTest::qWaitFor(
            [&] { return pictures.size() >= 3 && qAbs(pictures.last().second - pictures.first().second) >= span; },
            kStepMs + 4 * span);
        disconnect(follow);
        QStringList seen;
        for (const auto& p : pictures)
            seen << QString::number(p.first) + "ms:" + QTime::fromMSecsSinceStartOfDay(p.second).toString("HH:mm:ss.zzz");
        const QString text = QStringLiteral(" at %1x: ").arg(rate) + seen.join(' ');
        if (!played)
            return QStringLiteral("too few pictures") + text;
        // The first picture is the one asked for; from there each goes the rate's way.
        for (int i = 2; i < pictures.size(); ++i)
            if ((pictures[i].second - pictures[i - 1].second > 0) != (rate > 0))
                return QStringLiteral("a picture the other way") + text;
        const double wall = double(pictures.last().first - pictures[1].first);
        const double measured = qAbs(pictures.last().second - pictures[1].second) / qMax(wall, 1.0);
        const double least = qAbs(rate) == 1 ? 0.4 : 0.6 * qAbs(rate);
        if (measured < least || measured > 2.5 * qAbs(rate))
            return QStringLiteral("%1x measured").arg(measured) + text;
        return QString();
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

    // A rate pressed with the camera chosen but before its first picture is the rate that
    // plays once a picture comes, by the play button or a click on the timeline, forward or
    // backward; the pressed rate stays highlighted and the play button shows what plays.
    void rateChosenBeforeTheFirstPicture_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("clickAt"); // empty: the play button, from the day's first picture
        QTest::newRow("4x, then play") << 4 << "";
        QTest::newRow("2x, then a click at 08:00:20") << 2 << "080020";
        QTest::newRow("-1x, then a click at 08:00:40") << -1 << "080040";
        QTest::newRow("-4x, then a click at 08:00:50") << -4 << "080050";
        // Nothing lies before the day's first picture: it stays, and the play button says so.
        QTest::newRow("-1x, then play") << -1 << "";
    }
    void rateChosenBeforeTheFirstPicture()
    {
        QFETCH(int, rate);
        QFETCH(QString, clickAt);
        ZRPlayerInferfaceController& c = controller();
        QTRY_VERIFY_WITH_TIMEOUT(host->item("speedButton_1")->isEnabled(), kStepMs);
        QVERIFY(c.get_current_file().isEmpty());
        const QString button = QStringLiteral("speedButton_%1").arg(rate);
        press(button);
        QVERIFY(c.get_current_file().isEmpty());
        QCOMPARE(host->shown->count, 0);
        QCOMPARE(playIcon(), QStringLiteral("play"));

        if (rate < 0 && clickAt.isEmpty()) {
            QList<QTime> pictures;
            const QMetaObject::Connection follow = followPictures([&](const FrameMarker& m) { pictures << m.time; });
            press("playPauseButton");
            QTRY_VERIFY_WITH_TIMEOUT(!pictures.isEmpty(), kStepMs);
            QTRY_VERIFY_WITH_TIMEOUT(!c.get_reader()->is_playing(), kStepMs);
            QTRY_COMPARE_WITH_TIMEOUT(playIcon(), QStringLiteral("play"), kAnswerMs);
            QVERIFY(c.get_playback_state() != 1);
            QCOMPARE(framesDuring(300), 0);
            disconnect(follow);
            for (const QTime& t : pictures)
                QCOMPARE(t, QTime(8, 0));
            QCOMPARE(highlighted(), button);
            return;
        }
        const QString fault = playsAt(rate, [&] {
            if (clickAt.isEmpty())
                press("playPauseButton");
            else
                clickTimelineAt(msOf(clickAt));
        });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // The buttons show what plays.
        QCOMPARE(playIcon(), QStringLiteral("pause"));
        QCOMPARE(c.get_playback_state(), 1);
        QCOMPARE(highlighted(), button);
    }

    // Play at 4x, then the camera chosen again: the rate shown goes back to 1x, and 1x plays.
    void rateAfterACameraChoice()
    {
        ZRPlayerInferfaceController& c = controller();
        QVERIFY(playFrom("080010"));
        QString fault = playsAt(4, [&] { press("speedButton_4"); });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const QString camera = c.selected_camera();
        fault = playsAt(1, [&] { c.set_selected_camera(camera); });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(highlighted(), QStringLiteral("speedButton_1"));
        QCOMPARE(playIcon(), QStringLiteral("pause"));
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
