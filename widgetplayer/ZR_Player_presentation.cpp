/*
 * The player's widget window: a storage tree to pick a day, then tabs with one camera's recordings
 * on 24 hour timelines, its alarms and its tags. A click on a timeline, the slider, an alarm or a
 * tag becomes, through FileChoice, a recording and a "yyyyMMddHHmmss" time; change_camera opens or
 * continues that recording in the reader and change_timestamp makes it seek. play_state (0
 * stopped, 1 playing, 2 paused) changes only through set_play_state, which keeps the buttons in
 * step. A ZRTimelinethread fills the timeline marks, and its end records the recording length the
 * file choice uses.
 */
#include "widgetplayer/ZR_Player_presentation.h"

#include "ui_ZR_Player_presentation.h"

#include "app/DebugLevel.h"
#include "app/Http_singleton.h"
#include "app/Log.h"
#include "display/Canvas.h"
#include "export/PopupExport.h"
#include "media/ZRSeekTable.h"
#include "media/ZRStreamReadAndControl.h"
#include "platform/FileSystemRoot.h"
#include "player/AlarmViewer.h"
#include "player/IntegrityDialog.h"
#include "player/ZRPlayerInferfaceController.h"
#include "store/CameraOrder.h"
#include "store/IntegrityCheck.h"
#include "store/StoreLayout.h"
#include "store/ZRFile.h"
#include "store/ZRTag.h"
#include "widgetplayer/AlarmItemDelegate.h"
#include "widgetplayer/AlarmModel.h"
#include "widgetplayer/FileChoice.h"
#include "widgetplayer/TagItemDelegate.h"
#include "widgetplayer/TagsModel.h"
#include "widgetplayer/TreeProxyModel.h"
#include "widgetplayer/VignetteLists.h"
#include "widgetplayer/WindowExport.h"
#include "widgetplayer/ZRTimeline.h"
#include "widgetplayer/ZRTimelinethread.h"
#include "widgetplayer/ZRVideoFileSystemModel.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

const QString kInfo = QStringLiteral("[INFO] Zrplayer Display :: ");
const QString kWarn = QStringLiteral("[WARN] Zrplayer Display :: ");
const QString kError = QStringLiteral("[ERROR] Zrplayer Display :: ");
// The timeline click lines carry the other spelling.
const QString kClick = QStringLiteral("[INFO] ZRPlayer Display :: ");

// Nanoseconds of the steady clock, used only for durations, which wall-clock changes cannot
// disturb.
qint64 steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds to six significant digits, e.g. 12345678 ns elapsed gives "12.3457".
QString elapsed_ms_text(qint64 since_ns)
{
    return QString::number(double(steady_ns() - since_ns) / 1e6, 'g', 6);
}

int seconds_of_day(const QString& text)
{
    return FileChoice::seconds_of_day(text);
}

// A recording's name fields: camera, date, start time (cut at its first ".").
bool name_parts(const QFileInfo& file, QString* camera, QString* date, QString* time)
{
    return splitRecordingName(file.fileName(), camera, date, time);
}

int whole_number(const QString& text)
{
    return FileChoice::whole_number(text);
}

// Each call installs a new opacity effect, and setGraphicsEffect deletes the label's previous one,
// so a fade in and the fade out after it do not pile up effects. The animation deletes itself when
// it stops; done runs with the label as context, so it is dropped if the label goes first.
void animate_opacity(QLabel* label, double from, double to, int ms, QEasingCurve::Type curve,
                     const std::function<void()>& done = {})
{
    auto* effect = new QGraphicsOpacityEffect(label);
    label->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    if (done)
        QObject::connect(animation, &QPropertyAnimation::finished, label, done);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

ZR_Player_presentation::ZR_Player_presentation(QWidget* parent)
    : QWidget(parent)
{
    // ui, reader and controller have no Qt parent and are deleted by hand in the destructor;
    // display is a child of the window.
    ui = new Ui_ZR_Player_presentation();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    DebugLevel::instance()->set_level(1);
    write_log(kInfo + QStringLiteral("construct"));

    display = new Canvas(this);
    display->set_stream_start(false);
    display->set_digital_zoom_enabled(true);
    display->set_external_feed();
    display->set_fullscreen_enabled(false);

    reader = new ZRStreamReadAndControl();
    controller = new ZRPlayerInferfaceController(nullptr);
    current_file = QStringLiteral("/");
    day_folder.clear();
    // -1 means no measured length yet, so the file choice falls back to a minute until the
    // timeline filler reports one.
    file_duration_secs = -1;

    ui->encodeprogress->hide();

    // 1 to 11
    connect(this, &ZR_Player_presentation::change_timestamp, reader, &ZRStreamReadAndControl::set_read_timestamp);
    connect(this, &ZR_Player_presentation::change_rate, reader, &ZRStreamReadAndControl::change_rate);
    // A rate chosen in the box goes through rate_button, which marks the window as playing, before
    // change_rate reaches the reader.
    connect(this, &ZR_Player_presentation::changeRate, this, &ZR_Player_presentation::rate_button);
    connect(reader, &ZRStreamReadAndControl::slidervalue, ui->slider,
            qOverload<int, QString>(&ZRSlidertimeline::setValue));
    connect(reader, &ZRStreamReadAndControl::setTime, this, &ZR_Player_presentation::setTime);
    // The reader's requests for the neighbouring recording go through set_file, which decides from
    // the play state whether and how to continue.
    connect(reader, &ZRStreamReadAndControl::set_next_file, this, &ZR_Player_presentation::set_next_file);
    connect(reader, &ZRStreamReadAndControl::set_previous_file, this, &ZR_Player_presentation::set_previous_file);
    // Automatic connection: the reader and the display share the GUI thread, so the picture is
    // copied during the emission.
    connect(reader, &ZRStreamReadAndControl::set_display_frame, display, &Canvas::displayFrame);
    connect(reader, &ZRStreamReadAndControl::frame_unreadable, display, &Canvas::displayUnreadable);
    // A press on the slider pauses through the window's state, so the buttons and the reader
    // agree on what plays.
    connect(ui->slider, &QSlider::sliderPressed, this, &ZR_Player_presentation::pause_button);
    // A click on the slider goes through slider_send_click, which acts only after slider_move has
    // shown a time.
    connect(ui->slider, &ZRSlidertimeline::change_value, this, &ZR_Player_presentation::slider_send_click);
    connect(ui->slider, &ZRSlidertimeline::slider_move, this, &ZR_Player_presentation::setTime);

    // "00:00:00:000" stands for no time chosen; play_from_stopped then plays a recording from its
    // start.
    current_time = QStringLiteral("00:00:00:000");
    ui->lbl_timestamp->setText(QStringLiteral("00:00:00:000"));
    ui->lbl_timestamp->setStyleSheet(QStringLiteral("color:white;"));

    ui->playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->playButton->setToolTip(QStringLiteral("Lecture"));
    ui->stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui->stopButton->setToolTip(QStringLiteral("Stop"));
    ui->forwardButton->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    ui->forwardButton->setToolTip(QStringLiteral("Frame suivante"));
    ui->backwardButton->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    ui->backwardButton->setToolTip(QStringLiteral("Frame précédente"));
    ui->snapshotButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->snapshotButton->setToolTip(QStringLiteral("Enregistrer l'image en cours"));

    // Tabs 1 to 3 and the transport controls stay disabled until tree_entered sees a day.
    for (int i = 1; i <= 3; ++i)
        ui->tabWidget->setTabEnabled(i, false);
    for (QWidget* w : {static_cast<QWidget*>(ui->slider), static_cast<QWidget*>(ui->playButton),
                       static_cast<QWidget*>(ui->stopButton), static_cast<QWidget*>(ui->forwardButton),
                       static_cast<QWidget*>(ui->backwardButton), static_cast<QWidget*>(ui->snapshotButton),
                       static_cast<QWidget*>(ui->rateBox)})
        w->setEnabled(false);

    // 12 to 23
    connect(ui->playButton, &QPushButton::clicked, this, &ZR_Player_presentation::play_pause_button_pressed);
    connect(this, &ZR_Player_presentation::pause, this, &ZR_Player_presentation::pause_button);
    connect(this, &ZR_Player_presentation::play, this, &ZR_Player_presentation::play_button);
    connect(ui->stopButton, &QPushButton::clicked, this, &ZR_Player_presentation::stop_button);
    connect(ui->rateBox, &QComboBox::activated, this, &ZR_Player_presentation::updateRate);
    connect(ui->forwardButton, &QPushButton::clicked, this, &ZR_Player_presentation::next_frame_button);
    connect(ui->forwardButton, &QPushButton::pressed, this, &ZR_Player_presentation::next_frame_button_pressed);
    connect(ui->forwardButton, &QPushButton::released, this, &ZR_Player_presentation::set_frame_button_released);
    connect(ui->backwardButton, &QPushButton::clicked, this, &ZR_Player_presentation::previous_frame_button);
    connect(ui->backwardButton, &QPushButton::pressed, this, &ZR_Player_presentation::previous_frame_button_pressed);
    connect(ui->backwardButton, &QPushButton::released, this, &ZR_Player_presentation::set_frame_button_released);
    connect(ui->snapshotButton, &QPushButton::clicked, this, &ZR_Player_presentation::snapshot_button);

    // The item data is the rate itself, read back by current_rate; with a negative rate set_file
    // continues into the previous file.
    const QList<QPair<QString, double>> rates{{QStringLiteral("-8.0x"), -8.0}, {QStringLiteral("-4.0x"), -4.0},
                                              {QStringLiteral("-2.0x"), -2.0}, {QStringLiteral("-1.0x"), -1.0},
                                              {QStringLiteral("1.0x"), 1.0},   {QStringLiteral("2.0x"), 2.0},
                                              {QStringLiteral("4.0x"), 4.0},   {QStringLiteral("8.0x"), 8.0}};
    for (const auto& r : rates)
        ui->rateBox->addItem(r.first, r.second);
    // Index 4 is 1.0x.
    ui->rateBox->setCurrentIndex(4);

    ui->displayLayout->addWidget(display);

    ui->exportbutton->setText(QStringLiteral("Export vidéo"));
    ui->exportbutton->setEnabled(false);
    ui->exportbutton->setStyleSheet(QStringLiteral("color: white;"));
    connect(ui->exportbutton, &QPushButton::clicked, this, &ZR_Player_presentation::export_slot);
    // progress and ended write to this bar and button, so they are attached before any export can
    // start.
    exports.attach(ui->encodeprogress, ui->exportbutton);
    ui->integrityButton->setText(QStringLiteral("Vérification de l'intégrité"));
    ui->integrityButton->setEnabled(false);
    ui->integrityButton->setStyleSheet(QStringLiteral("color: white;"));
    connect(ui->integrityButton, &QPushButton::clicked, this, &ZR_Player_presentation::check_integrity_slot);
    connect(&integrity_run, &IntegrityRun::dialog_finished, this, &ZR_Player_presentation::integrity_check_done);

    file_model = new ZRVideoFileSystemModel(this);
    tree_proxy = new TreeProxyModel();
    tree_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Only recordings show; with name filter disabling off, other files are hidden rather than
    // greyed out.
    file_model->setNameFilters({QStringLiteral("*.zrvideo")});
    file_model->setNameFilterDisables(false);
    file_model->setRootPath(zrplatform::file_system_root());
    tree_proxy->setFilterKeyColumn(0);
    tree_proxy->setDynamicSortFilter(true);
    tree_proxy->setSourceModel(file_model);
    ui->tree->setModel(tree_proxy);
    for (int c = 1; c <= 3; ++c)
        ui->tree->hideColumn(c);
    ui->tree->setIndentation(7);
    ui->tree->setSortingEnabled(true);
    ui->tree->sortByColumn(0, Qt::AscendingOrder);

    // 26 to 29
    connect(ui->tree, &QTreeView::clicked, this, &ZR_Player_presentation::tree_clicked);
    connect(ui->tree, &QTreeView::doubleClicked, this, &ZR_Player_presentation::tree_clicked);
    connect(ui->tree, &QTreeView::clicked, this, &ZR_Player_presentation::tree_entered);
    connect(ui->tree, &QTreeView::expanded, this, &ZR_Player_presentation::tree_entered);
    ui->tree->header()->hide();
    ui->tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The home folder is shown and selected at start; expand_parents opens its ancestors from the
    // top down.
    const QModelIndex home = tree_proxy->mapFromSource(file_model->index(QDir::homePath()));
    if (home.isValid()) {
        expand_parents(ui->tree, home.parent());
        ui->tree->expand(home.parent());
    }
    ui->tree->expand(home);
    ui->tree->scrollTo(home, QAbstractItemView::EnsureVisible);
    ui->tree->setCurrentIndex(home);

    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &ZR_Player_presentation::tab_changed);

    setWindowTitle(QStringLiteral("ZRPlayer ") + Http_singleton::instance()->get_version());

    timelines_tab_layout = nullptr;
    timelines_widget = nullptr;
    timelines_layout = nullptr;
    // Labels run from "00:00:00 - 01:00:00" to "23:00:00 - 00:00:00", the last wrapping to
    // midnight; they are the keys of timelines and are parsed back by find_timeline_for_time.
    for (int h = 0; h < 24; ++h)
        hour_labels << QStringLiteral("%1:00:00 - %2:00:00")
                           .arg(h, 2, 10, QLatin1Char('0'))
                           .arg((h + 1) % 24, 2, 10, QLatin1Char('0'));

    ui->video_stream_box->clear();
    display->setGeometry(ui->displayLayout->geometry());

    // The camera choice has no parent until init_timelines puts it in the timelines page, and
    // remove_timelines takes it out again, so it survives each rebuild.
    camera_combobox = new QComboBox();
    // "-1" means no camera chosen; build_timelines then takes the day's first.
    current_camera_id = QStringLiteral("-1");
    // Gates slider clicks; see setTime.
    time_received = false;
    ui->slider->clear_all_minutes();

    connect(ui->alarm_combobox, &QComboBox::activated, this,
            &ZR_Player_presentation::set_alarm_list_from_index);
    connect(ui->tags_comboBox, &QComboBox::activated, this,
            &ZR_Player_presentation::set_tags_list_from_index);

    // The day's index rebuilt at this window's request: its lists are loaded again.
    connect(controller, &ZRPlayerInferfaceController::indexGenerated, this, &ZR_Player_presentation::day_index_rebuilt);
    connect(controller, &ZRPlayerInferfaceController::indexFailed, this, &ZR_Player_presentation::day_index_failed);
}

