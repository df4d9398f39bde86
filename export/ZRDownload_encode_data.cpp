/*
 * Runs one download as a thread. A ZRStreamParser client fills a shared frame queue with a stream
 * range. For a format containing raw, the run writes the raw frames to a working file and remuxes
 * them to the video path; for any other format, it encodes decoded pictures there with
 * ZRStreamEncoder. A descriptor and a zip archive checked by CRC may follow, and each run ends in
 * one error(code) or in finished(). Stop flags may be set from any thread; the client, the results
 * and the in-progress files are guarded by their own mutexes, and files this object made are
 * remembered so a relaunch may replace them.
 */
#include "export/ZRDownload_encode_data.h"

#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/RunningJobs.h"
#include "stream/client/ZRStreamParser.h"
#include "media/ZRStreamEncoder.h"
#include "media/ZRStreamRemux.h"
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <zip.h>
#include <zlib.h>

#include <memory>

namespace {

const QString kInfo = QStringLiteral("[INFO] Raw data downloader :: ");
const QString kWarn = QStringLiteral("[WARN] Raw data downloader :: ");
const QString kError = QStringLiteral("[ERROR] Raw data downloader :: ");

// wait_front gives up after 31 empty waits: about 6 seconds at 200 ms for a copy and 15.5 at 500
// ms for an encoding, less when a wake ends a wait early.
constexpr int kCopyWaitMs = 200;
constexpr int kEncodeWaitMs = 500;
constexpr int kMaxWaits = 30;
// How long a drop at the program's end waits for a file being closed.
constexpr int kDropLockMs = 2000;

// Size and CRC-32 of a file on disk; false when it cannot be read whole.
bool file_crc(const QString& path, qint64* size, quint32* crc)
{
    // Reads in 64 KiB blocks, folding each into zlib's crc32 from its initial value. The outputs
    // are written only after a clean end of file, so they stay untouched on failure.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    uLong value = crc32(0L, Z_NULL, 0);
    qint64 total = 0;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        value = crc32(value, reinterpret_cast<const Bytef*>(block.constData()), uInt(n));
        total += n;
    }
    *size = total;
    *crc = quint32(value);
    return true;
}

} // namespace

ZRDownload_encode_data::ZRDownload_encode_data()
    : QThread(nullptr)
{
    // Stopped as by its stop button, a run removes the video it was making; dropped, it is
    // removed for it.
    RunningJobs::instance()->watch(this, [this] { set_stop_from_user(); }, [this] { drop_unfinished(); });
    // Queued to the GUI thread, where start_run() and the rows look at `busy`.
    connect(this, &QThread::finished, this, &ZRDownload_encode_data::thread_finished);
}

bool ZRDownload_encode_data::start_run()
{
    // busy stays true from here until thread_finished runs on the GUI thread, so a new start in
    // the gap after the thread has ended is also refused.
    if (busy || isRunning())
        return false;
    busy = true;
    // Cleared here, before the thread runs, so a stop from an earlier run does not end this one.
    stopRequested = false;
    stoppedByUser = false;
    start(QThread::InheritPriority);
    return true;
}

void ZRDownload_encode_data::thread_finished()
{
    // Cleared before run_ended is emitted, so its handlers already see the object as not busy.
    busy = false;
    emit run_ended();
}

bool ZRDownload_encode_data::wrote(const QString& path) const
{
    const QFileInfo info(path);
    // Only a regular file counts: a symbolic link at the name, even one pointing to a file this
    // object wrote, is treated as not ours.
    if (!info.isFile() || info.isSymLink())
        return false;
    const QString absolute = info.absoluteFilePath();
    QMutexLocker locker(&writtenMutex);
    // A match needs the same absolute path, size and modification time as remembered; a file that
    // has changed in any of them since then is not ours.
    for (const Written& w : written)
        if (w.path == absolute && w.size == info.size() && w.modified == info.lastModified())
            return true;
    return false;
}

