#include "export/ff_export.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "media/ZRAudioVideoFileReader.h"
#include "media/ZRSeekTable.h"
#include "media/ZRStreamEncoder.h"
#include "store/StoreLayout.h"

#include <QFile>
#include <QMutexLocker>
#include <QTime>

#include <cmath>

namespace {

const QString kLog = QStringLiteral("ZRPlayer Exporter :: ");
constexpr int kWaitStepMs = 300;
// Decoded pictures waiting for the encoder, the one being taken in included: the decoder keeps
// one picture ahead (two while the encoder works on a copy of its own, the band's case), which
// is enough, as the encoder's own look-ahead keeps its threads busy while the next picture is
// decoded; each more is a whole picture of memory (3 MiB at 1080p, 12 MiB at 4K).
constexpr int kQueueLimit = 2;
constexpr int kMaxTries = 3; // a picture the encoder keeps refusing is dropped after this
constexpr int kDayMs = 24 * 3600 * 1000;
// How long a drop waits for the file being created (its header) or closed (the encoder's last
// pictures and the trailer) before it removes the name anyway.
constexpr int kDropLockMs = 2000;

// Milliseconds of the day of a time "HHmmss", -1 when it is none.
int ms_of_clock(const QString& hhmmss)
{
    const QTime t = QTime::fromString(hhmmss.left(6), QStringLiteral("HHmmss"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

// Milliseconds of the day of a frame's stamp, -1 when it is none.
int ms_of_stamp(const QString& stamp)
{
    const QTime t = ZRSeekTable::time_of_day(stamp);
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

// The start of a recording from its name, ms of the day, -1 when the name holds none.
int recording_start(const QString& path)
{
    QString camera, date, time;
    if (!splitRecordingName(QFileInfo(path).fileName(), &camera, &date, &time))
        return -1;
    return ms_of_clock(time);
}

QString clock_text(int ms)
{
    return QTime::fromMSecsSinceStartOfDay(qBound(0, ms, kDayMs - 1)).toString(QStringLiteral("HH:mm:ss"));
}

// "<file name> : HH:mm:ss – HH:mm:ss" for each part the reader could not read, in the times of
// the range [start, end]: a file cut short lacks its frames from the first lost one to its
// last one in the range (that one's span included); a file passed over whole lacks the range
// from its start to the next recording's start. Seconds are widened outwards, so that the
// span covers every missing moment.
QStringList describe_missing(const QList<ZRAudioVideoFileReader::MissingPart>& parts, const QFileInfoList& files,
                             int start, int end, double fps)
{
    const int frame_ms = fps > 0 ? int(std::lround(1000.0 / fps)) : 0;
    QStringList lines;
    for (const ZRAudioVideoFileReader::MissingPart& part : parts) {
        const QString name = QFileInfo(part.path).fileName();
        int from = -1, to = -1;
        if (!part.first_stamp.isEmpty()) {
            from = ms_of_stamp(part.first_stamp);
            const int last = ms_of_stamp(part.last_stamp);
            to = last < 0 ? -1 : last + frame_ms;
        } else {
            from = recording_start(part.path);
            if (from >= 0) {
                to = end;
                for (const QFileInfo& f : files) {
                    const int next = recording_start(f.filePath());
                    if (next > from && next < to)
                        to = next;
                }
            }
        }
        if (start >= 0 && from >= 0)
            from = qMax(from, start);
        if (end >= 0 && to >= 0)
            to = qMin(to, end);
        if (from < 0 || to <= from) {
            lines << name;
            continue;
        }
        from -= from % 1000;
        to += (1000 - to % 1000) % 1000;
        lines << name + QStringLiteral(" : ") + clock_text(from) + QStringLiteral(" \u2013 ") + clock_text(to);
    }
    return lines;
}

} // namespace

ff_export::ff_export()
    : QThread(nullptr)
{
    RunningJobs::instance()->watch(this, [this] { set_stop(); }, [this] { drop_output(); });
}

ff_export::~ff_export()
{
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("destruct "));
    if (isRunning()) {
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("is running, waiting... "));
        abandoned = true;
        set_stop();
        wait();
    }
    frame_queue.clear();
}

void ff_export::set_files(QFileInfoList f)
{
    files = std::move(f);
}

void ff_export::set_start_time(QString t)
{
    start_time = std::move(t);
}

void ff_export::set_end_time(QString t)
{
    end_time = std::move(t);
}

void ff_export::set_camera_names(QHash<int, QString> names)
{
    camera_names = std::move(names);
}

void ff_export::set_stream_id(QString id)
{
    stream_id = std::move(id);
}

bool ff_export::set_encoder_parameters(QString path, QString c, int parameter, int, int, bool overlay, QString size)
{
    output_path = std::move(path);
    codec = std::move(c);
    encoder_parameter = parameter;
    overlay_enabled = overlay;
    overlay_size = std::move(size);
    return true;
}

void ff_export::readerFinished()
{
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("reader finished"));
    reader_finished = true;
    frame_queue.wake();
}

void ff_export::set_stop()
{
    {
        QMutexLocker lock(&reader_mutex);
        if (reader)
            reader->stop();
    }
    stopped_by_user = true;
    stop_requested = true;
    frame_queue.wake();
}

void ff_export::drop_output()
{
    abandoned = true;
    set_stop();
    // A file being created or closed is waited for: closed by then, it is finished and stays.
    const bool locked = end_mutex.tryLock(kDropLockMs);
    Outcome seen = Outcome::Open;
    outcome.compare_exchange_strong(seen, Outcome::Dropped);
    if (seen == Outcome::Finished) {
        if (locked)
            end_mutex.unlock();
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("finished before its drop, kept :: ") + output_path);
        return;
    }
    // The encoder may still be writing: the name goes now, with whatever it holds. (Past the
    // wait, the export's thread sees the drop once it has the lock again, and removes what it
    // made meanwhile.)
    remove_output(QStringLiteral("unfinished file removed :: "));
    if (locked)
        end_mutex.unlock();
}

