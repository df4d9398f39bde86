/*
 * Runs one live stream on its own thread. run() fetches the URL through a libcurl multi handle in
 * get_stream(), and the write callback passes each chunk to read_stream_data(). That method feeds
 * the multipart recognizer and hands each completed part to handle_part(), which decodes it into a
 * DecodedFrame and pushes it onto a shared queue. After each transfer, stream_parsing_finished()
 * looks at stop, pause, reconnect and error_reply to decide whether to loop, go idle, emit
 * can_delete or ask for a restart. Other threads steer the client through atomic flags and
 * force_libcurl_stop(); config_mutex guards the path and overlay text, and the queue's own mutex
 * guards the frames.
 */
#include "stream/client/ZRStreamParser.h"

#include "app/CurlGlobal.h"
#include "app/Http_singleton.h"
#include "app/Log.h"
#include "media/DecodedFrame.h"
#include "media/DecodedFrameQueue.h"
#include "media/VideoDecoder.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimer>

#include <curl/curl.h>

#include <cmath>

namespace {

// Reads a compact stamp of four year digits, then two digits each for month, day, hour, minute and
// second, then three millisecond digits, and rewrites it with separators. Text that does not parse
// gives an empty string, so the frame then carries an empty timestamp.
QString converted_timestamp(const QByteArray& raw)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(raw), QStringLiteral("yyyyMMddHHmmsszzz"));
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

// Removes every occurrence of "frame/", so a content type such as "frame/h264" becomes the name
// "h264" that is handed to the decoder.
QString without_frame_prefix(QString type)
{
    return type.remove(QStringLiteral("frame/"));
}

// Sleeps in short steps until `done` holds, the client stops, or `limit_ms` passed.
template <typename Done>
void wait_until(const std::atomic<bool>& stop, int limit_ms, Done done)
{
    // Checks every 20 ms. A negative limit has no time bound, so only done or stop can end the
    // wait; the replay wait in stream_parsing_finished relies on this.
    QElapsedTimer t;
    t.start();
    while (!done() && !stop.load() && (limit_ms < 0 || t.elapsed() < limit_ms))
        QThread::msleep(20);
}

} // namespace

// libcurl's C callbacks, with access to the client.
struct ZRStreamParserCurl
{
    // Every chunk reaches read_stream_data before the flags are checked. Returning a count other
    // than n makes libcurl abort with a write error: for n = 0 it returns 1, and for any other n
    // it returns 0.
    static size_t write(char* data, size_t size, size_t nmemb, void* user)
    {
        auto* self = static_cast<ZRStreamParser*>(user);
        const size_t n = size * nmemb;
        self->read_stream_data(data, n);
        if (self->pause.load()) {
            self->info(QStringLiteral("WriteMemoryCallback :: pause thread detected"));
            return n == 0 ? 1 : 0;
        }
        if (self->stream_error.load()) {
            self->info(QStringLiteral("WriteMemoryCallback :: stream error detected"));
            return n == 0 ? 1 : 0;
        }
        return n;
    }
    static size_t header(char* data, size_t size, size_t nmemb, void* user)
    {
        // user is response_headers, set through CURLOPT_HEADERDATA. Every header line libcurl
        // delivers is appended, including the lines of any later response in the same transfer.
        auto* text = static_cast<QByteArray*>(user);
        const size_t n = size * nmemb;
        // A peer cannot grow the header text without bound.
        if (text->size() + static_cast<qint64>(n) > 256 * 1024)
            return 0;
        text->append(data, static_cast<qsizetype>(n));
        return n;
    }
    // libcurl calls this periodically even while no data arrives. A nonzero return aborts the
    // transfer, which is how a stop or stream error ends a silent connection.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<ZRStreamParser*>(user);
        if (self->stop.load()) {
            self->info(QStringLiteral("progress_callback :: stop thread detected"));
            return 1;
        }
        // A stream error ends a transfer that went silent too, not only one that still sends.
        return (self->force_stop.load() || self->stream_error.load()) ? 1 : 0;
    }
};

