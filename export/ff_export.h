#pragma once

#include "media/DecodedFrameQueue.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class ZRAudioVideoFileReader;
class ZRStreamEncoder;

// Encodes the frames of one camera's recordings between a start and an end time into one
// video file. run() starts a recording file reader thread that decodes the range into a queue
// the two threads share, and feeds every picture to a video encoder.
//
// How it ends (signals reach the GUI thread through queued connections):
// - success, or a stop by the operator: the file is finished (a stop keeps the frames encoded
//   so far), missing_times() and files_skipped() when part of the range could not be read,
//   then endingsignal();
// - failure: error(code) and no endingsignal(): -5 encoder initialisation, -9 the file could
//   not be written (the partial file is removed), -10 no frame of any recording in the range (no file), -34
//   a stop before the first picture was encoded (no file);
// - failure because the range's recordings could none be read: missing_times(), then
//   unreadable_range() (no file, no error code, no endingsignal()).
// Deleted while it runs, it stops, removes its unfinished file and reports nothing. Dropped at
// the program's end (drop_output), the same, unless its file was closed finished already: then
// it stays.
// In every case the thread's finished() comes last; the object may be deleted once its
// thread has finished (the destructor stops and waits for a running export).
class ff_export : public QThread
{
    Q_OBJECT

public:
    ff_export();
    ~ff_export() override;

    void set_files(QFileInfoList files);
    void set_start_time(QString time);   // "HHmmss"
    void set_end_time(QString time);     // "HHmmss"
    void set_camera_names(QHash<int, QString> names);
    void set_stream_id(QString id);
    // The two ints are not used. Always true.
    bool set_encoder_parameters(QString output_path, QString codec, int encoder_parameter, int, int,
                                bool overlay_enabled, QString overlay_size);

signals:
    // Progress: 100 per encoded frame over the frame count of the seek table being read.
    void valueChanged(int);
    void endingsignal();
    void error(int);
    // The encoded frame's time stamp "yyyyMMddHHmmsszzz" and the end time "HHmmss".
    void frame_downloaded_encoded(QString, QString);
    // Before endingsignal(): the recording files of the range that could not be read (whole
    // or in part) and were passed over.
    void files_skipped(QStringList files);
    // Before files_skipped() or unreadable_range(): what the export lacks, one line per
    // passed-over recording, "<file name> : HH:mm:ss – HH:mm:ss" (the times of the range it
    // should have filled), or the file name alone when its times are not known.
    void missing_times(QStringList lines);
    // The range held recordings, and none of them could be read: no file was made.
    void unreadable_range(QStringList files);

public slots:
    void readerFinished();
    void set_stop();
    // The program ends and cannot wait any longer: the export stops and, unless its file is
    // already finished, the file goes now and the export is not reported as done. Safe from
    // any thread, while the export runs or has ended.
    void drop_output();

protected:
    void run() override;

private:
    // The encoder with its codec open for the head's pictures; no file yet.
    std::unique_ptr<ZRStreamEncoder> create_encoder(const DecodedFrame* head, int* code);
    enum class FileMade { Made, Failed, Dropped };
    // Creates the export's file with the encoder, under end_mutex, unless the export has been
    // dropped. Dropped: no file is left under its name (one made while a drop gave up waiting
    // is removed at once).
    FileMade make_file(ZRStreamEncoder& encoder);
    // Stops the reader, waits for its thread, deletes it; the files it passed over (and, in
    // missing_lines, what of the range they lack).
    QStringList finish_reader();
    // Tells and logs what of the range could not be read.
    void report_missing();
    void fail(int code, bool remove_partial);
    // Removes the empty file that held the export's name when nothing was written into it.
    void drop_reserved_name();
    // Removes the output (a plain file or a link, never what a link points to), told in the
    // log with `what`.
    void remove_output(const QString& what);

    // Whether the file is the export or goes is decided once, by whichever comes first: the
    // export closing its finished file, or its drop. The file is created and closed under
    // end_mutex, which a drop waits for (bounded): it finds the file not made yet, or closed.
    enum class Outcome { Open, Finished, Dropped };
    QMutex end_mutex;
    std::atomic<Outcome> outcome{Outcome::Open};

    ZRAudioVideoFileReader* reader = nullptr;
    QMutex reader_mutex; // guards `reader` against set_stop from another thread
    DecodedFrameQueue frame_queue;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> stopped_by_user{false};
    // Deleted while running: nobody waits for the file, which is removed, and nothing is told.
    std::atomic<bool> abandoned{false};
    bool overlay_enabled = false;
    std::atomic<bool> reader_finished{false};
    QString output_path;
    QString codec;
    QString overlay_size;
    int encoder_parameter = 0;
    QFileInfoList files;
    QString start_time;
    QString end_time;
    QString stream_id;
    QHash<int, QString> camera_names;
    QStringList missing_lines;
};