void ZRDownload_encode_data::remember(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    Written w{info.absoluteFilePath(), info.size(), info.lastModified()};
    QMutexLocker locker(&writtenMutex);
    // An older entry for the same path is dropped first, so only the latest size and time are
    // kept.
    written.erase(std::remove_if(written.begin(), written.end(), [&](const Written& o) { return o.path == w.path; }),
                  written.end());
    written << w;
}

int ZRDownload_encode_data::check_target(const QString& target)
{
    const QFileInfo info(target);
    // exists() follows links, so isSymLink() catches a link whose target is missing. A result of 0
    // means the name is free or was made by this object.
    if (!(info.exists() || info.isSymLink()) || wrote(target))
        return 0;
    write_log(kError + QStringLiteral("video file already exist :: ") + target);
    // Formats containing raw, in any case, report -20; all others report -9.
    return videoFormat.toLower().contains(QLatin1String("raw")) ? -20 : -9;
}

ZRDownload_encode_data::~ZRDownload_encode_data()
{
    write_log(kInfo + QStringLiteral("destruct"));
    // The run may still be going (a window closed under it): it is told to stop and waited for
    // before its members go.
    if (isRunning()) {
        set_stop();
        wait();
    }
    // A client whose thread is still running is not deleted; only the warning is logged.
    QMutexLocker locker(&parserMutex);
    if (parser && !parser->isRunning()) {
        delete parser;
        parser = nullptr;
    } else {
        write_log(QStringLiteral("[WARN] Raw data downloader :: destruct :: faile to delete streamparser"));
    }
    locker.unlock();
    queue.clear();
    write_log(kInfo + QStringLiteral("destruct :: ") + QString::number(isRunning() ? 1 : 0));
}

void ZRDownload_encode_data::set_stream(QString s, QString h, QString p, QString pq)
{
    // Read when start_parser builds a run's client.
    scheme = std::move(s);
    host = std::move(h);
    port = std::move(p);
    pathQuery = std::move(pq);
}

QString ZRDownload_encode_data::result_path() const
{
    // The run thread writes these while the GUI thread reads them.
    QMutexLocker locker(&resultMutex);
    return resultPath;
}

QString ZRDownload_encode_data::get_last_timestamp() const
{
    QMutexLocker locker(&resultMutex);
    return lastTimestamp;
}

QString ZRDownload_encode_data::working_folder()
{
    // For an application name N this is the home folder followed by /.N/ZRDOWNLOAD/, created if
    // missing.
    const QString folder = QDir::homePath() + QStringLiteral("/.") + Http_singleton::instance()->get_application_name()
                           + QStringLiteral("/ZRDOWNLOAD/");
    QDir().mkpath(folder);
    return folder;
}

void ZRDownload_encode_data::set_stop()
{
    write_log(kInfo + QStringLiteral("set stop"));
    // Callable from any thread. The flag ends the run's loops, the client is told to stop under
    // parserMutex so stop_parser cannot delete it meanwhile, and the wake ends a wait in
    // wait_front at once.
    stopRequested = true;
    QMutexLocker locker(&parserMutex);
    if (parser)
        parser->threadStop(false);
    queue.wake();
}

void ZRDownload_encode_data::set_stop_from_user()
{
    write_log(QStringLiteral("[INFO] Raw data downloader ::set stop from user"));
    // Marks the end as the user's: the raw path then skips its stream-failure report, and encode
    // reports -34 over any other code.
    stoppedByUser = true;
    set_stop();
}

void ZRDownload_encode_data::get_error()
{
    write_log(QStringLiteral("[INFO] Raw data downloader ::get error"));
    // Reported by the run as its one end, after it has let go of the stream: a second report
    // would reach the row after the first.
    streamFailed = true;
    set_stop();
}

