/*
 * Drives a camera over ISAPI. Moves, area zooms and click zooms become XML bodies that are PUT
 * under /ISAPI/PTZCtrl/channels/. Presets can be gone to or listed. Each request runs in a
 * CurlRequestWorker moved onto a thread made at the first request. submit starts a request at once
 * when none runs; otherwise the request becomes the single waiting one, replacing any earlier.
 * on_result reports the finished request through complete and only then starts the waiting one.
 * Answers count only from the worker that is still running.
 */
#include "ptz/HikPtz.h"

#include "app/Log.h"
#include "ptz/CurlRequestWorker.h"

#include <QThread>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Writes a speed as a whole number: NaN or infinity give "0", others are clamped to ±1e9 and cut
// toward zero, so 12.7 gives "12" and -3.9 gives "-3".
QString int_text(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    return QString::number(qint64(std::clamp(v, -1e9, 1e9)));
}

// A frame coordinate on ISAPI's 0..255 scale.
QString scaled(double v, int size)
{
    // No size or a non-finite value gives "0"; otherwise v*255/size is clamped to 0..255 and cut
    // toward zero, e.g. 320 on a 640-wide frame gives 127 (127.5) and -10 gives 0.
    if (size <= 0 || !std::isfinite(v))
        return QStringLiteral("0");
    return QString::number(qint64(std::clamp(v * 255.0 / size, 0.0, 255.0)));
}

// Bound on the tokens read from one XML answer; a document that reaches it is treated as
// malformed.
constexpr int kMaxElements = 20000;

} // namespace

HikPtz::HikPtz(QString scheme_, QString host_, QString port_, QString username_, QString password_,
               QString channel_, bool verbose_, QObject* parent)
    : NativePTZInterface(std::move(scheme_), std::move(host_), std::move(port_), std::move(username_),
                         std::move(password_), std::move(channel_), QStringLiteral("hik"), verbose_, parent)
{
    // The driver counts as ready and enabled from construction, so commands are accepted without
    // any prior exchange with the camera.
    ready = true;
    ptz_enabled = true;
}

HikPtz::~HikPtz()
{
    // Dropping the waiting request keeps it from being started. Disconnecting the running worker
    // keeps its late queued answers from reaching this object while it is destroyed.
    waiting.reset();
    if (running)
        disconnect(running.data(), nullptr, this, nullptr);
    // The running transfer is told to cancel before the thread is asked to quit and then waited
    // for a bounded time by end_thread.
    stop_thread();
    if (request_thread)
        end_thread(request_thread);
}

void HikPtz::stop_thread()
{
    if (running)
        running->requestCancel();
    if (request_thread)
        request_thread->quit();
}

QThread* HikPtz::thread_for_requests()
{
    // Made once and reused for every later request; each request's worker is deleted through
    // deleteLater when this thread finishes.
    if (!request_thread) {
        request_thread = new QThread(this);
        request_thread->setObjectName(QStringLiteral("hik-ptz"));
        request_thread->start();
        // The program's end cancels the request and ends the thread; a thread left running by
        // a driver already gone has been told so.
        QPointer<HikPtz> self = this;
        // The callback holds only a QPointer, so at the program's end it does nothing if this
        // driver has already been destroyed.
        watch_thread(request_thread, [self] {
            if (self)
                self->stop_thread();
        });
    }
    return request_thread;
}

void HikPtz::security_stop()
{
    write_log(QStringLiteral("[INFO] HIK PTZ :: security stop"));
    // A ContinuousMove with every speed 0 on the driver's own channel (camera 0) halts the move;
    // that branch does not read the size arguments.
    send_command(QStringLiteral("ContinuousMove"), false, 0.0f, 0.0f, 0.0f, -1, -1, 0, -1, -1);
}

QString HikPtz::get_capabilities()
{
    return QStringLiteral("HIK ISAPI PTZCtrl");
}

QString HikPtz::isapi(int camera, const QString& tail) const
{
    // Channel 0 or below falls back to the driver's channel, and to 1 if that is not a positive
    // number, e.g. channel text "abc" gives .../channels/1.
    if (camera <= 0)
        camera = std::max(1, channel_number());
    return base_url() + QStringLiteral("/ISAPI/PTZCtrl/channels/") + QString::number(camera) + tail;
}

