/*
 * Decodes audio with FFmpeg and plays it through an SDL audio device, either from a network
 * address or from a recorded file whose frames a ZRAudioVideoFileReader loads one at a time into
 * an in-memory buffer. The decode loop runs in the thread's run(), or in the caller of read_stream
 * for multipart HTTP answers, and claim_decode_loop lets only one of them start per player. For
 * file input a 900 ms frame timer calls read_next_audio_frame, which compares the next frame's
 * time stamp with the latest video time, loads the chosen frame into the buffer and sets
 * data_ready. The loop then reads that buffer through custom FFmpeg I/O callbacks while holding
 * buffer_mutex, which also guards the reader, the file name and current_index. Decoded samples are
 * resampled to 16-bit stereo and queued to SDL. stop is set by stop_stream, fail,
 * refused_by_header or the destructor and ends the loop, after which release frees the FFmpeg and
 * SDL state.
 */
#include "media/ff_audio_decoder_sdl_player.h"

#include "app/Log.h"
#include "stream/Http_header_parser.h"
#include "media/ZRAudioVideoFileReader.h"
#include "media/ZRSeekTable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cstdio>

namespace {

const QString kLog = QStringLiteral("Audio Streamdecoder :: ");
const QString kStream = QStringLiteral("1");
// Interval of the frame timer that drives read_next_audio_frame.
constexpr int kFrameTimerMs = 900;
constexpr qint64 kInputTimeoutTicks = 100000000; // 10 s in 100-nanosecond ticks

void info(const QString& text) { write_log(QStringLiteral("[INFO] ") + kLog + text); }
void warn(const QString& text) { write_log(QStringLiteral("[WARN] ") + kLog + text); }
void error(const QString& text) { write_log(QStringLiteral("[ERROR] ") + kLog + text); }

// A time stamp "yyyyMMddHHmmsszzz" (or "yyyyMMddHHmmss") in wall-clock milliseconds.
bool stamp_ms(const QString& text, qint64* ms)
{
    // Tries parse_stamp first and falls back to parse_seconds_stamp; false means neither form
    // parsed.
    return ZRSeekTable::parse_stamp(text, ms) || ZRSeekTable::parse_seconds_stamp(text, ms);
}

} // namespace

// Holds the codec, the two frames, the resampler and their channel layouts for one run of
// open_and_play. open_and_play deletes the previous one before making a new one, and release
// deletes it at the end; the destructor frees every member, so a context left half set up by an
// early return is freed the same way.
struct ff_audio_decoder_sdl_player::DecoderContext
{
    SwrContext* resampler = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* converted = nullptr;
    // Layouts handed to the resampler: in_layout is the default layout for the input's channel
    // count and out_layout is stereo, both set in open_and_play.
    AVChannelLayout in_layout{};
    AVChannelLayout out_layout{};
    // Rate for both the resampler output and the SDL device; open_and_play keeps 48000 for file
    // input and uses the input's own rate for a stream.
    int out_rate = 48000;

    ~DecoderContext()
    {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        av_frame_free(&decoded);
        av_frame_free(&converted);
        av_channel_layout_uninit(&in_layout);
        av_channel_layout_uninit(&out_layout);
    }
};

// These three are static, so every player instance shares them: activity or bytes from one player
// count for all, and a timeout flagged by one is seen by each decode loop until that loop clears
// the flag.
std::atomic<qint64> ff_audio_decoder_sdl_player::last_activity{0};
std::atomic<qint64> ff_audio_decoder_sdl_player::byte_counter{0};
std::atomic<bool> ff_audio_decoder_sdl_player::interrupted{false};

ff_audio_decoder_sdl_player::ff_audio_decoder_sdl_player(QString file, QString address, Http_header_parser* h)
    : header(h), audio_file(std::move(file)), stream_address(std::move(address))
{
    // The FFmpeg I/O callbacks get this stream as their opaque pointer and read through its
    // device, whose buffer rebind_reader later points at the reader's frame buffer.
    data_stream.setDevice(&data_device);
    // stop_timer is also emitted from the decoding thread; with the default connection such an
    // emission is queued to the thread this object lives in, so the bandwidth timer is stopped and
    // deleted there.
    connect(this, &ff_audio_decoder_sdl_player::stop_timer, this, &ff_audio_decoder_sdl_player::stop_and_delete_timer);
}

ff_audio_decoder_sdl_player::~ff_audio_decoder_sdl_player()
{
    // stop ends the decode loop, cuts drain_device short and makes interrupt_callback abort a
    // blocked read, so wait() can return once run() ends.
    stop = true;
    wait();
    delete frame_timer;
    delete bandwidth_timer;
    // The stream is detached and the device closed before the reader is deleted, because the
    // device's buffer belongs to the reader.
    data_stream.setDevice(nullptr);
    data_device.close();
    delete file_reader;
}

qint64 ff_audio_decoder_sdl_player::now_ticks()
{
    // Milliseconds times 10000 give 100-nanosecond ticks at millisecond resolution: 1 ms is 10000
    // ticks, 10 s is 100,000,000.
    return QDateTime::currentMSecsSinceEpoch() * 10000;
}

