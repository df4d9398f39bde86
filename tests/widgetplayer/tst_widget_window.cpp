//! labels: gui slow
//! libs: zr_widgetplayer
// The widget player window: its form and first state, and the operator's journey through it
// on a generated export, by clicks: the day in the tree, the hour timelines, a recorded minute,
// play, pause, frame steps, fast play both ways across a file boundary, a snapshot, an alarm and
// a tag from their lists, the integrity check and an export through the dialog. What the
// display shows is read from the markers painted on the pictures. A picture of the window is
// kept after each stage (widget-journey-*.png beside the test, or in $ZR_SCREENSHOT_DIR).
#include "display/Canvas.h"
#include "export/PopupExport.h"
#include "media/ZRStreamReadAndControl.h"
#include "player/AlarmViewer.h"
#include "player/IntegrityDialog.h"
#include "player/ZRPlayerInferfaceController.h"
#include "store/IntegrityCheck.h"
#include "tests/export/ExportLanding.h"
#include "tests/export/ExportedVideo.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowLookup.h"
#include "widgetplayer/AlarmModel.h"
#include "widgetplayer/TagsModel.h"
#include "widgetplayer/TreeProxyModel.h"
#include "widgetplayer/ZRTimeline.h"
#include "widgetplayer/ZRVideoFileSystemModel.h"
#include "widgetplayer/ZR_Player_presentation.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHashSeed>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStyleHints>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include "widgetplayer/ZRPlayer_TabWidget.h"
#include "widgetplayer/ZRSlidertimeline.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace zrtest;

// The window's form, found by the widgets' names.
struct Form
{
    explicit Form(QWidget* w)
        : tabWidget(w->findChild<QTabWidget*>("tabWidget"))
        , tree(w->findChild<QTreeView*>("tree"))
        , listVignettes_view(w->findChild<QTableView*>("listVignettes_view"))
        , listTags_view(w->findChild<QTableView*>("listTags_view"))
        , slider(w->findChild<ZRSlidertimeline*>("slider"))
        , lbl_timestamp(w->findChild<QLabel*>("lbl_timestamp"))
        , exportbutton(w->findChild<QPushButton*>("exportbutton"))
        , integrityButton(w->findChild<QPushButton*>("integrityButton"))
        , video_stream_box(w->findChild<QComboBox*>("video_stream_box"))
        , snapshotButton(w->findChild<QPushButton*>("snapshotButton"))
        , stopButton(w->findChild<QPushButton*>("stopButton"))
        , backwardButton(w->findChild<QPushButton*>("backwardButton"))
        , forwardButton(w->findChild<QPushButton*>("forwardButton"))
        , playButton(w->findChild<QPushButton*>("playButton"))
        , rateBox(w->findChild<QComboBox*>("rateBox"))
        , encodeprogress(w->findChild<QProgressBar*>("encodeprogress"))
        , widget_canvas(w->findChild<QWidget*>("widget_canvas"))
    {
    }
    QTabWidget* tabWidget;
    QTreeView* tree;
    QTableView* listVignettes_view;
    QTableView* listTags_view;
    ZRSlidertimeline* slider;
    QLabel* lbl_timestamp;
    QPushButton* exportbutton;
    QPushButton* integrityButton;
    QComboBox* video_stream_box;
    QPushButton* snapshotButton;
    QPushButton* stopButton;
    QPushButton* backwardButton;
    QPushButton* forwardButton;
    QPushButton* playButton;
    QComboBox* rateBox;
    QProgressBar* encodeprogress;
    QWidget* widget_canvas;
};

