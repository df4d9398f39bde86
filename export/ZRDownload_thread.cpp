/*
 * Downloads one URL with libcurl on its own thread into a uniquely named ".part" file, then checks
 * it and moves it over the target path in one step. set_output_path must come before the start: it
 * reserves the part name in a process-wide set guarded by partsMutex, so two threads never write
 * under the same name. libcurl's header callback records the content type and digest, the write
 * callback passes each block to process_block, which writes a file body or turns an error body
 * into a failure, and the progress callback reports counts and aborts once a stop is asked.
 * set_stop may come from another thread: it sets the atomic flag and wakes the multi handle, which
 * multiMutex guards. finish_run checks the finished file, places or deletes it, and emits either
 * download_error or download_finished.
 */
#include "export/ZRDownload_thread.h"

#include "app/CurlGlobal.h"
#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/RunningJobs.h"
#include "platform/FileReplace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>

#include <curl/curl.h>

#include <cstdio>

namespace {

// Texts are looked up under the presentation class's translation context, so they share its
// translated entries.
QString tr_(const char* text)
{
    return QCoreApplication::translate("DownloadMultiItems_Presentation", text);
}

// A short write (the disk filled up mid-block) is tried again for the rest, so that the
// file's error text carries the system's cause.
bool write_all(QFile& file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        // A zero or negative result means the file refused the rest; the caller then reads the
        // file's errorString for the cause.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray firstLineOf(const QByteArray& data)
{
    // Without a newline the whole data counts as the first line; "abc\ndef" gives "abc".
    const int end = data.indexOf('\n');
    return end >= 0 ? data.left(end) : data;
}

// The partial files that download threads of the process hold: a thread let go while held up
// in a write still removes its own partial file when it ends, so the next attempt at the same
// file must not write under that name. Never deleted: a thread may end as the process goes.
QMutex& partsMutex()
{
    static QMutex* const mutex = new QMutex;
    return *mutex;
}

QSet<QString>& partsInUse()
{
    static QSet<QString>* const parts = new QSet<QString>;
    return *parts;
}

} // namespace

ZRDownload_thread::ZRDownload_thread(DownloadMultiItems_Presentation* owner, QString url)
    : QThread(nullptr)
    , owner(owner)
    , url(std::move(url))
{
    // Stopped, it ends within a second and its partial file goes with it.
    RunningJobs::instance()->watch(this, [this] { set_stop(); }, [this] {
        set_stop();
        if (!part_path().isEmpty())
            QFile::remove(part_path());
    });
}

ZRDownload_thread::~ZRDownload_thread()
{
    set_stop();
    wait();
    release_part_name();
}

void ZRDownload_thread::set_output_path(const QString& path)
{
    // The old name is freed first, so one thread holds at most one name however often the path is
    // set.
    release_part_name();
    outputPath = path;
    // With no path no name is held: process_block then discards the body and finish_run fails as
    // no file was opened.
    if (path.isEmpty())
        return;
    QMutexLocker locker(&partsMutex());
    QString part = path + QStringLiteral(".part");
    // For target "a.mp4" the name is "a.mp4.part"; if another thread holds it, "a.mp4.1.part",
    // then "a.mp4.2.part", and so on.
    for (int n = 1; partsInUse().contains(part); ++n)
        part = path + QLatin1Char('.') + QString::number(n) + QStringLiteral(".part");
    partsInUse().insert(part);
    partPath = part;
    partHeld = true;
}

void ZRDownload_thread::release_part_name()
{
    QMutexLocker locker(&partsMutex());
    // partHeld makes a second release (the run's end, then the destructor) harmless: it never
    // removes a name another thread has since reserved.
    if (partHeld)
        partsInUse().remove(partPath);
    partHeld = false;
}

bool ZRDownload_thread::part_in_use(const QString& part)
{
    QMutexLocker locker(&partsMutex());
    return partsInUse().contains(part);
}

void ZRDownload_thread::set_stop()
{
    // The run loop checks this flag after each poll and the progress callback aborts on it.
    stopRequested = true;
    QMutexLocker locker(&multiMutex);
    // The wakeup makes a pending curl_multi_poll return at once instead of after its one-second
    // wait; the mutex keeps run from freeing the handle meanwhile.
    if (multi)
        curl_multi_wakeup(multi);
}

ZRDownload_thread::ContentClass ZRDownload_thread::classify(const QString& type)
{
    // contentType holds the whole header line. The order matters: no header at all counts as a
    // file, and "application/json" contains "application", so it is a file, not an error object.
    if (type.isEmpty() || type.contains(QStringLiteral("force-download")) || type.contains(QStringLiteral("application")))
        return ContentClass::File;
    if (type.contains(QStringLiteral("html")))
        return ContentClass::ErrorPage;
    if (type.contains(QStringLiteral("json")))
        return ContentClass::ErrorObject;
    return ContentClass::Other;
}

QString ZRDownload_thread::error_page_text(const QByteArray& firstLine)
{
    // Any first line other than the 500 status maps to "IO FAILED".
    return firstLine.contains("500 Internal Server Error") ? QStringLiteral("Server error 500") : QStringLiteral("IO FAILED");
}

QString ZRDownload_thread::return_code_text(const QByteArray& body)
{
    // A body that is not a JSON object yields an empty object, and a missing or non-string code
    // yields an empty text.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue code = object.value(QStringLiteral("ZRRETURN_CODE"));
    return code.isString() ? code.toString() : QString();
}

QString ZRDownload_thread::download_error_text(const QString& detail)
{
    return tr_("Erreur de téléchargement - %1").arg(detail);
}

void ZRDownload_thread::fail(const QString& message)
{
    // Only the first message is kept: an open error followed by the aborted-transfer text still
    // reports the open error.
    failed = true;
    if (errorMessage.isEmpty())
        errorMessage = message;
}

size_t ZRDownload_thread::header_callback(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<ZRDownload_thread*>(user);
    // Every byte is reported as taken, since a shorter count would make libcurl abort the
    // transfer.
    const size_t bytes = size * count;
    // libcurl hands over whole header lines; keep only a bounded piece of one.
    const QString line = QString::fromLatin1(data, int(qMin<size_t>(bytes, size_t(kMaxHeaderText))));
    // An interim answer (1xx) has a header of its own before the real one.
    if (line.startsWith(QLatin1String("HTTP/")))
        self->headerEnded = false;
    else if (line == QLatin1String("\r\n") || line == QLatin1String("\n"))
        self->headerEnded = true;
    // A later header block, such as the real one after a 1xx answer, overwrites what an earlier
    // one set.
    if (line.contains(QStringLiteral("Content-Type:")))
        self->contentType = line;
    if (line.contains(QStringLiteral("Content-Digest:"))) {
        QString value = line;
        // What remains, line ending included, is trimmed and lowercased in finish_run before it is
        // compared with the file's hex hash.
        value.remove(QStringLiteral("Content-Digest: sha-256="));
        self->digest = value;
    }
    return bytes;
}

int ZRDownload_thread::progress_callback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* self = static_cast<ZRDownload_thread*>(user);
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    if (self->stopRequested) {
        write_log("[INFO] ZRDownload thread :: progress_callback :: stop thread detected");
        return 1;
    }
    // libcurl calls this often without new data; a signal goes out only when a count changes, and
    // the -1 start makes the first call emit.
    if (dlnow != self->lastReceived || dltotal != self->lastTotal) {
        self->lastReceived = dlnow;
        self->lastTotal = dltotal;
        emit self->downloadProgress(qlonglong(dlnow), qlonglong(dltotal));
    }
    return 0;
}