void ZRDownload_encode_data::start_parser(bool raw)
{
    // Stopped before the run began: no connection at all.
    if (stopRequested)
        return;
    // A new client for each run, built from the stream settings given to set_stream.
    auto* client = new ZRStreamParser(scheme, host, port, QStringLiteral("-1"), pathQuery, false, QString(), false, nullptr);
    client->set_name("RAW DATA");
    client->set_download_mode(true);
    client->set_raw_mode(raw);
    client->set_decoding_disabled(false);
    client->set_frame_queue(&queue);
    // At most 60 queued frames in raw mode and 30 for decoded ones.
    client->set_max_queue_size(raw ? 60 : 30);
    // Direct: the run hears of it at once, whatever the GUI thread is doing.
    connect(client, qOverload<>(&ZRStreamParser::error), this, &ZRDownload_encode_data::get_error,
            Qt::DirectConnection);
    {
        QMutexLocker locker(&parserMutex);
        // Published under the mutex so set_stop can reach the client from another thread.
        parser = client;
    }
    // A stop that came while the client was being made reaches it now (stop_parser repeats
    // it until the client has ended).
    if (stopRequested)
        client->threadStop(false);
    client->start(QThread::InheritPriority);
}

void ZRDownload_encode_data::stop_parser()
{
    ZRStreamParser* client = nullptr;
    {
        QMutexLocker locker(&parserMutex);
        // Taken out under the mutex first, so set_stop no longer reaches a client that is about to
        // be deleted.
        client = parser;
        parser = nullptr;
    }
    if (client) {
        // The client clears its stop flag when its run begins: a stop given before that is
        // given again until the client has ended.
        client->threadStop(false);
        while (!client->wait(100))
            client->threadStop(false);
        delete client;
    }
    // Frames the run did not take are discarded.
    queue.clear();
}

DecodedFrame* ZRDownload_encode_data::front()
{
    // Only looks: the frame stays in the queue until drop_front deletes it.
    QMutexLocker locker(&queue.mutex);
    return queue.frames.empty() ? nullptr : queue.frames.front();
}

void ZRDownload_encode_data::drop_front()
{
    delete queue.take();
}

DecodedFrame* ZRDownload_encode_data::wait_front(int waitMs, const QString& who, bool* timedOut)
{
    // Returns the front frame, or nullptr once stopped. Only a wait that ends with the queue still
    // empty counts, and after 31 of them the run is stopped with *timedOut set.
    int waits = 0;
    while (!stopRequested) {
        if (DecodedFrame* frame = front())
            return frame;
        {
            QMutexLocker locker(&queue.mutex);
            // Checked again under the lock before waiting, as a frame may have arrived after
            // front() looked.
            if (queue.frames.empty() && !stopRequested)
                queue.changed.wait(&queue.mutex, waitMs);
            // A frame or a stop ends the round without counting a wait.
            if (!queue.frames.empty() || stopRequested)
                continue;
        }
        if (++waits > kMaxWaits) {
            write_log(kError + who + QStringLiteral(" :: frame waited ") + QString::number(waits)
                      + QStringLiteral(" stop encoding."));
            stopRequested = true;
            *timedOut = true;
        }
    }
    return nullptr;
}

void ZRDownload_encode_data::remove_file(const QString& path, const QString& warnPrefix)
{
    // An empty or missing path means no work and no warning.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!QFile::remove(path))
        write_log(warnPrefix + QFileInfo(path).absoluteFilePath());
}

bool ZRDownload_encode_data::start_making(const QString& path)
{
    QMutexLocker locker(&makingMutex);
    // After a drop no new file may start: the caller gets false and gives up.
    if (dropped)
        return false;
    making << path;
    return true;
}

void ZRDownload_encode_data::end_making(const QString& path)
{
    QMutexLocker locker(&makingMutex);
    making.removeAll(path);
}

void ZRDownload_encode_data::drop_unfinished()
{
    // Stopped as a user stop first, so the run ends its loops.
    set_stop_from_user();
    // A file becoming finished now is waited for, a moment: finished, it stays.
    const bool locked = makingMutex.tryLock(kDropLockMs);
    // Set even when the lock was not obtained in time, so from now on start_making and the final
    // steps of both paths refuse.
    dropped = true;
    // Every file still listed is deleted; a finished video is off the list by then, or was never
    // on it.
    for (const QString& path : std::as_const(making)) {
        write_log(kWarn + QStringLiteral("dropped at the end :: unfinished file removed :: ") + path);
        remove_file(path, kWarn + QStringLiteral("dropped at the end :: Failed to remove file "));
    }
    making.clear();
    if (locked)
        makingMutex.unlock();
}

