/*
 * Drives playback of an exported recording folder for the interface. It lists the days of a chosen
 * root folder, lists one day's cameras on the global thread pool and installs that day's video,
 * audio, alarm, tag and preview lists. It then turns camera, stream and time choices into a
 * recording file that it hands to the stream reader. The reader reports file ends, times and
 * streams back through signals. playback_state (0 stopped, 1 playing, 2 paused) is brought into
 * line with the reader by settle_playback_state before tell_playing emits it. Index rebuilding,
 * integrity checks and export dialogs each run in their own objects, which the destructor waits
 * for or deletes.
 */
#include "player/ZRPlayerInferfaceController.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "display/Canvas.h"
#include "export/PopupExport.h"
#include "media/ZRSeekTable.h"
#include "media/ZRStreamReadAndControl.h"
#include "player/AlarmViewer.h"
#include "store/DayListing.h"
#include "store/StoreLayout.h"
#include "store/ZRIndexController.h"
#include "store/Vignette.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <tuple>

namespace {

const QString kInfo = QStringLiteral("[INFO] ZRPlayer Interface Controller :: ");
const QString kWarn = QStringLiteral("[WARN] ZRPlayer Interface Controller :: ");
const QString kError = QStringLiteral("[ERROR] ZRPlayer Interface Controller :: ");

// 86,400,000 ms; the clamp's upper end of kMsPerDay - 1 is 23:59:59.999.
constexpr qint64 kMsPerDay = 24LL * 3600 * 1000;

void show_attention(const QString& text)
{
    // exec() blocks until the box is dismissed, running a nested event loop meanwhile.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Attention"), text);
    box.exec();
}

// "yyyyMMddHHmmss" read as a wall-clock date and time, without a time zone (a time inside a
// daylight-saving gap is as good as any other).
bool parse_full_stamp(const QString& text, QDate* date, QTime* time)
{
    // Exactly 14 digits are required: the first eight give the date and the last six the time. A
    // six-digit time alone fails here, which lets set_zrstream_reader_read_timestamp try it as a
    // time of day next.
    if (text.size() != 14)
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    const QDate d = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime t = QTime::fromString(text.mid(8), QStringLiteral("HHmmss"));
    if (!d.isValid() || !t.isValid())
        return false;
    if (date)
        *date = d;
    if (time)
        *time = t;
    return true;
}

QString stamp_text(const QDate& date, const QTime& time)
{
    // An empty result when either part is invalid; callers treat an empty target as nothing to
    // play.
    if (!date.isValid() || !time.isValid())
        return QString();
    return date.toString(QStringLiteral("yyyyMMdd")) + time.toString(QStringLiteral("HHmmss"));
}

QString local_path(const QString& path)
{
    if (path.isEmpty())
        return path;
    return normalizePath(path);
}

// Whether a recording holds a readable frame at or after a time of day: a recording cut short
// lists frames whose bytes are gone, and a time among them is a gap, not a place to play from.
bool readable_at_or_after(const QString& data_path, qint64 wanted_ms)
{
    // The wanted time is compared with the last frame listed in the recording's seek table. For
    // example, a wanted 10:00:30 (36,030,000 ms) with a last frame at 10:00:20 gives false.
    const QList<ZRFrame> frames = ZRSeekTable::parse_file(seekTablePathFor(data_path), QString()).frames;
    if (frames.isEmpty())
        return false;
    const QTime last = ZRSeekTable::time_of_day(frames.last().get_timestamp());
    return last.isValid() && last.msecsSinceStartOfDay() >= wanted_ms;
}

} // namespace

// Built without a Qt parent, whatever is passed. The stream reader is created here and deleted in
// the destructor.
ZRPlayerInferfaceController::ZRPlayerInferfaceController(QObject* /*parent*/)
    : QObject(nullptr)
{
    write_log(kInfo + QStringLiteral("construct"));
    reader = new ZRStreamReadAndControl();
    connect(reader, &ZRStreamReadAndControl::set_next_file, this, &ZRPlayerInferfaceController::set_next_file);
    connect(reader, &ZRStreamReadAndControl::set_previous_file, this,
            &ZRPlayerInferfaceController::set_previous_file);
    connect(reader, &ZRStreamReadAndControl::setTime, this, &ZRPlayerInferfaceController::setTime);
    // Emitted from pool threads too: the automatic connection queues those to this thread.
    connect(reader, &ZRStreamReadAndControl::send_available_videostream, this,
            &ZRPlayerInferfaceController::recv_available_videostream);
    // A finished integrity dialog ends the run, which deletes the dialog and lets go of its check.
    connect(&integrity_run, &IntegrityRun::dialog_finished, this, &ZRPlayerInferfaceController::integrity_check_done);
    // The state is settled before it is told: a reader that stopped at the end of the day's last
    // file turns state 1 into 2, which keeps the picture.
    connect(reader, &ZRStreamReadAndControl::play_ended, this, [this]() {
        settle_playback_state();
        tell_playing();
    });
    // The listings run on the global pool and post back here: the program's end waits for
    // them, and a result that comes late installs nothing (it could start an index rebuild).
    RunningJobs::instance()->watch(
        this,
        [this] {
            // The job counts as busy while any listing future is unfinished. Its stop action bumps
            // listing_request, so a result still queued fails the request check in
            // install_camera_listing.
            return std::any_of(listing_tasks.cbegin(), listing_tasks.cend(),
                               [](const QFuture<void>& f) { return !f.isFinished(); });
        },
        [this] { ++listing_request; }, RunningJobs::Action());
}

ZRPlayerInferfaceController::~ZRPlayerInferfaceController()
{
    write_log(kInfo + QStringLiteral("destruct"));
    // The listing tasks post back to this object: none may outlive it. Their queued results
    // are dropped with the object.
    for (QFuture<void>& task : listing_tasks)
        task.waitForFinished();
    listing_tasks.clear();
    // The index workers report to functors bound to this object; their controller waits for
    // them when it goes.
    if (index_controller) {
        // Disconnected before deleting, so nothing the index controller emits while it shuts down
        // reaches lambdas bound to this half-destroyed object.
        disconnect(index_controller, nullptr, this, nullptr);
        delete index_controller;
        index_controller = nullptr;
    }
    // A dialog with a raw copy running tells the copy to stop; the copy goes once it has ended.
    for (const QPointer<PopupExport>& dialog : std::as_const(running_export_dialogs))
        delete dialog.data();
    running_export_dialogs.clear();
    delete export_dialog.data();
    // The reader goes last, after everything that could still drive it.
    delete reader;
    reader = nullptr;
}