size_t ZRDownload_thread::write_callback(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<ZRDownload_thread*>(user);
    const size_t bytes = size * count;
    // A null block is logged and counted as taken, so the transfer goes on.
    if (!data) {
        write_log("[ERROR] ZRDownload thread :: get stream :: buffer curl is null");
        return bytes;
    }
    self->process_block(data, bytes);
    return bytes;
}

void ZRDownload_thread::process_block(const char* data, size_t size)
{
    // After a stop or failure later blocks are swallowed until the transfer ends.
    if (stopRequested || failed)
        return;

    switch (classify(contentType)) {
    case ContentClass::File: {
        if (outputPath.isEmpty())
            return;
        // The file is created only when the first file block arrives, so an error body never
        // leaves a file behind.
        if (!output.isOpen()) {
            write_log(QStringLiteral("[INFO] ZRDownload thread :: read stream :: output set filename : ") + outputPath);
            // Writes go to the part name; the target itself changes only in put_in_place.
            output.setFileName(part_path());
            emit owner_file_name(QFileInfo(outputPath).fileName());
            emit statusChanged();
            // The ".part" file is ours: a previous attempt's remains are dropped.
            // Unbuffered: a write that fails says so at once, with the system's cause.
            if (!output.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
                write_log("[ERROR] ZRDownload thread :: output ERROR opening");
                const QString text = tr_("Erreur à l'ouverture du fichier : %1").arg(output.errorString());
                emit owner_info(text);
                // Setting the stop ends the transfer at the next check; fail keeps this text as
                // the run's error.
                stopRequested = true;
                fail(text);
                emit owner_stop();
                emit statusChanged();
                return;
            }
            emit statusChanged();
        }
        if (!write_all(output, data, qint64(size))) {
            const QString text = tr_("Erreur à l'enregistrement : %1").arg(output.errorString());
            emit owner_info(text);
            stopRequested = true;
            fail(text);
            emit owner_stop();
        }
        return;
    }
    case ContentClass::ErrorPage: {
        write_log(QStringLiteral("[WARN] ZRDownload thread :: read stream :: content type :: ") + contentType);
        // Only the first kMaxFirstLine bytes of the block, cut at their first newline, are logged
        // and matched.
        const QByteArray first = firstLineOf(QByteArray(data, int(qMin<size_t>(size, size_t(kMaxFirstLine)))));
        write_log(QStringLiteral("[INFO] ZRDownload thread :: read stream :: contain HTML :: data :: ") + QString::fromUtf8(first));
        stopRequested = true;
        const QString detail = error_page_text(first);
        emit owner_info(download_error_text(detail));
        fail(detail);
        emit statusChanged();
        return;
    }
    case ContentClass::ErrorObject: {
        write_log(QStringLiteral("[WARN] ZRDownload thread :: read stream :: content type :: ") + contentType);
        // The block is parsed as a whole JSON text; the stop set below makes later blocks return
        // early, so only the first is read.
        const QByteArray body(data, int(size));
        write_log(QStringLiteral("[INFO] ZRDownload thread :: contain JSON  :: ") + QString::fromUtf8(body));
        const QString code = return_code_text(body);
        write_log(QStringLiteral("[INFO] ZRDownload thread :: ZRRETURN_CODE + ") + code);
        stopRequested = true;
        emit owner_stop();
        emit owner_info(download_error_text(code));
        emit owner_try_again_shown();
        // An empty code still fails the run, with the generic download error as its message.
        fail(code.isEmpty() ? tr_("Erreur de téléchargement") : code);
        emit statusChanged();
        return;
    }
    case ContentClass::Other:
        write_log(QStringLiteral("[WARN] ZRDownload thread :: read stream :: content type :: ") + contentType);
        stopRequested = true;
        emit owner_stop();
        emit owner_info(tr_("Erreur de téléchargement"));
        fail(tr_("Erreur de téléchargement"));
        emit statusChanged();
        return;
    }
}