void ZRDownload_encode_data::run()
{
    // The stop flags are not cleared here: a stop asked between start_run() and now counts.
    // A stream failure can only come from this run's own client, made below.
    streamFailed = false;
    write_log(kInfo + QStringLiteral("start stream parser :: video format ") + videoFormat);
    {
        QMutexLocker locker(&resultMutex);
        resultPath.clear();
        lastTimestamp.clear();
    }
    queue.clear();
    // An existing archive is an error before anything is fetched, so it is never replaced.
    if (!archivePath.isEmpty() && QFileInfo::exists(archivePath)) {
        write_log(kError + QStringLiteral("archive file already exist"));
        emit error(-29);
        return;
    }
    // Nothing is fetched for a video path that holds someone else's file.
    const QString target = videoFormat.toLower().contains(QLatin1String("raw"))
                               ? ZRStreamRemux::final_file_name(QDir::fromNativeSeparators(videoPath))
                               : videoPath;
    // Raw downloads are checked under the name the remuxer will give the file, encoded ones under
    // the video path itself; a result of 0 lets the run go on.
    if (const int code = check_target(target)) {
        emit error(code);
        return;
    }
    // Any format containing raw, in any case, is copied unchanged; every other format is decoded
    // and encoded.
    if (videoFormat.toLower().contains(QLatin1String("raw")))
        stream_copy();
    else
        encode();
}

