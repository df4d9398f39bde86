/*
 * Drives one download-window row through a queue of files. start_downloading_item takes the head
 * of m_pending, and get_data hands it to a fresh ZRDownload_thread, whose reports come back
 * through filtered lambdas into downloadProgress, item_finished and error. item_finished checks
 * the SHA-256 digest, moves the head into m_done or m_failed, and then starts the next file or
 * calls finished() once the queue is empty. error either schedules a retry of the same head
 * through retryTimer and tryAgain, or marks the item failed. The flags stoppedByUser,
 * failedOnDemand and m_inError are shared by these slots and decide which of them still acts on a
 * late report.
 */
#include "export/DownloadMultiItems_Presentation.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "export/SqueezeLabel.h"
#include "export/ZRDownload_thread.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <limits>

namespace {

const QString kInfo = QStringLiteral("[INFO] Download Multi Items Presentation :: ");
const QString kError = QStringLiteral("[ERROR] Download Multi Items Presentation :: ");

// Clamps a KiB value or a file count into a QProgressBar's int range: a negative value becomes 0
// and anything above INT_MAX becomes INT_MAX, so a totalKiB of -1 gives a maximum of 0.
int to_bar(qint64 value)
{
    return int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max())));
}

} // namespace

DownloadMultiItems_Presentation::DownloadMultiItems_Presentation(QList<DownloadFileItem> pending,
                                                                 QList<DownloadFileItem> done, QString folder)
    : m_pending(std::move(pending))
    , m_done(std::move(done))
    , m_folder(std::move(folder))
{
    write_log(QStringLiteral("[INFO] Download MultiItems Presentation :: Construct"));
    write_log(QStringLiteral("[INFO] Download MultiItems Presentation :: Construct :: download         ")
              + QString::number(m_pending.size()));
    write_log(QStringLiteral("[INFO] Download MultiItems Presentation :: Construct :: download done    ")
              + QString::number(m_done.size()));
    // The title depends on which lists hold items. For example, 3 done and 2 pending gives "3 / 5
    // fichiers téléchargés". Only pending items (a row built from failures) shows their count as
    // errors; otherwise the title shows the done count.
    if (!m_pending.isEmpty() && !m_done.isEmpty())
        displayName = QStringLiteral("%1 / %2 fichiers téléchargés").arg(m_done.size()).arg(m_done.size() + m_pending.size());
    else if (!m_pending.isEmpty())
        displayName = QStringLiteral("%1 fichiers en erreurs").arg(m_pending.size());
    else
        displayName = QStringLiteral("%1 fichiers téléchargés").arg(m_done.size());

    // totalKiB is -1 when there is nothing to fetch, otherwise the sum of the listed sizes. A sum
    // below 1 (all sizes zero) later makes downloadProgress count files instead of KiB.
    if (m_pending.isEmpty()) {
        totalKiB = -1;
    } else {
        totalKiB = 0;
        for (const DownloadFileItem& item : std::as_const(m_pending))
            totalKiB += item.sizeKiB();
    }

    connect(stopButton, &QPushButton::clicked, this, &DownloadMultiItems_Presentation::stop_button);

    // Retry is offered only while files remain to fetch, which is the case for a row built from
    // failed items.
    tryAgainButton->setEnabled(!m_pending.isEmpty());
    tryAgainButton->setVisible(!m_pending.isEmpty());
    fileNameLabel->setText(displayName);
    if (!m_folder.isEmpty()) {
        downloadInfoLabel->setText(m_folder);
        downloadInfoLabel->show();
    }
    set_finished_flags();
    // With done items, the folder button is usable and outputName names the first of them;
    // updateInfoLabel shows that file's size once the row ends with every byte accounted for.
    if (!m_done.isEmpty()) {
        outputName = m_done.first().filePath;
        openRepButton->setEnabled(true);
        openRepButton->show();
    }
    progressBar->hide();
    stopButton->setEnabled(false);
    stopButton->hide();
    apply_row_look();

    // Single-shot: each error() starts one pause of kRetryPauseMs, and its timeout runs tryAgain
    // once, which restarts the same head item.
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(kRetryPauseMs);
    connect(&retryTimer, &QTimer::timeout, this, &DownloadMultiItems_Presentation::tryAgain);
    // At the program's end it stops as by its stop button (its thread's own stop alone would
    // have it try again): watched before any thread of its own, it is stopped first.
    RunningJobs::instance()->watch(
        this, [this] { return retryTimer.isActive() || (thread && thread->isRunning()); },
        [this] {
            stoppedByUser = true;
            stop();
        },
        RunningJobs::Action());
}