void ZRDownload_thread::run()
{
    write_log(QStringLiteral("[INFO] ZRDownload thread :: get data with libcurl :: ") + url);
    // Starts at 1 so the loop is entered; curl_multi_perform then sets it to the number of
    // transfers still going.
    running = 1;
    // Each attempt starts from a clean state, so a restarted thread carries nothing from the last
    // one.
    failed = false;
    errorMessage.clear();
    contentType.clear();
    digest.clear();
    headerEnded = false;
    lastReceived = lastTotal = -1;

    curl_global_once();
    const QByteArray urlUtf8 = url.toUtf8();
    // Emptied so failure_text can tell whether libcurl wrote a detailed message.
    errorBuffer[0] = '\0';
    easy = curl_easy_init();
    {
        QMutexLocker locker(&multiMutex);
        // Made under the mutex because set_stop reads multi from another thread.
        multi = easy ? curl_multi_init() : nullptr;
    }
    // Either missing handle is a failure; finish_run still runs, so the run still ends with
    // download_error.
    if (!easy || !multi) {
        fail(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
    } else {
        curl_easy_setopt(easy, CURLOPT_URL, urlUtf8.constData());
        if (url.contains(QStringLiteral("https://"))) {
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ZRDownload_thread::write_callback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ZRDownload_thread::header_callback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ZRDownload_thread::progress_callback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Only the connection is time-limited; zero leaves the whole transfer without a limit.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(connectSeconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
        // No limit on the whole transfer, but a server that stops sending ends it.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Less than one byte a second for stallSeconds ends the transfer with
        // CURLE_OPERATION_TIMEDOUT, which failure_text tells apart from a failed connection.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(stallSeconds));
        // Keeps libcurl from using signals for its timeouts, as threaded use requires.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        const QString version = Http_singleton::instance()->get_version();
        // Development and patch builds log libcurl's full exchange.
        if (version.contains(QStringLiteral(".DEV")) || version.contains(QStringLiteral(".patch")))
            curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_multi_add_handle(multi, easy);
        write_log("[INFO] ZRDownload thread :: get stream :: get data");

        bool done = false;
        while (running) {
            // One pass of work, then a wait of at most a second for activity or for set_stop's
            // wakeup.
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc == CURLM_OK && running)
                mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK) {
                write_log("[INFO] ZRDownload thread :: get stream :: break after mc");
                fail(QString::fromUtf8(curl_multi_strerror(mc)));
                break;
            }
            int queued = 0;
            // All queued messages are drained; only a DONE message carries the transfer's result.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    write_log(QStringLiteral("[WARN] ZRDownload thread :: get stream :: transfer not completed :: ")
                              + QString::fromUtf8(curl_easy_strerror(message->data.result)));
                    continue;
                }
                done = true;
                if (message->data.result == CURLE_OK) {
                    write_log(QStringLiteral("[INFO] ZRDownload thread :: get stream :: transfer completed :: ")
                              + QString::fromUtf8(curl_easy_strerror(CURLE_OK)));
                } else {
                    const QString text = QString::fromUtf8(curl_easy_strerror(message->data.result));
                    write_log(QStringLiteral("[ERROR] ZRDownload thread :: get stream :: transfer not completed :: ") + text);
                    fail(failure_text(message->data.result));
                    // The break leaves only the message loop; with the transfer done, running is
                    // already zero and the outer loop ends.
                    break;
                }
            }
            // A stop does not wait for libcurl's next progress report.
            if (running && stopRequested) {
                fail(QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
                break;
            }
        }
        // The loop ended without a DONE message and without a recorded failure: the generic error
        // is set.
        if (!done && !failed)
            fail(tr_("Erreur de téléchargement"));

        long status = 0;
        // The status stays 0 when no answer arrived, which passes the check below.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A file body under an error status is the server's failure, not the file.
        if (!failed && status >= 400)
            fail(QStringLiteral("Server error %1").arg(status));

        write_log(QStringLiteral("[INFO] ZRDownload thread :: get stream :: curl handle cleanup :: ") + QString::number(running));
        curl_multi_remove_handle(multi, easy);
    }
    {
        // Freed and cleared under the mutex so set_stop never wakes a freed handle.
        QMutexLocker locker(&multiMutex);
        if (multi)
            curl_multi_cleanup(multi);
        multi = nullptr;
    }
    if (easy)
        curl_easy_cleanup(easy);
    easy = nullptr;

    // Reached on every path, so each run emits exactly one of download_error and
    // download_finished.
    finish_run();
    // Its partial file is gone or in place: the name is free for the next attempt.
    release_part_name();
}