void ZRDownload_encode_data::stream_copy()
{
    write_log(kInfo + QStringLiteral("start zrstream remuxer :: register filepath :: absolute path ")
              + QFileInfo(videoPath).absolutePath());
    // Working files of their own for each run: two downloads never share one.
    const QString base = working_folder() + QStringLiteral("tmp_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString rawPath = QFileInfo(base + QStringLiteral(".raw")).absoluteFilePath();
    const QString copyPath = base + QStringLiteral(".copy.mp4");
    const QString mp4Path = base + QStringLiteral(".mp4");
    // Removes whichever working files exist and takes each off the in-progress list; called on
    // every way out, success included.
    const auto cleanUp = [&] {
        for (const QString& p : {rawPath, copyPath, mp4Path}) {
            if (QFileInfo::exists(p))
                QFile::remove(p);
            end_making(p);
        }
    };
    // All three are listed before any of them exists, so a drop at the program's end can remove
    // them. If a drop has already happened, the listing is refused and the run ends with -34.
    for (const QString& p : {rawPath, copyPath, mp4Path})
        if (!start_making(p)) {
            cleanUp();
            emit error(-34);
            return;
        }

    QFile raw(rawPath);
    if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        write_log(kError + QStringLiteral("zrstream remuxer :: failed to open temporary file"));
        cleanUp();
        emit error(-20);
        return;
    }
    write_log(kInfo + QStringLiteral("start zrstream remuxer"));
    start_parser(true);

    int frames = 0;
    int tries = 0;
    bool timedOut = false;
    double streamFps = 0.0;
    while (!stopRequested) {
        DecodedFrame* frame = wait_front(kCopyWaitMs, QStringLiteral("zrstream remuxer"), &timedOut);
        if (!frame)
            break;
        // A frame without a timestamp gives an empty text, which sorts below any non-empty end and
        // so never ends the range.
        const QString stamp = QString::fromLatin1(frame->get_timestamp() ? frame->get_timestamp() : "");
        // Timestamps and the end are compared as text, so the range ends correctly only where
        // their text order is their time order. The first frame past the end stops the client and
        // the loop.
        if (stamp > endTime) {
            set_stop();
            break;
        }
        if (!frame->get_frame_data() || frame->get_frame_length() <= 0) {
            write_log(kWarn + QStringLiteral("zrstream remuxer :: frame without data skipped :: ") + stamp);
            drop_front();
            continue;
        }
        const qint64 written = raw.write(reinterpret_cast<const char*>(frame->get_frame_data()), frame->get_frame_length());
        // Any positive byte count counts the frame as written.
        if (written > 0) {
            ++frames;
            tries = 0;
            // The last positive rate seen is kept for the fallback below.
            if (frame->get_fps() > 0)
                streamFps = frame->get_fps();
            emit frame_downloaded_encoded(stamp, endTime);
            {
                QMutexLocker locker(&resultMutex);
                lastTimestamp = stamp;
            }
            drop_front();
        } else if (++tries >= kFrameTries) {
            write_log(kWarn + QStringLiteral("zrstream remuxer :: frame dropped after %1 failed writes :: ").arg(tries) + stamp);
            drop_front();
            tries = 0;
        }
    }
    write_log(kInfo + QStringLiteral("zrstream remuxer :: outfile close"));
    // Closed before the client is stopped and before the remuxer reads it.
    raw.close();
    stop_parser();
    // A stream failure is reported as -11 unless the user stopped. A user stop after at least one
    // frame still goes on to remux what was copied.
    if (streamFailed && !stoppedByUser) {
        cleanUp();
        emit error(-11);
        return;
    }
    if (timedOut) {
        cleanUp();
        emit error(-1);
        return;
    }
    if (frames == 0 && stoppedByUser) {
        // Stopped before a single frame: there is nothing to copy.
        cleanUp();
        emit error(-34);
        return;
    }

    // Frames per second of the range; without a usable length or frame count, the stream's
    // own rate, else 25.
    double fps = durationSeconds > 0 ? double(frames / durationSeconds) : 0.0;
    // Example: 250 frames over 10 seconds give 25; fewer frames than seconds give under 1 and fall
    // back.
    if (fps < 1.0)
        fps = streamFps > 0 ? streamFps : 25.0;

    int result = 1;
    // Up to kRemuxAttempts tries, each with a fresh remuxer; a result of 0 is success.
    for (int attempt = 1; attempt <= kRemuxAttempts; ++attempt) {
        ZRStreamRemux remuxer;
        result = remuxer.remux(rawPath, copyPath, mp4Path, fps);
        if (result == 0)
            break;
        write_log(kWarn + QStringLiteral("zrstream remuxer :: retry to remux file"));
        if (!QFileInfo::exists(rawPath))
            break; // nothing left to copy from
    }
    if (result != 0) {
        cleanUp();
        // The remuxer's own result: -15 to -21 for a failed set-up, 1 for a copy that failed.
        emit error(result);
        return;
    }

    // The copy becomes the file at the video path (blanks of its name turned into "_"). A file
    // already there is kept, unless an earlier run of this downloader made it (a relaunch):
    // that one is replaced in one step, so the name always holds a whole video.
    const QString target = ZRStreamRemux::final_file_name(QDir::fromNativeSeparators(videoPath));
    const QFileInfo there(target);
    bool moved = false;
    if (!(there.exists() || there.isSymLink()) || wrote(target)) {
        // Dropped meanwhile, the copy is gone and nothing takes the name.
        QMutexLocker locker(&makingMutex);
        if (!dropped)
            moved = zrplatform::replace_file(mp4Path, target);
    }
    if (!moved) {
        write_log(kError + QStringLiteral("zrstream remuxer :: failed to move the video to ") + target);
        cleanUp();
        emit error(-20);
        return;
    }
    // Recorded so a relaunch of this downloader may replace the file.
    remember(target);
    {
        QMutexLocker locker(&resultMutex);
        resultPath = target;
    }
    // The finished copy is at the target now, so this only clears the remaining working files and
    // the list.
    cleanUp();
    // Runs only when both a path and data are given; a descriptor failure ends the run with its
    // code and no archive is made.
    if (!descriptorPath.isEmpty() && !descriptorData.isEmpty()) {
        const int d = write_descriptor();
        if (d != 1) {
            emit error(d);
            return;
        }
    }
    if (!archivePath.isEmpty()) {
        // On success the archive holds the video and the descriptor, the originals are removed,
        // and the archive becomes the result.
        const int a = build_archive(target);
        if (a != 1) {
            emit error(a);
            return;
        }
        QMutexLocker locker(&resultMutex);
        resultPath = archivePath;
    }
    emit finished();
}