bool ff_audio_decoder_sdl_player::is_frame_timer_running() const
{
    return frame_timer && frame_timer->isActive();
}

// ---------------------------------------------------------------------------------------------
// Owner's side: binding, positioning and the frame timer

void ff_audio_decoder_sdl_player::rebind_reader(const QString& path)
{
    // Builds the new reader and rebinds data_device to its buffer before deleting the old reader,
    // so the device never refers to a freed buffer. Callers hold buffer_mutex because the decode
    // loop reads that buffer.
    auto* reader = new ZRAudioVideoFileReader({QFileInfo(path)}, kStream);
    reader->buffer_mode = true;
    reader->read_seek_file({QFileInfo(path)}, kStream, QString(), QString(), false);
    data_device.close();
    // QBuffer::setBuffer does nothing on an open device, hence the close on the line before.
    data_device.setBuffer(&reader->buffer);
    data_device.open(QIODevice::ReadWrite);
    delete file_reader;
    file_reader = reader;
}

int ff_audio_decoder_sdl_player::index_for_time(const QString& time) const
{
    if (!file_reader)
        return -1;
    // An exact match wins; a time that matches no frame and does not parse either is returned as
    // the reader's negative result.
    const int found = file_reader->get_frame_index_for_timestamp(time);
    qint64 wanted = 0;
    if (found >= 0 || !stamp_ms(time, &wanted))
        return found;
    // Otherwise the first frame at or after the wanted time is chosen: with frames at 10:00:00.000
    // and 10:00:01.000, a wanted 10:00:00.500 gives index 1.
    const int count = file_reader->get_frame_count();
    for (int i = 0; i < count; ++i) {
        qint64 at = 0;
        if (ZRSeekTable::parse_stamp(file_reader->get_frame(i).get_timestamp(), &at) && at >= wanted)
            return i;
    }
    // A time later than every frame yields count, one past the end, which read_next_audio_frame
    // treats as finished; qMax turns a negative count into 0.
    return qMax(count, 0);
}

bool ff_audio_decoder_sdl_player::load_frame(int index)
{
    // Reads frame index into the reader's buffer; without a reader nothing is read and the result
    // is false.
    const bool ok = file_reader && file_reader->read_frame(false, index, kStream);
    // Rewinding on success and failure alike makes the next FFmpeg read start at the beginning of
    // the buffer.
    data_device.seek(0);
    if (ok)
        last_activity = now_ticks();
    return ok;
}

QString ff_audio_decoder_sdl_player::frame_stamp(int index) const
{
    // The empty string stands for no reader or an index outside 0..count-1; read_next_audio_frame
    // relies on it.
    if (!file_reader || index < 0 || index >= file_reader->get_frame_count())
        return QString();
    return file_reader->get_frame(index).get_timestamp();
}

void ff_audio_decoder_sdl_player::change_audio_file(QString path)
{
    info(QStringLiteral("change zraudio file :: ") + path);
    // Cleared so create_frame_timer may start the timer again; nothing else here clears it.
    framereader_stopped = false;
    // Cleared before the lock is taken so timer ticks return early while the reader is swapped.
    seek_ready = false;
    QMutexLocker lock(&buffer_mutex);
    audio_file = path;
    rebind_reader(path);
    current_index = 0;
    seek_ready = true;
}

void ff_audio_decoder_sdl_player::create_frame_timer(const char* where)
{
    if (!frame_timer) {
        frame_timer = new QTimer();
        connect(frame_timer, &QTimer::timeout, this, &ff_audio_decoder_sdl_player::read_next_audio_frame);
    }
    // A stopped frame reader keeps its timer idle; the timer object is still created.
    if (!framereader_stopped) {
        info(QLatin1String(where) + QStringLiteral(" :: audio_framerate->start @ ")
             + (qstrcmp(where, "set_new_timestamp") == 0 ? QStringLiteral("1019") : QStringLiteral("981")));
        frame_timer->start(kFrameTimerMs);
    }
}

void ff_audio_decoder_sdl_player::set_new_timestamp(QString audio_time, QString video_time)
{
    // The timer is stopped first so no tick moves current_index while it is being set; without a
    // reader it stays stopped.
    if (frame_timer && frame_timer->isActive())
        frame_timer->stop();
    info(QStringLiteral("set audio timestamp :: ") + audio_time + QStringLiteral(" :: video timestamp :: ") + video_time);
    {
        QMutexLocker lock(&buffer_mutex);
        if (!file_reader) {
            warn(QStringLiteral("set new timestamp :: file reader not init"));
            return;
        }
        video_timestamp = video_time;
        audio_timestamp = audio_time;
        // index is negative when the time neither matches nor parses; read_next_audio_frame
        // answers that by calling this method again with the stored times.
        const int index = index_for_time(audio_time);
        current_index = index;
        data_ready = load_frame(index);
    }
    // Restarted outside the lock, since the timer's slot takes buffer_mutex itself.
    create_frame_timer("set_new_timestamp");
}

