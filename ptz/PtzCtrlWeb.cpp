#include "ptz/PtzCtrlWeb.h"

#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// Coordinates are truncated toward zero before they are written.
QString coord(double v)
{
    return QString::number(static_cast<int>(v));
}
} // namespace

PtzCtrlWeb::PtzCtrlWeb()
    : QObject(nullptr)
{
    security_timer = new QTimer(this);
    security_timer->setSingleShot(true);
    connect(security_timer, &QTimer::timeout, this, &PtzCtrlWeb::security_stop);
    // The manager's network thread must not outlive the application: the program's end lets go
    // of it, whatever the camera does with the request pending.
    RunningJobs::instance()->watch(
        this, [this] { return manager != nullptr; }, [this] { let_go(); }, [this] { let_go(); });
}

PtzCtrlWeb::~PtzCtrlWeb()
{
    let_go();
}

void PtzCtrlWeb::let_go()
{
    security_timer->stop();
    current_reply = nullptr;
    idle = true;
    if (!manager)
        return;
    QNetworkAccessManager* old = manager;
    manager = nullptr;
    // Our slot must not run once we are gone, nor for what is aborted here.
    disconnect(old, nullptr, this, nullptr);
    for (QNetworkReply* reply : old->findChildren<QNetworkReply*>())
        reply->abort();
    // Its destructor waits for its network thread, which a camera may hold: not on this thread.
    ReleaseThread::release(old, QStringLiteral("zr-ptz-web-rel"));
}

QString PtzCtrlWeb::build_url(const QString& base, const QString& query, int width, int height,
                              const QString& session)
{
    return base + query + QStringLiteral("&resolution=") + QString::number(width) + QStringLiteral("x")
        + QString::number(height) + QStringLiteral("&PHPSESSID=") + session;
}

bool PtzCtrlWeb::send(const QString& urlText)
{
    if (RunningJobs::instance()->ending()) {
        // The security stop may fire while the program ends: no camera is reached any more.
        write_log(QStringLiteral("[INFO] PTZ Ctrl Web :: the program ends, request not sent"));
        return false;
    }
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this, &PtzCtrlWeb::request_finished);
    }
    QNetworkRequest request(QUrl(urlText, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Connection", "keep-alive");
    // A page that accepts and never answers would keep the controller busy for good, and every
    // later gesture, the stop of a move included, would be dropped.
    request.setTransferTimeout(transfer_timeout_ms);
    request.setRawHeader("User-Agent",
                         Http_singleton::instance()->build_access_header(QString(), false).toLatin1());
    QNetworkReply* reply = manager->get(request);
    current_reply = reply;
    reply->ignoreSslErrors();
    idle = false;
    return true;
}

void PtzCtrlWeb::area(QString url, QRect rect, int width, int height, QString session)
{
    if (!idle) {
        write_log("[WARN] PTZ Ctrl Web :: previous request not finished");
        return;
    }
    const QString query = QStringLiteral("&area=") + QString::number(rect.x()) + QLatin1Char(',')
        + QString::number(rect.y()) + QLatin1Char(',') + QString::number(rect.width()) + QLatin1Char(',')
        + QString::number(rect.height());
    send(build_url(url, query, width, height, session));
}

void PtzCtrlWeb::clic(QString url, double x, double y, int width, int height, QString session)
{
    if (!idle) {
        write_log("[WARN] PTZ Ctrl Web :: clic :: previous request not finished");
        return;
    }
    send(build_url(url, QStringLiteral("&clic=") + coord(x) + QLatin1Char(',') + coord(y), width, height, session));
}

int PtzCtrlWeb::postContinuous(QString url, bool hold, double x, double y, int width, int height, QString session)
{
    if (!idle) {
        // A stop refused behind a pending hold is retried once the hold has had time to finish.
        if (x == 0.0 && y == 0.0 && current_reply
            && current_reply->url().toString().contains(QStringLiteral("holdclic"))
            && !security_timer->isActive())
            security_timer->start(500);
        return -1;
    }
    const QString query = (hold ? QStringLiteral("&holdclic=") : QStringLiteral("&releaseclic=")) + coord(x)
        + QLatin1Char(',') + coord(y);
    const QString full = build_url(url, query, width, height, session);
    write_log(QStringLiteral("[INFO] PTZ Ctrl Web :: post continuous :: ") + full);
    return send(full) ? 1 : -1;
}

void PtzCtrlWeb::zoom(QString url, QString first, QString second, int width, int height, QString session)
{
    if (!idle) {
        write_log("[WARN] PTZ Ctrl Web :: previous request not finished");
        return;
    }
    send(build_url(url, QStringLiteral("&zoom=") + first + QLatin1Char(',') + second, width, height, session));
}

void PtzCtrlWeb::postRightClic(QString url, int width, int height, QString session)
{
    if (!idle) {
        write_log("[WARN] PTZ Ctrl Web :: previous request not finished");
        return;
    }
    send(build_url(url, QStringLiteral("&rightclic=1"), width, height, session));
}

void PtzCtrlWeb::request_finished(QNetworkReply* reply)
{
    // The status and body are not used; a failure frees the controller like a success.
    if (reply) {
        if (reply->error() != QNetworkReply::NoError)
            write_log(QStringLiteral("[WARN] PTZ Ctrl Web :: request failed :: ") + reply->errorString());
        reply->deleteLater();
    }
    if (reply == current_reply)
        current_reply = nullptr;
    idle = true;
    emit send_request_finished(1);
}