void ZRPlayerInferfaceController::setCanvas(Canvas* c)
{
    // The canvas may stay null; every use below checks it first.
    canvas = c;
}

// ---------------------------------------------------------------------------------------------
// Folder, day and camera listing

bool ZRPlayerInferfaceController::is_zrnova_directory(QString directory)
{
    return isExportFolderPath(directory);
}

QStringList ZRPlayerInferfaceController::get_available_days(QString root)
{
    QStringList days;
    // An empty root returns at once, without the "nothing found" warning or closing what plays.
    if (root.isEmpty())
        return days;
    write_log(kInfo + QStringLiteral("get available days :: in directory ") + root);
    // A local-file URL becomes the path it names, on every platform.
    if (root.startsWith(QLatin1String("file:")))
        root = QUrl(root).toLocalFile();
    root.remove(QStringLiteral("file:///"));
    root = local_path(root);

    const QDir dir(root);
    if (root.isEmpty() || !dir.exists()) {
        write_log(kWarn + QStringLiteral("get available days :: ") + root + QStringLiteral("is not a directory"));
    } else {
        // Sorted by name: day folders named yyyy-MM-dd sort in time order, so the last entry is
        // the latest day. Folders whose names are not such dates are skipped.
        const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QDate date = QDate::fromString(entry.fileName(), QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                continue;
            const QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
            days.append(text);
            write_log(kInfo + QStringLiteral("get available days :: available day append ") + text);
        }
        // Set only when the folder exists; the latest day becomes the selected one.
        root_directory = root;
        if (!days.isEmpty())
            m_selected_date = days.last();
    }
    // Covers both a folder that does not exist and a folder without any day folder.
    if (days.isEmpty()) {
        // The folder chosen has nothing to play: the previous export must not go on playing
        // under a side panel that no longer shows it, nor its day be asked of this folder.
        m_selected_date.clear();
        // false also forgets the playing position, since this is a different export.
        close_selection(false);
        show_attention(QStringLiteral("Aucun enregistrement trouvé dans le dossier ") + root);
    }
    return days;
}

QList<QFileInfo> ZRPlayerInferfaceController::get_days_list(QString directory)
{
    return DayListing::get_days_list(directory);
}

QString ZRPlayerInferfaceController::selected_date()
{
    return m_selected_date;
}

QString ZRPlayerInferfaceController::selected_camera()
{
    return m_selected_camera;
}

void ZRPlayerInferfaceController::set_selected_date(QString date)
{
    m_selected_date = date;
}

QList<QFileInfo> ZRPlayerInferfaceController::zrnfo_with_multiple_directory(QString day_directory)
{
    return DayListing::zrnfo_with_multiple_directory(day_directory);
}

bool ZRPlayerInferfaceController::init_day_video_list(QString day_directory, bool rebuild_when_stale)
{
    // Loaded on the calling thread, unlike get_cameras_for_date_async.
    const DayListing::DayLoad day = DayListing::load_day(day_directory);
    install_day(day);
    // The folder that was loaded is the one rebuilt: a caller that never chose a root folder
    // and date still gets its own day indexed.
    if (day.rebuild && rebuild_when_stale)
        return regenerate_index_for_folder(day_directory);
    // true only when a rebuild was asked for and its worker started.
    return false;
}

bool ZRPlayerInferfaceController::regenerate_index_for_folder(const QString& day_directory)
{
    // The flag only matters when this call creates the controller; its lambdas keep the value of
    // the first call for every later run.
    ensure_index_controller(true);
    // A rebuild already running is not started twice; the caller gets false.
    if (index_controller->isRunning())
        return false;
    write_log(kInfo + QStringLiteral("start regenerate index for folder :: ") + day_directory);
    if (day_directory.isEmpty() || !QFileInfo(day_directory).isDir()) {
        write_log(kWarn + QStringLiteral("regenerate index :: path does not exist :: ") + day_directory);
        return false;
    }
    emit startIndexGeneration();
    index_controller->start(day_directory);
    // Reports whether the worker actually started for this folder.
    return index_controller->isRunning();
}

void ZRPlayerInferfaceController::install_day(const DayListing::DayLoad& day)
{
    day_video_list = day.video;
    day_alarm_list = day.alarm;
    day_tag_list = day.tag;
    // A fresh DayTags, so the new day's tag files are read on the next for_camera call rather than
    // the old day's tags being reused.
    day_tags = DayTags(day_tag_list);
    day_audio_list = day.audio;
    day_preview_list = day.preview;
}

void ZRPlayerInferfaceController::clear_day_lists()
{
    day_video_list.clear();
    day_alarm_list.clear();
    day_tag_list.clear();
    // An empty DayTags returns nothing for any camera.
    day_tags = DayTags();
    day_audio_list.clear();
    day_preview_list.clear();
}

void ZRPlayerInferfaceController::close_selection(bool keep_position)
{
    write_log(kInfo + QStringLiteral("close selection :: camera id ") + QString::number(camera_id));
    // The reader stops before the selection is forgotten, so no frame of the old file is shown
    // afterwards.
    reader->stop();
    playback_state = 0;
    current_file.clear();
    // The camera's name stays as the one to choose again where it is listed.
    camera_id = -1;
    stream_list.clear();
    // true keeps read_time, so the next day picked opens at the same time of day.
    if (!keep_position)
        read_time.clear();
    // With the table empty, a later set_selected_camera finds no id and leaves camera_id at -1.
    m_hash_camera_id_name.clear();
    clear_day_lists();
    if (canvas) {
        // The last picture goes with the export: no snapshot of it either.
        canvas->set_stream_start(true);
        canvas->set_disconnected(true);
    }
    // The views reload: an empty timeline, no stream to choose, the position at the start.
    emit updateStreams();
    emit dataChanged();
    if (!keep_position)
        emit timeChanged();
}

