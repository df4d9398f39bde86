#pragma once

#include "media/DecodedFrameQueue.h"
#include "media/FFmpegHolders.h"
#include "media/ReadFailureLog.h"
#include "media/ZRFrame.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

class GroupDecoder;
class VideoDecoder;
class QWaitCondition;

// Reads, on a thread of its own, every frame of one camera stream inside a time window of a
// day's recording files, decodes it and pushes it as a DecodedFrame onto its consumer's queue,
// waiting while the consumer lags behind. In byte-buffer mode a frame's undecoded bytes go to
// `buffer` instead. The consumer learns of the end from QThread::finished().
// The thread decodes with the machine's cores (DecodingCores), giving the pictures a one-thread decoder gives:
// H.264, MPEG-4 and the other codecs in their frame threads (where they have them), H.265 in groups
// of pictures decoded side by side, one thread each (libavcodec 59's HEVC decoder faults on
// damaged streams in its frame and slice threads). Besides the queue, it holds the pictures of the codec's threads (one in each,
// and the references), or those the groups side by side decode ahead with their lanes' working sets (at most 384 MiB). Where the
// codec reorders pictures (B-frames), each picture goes with its own frame's stamp and id, in the
// order they are shown. read_frame, called from outside, keeps the one-thread decoder.
class ZRAudioVideoFileReader : public QThread
{
    Q_OBJECT

public:
    ZRAudioVideoFileReader(QList<QFileInfo> files, QString stream_id, QString start_time, QString end_time);
    ZRAudioVideoFileReader(QList<QFileInfo> files, QString stream_id);
    ZRAudioVideoFileReader();
    // Neither stops nor waits: the owner deletes the reader once run() has returned.
    ~ZRAudioVideoFileReader() override;

    // The consumer's queue and (through the public pointer) its mutex, assigned before start.
    void set_frame_queue(std::deque<DecodedFrame*>* queue);
    // The same three parts at once from a DecodedFrameQueue, with its wake-up condition.
    void set_frame_queue(DecodedFrameQueue* queue);
    void set_max_queue_size(int limit);
    void set_camera_names(QHash<int, QString> names);
    // Callable from any thread.
    void stop();

    double get_stream_fps() const { return fps.load(); }
    // Frames of the seek table being read, -1 when there are none. Callable from any thread.
    int get_frame_count() const;
    ZRFrame get_frame(int index) const;
    int get_frame_index_for_timestamp(QString time) const;
    // Every frame queued so far (all files). Callable from any thread.
    int get_queued_count() const { return frames_queued.load(); }
    // How the thread decodes the window's pictures (the last way, when the codec changed on the
    // way), and with how many threads or groups at once; None and 0 before its first frame.
    enum class Decoding { None, FrameThreads, OneThread, SideBySideGroups };
    // Both as the codec or the lanes were made, not as asked.
    Decoding get_decoding() const { return decoding.load(); }
    int get_decoding_threads() const { return decoding_threads.load(); }
    // The most groups decoded side by side at once so far (0 before any).
    int get_most_groups_at_once() const { return groups_at_once.load(); }
    // The threads (or lanes) the thread decodes with, set before start, at most DecodingCores::kMost; 0 (the default): DecodingCores::count().
    void set_threads(int n) { asked_threads = std::max(n, 0); }
    // Files of the window whose seek table or data could not be read (whole or in part) and
    // were passed over. Read it after the thread has finished.
    QStringList get_skipped_files() const;
    // What of the window each passed-over file lacks: from its first frame that could not be
    // read to its last frame in the window (stamps "yyyyMMddHHmmsszzz"); both empty when the
    // whole file was passed over. One per file of get_skipped_files(), in the same order (those
    // are its paths).
    struct MissingPart
    {
        QString path;
        QString first_stamp;
        QString last_stamp;
    };
    QList<MissingPart> get_missing_parts() const;

