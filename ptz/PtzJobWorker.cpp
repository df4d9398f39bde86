/*
 * Runs HTTP jobs with libcurl, one at a time, on the worker's own thread. enqueueJob starts a job,
 * queues it under QueueAll, or keeps it as the single pending job that a newer one replaces.
 * processActive performs the active job, emits jobFinished or jobError, then picks the next job or
 * marks the worker idle. The mutex guards policy, busy, active, pending and queue.
 * cancel_requested and stopped are atomics, set from other threads and polled by the transfer's
 * progress callback.
 */
#include "ptz/PtzJobWorker.h"

#include "app/CurlGlobal.h"
#include "app/Log.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTimer>

#include <curl/curl.h>

namespace {

// What one transfer's callbacks share.
struct Transfer
{
    // Points at the worker's cancel_requested, read by the progress callback while a transfer
    // runs.
    const std::atomic<bool>* cancel = nullptr;
    QByteArray body;
    // Set when the body would pass max_response_bytes, so that write error is reported as a size
    // fault.
    bool too_large = false;
};

} // namespace

PtzJobWorker::PtzJobWorker(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<PtzHeaders>("PtzHeaders");
    curl_global_once();
}

PtzJobWorker::~PtzJobWorker() = default;

void PtzJobWorker::set_policy(QueuePolicy p)
{
    QMutexLocker locker(&mutex);
    policy = p;
}

PtzJobWorker::QueuePolicy PtzJobWorker::get_policy() const
{
    QMutexLocker locker(&mutex);
    return policy;
}

void PtzJobWorker::shutdown()
{
    // stopped is never cleared here, so every later job answers "Request cancelled" without a
    // transfer; cancel_requested also aborts a transfer already under way.
    stopped.store(true);
    cancel_requested.store(true);
}

void PtzJobWorker::enqueueJob(int typeInt, QString url, QByteArray data, QString username, QString password,
                              QString command, QString contentType, PtzHeaders headers)
{
    Job job;
    job.type = typeInt;
    job.url = url;
    job.data = data;
    job.username = username;
    job.password = password;
    job.command = command;
    job.contentType = contentType;
    job.headers = headers;

    QMutexLocker locker(&mutex);
    // While busy, QueueAll keeps every job in order; otherwise only the newest waits in pending,
    // overwriting any earlier one.
    if (busy && policy == QueueAll) {
        queue.append(job);
        if (verbose)
            write_log(QStringLiteral("[DEBUG] PTZ JOB WORKER :: enqueueJob: busy → queued, size=")
                      + QString::number(queue.size()));
        return;
    }
    if (busy) {
        pending = job;
        if (verbose)
            write_log(QStringLiteral("[DEBUG] PTZ JOB WORKER :: enqueueJob: busy → pending replaced"));
        return;
    }
    busy = true;
    active = job;
    locker.unlock();
    // Started through the event loop rather than called here, so enqueueJob returns at once.
    QTimer::singleShot(0, this, &PtzJobWorker::processActive);
}

void PtzJobWorker::requestCancel()
{
    if (verbose)
        write_log(QStringLiteral("[INFO] PTZ JOB WORKER  :: request cancel"));
    QMutexLocker locker(&mutex);
    cancel_requested.store(true);
}

void PtzJobWorker::processActive()
{
    Job job;
    {
        // Copied under the lock, then performed without it, so requestCancel and set_policy from
        // other threads are not blocked by a slow camera.
        QMutexLocker locker(&mutex);
        job = active;
    }

    QString response;
    if (stopped.load()) {
        // The owner is going away: nothing more reaches the camera.
        response = QStringLiteral("Request cancelled");
        emit jobError(job.command, response);
    } else if (perform(job, response)) {
        emit jobFinished(job.command, response);
    } else {
        emit jobError(job.command, response);
    }

    // A job that was already waiting goes next, whatever arrives now.
    std::optional<Job> earlier;
    {
        QMutexLocker locker(&mutex);
        // Cleared after each job so a cancel ends only the transfer it was meant for; after
        // shutdown it stays set.
        if (!stopped.load())
            cancel_requested.store(false);
        // A job already pending before the queued calls below are taken in runs before any they
        // bring.
        earlier.swap(pending);
    }
    // Jobs (and cancels) sent during the transfer wait as queued calls: take them in now, so
    // that under LatestWins a burst collapses into its newest job.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    // E.g. jobs B, C and D posted during a transfer: under LatestWins each replaces pending in
    // turn and only D runs next; under QueueAll all three run in order.
    QMutexLocker locker(&mutex);
    if (policy == QueueAll && !queue.isEmpty()) {
        active = queue.takeFirst();
        if (verbose)
            write_log(QStringLiteral("[DEBUG] PTZ JOB WORKER :: processActive: dequeue next, remaining=")
                      + QString::number(queue.size()));
        QTimer::singleShot(0, this, &PtzJobWorker::processActive);
    } else if (policy == LatestWins && (earlier || pending)) {
        // Under LatestWins the earlier pending job runs first, and a newer pending one stays for
        // the following round.
        if (earlier) {
            active = *earlier;
        } else {
            active = *pending;
            pending.reset();
        }
        if (verbose)
            write_log(QStringLiteral("[DEBUG] PTZ JOB WORKER :: processActive: pending → active (LatestWins)"));
        QTimer::singleShot(0, this, &PtzJobWorker::processActive);
    } else {
        // No job left: busy is cleared so the next enqueueJob starts at once.
        busy = false;
        active = Job();
    }
}