void ZRPlayerInferfaceController::get_cameras_for_date_async(QString date)
{
    write_log(kInfo + QStringLiteral("get cameras for date async"));
    // While the program ends, no new pool task is started: RunningJobs would have to wait for it.
    if (RunningJobs::instance()->ending()) {
        write_log(kInfo + QStringLiteral("get cameras for date async :: the program ends, not listed"));
        return;
    }
    // Copied by value, so a later change of root_directory does not reach the running task.
    const QString root = root_directory;
    // Each call takes a new number, for example 5 for one day and 6 for the next. A result for 5
    // that arrives after the call for 6 is dropped.
    const quint64 request = ++listing_request;
    // Finished futures are dropped so the list only holds tasks the destructor and RunningJobs may
    // still have to wait for.
    listing_tasks.erase(std::remove_if(listing_tasks.begin(), listing_tasks.end(),
                                       [](const QFuture<void>& f) { return f.isFinished(); }),
                        listing_tasks.end());
    // The task captures this, and the destructor waits for every task in listing_tasks. The result
    // goes back through a queued call, so install_camera_listing runs in the controller's thread.
    listing_tasks.append(QtConcurrent::run(QThreadPool::globalInstance(), [this, root, date, request]() {
        const DayListing::CameraListing result = DayListing::list_cameras_for_date(root, date);
        QMetaObject::invokeMethod(
            this, [this, request, result]() { install_camera_listing(request, result); }, Qt::QueuedConnection);
    }));
}

void ZRPlayerInferfaceController::install_camera_listing(quint64 request, const DayListing::CameraListing& result)
{
    // An older listing that finishes late must not replace the day the operator picked since.
    if (request != listing_request || RunningJobs::instance()->ending())
        return;
    // A day without camera leaves nothing to choose: what played before goes too. The time
    // stays, for the next day the operator picks.
    if (!result.error.isEmpty() || result.cameras.isEmpty())
        close_selection(true);
    // The camera table and the day lists are installed even after an error or an empty day, right
    // after the selection was closed.
    m_hash_camera_id_name = result.table;
    if (result.day_loaded)
        install_day(result.day);
    else
        clear_day_lists(); // another day's lists would play the wrong day
    // regenerate_index_for_current_date builds its path from root_directory and m_selected_date as
    // they stand at this moment.
    if (result.day_loaded && result.day.rebuild)
        regenerate_index_for_current_date();
    // Each accepted result emits exactly one of the two signals.
    if (result.error.isEmpty())
        emit camerasForDateReady(result.cameras);
    else
        emit camerasForDateError(result.error);
}

// ---------------------------------------------------------------------------------------------
// Index regeneration

void ZRPlayerInferfaceController::ensure_index_controller(bool for_current_date)
{
    // Created once as a child of this object; later calls reuse it whatever flag they pass.
    if (index_controller)
        return;
    index_controller = new ZRIndexController(this);
    connect(index_controller, &ZRIndexController::allFinished, this, [this, for_current_date]() {
        if (for_current_date)
            write_log(kInfo + QStringLiteral("finished regenerate index for current date :: ") + root_directory
                      + QLatin1Char('/') + m_selected_date);
        emit indexGenerated();
    });
    // The operator sees the message before indexFailed lets the views leave the busy state.
    connect(index_controller, &ZRIndexController::errorOccurred, this, [this, for_current_date](QString message) {
        show_attention(message);
        if (for_current_date)
            write_log(kInfo + QStringLiteral("failed to regenerate index for current date :: ") + root_directory
                      + QLatin1Char('/') + m_selected_date);
        emit indexFailed();
    });
}

bool ZRPlayerInferfaceController::start_index_generation(const QString& path)
{
    // A removed drive or a day that is gone starts no worker and would leave the busy view up.
    if (root_directory.isEmpty() || !QFileInfo(path).isDir()) {
        write_log(kWarn + QStringLiteral("regenerate index :: path does not exist :: ") + path);
        show_attention(QStringLiteral("Le chemin n'existe pas : ") + path);
        emit indexFailed();
        return false;
    }
    emit startIndexGeneration();
    index_controller->start(path);
    return true;
}

void ZRPlayerInferfaceController::regenerate_index()
{
    ensure_index_controller(false);
    write_log(kInfo + QStringLiteral("start regenerate full index :: ") + root_directory);
    // The result is not needed: a failure has already been shown and signalled inside.
    start_index_generation(root_directory);
}

void ZRPlayerInferfaceController::regenerate_index_for_current_date()
{
    ensure_index_controller(true);
    const QString path = root_directory + QLatin1Char('/') + m_selected_date;
    write_log(kInfo + QStringLiteral("start regenerate index for current date :: ") + path);
    start_index_generation(path);
}

// ---------------------------------------------------------------------------------------------
// Camera choice, seeking and file navigation

void ZRPlayerInferfaceController::set_next_file()
{
    // set_file only looks for "next" in the text; any other text steps backward.
    set_file(QStringLiteral("next"));
}

void ZRPlayerInferfaceController::set_previous_file()
{
    set_file(QStringLiteral("previous"));
}

void ZRPlayerInferfaceController::setTime(QTime time)
{
    // Only the time of day is kept; the date always comes from m_selected_date.
    read_time = time.toString(QStringLiteral("HHmmss"));
    emit timeChanged();
}

void ZRPlayerInferfaceController::recv_available_videostream(QStringList streams)
{
    // Also arrives from pool threads, through the queued connection made in the constructor.
    stream_list = streams;
    emit updateStreams();
}

QStringList ZRPlayerInferfaceController::get_videostreams_list()
{
    return stream_list;
}

QTime ZRPlayerInferfaceController::read_time_of_day() const
{
    // An empty or malformed read_time gives an invalid QTime.
    return QTime::fromString(read_time, QStringLiteral("HHmmss"));
}

bool ZRPlayerInferfaceController::has_read_time() const
{
    return read_time_of_day().isValid();
}

int ZRPlayerInferfaceController::get_current_read_time_is_ms()
{
    const QTime t = read_time_of_day();
    // No valid time gives 0, the same value as midnight.
    return t.isValid() ? t.msecsSinceStartOfDay() : 0;
}