DownloadMultiItems_Presentation::~DownloadMultiItems_Presentation()
{
    // The timer stops first so no pending tryAgain can start a new thread while the old one is
    // being released.
    retryTimer.stop();
    release_thread();
}

void DownloadMultiItems_Presentation::release_thread()
{
    if (!thread)
        return;
    // Disconnected first, so whatever the thread still emits while it winds down reaches no slot
    // of this row.
    disconnect(thread, nullptr, this, nullptr);
    // A transfer still running when the row goes is stopped; the thread goes once it ended.
    if (thread->isRunning())
        thread->set_stop();
    // Waits at most kReleaseWaitMs (3 s) in the caller's thread; a thread that has already ended
    // returns at once and is deleted right here.
    if (!thread->wait(kReleaseWaitMs)) {
        // Still in a transfer that does not hear its stop: it deletes itself once it ends
        // (it tells nobody, and the program's end still waits for it or drops it).
        write_log(kInfo + QStringLiteral("download thread still running, released on its end"));
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // The thread may have ended between the wait and the connect; its finished signal is then
        // already past and the connection would never fire.
        if (thread->isFinished())
            thread->deleteLater();
        thread = nullptr;
        return;
    }
    delete thread;
    thread = nullptr;
}

// A plain address such as "get?id=7" becomes "get?id=7&file_hash=1". An address containing ".zip"
// or already containing "file_hash" anywhere comes back unchanged, since the check is a substring
// match.
QString DownloadMultiItems_Presentation::digest_url(const QString& url)
{
    for (const char* word : {".exe", ".dmg", ".zip", "file_hash"})
        if (url.contains(QLatin1String(word)))
            return url;
    return url + QStringLiteral("&file_hash=1");
}

void DownloadMultiItems_Presentation::init()
{
    // Clears the error flag along with starting, so each new item and each retry begins not in
    // error.
    set_started_flags();
    m_inError = false;
}

void DownloadMultiItems_Presentation::setFinished()
{
    write_log(kInfo + QStringLiteral("setFinished"));
    set_finished_flags();
    m_inError = false;
}

void DownloadMultiItems_Presentation::setStarted()
{
    set_started_flags();
}

bool DownloadMultiItems_Presentation::downloadedSuccessfully()
{
    // True only when the operator did not stop the row, it has reached its finished state, and the
    // try-again button is hidden; finished() shows that button only after an operator stop.
    return !stoppedByUser && m_finished && tryAgainButton->isHidden();
}

void DownloadMultiItems_Presentation::finished()
{
    progressBar->hide();
    stopButton->setEnabled(false);
    stopButton->hide();
    openRepButton->setEnabled(true);
    openRepButton->show();
    // The try-again button stays only after an operator stop. An ended queue with failed items
    // leaves them in m_failed, which the window files as a separate row.
    tryAgainButton->setEnabled(stoppedByUser);
    tryAgainButton->setVisible(stoppedByUser);
    setFinished();
    updateInfoLabel();
    report_finished(QStringLiteral("[INFO] Download Multi Items Presentation ::"));
}