void HikPtz::send_command(QString command, bool, float pan, float tilt, float zoom, int width, int height,
                          int camera, int w, int h)
{
    // Both stop names send an all-zero PTZData body whatever the speeds; the two move names send
    // the given speeds through int_text.
    const bool stop = command == QLatin1String("STOP") || command == QLatin1String("STOP_PanTilt_ContinuousMove");
    if (stop || command == QLatin1String("ContinuousMove") || command == QLatin1String("PanTilt_ContinuousMove")) {
        const QString body = stop ? QStringLiteral("<PTZData><pan>0</pan><tilt>0</tilt><zoom>0</zoom></PTZData>")
                                  : QStringLiteral("<PTZData><pan>%1</pan><tilt>%2</tilt><zoom>%3</zoom></PTZData>")
                                        .arg(int_text(pan), int_text(tilt), int_text(zoom));
        submit({command, QStringLiteral("PUT"), isapi(camera, QStringLiteral("/continuous")), body.toUtf8()});
        return;
    }
    if (command == QLatin1String("clic") || command == QLatin1String("area")) {
        // The display gives the centre of an area and its size.
        const double half_w = command == QLatin1String("area") ? w / 2.0 : 0.0;
        const double half_h = command == QLatin1String("area") ? h / 2.0 : 0.0;
        // For "clic" the half sizes are 0, so start and end points match. For "area" with centre
        // (320,240), w 100 and h 60 on 640x480, the corners (270,210) and (370,270) scale to
        // 107,111 and 147,143.
        const QString body = QStringLiteral("<position3D><StartPoint><positionX>%1</positionX><positionY>%2</positionY></StartPoint>"
                                            "<EndPoint><positionX>%3</positionX><positionY>%4</positionY></EndPoint></position3D>")
                                 .arg(scaled(pan - half_w, width), scaled(tilt - half_h, height), scaled(pan + half_w, width),
                                      scaled(tilt + half_h, height));
        submit({command, QStringLiteral("PUT"), isapi(camera, QStringLiteral("/position3D")), body.toUtf8()});
        return;
    }
    // Any other command reaches no camera; status -1 reports it as refused.
    emit NativePTZInterface::status_message(-1, command, QStringLiteral("HIK unsupported command"), driver_name);
}

void HikPtz::send_preset(QString action, QString token, QString)
{
    bool numeric = false;
    // The token is trimmed before parsing, so " 3 " goes to preset 3; a zero, negative or
    // non-numeric token falls to the unsupported branch.
    const int id = token.trimmed().toInt(&numeric);
    if (action == QLatin1String("GotoPreset") && numeric && id > 0) {
        submit({action, QStringLiteral("PUT"), isapi(0, QStringLiteral("/presets/%1/goto").arg(id)),
                QStringLiteral("<PTZPreset><id>%1</id></PTZPreset>").arg(id).toUtf8()});
    } else if (action == QLatin1String("ListPresets")) {
        // ListPresets ignores the token; the answer is parsed in complete.
        submit({action, QStringLiteral("GET"), isapi(0, QStringLiteral("/presets")), QByteArray()});
    } else {
        emit NativePTZInterface::status_message(-1, action, QStringLiteral("HIK unsupported preset action"), driver_name);
    }
}

void HikPtz::submit(const Request& request)
{
    // Only one request waits: a newer one overwrites it, so a burst of moves during a transfer
    // ends with just the last one sent.
    if (running) {
        waiting = request;
        return;
    }
    start(request);
}

void HikPtz::start(const Request& request)
{
    auto* worker = new CurlRequestWorker(request.url, username, password, request.body, true);
    worker->moveToThread(thread_for_requests());
    // The worker lives on the request thread, so it is also deleted there once that thread
    // finishes.
    connect(request_thread, &QThread::finished, worker, &QObject::deleteLater);
    // Queued connections bring the worker's answers back to this object's thread, where running
    // and the other fields are read.
    connect(worker, &CurlRequestWorker::result, this, &HikPtz::on_result, Qt::QueuedConnection);
    connect(worker, &CurlRequestWorker::error, this, &HikPtz::on_error, Qt::QueuedConnection);
    running = worker;
    // running_command and running_error belong to this request until on_result hands it to
    // complete.
    running_command = request.command;
    running_error.clear();
    answered = false;
    if (verbose)
        write_log(QStringLiteral("[INFO] HIK PTZ :: ") + request.method + QStringLiteral(" :: ") + request.url);
    // Any method other than "PUT" runs as a GET; the queued call makes the transfer start in the
    // request thread's event loop.
    QMetaObject::invokeMethod(worker, request.method == QLatin1String("PUT") ? "run_put_request" : "run_get_request",
                              Qt::QueuedConnection);
}