void ZRPlayerInferfaceController::set_selected_camera(QString camera)
{
    m_selected_camera = camera;
    camera_id = -1;
    current_file.clear();
    // The table maps ids to names. If several ids carry the name, the last one iterated wins; no
    // match leaves -1.
    for (auto it = m_hash_camera_id_name.cbegin(); it != m_hash_camera_id_name.cend(); ++it)
        if (it.value() == camera)
            camera_id = it.key();
    stream_list.clear();
    // Stopped and disconnected before seeking, so the previous camera's picture does not stay on
    // show under the new camera.
    reader->stop();
    playback_state = 0;
    if (canvas)
        canvas->set_disconnected(true);
    emit dataChanged();

    // Without a read time nothing is sought, and the state stays 0 from above.
    if (!read_time.isEmpty()) {
        write_log(kInfo + QStringLiteral("set selected camera to id ") + QString::number(camera_id)
                  + QStringLiteral(" at read time ") + read_time);
        set_zrstream_reader_read_timestamp(read_time);
        // A camera without a recording at that time has nothing to play.
        playback_state = current_file.isEmpty() ? 0 : 1;
    } else {
        write_log(kWarn + QStringLiteral("set selected camera to id ") + QString::number(camera_id)
                  + QStringLiteral(" to empty read time ") + read_time);
        if (canvas)
            canvas->set_disconnected(true);
    }
    tell_playing();
}

void ZRPlayerInferfaceController::set_selected_videostream(int idstream)
{
    // stream_id is compared with the reader's own stream in change_camera; a different id makes
    // the decoder start over.
    stream_id = idstream;
    write_log(kInfo + QStringLiteral("set video stream id to ") + QString::number(idstream) + QStringLiteral(" at read time ")
              + read_time);
    set_zrstream_reader_read_timestamp(read_time);
    playback_state = current_file.isEmpty() ? 0 : 1;
    tell_playing();
}

void ZRPlayerInferfaceController::set_zrstream_reader_read_timestamp(QString timestamp)
{
    // Accepts four forms, tried in order: a 14-digit full stamp, an HHmmss time on the selected
    // day, a number of milliseconds since midnight, or empty for the camera's first recording. For
    // example, "5400000" is not 14 digits and not HHmmss, so it is read as milliseconds and
    // becomes 01:30:00. A six-digit number such as "120000" is taken as 12:00:00, never as
    // milliseconds.
    const QString camera = QString::number(camera_id);
    // An invalid selected date makes stamp_text return empty, which ends the call at the target
    // check below.
    const QDate day = QDate::fromString(m_selected_date, QStringLiteral("yyyy-MM-dd"));
    QString target;
    const QTime time_only = QTime::fromString(timestamp, QStringLiteral("HHmmss"));
    if (parse_full_stamp(timestamp, nullptr, nullptr)) {
        target = timestamp;
        write_log(kInfo + QStringLiteral("set zrstream reader read timestamp ") + timestamp + QStringLiteral(" for camera ")
                  + camera);
    } else if (time_only.isValid()) {
        target = stamp_text(day, time_only);
        write_log(kInfo + QStringLiteral("set zrstream reader create timestamp from time ") + target
                  + QStringLiteral(" for camera ") + camera);
    } else if (!timestamp.isEmpty()) {
        bool ok = false;
        qint64 ms = timestamp.trimmed().toLongLong(&ok, 10);
        if (!ok) {
            // A text that is neither a time nor a number changes nothing.
            write_log(kWarn + QStringLiteral("set zrstream reader read timestamp :: not a time :: ") + timestamp);
            tell_playing();
            return;
        }
        // A step past either end of the day stays on the day.
        ms = std::clamp<qint64>(ms, 0, kMsPerDay - 1);
        // stamp_text drops the milliseconds: 86,399,999 ms gives a time of "235959".
        target = stamp_text(day, QTime::fromMSecsSinceStartOfDay(int(ms)));
        write_log(kInfo + QStringLiteral("set zrstream reader create timestamp from ms ") + target
                  + QStringLiteral(" for camera ") + camera);
    } else if (const QFileInfo first = first_recording(); first.fileName().isEmpty()) {
        write_log(kError + QStringLiteral("file liste empty for camera ") + camera);
    } else {
        write_log(kInfo + QStringLiteral("set zrstream reader create from first file ") + first.fileName()
                  + QStringLiteral(" for camera ") + camera);
        QString c, d, t;
        // The date comes from the selected day and only the start time from the file's name.
        if (matchVideoRecordingName(first.fileName(), &c, &d, &t)) {
            target = stamp_text(day, QTime::fromString(t, QStringLiteral("HHmmss")));
            write_log(kInfo + QStringLiteral("set zrstream reader create timestamp from time ") + target
                      + QStringLiteral(" for camera ") + camera);
        }
    }

    if (target.isEmpty()) {
        write_log(kWarn + QStringLiteral("set zrstream reader read from empty timestamp"));
        tell_playing();
        return;
    }
    // On a match, change_camera opens the file and sets current_file; without one, current_file
    // keeps whatever it held before.
    const bool found = timeline_send_click_get_datetime(target, camera_id);
    // Checked after the lookup: when no file was ever opened, the reader is stopped and the
    // display shows it is disconnected.
    if (current_file.isEmpty()) {
        write_log(kWarn + QStringLiteral("set zrstream reader read on empty file"));
        reader->stop();
        playback_state = 0;
        if (canvas)
            canvas->set_disconnected(true);
    } else if (found) {
        // Only a file found for this time moves the reader to the target.
        reader->set_read_timestamp(target);
        playback_state = 1;
        emit startRead();
    } else {
        // A time that finds no file leaves the file already open playing as before.
        write_log(kWarn + QStringLiteral("fail to get datetime"));
    }
    tell_playing();
}

// Keeps files in their order, dropping those without a seek table and those whose seek table and
// data are both present and zero bytes long. A zero-byte seek table whose data file is missing is
// kept. The operation text only labels the log line, and "set file" is logged differently from the
// others.
QList<QFileInfo> ZRPlayerInferfaceController::playable_files(const QList<QFileInfo>& files, const char* operation)
{
    QList<QFileInfo> kept;
    kept.reserve(files.size());
    for (const QFileInfo& file : files) {
        const QString path = file.filePath();
        const QFileInfo seek(seekTablePathFor(path));
        if (!seek.exists()) {
            write_log(kInfo + QLatin1String(operation) + QStringLiteral(" :: remove ") + path);
            continue;
        }
        const QFileInfo data(path);
        if (seek.size() == 0 && data.exists() && data.size() == 0) {
            if (qstrcmp(operation, "set file") == 0)
                write_log(kInfo + QLatin1String(operation) + QStringLiteral(" :: remove ") + path);
            else
                write_log(kInfo + QLatin1String(operation) + QStringLiteral(" :: file") + data.fileName()
                          + QStringLiteral(" size ") + QString::number(data.size()));
            continue;
        }
        kept.append(file);
    }
    return kept;
}