void DownloadMultiItems_Presentation::start_downloading_item()
{
    write_log(kInfo + QStringLiteral("start downloading item"));
    // Each start clears a previous simulated failure, so the new attempt's reports are applied
    // again.
    failedOnDemand = false;
    setStarted();
    show_restart_look();
    timer.start();
    downloadInfoLabel->clear();
    progressBar->setValue(0);
    // With totalKiB at -1 the maximum is 0; downloadProgress later sets the real range, in files
    // or in KiB.
    progressBar->setMaximum(to_bar(totalKiB));
    progressBar->setMinimum(0);
    // Nothing left to fetch: the row ends at once, without a thread.
    if (m_pending.isEmpty()) {
        finished();
        return;
    }
    // The head stays in m_pending during the transfer and item_finished removes it, so a retry
    // through tryAgain fetches this same item again.
    current = m_pending.first();
    urlText = current.url;
    displayName = current.filePath;
    write_log(kInfo + QStringLiteral("start downloading item :: ") + displayName);
    init();
    urlText = digest_url(urlText);
    get_data(urlText);
}

void DownloadMultiItems_Presentation::get_data(const QString& url)
{
    write_log(kInfo + QStringLiteral("get data with libcurl"));
    // One thread per row: any earlier thread is asked to stop and released, waiting up to
    // kReleaseWaitMs, before the new one is made.
    if (thread) {
        write_log(kInfo + QStringLiteral("get data with libcurl :: delete download thread :: is running ")
                  + QString::number(thread->isRunning() ? 1 : 0));
        release_thread();
    }
    currentReceived = 0;
    currentTotal = 0;
    // The attempt number rises before connecting, so each lambda below captures its own id. After
    // a later get_data, attempt no longer equals that id and the old thread's reports are dropped.
    const quint64 id = ++attempt;
    thread = new ZRDownload_thread(this, url);
    thread->set_output_path(current.filePath);
    // Each report is applied only while its attempt is the current one: a report already
    // queued by a thread that has been replaced is dropped.
    auto mine = [this, id] { return id == attempt; };
    connect(thread, &ZRDownload_thread::downloadProgress, this, [this, mine](qlonglong got, qlonglong total) {
        if (mine())
            downloadProgress(got, total);
    });
    connect(thread, &ZRDownload_thread::download_finished, this, [this, mine](const QString& sha) {
        if (mine())
            item_finished(sha);
    });
    connect(thread, &ZRDownload_thread::download_error, this, [this, mine](const QString& u, const QString& code) {
        if (mine())
            error(u, code);
    });
    connect(thread, &ZRDownload_thread::statusChanged, this, [this, mine] {
        if (mine())
            emit statusChanged();
    });
    connect(thread, &ZRDownload_thread::owner_file_name, this, [this, mine](const QString& name) {
        if (mine())
            fileNameLabel->setText(name);
    });
    connect(thread, &ZRDownload_thread::owner_stop, this, [this, mine] {
        if (mine())
            stop();
    });
    connect(thread, &ZRDownload_thread::owner_info, this, [this, mine](const QString& text) {
        if (!mine())
            return;
        downloadInfoLabel->setText(text);
        downloadInfoLabel->show();
    });
    connect(thread, &ZRDownload_thread::owner_try_again_shown, this, [this, mine] {
        if (!mine())
            return;
        tryAgainButton->setEnabled(true);
        tryAgainButton->show();
    });
    connect(thread, &ZRDownload_thread::owner_open_folder_hidden, this, [this, mine] {
        if (!mine())
            return;
        openRepButton->setEnabled(false);
        openRepButton->hide();
    });
    thread->start(QThread::InheritPriority);
}

QString DownloadMultiItems_Presentation::file_sha256(const QString& path)
{
    QFile file(path);
    // An open or read failure yields an empty string, which never equals the non-empty digest
    // compared in item_finished.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    // toHex gives lowercase digits, which is why the server's digest is lowercased before the
    // compare.
    return QString::fromLatin1(hash.result().toHex());
}

