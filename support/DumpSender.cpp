/*
 * Builds a multipart/form-data POST from a crash dump, the per-user log and some descriptive
 * fields, sends it through an access manager created on first use, and then acts on the JSON
 * answer: it deletes the dump and trims the sent part of the log, but only for parts the server
 * confirms. send_dump reads both files once and picks a boundary that occurs in none of the
 * contents. It keeps the reply in a guarded pointer, and a non-null pointer is what marks an
 * upload as running. slot_send_request_finished clears that pointer, releases the manager, parses
 * the answer and emits report_handled. The first send registers the sender with RunningJobs so the
 * program's end can release an idle manager or cut an upload through drop_upload.
 */
#include "support/DumpSender.h"

#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSysInfo>

#ifndef ZR_CRASH_REPORT_URL
#define ZR_CRASH_REPORT_URL "https://apps.zrnova.invalid/zrapps/crashreport/upload"
#endif

namespace {

// Passed to setTransferTimeout, in milliseconds: Qt aborts the upload after 60 seconds with no
// data moving, which then ends like any unanswered upload.
constexpr int kTransferTimeoutMs = 60000;
// Name of the ReleaseThread on which released managers are destroyed, off the caller's thread.
const QString kReleaseThread = QStringLiteral("zr-report-release");

QByteArray crlf() { return QByteArrayLiteral("\r\n"); }

// "OK", or "ERROR" with code 4 (the server already has it), counts as received.
bool part_received(const QJsonObject& answer, const QString& part)
{
    // A missing key yields an empty object, so status is empty and code is -1, and the part counts
    // as not received; e.g. {"upload_file_log":{"status_info":{"status":"ERROR","error_code":4}}}
    // counts the log as received.
    const QJsonObject info = answer.value(part).toObject().value(QStringLiteral("status_info")).toObject();
    const QString status = info.value(QStringLiteral("status")).toString();
    const int code = info.value(QStringLiteral("error_code")).toInt(-1);
    // contains, not equality, so any status text holding OK is accepted.
    if (status.contains(QLatin1String("OK")))
        return true;
    return status.contains(QLatin1String("ERROR")) && code == 4;
}

QByteArray sha256_hex(const QByteArray& bytes)
{
    // Lowercase hex: 32 digest bytes become 64 characters, sent as sha_dump or sha_log.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

DumpSender::DumpSender(QObject* parent)
    : QObject(parent)
    , url(default_url())
{
}

DumpSender::~DumpSender()
{
    // The connection to this is cut before abort so the finished signal that abort raises cannot
    // reach a sender being destroyed.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    release_manager();
}

void DumpSender::watch_at_end()
{
    // watched is never reset, so RunningJobs gets exactly one registration however many dumps this
    // sender sends.
    if (watched)
        return;
    watched = true;
    // The end lets an upload under way run within its bound; an idle manager just goes.
    RunningJobs::instance()->watch(
        this, [this] { return manager != nullptr; },
        [this] {
            // The manager is released only when no reply is pending; a running upload keeps it
            // until it ends or is dropped.
            if (!reply)
                release_manager();
        },
        [this] { drop_upload(); });
}

void DumpSender::release_manager()
{
    if (!manager)
        return;
    // manager is cleared before the handoff, so a second call returns at once and the next
    // send_dump makes a fresh manager.
    QNetworkAccessManager* old = manager;
    manager = nullptr;
    // Its reply goes with it; nothing of it may reach this sender any more.
    for (QNetworkReply* r : old->findChildren<QNetworkReply*>())
        disconnect(r, nullptr, this, nullptr);
    ReleaseThread::release(old, kReleaseThread);
}

void DumpSender::drop_upload()
{
    // No event loop runs any more, so the manager cannot go later: the upload is cut (and
    // handled as any unanswered one, the dump staying), then the manager goes here, out of
    // its reply's signals. Its destructor waits a bounded time for its network thread.
    dropping = true;
    // The abort raises finished at once; dropping makes that handler leave the manager alone, so
    // it is deleted just below rather than handed to the release thread.
    if (reply)
        reply->abort();
    delete manager;
    manager = nullptr;
}

QUrl DumpSender::default_url()
{
    return QUrl(QStringLiteral(ZR_CRASH_REPORT_URL));
}

void DumpSender::set_url(const QUrl& address) { url = address; }
QUrl DumpSender::get_url() const { return url; }
void DumpSender::set_email(const QString& text) { email = text; }
void DumpSender::set_comment(const QString& text) { comment = text; }

QString DumpSender::os_description()
{
    return QStringLiteral("OS ") + QSysInfo::productType() + QLatin1Char('_') + QSysInfo::kernelVersion()
        + QLatin1Char('_') + QSysInfo::currentCpuArchitecture();
}

QString DumpSender::log_file_path()
{
    Http_singleton* identity = Http_singleton::instance();
    return QDir::homePath() + QStringLiteral("/.") + identity->get_application_name() + QLatin1Char('/')
        + identity->get_log_file_name();
}

QString DumpSender::escape_file_name(const QString& name)
{
    QString escaped = name;
    // Only these three characters change; e.g. a"b.dmp becomes a%22b.dmp. Other characters,
    // including backslashes, pass through unchanged.
    escaped.replace(QLatin1Char('"'), QLatin1String("%22"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return escaped;
}

QByteArray DumpSender::boundary_for(const QList<QByteArray>& contents)
{
    QByteArray boundary(kBoundary);
    auto occurs = [&contents](const QByteArray& b) {
        return std::any_of(contents.begin(), contents.end(), [&b](const QByteArray& c) { return c.contains(b); });
    };
    // The fixed text unless a part holds it; then fresh digits until none does.
    while (occurs(boundary)) {
        // A fallback boundary is 27 dashes plus 24 random decimal digits, 51 characters; the loop
        // draws again while any content still contains it.
        boundary = QByteArray(27, '-');
        for (int i = 0; i < 24; ++i)
            boundary += char('0' + QRandomGenerator::global()->bounded(10));
    }
    return boundary;
}

bool DumpSender::redirect_allowed(const QUrl& from, const QUrl& to)
{
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    auto defaultPort = [](const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; };
    if (toScheme != QLatin1String("https") && toScheme != QLatin1String("http"))
        return false;
    // Never down from https to plain http.
    if (fromScheme == QLatin1String("https") && toScheme != QLatin1String("https"))
        return false;
    return to.host().compare(from.host(), Qt::CaseInsensitive) == 0
        && to.port(defaultPort(toScheme)) == from.port(defaultPort(fromScheme));
}

void DumpSender::empty_log_file()
{
    ::empty_log_file(log_file_path());
}

void DumpSender::send_dump(const QString& dumpPath)
{
    // reply is a QPointer that is non-null only while an upload is running; a second call during
    // that time is logged and ignored.
    if (reply) {
        write_log("[WARN] ZRDumpSender :: send dump :: an upload is already running");
        return;
    }
    dump_path = dumpPath;

    Http_singleton* identity = Http_singleton::instance();
    // Read each file once: the digest and the uploaded part must be the very same bytes.
    delete dump_file;
    // The previous QFile is deleted first; the new one is parented to this sender.
    dump_file = new QFile(dump_path, this);
    bool have_dump = false;
    QByteArray dump_bytes;
    QDateTime dump_date;
    // An empty or unreadable path leaves have_dump false: the form then carries no dump part,
    // dumpdate or sha_dump, and only the log and fields go.
    if (!dump_path.isEmpty() && dump_file->open(QIODevice::ReadOnly)) {
        dump_bytes = dump_file->readAll();
        dump_file->close();
        dump_date = QFileInfo(dump_path).lastModified();
        have_dump = true;
    }

    const QString log_path = log_file_path();
    QFile log_file(log_path);
    bool have_log = false;
    QByteArray log_bytes;
    if (log_file.open(QIODevice::ReadOnly)) {
        log_bytes = log_file.readAll();
        // Keeps the exact uploaded bytes so that, once the server confirms the log, only this
        // prefix is cut from the file.
        sent_log = log_bytes;
        log_file.close();
        have_log = true;
    }

    QString version = identity->get_version();
    // Fallback version when the identity supplies none.
    if (version.isEmpty())
        version = QStringLiteral("1.0.0");

    QHash<QString, QString> fields;
    fields.insert(QStringLiteral("os"), os_description());
    fields.insert(QStringLiteral("product_name"), identity->get_product_name());
    fields.insert(QStringLiteral("version"), version);
    if (have_dump) {
        fields.insert(QStringLiteral("dumpdate"), dump_date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        fields.insert(QStringLiteral("sha_dump"), QString::fromLatin1(sha256_hex(dump_bytes)));
    }
    if (!email.isEmpty())
        fields.insert(QStringLiteral("email"), email);
    if (!comment.isEmpty())
        fields.insert(QStringLiteral("comment"), comment);
    if (have_log)
        fields.insert(QStringLiteral("sha_log"), QString::fromLatin1(sha256_hex(log_bytes)));

    // baseName drops everything after the first dot, e.g. /tmp/abc.x.dmp is sent as abc.dmp.
    const QString dump_file_name = QFileInfo(dump_path).baseName() + QStringLiteral(".dmp");
    const QString log_file_name = QDir::toNativeSeparators(log_path);
    // Every byte sequence that lands in the body is listed, so the chosen boundary cannot appear
    // inside any part.
    QList<QByteArray> contents{dump_bytes, log_bytes, escape_file_name(dump_file_name).toUtf8(),
                               escape_file_name(log_file_name).toUtf8()};
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        contents << it.key().toUtf8() << it.value().toUtf8();
    const QByteArray boundary = boundary_for(contents);

    QByteArray body;
    // QHash iteration order is unspecified, so the order of fields in the body may differ between
    // runs.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        write_log(QStringLiteral("add to header    :: ") + it.key() + QLatin1Char('/') + it.value());
        body += "--" + boundary + crlf();
        body += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"" + crlf();
        body += crlf();
        body += it.value().toUtf8() + crlf();
    }
    if (have_dump) {
        body += "--" + boundary + crlf();
        body += "Content-Disposition: form-data; name=\"upload_file_minidump\"; filename=\""
            + escape_file_name(dump_file_name).toUtf8() + "\"" + crlf();
        body += "Content-Type: application/octet-stream" + crlf();
        body += crlf();
        body += dump_bytes + crlf();
    }
    if (have_log) {
        body += "--" + boundary + crlf();
        body += "Content-Disposition: form-data; name=\"upload_file_log\"; filename=\""
            + escape_file_name(log_file_name).toUtf8() + "\"" + crlf();
        body += "Content-Type: application/octet-stream" + crlf();
        body += crlf();
        body += log_bytes + crlf();
    }
    // The closing delimiter carries the trailing "--" that ends the multipart body.
    body += "--" + boundary + "--" + crlf();

    QNetworkRequest request(url);
    request.setRawHeader("Referer", url.toString().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // The report carries process memory, an address and the log: certificates are checked,
    // and a failed check is handled like any unanswered upload.
    request.setTransferTimeout(kTransferTimeoutMs);
    // The report may only be re-posted to the server it was meant for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // One manager is reused across sends until the end of an upload releases it.
    if (!manager)
        manager = new QNetworkAccessManager(this);
    // Registration comes before the post, so the program's end knows about the manager before any
    // data moves.
    watch_at_end();
    reply = manager->post(request, body);
    // Under UserVerifiedRedirectPolicy Qt follows a redirect only after redirectAllowed is
    // emitted; refusing aborts, and the upload then finishes as failed.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        // reply is already null once the upload has finished, so a late redirect signal is
        // ignored.
        if (!reply)
            return;
        if (redirect_allowed(url, target)) {
            emit reply->redirectAllowed();
        } else {
            write_log(QStringLiteral("[WARN] ZRDumpSender :: redirect refused :: ") + target.toString());
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &DumpSender::slot_send_request_finished);
    connect(reply, &QNetworkReply::uploadProgress, this, &DumpSender::slot_uploadprogress);
    connect(reply, &QNetworkReply::errorOccurred, this, &DumpSender::slot_error);
}

void DumpSender::parse_answer(const QByteArray& answer, bool* dumpReceived, bool* logReceived)
{
    *dumpReceived = false;
    *logReceived = false;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    *dumpReceived = part_received(object, QStringLiteral("upload_file_minidump"));
    *logReceived = part_received(object, QStringLiteral("upload_file_log"));
}

void DumpSender::slot_send_request_finished()
{
    // reply is taken and cleared first, so a new send_dump is accepted and the end-of-program
    // check sees no pending upload.
    QNetworkReply* finished = reply;
    if (!finished)
        return;
    reply = nullptr;
    const QByteArray answer = finished->readAll();
    if (finished->error() != QNetworkReply::NoError)
        write_log(QStringLiteral("[WARN] ZRDumpSender :: send_request_finished :: ") + finished->errorString());
    // The reply goes with its manager, later, out of this signal; a dropped upload's manager
    // goes where it was dropped.
    if (!dropping)
        release_manager();
    write_log(QStringLiteral("ZRDumpSender :: send_request_finished + ") + QString::fromUtf8(answer));

    bool dump_received = false;
    bool log_received = false;
    // A failed or non-JSON answer leaves both flags false: nothing is deleted and
    // report_handled(false, false) is still emitted.
    parse_answer(answer, &dump_received, &log_received);

    if (dump_received) {
        write_log(QStringLiteral("ZRDumpSender :: send_request_finished :: DUMPFILE IS OK + ") + dump_path);
        // The dump is deleted only on the server's confirmation, and only if the file still
        // exists.
        if (!dump_path.isEmpty() && QFile::exists(dump_path))
            QFile::remove(dump_path);
    }
    // Only what was sent goes: lines written since the copy was taken stay.
    if (log_received)
        drop_log_prefix(log_file_path(), sent_log);
    emit report_handled(dump_received, log_received);
}

void DumpSender::slot_manager_request_finished(QNetworkReply* finished)
{
    if (!finished)
        return;
    // Logs whatever body the given reply still holds; it has no effect on the dump or the log.
    write_log(QStringLiteral("ZRDumpSender :: slot_manager_request_finished + ") + QString::fromUtf8(finished->readAll()));
}

void DumpSender::slot_uploadprogress(qlonglong sent, qlonglong total)
{
    write_log(QStringLiteral("ZRDumpSender :: upload progress ") + QString::number(sent) + QStringLiteral(" / ")
              + QString::number(total));
}

void DumpSender::slot_error(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error);
}

// Discards a dump without uploading it; unlike a confirmed upload, this also empties the whole
// log.
void DumpSender::remove_dump(const QString& dumpPath)
{
    write_log(QStringLiteral("ZRDumpSender :: remove dump :: check file ") + dumpPath);
    if (!dumpPath.isEmpty() && QFile::exists(dumpPath)) {
        write_log(QStringLiteral("ZRDumpSender :: remove dump :: remove file ") + dumpPath);
        QFile::remove(dumpPath);
    }
    // Empties the entire log file, not just a sent prefix.
    empty_log_file();
}
