/*
 * Base of the native PTZ drivers. Its virtual commands do nothing by default, and send_get and
 * send_post turn a URL into a job for a PtzJobWorker on a thread made at the first send. The
 * worker's answers come back as queued calls to on_job_finished or on_job_error. These set
 * answered and emit the finished signals, plus status_message for failures of non-probe commands.
 * When the thread finishes, on_thread_finished drops it and the worker, so the next send makes new
 * ones. The destructor tells the thread to stop, then waits only a bounded time.
 */
#include "ptz/NativePTZInterface.h"

#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"
#include "ptz/PtzJobWorker.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// How long a driver that goes waits for a thread told to end; a curl transfer sees its
// cancel within a second.
constexpr int kThreadEndMs = 2000;

void register_types()
{
    // Registered so PtzHeaders and preset lists can travel through queued connections and queued
    // invokeMethod arguments; both constructors call this.
    qRegisterMetaType<PtzHeaders>("PtzHeaders");
    qRegisterMetaType<NativePTZInterface::PresetInfo>("NativePTZInterface::PresetInfo");
    qRegisterMetaType<QList<NativePTZInterface::PresetInfo>>("QList<NativePTZInterface::PresetInfo>");
}

} // namespace

NativePTZInterface::NativePTZInterface(QObject* parent)
    : QObject(parent)
{
    register_types();
}

NativePTZInterface::NativePTZInterface(QString scheme_, QString host_, QString port_, QString username_,
                                       QString password_, QString channel_, QString driver_name_,
                                       bool verbose_, QObject* parent)
    : QObject(parent)
    , driver_name(std::move(driver_name_))
    , scheme(std::move(scheme_))
    , host(std::move(host_))
    , port(std::move(port_))
    , username(std::move(username_))
    , password(std::move(password_))
    , channel(std::move(channel_))
    , verbose(verbose_)
{
    register_types();
}

NativePTZInterface::~NativePTZInterface()
{
    if (!worker_thread)
        return;
    // A camera that stalls must not keep the thread alive: abort the transfer first, then
    // let the event loop end and wait for it. The worker is deleted as the thread finishes.
    disconnect(worker_thread, nullptr, this, nullptr);
    // Disconnected first so on_thread_finished does not run on this object while it is destroyed.
    // shutdown then aborts the running transfer and makes later jobs answer "Request cancelled".
    if (worker)
        worker->shutdown();
    worker_thread->quit();
    // The QPointer is null if the worker's deleteLater already ran, so it is deleted here only if
    // it still exists; when the wait fails it is left to the deleteLater tied to the thread's
    // finish.
    if (end_thread(worker_thread) && worker)
        delete worker.data();
    worker_thread = nullptr;
}

void NativePTZInterface::watch_thread(QThread* thread, std::function<void()> stop)
{
    // The same callback is given for both of RunningJobs' stop actions.
    RunningJobs::instance()->watch(thread, stop, stop);
}

bool NativePTZInterface::end_thread(QThread* thread)
{
    if (thread->wait(QDeadlineTimer(kThreadEndMs))) {
        delete thread;
        return true;
    }
    // Still in a transfer it was told to cancel: it goes once it ends, and the program's end
    // waits for it until then.
    write_log(QStringLiteral("[WARN] Native PTZ interface :: a request thread did not end in time, left to end"));
    // Detached from its parent so the parent's destruction does not delete a QThread still
    // running; ReleaseThread deletes it once it ends.
    thread->setParent(nullptr);
    ReleaseThread::delete_when_ended(thread);
    return false;
}

void NativePTZInterface::send_command(QString, bool, float, float, float, int, int, int, int, int)
{
}

void NativePTZInterface::send_preset(QString, QString, QString)
{
}

QString NativePTZInterface::get_capabilities()
{
    return QString();
}

bool NativePTZInterface::handles_responses()
{
    return false;
}

int NativePTZInterface::parse_response(QString, QString, QString&)
{
    return 1;
}

bool NativePTZInterface::is_probe_command(const QString& command)
{
    // Case-insensitive prefix test: "probeStatus" and "PROBE" both match.
    return command.startsWith(QLatin1String("Probe"), Qt::CaseInsensitive);
}