void DownloadMultiItems_Presentation::item_finished(QString file_sha)
{
    // A simulated failure keeps the row where open() left it: neither the item nor the queue moves
    // on.
    if (failedOnDemand) {
        write_log(kInfo + QStringLiteral("item finished :: failed on demand"));
        return;
    }
    // After an operator stop the queue is not advanced; the head stays pending for a later try
    // again.
    if (stoppedByUser) {
        write_log(kInfo + QStringLiteral("item finished :: is stopped"));
        finished();
        return;
    }
    // error() sets m_inError after the last retry and then calls here with an empty digest, so a
    // failed item skips both hash steps.
    if (!m_inError && !file_sha.isEmpty()) {
        // Example: a digest sent as "ABCD\r\n" is compared as "abcd".
        file_sha.remove(QStringLiteral("\r\n"));
        // Hexadecimal digits compare without regard to case.
        file_sha = file_sha.trimmed().toLower();
        write_log(kInfo + QStringLiteral("item finished :: file digest :: ") + file_sha);
        const QString actual = file_sha256(current.filePath);
        write_log(kInfo + QStringLiteral("item finished :: check sha :: ") + actual);
        // A file that does not match, or cannot be read back, is not a downloaded file: the
        // attempt failed.
        if (actual != file_sha) {
            downloadInfoLabel->setText(
                ZRDownload_thread::download_error_text(tr("Empreinte SHA-256 différente")));
            // A mismatch goes through error() like a transfer failure, so it is retried up to
            // kMaxRetries times before the file is listed as failed.
            error(urlText, QStringLiteral("sha-256"));
            return;
        }
        current.sha256 = file_sha;
    } else if (!m_inError) {
        // Without a digest the file counts as downloaded; its own hash is recorded when it
        // can be read (an unreadable file stays without one: not verified).
        current.sha256 = file_sha256(current.filePath);
    }

    // The bytes received for this item, failed items included, join doneBytes, so the KiB progress
    // of later items starts from them.
    doneBytes += currentReceived;
    if (!m_pending.isEmpty())
        m_pending.removeFirst();
    if (m_inError) {
        write_log(kInfo + QStringLiteral("item finished :: item in error, add to error list :: ") + current.filePath);
        m_failed.append(current);
    } else {
        write_log(kInfo + QStringLiteral("item finished :: ") + current.filePath);
        write_log(kInfo + QStringLiteral("item finished :: get file sha :: ") + current.sha256);
        outputName = current.filePath;
        m_done.append(current);
    }

    if (!m_pending.isEmpty()) {
        current = m_pending.first();
        urlText = current.url;
        displayName = current.filePath;
        write_log(kInfo + QStringLiteral("item finished :: start new item       :: ") + displayName);
        write_log(kInfo + QStringLiteral("item finished :: url                  :: ") + urlText);
        urlText = digest_url(urlText);
        // init() clears m_inError before the next item, and retries restarts at 0, so each file
        // gets its own kMaxRetries.
        init();
        retries = 0;
        get_data(urlText);
    } else {
        finished();
    }
}

void DownloadMultiItems_Presentation::error(QString url, QString)
{
    write_log(kError + QStringLiteral("error :: ") + downloadInfoLabel->text());
    // A failure asked for stays what it is: the stopped transfer is not tried again.
    if (failedOnDemand)
        return;
    // An operator stop ends the transfer with an error report. It is shown as a stop, with try
    // again offered, and never counted as a retry.
    if (stoppedByUser) {
        if (showStopMessage)
            downloadInfoLabel->setText(tr("Arrêt Utilisateur"));
        tryAgainButton->setEnabled(true);
        tryAgainButton->show();
        stop();
        return;
    }
    // Trace with kMaxRetries at 5: the first failure finds retries at 0, schedules a retry and
    // leaves 1. The failure of the fifth retry finds 5 and lists the item as failed, so a file is
    // tried six times in all.
    if (retries >= kMaxRetries) {
        write_log(kError + QStringLiteral("error :: item failed :: ") + url);
        m_inError = true;
        item_finished(QString());
        return;
    }
    write_log(kError + QStringLiteral("error :: retry ") + QString::number(retries));
    tryAgainButton->setEnabled(true);
    tryAgainButton->hide();
    openRepButton->setEnabled(false);
    openRepButton->hide();
    // The retry runs from retryTimer after kRetryPauseMs, not here, so stop() during the pause
    // cancels it by stopping the timer.
    retryTimer.start();
    retries += 1;
}