ZR_Player_presentation::~ZR_Player_presentation()
{
    write_log(kInfo + QStringLiteral("destruct"));
    // The controller is cut off first, so a late index signal cannot reach a window whose members
    // are going.
    disconnect(controller, nullptr, this, nullptr);
    // The wait cursor pushed by set_all_timelines_background is popped here if a fill never
    // reported its end; fillers_running never exceeds 1, matching the single push.
    if (fillers_running > 0) {
        QApplication::restoreOverrideCursor();
        fillers_running = 0;
    }
    // The repeat timer is stopped and deleted before the reader it steps.
    if (frame_repeat_timer) {
        frame_repeat_timer->stop();
        delete frame_repeat_timer;
        frame_repeat_timer = nullptr;
    }
    exports.close();

    write_log(kInfo + QStringLiteral("delete layout"));
    if (timelines_tab_layout)
        timelines_tab_layout->deleteLater();
    timelines_tab_layout = nullptr;
    // The reader's connections to the window and the display are cut before it is deleted, so
    // nothing it emits on the way out reaches them.
    disconnect(reader, nullptr, this, nullptr);
    disconnect(reader, nullptr, display, nullptr);
    delete reader;
    reader = nullptr;
    write_log(kInfo + QStringLiteral("delete tabs"));
    if (timelines_widget)
        timelines_widget->deleteLater();
    timelines_widget = nullptr;

    // The views let go of the models before they go.
    ui->tree->setModel(nullptr);
    ui->listVignettes_view->setModel(nullptr);
    ui->listVignettes_view->setItemDelegate(nullptr);
    ui->listTags_view->setModel(nullptr);
    ui->listTags_view->setItemDelegate(nullptr);
    // The proxy goes before its source model.
    delete tree_proxy;
    tree_proxy = nullptr;
    delete file_model;
    file_model = nullptr;
    delete alarm_model;
    delete alarm_delegate;
    delete tags_model;
    delete tags_delegate;
    alarm_model = nullptr;
    alarm_delegate = nullptr;
    tags_model = nullptr;
    tags_delegate = nullptr;
    // Never placed in the timelines tab: the window owns it alone.
    if (camera_combobox && !camera_combobox->parent())
        delete camera_combobox;
    camera_combobox = nullptr;
    delete controller;
    controller = nullptr;

    write_log(kInfo + QStringLiteral("delete ui"));
    // The ui object goes last; the widgets it set up are children of the window and go with
    // QWidget's own destructor.
    delete ui;
    ui = nullptr;
    write_log(kInfo + QStringLiteral("destruct done"));
}