class TestWidgetWindow : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport ex;
    QString shotDir;

    static void pauseGap() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }

    static int visibleCount(const char* className)
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += (w->inherits(className) && w->isVisible()) ? 1 : 0;
        return n;
    }
    // The picture of the one image viewer open.
    static QImage shownSnapshot()
    {
        QWidget* viewer = nullptr;
        if (!QTest::qWaitFor([&] { return (viewer = visibleWindow("AlarmViewer")) != nullptr; }, 5000))
            return QImage();
        for (QLabel* label : viewer->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                return label->pixmap().toImage();
        return QImage();
    }
    static void closeAll(const char* className)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits(className) && w->isVisible())
                w->close();
    }

    void shot(ZR_Player_presentation* window, const QString& stage, QWidget* other = nullptr) const
    {
        window->grab().save(shotDir + "/widget-journey-" + stage + ".png");
        if (other)
            other->grab().save(shotDir + "/widget-journey-" + stage + "-window.png");
    }

    static FrameMarker shown(ZR_Player_presentation* window)
    {
        return readFrameMarker(window->get_display()->current_image());
    }
    // Waits until the display shows a picture whose time lies within toleranceMs of ms.
    static bool showsNear(ZR_Player_presentation* window, int ms, int toleranceMs = 1000, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                const FrameMarker m = shown(window);
                return m.found && std::abs(m.msOfDay() - ms) <= toleranceMs;
            },
            timeoutMs);
    }

    // A click on the tree entry of a folder, once the tree shows it.
    static void clickTreeFolder(ZR_Player_presentation* window, const QString& path)
    {
        QTreeView* tree = Form(window).tree;
        QModelIndex index;
        QVERIFY(QTest::qWaitFor(
            [&] {
                index = window->get_tree_proxy()->mapFromSource(window->get_file_model()->index(path));
                if (!index.isValid())
                    return false;
                ZR_Player_presentation::expand_parents(tree, index);
                tree->scrollTo(index);
                return tree->visualRect(index).isValid() && !tree->visualRect(index).isEmpty();
            },
            20000));
        // Folders load in the background and move the rows: the entry is clicked where it is
        // once it has stayed put.
        QRect at;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pauseGap();
                index = window->get_tree_proxy()->mapFromSource(window->get_file_model()->index(path));
                tree->scrollTo(index);
                const QRect now = tree->visualRect(index);
                const bool still = now == at && now.isValid();
                at = now;
                return still;
            },
            20000));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    }

    static void clickTab(ZR_Player_presentation* window, int tab)
    {
        QTabBar* bar = Form(window).tabWidget->tabBar();
        pauseGap();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
    }

    // A click on an hour timeline near a time of its hour; the time the strip reports for
    // the pixel clicked (a pixel covers several seconds).
    static QTime clickTimeline(ZRTimeline* timeline, const QTime& time)
    {
        const int seconds = (time.minute() * 60 + time.second());
        const int x = int((seconds + 0.5) * timeline->width() / 3600.0);
        QSignalSpy reported(timeline, &ZRTimeline::clicked);
        pauseGap();
        QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, QPoint(x, timeline->height() / 2));
        if (reported.isEmpty())
            return QTime();
        return QTime::fromString(reported.first().first().toString(), "HH:mm:ss");
    }

    // A press on a list entry (away from its download corner), as the delegate takes it.
    static void pressEntry(QTableView* view, int row, bool corner = false)
    {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        const QPoint at = corner ? QPoint(r.right() - 10, r.top() + 10) : QPoint(r.left() + 20, r.bottom() - 10);
        pauseGap();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Every picture the reader hands over while recording, by its marker time.
    QList<int> handedOver;
    bool recording = false;
    // `act` runs once the recording has begun.
    QList<int> recordUntil(ZRStreamReadAndControl* reader, const std::function<bool(const QList<int>&)>& done,
                           int timeoutMs = 30000, const std::function<void()>& act = {})
    {
        handedOver.clear();
        recording = true;
        QMetaObject::Connection c = connect(
            reader, &ZRStreamReadAndControl::set_display_frame, this,
            [this](uint8_t* frame, int linesize, int width, int height, QString, QString, bool, int, double, bool) {
                if (!recording)
                    return;
                const FrameMarker m =
                    readFrameMarker(QImage(frame, width, height, linesize, QImage::Format_ARGB32));
                if (m.found)
                    handedOver << m.msOfDay();
            },
            Qt::DirectConnection);
        if (act)
            act();
        (void)QTest::qWaitFor([&] { return done(handedOver); }, timeoutMs);
        recording = false;
        disconnect(c);
        return handedOver;
    }

    // The row of a list whose moment lies at least three seconds into its recording, so that
    // the seek two seconds earlier stays in the same recording.
    static int rowAwayFromStart(QAbstractItemModel* model, const std::function<QString(int)>& stampOf)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString stamp = stampOf(row);
            if (stamp.size() == 14 && stamp.right(2).toInt() >= 3)
                return row;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        shotDir = qEnvironmentVariableIsSet("ZR_SCREENSHOT_DIR") ? qEnvironmentVariable("ZR_SCREENSHOT_DIR")
                                                                 : QDir::currentPath();
        QDir().mkpath(shotDir);
        ex = gen.generate({"--cameras", "2", "--minutes", "3", "--start", "08:00:00", "--size", "320x180", "--tags",
                           "4", "--alarms", "4", "--seed", "31"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
    }

    void cleanupTestCase()
    {
        stepsWindow.reset();
        exWindow.reset();
    }

    // A fresh window: every widget of the form by its name, the tree tab at the home folder,
    // the rate "1.0x", the time "00:00:00:000", the progress bar hidden, and the controls, the
    // slider, the tool buttons and the other tabs locked; the title names the version.
    void freshWindow()
    {
        LogCatcher log;
        auto window = std::make_unique<ZR_Player_presentation>();
        for (const char* name :
             {"widget_browser", "tabWidget", "tab", "tree", "tab_3", "tab_2", "alarm_combobox", "listVignettes_view",
              "tab_tags", "tags_comboBox", "listTags_view", "widget_display_info", "widget_canvas", "widget_informations",
              "widget", "slider", "lbl_timestamp", "widget_4", "exportbutton", "integrityButton", "label",
              "label_video_quality", "video_stream_box", "widget_3", "snapshotButton", "stopButton", "backwardButton",
              "forwardButton", "playButton", "rateBox", "encodeprogress"})
            QVERIFY2(window->findChild<QWidget*>(name), name);
        for (const char* name : {"horizontalLayout", "verticalLayout_2", "horizontalLayout_3", "horizontalLayout_4",
                                 "verticalLayout_4", "horizontalLayout_5", "verticalLayout_5", "verticalLayout",
                                 "gridLayout", "displayLayout", "verticalLayout_3", "horizontalLayout_2", "camlayout",
                                 "camidLayout", "horizontalLayout_6"})
            QVERIFY2(window->findChild<QLayout*>(name), name);
        const Form form(window.get());
        const Form* ui = &form;
        QCOMPARE(window->windowTitle(), QStringLiteral("ZRPlayer 3.4.4"));
        QCOMPARE(ui->tabWidget->currentIndex(), 0);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(!ui->tabWidget->isTabEnabled(i));
        QCOMPARE(ui->rateBox->currentText(), QStringLiteral("1.0x"));
        QCOMPARE(ui->rateBox->count(), 8);
        QCOMPARE(ui->lbl_timestamp->text(), QStringLiteral("00:00:00:000"));
        QVERIFY(ui->encodeprogress->isHidden());
        for (QWidget* w : {(QWidget*)ui->slider, (QWidget*)ui->playButton, (QWidget*)ui->stopButton,
                           (QWidget*)ui->forwardButton, (QWidget*)ui->backwardButton, (QWidget*)ui->snapshotButton,
                           (QWidget*)ui->rateBox, (QWidget*)ui->exportbutton, (QWidget*)ui->integrityButton})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(ui->exportbutton->text(), QStringLiteral("Export vidéo"));
        QCOMPARE(ui->integrityButton->text(), QStringLiteral("Vérification de l'intégrité"));
        QCOMPARE(ui->slider->maximum(), 1440);
        QCOMPARE(window->get_display()->parentWidget(), ui->widget_canvas);
        const QModelIndex current = window->get_tree_proxy()->mapToSource(ui->tree->currentIndex());
        QCOMPARE(window->get_file_model()->filePath(current), QDir::homePath());
        QVERIFY(log.contains("[INFO] Zrplayer Display :: construct"));
        QVERIFY(!window->find_timeline_for_time("10:00:00"));

        // The playback state goes through one rule.
        window->set_play_state(1);
        QVERIFY(ui->stopButton->isEnabled() && ui->snapshotButton->isEnabled());
        window->set_play_state(5);
        QCOMPARE(window->get_play_state(), 1);
        window->set_play_state(0);
        QVERIFY(!ui->stopButton->isEnabled());

        // Camera and stream ids compare as whole numbers: camera 1 is not "CAMERA 12", stream 2
        // is not "Video 12".
        QComboBox* cameras = window->get_camera_combobox();
        cameras->addItems({"CAMERA 12", "CAMERA 1", "CAMERA 21"});
        cameras->setCurrentIndex(0);
        window->change_camera(QFileInfo(QDir::homePath() + "/1_20250314_080000.zrvideo"));
        QCOMPARE(cameras->currentText(), QStringLiteral("CAMERA 1"));
        QCOMPARE(window->get_current_camera_id(), QStringLiteral("1"));
        ui->video_stream_box->addItems({"Video 2", "Video 12"});
        window->change_id_stream("2");
        QCOMPARE(ui->video_stream_box->currentText(), QStringLiteral("Video 2"));
        QCOMPARE(window->findChild<QLabel*>("label")->text(), QStringLiteral("Changement automatique de qualité"));

        // The window frees what it made: the controller, the tree's proxy and file model.
        QPointer<QObject> controller = window->get_controller();
        QPointer<QObject> proxy = window->get_tree_proxy();
        QPointer<QObject> files = window->get_file_model();
        QPointer<QObject> reader = window->get_reader();
        window.reset();
        QVERIFY(log.contains("[INFO] Zrplayer Display :: destruct done"));
        QVERIFY(!controller && !proxy && !files && !reader);
    }

    // Inside a day folder two entries with the same text are both hidden; elsewhere they stay.
    void treeHidesDuplicatesInsideADay()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString day = dir.path() + "/2024-05-01";
        QVERIFY(QDir().mkpath(day + "/a") && QDir().mkpath(day + "/b/a") && QDir().mkpath(day + "/c"));
        QVERIFY(QDir().mkpath(dir.path() + "/other/x") && QDir().mkpath(dir.path() + "/other/y/x"));
        QFileSystemModel source;
        source.setRootPath(dir.path());
        TreeProxyModel proxy;
        proxy.setSourceModel(&source);
        auto rowsOf = [&](const QString& path) {
            QStringList names;
            const QModelIndex parent = proxy.mapFromSource(source.index(path));
            for (int r = 0; r < proxy.rowCount(parent); ++r)
                names << proxy.index(r, 0, parent).data().toString();
            names.sort();
            return names;
        };
        // The model lists folders in the background; children are read once asked for.
        for (const QString& p : {day, day + "/b", dir.path() + "/other", dir.path() + "/other/y"})
            source.fetchMore(source.index(p));
        QTRY_COMPARE(rowsOf(day), QStringList({"b", "c"}));
        QTRY_COMPARE(rowsOf(dir.path() + "/other"), QStringList({"x", "y"}));
    }

    // The day's last minutes, recordings three minutes apart, a tag at the very start of a
    // recording, a second day without camera files: the last hour's strip finds the recording
    // of 23:59 (its end lies past midnight), a click plays it though the timeline filler named
    // no stream, the tag is listed, a press on the slider pauses, an integrity dialog closed at
    // once lets its check end before it goes, and the day without cameras empties the choice.
    void dayEdges()
    {
        ModalAnswerer answers;
        answers.setAnswer([](QWidget* modal) { return qobject_cast<IntegrityDialog*>(modal) != nullptr; });
        const GeneratedExport late = gen.generate({"--days", "2", "--cameras", "1", "--minutes", "4", "--skip", "1,2",
                                                   "--start", "23:56:00", "--size", "320x180", "--tags", "1",
                                                   "--seed", "7"});
        QVERIFY2(late.ok, qPrintable(late.error));
        const GeneratedCamera& cam = late.cameras.first();
        const QList<GeneratedRecording> recordings = cam.recordingsOf(late.days.first());
        QCOMPARE(recordings.size(), 2);
        QCOMPARE(recordings.last().start.time(), QTime(23, 59, 0));
        // The day's tag, named at the start of the last recording.
        QString tagPath;
        for (const GeneratedTag& t : cam.tags)
            if (t.datetime.startsWith(QString(late.days.first()).remove('-')))
                tagPath = t.path;
        QVERIFY(!tagPath.isEmpty());
        QStringList tagParts = QFileInfo(tagPath).fileName().split('_');
        QCOMPARE(tagParts.size(), 4);
        tagParts[3] = "235900.zrtag";
        QVERIFY(QFile::rename(tagPath, QFileInfo(tagPath).path() + "/" + tagParts.join('_')));
        // The second day keeps its recordings but loses its camera files.
        for (const QFileInfo& f : QDir(late.dayFolders.at(1)).entryInfoList({"*.zrnfo"}, QDir::Files))
            QVERIFY(QFile::remove(f.filePath()));
        for (const QFileInfo& media : QDir(late.dayFolders.at(1)).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QFileInfo& f : QDir(media.filePath()).entryInfoList({"*.zrnfo"}, QDir::Files))
                QVERIFY(QFile::remove(f.filePath()));

        auto window = std::make_unique<ZR_Player_presentation>();
        window->resize(1258, 675);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const Form form(window.get());
        clickTreeFolder(window.get(), late.dayFolders.first());
        ZRTimeline* last = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                last = window->get_timelines().value("23:00:00 - 00:00:00");
                return last && last->minute_slot(59) == 1;
            }(),
            120000);
        QCOMPARE(window->find_timeline_for_time("23:59:30"), last);
        QCOMPARE(window->get_camera_combobox()->count(), 1);

        qDebug() << "stream choice after the timeline fill:" << form.video_stream_box->count();
        // The recording of 23:59 holds 23:59:30: found by the exact search.
        const QString dayText = QString(late.days.first()).remove('-');
        QCOMPARE(window->timeline_send_click_get_datetime("23:59:30", cam.id, 0), dayText + "235930");
        QVERIFY(showsNear(window.get(), QTime(23, 59, 0).msecsSinceStartOfDay(), 1000));
        QCOMPARE(form.video_stream_box->currentText(), QStringLiteral("Video 1"));
        QCOMPARE(QFileInfo(window->get_actual_file()).fileName(), QFileInfo(recordings.last().videoPath).fileName());
        // The reader keeps the camera's recordings of the day.
        QCOMPARE(window->get_reader()->get_files().size(), 2);
        QCOMPARE(window->get_play_state(), 1);

        // A press on the slider's handle pauses through the window's state; the release asks
        // for the chosen minute, noon, which holds no recording: play stops.
        ZRSlidertimeline* slider = form.slider;
        const QPoint middle(slider->width() / 2, slider->height() / 2);
        pauseGap();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, middle);
        QCOMPARE(window->get_play_state(), 2);
        QVERIFY(!window->get_reader()->is_playing());
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, middle);
        QTRY_COMPARE(window->get_play_state(), 0);

        // The tag at 23:59:00 belongs to the recording that starts then.
        clickTab(window.get(), 3);
        QTRY_VERIFY(window->get_tags_model());
        QCOMPARE(window->get_tags_model()->rowCount(), 1);

        // An integrity dialog closed while its check runs: the check is asked to stop and goes
        // only once its thread has ended.
        pauseGap();
        QTest::mouseClick(form.integrityButton, Qt::LeftButton);
        QPointer<IntegrityCheck> check = window->get_integrity_check();
        QPointer<IntegrityDialog> dialog = window->get_integrity_dialog();
        QVERIFY(check && dialog);
        dialog->close();
        QVERIFY(!window->get_integrity_check());
        QTRY_VERIFY(!check);
        QTRY_VERIFY(!dialog);

        // A day without camera files: the camera choice is emptied.
        clickTab(window.get(), 0);
        clickTreeFolder(window.get(), late.dayFolders.at(1));
        QTRY_COMPARE(form.tabWidget->currentIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window->get_day_folder().contains(late.days.at(1))
                                     && window->get_camera_combobox()->count() == 0,
                                 60000);
        window.reset();
    }

    // The near search of a click keeps to the camera: camera 1 recorded only 08:00, camera 2
    // only 08:02; a click at 08:01:30 for camera 1 answers camera 1's recording, never the
    // other camera's that starts closer after the click.
    void nearSearchKeepsCamera()
    {
        const GeneratedExport two = gen.generate({"--cameras", "2", "--minutes", "3", "--start", "08:00:00", "--size",
                                                  "160x90", "--seed", "5"});
        QVERIFY2(two.ok, qPrintable(two.error));
        const QString day = two.days.first();
        auto drop = [&](int camera, int minute) {
            for (const GeneratedRecording& r : two.camera(camera)->recordingsOf(day))
                if (r.start.time().minute() == minute) {
                    QVERIFY(QFile::remove(r.videoPath));
                    QVERIFY(QFile::remove(r.seekPath));
                }
        };
        drop(1, 1);
        drop(1, 2);
        drop(2, 0);
        drop(2, 1);

        auto window = openDay(two.dayFolders.first(), [](ZR_Player_presentation* w) {
            return w->get_timelines().size() == 24 && w->get_controller()->get_day_video_list().size() == 2;
        });
        QVERIFY(window);
        const QString dayText = QString(day).remove('-');
        QCOMPARE(window->timeline_send_click_get_datetime("08:01:30", 1, 0), QString());
        QCOMPARE(window->timeline_send_click_get_datetime("08:01:30", 1, 900), dayText + "080130");
        QVERIFY2(QFileInfo(window->get_actual_file()).fileName().startsWith("1_"), qPrintable(window->get_actual_file()));
        window.reset();
    }