void DownloadMultiItems_Presentation::downloadProgress(qint64 received, qint64 total)
{
    // A report the transfer sent before it was stopped, or before a failure asked for, comes
    // late: what the row shows then stays.
    if (stoppedByUser || failedOnDemand)
        return;
    currentTotal = total;
    currentReceived = received;
    // When the listed sizes total less than 1 KiB, the bar counts files. For example, 2 done and 1
    // failed with 3 pending (current included) shows 3 of 6.
    if (totalKiB < 1) {
        const int value = int(m_done.size() + m_failed.size());
        progressBar->setMaximum(int(m_pending.size()) + value);
        progressBar->setValue(value);
    } else {
        progressBar->setMaximum(to_bar(totalKiB));
        // Otherwise the bar counts KiB. For example, 2,097,152 bytes from earlier items plus
        // 524,288 received now gives 2,621,440 / 1024 = 2560 KiB out of totalKiB.
        progressBar->setValue(to_bar((doneBytes + received) / 1024));
    }
    updateInfoLabel();
}

void DownloadMultiItems_Presentation::stop()
{
    write_log(kInfo + QStringLiteral("stop"));
    // Updates are held off while the buttons change, so the row repaints once with its final look.
    setUpdatesEnabled(false);
    stopButton->setEnabled(false);
    stopButton->hide();
    openRepButton->setEnabled(true);
    openRepButton->show();
    tryAgainButton->setEnabled(true);
    tryAgainButton->show();
    retryTimer.stop();
    // set_stop only asks the thread to stop. Its closing report still arrives through the get_data
    // lambdas while its attempt is current, and error() or item_finished then read the flags set
    // by the caller.
    if (thread)
        thread->set_stop();
    setUpdatesEnabled(true);
}

void DownloadMultiItems_Presentation::tryAgain()
{
    write_log(kInfo + QStringLiteral("try Again ") + QString::number(m_inError ? 1 : 0));
    retryTimer.stop();
    // A row in error is one filed in the failure tab. It does not retry itself: it emits
    // tryAgainFromError, and the window builds a fresh row for its items.
    if (m_inError) {
        write_log(kInfo + QStringLiteral("tryAgain :: tryAgainFromError"));
        tryAgainButton->setEnabled(true);
        tryAgainButton->show();
        m_inError = false;
        emit tryAgainFromError(type());
        return;
    }
    // A retry clears the stop and failure flags, so the new attempt's reports are applied again.
    stoppedByUser = false;
    showStopMessage = false;
    failedOnDemand = false;
    if (!restart_on_retry())
        return;
    // Only the partial data of the interrupted file go; a file already at its path stays
    // until a complete download replaces it. A stopped transfer still held up in a write keeps
    // its partial file, and removes it itself once it ends: the new attempt writes beside it.
    if (!m_pending.isEmpty() && !m_pending.first().filePath.isEmpty()) {
        const QString part = m_pending.first().filePath + QStringLiteral(".part");
        if (QFileInfo::exists(part) && !ZRDownload_thread::part_in_use(part))
            QFile::remove(part);
    }
    start_downloading_item();
    emit statusChanged();
}

void DownloadMultiItems_Presentation::stop_button()
{
    write_log(kInfo + QStringLiteral("stop button called"));
    QMessageBox box;
    box.setWindowTitle(tr("Information"));
    box.setText(tr("Confirmer l'arrêt du téléchargement ?"));
    box.addButton(tr("Non"), QMessageBox::NoRole);
    QPushButton* yes = box.addButton(tr("Oui"), QMessageBox::YesRole);
    box.exec();
    // Only "Oui" stops the row; "Non" or closing the box leaves the transfer running.
    if (box.clickedButton() != yes)
        return;
    stoppedByUser = true;
    showStopMessage = true;
    stop();
}