// The codec rewrite turns a hint such as ".265" into "265" before it reaches the decoder. Both
// timers start here so their first elapsed() readings are meaningful.
ZRStreamParser::ZRStreamParser(QString scheme_, QString host_, QString port_, QString extra_, QString path,
                               bool only_objects_, QString codec_, bool reconnect_, QObject* owner_)
    : QThread(nullptr), owner(owner_), scheme(std::move(scheme_)), host(std::move(host_)), port(std::move(port_)),
      path_and_query(std::move(path)), codec(std::move(codec_)), extra(std::move(extra_)), reconnect(reconnect_)
{
    // Registering the type lets AVPixelFormat values travel through queued signal connections
    // between threads.
    qRegisterMetaType<AVPixelFormat>("AVPixelFormat");
    only_objects = only_objects_;
    codec.replace(QStringLiteral(".264"), QStringLiteral("264")).replace(QStringLiteral(".265"), QStringLiteral("265"));
    window.start();
    last_chunk.start();
    curl_global_once();
}

// Leaves the connection settings empty; get_stream returns -1 until host and path are non-empty.
ZRStreamParser::ZRStreamParser(QObject* owner_) : QThread(nullptr), owner(owner_)
{
    qRegisterMetaType<AVPixelFormat>("AVPixelFormat");
    window.start();
    last_chunk.start();
    curl_global_once();
}

ZRStreamParser::~ZRStreamParser()
{
    // The stop sequence matches threadStop(): flag, wake the curl poll, wake queue waits, then
    // wait up to 5 s before falling back to terminate().
    if (isRunning()) {
        log("ERROR", QStringLiteral("destruction :: still running"));
        // The owner should have waited; never leave a thread running over freed members.
        stop = true;
        force_libcurl_stop();
        if (decoded_queue)
            decoded_queue->wake();
        wait(5000);
        // Every wait of the client ends on stop; a thread still running is wedged outside it,
        // and a running QThread cannot be destroyed.
        if (isRunning()) {
            log("ERROR", QStringLiteral("destruction :: thread did not end, terminated"));
            terminate();
            wait(2000);
        }
    }
    decoder.reset();
    info(QStringLiteral("destruction done"));
}

void ZRStreamParser::log(const char* level, const QString& text) const
{
    write_log(QStringLiteral("[%1] Stream parser [%2] :: %3").arg(QLatin1String(level), QString::fromLatin1(name), text));
}

// Caches pointers into the queue without owning it. A null queue clears both pointers, and
// push_frame then deletes each frame instead of queuing it.
void ZRStreamParser::set_frame_queue(DecodedFrameQueue* queue)
{
    decoded_queue = queue;
    frame_queue = queue ? &queue->frames : nullptr;
    frame_mutex = queue ? &queue->mutex : nullptr;
}

// Holding the shared pointer keeps the queue alive for as long as the cached raw pointers are
// used.
void ZRStreamParser::set_frame_queue(std::shared_ptr<DecodedFrameQueue> queue)
{
    set_frame_queue(queue.get());
    queue_share = std::move(queue);
}

// Read only at the start of each transfer, so a change takes effect at the next get_stream.
void ZRStreamParser::set_proxy(QString h, QString p, bool use)
{
    proxy_host = std::move(h);
    proxy_port = std::move(p);
    use_proxy = use;
}

// The path may be set from another thread while run() reads it at the start of each transfer,
// hence the lock.
void ZRStreamParser::set_url_path(QString p)
{
    QMutexLocker lock(&config_mutex);
    path_and_query = std::move(p);
}

QString ZRStreamParser::get_url_path() const
{
    QMutexLocker lock(&config_mutex);
    return path_and_query;
}

QString ZRStreamParser::get_text_overlay() const
{
    QMutexLocker lock(&config_mutex);
    return text_overlay;
}

