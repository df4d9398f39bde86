/*
 * Drives one encoded export in a download-window row: start_downloading_item wires the ff_export
 * thread's signals to this row and starts it, and frame_downloaded_encoded moves the bar and the
 * info line as frames arrive. files_skipped and missing_times only store lists, which finished()
 * and unreadable_range() later turn into the ended text and its tooltip. finished(), error() and
 * unreadable_range() each report the end only after take_end_report agrees, so one run ends in one
 * report. The exporter pointer is cleared before release, and release waits for the thread to end,
 * from finished() or the destructor.
 */
#include "export/EncodeItem_Presentation.h"

#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "export/DownloadItem_Presentation.h"
#include "export/SqueezeLabel.h"
#include "export/export_error.h"
#include "export/ff_export.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString kInfo = QStringLiteral("[INFO] Encode Item Presentation :: ");

QString file_names(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

EncodeItem_Presentation::EncodeItem_Presentation(QWidget*, QString path)
    : Presentation_Interface(kInfo)
    , filePath(std::move(path))
{
    write_log(kInfo + QStringLiteral("construct"));
    connect(stopButton, &QPushButton::clicked, this, &EncodeItem_Presentation::stop);
    fileNameLabel->setText(filePath);
    show_finished_look();
}

EncodeItem_Presentation::~EncodeItem_Presentation()
{
    // The row may go while its export runs (its window closed): the export is told to stop and
    // released once its thread has ended.
    if (exporter) {
        // Cut first, so that signals the stopping thread still sends cannot reach a row that is
        // being destroyed.
        disconnect(exporter, nullptr, this, nullptr);
        exporter->set_stop();
        release_exporter();
    }
}

void EncodeItem_Presentation::set_exporter(ff_export* ex)
{
    exporter = ex;
}

void EncodeItem_Presentation::release_exporter()
{
    // The member is cleared before the hand-off, so a later finished() or destructor finds no
    // exporter and cannot release it a second time.
    ff_export* ex = exporter;
    exporter = nullptr;
    ReleaseThread::delete_when_ended(ex);
}

void EncodeItem_Presentation::setFinished()
{
    write_log(kInfo + QStringLiteral("setFinished"));
    set_finished_flags();
    m_inError = false;
}

void EncodeItem_Presentation::setStarted()
{
    write_log(kInfo + QStringLiteral("setStarted"));
    set_started_flags();
}

void EncodeItem_Presentation::finished()
{
    write_log(kInfo + QStringLiteral("finished"));
    // The export thread has ended: it can go now.
    release_exporter();
    // After an error the end has been reported already, with the error.
    if (m_inError || !take_end_report())
        return;
    show_done_buttons();
    setFinished();
    // A run with skipped recordings still ends as finished, but its info line and tooltip name
    // what is absent.
    if (!skippedFiles.isEmpty()) {
        // Told apart from a whole export: the ended row names what is missing.
        show_missing(tr("Export incomplet, enregistrements illisibles ignorés : %1").arg(file_names(skippedFiles)),
                     tr("Absent de l'export :"));
        write_log(QStringLiteral("[WARN] Encode Item Presentation :: finished :: files skipped :: ")
                  + skippedFiles.join(QStringLiteral(", ")));
    }
    report_finished(kInfo);
}

void EncodeItem_Presentation::show_missing(const QString& line, const QString& heading)
{
    downloadInfoLabel->setText(line);
    // The line stays short; the whole of it, and the missing times of the range, are one
    // hover away (the exporter has logged those).
    QStringList whole{line};
    if (!missingTimes.isEmpty())
        whole << heading << missingTimes;
    downloadInfoLabel->setToolTip(whole.join(QLatin1Char('\n')));
}

void EncodeItem_Presentation::files_skipped(QStringList files)
{
    skippedFiles = std::move(files);
}

void EncodeItem_Presentation::missing_times(QStringList lines)
{
    missingTimes = std::move(lines);
}

void EncodeItem_Presentation::unreadable_range(QStringList files)
{
    write_log(QStringLiteral("[WARN] Encode Item Presentation :: unreadable recordings :: ")
              + files.join(QStringLiteral(", ")));
    if (!take_end_report())
        return;
    const QString line = tr("Export impossible, enregistrements illisibles : %1").arg(file_names(files));
    end_in_error(line);
    // No export was made: the times are what could not be read, not what it lacks.
    show_missing(line, tr("Illisible :"));
    emit statusChanged();
}

Presentation_Interface* EncodeItem_Presentation::filed_row(Filing filing)
{
    // Only a successful filing of an incomplete export gets a replacement row: a parentless
    // DownloadItem_Presentation that carries this row's info line and tooltip. Every other case
    // returns nullptr.
    if (filing != Filing::Success || skippedFiles.isEmpty())
        return nullptr;
    auto* fresh = new DownloadItem_Presentation(nullptr, filePath);
    fresh->downloadInfoLabel->setText(downloadInfoLabel->text());
    fresh->downloadInfoLabel->setToolTip(downloadInfoLabel->toolTip());
    return fresh;
}

void EncodeItem_Presentation::start_downloading_item()
{
    write_log(kInfo + QStringLiteral("start_downloading_item"));
    setStarted();
    // Armed before the thread can start, so the first end signal of this run finds a report to
    // claim.
    arm_end_report();
    show_running_look();
    if (!exporter) {
        write_log(QStringLiteral("[ERROR] Encode Item Presentation :: download_encode object not allocated"));
        return;
    }
    // A thread that has already started or ended is neither reconnected nor restarted, so no
    // connection below is made twice.
    if (exporter->isRunning() || exporter->isFinished()) {
        write_log(QStringLiteral("[WARN] Encode Item Presentation :: export already started"));
        return;
    }
    // Every connection is made before start(), so no signal of the run can be missed.
    connect(exporter, &QThread::finished, this, &EncodeItem_Presentation::finished);
    connect(exporter, &ff_export::error, this, qOverload<int>(&EncodeItem_Presentation::error));
    connect(exporter, &ff_export::frame_downloaded_encoded, this, &EncodeItem_Presentation::frame_downloaded_encoded);
    connect(exporter, &ff_export::endingsignal, this, &EncodeItem_Presentation::destroy_exporter);
    connect(exporter, &ff_export::files_skipped, this, &EncodeItem_Presentation::files_skipped);
    connect(exporter, &ff_export::missing_times, this, &EncodeItem_Presentation::missing_times);
    connect(exporter, &ff_export::unreadable_range, this, &EncodeItem_Presentation::unreadable_range);
    connect(this, &EncodeItem_Presentation::stop_button_pressed, exporter, &ff_export::set_stop);
    write_log(kInfo + QStringLiteral("download encode object is finished ") + QString::number(exporter->isFinished() ? 1 : 0));
    write_log(kInfo + QStringLiteral("download encode object is running  ") + QString::number(exporter->isRunning() ? 1 : 0));
    write_log(kInfo + QStringLiteral("start download encode object"));
    exporter->start(QThread::InheritPriority);
}

void EncodeItem_Presentation::frame_downloaded_encoded(QString current, QString end)
{
    const QDateTime cur = QDateTime::fromString(current, QStringLiteral("yyyyMMddHHmmsszzz"));
    // The end arrives as HHmmss only, so it takes the day of the current frame. For a frame at
    // 12:00:00.000 with end "120130", endTime is 12:01:30.
    const QDateTime endTime = QDateTime::fromString(cur.date().toString(QStringLiteral("yyyyMMdd")) + end,
                                                    QStringLiteral("yyyyMMddHHmmss"));
    if (!cur.isValid() || !endTime.isValid())
        return;
    // The bar's length is set once, from the first valid frame. In the example above it is 90
    // seconds, and a later frame at 12:00:30 sets the value to 90 − 60 = 30.
    if (totalSeconds < 0) {
        totalSeconds = int(cur.secsTo(endTime));
        progressBar->setMaximum(totalSeconds);
    }
    // A frame past the end (or before the first) keeps the bar at its end (or start).
    progressBar->setValue(qBound(0, totalSeconds - int(cur.secsTo(endTime)), totalSeconds));
    downloadInfoLabel->setText(QStringLiteral("Encodage en cours [ ") + cur.toString(QStringLiteral("HH:mm:ss.zzz"))
                               + QStringLiteral(" > ") + endTime.toString(QStringLiteral("HH:mm:ss.zzz"))
                               + QStringLiteral(" ]"));
}

void EncodeItem_Presentation::error(int code)
{
    write_log(QStringLiteral("[INFO] Download Encode Item Presentation :: error"));
    if (!take_end_report())
        return;
    // The code is turned into text by export_error::message_for_code; the row then shows the
    // failure and may remove the empty output.
    end_in_error(tr("%1").arg(export_error::message_for_code(code)));
    emit statusChanged();
}

void EncodeItem_Presentation::end_in_error(const QString& text)
{
    show_failure(text);
    // The name was held by an empty file: nothing was written, nothing is left.
    if (remove_empty_on_failure) {
        const QFileInfo out(filePath);
        // Only a regular file that is not a symlink and has size 0 is removed. A file that
        // received any bytes stays.
        if (out.isFile() && !out.isSymLink() && out.size() == 0)
            QFile::remove(filePath);
    }
}

void EncodeItem_Presentation::destroy_exporter()
{
    // The export thread sends its end just before it returns: it is released once its thread
    // has finished (finished()), never while it still runs.
    if (exporter)
        write_log(kInfo + QStringLiteral("destroy exporter"));
}

void EncodeItem_Presentation::tryAgain()
{
    write_log(kInfo + QStringLiteral("tryAgain ") + QString::number(m_inError ? 1 : 0));
    // After an error, the retry is passed upward with the row's type; otherwise the row clears its
    // stopped state and signals only when restart_on_retry agrees.
    if (m_inError) {
        write_log(kInfo + QStringLiteral("tryAgain :: tryAgainFromError"));
        emit tryAgainFromError(type());
        return;
    }
    stopped = false;
    if (restart_on_retry())
        emit statusChanged();
}

void EncodeItem_Presentation::updateInfoLabel()
{
    write_log(kInfo + QStringLiteral("updateInfoLabel"));
    const qint64 total = progressBar->maximum();
    // Before the first progress call the timer is not started, so 1 ms stands in for the elapsed
    // time.
    const qint64 elapsed = timer.isValid() ? timer.elapsed() : 1;
    downloadInfoLabel->setText(progressText(bytesReceived, total, elapsed, filePath));
}

void EncodeItem_Presentation::downloadProgress(qint64 received, qint64 total)
{
    write_log(kInfo + QStringLiteral("downloadProgress"));
    if (!timer.isValid())
        timer.start();
    bytesReceived = received;
    // With an unknown total, value and maximum both become 0, which makes a QProgressBar show a
    // busy indicator instead of a share.
    if (total != -1) {
        progressBar->setValue(int(received));
        progressBar->setMaximum(int(total));
    } else {
        progressBar->setValue(0);
        progressBar->setMaximum(0);
    }
    updateInfoLabel();
}

void EncodeItem_Presentation::stop()
{
    write_log(kInfo + QStringLiteral("stop"));
    emit stop_button_pressed();
}