int PtzJobWorker::progress_callback(void* clientp, long long, long long, long long, long long)
{
    const auto* transfer = static_cast<const Transfer*>(clientp);
    // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return transfer->cancel->load() ? 1 : 0;
}

size_t PtzJobWorker::write_callback(char* data, size_t size, size_t count, void* userdata)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    // The whole chunk is refused when it would pass max_response_bytes, so the body never grows
    // past the limit.
    if (qint64(transfer->body.size()) + qint64(bytes) > max_response_bytes) {
        transfer->too_large = true;
        return 0; // libcurl ends the transfer with a write error
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

bool PtzJobWorker::perform(const Job& job, QString& response)
{
    CURL* easy = curl_easy_init();
    if (!easy) {
        response = QStringLiteral("Échec d'initialisation de libcurl");
        return false;
    }
    if (verbose)
        write_log(QStringLiteral("[INFO] PTZ JOB WORKER :: perform :: ") + job.url);

    Transfer transfer;
    transfer.cancel = &cancel_requested;

    // These buffers and job.data must stay alive until curl_easy_perform returns;
    // CURLOPT_POSTFIELDS does not copy its data.
    const QByteArray url = job.url.toUtf8();
    const QByteArray user = job.username.toUtf8();
    const QByteArray pass = job.password.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_web_only(easy);
    // NOSIGNAL keeps libcurl from using signals for timeouts, as needed when transfers run outside
    // the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (job.url.startsWith(QLatin1String("https://"))) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
    }
    if (!job.username.isEmpty()) {
        // Credentials are set only with a non-empty username; CURLAUTH_ANY lets libcurl choose
        // among the methods the camera offers.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_timeout_ms);
    // Progress must be on for the progress callback, and so for cancelling, to be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &PtzJobWorker::progress_callback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PtzJobWorker::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    curl_slist* header_list = nullptr;
    // Type 0 is GET, 1 is PUT and 2 is POST, both with job.data as body; any other type sets no
    // method, so libcurl's default GET is used.
    switch (job.type) {
    case 0:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case 1:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(job.data.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.data.constData());
        break;
    case 2:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(job.data.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.data.constData());
        break;
    default:
        break;
    }
    if (job.type == 1 || job.type == 2) {
        // Without a given content type, POST sends application/json and PUT application/xml; extra
        // headers follow in order.
        const QString type = !job.contentType.isEmpty()
            ? job.contentType
            : (job.type == 2 ? QStringLiteral("application/json") : QStringLiteral("application/xml"));
        header_list = curl_slist_append(header_list, ("Content-Type: " + type).toUtf8().constData());
        for (const auto& header : job.headers)
            header_list = curl_slist_append(header_list, (header.first + ": " + header.second).toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    }

    const CURLcode code = curl_easy_perform(easy);
    bool ok = false;
    if (code == CURLE_OK) {
        response = QString::fromUtf8(transfer.body);
        ok = true;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        response = QStringLiteral("Request cancelled");
    } else if (transfer.too_large) {
        response = QStringLiteral("Response too large (more than %1 bytes)").arg(max_response_bytes);
    } else {
        response = QString::fromLatin1(curl_easy_strerror(code));
    }
    // Freed only after the transfer, since libcurl reads the header list during curl_easy_perform;
    // a null list, as for GET, frees nothing.
    curl_slist_free_all(header_list);
    curl_easy_cleanup(easy);
    return ok;
}