// The decoder is created once and kept across runs. It is opened early only when a codec hint
// exists; otherwise handle_part opens it from the first part's content type.
void ZRStreamParser::run()
{
    info(QStringLiteral("start "));
    stop = false;
    if (!decoding_disabled) {
        if (decoder) {
            info(QStringLiteral("start :: decoder already created"));
        } else {
            decoder = std::make_unique<VideoDecoder>();
            decoder->set_video_quality(video_quality);
            if (!codec.isEmpty())
                decoder_open = open_decoder_for(codec);
        }
    }
    can_delete_sent = false;
    stream_error = false;
    pause = false;
    // A reconnect chain runs as a loop, so the stack never deepens.
    bool ran_one = false;
    for (;;) {
        const int result = get_stream();
        if (result < 0) {
            if (!ran_one) {
                log("ERROR", QStringLiteral("start :: failed to get stream"));
                // exchange guarantees a single can_delete even if destroy() or
                // stream_parsing_finished already sent one.
                if (!can_delete_sent.exchange(true)) {
                    info(QStringLiteral("start :: emit can delete"));
                    emit can_delete();
                }
            }
            break;
        }
        ran_one = true;
        // Only a return of 1, the reconnect path, starts another transfer.
        if (stream_parsing_finished() == 0)
            break;
        // One stream error must not abandon every later transfer of the chain.
        stream_error = false;
    }
    if (ran_one)
        pause = false;
}

bool ZRStreamParser::open_decoder_for(const QString& content_type)
{
    const std::string name_ = without_frame_prefix(content_type).toStdString();
    return decoder->open_decoder(name_) || decoder->open_decoder(name_);
}

// Returns -1 without creating any handle while a delete is pending or host or path is empty.
// Otherwise it runs one transfer to its end and returns 1, whatever the transfer's result.
int ZRStreamParser::get_stream()
{
    const QString path = get_url_path();
    info(QStringLiteral("get stream :: ") + path);
    if (delete_after_reply) {
        log("WARN", QStringLiteral("get stream :: could not get new stream, will be deleted"));
        return -1;
    }
    // Once set by the query flag, objects-only mode is never cleared here.
    if (path.contains(QLatin1String("onlyobjframes=1")))
        only_objects = true;
    // Cleared so the first part of this transfer emits "connected" again.
    connected = false;
    response_headers.clear();
    const QByteArray url = scheme.toLatin1() + "://" + host.toLatin1() + ":" + port.toLatin1() + path.toLatin1();
    info(QStringLiteral("get stream :: create url full :: ") + QString::fromLatin1(url));
    if (host.isEmpty() || path.isEmpty()) {
        log("ERROR", QStringLiteral("get stream :: url is empty"));
        return -1;
    }
    // Set to 1 so the loop below is entered. force_stop is cleared so a stop left over from an
    // earlier transfer does not end this one at once.
    running_handles = 1;
    force_stop = false;
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (scheme.contains(QLatin1String("https"))) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
    }
    const QByteArray token_line = "x-auth-token: " + token.toLatin1();
    if (!token.isEmpty()) {
        headers = curl_slist_append(headers, token_line.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
    const QByteArray proxy = scheme.toLatin1() + "://" + proxy_host.toLatin1() + ":" + proxy_port.toLatin1();
    if (use_proxy) {
        info(QStringLiteral("get stream :: create proxy url :: ") + QString::fromLatin1(proxy));
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ZRStreamParserCurl::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ZRStreamParserCurl::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response_headers);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ZRStreamParserCurl::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Connecting may take up to 60 s and the whole transfer has no time limit. A transfer
    // averaging under 1 byte per second for 15 s is aborted, which ends a stalled stream.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 15L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, Http_singleton::instance()->is_dev_build() ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));

    // The multi interface is used so curl_multi_wakeup can interrupt the poll from another thread.
    // The handle is published under wake_mutex so force_libcurl_stop only ever wakes a live
    // handle.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    {
        QMutexLocker lock(&wake_mutex);
        multi_handle = multi;
    }
    info(QStringLiteral("get stream :: get data"));
    // Callbacks run inside curl_multi_perform on this thread. The poll waits up to 1000 ms or
    // until woken, and the loop ends when nothing runs, on a multi error, or on force_stop.
    while (running_handles.load() != 0) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        running_handles = running;
        if (mc == CURLM_OK && running > 0)
            mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            info(QStringLiteral("get stream :: break after mc"));
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE)
                info(QStringLiteral("get stream :: transfer completed :: ") + QString::number(msg->data.result));
        }
        // A forced stop ends the loop here, on the thread that owns the handles.
        if (force_stop.load())
            break;
    }
    if (connected)
        emit send_status_message(QStringLiteral("disconnecting"));
    info(QStringLiteral("get stream :: curl handle cleanup :: ") + QString::number(running_handles.load()));
    {
        // The handle is unpublished under the same mutex before cleanup, so a concurrent
        // force_libcurl_stop never wakes a freed handle.
        QMutexLocker lock(&wake_mutex);
        multi_handle = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return 1;
}