int NativePTZInterface::channel_number() const
{
    bool ok = false;
    // Trimmed first: " 2 " gives 2; empty or non-numeric text gives 0.
    const int value = channel.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString NativePTZInterface::base_url() const
{
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + port;
}

void NativePTZInterface::prepare_worker()
{
    // A new thread and worker are made unless both still exist, e.g. after on_thread_finished has
    // cleared them.
    if (worker_thread && worker)
        return;
    worker_thread = new QThread(this);
    worker_thread->setObjectName(QStringLiteral("ptz-job-worker"));
    auto* w = new PtzJobWorker();
    w->set_verbose(verbose);
    w->moveToThread(worker_thread);
    worker = w;
    connect(w, &PtzJobWorker::jobFinished, this, &NativePTZInterface::on_job_finished, Qt::QueuedConnection);
    connect(w, &PtzJobWorker::jobError, this, &NativePTZInterface::on_job_error, Qt::QueuedConnection);
    // When the thread finishes, the worker is deleted and on_thread_finished clears this object's
    // pointers.
    connect(worker_thread, &QThread::finished, w, &QObject::deleteLater);
    connect(worker_thread, &QThread::finished, this, &NativePTZInterface::on_thread_finished);
    worker_thread->start(QThread::InheritPriority);
    // The program's end cancels the transfer and ends the thread; the driver may be gone then.
    QPointer<QThread> thread = worker_thread;
    QPointer<PtzJobWorker> job = w;
    // The callback captures only QPointers, not this, so it can run after the driver is gone and
    // skips a thread already stopped or deleted.
    watch_thread(worker_thread, [job, thread] {
        if (thread && thread->isRunning()) {
            if (job)
                job->shutdown();
            thread->quit();
        }
    });
}

void NativePTZInterface::on_thread_finished()
{
    auto* finished_thread = qobject_cast<QThread*>(sender());
    if (!finished_thread)
        return;
    finished_thread->deleteLater();
    // Only the current thread's finish clears the pointers; any other finished thread is just
    // deleted later.
    if (finished_thread == worker_thread) {
        worker = nullptr;
        worker_thread = nullptr;
    }
}

void NativePTZInterface::send_job(int type, const QString& url, const QByteArray& body, const QString& contentType,
                                  const PtzHeaders& headers)
{
    prepare_worker();
    // answered stays false until the job's finished or error answer arrives.
    answered = false;
    // current_command is copied into the job now, so the answer carries the command that was
    // current at send time.
    QMetaObject::invokeMethod(worker.data(), "enqueueJob", Qt::QueuedConnection, Q_ARG(int, type),
                              Q_ARG(QString, url), Q_ARG(QByteArray, body), Q_ARG(QString, username),
                              Q_ARG(QString, password), Q_ARG(QString, QString(current_command)),
                              Q_ARG(QString, contentType), Q_ARG(PtzHeaders, headers));
}

void NativePTZInterface::send_get(QString url)
{
    // Job type 0 is a GET and type 2 a POST in PtzJobWorker::perform.
    send_job(0, url, QByteArray(), QString(), PtzHeaders());
}

void NativePTZInterface::send_post(QString url, QByteArray body, QString contentType, PtzHeaders headers)
{
    send_job(2, url, body, contentType, headers);
}

void NativePTZInterface::on_job_finished(QString command, QString response)
{
    if (verbose)
        write_log(QStringLiteral("[INFO] Native PTZ interface :: response :: ") + response);
    answered = true;
    int status = 1;
    QString fault;
    // Without handles_responses every answer counts as status 1, and only the error path reports a
    // fault.
    const bool parses = handles_responses();
    if (parses)
        status = parse_response(command, response, fault);
    emit send_request_finished(status);
    emit send_request_finished_ex(status, command, response);
    // Probe commands never raise status_message, so a failing probe reaches the user only through
    // the finished signals.
    if (parses && status < 0 && !is_probe_command(command))
        emit status_message(status, command, fault, driver_name);
}

void NativePTZInterface::on_job_error(QString command, QString message)
{
    const bool probe = is_probe_command(command);
    if (probe)
        write_log(QStringLiteral("[INFO] Native PTZ interface :: probe failed :: ") + message);
    else
        write_log(QStringLiteral("[ERROR] Native PTZ interface :: error :: ") + message);
    answered = true;
    // The finished signals carry -1, while status_message carries -2 for the same transport
    // failure.
    emit send_request_finished(-1);
    emit send_request_finished_ex(-1, command, message);
    if (!probe)
        emit status_message(-2, command, message, driver_name);
}