QString ZRDownload_thread::failure_text(CURLcode result) const
{
    const QString text = QString::fromUtf8(curl_easy_strerror(result));
    // libcurl refuses a header line above its limit (100 KB) with "Out of memory" and no
    // other word: before the header's end, that is what it means.
    if (result == CURLE_OUT_OF_MEMORY && !headerEnded)
        return tr_("En-tête de la réponse du serveur trop long");
    if (result != CURLE_OPERATION_TIMEDOUT)
        return text;
    // The same code ends a connection that never came and a transfer that went silent.
    curl_off_t connected = 0;
    // A connect time above zero means the connection was made, so the timeout was the stall limit.
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected > 0)
        return tr_("Aucune donnée reçue depuis %1 secondes").arg(stallSeconds);
    // Otherwise libcurl's detailed message, when it wrote one, describes the failed connection
    // better than the generic text.
    return errorBuffer[0] ? QString::fromUtf8(errorBuffer) : text;
}

void ZRDownload_thread::finish_run()
{
    // A stopped run that recorded no failure still fails, so it is never taken as a success.
    if (stopRequested && !failed)
        fail(QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));

    if (!failed) {
        // No file block ever arrived, for example an empty body, so there is nothing to place.
        if (!output.isOpen()) {
            write_log("[WARN] ZRDownload thread :: item finished :: output not open");
            fail(tr_("Fichier non lisible"));
            emit owner_stop();
            emit owner_info(download_error_text(tr_("Fichier non lisible")));
            emit owner_open_folder_hidden();
        } else if (digest.isEmpty()) {
            // Without a digest, a server that failed may have written its error into the file.
            output.seek(0);
            const QByteArray line = output.readLine(kMaxFirstLine);
            // A blank first line is only logged; the file is accepted.
            if (line.trimmed().isEmpty()) {
                write_log("[WARN] ZRDownload thread :: item finished :: line is empty");
            } else if (line.contains("Error")) {
                write_log("[INFO] ZRDownload thread :: item finished :: file in error, delete it");
                fail(tr_("Fichier vide"));
                emit owner_stop();
                emit owner_info(download_error_text(tr_("Fichier vide")));
                emit owner_open_folder_hidden();
            }
        } else {
            output.flush();
            output.seek(0);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Reads the file from the start to its end; false when the read fails.
            const bool hashed = hash.addData(&output);
            // A header value "AB12…\r\n" becomes "ab12…", comparable with toHex's lowercase
            // output.
            const QString expected = digest.trimmed().toLower();
            const QString actual = QString::fromLatin1(hash.result().toHex());
            write_log(QStringLiteral("[INFO] ZRDownload thread :: item finished :: check sha :: ") + actual);
            if (!hashed || expected != actual) {
                const QString detail = tr_("Empreinte SHA-256 différente");
                fail(detail);
                emit owner_info(download_error_text(detail));
            }
        }
    }

    // Only a file that passed every check is moved over the target.
    if (!failed && !put_in_place()) {
        const QString text = tr_("Erreur à l'enregistrement : %1").arg(outputPath);
        fail(text);
        emit owner_info(text);
    }

    if (failed) {
        // On any failure the partial file goes, whether still open or only left on disk.
        if (output.isOpen() || QFile::exists(part_path())) {
            write_log(QStringLiteral("[INFO] ZRDownload thread :: item finished :: file in error, delete it :: ") + output.fileName());
            output.close();
            const bool removed = output.remove();
            write_log(QStringLiteral("[INFO] ZRDownload thread :: item finished :: file in error, delete :: ") + QString::number(removed ? 1 : 0));
        }
        // The error carries the URL and the first recorded message.
        emit download_error(url, errorMessage);
        return;
    }
    // Success passes on the digest text as received, empty when the server sent none.
    emit download_finished(digest);
}

bool ZRDownload_thread::put_in_place()
{
    // Closed first so the whole content is on disk and the handle released before the replace.
    output.close();
    // Replaces the target in one step: when that fails the older file stays as it was.
    return zrplatform::replace_file(part_path(), outputPath);
}