void ff_audio_decoder_sdl_player::get_video_frame_timestamp(QString time)
{
    if (framereader_stopped)
        return;
    qint64 ms = 0;
    // Only the millisecond form is accepted here, unlike stamp_ms.
    if (!ZRSeekTable::parse_stamp(time, &ms))
        return; // not a frame time: nothing to follow
    const QString t = time;
    bool positioned = false;
    {
        QMutexLocker lock(&buffer_mutex);
        // When current_index is -1 the first valid video time seeks the audio to it and starts the
        // timer; later calls only record the time for read_next_audio_frame to compare with.
        if (current_index == -1) {
            video_timestamp = t;
            info(QStringLiteral("read audio at timestamp ") + t);
            if (!file_reader) {
                warn(QStringLiteral("get video frame timestamp :: file reader not init"));
                return;
            }
            const int index = index_for_time(t);
            current_index = index;
            data_ready = load_frame(index);
            positioned = true;
        }
        if (video_timestamp != t)
            video_timestamp = t;
    }
    if (positioned)
        create_frame_timer("get_video_frame_timestamp");
}

void ff_audio_decoder_sdl_player::read_next_audio_frame()
{
    // change_audio_file clears seek_ready while it swaps the reader.
    if (!seek_ready) {
        warn(QStringLiteral("read next audio frame :: zrseek is changing."));
        return;
    }
    bool finished = false, reinit = false, played = false;
    int played_index = -1;
    QString played_stamp;
    {
        QMutexLocker lock(&buffer_mutex);
        const int index = current_index;
        // Without a reader count is -1, so every index, -1 included, counts as past the end.
        const int count = file_reader ? file_reader->get_frame_count() : -1;
        if (index >= count) {
            warn(QStringLiteral("read next audio frame :: index out of bounds"));
            finished = true;
        } else {
            const QString f_text = frame_stamp(index);
            // An empty stamp leaves current_index where it is.
            if (f_text.isEmpty()) {
                warn(QStringLiteral("read next audio frame :: timestamp at index [") + QString::number(index)
                     + QStringLiteral("] is null."));
                if (index < 0) {
                    info(QStringLiteral("read next audio frame :: index is negative, try to re-init"));
                    reinit = true;
                }
            } else {
                // f is the frame's time, a the last played time and v the video time, all in
                // milliseconds; d = v - f is how far the video is ahead of the sound, negative
                // when the sound is ahead.
                qint64 f = 0, a = 0, v = 0;
                ZRSeekTable::parse_stamp(f_text, &f);
                const bool have_last = stamp_ms(last_played_timestamp, &a);
                // Without a video time the sound plays in its own order.
                const qint64 d = stamp_ms(video_timestamp, &v) ? v - f : 0;
                // (f - a) / 1000 uses integer division, so the gap must be at least 2000 ms: 1999
                // gives 1, 2000 gives 2. Returning here skips the index update, so the same frame
                // is checked again on the next tick.
                if (have_last && (f - a) / 1000 > 1 && d < -1000)
                    return; // after a gap the sound waits for the video
                int next = index;
                if (!waiting_for_video) {
                    // Sound more than 3 s ahead, e.g. frame 10:00:05.000 against video
                    // 10:00:01.000 gives d = -4000: next = index - 1 keeps current_index at index
                    // and the wait begins.
                    if (d < -3000) {
                        next = index - 1;
                        waiting_for_video = true;
                    } else if (d > 3000) {
                        info(QStringLiteral("read next audio frame :: too much variation"));
                        info(QStringLiteral("read next audio frame :: audio frame at current index       ") + f_text);
                        info(QStringLiteral("read next audio frame :: current video frame timestamp      ")
                             + video_timestamp);
                        next = index_for_time(video_timestamp);
                        data_ready = load_frame(next);
                        last_played_timestamp = frame_stamp(next);
                    } else {
                        data_ready = load_frame(index);
                        last_played_timestamp = f_text;
                        played = true;
                        played_index = index;
                        played_stamp = f_text;
                    }
                } else if (d > -500) {
                    // Pictures that jumped past the sound (a gap in the video) end the wait as
                    // well: the next tick plays or re-seeks instead of waiting for ever.
                    waiting_for_video = false;
                }
                // While waiting no frame is loaded, yet next equals index, so current_index still
                // moves on by one each tick.
                current_index = next + 1;
            }
        }
    }
    // Signals and set_new_timestamp come after the lock is released; set_new_timestamp takes
    // buffer_mutex itself.
    if (finished) {
        emit send_parsing_finished();
    } else if (reinit) {
        set_new_timestamp(audio_timestamp, video_timestamp);
    } else if (played) {
        emit send_slidervalue(played_index, played_stamp);
        emit send_settime(ZRSeekTable::time_of_day(played_stamp));
    }
}

void ff_audio_decoder_sdl_player::set_start_framereader_timer()
{
    // Restarts an existing idle timer only; unlike create_frame_timer it neither creates one nor
    // checks framereader_stopped.
    if (frame_timer && !frame_timer->isActive()) {
        info(QStringLiteral("set_start_framereader_timer :: audio_framerate->start @ 1036"));
        frame_timer->start(kFrameTimerMs);
    }
}