void ff_export::remove_output(const QString& what)
{
    const QFileInfo out(output_path);
    if (!output_path.isEmpty() && (out.isSymLink() || out.isFile()) && QFile::remove(output_path))
        write_log(QStringLiteral("[WARN] ") + kLog + what + output_path);
}

std::unique_ptr<ZRStreamEncoder> ff_export::create_encoder(const DecodedFrame* head, int* code)
{
    auto encoder = std::make_unique<ZRStreamEncoder>();
    QString name = codec;
    if (name.compare(QLatin1String("h264"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("libx264");
    else if (name.compare(QLatin1String("h265"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("hevc");
    const int fps = int(reader->get_stream_fps());
    if (encoder->open_codec(output_path, name.toLower(), encoder_parameter, fps, head->get_width(),
                            head->get_height(), overlay_enabled, overlay_size, head->get_pix_fmt()))
        return encoder;
    write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("failed to init encoder"));
    *code = encoder->has_write_error() ? -9 : -5;
    return nullptr;
}

ff_export::FileMade ff_export::make_file(ZRStreamEncoder& encoder)
{
    QMutexLocker lock(&end_mutex);
    if (outcome == Outcome::Dropped)
        return FileMade::Dropped;
    if (!encoder.create_output()) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("failed to init encoder"));
        return FileMade::Failed;
    }
    if (outcome != Outcome::Dropped)
        return FileMade::Made;
    // A drop that could not wait for the lock came meanwhile: the file it could not remove goes
    // now, before anything else (the encoder's teardown) gives the program time to leave.
    remove_output(QStringLiteral("unfinished file removed :: "));
    return FileMade::Dropped;
}

QStringList ff_export::finish_reader()
{
    ZRAudioVideoFileReader* r = nullptr;
    {
        QMutexLocker lock(&reader_mutex);
        r = reader;
    }
    if (!r)
        return {};
    r->stop();
    r->wait();
    const QStringList skipped = r->get_skipped_files();
    missing_lines = describe_missing(r->get_missing_parts(), files, ms_of_clock(start_time), ms_of_clock(end_time),
                                     r->get_stream_fps());
    {
        QMutexLocker lock(&reader_mutex);
        reader = nullptr;
    }
    delete r;
    return skipped;
}

void ff_export::report_missing()
{
    for (const QString& line : std::as_const(missing_lines))
        write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("missing from the export :: ") + line);
    emit missing_times(missing_lines);
}

void ff_export::drop_reserved_name()
{
    // The dialog holds the name with an empty file; an export that wrote nothing gives it back,
    // so that no file that does not play is left under an export's name.
    const QFileInfo out(output_path);
    if (!output_path.isEmpty() && out.isFile() && !out.isSymLink() && out.size() == 0 && QFile::remove(output_path))
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("empty file removed :: ") + output_path);
}

void ff_export::fail(int code, bool remove_partial)
{
    // A partial file is never left behind looking like a finished export.
    if (remove_partial)
        remove_output(QStringLiteral("partial file removed :: "));
    else
        drop_reserved_name();
    frame_queue.clear();
    emit error(code);
}

void ff_export::run()
{
    auto* r = new ZRAudioVideoFileReader(files, stream_id, start_time, end_time);
    r->set_camera_names(camera_names);
    r->set_frame_queue(&frame_queue);
    r->set_max_queue_size(kQueueLimit);
    // Direct: the flag must be set even while the GUI thread is busy.
    connect(r, &QThread::finished, this, &ff_export::readerFinished, Qt::DirectConnection);
    {
        QMutexLocker lock(&reader_mutex);
        reader = r;
    }
    reader_finished = false;
    if (stopped_by_user)
        r->stop();
    r->start();

    std::unique_ptr<ZRStreamEncoder> encoder;
    int done = 0;
    int total = -1;
    int tries = 0;
    QStringList skipped;

    while (true) {
        DecodedFrame* head = nullptr;
        {
            QMutexLocker lock(&frame_queue.mutex);
            if (frame_queue.frames.empty()) {
                if (reader_finished)
                    stop_requested = true;
                else if (!stop_requested)
                    frame_queue.changed.wait(&frame_queue.mutex, kWaitStepMs);
            } else {
                head = frame_queue.frames.front();
            }
        }
        if (head && !encoder) {
            const double fps = r->get_stream_fps();
            if (fps > 0 && !head->get_is_keyframe()) {
                delete frame_queue.take();
                head = nullptr;
            } else if (fps > 0) {
                int code = 0;
                // The codec is opened outside the lock (seconds for a large picture on a busy
                // machine): a drop meanwhile finds no file and does not wait for it.
                encoder = create_encoder(head, &code);
                const FileMade made = encoder ? make_file(*encoder) : FileMade::Failed;
                if (made == FileMade::Failed) {
                    if (encoder)
                        code = encoder->has_write_error() ? -9 : -5;
                    encoder.reset();
                    finish_reader();
                    fail(code, code == -9);
                    return;
                }
                if (made == FileMade::Dropped) {
                    encoder.reset();
                    head = nullptr;
                    stop_requested = true;
                }
            } else {
                head = nullptr;
                QMutexLocker lock(&frame_queue.mutex);
                frame_queue.changed.wait(&frame_queue.mutex, kWaitStepMs);
            }
        }
        if (head && encoder) {
            const QString stamp = QString::fromUtf8(head->get_timestamp());
            bool encoded = encoder->take_picture(head->get_frame(), stamp, head->get_drawoverlay());
            if (encoded && encoder->picture_is_own()) {
                // The encoder holds its own copy: the decoder may fill the freed picture while
                // the encoder works.
                delete frame_queue.take();
                head = nullptr;
            }
            encoded = encoded && encoder->send_picture();
            if (encoded) {
                tries = 0;
                done += 100;
                total = r->get_frame_count();
                emit frame_downloaded_encoded(stamp, end_time);
                if (total > 0)
                    emit valueChanged(done / total);
                if (head)
                    delete frame_queue.take();
            } else if (encoder->has_write_error()) {
                finish_reader();
                encoder.reset();
                fail(-9, true);
                return;
            } else if (!head || ++tries >= kMaxTries) {
                write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("frame dropped, the encoder refuses it :: ")
                          + stamp);
                tries = 0;
                if (head)
                    delete frame_queue.take();
            }
        }
        if (stop_requested)
            break;
    }

    skipped = finish_reader();
    frame_queue.clear();
    if (abandoned) {
        // Its owner is going, or the program drops it: an unfinished file is no export.
        const bool made = encoder != nullptr;
        encoder.reset();
        QMutexLocker lock(&end_mutex);
        outcome = Outcome::Dropped;
        if (made)
            remove_output(QStringLiteral("partial file removed :: "));
        else
            drop_reserved_name();
        return;
    }
    if (encoder) {
        // Decided as the file is closed, under the lock a drop waits for: a file closed whole
        // before the drop stays, whatever the encoder's teardown takes after.
        bool written = false;
        bool dropped = false;
        {
            QMutexLocker lock(&end_mutex);
            dropped = outcome == Outcome::Dropped;
            if (!dropped) {
                written = encoder->end_encoding();
                Outcome open = Outcome::Open;
                // A drop that could not wait for the close has removed the name meanwhile.
                dropped = written ? !outcome.compare_exchange_strong(open, Outcome::Finished)
                                  : outcome == Outcome::Dropped;
            }
        }
        encoder.reset();
        if (dropped) {
            // Dropped while its file was being finished: the drop removed it.
            write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("dropped before its file was finished"));
            return;
        }
        if (!written) {
            fail(-9, true);
            return;
        }
    } else if (!stopped_by_user && !skipped.isEmpty()) {
        // Recordings were there, and none could be read: that is no empty range.
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("no readable recording in the range :: ")
                  + skipped.join(QStringLiteral(", ")));
        report_missing();
        frame_queue.clear();
        drop_reserved_name();
        emit unreadable_range(skipped);
        return;
    } else if (!stopped_by_user) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("no frame to encode in the range"));
        fail(-10, false);
        return;
    } else {
        // Stopped before the first picture: there is no video to show as exported.
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("stopped before the first frame"));
        fail(-34, false);
        return;
    }
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("Encodage terminé"));
    if (!skipped.isEmpty()) {
        write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("part of the range is missing :: ")
                  + skipped.join(QStringLiteral(", ")));
        report_missing();
        emit files_skipped(skipped);
    }
    emit endingsignal();
}