void ZR_Player_presentation::set_play_state(int state)
{
    // The same state again, or anything outside 0 to 2, changes nothing.
    if (play_state == state)
        return;
    if (state < 0 || state > 2)
        return;
    play_state = state;
    // Stop and snapshot work only when something is open; while playing the play button shows the
    // pause icon, since a click then pauses.
    const bool active = state != 0;
    ui->stopButton->setEnabled(active);
    ui->snapshotButton->setEnabled(active);
    ui->playButton->setIcon(style()->standardIcon(state == 1 ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

// The hour row holding the time, or null when the time does not read or no row holds it.
ZRTimeline* ZR_Player_presentation::find_timeline_for_time(QString time)
{
    const int t = seconds_of_day(time);
    if (t < 0)
        return nullptr;
    for (auto it = timelines.cbegin(); it != timelines.cend(); ++it) {
        QString key = it.key();
        // Example: "10:00:00 - 11:00:00" becomes "100000" and "110000", 36000 to 39600 seconds.
        key.remove(QLatin1Char(':'));
        const QStringList ends = key.split(QStringLiteral(" - "));
        if (ends.size() != 2)
            continue;
        const int start = seconds_of_day(ends.at(0));
        const int end = seconds_of_day(ends.at(1));
        if (start < 0 || end < 0)
            continue;
        // The 23:00 row ends at "000000", 0 seconds, so no time is below its end; the second test
        // gives it every time from 23:00 on, e.g. 23:30:00 at 84600.
        if ((start <= t && t < end) || (start / 3600 == 23 && t >= start))
            return it.value();
    }
    return nullptr;
}

void ZR_Player_presentation::expand_parents(QTreeView* tree, QModelIndex index)
{
    if (!index.isValid())
        return;
    // Recursing first expands from the root down; only the ancestors are expanded, not the index
    // itself.
    expand_parents(tree, index.parent());
    tree->expand(index.parent());
}

void ZR_Player_presentation::open_button() {}

void ZR_Player_presentation::tree_clicked(QModelIndex) {}

// ---------------------------------------------------------------------------------------------
// Recording tree, day and cameras

void ZR_Player_presentation::tree_entered(QModelIndex index)
{
    // A day node is one whose DateTimeRole text reads as "yyyy-MM-dd"; any other node is a storage
    // folder or something else.
    const QString name = tree_proxy->data(index, ZRVideoFileSystemModel::DateTimeRole).toString();
    const QDate date = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));

    // Joins the DateTimeRole texts from the index up to the first empty one. Example: "/", "rec"
    // and "day" give "//rec/day/", cleaned to "/rec/day" and then "/rec/day/".
    auto build_path = [this](QModelIndex i) {
        QString path;
        while (i.isValid()) {
            const QString part = tree_proxy->data(i, ZRVideoFileSystemModel::DateTimeRole).toString();
            if (part.isEmpty())
                break;
            path.prepend(part + QLatin1Char('/'));
            i = i.parent();
        }
        // The root's own name is "/": one separator, not two.
        return QDir::cleanPath(path) + QLatin1Char('/');
    };

    if (date.isValid()) {
        write_log(kInfo + QStringLiteral("tree entered :: valid datetime"));
        selected_date = date;
        day_folder = build_path(index);
        // A drive shown as "Disk (D:)" keeps only what is inside the brackets: "Disk (D:)/rec/"
        // becomes "D:/rec/".
        if (day_folder.contains(QLatin1String(":)"))) {
            day_folder.remove(0, day_folder.indexOf(QLatin1Char('(')) + 1);
            day_folder.remove(day_folder.indexOf(QLatin1Char(')')), 1);
            write_log(kInfo + QStringLiteral("tree entered :: directory ") + day_folder);
        }
        ui->exportbutton->setEnabled(true);
        ui->integrityButton->setEnabled(true);
        // The camera choice starts over with each day; build_timelines then takes the day's first
        // camera.
        current_camera_id = QStringLiteral("-1");
        write_log(kInfo + QStringLiteral("tree entered :: clear all media list"));
        // The previous day's lists are cleared; build_timelines, reached through the tab change,
        // loads this day's.
        controller->clear_day_video_list();
        controller->clear_day_alarm_list();
        controller->clear_day_timestamp_list();
        controller->clear_day_audio_list();
        // Showing tab 1 when another tab was shown emits currentChanged, which builds the
        // timelines through tab_changed.
        ui->tabWidget->setCurrentIndex(1);
        for (int i = 1; i <= 3; ++i)
            ui->tabWidget->setTabEnabled(i, true);
        // Enabling a disabled tab may move the current one: the day's tab is the timelines.
        ui->tabWidget->setCurrentIndex(1);
        for (QWidget* w : {static_cast<QWidget*>(ui->slider), static_cast<QWidget*>(ui->playButton),
                           static_cast<QWidget*>(ui->stopButton), static_cast<QWidget*>(ui->forwardButton),
                           static_cast<QWidget*>(ui->backwardButton), static_cast<QWidget*>(ui->snapshotButton),
                           static_cast<QWidget*>(ui->rateBox)})
            w->setEnabled(true);
    } else if (controller->is_zrnova_directory(name)) {
        // A storage folder only logs its path; the day chosen before stays chosen.
        write_log(kInfo + QStringLiteral("tree entered :: directory ") + build_path(index));
    } else {
        // Anything else forgets the day and disables export and the integrity check.
        day_folder.clear();
        ui->exportbutton->setEnabled(false);
        ui->integrityButton->setEnabled(false);
    }
}

// Points the model at a new root and shows the top row whose name starts with the path without
// slashes, e.g. "/media/" matches rows starting with "media".
void ZR_Player_presentation::combox_index_changed(QString path)
{
    write_log(kInfo.trimmed() + QStringLiteral("combox_index_changed : ") + path);
    file_model->setRootPath(path);
    QString text = path;
    text.remove(QLatin1Char('/'));
    const QModelIndexList hits = tree_proxy->match(tree_proxy->index(0, 0, QModelIndex()), Qt::DisplayRole, text, 1,
                                                   Qt::MatchStartsWith | Qt::MatchWrap);
    write_log(kInfo.trimmed() + QStringLiteral("size : ") + QString::number(hits.size()));
    if (!hits.isEmpty()) {
        write_log(kInfo.trimmed() + QStringLiteral("root index col: ") + QString::number(hits.first().column())
                  + QStringLiteral(" + row : ") + QString::number(hits.first().row()));
        ui->tree->setRootIndex(hits.first());
    }
}

void ZR_Player_presentation::tab_changed(int index)
{
    write_log(kInfo + QStringLiteral("tab changed :: ") + QString::number(index));
    // "-1" reads as -1, every camera; an empty id goes through the combo box handlers with index
    // -1, also every camera. Tab 0 drops the timelines, and tab 1 builds them again.
    switch (index) {
    case 2:
        write_log(kInfo + QStringLiteral("tab changed :: ALARMS :: current camera id ") + current_camera_id);
        if (!current_camera_id.isEmpty())
            set_alarm_list_from_cameraid(current_camera_id.toInt());
        else
            set_alarm_list_from_index(-1);
        break;
    case 3:
        write_log(kInfo + QStringLiteral("tab changed :: TAGS :: current camera id ") + current_camera_id);
        if (!current_camera_id.isEmpty())
            set_tags_list_from_cameraid(current_camera_id.toInt());
        else
            set_tags_list_from_index(-1);
        break;
    case 0:
        remove_timelines();
        break;
    case 1:
        write_log(kInfo + QStringLiteral("tab changed :: REC :: current camera id  ") + current_camera_id);
        build_timelines();
        break;
    default:
        break;
    }
}

// Without both the page layout and the container there is nothing to remove.
void ZR_Player_presentation::remove_timelines()
{
    if (!timelines_tab_layout || !timelines_widget)
        return;
    // The camera choice outlives the area: it is taken out before the area goes.
    if (camera_combobox) {
        timelines_tab_layout->removeWidget(camera_combobox);
        camera_combobox->setParent(nullptr);
    }
    // The child list is copied before deleting: the timelines' layout, hour labels and rows. The
    // map's pointers then point at deleted rows, hence it is cleared at the end.
    const QObjectList widget_children = timelines_widget->children();
    for (QObject* child : widget_children)
        delete child;
    // The scroll area holds the timelines' container; the layout goes with the page's layout.
    while (QLayoutItem* item = timelines_tab_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The page's layout is timelines_tab_layout itself.
    delete ui->tab_3->layout();
    timelines_tab_layout = nullptr;
    timelines_widget = nullptr;
    timelines_layout = nullptr;
    timelines.clear();
}

void ZR_Player_presentation::build_timelines()
{
    // Built once; a rebuild needs remove_timelines first, as day_index_rebuilt does.
    if (timelines_tab_layout || timelines_widget)
        return;
    init_day_cameras();
    if (!cameras.isEmpty()) {
        QStringList names;
        // Names in CameraOrder order with empty and repeated ones left out, so two cameras of one
        // name give one item.
        for (const QString& name : CameraOrder::names(cameras))
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        if (!names.isEmpty()) {
            camera_combobox->clear();
            camera_combobox->addItems(names);
        }
    } else {
        // Another day's cameras would name recordings this day does not hold.
        camera_combobox->clear();
    }
    // With no camera chosen the first id in CameraOrder order becomes current.
    if (current_camera_id == QLatin1String("-1") && !cameras.isEmpty())
        current_camera_id = QString::number(CameraOrder::ids(cameras).first());
    // A new day: the recordings' length is measured again by the filler.
    minute_diff = -1;
    file_duration_secs = -1;
    load_day_lists();
    load_day_tags();
    const QList<QFileInfo> video = controller->get_day_video_list();
    const QList<QFileInfo> audio = controller->get_day_audio_list();
    // Video first; audio recordings fill the timelines only when the day has no video.
    if (!video.isEmpty())
        init_timelines(video, current_camera_id.toInt(), minute_diff);
    else if (!audio.isEmpty())
        init_timelines(audio, current_camera_id.toInt(), minute_diff);
    // The reader stops and the buttons show stopped, whatever the previous day played.
    stop_button();
}

void ZR_Player_presentation::load_day_lists()
{
    // No day chosen: nothing to list (an empty path would name the working folder).
    if (day_folder.isEmpty())
        return;
    // One rebuild per day shown: a day whose index stays stale after it (a day without video)
    // is listed as it is rather than rebuilt again and again.
    const bool allow_rebuild = rebuilding_day.isEmpty() && day_folder != indexed_day;
    // A true return is taken as a rebuild started: rebuilding_day holds the day until
    // day_index_rebuilt or day_index_failed clears it.
    if (controller->init_day_video_list(day_folder, allow_rebuild))
        rebuilding_day = day_folder;
}

// Each tag file is parsed once per window: tag_records keeps records by path, parented to the
// window, across days, while tags is replaced by this day's records only.
void ZR_Player_presentation::load_day_tags()
{
    QList<ZRTag*> day_tags;
    for (const QFileInfo& f : controller->get_day_tags_list()) {
        ZRTag* tag = tag_records.value(f.filePath());
        if (!tag) {
            tag = ZRFile::parse_tags_file(f);
            if (!tag) {
                write_log(kError + QStringLiteral("failed to parse TAG file ") + f.fileName());
                continue;
            }
            tag->setParent(this);
            tag_records.insert(f.filePath(), tag);
        }
        day_tags.append(tag);
    }
    tags = day_tags;
}

void ZR_Player_presentation::day_index_rebuilt()
{
    // A signal with no rebuild asked for by this window is ignored.
    if (rebuilding_day.isEmpty())
        return;
    const QString rebuilt = rebuilding_day;
    rebuilding_day.clear();
    // Recorded as indexed so load_day_lists asks no second rebuild for it.
    indexed_day = rebuilt;
    // The user moved to another day meanwhile: that day's lists are not reloaded from this one.
    if (rebuilt != day_folder)
        return;
    write_log(kInfo + QStringLiteral("day index rebuilt :: ") + rebuilt);
    // allow_rebuild is now false for this day, so this reload cannot start another rebuild.
    load_day_lists();
    // What the open tab shows comes from the fresh lists.
    switch (ui->tabWidget->currentIndex()) {
    // build_timelines returns early while timelines exist, hence the removal first.
    case 1:
        remove_timelines();
        build_timelines();
        break;
    case 2:
    case 3:
        tab_changed(ui->tabWidget->currentIndex());
        break;
    default:
        break;
    }
}

void ZR_Player_presentation::day_index_failed()
{
    // A failed rebuild still marks the day, so it is not retried on every reload; its lists stay
    // as they were.
    indexed_day = rebuilding_day;
    rebuilding_day.clear();
}

void ZR_Player_presentation::init_day_cameras()
{
    write_log(kInfo + QStringLiteral("init day cameras"));
    cameras.clear();
    if (day_folder.isEmpty())
        return;
    // Every .zrnfo file of the day, in name order.
    const QFileInfoList listed =
        QDir(day_folder).entryInfoList({QStringLiteral("*.zrnfo")}, QDir::Files, QDir::Name);
    int others = 0;
    for (const QFileInfo& f : listed) {
        // Index files are read first; the others are only counted.
        if (f.fileName().contains(QLatin1String("index"))) {
            write_log(kInfo + QStringLiteral("init day cameras :: zrnfo index path ") + f.filePath());
            cameras = ZRFile::check_and_parse_nfo_file(f, cameras);
        } else {
            ++others;
        }
    }
    // Enough when the index names as many cameras as there are other .zrnfo files. Example: an
    // index of 3 cameras beside 3 camera files stops here; 2 cameras beside 3 files read every
    // file, the index again included, each result passed into the next.
    if (!cameras.isEmpty() && cameras.size() == others)
        return;
    for (const QFileInfo& f : listed) {
        write_log(kInfo + QStringLiteral("init day cameras :: zrnfo path ") + f.filePath());
        cameras = ZRFile::check_and_parse_nfo_file(f, cameras);
    }
    // Still nothing: the files of the older layout, spread over several directories, are read
    // instead.
    if (cameras.isEmpty()) {
        const QList<QFileInfo> old = controller->zrnfo_with_multiple_directory(day_folder);
        write_log(kInfo + QStringLiteral("init day cameras :: using old method. ZRNfo count ")
                  + QString::number(old.size()));
        for (const QFileInfo& f : old)
            cameras = ZRFile::read_camera_names_file(f, cameras);
    }
    // The index is written again whenever any camera is known, even when it was just read.
    if (!cameras.isEmpty())
        ZRFile::create_zrnfo_index_file(QFileInfo(day_folder + QStringLiteral("/index.zrnfo")), cameras);
}

// ---------------------------------------------------------------------------------------------
// Transport

void ZR_Player_presentation::play_pause_button_pressed()
{
    // Goes through the play and pause signals, connected to play_button and pause_button.
    if (play_state == 0 || play_state == 2)
        emit play();
    else if (play_state == 1)
        emit pause();
}

void ZR_Player_presentation::play_button()
{
    // Paused resumes the same reading; stopped opens a recording again.
    if (play_state == 2) {
        reader->toggle_pause();
        set_play_state(1);
    } else if (play_state == 0) {
        if (!reader) {
            write_log(kError + QStringLiteral("play button :: global reader is null"));
            return;
        }
        play_from_stopped();
    }
}

void ZR_Player_presentation::play_from_stopped()
{
    // A time chosen since the stop (the slider) plays from that time.
    const QTime chosen = QTime::fromString(current_time, QStringLiteral("HH:mm:ss:zzz"));
    // A stop resets current_time to midnight, so midnight reads as no choice. Example: after the
    // slider showed "10:15:30:250", play resolves "10:15:30" for the current camera.
    if (chosen.isValid() && chosen != QTime(0, 0)) {
        write_log(kInfo + QStringLiteral("play button :: play from ") + current_time);
        timeline_send_click(chosen.toString(QStringLiteral("HH:mm:ss")), current_camera_id.toInt());
        return;
    }
    // Otherwise the recording last chosen, else the camera's first of the day, from its start.
    QFileInfo file(actual_file);
    // actual_file is the recording last opened; with none on disk, the camera's files sorted by
    // name give the first of the day.
    if (!file.isFile()) {
        const QList<QFileInfo> files = camera_video_files(current_camera_id);
        if (files.isEmpty()) {
            write_log(kInfo + QStringLiteral("play button :: no recording to play"));
            return;
        }
        file = files.first();
    }
    write_log(kInfo + QStringLiteral("play button :: play from the start of ") + file.filePath());
    change_camera(file);
}

void ZR_Player_presentation::pause_button()
{
    // Also the slot of a slider press; anything but playing is left as it is, so a second pause
    // does not toggle the reader back.
    if (play_state != 1)
        return;
    reader->toggle_pause();
    set_play_state(2);
}

void ZR_Player_presentation::stop_button()
{
    if (reader)
        reader->stop();
    if (display)
        display->set_disconnected(true);
    ui->lbl_timestamp->setText(QStringLiteral("00:00:00:000"));
    current_time = QStringLiteral("00:00:00:000");
    // The slider goes back to 0 with the same zero text as the label.
    ui->slider->setValue(0, QStringLiteral("00:00:00:000"));
    set_play_state(0);
}

void ZR_Player_presentation::next_frame_button()
{
    reader->read_and_display_next_frame(true);
}

void ZR_Player_presentation::previous_frame_button()
{
    reader->read_and_display_previous_frame(true);
}

void ZR_Player_presentation::next_frame_button_pressed()
{
    // A press pauses and starts stepping; the click after the release adds one step, so a press
    // shorter than 250 ms steps once.
    repeat_while_held(&ZR_Player_presentation::next_frame_button);
}

void ZR_Player_presentation::previous_frame_button_pressed()
{
    repeat_while_held(&ZR_Player_presentation::previous_frame_button);
}

void ZR_Player_presentation::repeat_while_held(void (ZR_Player_presentation::*step)())
{
    // Pausing first keeps the reader from playing between steps.
    pause_button();
    // A timer left from an earlier press is replaced, so no two timers step at once.
    if (frame_repeat_timer) {
        frame_repeat_timer->stop();
        frame_repeat_timer->deleteLater();
    }
    frame_repeat_timer = new QTimer(this);
    connect(frame_repeat_timer, &QTimer::timeout, this, step);
    // One step every 250 ms while held, the first 250 ms after the press.
    frame_repeat_timer->start(250);
}

void ZR_Player_presentation::set_frame_button_released()
{
    if (!frame_repeat_timer)
        return;
    frame_repeat_timer->stop();
    frame_repeat_timer->deleteLater();
    frame_repeat_timer = nullptr;
}

double ZR_Player_presentation::current_rate() const
{
    // The rate stored with the item, e.g. 1.0 at index 4 and -2.0 for "-2.0x".
    return ui->rateBox->currentData(Qt::UserRole).toDouble();
}

void ZR_Player_presentation::updateRate()
{
    write_log(kInfo + QStringLiteral("updateRate"));
    emit changeRate(current_rate());
}

void ZR_Player_presentation::rate_button(double rate)
{
    // Any rate change counts as playing, from stopped or paused too.
    set_play_state(1);
    emit change_rate(rate);
}

void ZR_Player_presentation::setTime(QTime time)
{
    const QString text = time.toString(QStringLiteral("HH:mm:ss:zzz"));
    ui->lbl_timestamp->setText(text);
    current_time = text;
    // Marks that a time was shown since the last slider click, which slider_send_click needs
    // before it acts.
    time_received = true;
}

// ---------------------------------------------------------------------------------------------
// Snapshots, export, integrity, alarm image

void ZR_Player_presentation::snapshot_button()
{
    if (!display)
        return;
    // The viewer has no parent; its file name is the shown frame's timestamp with ".jpg".
    const QImage image = display->get_snapshot(QString(), QString());
    auto* viewer = new AlarmViewer(image, display->get_timestamp() + QStringLiteral(".jpg"));
    viewer->show();
}

void ZR_Player_presentation::snapshot_full_button()
{
    if (!display)
        return;
    // As snapshot_button, with the full picture.
    const QImage image = display->get_snapshot_full(QString(), QString());
    auto* viewer = new AlarmViewer(image, display->get_timestamp() + QStringLiteral(".jpg"));
    viewer->show();
}

void ZR_Player_presentation::export_slot()
{
    write_log(kInfo + QStringLiteral("export :: ") + day_folder);
    const QString frame_time = display ? display->get_timestamp() : QString();
    write_log(kInfo + QStringLiteral("export ::  timestamp ") + frame_time);
    const QString stream = chosen_stream();
    // No frame shown: the timestamp does not read as "yyyy-MM-dd HH:mm:ss.zzz" and no dialog
    // opens.
    if (!QDateTime::fromString(frame_time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid())
        return;
    // A dialog still copying is shown again instead of opening a second one.
    if (exports.show_running())
        return;
    // The dialog gets the day's video files, the current camera, the chosen stream, the export
    // stream list, the day folder and the shown frame's time.
    auto* dialog = new PopupExport(controller->get_day_video_list(), current_camera_id.toInt(), stream,
                                   export_stream_list, day_folder, frame_time);
    connect(dialog, &PopupExport::valueChanged, this, &ZR_Player_presentation::set_progress);
    connect(dialog, &PopupExport::endingsignal, this, &ZR_Player_presentation::get_export_endingsignal);
    exports.follow(dialog);
    dialog->show();
}

void ZR_Player_presentation::set_progress(int percent)
{
    // sender() tells which dialog reports; null, from a direct call, stands for the followed one.
    exports.progress(qobject_cast<PopupExport*>(sender()), percent);
}

void ZR_Player_presentation::get_export_endingsignal()
{
    exports.ended(qobject_cast<PopupExport*>(sender()));
}

void ZR_Player_presentation::check_integrity_slot()
{
    // One integrity dialog at a time.
    if (integrity_run.dialog())
        return;
    // The day folder is passed twice and the day as "yyyy-MM-dd".
    integrity_run.start(day_folder, day_folder, selected_date.toString(QStringLiteral("yyyy-MM-dd")), this);
}

void ZR_Player_presentation::integrity_check_done()
{
    write_log(kInfo + QStringLiteral("integrity check done"));
    integrity_run.end();
}

void ZR_Player_presentation::open_alarm_popup(QModelIndex index)
{
    write_log(kInfo.trimmed() + QStringLiteral("open_alarm_popup"));
    // A tag has no picture; only the alarm list's own rows open the viewer.
    if (qobject_cast<TagItemDelegate*>(sender()))
        return;
    // Rows outside the model are ignored.
    if (!alarm_model || !index.isValid() || index.row() >= alarm_model->rowCount())
        return;
    auto* viewer = new AlarmViewer(alarm_model->get_vignette(index.row()));
    viewer->show();
}

void ZR_Player_presentation::end_displayer()
{
    if (!display)
        return;
    // The display is taken out of the layout and cut from the reader before deletion, so no frame
    // is sent to it.
    ui->displayLayout->removeWidget(display);
    disconnect(reader, nullptr, display, nullptr);
    delete display;
    display = nullptr;
}

// ---------------------------------------------------------------------------------------------
// File selection, seeking and stream choice

QString ZR_Player_presentation::chosen_stream() const
{
    QString text = ui->video_stream_box->currentText();
    // Example: "Video 2" gives "2"; an empty box gives an empty text, which callers take as no
    // stream and open nothing.
    if (text.contains(QLatin1String("Video ")))
        text.remove(QStringLiteral("Video "));
    return text;
}

void ZR_Player_presentation::fill_stream_choice_from(const QString& data_file)
{
    // Filled only while empty, so a stream the user chose stays chosen.
    if (ui->video_stream_box->count() > 0)
        return;
    const ZRSeekTable::FileResult table = ZRSeekTable::parse_file(seekTablePathOf(data_file), QString());
    for (QString id : table.streams) {
        write_log(kInfo + QStringLiteral("change camera :: id streams found :: ") + id);
        // Example: "video2" is shown as "Video 2".
        id.remove(QStringLiteral("video"));
        ui->video_stream_box->addItem(QStringLiteral("Video ") + id);
    }
}

int ZR_Player_presentation::camera_id_for_text(const QString& text) const
{
    // Two cameras of the same name: the first listed, not whichever the hash holds first.
    for (int id : CameraOrder::ids(cameras))
        if (cameras.value(id) == text)
            return id;
    // A name not in the table may be the fallback display name: "CAMERA 12" gives 12, and anything
    // else gives -1.
    if (text.contains(QLatin1String("CAMERA"))) {
        QString rest = text;
        rest.remove(QStringLiteral("CAMERA "));
        return whole_number(rest);
    }
    return -1;
}

QString ZR_Player_presentation::camera_display_name(int id) const
{
    // A throwaway VignetteLists supplies the same fallback name, "CAMERA " + id, as the lists use.
    return VignetteLists(cameras).display_name(id);
}

QList<QFileInfo> ZR_Player_presentation::camera_video_files(const QString& camera) const
{
    // Camera texts compare as numbers, so "007" files belong to camera 7; a camera text that is
    // not a number gives an empty list.
    const int wanted = whole_number(camera);
    QList<QFileInfo> list;
    for (const QFileInfo& f : controller->get_day_video_list()) {
        QString c, d, t;
        if (name_parts(f, &c, &d, &t) && wanted >= 0 && whole_number(c) == wanted)
            list.append(f);
    }
    // Sorted by file name, so the first is the camera's first name of the day.
    std::stable_sort(list.begin(), list.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return list;
}

void ZR_Player_presentation::open_in_reader(const QFileInfo& file, const QString& stream)
{
    // As the main window's controller opens a recording: the reader gets the camera's files
    // of the day, the display a fresh stream, then play starts.
    QString camera, date, time;
    // A name that does not split leaves camera empty, and camera_video_files then returns no
    // files.
    name_parts(file, &camera, &date, &time);
    const QList<QFileInfo> files = camera_video_files(camera);
    // On failure nothing changes: actual_file and the play state stay as they were.
    if (!reader->init_displayer_for_stream(QFileInfo(seekTablePathFor(file.filePath())), stream, files)) {
        write_log(kError + QStringLiteral("change camera :: init decoder failed :: ") + file.filePath());
        return;
    }
    if (display) {
        display->set_stream_start(true);
        display->set_overlay_enabled(true);
        display->set_text_size(QStringLiteral("normal"));
        display->set_camera_label(camera_display_name(whole_number(camera)));
        // The log names the camera by its id.
        display->set_camera_id(QString::number(whole_number(camera)));
    }
    write_log(kInfo + QStringLiteral("set_actual_zrvideo_file  ") + file.filePath());
    // Set only after the reader opened the file, so set_file and set_timestamp compare against
    // what the reader holds.
    actual_file = file.filePath();
    write_log(kInfo + QStringLiteral("set_actual_zrvideo_file :: setActualCam :: ") + actual_file);
    set_play_state(1);
    // The playing state is set before reading starts.
    reader->read_forward();
}

void ZR_Player_presentation::change_camera(QFileInfo file)
{
    write_log(kInfo + QStringLiteral("change camera :: ") + file.filePath());
    // Set even for a name rejected just below.
    current_file = file.filePath();
    if (current_file.isEmpty()
        || (!current_file.contains(QLatin1String(".zrvideo")) && !current_file.contains(QLatin1String(".zraudio"))))
        return;

    // A camera change forces a fresh open instead of continuing the reader's file.
    bool camera_changed = false;
    const QStringList parts = file.fileName().split(QLatin1Char('_'));
    const QString part0 = parts.value(0);
    if (!parts.isEmpty() && !part0.isEmpty()) {
        // Compared as text: "007" after "7" counts as a change of camera.
        if (part0 != current_camera_id) {
            current_camera_id = part0;
            camera_changed = true;
            write_log(kInfo + QStringLiteral("change camera :: current_camera_id ") + current_camera_id);
        }
        const int file_camera = whole_number(part0);
        const int chosen = camera_id_for_text(camera_combobox->currentText());
        // The camera box follows the file: each item naming this camera is selected, and
        // change_timelines_from_combobox reloads the lists, restarts the filler, stops the reader
        // and sets stopped.
        if (chosen != file_camera) {
            // Ids compare as whole numbers: camera 1 is not "CAMERA 12".
            for (int i = 0; i < camera_combobox->count(); ++i) {
                const QString item = camera_combobox->itemText(i);
                write_log(kInfo + QStringLiteral("change camera :: camera_combobox item ") + QString::number(i));
                // Both branches match by camera_id_for_text; they differ only in what they log.
                if (cameras.isEmpty()) {
                    if (camera_id_for_text(item) == file_camera && file_camera >= 0) {
                        write_log(kInfo + QStringLiteral("change camera :: camera_combobox set index ")
                                  + QString::number(i));
                        camera_combobox->setCurrentIndex(i);
                        change_timelines_from_combobox(i);
                    }
                } else {
                    write_log(kInfo + QStringLiteral("change camera :: with HASH"));
                    if (camera_id_for_text(item) == file_camera && file_camera >= 0) {
                        write_log(kInfo + QStringLiteral("change camera :: with HASH :: camera_combobox set index ")
                                  + QString::number(i));
                        camera_combobox->setCurrentIndex(i);
                        change_timelines_from_combobox(i);
                    }
                }
            }
        }
    }

    // With recordings minutes apart the filler may have read no seek table: the chosen
    // file's own table names the streams.
    fill_stream_choice_from(current_file);
    const QString stream = chosen_stream();
    // No stream: nothing is opened.
    if (stream.isEmpty())
        return;

    // Same camera and same stream: the reader continues into the file with its decoder;
    // actual_file changes only when continue_read succeeds and the path holds an underscore.
    if (!camera_changed && reader && reader->get_idstream() == stream) {
        write_log(kInfo + QStringLiteral("change camera :: continue decoding :: filename ") + current_file);
        if (reader->continue_read(current_file, stream, true, QStringLiteral("next"))) {
            write_log(kInfo + QStringLiteral("set_actual_zrvideo_file  ") + file.filePath());
            if (file.filePath().split(QLatin1Char('_')).size() > 1) {
                actual_file = file.filePath();
                write_log(kInfo + QStringLiteral("set_actual_zrvideo_file :: setActualCam :: ") + file.filePath());
            }
            set_play_state(1);
        }
        return;
    }
    // A playing reader is stopped and the display told its stream ends before the new open.
    if (play_state == 1)
        stop_button();
    if (display)
        display->set_ending();
    write_log(kInfo + QStringLiteral("change camera :: init decoder :: ") + current_file);
    if (!reader) {
        write_log(kError + QStringLiteral("change camera :: global reader is null"));
        return;
    }
    open_in_reader(file, stream);
}

void ZR_Player_presentation::set_timestamp(QModelIndex index)
{
    // Only the first column carries the click.
    if (index.column() != 0)
        return;
    QString stamp, date, time, camera_id;
    QFileInfo file;
    QObject* from = sender();
    // The sender tells which list was clicked. An alarm row gives its date, time and camera, used
    // below when its file is not on disk; a tag row gives only its stamp and the recording found
    // when the list was built.
    if (qobject_cast<AlarmItemDelegate*>(from) && alarm_model && index.row() < alarm_model->rowCount()) {
        const Vignette v = alarm_model->get_vignette(index.row());
        stamp = v.timestamp();
        date = v.date;
        time = v.time;
        camera_id = v.camera_id;
        file = v.file_info;
    } else if (qobject_cast<TagItemDelegate*>(from) && tags_model && index.row() < tags_model->rowCount()) {
        const Vignette v = tags_model->get_vignette(index.row());
        stamp = v.timestamp();
        file = v.file_info;
    }
    if (stamp.isEmpty()) {
        write_log(kError + QStringLiteral("set_timestamp  :: failed"));
        return;
    }
    write_log(kInfo + QStringLiteral("set_timestamp  :: timestamp      ") + stamp);
    write_log(kInfo + QStringLiteral("set_timestamp  :: video file     ") + actual_file);
    // The seek lands 2 seconds before the stamp: one ending in 101500 gives 101458, and across
    // midnight QDateTime moves the date back too.
    const QString seek_time = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"))
                                  .addSecs(-2)
                                  .toString(QStringLiteral("yyyyMMddHHmmss"));
    write_log(kInfo + QStringLiteral("set_timestamp  :: recalc timestamp ") + seek_time);

    // Only alarms can fall back to the recording holding their time.
    if (!file.isFile() && !date.isEmpty() && !time.isEmpty() && !camera_id.isEmpty())
        file = get_video_file_for_alarm(camera_id, date, time);
    if (!file.isFile()) {
        write_log(kError + QStringLiteral("no file to display"));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Attention"), QStringLiteral("Aucun fichier vidéo détecté"));
        box.exec();
        return;
    }
    fill_stream_choice_from(file.filePath());
    const QString stream = chosen_stream();
    // The recording already open is reopened only for a different stream; the seek is sent either
    // way.
    if (file.filePath() == actual_file) {
        if (display && !stream.isEmpty() && !reader->get_idstream().contains(stream)) {
            write_log(kInfo + QStringLiteral("set_timestamp  :: change id stream"));
            change_camera(file);
        }
    } else {
        change_camera(file);
    }
    emit change_timestamp(seek_time);
}

QFileInfo ZR_Player_presentation::get_video_file_for_alarm(QString camera_id, QString date, QString time)
{
    write_log(kInfo + QStringLiteral("get video file for alarm :: alarm time :: ") + time);
    // Built from the controller's current lists and the measured length.
    return file_choice().file_for_alarm(camera_id, date, time);
}

bool ZR_Player_presentation::day_video_list_contains(const QList<QFileInfo>& list, const QString& name)
{
    return FileChoice::contains(list, name);
}

FileChoice ZR_Player_presentation::file_choice() const
{
    // A fresh FileChoice on each call, so its length cache lasts one query and seek tables are
    // read again next time.
    return FileChoice(controller->get_day_video_list(), controller->get_day_audio_list(), file_duration_secs);
}

void ZR_Player_presentation::set_next_file()
{
    set_file(QStringLiteral("next"));
}

void ZR_Player_presentation::set_previous_file()
{
    set_file(QStringLiteral("previous"));
}

void ZR_Player_presentation::set_file(QString direction)
{
    write_log(kInfo + QStringLiteral("set file :: current file :: ") + actual_file);
    // nullopt when actual_file is not a recording name, e.g. while it is still empty.
    const std::optional<QString> found = file_choice().neighbour(actual_file, direction);
    if (!found)
        return;
    const QString new_file = *found;

    const QString stream = chosen_stream();
    if (stream.isEmpty())
        return;
    // No neighbour on disk (either end of the day): the reader keeps what it plays, since a
    // file it cannot read would leave it without frames.
    if (play_state != 0 && !QFileInfo(new_file).isFile())
        return;
    // Stopped: nothing changes. Playing continues in the rate's direction, not the one asked: at
    // -2.0x a "next" request still reads as "previous". actual_file follows only a successful
    // continue.
    if (play_state == 1) {
        const QString play_direction = current_rate() <= 0.0 ? QStringLiteral("previous") : QStringLiteral("next");
        if (reader->continue_read(new_file, stream, true, play_direction))
            actual_file = new_file;
    } else if (play_state == 2) {
        // Paused stays paused: the reader is placed in the new file without playing.
        if (reader->continue_read(new_file, stream, false, direction))
            actual_file = new_file;
    }
}

void ZR_Player_presentation::change_id_stream(QString id)
{
    // Stream ids compare as whole numbers: stream 2 is not "Video 12".
    for (int i = 0; i < ui->video_stream_box->count(); ++i) {
        // The last matching item wins; ids also compare as numbers, so "02" selects "Video 2".
        QString item = ui->video_stream_box->itemText(i);
        item.remove(QStringLiteral("Video "));
        if (item == id || (whole_number(item) >= 0 && whole_number(item) == whole_number(id)))
            ui->video_stream_box->setCurrentIndex(i);
    }
    // Then a notice fades in over 2 s and, 2 s after this call, fadeOut fades it out over 5 s and
    // hides it.
    ui->label->setStyleSheet(
        QStringLiteral("border: 2px solid gray; border-radius:10px; background-color:#ffffff; color:gray;"));
    ui->label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->label->setText(QStringLiteral("Changement automatique de qualité"));
    animate_opacity(ui->label, 0.0, 1.0, 2000, QEasingCurve::InBack);
    ui->label->show();
    QTimer::singleShot(2000, this, &ZR_Player_presentation::fadeOut);
}

void ZR_Player_presentation::fadeOut()
{
    QLabel* label = ui->label;
    // The label is captured by value so the lambda can hide it once the fade ends.
    animate_opacity(label, 1.0, 0.0, 5000, QEasingCurve::OutBack, [label]() { label->hide(); });
}

void ZR_Player_presentation::change_idstream_from_combobox(int)
{
    // Acts only while playing and with a camera listed.
    if (play_state != 1 || camera_combobox->count() < 1)
        return;
    const int id = camera_id_for_text(camera_combobox->currentText());
    if (id == -1)
        return;
    // The shown time, e.g. "10:15:30:250" as "10:15:30", is resolved again for the camera, which
    // reopens the recording if the chosen stream differs from the reader's.
    const QString time = QTime::fromString(current_time, QStringLiteral("HH:mm:ss:zzz")).toString(QStringLiteral("HH:mm:ss"));
    timeline_send_click(time, id);
}

// ---------------------------------------------------------------------------------------------
// Timelines

void ZR_Player_presentation::init_timelines(QFileInfoList VIDEO_filelist, int camera_id, int minute_diff_)
{
    // Keeps the value passed; timeline_thread_finished replaces it with the measured one.
    minute_diff = minute_diff_;
    write_log(kInfo + QStringLiteral("init timelines :: camera id :: ") + QString::number(camera_id));
    // An empty list builds nothing and timelines_tab_layout stays null, so build_timelines may run
    // again.
    if (VIDEO_filelist.isEmpty()) {
        repaint();
        return;
    }
    timelines_widget = new QWidget();
    int height = 0;
    timelines_layout = new QVBoxLayout();
    timelines_layout->setSpacing(2);
    timelines_layout->setAlignment(Qt::AlignTop);
    timelines_layout->setContentsMargins(0, 0, 0, 0);
    camera_combobox->setStyleSheet(QStringLiteral(
        " QComboBox {  width: 100%; height: 25px; line-height: 1.5px; padding: .25rem .5rem; color: #fff; "
        "background-color: rgba(255,255,255,0.05); background-clip: padding-box; border: 1px solid "
        "rgba(255,255,255,0.5); border-radius: .25rem; } QComboBox::on { padding-top: 3px; padding-left: "
        "4px;}QComboBox::item:selected { background-color: lightgray; color: black;}QComboBox::item:!selected { "
        "background-color: gray; color: black;}QComboBox QAbstractItemView { border: 2px solid darkgray; "
        "background-color: white;}QComboBox:items { color:black; background: white;}QListView { color: black; "
        "background:white; }"));

    const qint64 started = steady_ns();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    write_log(kInfo + QStringLiteral("init timelines :: video files count") + QString::number(VIDEO_filelist.size()));
    // With no camera chosen, the first file naming a camera fixes it; camera_id is then no longer
    // -1, so later files change nothing.
    for (const QFileInfo& f : std::as_const(VIDEO_filelist)) {
        const QString part = recordingCameraText(f.fileName());
        if (!part.isEmpty() && camera_id == -1) {
            camera_id = whole_number(part);
            current_camera_id = QString::number(camera_id);
        }
    }
    write_log(kInfo + QStringLiteral("init timelines :: video files check and parse done in ") + elapsed_ms_text(started)
              + QStringLiteral(" ms"));
    QApplication::restoreOverrideCursor();

    // The slider's marks are reset for this camera and its tags drawn before the filler adds
    // recordings.
    ui->slider->clear_all_minutes();
    ui->slider->set_camera_id(camera_id);
    ui->slider->check_and_add_tags(tags, camera_id);

    // Selects the item by name or, for an unnamed camera, by its number or "CAMERA n".
    if (camera_id != -1) {
        QString text = cameras.value(camera_id);
        if (text.isEmpty())
            text = QString::number(camera_id);
        for (int i = 0; i < camera_combobox->count(); ++i)
            if (camera_combobox->itemText(i) == text || camera_id_for_text(camera_combobox->itemText(i)) == camera_id)
                camera_combobox->setCurrentIndex(i);
    }

    // Disconnecting first keeps each rebuild from adding a second connection, which would run the
    // handler twice per choice.
    disconnect(camera_combobox, &QComboBox::activated, this, &ZR_Player_presentation::change_timelines_from_combobox);
    connect(camera_combobox, &QComboBox::activated, this, &ZR_Player_presentation::change_timelines_from_combobox);
    disconnect(ui->video_stream_box, &QComboBox::activated, this, &ZR_Player_presentation::change_idstream_from_combobox);
    connect(ui->video_stream_box, &QComboBox::activated, this, &ZR_Player_presentation::change_idstream_from_combobox);

    for (const QString& hour : std::as_const(hour_labels)) {
        auto* label = new QLabel(hour);
        QFont font(QStringLiteral("Public Sans"), 7, QFont::Normal);
        label->setFont(font);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        label->setStyleSheet(QStringLiteral("font:7pt; margin-top:5px; color: white;"));
        label->setFixedHeight(20);
        timelines_layout->addWidget(label);
        auto* timeline = new ZRTimeline(hour, nullptr);
        timeline->set_label(label);
        timeline->clear_all_minutes();
        connect(timeline, &ZRTimeline::clicked, this, &ZR_Player_presentation::timeline_send_click);
        timelines.insert(hour, timeline);
        timelines_layout->addWidget(timeline);
        // Each hour adds a line of the 7-point font plus 30 pixels; the container is fixed at the
        // total so the scroll area scrolls instead of squeezing the rows.
        height += QFontMetrics(font).lineSpacing() + 30;
    }

    // The filler starts before the page is laid out and marks the rows in the background.
    set_all_timelines_background(camera_id, VIDEO_filelist);

    timelines_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    timelines_widget->setLayout(timelines_layout);
    timelines_widget->setMinimumHeight(height);
    timelines_widget->setMaximumHeight(height);
    auto* scroll = new QScrollArea();
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidget(timelines_widget);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background-color:transparent; border:0px;"));
    timelines_tab_layout = new QVBoxLayout();
    // Adding the camera choice to a layout set on the page reparents it; remove_timelines undoes
    // that.
    timelines_tab_layout->addWidget(camera_combobox);
    timelines_tab_layout->addWidget(scroll);
    write_log(kInfo + QStringLiteral("init timelines :: set ui tab 3 layout"));
    ui->tab_3->setLayout(timelines_tab_layout);
    repaint();
}

void ZR_Player_presentation::set_all_timelines_background(int camera_id, QFileInfoList files)
{
    // One wait cursor for the fill in progress: a newer fill supersedes the older, whose end
    // is never reported.
    if (fillers_running == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // A flag of 0 or 1, not a count.
    fillers_running = 1;
    timelines_start_ns = steady_ns();
    // The thread gets the address of timelines, the hour labels, the slider, the files given, the
    // day's audio list and the tags to mark.
    auto* thread = new ZRTimelinethread(&timelines, hour_labels, ui->slider, camera_id, files,
                                        controller->get_day_audio_list(), tags);
    // The thread's own finished(), emitted in this thread once its marks are installed.
    connect(thread, &ZRTimelinethread::finished, this, &ZR_Player_presentation::timeline_thread_finished);
    thread->start(QThread::InheritPriority);
}

void ZR_Player_presentation::timeline_thread_finished()
{
    auto* thread = qobject_cast<ZRTimelinethread*>(sender());
    write_log(kInfo + QStringLiteral("init timelines :: timelines creation done in ") + elapsed_ms_text(timelines_start_ns)
              + QStringLiteral(" ms"));
    if (thread) {
        // The length of one recording as the filler measured it, for the file choice.
        const double minutes = thread->get_file_minutes();
        if (minutes > 0) {
            // Example: 1.5 minutes give minute_diff 1 and file_duration_secs 90; a measure of 0 or
            // less leaves both as they were.
            minute_diff = int(minutes);
            file_duration_secs = qRound(minutes * 60.0);
        }
        const QStringList ids = thread->get_stream_ids();
        // Refilled only when the thread found ids, or when the box is empty anyway, so an earlier
        // list is not wiped by an empty result.
        if (!ids.isEmpty() || ui->video_stream_box->count() == 0) {
            ui->video_stream_box->clear();
            for (QString id : ids) {
                write_log(kInfo + QStringLiteral("init timelines :: id streams found :: ") + id);
                id.remove(QStringLiteral("video"));
                ui->video_stream_box->addItem(QStringLiteral("Video ") + id);
            }
        }
    }
    // The shown time is resolved again for the current camera; after a stop that is midnight,
    // which may find nothing and stop once more.
    timeline_send_click(current_time, current_camera_id.toInt());
    repaint();
    // The cursor pushed when a fill started is popped once, by the first thread to end.
    if (fillers_running > 0) {
        fillers_running = 0;
        QApplication::restoreOverrideCursor();
    }
}

void ZR_Player_presentation::change_timelines_from_combobox(int index)
{
    if (camera_combobox->count() == 0)
        return;
    // An item naming no camera gives -1: the timelines are left alone, yet current_camera_id
    // becomes "-1".
    const QString text = camera_combobox->itemText(index);
    write_log(kInfo + QStringLiteral("change timelines from combobox :: combobox_index       ") + QString::number(index));
    const int id = camera_id_for_text(text);
    write_log(kInfo + QStringLiteral("change timelines from combobox :: camera id            ") + QString::number(id));
    change_timelines_from_cameraid(id);
    current_camera_id = QString::number(id);
}

void ZR_Player_presentation::change_timelines_from_cameraid(int camera_id)
{
    if (camera_id < 0)
        return;
    write_log(kInfo + QStringLiteral("change timeline for camera id :: ") + QString::number(camera_id)
              + QStringLiteral(" // current time :: ") + current_time);
    // The day's lists are reloaded; load_day_lists may ask for the index rebuild if this day has
    // not had one.
    controller->clear_day_video_list();
    controller->clear_day_audio_list();
    controller->clear_day_alarm_list();
    controller->clear_day_timestamp_list();
    load_day_lists();
    load_day_tags();
    // Another camera's recordings may be of another length: measured again by the filler.
    minute_diff = -1;
    file_duration_secs = -1;
    if (!cameras.isEmpty()) {
        // Here the box is matched by name only.
        const QString name = cameras.value(camera_id);
        for (int i = 0; i < camera_combobox->count(); ++i)
            if (camera_combobox->itemText(i) == name)
                camera_combobox->setCurrentIndex(i);
    }
    const QList<QFileInfo> video = controller->get_day_video_list();
    // No video: the old marks and the reader stay as they are.
    if (video.isEmpty())
        return;
    QList<QFileInfo> kept;
    for (const QFileInfo& f : video) {
        // The same test as FileChoice's: a missing seek table, or an empty table with an empty
        // data file, leaves the recording off the timelines.
        const QFileInfo seek(seekTablePathOf(f.filePath()));
        if (!seek.exists())
            continue;
        if (seek.size() < 1 && f.exists() && f.size() < 1)
            continue;
        kept.append(f);
    }
    ui->slider->clear_all_minutes();
    ui->slider->set_camera_id(camera_id);
    ui->slider->check_and_add_tags(tags, camera_id);
    set_all_timelines_background(camera_id, kept);
    // Stopped until the new camera's recording is opened: the buttons say so too.
    reader->stop();
    set_play_state(0);
    repaint();
}

void ZR_Player_presentation::slider_send_click(QString videotime_str, int camera_id)
{
    // Needs a time shown since the last slider click; clearing the flag lets one shown time allow
    // one click.
    if (!time_received)
        return;
    time_received = false;
    timeline_send_click(videotime_str, camera_id);
}

void ZR_Player_presentation::timeline_send_click(QString time, int camera_id)
{
    write_log(kClick + QStringLiteral("timeline send click :: search datetime for :: ") + time + QStringLiteral(" / id ")
              + QString::number(camera_id));
    // Accepts "10:15:30" and "10:15:30:250"; a time that reads as neither becomes empty and finds
    // nothing.
    QTime parsed = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    if (!parsed.isValid())
        parsed = QTime::fromString(time, QStringLiteral("HH:mm:ss:zzz"));
    const QString text = parsed.isValid() ? parsed.toString(QStringLiteral("HH:mm:ss")) : QString();
    // First a recording holding the time; failing that, the nearest start within 900 seconds (15
    // minutes). Nothing either way stops playback.
    QString result = timeline_send_click_get_datetime(text, camera_id, 0);
    write_log(kClick + QStringLiteral("timeline send click :: found time :: ") + result);
    if (result.isEmpty()) {
        write_log(kClick + QStringLiteral("timeline send click :: search time again for :: ") + text
                  + QStringLiteral(" / id ") + QString::number(camera_id));
        result = timeline_send_click_get_datetime(text, camera_id, 900);
        if (result.isEmpty()) {
            write_log(kClick + QStringLiteral("timeline send click :: time not found"));
            stop_button();
            return;
        }
    }
    write_log(kClick + QStringLiteral("timeline send click :: send change timestamp :: ") + result);
    // The result is "yyyyMMddHHmmss", the recording's date followed by e.g. "101530".
    emit change_timestamp(result);
}

QString ZR_Player_presentation::timeline_send_click_get_datetime(QString time, int camera_id, int approx)
{
    write_log(kClick + QStringLiteral("timeline send click get datetime :: time ") + time + QStringLiteral(" // camera_id ")
              + QString::number(camera_id) + QStringLiteral(" // approx ") + QString::number(approx));
    // The hour row of the clicked time, possibly null, whose marks are refreshed below.
    ZRTimeline* timeline = find_timeline_for_time(time);

    const FileChoice::Found found = file_choice().file_for_time(time, camera_id, approx);
    if (!found.isValid())
        return QString();
    // The clicked seconds, not the file's start: the seek text names the time asked for, even when
    // approx picked a recording starting later.
    const int c = found.clicked;
    fill_stream_choice_from(found.file.filePath());
    const QString stream = chosen_stream();
    if (!stream.isEmpty()) {
        // Example: a start of 36930 s is minute 615 of the day; the hour row clears minute 15 (615
        // % 60) and the slider minute 615, and both are then marked from the frames.
        const int minute_of_day = found.start / 60;
        if (timeline)
            timeline->clear_minutes(minute_of_day % 60, 1);
        ui->slider->clear_minutes(minute_of_day, 1);
        // The answer's own table, read apart: the reader's file list is not touched.
        QList<ZRFrame> frames;
        // Only frames flagged in range (1) are marked.
        for (const ZRFrame& f : ZRSeekTable::parse_file(seekTablePathOf(found.file.filePath()), stream).frames)
            if (f.get_in_range() == 1)
                frames.append(f);
        if (!frames.isEmpty()) {
            if (timeline)
                timeline->set_minutes_from_frames(frames);
            ui->slider->set_minutes_from_frames(frames);
            ui->slider->repaint();
        }
    }

    // The file already open is reopened only when its stream differs; any other file always goes
    // through change_camera.
    if (found.file.filePath() == actual_file) {
        if (display && !stream.isEmpty() && !reader->get_idstream().contains(stream)) {
            write_log(kInfo + QStringLiteral("change id stream !"));
            change_camera(found.file);
        }
    } else {
        change_camera(found.file);
    }
    // hhmmss of the clicked time, appended to the recording's date.
    const QString result = found.date + FileChoice::hhmmss(c);
    write_log(kInfo + QStringLiteral("timeline get datetime :: emit change timestamp ") + result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Alarm and tag lists

void ZR_Player_presentation::set_alarm_list_from_cameraid(int camera_id)
{
    // A real camera becomes the current one; -1 keeps the previous id.
    if (camera_id >= 0)
        current_camera_id = QString::number(camera_id);
    const QList<QFileInfo> alarms = controller->get_day_alarm_list();
    // No alarms or no video: the list is emptied and its camera choice hidden.
    if (alarms.isEmpty() || controller->get_day_video_list().isEmpty()) {
        ui->listVignettes_view->setModel(nullptr);
        ui->alarm_combobox->hide();
        return;
    }
    write_log(kInfo + QStringLiteral("alarm list from camera id :: id ") + QString::number(camera_id));
    write_log(kInfo + QStringLiteral("alarm list from camera id :: size ") + QString::number(alarms.size()));
    const VignetteLists::List list = VignetteLists(cameras).alarms(alarms, camera_id);
    alarm_vignettes = list.entries;

    // The old model and delegate are deleted later, after show has given the view the new ones.
    if (alarm_model)
        alarm_model->deleteLater();
    if (alarm_delegate)
        alarm_delegate->deleteLater();
    alarm_model = new AlarmModel(alarm_vignettes);
    alarm_delegate = new AlarmItemDelegate();
    // Alarm rows are 200 pixels high.
    VignetteLists::show(ui->alarm_combobox, list, ui->listVignettes_view, alarm_model, alarm_delegate, 200);
    ui->alarm_combobox->show();
    // A row's main button seeks to the alarm; the download button opens its picture.
    connect(alarm_delegate, &AlarmItemDelegate::cellButtonClicked, this, &ZR_Player_presentation::set_timestamp);
    connect(alarm_delegate, &AlarmItemDelegate::cellDownloadButtonClicked, this,
            &ZR_Player_presentation::open_alarm_popup);
}

void ZR_Player_presentation::set_tags_list_from_cameraid(int camera_id)
{
    write_log(kInfo + QStringLiteral("set tags list from cameraid :: ") + QString::number(camera_id));
    if (camera_id >= 0)
        current_camera_id = QString::number(camera_id);
    const QList<QFileInfo> tag_files = controller->get_day_tags_list();
    const QList<QFileInfo> video = controller->get_day_video_list();
    if (tag_files.isEmpty() || video.isEmpty()) {
        ui->listTags_view->setModel(nullptr);
        ui->tags_comboBox->hide();
        return;
    }
    // file_duration_secs lets a tag count inside a recording of the measured length; -1, before
    // the filler's end, means 60 seconds.
    const VignetteLists::List list = VignetteLists(cameras).tags(tag_files, video, file_duration_secs, camera_id);
    tag_vignettes = list.entries;

    if (tags_model)
        tags_model->deleteLater();
    if (tags_delegate)
        tags_delegate->deleteLater();
    tags_model = new TagsModel(tag_vignettes);
    tags_delegate = new TagItemDelegate();
    // Tag rows are 50 pixels high.
    VignetteLists::show(ui->tags_comboBox, list, ui->listTags_view, tags_model, tags_delegate, 50);
    ui->tags_comboBox->show();
    connect(tags_delegate, &TagItemDelegate::cellButtonClicked, this, &ZR_Player_presentation::set_timestamp);
    // The download button leads to open_alarm_popup, which ignores tag delegates.
    connect(tags_delegate, &TagItemDelegate::cellDownloadButtonClicked, this, &ZR_Player_presentation::open_alarm_popup);
}

void ZR_Player_presentation::set_alarm_list_from_index(int index)
{
    write_log(kInfo + QStringLiteral("set alarm list from index :: ") + QString::number(index));
    int camera_id = -1;
    if (index != -1 && index >= 0 && index < ui->alarm_combobox->count()) {
        // Item 0 is all cameras, -1; an index of -1 or out of range also means all cameras.
        camera_id = index == 0 ? -1 : camera_id_for_text(ui->alarm_combobox->itemText(index));
        ui->alarm_combobox->setCurrentIndex(index);
    }
    set_alarm_list_from_cameraid(camera_id);
    // The timelines follow the chosen camera; for -1 change_timelines_from_cameraid does nothing.
    change_timelines_from_cameraid(camera_id);
}

void ZR_Player_presentation::set_tags_list_from_index(int index)
{
    write_log(kInfo + QStringLiteral("set tags list from index :: ") + QString::number(index));
    int camera_id = -1;
    if (index != -1 && index >= 0 && index < ui->tags_comboBox->count()) {
        // As for alarms: item 0, -1 and indexes out of range mean every camera.
        camera_id = index == 0 ? -1 : camera_id_for_text(ui->tags_comboBox->itemText(index));
        ui->tags_comboBox->setCurrentIndex(index);
    }
    set_tags_list_from_cameraid(camera_id);
    change_timelines_from_cameraid(camera_id);
}
