/*
 * Runs one blocking HTTP GET, PUT or POST with libcurl on the thread that calls it, sending the
 * stored credentials with Basic or Digest authentication. The response body is capped at
 * max_response_bytes. An atomic flag, read by the transfer progress callback, cancels the request
 * from outside. A 401 answer gets one retry with the scheme the server offers, and an ISAPI
 * receive error gets one more retry with Basic. Each call emits error or finished, then exactly
 * one result with the body, the HTTP status (-1 when there is none) and the curl code.
 */
#include "ptz/CurlRequestWorker.h"

#include "app/CurlGlobal.h"

#include <curl/curl.h>

namespace {

struct Body
{
    QByteArray bytes;
    bool too_large = false;
};

// Returning fewer bytes than libcurl offered aborts the transfer with a write error. For example,
// with a cap of 1000, a body of 900 and a chunk of 200, the sum is 1100, so too_large is set and 0
// is returned.
size_t write_body(char* data, size_t size, size_t count, void* userdata)
{
    auto* body = static_cast<Body*>(userdata);
    const size_t bytes = size * count;
    if (qint64(body->bytes.size()) + qint64(bytes) > CurlRequestWorker::max_response_bytes) {
        body->too_large = true;
        return 0;
    }
    body->bytes.append(data, qsizetype(bytes));
    return bytes;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, so a cancel takes effect at
// the next progress call.
int progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(clientp)->load() ? 1 : 0;
}

} // namespace

CurlRequestWorker::CurlRequestWorker(QString url_, QString username_, QString password_, QByteArray data_,
                                     bool insecure, QObject* parent)
    : QObject(parent)
    , url(std::move(url_))
    , username(std::move(username_))
    , password(std::move(password_))
    , data(std::move(data_))
    , insecure_tls(insecure)
{
    curl_global_once();
}

void CurlRequestWorker::run_put_request() { run(Method::Put); }
void CurlRequestWorker::run_get_request() { run(Method::Get); }
void CurlRequestWorker::run_post_request() { run(Method::Post); }

// Only stores the atomic flag, so it can be called from another thread while run is blocked in the
// transfer.
void CurlRequestWorker::requestCancel()
{
    cancel_requested.store(true);
}

void CurlRequestWorker::run(Method method)
{
    CURL* easy = curl_easy_init();
    // Every request ends with exactly one result, whatever ends it: callers queue behind it.
    if (!easy) {
        emit error(QStringLiteral("Échec d'initialisation de libcurl"));
        emit result(QString(), -1, int(CURLE_FAILED_INIT));
        return;
    }
    const bool isapi = url.contains(QLatin1String("/ISAPI/"), Qt::CaseInsensitive);
    const QByteArray url_bytes = url.toUtf8();
    const QByteArray user = username.toUtf8();
    const QByteArray pass = password.toUtf8();
    // libcurl writes failure details here. perform clears it before each attempt, so a message
    // comes only from the last attempt.
    char error_buffer[CURL_ERROR_SIZE + 1] = {};

    curl_easy_setopt(easy, CURLOPT_URL, url_bytes.constData());
    curl_web_only(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    // Credentials as their own options: a ":" or "@" in them never reaches the URL.
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, pass.constData());
    // Keeps libcurl from using signals for its timeouts, which it needs when it runs outside the
    // main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    // The TLS options apply only to https URLs: insecure_tls turns off checks of both the peer
    // certificate and the host name, and the CA store stays cached for 604800 seconds (seven
    // days).
    if (url.startsWith(QLatin1String("https://"))) {
        if (insecure_tls) {
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
    }

    curl_slist* headers = nullptr;
    if (method == Method::Put) {
        // An empty PUT never reaches the network: the handle is freed and the result carries
        // status -1 and code 43.
        if (data.isEmpty()) {
            curl_easy_cleanup(easy);
            emit error(QStringLiteral("PUT body is empty"));
            emit result(QString(), -1, 43);
            return;
        }
        // An empty "Expect:" stops libcurl from sending "Expect: 100-continue" and waiting for the
        // server's reply before the body.
        headers = curl_slist_append(headers, "Expect:");
        if (isapi) {
            headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
            headers = curl_slist_append(headers, "Accept: application/xml");
        } else {
            headers = curl_slist_append(headers, "Content-Type: application/json");
            headers = curl_slist_append(headers, "Accept: */*");
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        // libcurl does not copy POSTFIELDS: the member data must stay unchanged until every
        // perform has ended.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(data.size()));
    } else if (method == Method::Post) {
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Accept: application/json");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(data.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    Body body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // An empty string accepts every encoding libcurl supports and decodes it before write_body
    // sees the bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, low_speed_limit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, low_speed_time);
    // Must be 0, or the progress callback never runs and a cancel has no effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &cancel_requested);

    long status = -1;
    // Resets the body, the error text and the status, so a retry reports only its own attempt.
    const auto perform = [&] {
        body = Body();
        error_buffer[0] = '\0';
        const CURLcode code = curl_easy_perform(easy);
        status = -1;
        long received = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &received) == CURLE_OK && received > 0)
            status = received;
        return code;
    };
    // The retry opens a new connection and forbids reusing it. The options are reset afterwards,
    // so a later retry on the same handle starts from the same state.
    const auto retry_with = [&](long scheme) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, scheme);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        const CURLcode code = perform();
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 0L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
        return code;
    };

    CURLcode code = perform();
    // Digest wins when the server offers both schemes. If the server offers neither, the 401 stays
    // as the outcome.
    if (code == CURLE_OK && status == 401 && !cancel_requested.load()) {
        long offered = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &offered);
        if (offered & CURLAUTH_DIGEST)
            code = retry_with(long(CURLAUTH_DIGEST));
        else if (offered & CURLAUTH_BASIC)
            code = retry_with(long(CURLAUTH_BASIC));
    }
    // This can follow the 401 retry, so one call makes at most three attempts.
    if (isapi && code == CURLE_RECV_ERROR && !cancel_requested.load())
        code = retry_with(long(CURLAUTH_BASIC));

    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);

    const QString response = QString::fromUtf8(body.bytes);
    // A cancel overrides every other outcome, even a response that succeeded, and the partial body
    // is still passed on.
    if (cancel_requested.load()) {
        emit error(QStringLiteral("Requête annulée par l'utilisateur"));
        emit result(response, int(status), int(CURLE_ABORTED_BY_CALLBACK));
        return;
    }
    if (code != CURLE_OK) {
        QString message = QStringLiteral("Erreur libcurl (%1): %2").arg(int(code)).arg(QString::fromUtf8(curl_easy_strerror(code)));
        // The size cap's message is chosen before libcurl's error text when both apply.
        if (body.too_large)
            message += QStringLiteral(" | Response too large (more than %1 bytes)").arg(max_response_bytes);
        else if (error_buffer[0] != '\0')
            message += QStringLiteral(" | ") + QString::fromUtf8(error_buffer);
        emit error(message);
        emit result(response, int(status), int(code));
        return;
    }
    // Any status below 400 counts as success, with curl code 0.
    if (status < 400) {
        emit finished(response);
        emit result(response, int(status), 0);
        return;
    }
    // HTTP failures also end with curl code 0, so callers tell them apart by the status.
    QString message = QStringLiteral("HTTP %1").arg(status);
    if (status == 401)
        message += QStringLiteral(" (Unauthorized - check login/password or auth scheme)");
    else if (status == 403)
        message += QStringLiteral(" (Forbidden)");
    emit error(message);
    emit result(response, int(status), 0);
}