void ff_audio_decoder_sdl_player::set_stop_framereader_timer()
{
    info(QStringLiteral("stop frame reader"));
    // Only the flag is set: a running timer keeps ticking, while later starts through
    // create_frame_timer and later video times are refused.
    framereader_stopped = true;
}

void ff_audio_decoder_sdl_player::stop_stream()
{
    // The queued stop_timer deletes the bandwidth timer in this object's thread; stop then ends
    // the decode loop.
    emit stop_timer();
    emit send_message(QStringLiteral("WHITE"), QStringLiteral("Audio stream closing."));
    stop = true;
    if (frame_timer && frame_timer->isActive())
        frame_timer->stop();
}

void ff_audio_decoder_sdl_player::begin_stream()
{
    // Made once and fired every 5 s, the divisor used in calculate_bandwidth.
    if (!bandwidth_timer) {
        bandwidth_timer = new QTimer();
        connect(bandwidth_timer, &QTimer::timeout, this, &ff_audio_decoder_sdl_player::calculate_bandwidth);
        bandwidth_timer->start(5000);
    }
    start(QThread::InheritPriority);
}

void ff_audio_decoder_sdl_player::calculate_bandwidth()
{
    counting_bytes = false;
    // Counter over 5 s, divided by 5 and times 8: 5120 counted gives 1024 * 8 = 8192, which is at
    // least 1024 and below 1048576, so 8192 >> 10 = 8 and the text reads 8 kB/s.
    const qint64 value = (byte_counter.load() / 5) * 8;
    QString rate;
    if (value < 1024)
        rate = QStringLiteral("%1 %2/s").arg(value).arg(tr("bytes"));
    else if (value >= 1048576)
        rate = QStringLiteral("%1 %2/s").arg(value >> 20).arg(tr("MB"));
    else
        rate = QStringLiteral("%1 %2/s").arg(value >> 10).arg(tr("kB"));
    emit send_message(QStringLiteral("GREEN"), QStringLiteral("Audio playing : ") + rate);
    byte_counter = 0;
    counting_bytes = true;
}

void ff_audio_decoder_sdl_player::stop_and_delete_timer()
{
    info(QStringLiteral("stop_and_delete_timer"));
    // The pointer is cleared after deleting, so repeated stop_timer signals do nothing more.
    if (bandwidth_timer) {
        bandwidth_timer->stop();
        delete bandwidth_timer;
        bandwidth_timer = nullptr;
    }
}

void ff_audio_decoder_sdl_player::read_stream(char* buffer_curl, int array_size)
{
    // Every chunk's size is counted, even with a null buffer.
    counting_bytes = true;
    if (!buffer_curl)
        write_log(QStringLiteral("[ERROR] Audio Streamdecode :: get stream :: buffer curl is null"));
    if (counting_bytes)
        byte_counter += array_size;
    // Only multipart answers start decoding from here; the chunk's bytes are not passed on, since
    // open_and_play opens its own input.
    if (!header || !header->is_multipart())
        return;
    // Later chunks of the same answer are only counted: one decode loop per player, and a
    // stopped player stays stopped.
    if (!claim_decode_loop())
        return;
    // open_and_play runs in the caller's thread and returns only when its loop ends; a refused
    // header opens nothing, so release is skipped.
    if (!refused_by_header()) {
        open_and_play(true);
        release();
    }
}

bool ff_audio_decoder_sdl_player::claim_decode_loop()
{
    // stop is checked before started is exchanged, so a stopped player never marks itself started.
    // The first caller sees false from exchange and wins; every later caller loses, and since
    // nothing here clears started, a player decodes once.
    return !stop.load() && !started.exchange(true);
}

// ---------------------------------------------------------------------------------------------
// Decoding side

void ff_audio_decoder_sdl_player::run()
{
    // run() and read_stream compete for the one decode loop; the loser returns at once.
    if (!claim_decode_loop())
        return;
    bool stream;
    {
        QMutexLocker lock(&buffer_mutex);
        // An empty file name means the input is the stream address.
        stream = audio_file.isEmpty();
    }
    // A stream whose header record names a multipart stream of another kind is refused before
    // anything is opened.
    if (stream && refused_by_header())
        return;
    open_and_play(stream);
    release();
}

bool ff_audio_decoder_sdl_player::refused_by_header()
{
    // No header or a single-part answer is never refused.
    if (!header || !header->is_multipart())
        return false;
    const QString type = header->get_content_type();
    if (type == QLatin1String("audio/aac") || type == QLatin1String("audio/mpeg"))
        return false;
    info(QStringLiteral("DO MULTIPART STREAMING + ") + stream_address);
    // Setting stop makes claim_decode_loop fail from now on and ends any loop already running.
    stop = true;
    emit send_message(QStringLiteral("RED"), QStringLiteral("Audio stream error : Format too old."));
    emit stop_timer();
    return true;
}

void ff_audio_decoder_sdl_player::fail(const QString& text)
{
    // An input aborted because the owner closed the stream is no error; nor is a second
    // failure of a loop that already ended.
    if (stop.exchange(true))
        return;
    // Only the first failure reports: the message goes out and the bandwidth timer is deleted
    // through stop_timer.
    emit send_message(QStringLiteral("RED"), text);
    emit stop_timer();
}