private:
    // A day of five-minute recordings (08:00, 08:05 and 08:15), opened in a window whose hour
    // strips are filled: the window takes the length the timeline filler measured.
    GeneratedExport five;
    QList<GeneratedRecording> fiveRecordings;
    std::unique_ptr<ZR_Player_presentation> openFiveMinuteDay()
    {
        if (!five.ok) {
            five = gen.generate({"--minutes", "4", "--file-minutes", "5", "--skip", "2", "--fps", "2", "--size",
                                 "320x180", "--tags", "6", "--seed", "3"});
            fiveRecordings = five.cameras.value(0).recordingsOf(five.days.value(0));
        }
        if (!five.ok || fiveRecordings.size() != 3)
            return nullptr;
        return openDay(five.dayFolders.first(), [](ZR_Player_presentation* w) { return eightShows(w, 19); });
    }

    // A window shown, the day folder clicked in its tree, and the day read once `ready` holds;
    // nullptr when it does not come.
    static std::unique_ptr<ZR_Player_presentation> openDay(const QString& dayFolder,
                                                           const std::function<bool(ZR_Player_presentation*)>& ready)
    {
        auto window = std::make_unique<ZR_Player_presentation>();
        window->resize(1258, 675);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        clickTreeFolder(window.get(), dayFolder);
        return QTest::qWaitFor([&] { return ready(window.get()); }, 120000) ? std::move(window) : nullptr;
    }

    // The 08:00 hour strip shows a recording at this minute.
    static bool eightShows(ZR_Player_presentation* window, int minute)
    {
        ZRTimeline* eight = window->get_timelines().value("08:00:00 - 09:00:00");
        return eight && eight->minute_slot(minute) == 1;
    }
    static QString fileName(const GeneratedRecording& r) { return QFileInfo(r.videoPath).fileName(); }
    // The windows the rows of a table share: the five-minute day, the day of two named cameras.
    std::unique_ptr<ZR_Player_presentation> stepsWindow;
    std::unique_ptr<ZR_Player_presentation> exWindow;

