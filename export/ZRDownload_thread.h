#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QThread>

#include <curl/curl.h>

#include <atomic>
#include <cstddef>

class DownloadMultiItems_Presentation;

// Downloads one URL with libcurl into a partial file of its own beside the target
// ("<file>.part", or "<file>.<n>.part" while the thread of an earlier attempt still holds that
// name), classifies the answer by its Content-Type, captures the server's "Content-Digest"
// and, when the file is complete and matches that digest, puts it in place of the target.
// Ends with exactly one report: download_finished or download_error. The row it belongs to is
// only changed through the owner_* signals, which reach it queued in the GUI thread.
class ZRDownload_thread : public QThread
{
    Q_OBJECT
public:
    // Longest header value kept; longer lines are cut (a digest then no longer matches).
    static constexpr int kMaxHeaderText = 1024;
    // Longest first line of a saved file that is examined.
    static constexpr int kMaxFirstLine = 4096;
    // A transfer that brings less than a byte a second for this long has stalled and ends.
    static constexpr int kStallSeconds = 60;
    // Longest wait for the connection to the server.
    static constexpr int kConnectSeconds = 60;

    enum class ContentClass { File, ErrorPage, ErrorObject, Other };

    ZRDownload_thread(DownloadMultiItems_Presentation* owner, QString url);
    ~ZRDownload_thread() override;

    // The file to produce; set before start. Empty: nothing is written. The partial file's
    // name is chosen here and held until the thread has ended (or is deleted unstarted).
    void set_output_path(const QString& path);
    QString output_path() const { return outputPath; }
    QString part_path() const { return partPath; }
    // Whether a download thread holds this partial file's name now.
    static bool part_in_use(const QString& partPath);
    QString get_url() const { return url; }
    DownloadMultiItems_Presentation* get_owner() const { return owner; }

    // Before start: how long a transfer may go without data (kStallSeconds by default).
    void set_stall_seconds(int seconds) { stallSeconds = seconds; }
    // Before start: how long the connection may take (kConnectSeconds by default).
    void set_connect_seconds(int seconds) { connectSeconds = seconds; }

    // Any thread: the transfer ends within a second.
    void set_stop();
    bool is_stop_requested() const { return stopRequested.load(); }

    // Protocol helpers.
    static ContentClass classify(const QString& contentType);
    static QString error_page_text(const QByteArray& firstLine);
    static QString return_code_text(const QByteArray& body);
    // "Erreur de téléchargement - %1".
    static QString download_error_text(const QString& detail);

signals:
    void download_finished(QString file_sha);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void download_error(QString url, QString error_message);
    void statusChanged();

    // Changes to the owner row, applied by the row in the GUI thread in this order.
    void owner_file_name(QString name);
    void owner_stop();
    void owner_info(QString text);
    void owner_try_again_shown();
    void owner_open_folder_hidden();

protected:
    void run() override;

private:
    static size_t write_callback(char* data, size_t size, size_t count, void* user);
    static size_t header_callback(char* data, size_t size, size_t count, void* user);
    static int progress_callback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

    void process_block(const char* data, size_t size);
    // What the operator reads for a transfer that ended with this result.
    QString failure_text(CURLcode result) const;
    void fail(const QString& message);
    void finish_run();
    bool put_in_place();
    // Gives back the partial file's name.
    void release_part_name();

    QString contentType;
    QString digest;
    bool headerEnded = false; // the answer's header block has been read to its empty line
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    DownloadMultiItems_Presentation* owner = nullptr;
    int running = -1;
    std::atomic<bool> stopRequested{false};
    bool failed = false;
    QString url;

    QString outputPath;
    QString partPath;
    bool partHeld = false; // partPath is listed as in use (read and written under that list's lock)
    QFile output;
    QString errorMessage;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QMutex multiMutex; // guards the multi handle against a wake-up while it goes
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    int stallSeconds = kStallSeconds;
    int connectSeconds = kConnectSeconds;

    // Feeds headers and body blocks straight to the callbacks, without a transfer.
    friend struct DownloadThreadFuzz;
};