void HikPtz::on_error(QString message)
{
    // A worker gone before its queued answer came (its thread ended) is no sender any more.
    if (!running || sender() != running)
        return;
    // The message is only kept; the outcome is reported once on_result arrives from the same
    // worker.
    running_error = message;
}

void HikPtz::on_result(QString response, int httpStatus, int curlCode)
{
    // Answers from a worker that is no longer the running one are ignored.
    if (!running || sender() != running)
        return;
    running->deleteLater();
    running = nullptr;
    int status = 1;
    QString fault;
    // A transport failure or an HTTP status of 400 or more gives -2. Its fault is the message
    // on_error kept for this worker, which may be empty; otherwise the body decides.
    if (curlCode != 0 || httpStatus >= 400) {
        status = -2;
        fault = running_error;
    } else {
        status = parse_response(running_command, response, fault);
    }
    // complete runs before start, because start overwrites running_command and complete reports
    // under the finished request's command.
    complete(status, response, fault);
    if (waiting) {
        const Request next = *waiting;
        // Reset before start, so the request that waited is not kept as waiting again.
        waiting.reset();
        start(next);
    }
}

void HikPtz::complete(int status, const QString& response, const QString& fault)
{
    answered = true;
    const QString command = running_command;
    emit send_request_finished(status);
    emit send_request_finished_ex(status, command, response);
    // A failed ListPresets reports through status_message and emits no presetsListed.
    if (status < 0) {
        emit NativePTZInterface::status_message(status, command, fault, driver_name);
    } else if (command == QLatin1String("ListPresets")) {
        bool ok = false;
        // The list is parsed a second time here, after parse_response has accepted it.
        const QList<PresetInfo> presets = parse_presets(response, &ok);
        emit presetsListed(presets);
    }
}

int HikPtz::parse_response(QString command, QString response, QString& fault)
{
    // An empty body counts as success for every command.
    if (response.trimmed().isEmpty())
        return 1;
    if (command == QLatin1String("ListPresets")) {
        bool ok = false;
        parse_presets(response, &ok);
        if (!ok) {
            fault = QStringLiteral("Invalid XML");
            return -1;
        }
        return 1;
    }
    // An ISAPI "ResponseStatus": statusCode 1 is success.
    QXmlStreamReader xml(response);
    QString code, sub, text;
    int elements = 0;
    // Every token read counts toward the bound, not only start elements; readElementText consumes
    // the element's text and its end tag.
    while (!xml.atEnd() && ++elements < kMaxElements) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("statusCode"))
            code = xml.readElementText().trimmed();
        else if (name == QLatin1String("subStatusCode"))
            sub = xml.readElementText().trimmed();
        else if (name == QLatin1String("statusString"))
            text = xml.readElementText().trimmed();
    }
    if (xml.hasError() || elements >= kMaxElements) {
        fault = QStringLiteral("Invalid XML");
        return -1;
    }
    // No statusCode at all counts as success. Otherwise the fault is subStatusCode, else
    // statusString, else "statusCode " plus the code, cut to 200 characters; code "4" alone gives
    // "statusCode 4".
    if (!code.isEmpty() && code != QLatin1String("1")) {
        fault = (!sub.isEmpty() ? sub : !text.isEmpty() ? text : QStringLiteral("statusCode ") + code).left(200);
        return -1;
    }
    return 1;
}

QList<NativePTZInterface::PresetInfo> HikPtz::parse_presets(const QString& text, bool* ok)
{
    QList<PresetInfo> presets;
    QXmlStreamReader xml(text);
    PresetInfo current;
    bool inside = false;
    int elements = 0;
    // Only id and presetName inside a PTZPreset are read, trimmed and cut to 64 and 256
    // characters; PresetInfo::extra stays empty.
    while (!xml.atEnd() && ++elements < kMaxElements) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == QLatin1String("PTZPreset")) {
                inside = true;
                current = PresetInfo();
            } else if (inside && name == QLatin1String("id")) {
                current.token = xml.readElementText().trimmed().left(64);
            } else if (inside && name == QLatin1String("presetName")) {
                current.name = xml.readElementText().trimmed().left(256);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("PTZPreset")) {
            inside = false;
            // A preset without an id is dropped.
            if (!current.token.isEmpty())
                presets.append(current);
        }
    }
    *ok = !xml.hasError() && elements < kMaxElements;
    // A malformed or over-long document yields no presets at all, never a partial list.
    if (!*ok)
        presets.clear();
    return presets;
}