// Runs inside the write callback. Chunks arriving after the loop has reported zero running handles
// are ignored. The byte window restarts every 5.5 s, and an empty chunk costs a 100 ms sleep
// unless the client is stopping.
void ZRStreamParser::read_stream_data(const char* data, size_t size)
{
    if (!data) {
        log("ERROR", QStringLiteral("get stream :: buffer curl is null"));
        return;
    }
    check_error_reply();
    if (running_handles.load() <= 0)
        return;
    last_chunk.restart();
    bytes_since_frame += static_cast<qint64>(size);
    if (window.elapsed() >= 5500) {
        window.restart();
        window_bytes = 0;
    }
    if (size == 0) {
        if (!stop.load())
            QThread::msleep(100);
        return;
    }
    size_t done = 0;
    // feed() returns as soon as a part completes, so each part is handled before the next bytes
    // are fed. A stop or pause drops the rest of the chunk, while the recognizer keeps any partial
    // part across chunks.
    while (done < size && !stop.load() && !pause.load()) {
        const bool was_in_body = recognizer.in_body();
        bool ready = false;
        done += recognizer.feed(data + done, size - done, &ready);
        dropped = recognizer.dropped_parts();
        if (!first_frame_done && !was_in_body && (recognizer.in_body() || ready))
            info(QStringLiteral("read stream :: start to get data for first frame :: ") +
                 QString::number(recognizer.expected_body_size()));
        if (!ready)
            continue;
        MultipartFrameRecognizer::Part part = recognizer.take_part();
        if (!first_frame_done)
            info(QStringLiteral("read stream :: get data for first frame finished :: %1 / %1").arg(part.body.size()));
        // Parts the recognizer tagged "PAUSE" (one data byte, frame size "null") do not count as
        // tagged frames.
        frametag_seen = !part.frame_tag.isEmpty() && !part.frame_tag.contains(QLatin1String("PAUSE"));
        if (!handle_part(part))
            break;
        // The limit is 100 after reset_recognition. Reaching it sets the overlay once and restarts
        // the count, so the text is set again only after as many further failures.
        if (!stop.load() && undecodable >= undecodable_limit) {
            info(QStringLiteral("read stream :: Too Much errors"));
            QMutexLocker lock(&config_mutex);
            text_overlay = QStringLiteral("ERROR :: Corrupted frames");
            undecodable = 0;
        }
    }
}