bool ZRPlayerInferfaceController::timeline_send_click_get_datetime(QString timestamp, int wanted_camera)
{
    write_log(kInfo + QStringLiteral("timeline send click get datetime :: time ") + timestamp
              + QStringLiteral(" // camera_id ") + QString::number(wanted_camera) + QStringLiteral(" // approx ")
              + QString::number(0));
    // Video files come first, so at a time covered by both kinds the video file is the one found.
    const QList<QFileInfo> media = day_video_list + day_audio_list;
    if (media.isEmpty()) {
        write_log(kWarn + QStringLiteral("timeline get datetime :: medialist is empty"));
        return false;
    }
    const QList<QFileInfo> candidates = playable_files(media, "timeline get datetime");

    QDate wanted_day;
    QTime wanted_time;
    // Only 14-digit stamps are accepted here; callers convert other forms first.
    if (!parse_full_stamp(timestamp, &wanted_day, &wanted_time)) {
        write_log(kWarn + QStringLiteral("timeline get datetime :: file not found"));
        return false;
    }
    const qint64 wanted_ms = wanted_time.msecsSinceStartOfDay();
    // file_length is in seconds. With 60, a file starting at 10:00:00 covers 36,000,000 ≤ ms <
    // 36,060,000.
    const qint64 length_ms = qint64(file_length) * 1000;
    // A video file that holds the time but lost its bytes there makes the time a gap: the
    // minute's sound alone is no picture of it.
    bool lost_video = false;

    for (const QFileInfo& file : candidates) {
        QString camera_text, date_text, time_text;
        if (!splitRecordingName(file.fileName(), &camera_text, &date_text, &time_text))
            continue;
        if (wanted_camera == -1)
            wanted_camera = camera_text.toInt();
        if (camera_text.toInt() != wanted_camera)
            continue;
        if (QDate::fromString(date_text, QStringLiteral("yyyyMMdd")) != wanted_day)
            continue;
        const QTime start = QTime::fromString(time_text, QStringLiteral("HHmmss"));
        if (!start.isValid())
            continue;
        // Ends counted in milliseconds of the day, so the day's last minute can be found too.
        const qint64 start_ms = start.msecsSinceStartOfDay();
        // A half-open span: a time equal to the next file's start belongs to that next file.
        if (start_ms <= wanted_ms && wanted_ms < start_ms + length_ms) {
            if (file.fileName().contains(QLatin1String(".zrvideo"))) {
                // The video's readable frames end before the time. Because video comes first in
                // the list, the flag is set before any audio file for the same time is reached, so
                // the audio file is skipped too.
                if (!readable_at_or_after(file.filePath(), wanted_ms)) {
                    lost_video = true;
                    continue;
                }
            } else if (lost_video) {
                continue;
            }
            change_camera(file);
            return true;
        }
    }
    write_log(kWarn + QStringLiteral("timeline get datetime :: file not found"));
    return false;
}

void ZRPlayerInferfaceController::change_camera(QFileInfo file)
{
    const QString path = file.filePath();
    write_log(kInfo + QStringLiteral("change camera :: ") + path);
    // Only paths of video or audio recordings open; anything else is ignored.
    if (!path.contains(QLatin1String(".zrvideo")) && !path.contains(QLatin1String(".zraudio")))
        return;
    const QString sid = QString::number(stream_id);
    // The reader's stream is text and is compared with stream_id as text. A different stream means
    // the decoder starts over from the file's seek table; the same stream carries on into the
    // file.
    if (reader->get_idstream() != sid) {
        // The canvas is told the old stream ends before the decoder is set up again.
        if (canvas)
            canvas->set_ending();
        write_log(kInfo + QStringLiteral("change camera :: init decoder :: ") + path);
        const QString seek = seekTablePathFor(path);
        if (reader->init_displayer_for_stream(QFileInfo(seek), sid, get_selected_camera_video_list())) {
            playback_state = 1;
            current_file = path;
            if (canvas) {
                canvas->set_stream_start(true);
                canvas->set_overlay_enabled(true);
                canvas->set_text_size(QStringLiteral("normal"));
                canvas->set_camera_label(m_selected_camera);
                // The log names the camera by its id.
                canvas->set_camera_id(QString::number(camera_id));
            }
            // Play at the rate the buttons show, which may have been chosen before anything was
            // open (the reader could not take it then), backward included.
            reader->change_rate(double(rate));
            emit startRead();
        } else {
            // A failed setup keeps current_file as it was and stops.
            playback_state = 0;
        }
        return;
    }
    write_log(kInfo + QStringLiteral("change camera :: continue decoding :: filename ") + path);
    // A negative rate reads backward; zero or positive reads forward.
    const QString direction = rate < 0 ? QStringLiteral("previous") : QStringLiteral("next");
    // A failed continue leaves current_file and the state unchanged.
    if (reader->continue_read(path, sid, true, direction)) {
        current_file = path;
        playback_state = 1;
    }
}

bool ZRPlayerInferfaceController::is_selected_camera_video(const QFileInfo& file, QString* day_text,
                                                           QString* minute_folder)
{
    static const QRegularExpression day_pattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    static const QRegularExpression minute_pattern(QStringLiteral("\\d{6}"));
    // Expects the path layout export/yyyy-MM-dd/six-digit folder/name.zrvideo. The day must equal
    // m_selected_date, and the camera text in the name must equal camera_id.
    const QStringList parts = file.absoluteFilePath().split(QLatin1Char('/'));
    const qsizetype n = parts.size();
    // Fewer than four path parts cannot hold that layout.
    if (n < 4)
        return false;
    const QString& export_name = parts.at(n - 4);
    const QString& day = parts.at(n - 3);
    const QString& folder = parts.at(n - 2);
    const QString& name = parts.at(n - 1);
    if (!isExportFolderName(export_name))
        return false;
    if (!day_pattern.match(day).hasMatch() || day != m_selected_date)
        return false;
    if (!minute_pattern.match(folder).hasMatch())
        return false;
    if (!name.endsWith(QLatin1String(".zrvideo"), Qt::CaseInsensitive))
        return false;
    if (!name.contains(QLatin1Char('_')) || recordingCameraText(name) != QString::number(camera_id))
        return false;
    if (day_text)
        *day_text = day;
    if (minute_folder)
        *minute_folder = folder;
    return true;
}

