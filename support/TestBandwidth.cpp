/*
 * Measures download speed from a server with libcurl: measure_bandwidth fetches a fixed file under
 * the URL stored by set_url, throws the body away through discard_body, and on success builds one
 * line from curl's size, total time and average speed with data_text, time_text, speed_text and
 * bandwidth_line, then hands it to the owner's write_output. The atomic busy flag lets only one
 * probe run at a time. Nothing happens until set_url has stored a non-empty URL, and failures go
 * only to stderr.
 */
#include "support/TestBandwidth.h"

#include "app/CurlGlobal.h"
#include "app/Log.h"
#include "support/AnalyseTools.h"

#include <curl/curl.h>

#include <cstdio>

TestBandwidth::TestBandwidth(AnalyseTools* owner)
    : QObject(nullptr)
    , owner(owner)
{
}

TestBandwidth::~TestBandwidth()
{
    write_log(QStringLiteral("[INFO] Test Bandwidth :: destroy "));
}

void TestBandwidth::set_url(const QString& base_url)
{
    url = base_url;
}

QString TestBandwidth::get_url() const
{
    return url;
}

// Returning the full byte count tells libcurl the whole chunk was taken; the data itself is
// dropped.
size_t TestBandwidth::discard_body(char*, size_t size, size_t count, void*)
{
    return size * count;
}

QString TestBandwidth::data_text(qint64 bytes)
{
    return bytes > 0 ? QString::number(bytes) + QStringLiteral(" bytes") : QString();
}

// Example: 1234567 µs gives "1." plus the remainder padded to six digits, "1.234567 sec"; 50000 µs
// gives "0.050000 sec".
QString TestBandwidth::time_text(qint64 microseconds)
{
    if (microseconds <= 0)
        return QString();
    return QString::number(microseconds / 1000000) + QLatin1Char('.')
        + QStringLiteral("%1").arg(microseconds % 1000000, 6, 10, QLatin1Char('0')) + QStringLiteral(" sec");
}

// Integer division by 1024, so 1000 bytes/s prints "0 kbyte/sec." even though the speed is not
// empty.
QString TestBandwidth::speed_text(qint64 bytes_per_second)
{
    return bytes_per_second > 0 ? QString::number(bytes_per_second / 1024) + QStringLiteral(" kbyte/sec.") : QString();
}

QString TestBandwidth::bandwidth_line(const QString& data, const QString& time, const QString& speed)
{
    return QStringLiteral("[INFO] Bandwidth Usage [ DATA ") + data + QStringLiteral(" / TIME ") + time
        + QStringLiteral(" / SPEED ") + speed + QStringLiteral(" ]");
}

void TestBandwidth::measure_bandwidth()
{
    if (url.isEmpty())
        return;
    bool expected = false;
    // Only the caller that flips busy from false to true goes on; a call made while a probe runs
    // returns at once with no output.
    if (!busy.compare_exchange_strong(expected, true))
        return;

    const QString target = url + QStringLiteral("/lib/256k.bytes");
    const QByteArray targetUtf8 = target.toUtf8();

    // The process-wide set-up stays: other transfers may be running while this one ends.
    curl_global_once();
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fprintf(stderr, "Error while fetching '%s' : %s\n", targetUtf8.constData(), curl_easy_strerror(CURLE_FAILED_INIT));
        // Every exit path clears busy, otherwise all later probes would be refused.
        busy = false;
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, targetUtf8.constData());
    curl_web_only(curl);
    // The probe blocks its caller: a server that accepts and never answers must not hold it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_timeout_ms);
    // Together with low_speed_time_s, a transfer that averages under 1 byte/s for 5 seconds is
    // aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
    // The match is on a substring anywhere in the target, not only on the scheme.
    if (target.contains(QStringLiteral("https"))) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TestBandwidth::discard_body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(curl);

    if (result == CURLE_OK) {
        curl_off_t size = 0;
        curl_off_t time = 0;
        curl_off_t speed = 0;
        // Each value is read on its own; a failed getinfo or a value of 0 leaves its part empty,
        // and the line is still written.
        const QString d = curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size) == CURLE_OK ? data_text(qint64(size)) : QString();
        const QString s = curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &time) == CURLE_OK ? time_text(qint64(time)) : QString();
        const QString v = curl_easy_getinfo(curl, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK ? speed_text(qint64(speed)) : QString();
        // With no owner the probe still runs, but its result is not reported.
        if (owner)
            owner->write_output(bandwidth_line(d, s, v));
    } else {
        std::fprintf(stderr, "Error while fetching '%s' : %s\n", targetUtf8.constData(), curl_easy_strerror(result));
    }

    curl_easy_cleanup(curl);
    busy = false;
}