void ZRDownload_encode_data::encode()
{
    start_parser(false);
    int code = 1;
    std::unique_ptr<ZRStreamEncoder> encoder;
    int count = 0;
    int tries = 0;
    bool timedOut = false;
    bool madeFile = false; // this run has written a file at the video path
    QString format = videoFormat;
    while (!stopRequested) {
        DecodedFrame* frame = wait_front(kEncodeWaitMs, QStringLiteral("raw zrstream"), &timedOut);
        // No frame: a time-out reports -10, while a stop keeps the code as it was.
        if (!frame) {
            if (timedOut)
                code = -10;
            break;
        }
        // The encoder is made from the first frame that has a known size and a picture; frames
        // before it are dropped. h264 and h265, in any case, become libx264 and hevc; other names
        // are passed on lowercased.
        if (!encoder) {
            if (format.compare(QLatin1String("h264"), Qt::CaseInsensitive) == 0)
                format = QStringLiteral("libx264");
            else if (format.compare(QLatin1String("h265"), Qt::CaseInsensitive) == 0)
                format = QStringLiteral("hevc");
            if (frame->get_width() != -1 && frame->get_height() != -1 && frame->get_frame()) {
                // Without a rate from the stream the file plays at 25 frames a second.
                const int fps = frame->get_fps() >= 1.0 ? int(frame->get_fps()) : 25;
                if (!start_making(videoPath)) {
                    code = -34;
                    // A drop has already happened: nothing is made, and continue lets the loop end
                    // on the stop.
                    set_stop();
                    continue;
                }
                encoder = std::make_unique<ZRStreamEncoder>();
                if (!encoder->init_encoder(videoPath, format.toLower(), 2048, fps, frame->get_width(),
                                           frame->get_height(), overlay != 0, QStringLiteral("large"),
                                           frame->get_pix_fmt())) {
                    write_log(kError + QStringLiteral("raw zrstream :: failed to init encoder"));
                    code = -5;
                    set_stop();
                    encoder.reset();
                } else {
                    madeFile = true;
                }
            } else {
                write_log(kWarn + QStringLiteral("raw zrstream :: remove frame ") + QString::number(frame->get_frameid())
                          + QStringLiteral(" / invalid size"));
                drop_front();
            }
            // Once the encoder is made, the same frame is still at the front, so the next round
            // encodes it rather than losing it.
            continue;
        }
        const QString stamp = QString::fromLatin1(frame->get_timestamp() ? frame->get_timestamp() : "");
        if (stamp > endTime) {
            set_stop();
            break;
        }
        if (!frame->get_frame()) {
            write_log(kWarn + QStringLiteral("raw zrstream :: picture without data skipped :: ") + stamp);
            drop_front();
            continue;
        }
        if (encoder->encode_frame(frame->get_frame(), frame->get_width(), frame->get_height(), stamp, overlayText,
                                  frame->get_frameid())) {
            emit frame_downloaded_encoded(stamp, endTime);
            {
                QMutexLocker locker(&resultMutex);
                lastTimestamp = stamp;
            }
            drop_front();
            ++count;
            tries = 0;
        } else if (++tries >= kFrameTries) {
            write_log(kWarn + QStringLiteral("raw zrstream :: frame dropped after %1 refused encodings :: ").arg(tries) + stamp);
            drop_front();
            tries = 0;
        }
    }
    stop_parser();

    const QString video = videoPath;
    const QString removeWarning = kWarn + QStringLiteral("raw zrstream :: archive :: Failed to remove file ");
    bool whole = false;
    if (encoder) {
        // Closed while a drop at the program's end waits: once closed and whole, it stays.
        QMutexLocker locker(&makingMutex);
        const bool complete = encoder->end_encoding();
        encoder.reset();
        // Codes in order, the last one winning: fewer than kMinEncodedFrames frames gives -14, an
        // unfinished close -9 unless a code is already set, a stream failure -11, and a user stop
        // -34.
        if (count < kMinEncodedFrames)
            code = -14;
        else if (!complete && code == 1)
            code = -9; // a file whose writing failed is not a video
        if (streamFailed)
            code = -11;
        if (stoppedByUser)
            code = -34;
        // The video is whole only with code 1 and no drop. It is taken off the list under the same
        // lock, so a drop can no longer delete it.
        whole = code == 1 && !dropped;
        if (whole)
            making.removeAll(video);
    }
    // Repeated for a run that never made an encoder.
    if (streamFailed)
        code = -11;
    if (stoppedByUser)
        code = -34;
    if (code != 1 || !whole) {
        // A run that failed leaves no video of its own: a relaunch then finds the name free.
        if (madeFile)
            remove_file(video, removeWarning);
        end_making(video);
        // Code 1 here means no whole video was made (a drop, or a stop before the encoder
        // existed); it is reported as -34.
        emit error(code == 1 ? -34 : code);
    } else {
        remember(video);
        {
            QMutexLocker locker(&resultMutex);
            resultPath = video;
        }
        bool ok = true;
        if (!descriptorPath.isEmpty() && !descriptorData.isEmpty()) {
            const int d = write_descriptor();
            if (d != 1) {
                emit error(d);
                ok = false;
            }
        }
        if (ok && !archivePath.isEmpty()) {
            const int a = build_archive(video);
            if (a != 1) {
                emit error(a);
                ok = false;
            } else {
                QMutexLocker locker(&resultMutex);
                resultPath = archivePath;
            }
        }
        if (ok)
            emit finished();
    }
    write_log(kInfo + QStringLiteral("set stop"));
    // Left set after the run; start_run clears it before the next one.
    stopRequested = true;
}