void DownloadMultiItems_Presentation::open()
{
    write_log(kInfo + QStringLiteral("ERROR SIMULATION"));
    // Set before show_failure, so later progress, end and error reports of the running transfer
    // are all ignored.
    failedOnDemand = true;
    show_failure(QStringLiteral("ERREUR SIMULEE"));
}

void DownloadMultiItems_Presentation::openRep()
{
    // A row built without a folder has nothing to open.
    if (m_folder.isEmpty())
        return;
    write_log(kInfo + QStringLiteral("open rep :: ") + m_folder);
    open_in_desktop(m_folder, true);
}

QString DownloadMultiItems_Presentation::sizeString(qint64 bytes)
{
    // Integer division: 1536 gives "1 kB" and 3,000,000 gives "2 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 %2").arg(bytes).arg(QStringLiteral("B"));
    if (bytes >= 1048576)
        return QStringLiteral("%1 %2").arg(bytes / 1048576).arg(QStringLiteral("MB"));
    return QStringLiteral("%1 %2").arg(bytes / 1024).arg(QStringLiteral("kB"));
}

void DownloadMultiItems_Presentation::updateInfoLabel()
{
    // A totalKiB of -1 counts as 0 bytes, so a row without sizes shows no time left.
    const qint64 total = qMax<qint64>(0, totalKiB) * 1024;
    const qint64 done = doneBytes + currentReceived;
    // A timer that was never started uses 1 ms as the elapsed time for the rate.
    const double rate = byte_rate(done, timer.isValid() ? timer.elapsed() : 1);
    auto [remaining, unit] = time_left(total, done, rate);
    // The time left is shown as at least 1 in its unit.
    if (remaining <= 0)
        remaining = 1;
    const int count = int(m_done.size());
    const int all = int(m_pending.size()) + count;
    QString text;
    if (downloadedSuccessfully()) {
        // When every byte is accounted for, the label shows the size of the last downloaded file.
        // Otherwise the row ended short of the total, and the label shows a file count marked as
        // stopped.
        if (done == total)
            text = sizeString(QFileInfo(outputName).size());
        else
            text = tr("%1 / %2 fichier(s) - Arrété").arg(count).arg(all);
    } else {
        const QString tail = total > 0 ? tr("- %1 %2 restantes").arg(qint64(remaining)).arg(unit) : QString();
        // The rate is converted to bits and capped to the int range, with 1024 as the unit step.
        // For example, 200,000 B/s is 1,600,000 bits, which is at least 1,048,576, so the label
        // shows "1 MBit".
        const qint64 bits = qint64(qBound(0.0, rate * 8, double(std::numeric_limits<int>::max())));
        QString bitRate;
        if (bits < 1024)
            bitRate = QStringLiteral("%1 %2").arg(bits).arg(QStringLiteral("Bit"));
        else if (bits < 1048576)
            bitRate = QStringLiteral("%1 %2").arg(bits / 1024).arg(QStringLiteral("kBit"));
        else
            bitRate = QStringLiteral("%1 %2").arg(bits / 1048576).arg(QStringLiteral("MBit"));
        // After %1 and %2 take the counts, the two-string arg fills the lowest placeholders left,
        // %5 and %6, with the rate and the time left.
        text = tr("%1 / %2 fichier(s) ( %5/sec %6 )").arg(count).arg(all).arg(bitRate, tail);
    }
    downloadInfoLabel->setText(text);
}

Presentation_Interface* DownloadMultiItems_Presentation::filed_row(Filing filing)
{
    // Success and Retry copy what remains and what was done into a new row. Failure makes a row
    // whose queue is the failed items, with no done items, so its retry fetches only those.
    switch (filing) {
    case Filing::Success:
    case Filing::Retry:
        return new DownloadMultiItems_Presentation(m_pending, m_done, m_folder);
    case Filing::Failure:
        return new DownloadMultiItems_Presentation(m_failed, {}, m_folder);
    }
    // Reached only for a value outside the three cases.
    return nullptr;
}