int ff_audio_decoder_sdl_player::read_packet(void* opaque, uint8_t* buffer, int size)
{
    // opaque is the data_stream given to avio_alloc_context; bytes come from its device, the
    // buffer holding one loaded frame.
    auto* stream = static_cast<QDataStream*>(opaque);
    QIODevice* device = stream->device();
    const qint64 got = device ? device->read(reinterpret_cast<char*>(buffer), size) : -1;
    // Zero bytes or a read error become AVERROR_EOF, so the end of the frame looks like the end of
    // input; decode_and_play clears eof_reached before the next frame.
    return got > 0 ? int(got) : AVERROR_EOF;
}

int64_t ff_audio_decoder_sdl_player::seek_packet(void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<QDataStream*>(opaque);
    QIODevice* device = stream->device();
    if (!device)
        return -1;
    // AVSEEK_FORCE is masked off so a forced absolute seek is handled like a plain one; the new
    // position is returned.
    if ((whence & ~AVSEEK_FORCE) == SEEK_SET) {
        const bool ok = device->seek(offset);
        info(QStringLiteral("SeekFunc :: SET ") + QString::number(ok ? 1 : 0));
        return ok ? device->pos() : -1;
    }
    // AVSEEK_SIZE only asks for the buffer's total size, without moving.
    if (whence & AVSEEK_SIZE) {
        info(QStringLiteral("SeekFunc :: SIZE ") + QString::number(device->size()));
        return device->size();
    }
    // Relative and end-based seeks are answered with 0 and do not move the device.
    return 0;
}

int ff_audio_decoder_sdl_player::interrupt_callback(void* opaque)
{
    // A stopped player does not wait for a silent input to time out.
    if (opaque && static_cast<ff_audio_decoder_sdl_player*>(opaque)->stop.load())
        return 1;
    // last_activity is renewed by load_frame and by each audio packet read. Example: 12 s without
    // either gives 120,000,000 ticks, over the limit, so the call is aborted and the log shows
    // 12000 ms.
    const qint64 elapsed = now_ticks() - last_activity.load();
    if (elapsed > kInputTimeoutTicks) {
        info(QStringLiteral("timeout read frame ") + QString::number(elapsed / 10000));
        // interrupted makes decode_and_play leave its read loop and report the input as ended.
        interrupted = true;
        return 1;
    }
    return 0;
}