// One complete part. Returns false when parsing of this chunk must stop.
bool ZRStreamParser::handle_part(MultipartFrameRecognizer::Part& part)
{
    {
        // Once either error text is in place, overlays from parts no longer replace it here.
        QMutexLocker lock(&config_mutex);
        if (text_overlay != QLatin1String("failed to open decoder") &&
            text_overlay != QLatin1String("ERROR :: Corrupted frames"))
            text_overlay = part.text_overlay;
    }
    // Only a finite, plausible rate counts; anything else keeps the last good one.
    bool fps_ok = false;
    // For example "25" gives 25, while "0", "nan" or "5000" fail the test and keep the previous
    // rate.
    const double fps_value = part.fps.trimmed().toDouble(&fps_ok);
    if (fps_ok && std::isfinite(fps_value) && fps_value > 0.0 && fps_value <= 1000.0)
        last_good_fps = fps_value;
    if (buffered_display && !first_frame_done && last_good_fps <= 0.0)
        info(QStringLiteral("first frame without frame rate, default ") + QString::number(kDefaultFps));
    // Emits "connected" once per transfer, because get_stream clears the flag.
    if (!connected.exchange(true))
        emit send_status_message(QStringLiteral("connected"));
    if (decoding_disabled)
        return true;
    // The count covers every byte since the previous part, headers included, clamped to INT_MAX.
    restart_network_fps(static_cast<int>(qMin<qint64>(bytes_since_frame, INT_MAX)), !first_frame_done);
    bytes_since_frame = 0;
    const QString timestamp = converted_timestamp(part.timestamp);

    // Raw download frames keep the body bytes and never touch the decoder.
    const bool raw_frame = download_mode && raw_mode;
    if (!raw_frame) {
        // When the content type names a different codec, a fresh decoder replaces the old one and
        // is opened by the block below.
        if (decoder_open && !part.content_type.isEmpty()) {
            const QString type = without_frame_prefix(part.content_type);
            if (QString::fromStdString(decoder->get_codec_name()) != type) {
                info(QStringLiteral("current decoder codec %1 different from content type %2")
                         .arg(QString::fromStdString(decoder->get_codec_name()), type));
                decoder = std::make_unique<VideoDecoder>();
                decoder->set_video_quality(video_quality);
                decoder_open = false;
            }
        }
        if (!decoder_open) {
            info(QStringLiteral("decoder not open, try with content type ") + part.content_type);
            if (!decoder)
                decoder = std::make_unique<VideoDecoder>();
            decoder_open = open_decoder_for(part.content_type);
            // Setting stop makes the progress callback abort the transfer. Clearing
            // delete_after_reply and pause sends stream_parsing_finished down the plain
            // "disconnected" path.
            if (!decoder_open) {
                log("ERROR", QStringLiteral("decoder failed to open"));
                {
                    QMutexLocker lock(&config_mutex);
                    text_overlay = QStringLiteral("failed to open decoder");
                }
                stop = true;
                delete_after_reply = false;
                pause = false;
                // Nothing of this stream can be read: the owner hears of it rather than
                // waiting for pictures that never come.
                emit error();
                return false;
            }
        }
    }

    const bool queue_mode = buffered_display || download_mode;
    // With a DecodedFrameQueue, the wait releases the mutex and wakes on pushes or wake(); without
    // one, it sleeps 200 ms unlocked. Either way stop is rechecked at least every 200 ms.
    if (download_mode && max_queue_size > 0 && frame_mutex && frame_queue) {
        // Back-pressure: wait while the consumer holds enough, but never past a stop.
        QMutexLocker lock(frame_mutex);
        while (!stop.load() && static_cast<int>(frame_queue->size()) >= max_queue_size) {
            if (decoded_queue)
                decoded_queue->changed.wait(frame_mutex, 200);
            else {
                lock.unlock();
                QThread::msleep(200);
                lock.relock();
            }
        }
    }
    // Ownership passes to the queue in push_frame, which deletes the frame when there is no queue.
    auto* frame = new DecodedFrame();
    if (raw_frame) {
        // The body starts with the LF that ended the header block, so a part with Content-Length
        // 1000 stores 1001 bytes.
        frame->set_frame_data(reinterpret_cast<const uint8_t*>(part.body.constData()), static_cast<int>(part.body.size()));
    } else {
        // Direct mode decodes to BGRA for the display; queue mode keeps the codec's own picture.
        AVFrame* picture = decoder->decode_frame(reinterpret_cast<uint8_t*>(part.body.data()),
                                                 static_cast<int>(part.body.size()), !queue_mode);
        const int w = decoder->get_width();
        const int h = decoder->get_height();
        // A picture with a side of zero or beyond kMaxPictureSide is treated as undecoded; the
        // frame is still pushed, only without a picture.
        if (picture && (w > kMaxPictureSide || h > kMaxPictureSide || w <= 0 || h <= 0))
            picture = nullptr;
        if (picture) {
            frame->set_frame(picture);
            frame->set_width(w);
            frame->set_height(h);
            frame->set_pix_fmt(queue_mode ? decoder->get_pix_fmt() : AV_PIX_FMT_BGRA);
            frame->set_is_keyframe(decoder->get_is_keyframe());
            // The stored size changes on the first frame or whenever a known size changes.
            if (!first_frame_done || (w != last_width && last_width > 0) || (h != last_height && last_height > 0)) {
                last_width = w;
                last_height = h;
                if (!queue_mode && !owner)
                    log("ERROR", QStringLiteral("failed to setup codec size"));
            }
            if (!queue_mode && !owner)
                log("ERROR", QStringLiteral("failed to send decoded frame"));
            // A first picture stamped all zeros also sets up the size of the converted picture.
            if (queue_mode && !first_frame_done && part.timestamp == "00000000000000000") {
                if (owner)
                    decoder->decode_frame(reinterpret_cast<uint8_t*>(part.body.data()),
                                          static_cast<int>(part.body.size()), true);
                else
                    log("ERROR", QStringLiteral("failed to setup codec size"));
            }
            undecodable = 0;
        } else if (!queue_mode) {
            if (part.frame_tag.isEmpty())
                ++undecodable;
            else
                undecodable = 0;
        }
    }
    frame->set_frameid(frame_id);
    frame->set_timestamp(timestamp.toLatin1().constData());
    frame->set_drawoverlay(part.draw_overlay);
    frame->set_fps(last_good_fps > 0.0 ? last_good_fps : (buffered_display ? kDefaultFps : 0.0));
    frame->set_frametag(part.frame_tag);
    frame->filled = true;
    if (!first_frame_done && owner)
        info(QStringLiteral("read stream :: send frame to display :: ") + QString::fromLatin1(part.timestamp));
    push_frame(frame);
    first_frame_done = 1;

    // Ids wrap after 999999 back to 0; reset_recognition restarts them at 1.
    frame_id = frame_id + 1 >= 1000000 ? 0 : frame_id + 1;
    return true;
}