    QList<ZRFrame> read_seek_file(QList<QFileInfo> files, QString stream_id, QString start_time, QString end_time,
                                  bool first_only);
    bool read_frame(bool probe, int index, QString stream_id);

    QMutex* queue_mutex = nullptr;
    QByteArray buffer;
    bool buffer_mode = false;

signals:
    void valueChanged(int);
    void endingsignal();
    void error(int);

protected:
    void run() override;

private:
    bool init_displayer_for_stream(QString id);
    bool init_decoder_for_stream(QString id);
    void read_all_frames();
    // Reads the frames of `frames` one at a time with read_frame: byte-buffer mode.
    void read_frames_one_by_one();
    // Reads and decodes the frames of `frames` (one file's part of the window), the way their
    // codec and coding ask; false when stopped.
    bool decode_file();
    // In groups of pictures decoded side by side, one thread each.
    bool decode_file_side_by_side();
    // In the codec's threads.
    bool decode_file_in_codec_threads();
    // Feeds frames[i] (its bytes read, frame id `id`) to the codec's threads.
    void decode_in_codec_threads(int i, int id, QByteArray& bytes);
    // A picture out of the codec's threads, of the packet tagged `tag`; null when it gave none.
    void take_picture(ff::FramePtr picture, int64_t tag);
    // Ends the stream of packets in the codec: the pictures it still holds come out.
    void drain_codec();
    // Passes over the rest of the file of frames[i], whose bytes cannot be read.
    void pass_over_rest(int i);
    // The frame's bytes (AV_INPUT_BUFFER_PADDING_SIZE zeros past them); false, told through
    // read_failures, when they cannot be read.
    bool read_bytes(const ZRFrame& f, QByteArray* bytes);
    // The record of a decoded picture of frame f, frame id `id`.
    static DecodedFrame* make_record(const AVFrame* picture, const ZRFrame& f, int id);
    void push_record(DecodedFrame* record);
    // Hands the decoded pictures waiting in `ready` to the queue as it makes room; false when
    // stopped.
    bool deliver();
    // Waits (at most one step) while the queue is full; true when there is room.
    bool wait_for_room();
    void note_skipped(const QString& path, const QString& why, const QString& first_stamp = QString(),
                      const QString& last_stamp = QString());
    void set_frames(QList<ZRFrame> list);
    void estimate_fps();

    std::deque<DecodedFrame*>* frame_queue = nullptr;
    QWaitCondition* queue_changed = nullptr;
    QList<QFileInfo> files;
    QList<QFileInfo> parsed_files;
    QList<ZRFrame> frames;
    QHash<int, QString> camera_names;
    std::unique_ptr<VideoDecoder> decoder;
    // The thread's decoding: the codec in its threads, each packet tagged so that a picture that
    // comes out later is matched with its own frame.
    std::unique_ptr<GroupDecoder> codec_threads;
    std::string threads_codec; // the codec codec_threads was opened for (or failed to open)
    struct Sent
    {
        ZRFrame frame;
        int id = -1;
    };
    std::map<int64_t, Sent> sent; // packets in the codec by tag, their pictures not out yet
    int64_t next_tag = 0;
    // Decoded pictures of the thread waiting for room in the queue.
    std::deque<std::unique_ptr<DecodedFrame>> ready;
    std::atomic<Decoding> decoding{Decoding::None};
    std::atomic<int> decoding_threads{0};
    std::atomic<int> groups_at_once{0};
    int asked_threads = 0;
    QString stream_id;
    QString start_time;
    QString end_time;
    int max_queue_size = -1;
    std::atomic<bool> stop_requested{false};
    std::atomic<double> fps{-1.0};
    std::atomic<int> frame_count{-1};
    std::atomic<int> frames_queued{0};
    int frames_read = 0;
    // A cut file read frame by frame (the audio player does) is told once, not at every frame.
    ReadFailureLog read_failures;
    QList<MissingPart> missing_parts;
    mutable QMutex state_mutex; // guards frames and missing_parts against readers of other threads
};