void ff_audio_decoder_sdl_player::open_and_play(bool stream)
{
    // Set again so a direct call from read_stream also blocks later claims.
    started = true;
    data_ready = true;
    QString input;
    QString file;
    {
        QMutexLocker lock(&buffer_mutex);
        file = audio_file;
    }
    // custom_input depends only on the file name, while the stream argument chooses open options
    // and the output rate.
    custom_input = !file.isEmpty();
    input = custom_input ? QStringLiteral("STREAM") : stream_address;
    info(QStringLiteral("DO DIRECT STREAMING ::  ") + input);

    delete decoder;
    decoder = new DecoderContext();
    // Gives opening the full 10 s before interrupt_callback gives up.
    last_activity = now_ticks();

    AVDictionary* options = nullptr;
    // Options aim at low delay and a short probe of 10000 bytes. avformat_open_input leaves the
    // options it did not use in the dictionary, which is then passed on to avcodec_open2.
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "flags", "low_delay", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    av_dict_set(&options, "probesize", "10000", 0);
    if (stream)
        av_dict_set(&options, "reset_timestamps", "1", 0);
    else
        av_dict_set(&options, "avioflags", "direct", 0);
    // Frees the dictionary on every return, the early error returns included.
    struct DictFree { AVDictionary** d; ~DictFree() { av_dict_free(d); } } free_options{&options};

    format_context = avformat_alloc_context();
    if (!format_context) {
        fail(QStringLiteral("Audio stream error : Could not open stream."));
        return;
    }
    // Installed before opening so avformat_open_input and every later read can be aborted by stop
    // or the timeout.
    format_context->interrupt_callback.callback = &ff_audio_decoder_sdl_player::interrupt_callback;
    format_context->interrupt_callback.opaque = this;

    const AVInputFormat* forced_format = nullptr;
    if (custom_input) {
        info(QStringLiteral("check for audio :: create filereader"));
        QMutexLocker lock(&buffer_mutex);
        rebind_reader(file);
        const int count = file_reader->get_frame_count();
        // Frames are tried in order until one loads, so probing starts from frame data.
        for (int i = 0; i < count; ++i)
            if (load_frame(i))
                break;
        // The seek table names the codec; a lone packet is too little for probing to be sure.
        if (count > 0 && file_reader->get_frame(0).get_codec().compare(QLatin1String("aac"), Qt::CaseInsensitive) == 0)
            forced_format = av_find_input_format("aac");
        seek_ready = true;
        // 64 bytes beyond io_buffer_size are allocated, but only io_buffer_size is handed to avio.
        auto* io_buffer = static_cast<unsigned char*>(av_malloc(size_t(io_buffer_size) + 64));
        // Read-only custom I/O (write flag 0, no write callback) over data_stream, using the read
        // and seek callbacks above.
        io_context = io_buffer ? avio_alloc_context(io_buffer, io_buffer_size, 0, &data_stream,
                                                    &ff_audio_decoder_sdl_player::read_packet, nullptr,
                                                    &ff_audio_decoder_sdl_player::seek_packet)
                               : nullptr;
        // This failure is only logged; release, which both callers run afterwards, frees
        // format_context.
        if (!io_context) {
            av_free(io_buffer);
            info(QStringLiteral("avio_alloc_context() failed."));
            return;
        }
        format_context->pb = io_context;
        // With AVFMT_FLAG_CUSTOM_IO, closing the input leaves pb alone, so release frees
        // io_context and its buffer itself.
        format_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    info(QStringLiteral("open input ") + input);
    int rc;
    {
        // QMutexLocker does nothing with a null mutex, so only a file input locks: probing then
        // reads the shared frame buffer.
        QMutexLocker lock(custom_input ? &buffer_mutex : nullptr);
        rc = avformat_open_input(&format_context, custom_input ? "STREAM" : input.toUtf8().constData(), forced_format,
                                 &options);
    }
    // On failure avformat_open_input has already freed the context and set format_context to null.
    if (rc < 0) {
        error(QStringLiteral("Could not open ") + input + QStringLiteral(" // error ") + QString::number(rc));
        fail(QStringLiteral("Audio stream error : Could not open stream."));
        return;
    }
    info(QStringLiteral("find stream info"));
    {
        QMutexLocker lock(custom_input ? &buffer_mutex : nullptr);
        rc = avformat_find_stream_info(format_context, nullptr);
    }
    if (rc < 0) {
        error(QStringLiteral("Could not retrieve stream info from ") + input);
        fail(QStringLiteral("Audio stream error : Could not retrieve stream info."));
        return;
    }
    av_dump_format(format_context, 0, input.toUtf8().constData(), 0);
    info(QStringLiteral("streams ") + QString::number(format_context->nb_streams));
    audio_stream_index = -1;
    // The first audio stream is the one decoded; packets of other streams are skipped in
    // decode_and_play.
    for (unsigned i = 0; i < format_context->nb_streams; ++i) {
        if (format_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio_stream_index = int(i);
            break;
        }
    }
    info(QStringLiteral("stream index ") + QString::number(audio_stream_index));
    if (audio_stream_index < 0) {
        error(QStringLiteral("Could not retrieve audio stream from ") + input);
        fail(QStringLiteral("Audio stream error : Could not retrieve audio stream."));
        return;
    }
    const AVCodecParameters* parameters = format_context->streams[audio_stream_index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        error(QStringLiteral("Failed to open codec id ") + QString::number(parameters->codec_id) + QStringLiteral(" in ")
              + input);
        fail(QStringLiteral("Audio stream error : Failed to open codec."));
        return;
    }
    decoder->codec = avcodec_alloc_context3(codec);
    if (!decoder->codec) {
        error(QStringLiteral("Failed to allocate context in ") + input);
        fail(QStringLiteral("Audio stream error : Failed to allocate context."));
        return;
    }
    if (avcodec_parameters_to_context(decoder->codec, parameters) < 0) {
        error(QStringLiteral("Failed to set parameters in ") + input);
        fail(QStringLiteral("Audio stream error : Failed to to set parameters."));
        return;
    }
    if (avcodec_open2(decoder->codec, codec, &options) < 0) {
        error(QStringLiteral("Failed to open decoder for stream ") + QString::number(audio_stream_index)
              + QStringLiteral(" in ") + input);
        fail(QStringLiteral("Audio stream error : Failed to open decoder for stream."));
        return;
    }
    decoder->decoded = av_frame_alloc();
    if (!decoder->decoded) {
        error(QStringLiteral("Error allocating the decode frame"));
        fail(QStringLiteral("Audio stream error :  Error allocating the decode frame."));
        return;
    }
    decoder->converted = av_frame_alloc();
    if (!decoder->converted) {
        error(QStringLiteral("Error allocating the transcode frame"));
        fail(QStringLiteral("Audio stream error :  Error allocating the transcode frame."));
        return;
    }

    AVCodecContext* ctx = decoder->codec;
    // A decoder that reports no rate or no channels is assumed to give 8000 Hz mono.
    if (ctx->sample_rate == 0)
        ctx->sample_rate = 8000;
    if (ctx->ch_layout.nb_channels == 0) {
        av_channel_layout_uninit(&ctx->ch_layout);
        av_channel_layout_default(&ctx->ch_layout, 1);
    }
    // Whatever order the stream declares (none, mono, 5.1), the resampler is told the standard
    // layout of its channel count and mixes it down to stereo.
    av_channel_layout_default(&decoder->in_layout, ctx->ch_layout.nb_channels);
    av_channel_layout_default(&decoder->out_layout, 2);
    // File input is resampled to 48000 Hz; a stream keeps its own rate, so a 44100 Hz stream plays
    // at 44100 and only layout and sample format change.
    decoder->out_rate = 48000;
    if (stream) {
        decoder->out_rate = ctx->sample_rate;
        info(QStringLiteral("Define specific out formats for MPEG"));
    }
    char layout_text[128] = {};
    av_channel_layout_describe(&decoder->in_layout, layout_text, sizeof layout_text);
    info(QStringLiteral("in_channel_layout ") + QString::fromLatin1(layout_text));
    info(QStringLiteral("in sample rate ") + QString::number(ctx->sample_rate));
    info(QStringLiteral("in_channels ") + QString::number(ctx->ch_layout.nb_channels));

    // An unknown sample format is assumed to be planar float.
    const AVSampleFormat in_format = ctx->sample_fmt == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_FLTP : ctx->sample_fmt;
    // Output is interleaved signed 16-bit stereo, 4 bytes per sample frame, the form queued to
    // SDL.
    if (swr_alloc_set_opts2(&decoder->resampler, &decoder->out_layout, AV_SAMPLE_FMT_S16, decoder->out_rate,
                            &decoder->in_layout, in_format, ctx->sample_rate, 0, nullptr) < 0
        || swr_init(decoder->resampler) < 0) {
        error(QStringLiteral("ERROR OPEN RESAMPLE"));
        fail(QStringLiteral("Audio stream error :  Error open resampler."));
        return;
    }

    // With no callback the device is fed through SDL_QueueAudio; allowed changes 0 lets SDL
    // convert to this spec when the hardware differs.
    SDL_AudioSpec wanted{};
    wanted.freq = decoder->out_rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = nullptr;
    SDL_AudioSpec obtained{};
    // sdl_initialised records a successful init so release quits the subsystem only once.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        sdl_initialised = true;
        info(QStringLiteral("List audio devices"));
        const int devices = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < devices; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            info(QStringLiteral("Audio device ") + QString::number(i) + QStringLiteral(" : ")
                 + QString::fromUtf8(name ? name : ""));
        }
        // nullptr asks for the default output device; the listing above is only logged.
        device_id = int(SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0));
    }
    if (device_id <= 0) {
        device_id = 0;
        error(QStringLiteral("Open device :: ") + QString::fromUtf8(SDL_GetError()));
        fail(QStringLiteral("Audio stream error :  Open device"));
        return;
    }
    info(QStringLiteral("Device open :: ") + QString::number(device_id));
    device_open = true;
    // SDL opens devices paused; 0 unpauses so queued audio plays at once.
    SDL_PauseAudioDevice(SDL_AudioDeviceID(device_id), 0);
    last_activity = now_ticks();
    if (custom_input) {
        info(QStringLiteral("Init done. Flush audio data"));
        // decode_and_play drops the first decoded frame of a file input.
        flush_first_frame = true;
    }

    bool ended = false;
    // Polls every 100 ms. A file input decodes only after a timer tick has loaded a frame and set
    // data_ready, and never ends by itself; a network input decodes until it ends or times out.
    while (!stop && !ended) {
        if (data_ready)
            ended = decode_and_play();
        if (!stop && !ended)
            msleep(100);
    }
    // Only an input that ended by itself is drained; a stop skips it.
    if (ended)
        drain_device();
}