// wakeAll lets the consumer, and the back-pressure wait in handle_part, see the new size.
void ZRStreamParser::push_frame(DecodedFrame* frame)
{
    if (!frame_queue || !frame_mutex) {
        delete frame; // nobody to hand it to
        return;
    }
    QMutexLocker lock(frame_mutex);
    frame_queue->push_back(frame);
    if (decoded_queue)
        decoded_queue->changed.wakeAll();
}

// Called when a pause ends a transfer. The recognizer goes back to looking for a boundary, so the
// next transfer does not continue a half-read part.
void ZRStreamParser::reset_recognition()
{
    recognizer.reset();
    bytes_since_frame = 0;
    frame_id = 1;
    undecodable = 0;
    undecodable_limit = 100;
}

// Scans every header line received so far. The last Content-Type line wins, so a later response
// overrides an earlier one; text/html or text/plain marks an error reply.
void ZRStreamParser::check_error_reply()
{
    if (response_headers.isEmpty())
        return;
    for (const QByteArray& line : response_headers.split('\n')) {
        if (line.toLower().contains("content-type:"))
            error_reply = line.contains("text/html") || line.contains("text/plain");
    }
}

// The checks run in order: reconnect first, then pause, then stop, then stream error. Only the
// reconnect path without a stop returns 1.
int ZRStreamParser::stream_parsing_finished()
{
    info(QStringLiteral("stream parsing finished"));
    // An error reply whose body never arrived is still an error reply.
    check_error_reply();
    const int handles = running_handles.load();
    // A paused client goes idle even when it reconnects: reconnecting would abandon every
    // following transfer at its first chunk for as long as the pause lasts.
    if (reconnect && !stop.load() && !pause.load()) {
        // The marker frame (id -99, timestamp "REPLAY", rate -1) asks the consumer to replay. The
        // thread then waits until replay_pending is cleared, by the consumer or by destroy(), or
        // until stop is set.
        if (buffered_display && frame_queue && frame_mutex) {
            auto* marker = new DecodedFrame();
            marker->set_frameid(-99);
            marker->set_timestamp("REPLAY");
            marker->set_fps(-1.0);
            replay_pending = true;
            push_frame(marker);
            wait_until(stop, -1, [this] { return !replay_pending.load(); });
        } else {
            if (!owner)
                log("ERROR", QStringLiteral("failed to send error"));
            // Without a queue, the next transfer starts after one second, or sooner on a stop.
            wait_until(stop, 1000, [] { return false; });
        }
        return stop.load() ? 0 : 1;
    }
    if (pause.load()) {
        if (stop.load()) {
            emit send_status_message(QStringLiteral("disconnected"));
            return 0;
        }
        info(QStringLiteral("stream parsing finished :: pause active :: running handles :: ") + QString::number(handles));
        // The client goes idle with recognition reset; run() ends because 0 is returned.
        reset_recognition();
        emit send_status_message(QStringLiteral("disconnected"));
        return 0;
    }
    if (stop.load()) {
        info(QStringLiteral("stream parsing finished :: quit :: running handles :: ") + QString::number(handles));
        // A stop without a delete request only reports the disconnect. A delete request either
        // emits can_delete or, after self_delete(), schedules deletion through the event loop of
        // the thread the object belongs to.
        if (!delete_after_reply) {
            emit send_status_message(QStringLiteral("disconnected"));
        } else if (!self_delete_flag) {
            info(QStringLiteral("stream parsing finished :: emit can delete"));
            can_delete_sent = true;
            emit can_delete();
            emit send_status_message(QStringLiteral("disconnected"));
        } else {
            info(QStringLiteral("stream parsing finished :: self delete"));
            deleteLater();
            emit send_status_message(QStringLiteral("disconnected"));
        }
        return 0;
    }
    info(QStringLiteral("stream parsing finished :: Stream Error"));
    info(QStringLiteral("stream parsing finished :: set restart parser :: running handles :: ") + QString::number(handles));
    // With this as the context object, the queued restart is dropped if the object is destroyed
    // first.
    if (error_reply.load())
        // A precise timer: a coarse one may fire up to 5 % early and ask the server again
        // before its three seconds are over.
        QTimer::singleShot(3000, Qt::PreciseTimer, this, [this] { emit set_restart(); });
    else
        emit set_restart();
    emit send_status_message(QStringLiteral("disconnected"));
    return 0;
}