QList<QFileInfo> ZRPlayerInferfaceController::get_selected_camera_video_list()
{
    QList<QFileInfo> list;
    for (const QFileInfo& f : std::as_const(day_video_list))
        if (is_selected_camera_video(f))
            list.append(f);
    return list;
}

QFileInfo ZRPlayerInferfaceController::first_recording()
{
    if (day_video_list.isEmpty())
        return QFileInfo();
    // With no camera chosen, the day's first listed file is returned without any playable check.
    if (camera_id == -1)
        return day_video_list.first();
    // The day's list may begin with another camera whose recordings start earlier, at a time
    // this camera has nothing.
    QFileInfo first;
    QString first_time;
    for (const QFileInfo& f : playable_files(get_selected_camera_video_list(), "first recording")) {
        QString c, d, t;
        // HHmmss texts have a fixed width, so comparing them as text orders them by time. No match
        // returns an empty QFileInfo, whose empty name the caller checks.
        if (matchVideoRecordingName(f.fileName(), &c, &d, &t) && (first_time.isEmpty() || t < first_time)) {
            first = f;
            first_time = t;
        }
    }
    return first;
}

void ZRPlayerInferfaceController::set_file(QString direction)
{
    if (current_file.isEmpty()) {
        write_log(kWarn + QStringLiteral("set file :: current file empty :: ") + current_file);
        return;
    }
    write_log(kInfo + QStringLiteral("set file :: current file :: ") + current_file);
    const QFileInfo current(current_file);
    QString camera_text, date_text, time_text;
    if (!splitRecordingName(current.fileName(), &camera_text, &date_text, &time_text))
        return;
    // The neighbour is found by adding or taking off file_length from the current start. For
    // example, with 60 a file at 10:00:00 gives "100100" forward.
    const bool forward = direction.contains(QLatin1String("next"));
    const QTime time = QTime::fromString(time_text, QStringLiteral("HHmmss"));
    // QTime wraps around midnight: 23:59:30 plus 60 s gives 00:00:30.
    const QString new_time = time.addSecs(forward ? file_length : -file_length).toString(QStringLiteral("HHmmss"));

    QString wanted;
    QList<QFileInfo> list;
    // A file of neither kind leaves wanted empty and the list empty, so new_path stays empty.
    if (current_file.contains(QLatin1String(".zrvideo"))) {
        wanted = recordingFileName(camera_text, date_text, new_time, QStringLiteral(".zrvideo"));
        list = day_video_list;
    } else if (current_file.contains(QLatin1String(".zraudio"))) {
        wanted = recordingFileName(camera_text, date_text, new_time, QStringLiteral(".zraudio"));
        list = day_audio_list;
    }

    QString folder = current.path();
    // The minute folder named by the current start is renamed to the new start, for example
    // ".../100000" to ".../100100".
    if (folder.contains(QLatin1Char('/') + time_text) && !new_time.isEmpty())
        folder.replace(time_text, new_time);

    QString new_path;
    bool listed = false;
    // The file is matched by name only; the path is then built from the renamed folder, not taken
    // from the listed entry.
    for (const QFileInfo& f : std::as_const(list))
        if (!wanted.isEmpty() && f.fileName() == wanted)
            listed = true;
    if (listed) {
        new_path = folder + QLatin1Char('/') + wanted;
    } else {
        write_log(kInfo + QStringLiteral("set file :: day video list NOT contain ") + wanted);
        const QList<QFileInfo> candidates = playable_files(list, "set file");
        QString best_time;
        // Both directions take the list's order as time order. Forward takes the first later file
        // of the same camera. Backward stops at the first file that is not earlier and keeps the
        // latest earlier time seen before it.
        for (const QFileInfo& f : candidates) {
            QString c, d, t;
            if (!splitRecordingName(f.fileName(), &c, &d, &t) || c != camera_text)
                continue;
            if (forward) {
                if (t > time_text) {
                    new_path = f.filePath();
                    break;
                }
            } else {
                if (!(t < time_text))
                    break;
                if (best_time.isEmpty() || t > best_time) {
                    best_time = t;
                    new_path = f.filePath();
                }
            }
        }
    }
    write_log(kInfo + QStringLiteral("set file :: new file :: ") + new_path);

    const QString sid = QString::number(stream_id);
    // Playing continues in the rate's direction. Paused only repositions, in the requested
    // direction. Stopped (0) opens nothing.
    if (playback_state == 1) {
        const QString play_direction = rate > 0 ? QStringLiteral("next") : QStringLiteral("previous");
        if (reader->continue_read(new_path, sid, true, play_direction))
            current_file = new_path;
    } else if (playback_state == 2) {
        // Paused stays paused: the reader is positioned in the new file without playing.
        if (reader->continue_read(new_path, sid, false, direction))
            current_file = new_path;
    }
}

// ---------------------------------------------------------------------------------------------
// Day media lists for the timeline