void ff_audio_decoder_sdl_player::drain_device()
{
    // A stream that ended by itself is heard to its end: closing the device would drop what is
    // still queued (the input is read much faster than it plays). A stop cuts it short.
    const auto device = SDL_AudioDeviceID(device_id);
    // 4 bytes per sample frame (2 channels of 16 bits): at 48000 Hz that is 192000 bytes a second,
    // so 384000 bytes queued give 2000 ms plus a 2000 ms margin before the deadline.
    const qint64 bytes_per_second = qint64(decoder->out_rate) * 4;
    const qint64 queued = SDL_GetQueuedAudioSize(device);
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + queued * 1000 / bytes_per_second + 2000;
    while (!stop && SDL_GetQueuedAudioSize(device) > 0 && QDateTime::currentMSecsSinceEpoch() < deadline)
        msleep(20);
}

bool ff_audio_decoder_sdl_player::decode_and_play()
{
    // interrupted is static and may still be set from an earlier timeout, so each call starts by
    // clearing it.
    interrupted = false;
    // The owner's tick refills the buffer only while no packet is being read from it.
    QMutexLocker lock(custom_input ? &buffer_mutex : nullptr);
    // read_packet answered AVERROR_EOF at the end of the previous frame; clearing the flag lets
    // reading go on.
    if (custom_input && format_context->pb)
        format_context->pb->eof_reached = 0; // the buffer holds a new frame
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        fail(QStringLiteral("Audio stream error :  Error decode frame."));
        return true;
    }
    struct PacketFree { AVPacket** p; ~PacketFree() { av_packet_free(p); } } free_packet{&packet};
    AVCodecContext* ctx = decoder->codec;
    bool input_ended = false;
    while (!stop && !interrupted) {
        // Any read error ends the loop: the end of a frame buffer, the end of a stream or an abort
        // by interrupt_callback.
        if (av_read_frame(format_context, packet) < 0) {
            input_ended = true;
            break;
        }
        if (packet->stream_index != audio_stream_index) {
            av_packet_unref(packet);
            continue;
        }
        // Each audio packet renews the timeout and adds its size to the bandwidth count.
        last_activity = now_ticks();
        byte_counter += packet->size;
        const int sent = avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        if (sent < 0) {
            error(QStringLiteral("decode and play data :: Error submitting the packet to the decoder"));
            fail(QStringLiteral("Audio stream error :  Error decode frame."));
            return true;
        }
        // Drains every frame the packet produced; EAGAIN on the first pass means the packet
        // yielded none yet, which is logged, while a later EAGAIN is the normal end.
        for (bool first = true;; first = false) {
            const int rc = avcodec_receive_frame(ctx, decoder->decoded);
            if (rc == AVERROR(EAGAIN)) {
                if (first)
                    error(QStringLiteral("decode and play data :: ret == AVERROR(EAGAIN)"));
                break;
            }
            if (rc == AVERROR_EOF) {
                error(QStringLiteral("decode and play data :: ret == AVERROR(AVERROR_EOF)"));
                break;
            }
            if (rc < 0) {
                error(QStringLiteral("decode and play data :: Error during decoding"));
                fail(QStringLiteral("Audio stream error :  Error decode frame."));
                return true;
            }
            AVFrame* in = decoder->decoded;
            // The first decoded frame after a file input is opened is dropped, once.
            if (flush_first_frame) {
                flush_first_frame = false;
                av_frame_unref(in);
                continue;
            }
            // Missing rate or layout are filled in from the codec so the resampler can compare the
            // frame with its configuration; a count with unspecified order gets the default layout
            // for that count, as in_layout did in open_and_play.
            if (in->sample_rate <= 0)
                in->sample_rate = ctx->sample_rate;
            if (in->ch_layout.order != AV_CHANNEL_ORDER_NATIVE || in->ch_layout.nb_channels <= 0) {
                const int channels = in->ch_layout.nb_channels > 0 ? in->ch_layout.nb_channels : ctx->ch_layout.nb_channels;
                av_channel_layout_uninit(&in->ch_layout);
                av_channel_layout_default(&in->ch_layout, channels);
            }
            AVFrame* out = decoder->converted;
            // out is emptied and given only rate, format and layout, so swr_convert_frame
            // allocates its sample buffer.
            av_frame_unref(out);
            out->sample_rate = decoder->out_rate;
            out->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_copy(&out->ch_layout, &decoder->out_layout);
            int converted = swr_convert_frame(decoder->resampler, out, in);
            // swr_config_frame reconfigures from the two frames and the conversion is tried once
            // more; if that fails too, converted stays negative and the frame is skipped.
            if (converted == AVERROR_INPUT_CHANGED
                || converted == (AVERROR_INPUT_CHANGED | AVERROR_OUTPUT_CHANGED)) {
                // The stream changed its rate or channels: convert from what it is now.
                av_frame_unref(out);
                out->sample_rate = decoder->out_rate;
                out->format = AV_SAMPLE_FMT_S16;
                av_channel_layout_copy(&out->ch_layout, &decoder->out_layout);
                if (swr_config_frame(decoder->resampler, out, in) >= 0)
                    converted = swr_convert_frame(decoder->resampler, out, in);
            }
            av_frame_unref(in);
            if (converted < 0 || out->nb_samples <= 0)
                continue;
            // 2 channels times nb_samples times 2 bytes, with no alignment padding: 1024 samples
            // give 4096 bytes, all in data[0] because S16 is interleaved.
            const int size = av_samples_get_buffer_size(nullptr, 2, out->nb_samples, AV_SAMPLE_FMT_S16, 1);
            // A refused queue is only logged; decoding goes on.
            if (size > 0 && SDL_QueueAudio(SDL_AudioDeviceID(device_id), out->data[0], Uint32(size)) != 0) {
                const QString why = QString::fromUtf8(SDL_GetError());
                error(QStringLiteral("decode and play data :: SDL_QueueAudio ") + why);
                std::fprintf(stderr, "SDL_QueueAudio: %s\n", qPrintable(why));
            }
        }
    }
    // The loop in open_and_play waits for the next tick's data_ready before reading again.
    data_ready = false;
    // A file input never ends here, so open_and_play keeps polling until stop.
    if (custom_input)
        return false;
    // A network input that timed out or reached its end ends the loop; when stop is set the result
    // is false and the loop exits on stop.
    if (interrupted || input_ended) {
        info(QStringLiteral("audio interrupted return true"));
        return true;
    }
    return false;
}

void ff_audio_decoder_sdl_player::release()
{
    // The device is closed before the subsystem is quit, and each flag is cleared so a second call
    // skips these steps.
    if (device_open) {
        SDL_CloseAudioDevice(SDL_AudioDeviceID(device_id));
        device_open = false;
        device_id = 0;
    }
    if (sdl_initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_initialised = false;
    }
    {
        QMutexLocker lock(&buffer_mutex);
        avformat_close_input(&format_context);
        if (format_context) {
            avformat_free_context(format_context);
            format_context = nullptr;
        }
        if (io_context) {
            // io_context->buffer is freed rather than the pointer allocated in open_and_play,
            // because FFmpeg may replace the buffer while reading.
            av_freep(&io_context->buffer);
            avio_context_free(&io_context);
        }
    }
    delete decoder;
    decoder = nullptr;
}