private slots:

    // A click far into a recording plays that recording there, not the next one.
    void fiveMinuteClick()
    {
        auto window = openFiveMinuteDay();
        QVERIFY2(window, qPrintable(five.error));
        const int camera = five.cameras.first().id;
        const QString day = QString(five.days.first()).remove('-');
        ZRTimeline* eight = window->get_timelines().value("08:00:00 - 09:00:00");
        QCOMPARE(eight->minute_slot(12), 0);
        const QTime clicked = clickTimeline(eight, QTime(8, 3, 20));
        QVERIFY(clicked >= QTime(8, 3, 0) && clicked < QTime(8, 4, 0));
        QTRY_COMPARE(QFileInfo(window->get_actual_file()).fileName(), fileName(fiveRecordings[0]));
        QVERIFY2(showsNear(window.get(), clicked.msecsSinceStartOfDay(), 1500),
                 qPrintable(shown(window.get()).time.toString()));
        QCOMPARE(window->get_play_state(), 1);
        // Four minutes into a recording still is that recording.
        QCOMPARE(window->timeline_send_click_get_datetime("08:09:30", camera, 0), day + "080930");
        QCOMPARE(QFileInfo(window->get_actual_file()).fileName(), fileName(fiveRecordings[1]));
    }

    // An alarm and the tags far into a recording find it; the day's tags are drawn on the
    // hour strips and the slider.
    void fiveMinuteAlarmAndTags()
    {
        auto window = openFiveMinuteDay();
        QVERIFY2(window, qPrintable(five.error));
        const GeneratedCamera& cam = five.cameras.first();
        const QString day = QString(five.days.first()).remove('-');
        QCOMPARE(window->get_video_file_for_alarm(QString::number(cam.id), day, "081900").fileName(),
                 fileName(fiveRecordings[2]));

        int pastFirstMinute = 0;
        for (const GeneratedTag& t : cam.tags) {
            const int at = QDateTime::fromString(t.datetime, "yyyyMMddHHmmss").time().msecsSinceStartOfDay();
            for (const GeneratedRecording& r : fiveRecordings)
                pastFirstMinute += (at >= r.startMs + 60000 && at < r.startMs + 300000) ? 1 : 0;
        }
        QVERIFY(pastFirstMinute > 0);
        clickTab(window.get(), 3);
        QTRY_VERIFY(window->get_tags_model());
        QCOMPARE(window->get_tags_model()->rowCount(), cam.tags.size());

        const Form form(window.get());
        QCOMPARE(form.slider->get_tags().size(), cam.tags.size());
        clickTab(window.get(), 1);
        QTRY_VERIFY(window->get_timelines().value("08:00:00 - 09:00:00"));
        QTRY_VERIFY(!window->get_timelines().value("08:00:00 - 09:00:00")->get_tags().isEmpty());
    }

    // Play pressed while stopped plays again: the recording last chosen from its start, or a
    // time chosen since from that time. Choosing the camera again while playing stops play
    // until its recording opens.
    void playFromStopped()
    {
        auto window = openFiveMinuteDay();
        QVERIFY2(window, qPrintable(five.error));
        const int camera = five.cameras.first().id;
        const Form form(window.get());
        QCOMPARE(window->get_play_state(), 0);
        // Nothing chosen yet: the camera's first recording.
        pauseGap();
        QTest::mouseClick(form.playButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 1);
        QVERIFY2(showsNear(window.get(), fiveRecordings[0].startMs, 1500), qPrintable(shown(window.get()).time.toString()));
        window->timeline_send_click("08:07:00", camera);
        QVERIFY(showsNear(window.get(), QTime(8, 7, 0).msecsSinceStartOfDay(), 1500));

        pauseGap();
        QTest::mouseClick(form.stopButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 0);
        pauseGap();
        QTest::mouseClick(form.playButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 1);
        QVERIFY(window->get_reader()->is_playing());
        QVERIFY2(showsNear(window.get(), fiveRecordings[1].startMs, 1500), qPrintable(shown(window.get()).time.toString()));

        pauseGap();
        QTest::mouseClick(form.stopButton, Qt::LeftButton);
        window->setTime(QTime(8, 16, 40));
        pauseGap();
        QTest::mouseClick(form.playButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 1);
        QCOMPARE(QFileInfo(window->get_actual_file()).fileName(), fileName(fiveRecordings[2]));
        QVERIFY2(showsNear(window.get(), QTime(8, 16, 40).msecsSinceStartOfDay(), 1500),
                 qPrintable(shown(window.get()).time.toString()));

        window->change_timelines_from_cameraid(camera);
        QCOMPARE(window->get_play_state(), 0);
        QVERIFY(!form.stopButton->isEnabled());

        // A slider release goes on only once per time reported. The handle stands at the start,
        // where a stop leaves it, so the stop after the first release (noon holds no
        // recording) moves it nowhere and reports no time; a move of the handle does.
        window->stop_button();
        QCOMPARE(form.slider->value(), 0);
        LogCatcher log;
        window->setTime(QTime(12, 0, 0));
        window->slider_send_click("12:00:00", camera);
        QCOMPARE(window->get_play_state(), 0);
        QCOMPARE(form.slider->value(), 0);
        window->slider_send_click("12:00:00", camera);
        QCOMPARE(log.count("timeline send click :: search datetime for :: 12:00:00"), 1);
        form.slider->QAbstractSlider::setValue(12 * 60);
        window->slider_send_click("12:00:00", camera);
        QCOMPARE(log.count("timeline send click :: search datetime for :: 12:00:00"), 2);
    }

    // Moving to the neighbouring recording (the reader's next- and previous-file slots) on the
    // day of five-minute recordings 08:00, 08:05 and 08:15: nothing while stopped or without a
    // stream; playing hands the reader the play direction of the rate, paused the direction
    // asked for and stays paused; the file played changes only when the reader takes the new
    // one, and a neighbour that does not exist leaves play going on.
    void fileSteps_data()
    {
        QTest::addColumn<QTime>("from");       // the moment played first
        QTest::addColumn<QString>("state");    // "playing", "paused" or "stopped"
        QTest::addColumn<QString>("rate");     // the rate box's text
        QTest::addColumn<QString>("call");     // the slot, "next" or "previous" for set_file
        QTest::addColumn<int>("to");           // the recording played afterwards
        QTest::addColumn<QString>("handed");   // the direction the reader took the file in, "" none
        QTest::addColumn<QString>("picture");  // the first picture after: "start" or "end" of the
                                               // recording, "inside" it, or "none" checked
        QTest::addColumn<QString>("change");   // before the call: "no stream" chosen, or the
                                               // "seek table gone" of the 08:05 recording
        const QTime six(8, 6, 0), sixteen(8, 16, 0), one(8, 1, 0);
        QTest::newRow("stopped: nothing") << six << "stopped" << "1.0x" << "set_next_file" << 1 << "" << "none"
                                          << "";
        QTest::newRow("no stream chosen: nothing") << six << "playing" << "1.0x" << "set_next_file" << 1 << ""
                                                   << "inside" << "no stream";
        QTest::newRow("playing: next across the gap, from its start")
            << six << "playing" << "1.0x" << "set_next_file" << 2 << "next" << "start" << "";
        QTest::newRow("playing forward: the previous recording, from its start")
            << six << "playing" << "1.0x" << "set_previous_file" << 0 << "next" << "start" << "";
        QTest::newRow("playing at -2.0x: next is taken backward, from its end")
            << six << "playing" << "-2.0x" << "set_next_file" << 2 << "previous" << "end" << "";
        QTest::newRow("playing at -2.0x: previous across the gap")
            << sixteen << "playing" << "-2.0x" << "set_previous_file" << 1 << "previous" << "end" << "";
        QTest::newRow("paused: previous, the direction passed on")
            << six << "paused" << "1.0x" << "previous" << 0 << "previous" << "end" << "";
        QTest::newRow("paused: next across the gap") << six << "paused" << "1.0x" << "set_next_file" << 2
                                                     << "next" << "start" << "";
        QTest::newRow("paused after -2.0x: the direction asked for, not the rate's")
            << six << "paused" << "-2.0x" << "next" << 2 << "next" << "none" << "";
        QTest::newRow("playing: nothing after the day's last recording, play goes on")
            << sixteen << "playing" << "1.0x" << "set_next_file" << 2 << "" << "inside" << "";
        QTest::newRow("playing: nothing before the day's first recording, play goes on")
            << one << "playing" << "1.0x" << "set_previous_file" << 0 << "" << "inside" << "";
        QTest::newRow("playing: a neighbour the reader refuses is not played")
            << one << "playing" << "1.0x" << "set_next_file" << 0 << "" << "none" << "seek table gone";
    }

    void fileSteps()
    {
        QFETCH(QTime, from);
        QFETCH(QString, state);
        QFETCH(QString, rate);
        QFETCH(QString, call);
        QFETCH(int, to);
        QFETCH(QString, handed);
        QFETCH(QString, picture);
        QFETCH(QString, change);
        if (!stepsWindow)
            stepsWindow = openFiveMinuteDay();
        QVERIFY2(stepsWindow, qPrintable(five.error));
        ZR_Player_presentation* window = stepsWindow.get();
        ZRStreamReadAndControl* reader = window->get_reader();
        const Form form(window);
        const int camera = five.cameras.first().id;
        auto chooseRate = [&](const QString& text) {
            const int i = form.rateBox->findText(text);
            form.rateBox->setCurrentIndex(i);
            emit form.rateBox->activated(i);
        };
        chooseRate("1.0x");
        window->stop_button();

        const int fromIndex = from < QTime(8, 5) ? 0 : from < QTime(8, 15) ? 1 : 2;
        window->timeline_send_click(from.toString("HH:mm:ss"), camera);
        QVERIFY(showsNear(window, from.msecsSinceStartOfDay(), 1500));
        QCOMPARE(QFileInfo(window->get_actual_file()).fileName(), fileName(fiveRecordings[fromIndex]));
        if (rate != "1.0x")
            chooseRate(rate);
        if (state == "paused")
            window->pause_button();
        else if (state == "stopped")
            window->stop_button();
        const int playState = window->get_play_state();
        QCOMPARE(playState, state == "playing" ? 1 : state == "paused" ? 2 : 0);

        QStringList streams;
        if (change == "no stream") {
            for (int i = 0; i < form.video_stream_box->count(); ++i)
                streams << form.video_stream_box->itemText(i);
            form.video_stream_box->clear();
        }
        const QString seekAside = fiveRecordings[1].seekPath + ".aside";
        const bool seekGone = change == "seek table gone";
        if (seekGone)
            QVERIFY(QFile::rename(fiveRecordings[1].seekPath, seekAside));
        auto restore = qScopeGuard([&] {
            if (seekGone)
                QFile::rename(seekAside, fiveRecordings[1].seekPath);
            if (!streams.isEmpty())
                form.video_stream_box->addItems(streams);
            window->stop_button();
        });

        LogCatcher log;
        auto act = [&] {
            if (call == "set_next_file")
                window->set_next_file();
            else if (call == "set_previous_file")
                window->set_previous_file();
            else
                window->set_file(call);
        };
        const GeneratedRecording& target = fiveRecordings[to];
        const int start = target.startMs;
        const int end = target.startMs + 5 * 60000;
        // Near an end: within its first or last ten seconds (backward play may pass a few
        // pictures before the first is shown; forward play from the last picture may go on at
        // once with the first of the next recording).
        auto pictureFits = [&](int ms) {
            if (picture == "start")
                return start <= ms && ms < start + 10000;
            if (picture == "end")
                return end - 10000 <= ms && ms <= end;
            return start <= ms && ms < end;
        };
        QList<int> times;
        if (picture != "none" && state == "playing") {
            times = recordUntil(reader, [](const QList<int>& t) { return !t.isEmpty(); }, 20000, act);
        } else {
            act();
        }
        QCOMPARE(QFileInfo(window->get_actual_file()).fileName(), fileName(target));
        QCOMPARE(window->get_play_state(), playState);
        // The reader names the direction it took a file in.
        QStringList taken;
        for (const QString& line : log.texts())
            if (line.contains("continue read :: frame List size :: "))
                taken << line.section(" / ", -1);
        QCOMPARE(taken, handed.isEmpty() ? QStringList() : QStringList{handed});
        if (state == "paused") {
            // Paused stays paused: play shows the recording taken, from where it was taken.
            QVERIFY(!reader->is_playing());
            if (picture != "none")
                times = recordUntil(reader, [](const QList<int>& t) { return !t.isEmpty(); }, 20000,
                                    [&] { window->play_button(); });
        }
        if (picture != "none") {
            QVERIFY2(!times.isEmpty(), "no picture");
            QVERIFY2(pictureFits(times.first()),
                     qPrintable(QTime::fromMSecsSinceStartOfDay(times.first()).toString("HH:mm:ss.zzz")));
        }
    }

    // Edges of the transport and the tools: an export asked before any frame is shown opens
    // nothing; a held frame button pauses and steps every 250 ms until it is released, then
    // once more; the full snapshot shows the frame at its own size, the other the view; a rate
    // chosen while stopped plays; once the display is removed the snapshots and the export do
    // nothing and stop still stops the reader.
    void transportEdges()
    {
        auto window = openFiveMinuteDay();
        QVERIFY2(window, qPrintable(five.error));
        const Form form(window.get());
        pauseGap();
        QTest::mouseClick(form.exportbutton, Qt::LeftButton);
        QVERIFY(!window->get_export_dialog());

        pauseGap();
        QTest::mouseClick(form.playButton, Qt::LeftButton);
        QVERIFY(showsNear(window.get(), fiveRecordings[0].startMs + 1000, 600));
        // Held: paused at once, then one step (half a second of this recording) from a repeating
        // timer of 250 ms; the release's click steps once more and the timer goes.
        const QList<QTimer*> timersBefore = window->findChildren<QTimer*>();
        QElapsedTimer held;
        QTest::mousePress(form.forwardButton, Qt::LeftButton);
        held.start();
        QCOMPARE(window->get_play_state(), 2);
        QVERIFY(!window->get_reader()->is_playing());
        QList<QTimer*> started;
        for (QTimer* t : window->findChildren<QTimer*>())
            if (!timersBefore.contains(t) && t->isActive())
                started << t;
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first()->interval(), 250);
        QVERIFY(!started.first()->isSingleShot());
        const QPointer<QTimer> repeat = started.first();
        const int heldFrom = shown(window.get()).msOfDay();
        QVERIFY(showsNear(window.get(), heldFrom + 4 * 500, 0, 20000));
        // Four steps take four intervals at least (a coarse timer may fire 5 % early).
        QVERIFY2(held.elapsed() >= 4 * 250 * 95 / 100, qPrintable(QString::number(held.elapsed())));
        QTest::mouseRelease(form.forwardButton, Qt::LeftButton);
        QTRY_COMPARE(shown(window.get()).msOfDay(), heldFrom + 5 * 500);
        QVERIFY(!repeat || !repeat->isActive());
        QTRY_VERIFY(!repeat);
        QCOMPARE(shown(window.get()).msOfDay(), heldFrom + 5 * 500);
        QCOMPARE(window->get_play_state(), 2);

        // The full snapshot is the frame at its own size with the picture shown; the view
        // snapshot is the display as it is on screen.
        const FrameMarker onScreen = shown(window.get());
        closeAll("AlarmViewer");
        window->snapshot_full_button();
        const QImage full = shownSnapshot();
        QCOMPARE(full.size(), QSize(320, 180));
        QCOMPARE(readFrameMarker(full).msOfDay(), onScreen.msOfDay());
        closeAll("AlarmViewer");
        window->snapshot_button();
        const QImage view = shownSnapshot();
        QCOMPARE(view.size(), window->get_display()->size());
        QVERIFY(view.size() != full.size());
        closeAll("AlarmViewer");

        // A rate chosen while stopped plays at that rate.
        pauseGap();
        QTest::mouseClick(form.stopButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 0);
        const int backward = form.rateBox->findText("-2.0x");
        form.rateBox->setCurrentIndex(backward);
        emit form.rateBox->activated(backward);
        QCOMPARE(window->get_play_state(), 1);
        QCOMPARE(window->get_reader()->get_rate(), -2);

        window->end_displayer();
        QVERIFY(!window->get_display());
        window->snapshot_button();
        window->snapshot_full_button();
        QCOMPARE(visibleCount("AlarmViewer"), 0);
        pauseGap();
        QTest::mouseClick(form.exportbutton, Qt::LeftButton);
        QVERIFY(!window->get_export_dialog());
        pauseGap();
        QTest::mouseClick(form.stopButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 0);
        QVERIFY(!window->get_reader()->is_playing());
        QVERIFY(window->get_reader()->get_idstream().isEmpty());
    }

    // A camera choice's text names a camera: through the day's camera table, else as
    // "CAMERA n", else none (-1, which leaves the strips as they are). A recording of another
    // camera handed to the window (an alarm's) moves the choice to that camera, with or
    // without a camera table.
    void cameraChoice_data()
    {
        QTest::addColumn<bool>("named");         // the day's camera table is known
        QTest::addColumn<QStringList>("items");  // items added to the choice
        QTest::addColumn<QString>("chosen");     // "#n": camera n's name in the table
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("fileCamera");     // camera of the recording handed over next
        QTest::addColumn<QString>("followed");   // the choice's text then
        QTest::newRow("no table: CAMERA n") << false << QStringList{"CAMERA 12", "CAMERA 2"} << "CAMERA 2" << 2 << 12
                                            << "CAMERA 12";
        QTest::newRow("no table: camera 1 is not CAMERA 12")
            << false << QStringList{"CAMERA 12", "CAMERA 1"} << "CAMERA 12" << 12 << 1 << "CAMERA 1";
        QTest::newRow("no table: a name read as no camera")
            << false << QStringList{"Entrée", "CAMERA 3"} << "Entrée" << -1 << 3 << "CAMERA 3";
        QTest::newRow("table: a camera's name") << true << QStringList() << "#1" << 1 << 2 << "#2";
        QTest::newRow("table: CAMERA n for a camera the table does not name")
            << true << QStringList{"CAMERA 7"} << "CAMERA 7" << 7 << 1 << "#1";
        QTest::newRow("table: a name nobody gave") << true << QStringList{"Garage"} << "Garage" << -1 << 2 << "#2";
    }

    void cameraChoice()
    {
        QFETCH(bool, named);
        QFETCH(QStringList, items);
        QFETCH(QString, chosen);
        QFETCH(int, id);
        QFETCH(int, fileCamera);
        QFETCH(QString, followed);
        std::unique_ptr<ZR_Player_presentation> fresh;
        ZR_Player_presentation* window = nullptr;
        if (named) {
            if (!exWindow)
                exWindow = openDay(ex.dayFolders.first(), [](ZR_Player_presentation* w) { return eightShows(w, 2); });
            QVERIFY(exWindow);
            window = exWindow.get();
            QCOMPARE(window->get_cameras().size(), 2);
        } else {
            fresh = std::make_unique<ZR_Player_presentation>();
            window = fresh.get();
            QVERIFY(window->get_cameras().isEmpty());
        }
        auto text = [&](const QString& t) { return t.startsWith('#') ? ex.camera(t.mid(1).toInt())->name : t; };
        QComboBox* cameras = window->get_camera_combobox();
        for (const QString& item : items)
            if (cameras->findText(item) < 0)
                cameras->addItem(item);
        ZRTimeline* eight = window->get_timelines().value("08:00:00 - 09:00:00");
        const int stripsBefore = eight ? eight->get_camera_id() : -1;

        const int index = cameras->findText(text(chosen));
        QVERIFY(index >= 0);
        cameras->setCurrentIndex(index);
        // The choice is wired to the strips once they are built.
        if (named)
            emit cameras->activated(index);
        else
            window->change_timelines_from_combobox(index);
        QCOMPARE(window->get_current_camera_id(), QString::number(id));
        if (eight)
            QTRY_COMPARE(eight->get_camera_id(), id >= 0 ? id : stripsBefore);

        // A recording of another camera: the choice follows it.
        QString file = QDir::homePath() + QString("/%1_20250314_080000.zrvideo").arg(fileCamera);
        if (named)
            file = ex.camera(fileCamera)->recordingsOf(ex.days.first()).first().videoPath;
        window->change_camera(QFileInfo(file));
        QCOMPARE(cameras->currentText(), text(followed));
        QCOMPARE(window->get_current_camera_id(), QString::number(fileCamera));
        if (eight)
            QTRY_COMPARE(eight->get_camera_id(), fileCamera);
        window->stop_button();
    }

    // The camera choice above the hour strips: choosing the other camera while playing plays
    // that camera at the same moment; while stopped it refills the strips and stays stopped;
    // an alarm of the other camera plays it and the choice follows.
    void cameraSwitch()
    {
        auto window = openDay(ex.dayFolders.first(), [](ZR_Player_presentation* w) { return eightShows(w, 2); });
        QVERIFY(window);
        QComboBox* cameras = window->get_camera_combobox();
        QCOMPARE(cameras->count(), 2);
        const int first = window->get_current_camera_id().toInt();
        const int other = first == 1 ? 2 : 1;
        const int otherIndex = cameras->findText(ex.camera(other)->name);
        QVERIFY(otherIndex >= 0);

        QVERIFY(!window->timeline_send_click_get_datetime("08:01:10", first, 0).isEmpty());
        window->timeline_send_click("08:01:10", first);
        QVERIFY(showsNear(window.get(), QTime(8, 1, 12).msecsSinceStartOfDay(), 1500));
        QCOMPARE(shown(window.get()).cameraId, first);

        // Playing: the other camera, from the moment shown.
        const int at = shown(window.get()).msOfDay();
        cameras->setCurrentIndex(otherIndex);
        emit cameras->activated(otherIndex);
        QCOMPARE(window->get_current_camera_id(), QString::number(other));
        QTRY_VERIFY_WITH_TIMEOUT(shown(window.get()).cameraId == other, 30000);
        QVERIFY(std::abs(shown(window.get()).msOfDay() - at) < 5000);
        QCOMPARE(window->get_play_state(), 1);
        QCOMPARE(window->get_timelines().value("08:00:00 - 09:00:00")->get_camera_id(), other);

        // Stopped: the strips follow the camera, play stays stopped.
        Form form(window.get());
        pauseGap();
        QTest::mouseClick(form.stopButton, Qt::LeftButton);
        const int firstIndex = cameras->findText(ex.camera(first)->name);
        cameras->setCurrentIndex(firstIndex);
        emit cameras->activated(firstIndex);
        QTRY_COMPARE(window->get_timelines().value("08:00:00 - 09:00:00")->get_camera_id(), first);
        QCOMPARE(window->get_current_camera_id(), QString::number(first));
        QCOMPARE(window->get_play_state(), 0);
        QVERIFY(!window->get_reader()->is_playing());

        // An alarm of the other camera from the list of every camera's alarms: its recording
        // plays and the choice above the strips names its camera.
        clickTab(window.get(), 2);
        QTRY_VERIFY(window->get_alarm_model());
        auto* alarmCameras = window->findChild<QComboBox*>("alarm_combobox");
        alarmCameras->setCurrentIndex(0);
        emit alarmCameras->activated(0);
        QTRY_VERIFY(window->get_alarm_model() && window->get_alarm_model()->rowCount() > 0);
        AlarmModel* alarms = window->get_alarm_model();
        int row = -1;
        for (int r = 0; r < alarms->rowCount() && row < 0; ++r)
            if (alarms->get_vignette(r).camera_id.toInt() == other)
                row = r;
        QVERIFY(row >= 0);
        form.listVignettes_view->scrollTo(alarms->index(row, 0));
        pressEntry(form.listVignettes_view, row);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window.get()).cameraId == other, 30000);
        QCOMPARE(cameras->currentText(), ex.camera(other)->name);
        QCOMPARE(window->get_current_camera_id(), QString::number(other));
        QCOMPARE(window->get_play_state(), 1);
    }

    // Wherever the window lists cameras (above the hour strips, in the alarm and the tag
    // lists) they come by number, the same each time the day is opened: cameras 2, 10 and 1
    // read 1, 2, 10 (not 1, 10, 2 as text), and the strips start on the first of them. The
    // day's cameras are read again under another hash seed, as at another start.
    void camerasByNumber()
    {
        const GeneratedExport three = gen.generate({"--camera-ids", "2,10,1", "--minutes", "1", "--start", "08:00:00",
                                                    "--size", "64x36", "--fps", "5", "--alarms", "1", "--tags", "1"});
        QVERIFY2(three.ok, qPrintable(three.error));
        // One media folder holds every camera's files, which then come by file name: 10, 1, 2.
        const QString shared = three.camera(1)->recordings.first().dir;
        for (const GeneratedCamera& c : three.cameras) {
            const QString dir = c.recordings.first().dir;
            if (dir == shared)
                continue;
            for (const QString& name : QDir(dir).entryList(QDir::Files))
                QVERIFY(QFile::rename(dir + "/" + name, shared + "/" + name));
            QVERIFY(QDir().rmdir(dir));
        }
        auto window = openDay(three.dayFolders.first(), [](ZR_Player_presentation* w) { return eightShows(w, 0); });
        QVERIFY(window);
        const QStringList expected{"Camera 1", "Camera 2", "Camera 10"};
        auto items = [](QComboBox* box, int from) {
            QStringList out;
            for (int i = from; i < box->count(); ++i)
                out << box->itemText(i);
            return out;
        };
        QComboBox* cameras = window->get_camera_combobox();
        QCOMPARE(items(cameras, 0), expected);
        QCOMPARE(cameras->currentText(), QStringLiteral("Camera 1"));
        QCOMPARE(window->get_current_camera_id(), QStringLiteral("1"));
        for (int round = 0; round < 6; ++round) {
            QHashSeed::resetRandomGlobalSeed();
            clickTab(window.get(), 0);
            QTRY_VERIFY(window->get_timelines().isEmpty());
            clickTab(window.get(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(eightShows(window.get(), 0), 60000);
            QCOMPARE(items(cameras, 0), expected);
        }
        auto* alarmCameras = window->findChild<QComboBox*>("alarm_combobox");
        clickTab(window.get(), 2);
        QTRY_COMPARE(alarmCameras->count(), 4);
        QCOMPARE(alarmCameras->itemText(0), QStringLiteral("Toutes les caméras"));
        QCOMPARE(items(alarmCameras, 1), expected);
        auto* tagCameras = window->findChild<QComboBox*>("tags_comboBox");
        clickTab(window.get(), 3);
        QTRY_COMPARE(tagCameras->count(), 4);
        QCOMPARE(tagCameras->itemText(0), QStringLiteral("Toutes les caméras"));
        QCOMPARE(items(tagCameras, 1), expected);
        window->stop_button();
    }

    // The window's export goes through the same dialog: a camera whose name, read from the
    // export, climbs out of the last folder is proposed as one file in that folder, and
    // "Exporter" writes there and nowhere else.
    void exportNameFromCameraStaysInFolder()
    {
        const GeneratedExport named = gen.generate({"--cameras", "1", "--minutes", "1", "--start", "08:00:00", "--size",
                                                    "160x90", "--fps", "5", "--camera-name", "1:../../escaped"});
        QVERIFY2(named.ok, qPrintable(named.error));
        const QString root = gen.tempPath() + "/named-export";
        const QString chosen = root + "/a/b/out";
        QVERIFY(QDir().mkpath(chosen));
        const QString lastDirBefore = QSettings("ZRNova", "ZRPlayer").value("export/lastDir").toString();
        QSettings("ZRNova", "ZRPlayer").setValue("export/lastDir", chosen);
        auto restore = qScopeGuard([&] { QSettings("ZRNova", "ZRPlayer").setValue("export/lastDir", lastDirBefore); });
        const ChosenFolder folder(root, chosen);

        ModalAnswerer answers;
        answers.setAnswer([](QWidget* modal) { return qobject_cast<PopupExport*>(modal) != nullptr; });
        auto window = openDay(named.dayFolders.first(), [](ZR_Player_presentation* w) { return eightShows(w, 0); });
        QVERIFY(window);
        QCOMPARE(window->get_camera_combobox()->currentText(), QStringLiteral("../../escaped"));
        const QTime clicked = clickTimeline(window->get_timelines().value("08:00:00 - 09:00:00"), QTime(8, 0, 20));
        QVERIFY(clicked.isValid());
        QVERIFY(showsNear(window.get(), clicked.msecsSinceStartOfDay()));
        window->pause_button();
        pauseGap();
        QTest::mouseClick(Form(window.get()).exportbutton, Qt::LeftButton);
        QPointer<PopupExport> popup = window->get_export_dialog();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        auto* startEdit = popup->findChild<QTimeEdit*>("startTimeEdit");
        const QString proposed = popup->findChild<QLineEdit*>("fileNameEdit")->text();
        const QString wanted =
            "_.._.._escaped_" + named.days.first() + "_" + startEdit->time().toString("HHmmss") + "_H264.mp4";
        popup->findChild<QTimeEdit*>("endTimeEdit")->setTime(startEdit->time().addSecs(2));
        pauseGap();
        QCOMPARE(exportAndWait(popup), QString());
        QVERIFY2(folder.changedAround().isEmpty(), qPrintable("around the folder now:\n" + folder.changedAround()));
        QCOMPARE(folder.entries(), QStringList{wanted});
        QCOMPARE(proposed, chosen + "/" + wanted);
        const ProbedVideo probed = probeVideo(proposed);
        QVERIFY2(probed.ok, qPrintable(probed.error));
        window->stop_button();
    }

    void journey()
    {
        ModalAnswerer answers;
        // The export and integrity dialogs are driven by the test; every message box gets its
        // default answer.
        answers.setAnswer([](QWidget* modal) {
            return qobject_cast<PopupExport*>(modal) != nullptr || qobject_cast<IntegrityDialog*>(modal) != nullptr;
        });
        LogCatcher log;
        auto window = std::make_unique<ZR_Player_presentation>();
        window->resize(1258, 675);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const Form form(window.get());
        const Form* ui = &form;
        ZRStreamReadAndControl* reader = window->get_reader();
        shot(window.get(), "01-start");

        // 1. The day, clicked in the tree: the timelines tab opens; a fresh export's index is
        // built for this day and its 24 hour strips then show the recorded minutes.
        const QString dayPath = ex.dayFolders.first();
        const QDate day = QDate::fromString(ex.days.first(), "yyyy-MM-dd");
        clickTreeFolder(window.get(), dayPath);
        QTRY_COMPARE(ui->tabWidget->currentIndex(), 1);
        QCOMPARE(window->get_selected_date(), day);
        QCOMPARE(QDir(window->get_day_folder()).absolutePath(), QDir(dayPath).absolutePath());
        QVERIFY(ui->exportbutton->isEnabled() && ui->integrityButton->isEnabled() && ui->tabWidget->isTabEnabled(3));
        ZRTimeline* eight = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (window->get_timelines().size() != 24)
                    return false;
                eight = window->get_timelines().value("08:00:00 - 09:00:00");
                return eight && eight->minute_slot(0) == 1 && eight->minute_slot(2) == 1;
            }(),
            120000);
        QCOMPARE(eight->minute_slot(3), 0);
        QCOMPARE(window->get_camera_combobox()->count(), 2);
        QVERIFY(window->get_camera_combobox()->isVisible());
        const int camera = window->get_current_camera_id().toInt();
        QVERIFY(camera == 1 || camera == 2);
        QCOMPARE(eight->get_camera_id(), camera);
        QCOMPARE(window->get_timelines().value("09:00:00 - 10:00:00")->minute_slot(0), 0);
        shot(window.get(), "02-timelines");

        // 2. A recorded minute, clicked: the display shows that time.
        const QTime clicked = clickTimeline(eight, QTime(8, 1, 20));
        QVERIFY(clicked >= QTime(8, 1, 0) && clicked < QTime(8, 2, 0));
        QVERIFY2(showsNear(window.get(), clicked.msecsSinceStartOfDay()), qPrintable(shown(window.get()).time.toString()));
        QCOMPARE(shown(window.get()).cameraId, camera);
        QCOMPARE(shown(window.get()).date, day);
        QCOMPARE(window->get_play_state(), 1);
        QVERIFY(ui->video_stream_box->count() > 0);
        QCOMPARE(ui->video_stream_box->currentText(), QStringLiteral("Video 1"));
        shot(window.get(), "03-minute");

        // 3. Two seconds of play, then pause: the picture stays.
        const int playedFrom = shown(window.get()).msOfDay();
        QVERIFY(showsNear(window.get(), playedFrom + 2000, 300));
        pauseGap();
        QTest::mouseClick(ui->playButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 2);
        QVERIFY(!reader->is_playing());
        const FrameMarker paused = shown(window.get());
        QVERIFY(paused.found);
        shot(window.get(), "04-paused");

        // 4. One frame forward, one back.
        pauseGap();
        QTest::mouseClick(ui->forwardButton, Qt::LeftButton);
        QTRY_COMPARE(shown(window.get()).msOfDay(), paused.msOfDay() + 40);
        pauseGap();
        QTest::mouseClick(ui->backwardButton, Qt::LeftButton);
        QTRY_COMPARE(shown(window.get()).msOfDay(), paused.msOfDay());
        QCOMPARE(window->get_play_state(), 2);
        shot(window.get(), "05-steps");

        // 5. 8x forward across the boundary at 08:02:00, then -8x back across it: the pictures
        // follow one another without a jump.
        const int boundary = QTime(8, 2, 0).msecsSinceStartOfDay();
        const QTime nearEnd = clickTimeline(eight, QTime(8, 1, 45));
        QVERIFY(nearEnd >= QTime(8, 1, 30) && nearEnd < QTime(8, 2, 0));
        QVERIFY(showsNear(window.get(), nearEnd.msecsSinceStartOfDay()));
        ui->rateBox->setCurrentIndex(7);
        emit ui->rateBox->activated(7);
        QCOMPARE(window->get_play_state(), 1);
        QList<int> times = recordUntil(reader, [&](const QList<int>& t) { return !t.isEmpty() && t.last() > boundary + 5000; });
        QVERIFY2(!times.isEmpty() && times.last() > boundary + 5000, qPrintable(QString::number(times.size())));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) >= times.at(i - 1) && times.at(i) - times.at(i - 1) <= 2000,
                     qPrintable(QString("%1 -> %2").arg(times.at(i - 1)).arg(times.at(i))));
        shot(window.get(), "06-rate-8");
        ui->rateBox->setCurrentIndex(0);
        emit ui->rateBox->activated(0);
        times = recordUntil(reader, [&](const QList<int>& t) { return !t.isEmpty() && t.last() < boundary - 5000; });
        QVERIFY2(!times.isEmpty() && times.last() < boundary - 5000, qPrintable(QString::number(times.size())));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) <= times.at(i - 1) && times.at(i - 1) - times.at(i) <= 2000,
                     qPrintable(QString("%1 -> %2").arg(times.at(i - 1)).arg(times.at(i))));
        shot(window.get(), "07-rate-minus-8");
        ui->rateBox->setCurrentIndex(4);
        emit ui->rateBox->activated(4);
        pauseGap();
        QTest::mouseClick(ui->playButton, Qt::LeftButton);
        QCOMPARE(window->get_play_state(), 2);

        // 6. A snapshot opens the image viewer on the shown picture.
        pauseGap();
        QTest::mouseClick(ui->snapshotButton, Qt::LeftButton);
        QPointer<QWidget> viewer;
        QTRY_VERIFY((viewer = visibleWindow("AlarmViewer")) != nullptr);
        shot(window.get(), "08-snapshot", viewer);
        viewer->close();
        QTRY_VERIFY(!viewer);

        // 7. An alarm from the alarm tab: the display shows two seconds before it.
        clickTab(window.get(), 2);
        QTRY_VERIFY(window->get_alarm_model() && window->get_alarm_model()->rowCount() > 0);
        AlarmModel* alarms = window->get_alarm_model();
        const int alarmRow = rowAwayFromStart(alarms, [&](int r) { return alarms->get_vignette(r).timestamp(); });
        QVERIFY(alarmRow >= 0);
        const QString alarmStamp = alarms->get_vignette(alarmRow).timestamp();
        ui->listVignettes_view->scrollTo(alarms->index(alarmRow, 0));
        pressEntry(ui->listVignettes_view, alarmRow);
        const int alarmMs = QTime::fromString(alarmStamp.mid(8), "HHmmss").msecsSinceStartOfDay();
        QVERIFY2(showsNear(window.get(), alarmMs - 2000), qPrintable(alarmStamp + " / " + shown(window.get()).time.toString()));
        QCOMPARE(shown(window.get()).cameraId, alarms->get_vignette(alarmRow).camera_id.toInt());
        shot(window.get(), "09-alarm");
        // Its download corner opens the alarm picture.
        pressEntry(ui->listVignettes_view, alarmRow, true);
        QTRY_VERIFY((viewer = visibleWindow("AlarmViewer")) != nullptr);
        shot(window.get(), "10-alarm-picture", viewer);
        viewer->close();
        QTRY_VERIFY(!viewer);

        // 8. A tag from the tag tab: two seconds before it too; a tag opens no picture.
        clickTab(window.get(), 3);
        QTRY_VERIFY(window->get_tags_model() && window->get_tags_model()->rowCount() > 0);
        TagsModel* tagRows = window->get_tags_model();
        const int tagRow = rowAwayFromStart(tagRows, [&](int r) { return tagRows->get_vignette(r).timestamp(); });
        QVERIFY(tagRow >= 0);
        const QString tagStamp = tagRows->get_vignette(tagRow).timestamp();
        ui->listTags_view->scrollTo(tagRows->index(tagRow, 0));
        pressEntry(ui->listTags_view, tagRow);
        const int tagMs = QTime::fromString(tagStamp.mid(8), "HHmmss").msecsSinceStartOfDay();
        QVERIFY2(showsNear(window.get(), tagMs - 2000), qPrintable(tagStamp + " / " + shown(window.get()).time.toString()));
        shot(window.get(), "11-tag");
        const int viewersBefore = visibleCount("AlarmViewer");
        pressEntry(ui->listTags_view, tagRow, true);
        QVERIFY(log.waitFor("[INFO] Zrplayer Display ::open_alarm_popup"));
        QCoreApplication::processEvents();
        QCOMPARE(visibleCount("AlarmViewer"), viewersBefore);

        // 9. The integrity check of the day.
        pauseGap();
        QTest::mouseClick(ui->integrityButton, Qt::LeftButton);
        QPointer<QWidget> integrity;
        QTRY_VERIFY((integrity = visibleWindow("IntegrityDialog")) != nullptr
                    || (integrity = window->get_integrity_dialog()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(integrityValidated(integrity), 60000);
        shot(window.get(), "12-integrity", integrity);
        // A second press while it is open opens nothing more.
        pauseGap();
        QTest::mouseClick(ui->integrityButton, Qt::LeftButton);
        QCOMPARE(window->get_integrity_dialog(), integrity.data());
        integrity->close();
        QTRY_VERIFY(!window->get_integrity_dialog());
        QTRY_VERIFY(!window->get_integrity_check());

        // 10. Ten seconds from the shown frame exported through the dialog: the download window
        // reports it done and ffprobe reads the file.
        pauseGap();
        QTest::mouseClick(ui->playButton, Qt::LeftButton);
        if (window->get_play_state() == 1) {
            pauseGap();
            QTest::mouseClick(ui->playButton, Qt::LeftButton);
        }
        const FrameMarker before = shown(window.get());
        QVERIFY(before.found);
        pauseGap();
        QTest::mouseClick(ui->exportbutton, Qt::LeftButton);
        QPointer<PopupExport> popup = window->get_export_dialog();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        auto* startEdit = popup->findChild<QTimeEdit*>("startTimeEdit");
        auto* endEdit = popup->findChild<QTimeEdit*>("endTimeEdit");
        QVERIFY(startEdit && endEdit);
        QCOMPARE(startEdit->time().toString("HH:mm:ss"), before.time.toString("HH:mm:ss"));
        const QTime from = QTime(before.time.hour(), before.time.minute(), before.time.second());
        endEdit->setTime(from.addSecs(5));
        const QString wanted = QDir::homePath() + "/exports/widget.mp4";
        popup->findChild<QLineEdit*>("fileNameEdit")->setText(wanted);
        shot(window.get(), "13-export-dialog", popup);
        pauseGap();
        QTest::mouseClick(popup->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        QPointer<QWidget> downloads;
        QTRY_VERIFY((downloads = visibleWindow("Download_presentation")) != nullptr);
        auto* tabs = downloads->findChild<QTabWidget*>("tabWidget");
        QVERIFY(tabs);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(0), QStringLiteral("Réussis (1)"), 120000);
        shot(window.get(), "14-export-done", downloads);
        const ProbedVideo probed = probeVideo(QDir::homePath() + "/exports/widget_H264.mp4");
        QVERIFY2(probed.ok, qPrintable(probed.error));
        QCOMPARE(probed.codec, QStringLiteral("h264"));
        QVERIFY(probed.frames >= 5 * 25);
        downloads->close();
        QTRY_VERIFY(!downloads);

        // A raw copy of the same seconds through the dialog: its progress reaches the window's
        // bar (the export's folder and the percentage, the button locked), and its end closes
        // the dialog that sent it, which goes once its signal has returned, tells the operator
        // and unlocks the button.
        if (popup)
            popup->close();
        pauseGap();
        QTest::mouseClick(ui->exportbutton, Qt::LeftButton);
        QPointer<PopupExport> raw = window->get_export_dialog();
        QVERIFY(raw && raw != popup);
        QTRY_VERIFY(raw->isVisible());
        raw->findChild<QTimeEdit*>("endTimeEdit")->setTime(from.addSecs(5));
        auto* format = raw->findChild<QComboBox*>("formatCombo");
        QVERIFY(format);
        format->setCurrentIndex(format->findText("RAW (zrnova format)"));
        const QString rawFolder = QDir::homePath() + "/exports/raw";
        raw->findChild<QLineEdit*>("fileNameEdit")->setText(rawFolder + "/copy");
        QStringList reported;
        QList<int> values;
        bool locked = true;
        connect(ui->encodeprogress, &QProgressBar::valueChanged, this, [&](int value) {
            reported << ui->encodeprogress->format();
            values << value;
            locked = locked && !ui->exportbutton->isEnabled() && ui->encodeprogress->isVisible();
        });
        const int boxesBefore = answers.count();
        pauseGap();
        QTest::mouseClick(raw->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answers.count() > boxesBefore, 120000);
        QCOMPARE(answers.last().text, QStringLiteral("Votre exportation est terminée."));
        // The bar climbs to 100 %, each step reading the export's folder and its percentage.
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.last(), 100);
        QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(reported.at(i), rawFolder + "  [" + QString::number(values.at(i)) + "%]");
        QVERIFY(locked);
        QVERIFY(!window->get_export_dialog());
        QTRY_VERIFY(!raw);
        QVERIFY(ui->encodeprogress->isHidden());
        QVERIFY(ui->exportbutton->isEnabled());
        QDirIterator copied(rawFolder, {"*.zrvideo"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(copied.hasNext(), qPrintable(rawFolder));

        closeAll("AlarmViewer");
        window.reset();
        QVERIFY(log.contains("[INFO] Zrplayer Display :: destruct done"));
    }
};

ZR_TEST_MAIN_GUI(TestWidgetWindow)
#include "tst_widget_window.moc"