int ZRDownload_encode_data::write_descriptor()
{
    write_log(kInfo + QStringLiteral("descriptor"));
    emit generic_message(QStringLiteral("Création du descripteur [") + descriptorPath + QStringLiteral("]"));
    // descriptorData is base64 of UTF-8 text; an empty decoded text gives -30.
    const QString text = QString::fromUtf8(QByteArray::fromBase64(descriptorData.toLatin1()));
    if (text.isEmpty()) {
        write_log(kError + QStringLiteral("descriptor :: failed to decode data"));
        return -30;
    }
    QFile file(descriptorPath);
    // Appended to the operator's file; one written by an earlier run of this downloader is
    // written again, not doubled.
    const QIODevice::OpenMode mode =
        wrote(descriptorPath) ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(mode)) {
        write_log(kError + QStringLiteral("descriptor :: failed to open file"));
        return -31;
    }
    // Each written text ends with one added newline.
    const QByteArray bytes = text.toUtf8() + '\n';
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    // Remembered only when fully written, so after a short write a later run appends rather than
    // rewrites.
    if (ok)
        remember(descriptorPath);
    if (!ok) {
        write_log(kError + QStringLiteral("descriptor :: failed to open file"));
        return -31;
    }
    return 1;
}

int ZRDownload_encode_data::build_archive(const QString& video)
{
    write_log(kInfo + QStringLiteral("archive data :: ") + archivePath);
    write_log(kInfo + QStringLiteral("archive data :: descriptor :: ") + descriptorPath);
    write_log(kInfo + QStringLiteral("archive data :: video      :: ") + video);
    emit generic_message(QStringLiteral("Archivage des fichiers en cours ... [") + archivePath + QStringLiteral("]"));
    // Both files must be regular files: -26 for the descriptor, -27 for the video.
    if (!QFileInfo(descriptorPath).isFile()) {
        write_log(kError + QStringLiteral("archive :: descriptor file missing"));
        return -26;
    }
    if (!QFileInfo(video).isFile()) {
        write_log(kError + QStringLiteral("archive :: video file missing"));
        return -27;
    }
    const QByteArray archiveName = QFile::encodeName(archivePath);
    int zipError = 0;
    // ZIP_EXCL makes creation fail when the archive already exists, giving -28 rather than
    // touching it.
    zip_t* archive = zip_open(archiveName.constData(), ZIP_CREATE | ZIP_EXCL, &zipError);
    if (!archive) {
        write_log(kError + QStringLiteral("archive :: Failed to create archive"));
        return -28;
    }
    // Each entry pairs a file with its failure code: -22 for the descriptor, -23 for the video.
    const QList<QPair<QString, int>> entries = {{descriptorPath, -22}, {video, -23}};
    for (const auto& [path, failure] : entries) {
        const QByteArray source = QFile::encodeName(path);
        // Entries take the bare file name, so a video with the same file name as the descriptor is
        // refused by zip_file_add as a duplicate, giving -23.
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        zip_source_t* src = zip_source_file(archive, source.constData(), 0, 0);
        if (!src || zip_file_add(archive, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            write_log(kError + QStringLiteral("archive :: Failed to add file to zip : ") + path);
            // A source not yet added is still the caller's to free; zip_discard then drops the
            // unwritten archive.
            if (src)
                zip_source_free(src);
            zip_discard(archive);
            QFile::remove(archivePath);
            return failure;
        }
    }
    // The files are read and the archive written only at zip_close. On failure the archive still
    // needs zip_discard, and any partial file is removed.
    if (zip_close(archive) != 0) {
        write_log(kError + QStringLiteral("archive :: Failed to create archive"));
        zip_discard(archive);
        QFile::remove(archivePath);
        return -28;
    }
    // Only the video entry is read back; the originals are removed only after it matches.
    const int checked = check_archive(video);
    if (checked != 1) {
        // An archive that fails its check holds no sure copy: it goes, the originals stay.
        if (!QFile::remove(archivePath))
            write_log(kWarn + QStringLiteral("archive :: Failed to remove file ") + QFileInfo(archivePath).absoluteFilePath());
        return checked;
    }
    remove_file(descriptorPath, kWarn + QStringLiteral("archive :: Failed to remove file "));
    remove_file(video, kWarn + QStringLiteral("archive :: Failed to remove file "));
    return 1;
}

int ZRDownload_encode_data::check_archive(const QString& video)
{
    const QByteArray archiveName = QFile::encodeName(archivePath);
    int zipError = 0;
    // Returns -33 when the archive cannot be opened, -32 when the video entry is missing or
    // differs.
    zip_t* archive = zip_open(archiveName.constData(), ZIP_RDONLY, &zipError);
    if (!archive) {
        write_log(kError + QStringLiteral("archive :: Failed to open archive : ") + archivePath);
        return -33;
    }
    const QByteArray name = QFileInfo(video).fileName().toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name.constData(), 0, &st) != 0) {
        write_log(kError + QStringLiteral("archive :: Failed to read archive : ") + archivePath);
        zip_close(archive);
        return -32;
    }
    // The whole entry is read back and must be the file on disk, byte count and CRC alike.
    bool ok = false;
    if (zip_file_t* entry = zip_fopen_index(archive, st.index, 0)) {
        uLong crc = crc32(0L, Z_NULL, 0);
        zip_uint64_t total = 0;
        QByteArray block(1 << 16, Qt::Uninitialized);
        zip_int64_t n = 0;
        while ((n = zip_fread(entry, block.data(), zip_uint64_t(block.size()))) > 0) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(n));
            total += zip_uint64_t(n);
        }
        zip_fclose(entry);
        qint64 diskSize = -1;
        quint32 diskCrc = 0;
        // n == 0 means the read stopped at the entry's end, not on an error; the stored CRC is
        // compared only when libzip reports one.
        ok = n == 0 && file_crc(video, &diskSize, &diskCrc) && total == zip_uint64_t(diskSize)
             && (st.valid & ZIP_STAT_SIZE) && st.size == total && quint32(crc) == diskCrc
             && (!(st.valid & ZIP_STAT_CRC) || st.crc == diskCrc);
    }
    zip_close(archive);
    if (!ok) {
        write_log(kError + QStringLiteral("archive :: Failed to read archive : ") + archivePath);
        return -32;
    }
    return 1;
}