// pause is cleared so stream_parsing_finished takes the stop branch. The curl poll and the queue
// waits are woken so no wait outlasts the stop.
void ZRStreamParser::threadStop(bool delete_after)
{
    stop = true;
    delete_after_reply = delete_after;
    pause = false;
    force_libcurl_stop();
    if (decoded_queue)
        decoded_queue->wake();
}

// Only sets the flag: the next chunk makes the write callback abort the transfer, and
// read_stream_data stops feeding.
void ZRStreamParser::threadPause()
{
    pause = true;
}

// Makes a stop with delete end in deleteLater() instead of can_delete.
void ZRStreamParser::self_delete()
{
    self_delete_flag = true;
}

// Clearing owner and replay_pending releases the replay wait. If a transfer is still running, it
// is forced to end and stream_parsing_finished emits can_delete; otherwise can_delete is emitted
// here.
void ZRStreamParser::destroy()
{
    info(QStringLiteral("Destroy :: running handles :: ") + QString::number(running_handles.load()));
    owner = nullptr;
    replay_pending = false;
    if (!stop.load()) {
        stop = true;
        delete_after_reply = true;
        pause = false;
    }
    if (decoded_queue)
        decoded_queue->wake();
    if (running_handles.load() != 0 && isRunning()) {
        log("WARN", QStringLiteral("Destroy :: reply not finished yet"));
        delete_after_reply = true;
        force_libcurl_stop();
    } else {
        info(QStringLiteral("Destroy :: emit can delete"));
        can_delete_sent = true;
        emit can_delete();
    }
}

// Ends the transfer loop from any thread: the loop itself removes the handles on its thread.
void ZRStreamParser::force_libcurl_stop()
{
    // The flag is set before the wakeup, so the loop sees it as soon as curl_multi_poll returns.
    force_stop = true;
    QMutexLocker lock(&wake_mutex);
    if (multi_handle) {
        info(QStringLiteral("force libcurl stop"));
        curl_multi_wakeup(static_cast<CURLM*>(multi_handle));
    }
}

// Starts a fresh counting window with no bytes.
void ZRStreamParser::calc_network_fps()
{
    window.restart();
    window_bytes = 0;
}

// The first frame opens a new window holding its own bytes; later frames add to it.
// read_stream_data also restarts the window every 5.5 s.
void ZRStreamParser::restart_network_fps(int bytes, bool first)
{
    if (first) {
        window.restart();
        window_bytes = bytes;
    } else {
        window_bytes += bytes;
    }
}