QList<qint64> ZRPlayerInferfaceController::day_timestamp_list()
{
    // Gives each start of the selected camera's videos as milliseconds since midnight. For
    // example, a minute folder "103000" gives 37,800,000.
    QList<qint64> result;
    for (const QFileInfo& f : std::as_const(day_video_list)) {
        QString day, folder;
        if (!is_selected_camera_video(f, &day, &folder))
            continue;
        if (!QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
            continue;
        QTime minute = QTime::fromString(folder, QStringLiteral("hhmmss"));
        if (!minute.isValid()) {
            // Media folders named after the camera: the recording's own start time.
            QString c, d, t;
            if (splitRecordingName(f.fileName(), &c, &d, &t))
                minute = QTime::fromString(t, QStringLiteral("HHmmss"));
        }
        if (minute.isValid())
            result.append(minute.msecsSinceStartOfDay());
    }
    return result;
}

QVariantList ZRPlayerInferfaceController::day_alarm_list_string()
{
    QMap<QString, QVariantMap> alarms;
    for (const QFileInfo& f : std::as_const(day_alarm_list)) {
        const QString name = f.fileName();
        const QString base = alarmImageKey(name);
        // Files with the same alarm key fall into one entry, which holds the thumbnail path, the
        // full image path or both.
        QVariantMap& map = alarms[base];
        if (name.contains(QLatin1String("-thumb")))
            map.insert(QStringLiteral("thumbnail"), f.absoluteFilePath());
        else
            map.insert(QStringLiteral("image"), f.absoluteFilePath());
        // The name offered is always the key plus ".jpg", whichever file came last.
        map.insert(QStringLiteral("filename"), base + QStringLiteral(".jpg"));
        QString camera, alarm, datetime;
        if (matchAlarmImageName(base, &camera, &alarm, &datetime)) {
            map.insert(QStringLiteral("cameraId"), camera);
            map.insert(QStringLiteral("alarmId"), alarm);
            map.insert(QStringLiteral("datetime"), datetime);
            map.insert(QStringLiteral("severity"), QStringLiteral("medium"));
            map.insert(QStringLiteral("type"), datetime);
        }
    }
    QVariantList result;
    for (auto it = alarms.cbegin(); it != alarms.cend(); ++it)
        if (it.value().value(QStringLiteral("cameraId")).toInt() == camera_id)
            result.append(it.value());
    // Time, then camera and alarm number: the names put alarm 10 before alarm 9.
    auto key = [](const QVariant& entry) {
        const QVariantMap m = entry.toMap();
        return std::make_tuple(m.value(QStringLiteral("datetime")).toString(), m.value(QStringLiteral("cameraId")).toInt(),
                               m.value(QStringLiteral("alarmId")).toInt());
    };
    std::stable_sort(result.begin(), result.end(),
                     [&key](const QVariant& a, const QVariant& b) { return key(a) < key(b); });
    return result;
}

QVariantList ZRPlayerInferfaceController::day_tags_list_string()
{
    // The first call for a day reads and decrypts its tag files.
    return day_tags.for_camera(camera_id);
}

QStringList ZRPlayerInferfaceController::day_audio_list_string()
{
    // Paths of every camera's audio files, without filtering by camera.
    QStringList result;
    for (const QFileInfo& f : std::as_const(day_audio_list))
        result.append(f.absoluteFilePath());
    return result;
}

QVariantList ZRPlayerInferfaceController::day_preview_list_string()
{
    QVariantList result;
    for (const QFileInfo& f : std::as_const(day_preview_list)) {
        QString camera, date, hms;
        if (!matchPreviewImageName(f.fileName(), &camera, &date, &hms))
            continue;
        const QTime time = QTime::fromString(hms, QStringLiteral("hhmmss"));
        if (!time.isValid())
            continue;
        QString path = f.absoluteFilePath();
        // The part after the last "::" is taken as the path, trimmed, with quotes removed. For
        // example, 'a::"/x/y.jpg"' gives "/x/y.jpg".
        const qsizetype marker = path.lastIndexOf(QLatin1String("::"));
        if (marker >= 0)
            path = path.mid(marker + 2);
        path = path.trimmed();
        path.remove(QLatin1Char('"'));
        const int id = camera.toInt();
        if (id != camera_id)
            continue;
        QVariantMap map;
        map.insert(QStringLiteral("id"), id);
        map.insert(QStringLiteral("date"), date);
        // The map holds the preview's start as milliseconds since midnight and its file as a URL.
        map.insert(QStringLiteral("ms"), qint64(time.msecsSinceStartOfDay()));
        map.insert(QStringLiteral("url"), QUrl::fromLocalFile(path).toString());
        result.append(map);
    }
    return result;
}

// Returns the first thumbnail of the selected camera whose datetime text equals the one given, or
// an empty string.
QString ZRPlayerInferfaceController::get_alarm_thumbnail_path(QString datetime)
{
    for (const QFileInfo& f : std::as_const(day_alarm_list)) {
        const QString name = f.fileName();
        QString camera, alarm, stamp;
        if (!matchAlarmImageName(name, &camera, &alarm, &stamp) || camera.toInt() != camera_id)
            continue;
        if (stamp != datetime || !name.contains(QLatin1String("-thumb")))
            continue;
        return f.absoluteFilePath();
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Transport, snapshots and launched tools

bool ZRPlayerInferfaceController::nothing_open(const char* operation)
{
    // A stopped reader keeps the frames of the file it played: driven now, it would show
    // them again, though they belong to nothing selected any more.
    if (!current_file.isEmpty())
        return false;
    write_log(kWarn + QLatin1String(operation) + QStringLiteral(" :: no file open"));
    return true;
}

void ZRPlayerInferfaceController::settle_playback_state()
{
    // Play stopped at the end of the day's last recording keeps its picture: a pause, from
    // which a resume has nothing to play.
    if (current_file.isEmpty())
        playback_state = 0;
    else if (reader->is_playing())
        playback_state = 1;
    else if (playback_state == 1)
        playback_state = 2;
}

void ZRPlayerInferfaceController::tell_playing()
{
    // true only when the state says playing and the reader agrees.
    emit playingChanged(playback_state == 1 && reader->is_playing());
}

void ZRPlayerInferfaceController::pause_button()
{
    // Pausing works only from playing; a second press while paused does not resume.
    if (playback_state == 1 && !nothing_open("pause button")) {
        reader->toggle_pause();
        playback_state = 2;
    }
    tell_playing();
}

void ZRPlayerInferfaceController::start_button()
{
    write_log(kInfo + QStringLiteral("start button"));
    // Resumes from a pause. From stopped or playing it seeks again at read_time, so a press while
    // playing starts over at that time.
    if (playback_state == 2)
        reader->toggle_pause();
    else
        set_zrstream_reader_read_timestamp(read_time);
    // Nothing found to play stays stopped.
    settle_playback_state();
    tell_playing();
}

void ZRPlayerInferfaceController::step_one_frame(const char* operation, bool forward)
{
    // A step first pauses playback, then shows one frame. From a pause, or from a stop with a file
    // open, it steps directly.
    if (!nothing_open(operation)) {
        if (playback_state == 1) {
            reader->toggle_pause();
            playback_state = 2;
        }
        if (forward)
            reader->read_and_display_next_frame(true);
        else
            reader->read_and_display_previous_frame(true);
    }
    tell_playing();
}

void ZRPlayerInferfaceController::next_frame_button()
{
    write_log(kInfo + QStringLiteral("next frame button"));
    step_one_frame("next frame button", true);
}

void ZRPlayerInferfaceController::previous_frame_button()
{
    step_one_frame("previous frame button", false);
}

void ZRPlayerInferfaceController::set_playback_rate(int playback)
{
    write_log(kInfo + QStringLiteral("set playback rate ") + QString::number(playback));
    // Stored even with nothing open: its sign picks the reading direction in change_camera and
    // set_file.
    rate = playback;
    // Without a file the rate waits for the next one opened (change_camera); nothing plays
    // meanwhile.
    if (!current_file.isEmpty()) {
        // Forced to playing, then settled: a reader that does not play after the change ends up
        // paused.
        playback_state = 1;
        reader->change_rate(double(playback));
        settle_playback_state();
    }
    tell_playing();
}

void ZRPlayerInferfaceController::open_snapshot(bool full)
{
    if (!canvas) {
        write_log(kWarn + QStringLiteral("snapshot :: no display"));
        return;
    }
    // Empty session and address: nothing is uploaded.
    const QImage image = full ? canvas->get_snapshot_full(QString(), QString())
                              : canvas->get_snapshot(QString(), QString());
    // Named after the displayed picture's timestamp; AlarmViewer cleans the name for the file
    // system.
    const QString name = canvas->get_timestamp() + QStringLiteral(".jpg");
    // The viewer deletes itself when closed, so no pointer is kept.
    auto* viewer = new AlarmViewer(image, name);
    viewer->show();
}

void ZRPlayerInferfaceController::snapshot_full_button()
{
    open_snapshot(true);
}

void ZRPlayerInferfaceController::snapshot_button()
{
    open_snapshot(false);
}

void ZRPlayerInferfaceController::open_alarm_popup(QString image_path)
{
    write_log(kInfo + QStringLiteral("open alarm popup :: ") + image_path);
    Vignette vignette;
    // The path is a thumbnail; the viewer opens the full image beside it.
    vignette.file_info = QFileInfo(image_path);
    vignette.file_name = vignette.file_info.fileName();
    vignette.camera_name = m_selected_camera;
    vignette.file_path = image_path;
    auto* viewer = new AlarmViewer(vignette);
    viewer->show();
}

void ZRPlayerInferfaceController::check_integrity()
{
    // Only one check at a time: an open dialog makes this call do nothing.
    if (integrity_run.dialog())
        return;
    // A dialog destroyed without finishing leaves its check behind.
    integrity_run.release_check();
    // Without a folder and a day the path would name the file system's root.
    const QDate day = QDate::fromString(m_selected_date, QStringLiteral("yyyy-MM-dd"));
    if (root_directory.isEmpty() || !day.isValid()) {
        write_log(kWarn + QStringLiteral("check integrity :: no day selected :: ") + root_directory
                  + QLatin1Char('/') + m_selected_date);
        return;
    }
    write_log(kInfo + QStringLiteral("check integrity :: ") + root_directory + QLatin1Char('/') + m_selected_date);
    // A null parent makes the dialog a top-level window.
    integrity_run.start(root_directory + QLatin1Char('/') + m_selected_date, root_directory, m_selected_date, nullptr);
}

void ZRPlayerInferfaceController::integrity_check_done()
{
    write_log(kInfo + QStringLiteral("integrity check done"));
    // end() deletes the dialog later and lets go of its check.
    integrity_run.end();
}

PopupExport* ZRPlayerInferfaceController::get_export_dialog() const
{
    return export_dialog.data();
}

void ZRPlayerInferfaceController::video_export()
{
    write_log(kInfo + QStringLiteral("export :: ") + root_directory + QLatin1Char('/') + m_selected_date);
    // The canvas timestamp is expected in the yyyy-MM-dd HH:mm:ss.zzz form.
    QString timestamp = canvas ? canvas->get_timestamp() : QString();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    // The picture may still be on its way to the display (or be a status text): the clock's
    // time of the day is the same moment.
    if (!QDateTime::fromString(timestamp, format).isValid() && has_read_time())
        timestamp = QDateTime(QDate::fromString(m_selected_date, QStringLiteral("yyyy-MM-dd")), read_time_of_day())
                        .toString(format);
    write_log(kInfo + QStringLiteral("export ::  timestamp ") + timestamp);
    // With no valid moment, no dialog opens.
    if (!QDateTime::fromString(timestamp, format).isValid())
        return;
    // The dialog opened before goes now, unless its raw copy still runs: that one is kept for
    // the end of its copy.
    running_export_dialogs.removeIf([](const QPointer<PopupExport>& d) { return d.isNull(); });
    if (export_dialog) {
        if (export_dialog->is_raw_running())
            running_export_dialogs.append(export_dialog);
        else
            export_dialog->deleteLater();
    }
    // The dialog gets the day's whole video list, the camera id, the stream id as text, an empty
    // list, the day folder and the moment.
    export_dialog = new PopupExport(day_video_list, camera_id, QString::number(stream_id), QStringList(),
                                    root_directory + QLatin1Char('/') + m_selected_date, timestamp);
    connect(export_dialog.data(), &PopupExport::endingsignal, this, &ZRPlayerInferfaceController::video_export_end);
    export_dialog->setModal(true);
    export_dialog->show();
}

void ZRPlayerInferfaceController::video_export_end()
{
    // The dialog whose copy ended, which need not be the one opened last.
    PopupExport* dialog = qobject_cast<PopupExport*>(sender());
    if (!dialog)
        dialog = export_dialog.data();
    int failures = 0;
    if (dialog) {
        dialog->closeall();
        failures = dialog->get_raw_failures();
        // The dialog leaves the running list, and it stops being the current one if it was.
        running_export_dialogs.removeAll(QPointer<PopupExport>(dialog));
        if (dialog == export_dialog)
            export_dialog = nullptr;
        dialog->deleteLater();
    }
    QString text = QStringLiteral("Votre exportation est terminée.");
    // The operator learns about the files that are missing from the copy.
    if (failures == 1)
        text += QStringLiteral("\n1 fichier n'a pas pu être copié.");
    else if (failures > 1)
        text += QStringLiteral("\n%1 fichiers n'ont pas pu être copiés.").arg(failures);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text);
    box.exec();
}

void ZRPlayerInferfaceController::stop_play()
{
    // Stopping pauses the reader rather than closing the file; settling then turns a playing state
    // into 2.
    if (reader->is_playing()) {
        write_log(kInfo + QStringLiteral("stop play"));
        reader->toggle_pause();
    }
    settle_playback_state();
    tell_playing();
}
