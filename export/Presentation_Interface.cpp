/*
 * Implements the shared base of a download window's rows: the constructor builds the form, hides
 * every button and the bar, and wires the open, open-folder and "Relancer" buttons to the row's
 * slots. Three flags (finished, started, in error) hold the row's state, and the look helpers
 * switch buttons through offer(). progressText() assembles the info line from byte_rate(),
 * time_left() and sizeString(). take_end_report() lets an end be announced once until
 * arm_end_report() clears it again.
 */
#include "export/Presentation_Interface.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QUrl>

#include "app/Log.h"
#include "export/SqueezeLabel.h"
#include "platform/DesktopOpener.h"

namespace {

const char* const kBarStyle =
    "QProgressBar {    border: 1px solid grey; border-radius: 5px; text-align: center;color:white; "
    "font: 14px;background-color: rgba(255,255,255,0.2);padding-top:3px;padding-bottom:3px;}";
// A plain "color: white;" would reach the labels' tooltips too (white on white): the white is
// for the labels alone, and their tooltips stay dark on white in every desktop palette.
const char* const kTextLineStyle = "SqueezeLabel { color: white; }\n"
                                   "QToolTip { color: black; background-color: white; border: 1px solid #656565; }";

} // namespace

Presentation_Interface::Presentation_Interface(QString logPrefix)
    : QWidget(nullptr)
    , m_logPrefix(std::move(logPrefix))
{
    // The form's widgets exist only after setupUi, so the hiding and wiring below must follow it.
    setupUi(this);
    tryAgainButton->hide();
    stopButton->hide();
    openButton->hide();
    progressBar->hide();
    openRepButton->hide();
    // The stop button is deliberately left unconnected here; each subclass wires it itself.
    connect(openButton, &QPushButton::clicked, this, &Presentation_Interface::open);
    connect(openRepButton, &QPushButton::clicked, this, &Presentation_Interface::openRep);
    connect(tryAgainButton, &QPushButton::clicked, this, &Presentation_Interface::tryAgain);
}

Presentation_Interface::~Presentation_Interface() = default;

bool Presentation_Interface::downloadedSuccessfully()
{
    // Hidden by the row itself, not by a window that is not shown.
    return m_finished && tryAgainButton->isHidden();
}

void Presentation_Interface::trace(const QString& call)
{
    // With an empty prefix the default slots stay silent.
    if (!m_logPrefix.isEmpty())
        write_log(m_logPrefix + call);
}

void Presentation_Interface::init()
{
    trace(QStringLiteral("init"));
}

void Presentation_Interface::downloadReadyRead()
{
    trace(QStringLiteral("downloadReadyRead"));
}

void Presentation_Interface::error(QNetworkReply::NetworkError)
{
    trace(QStringLiteral("network error"));
}

void Presentation_Interface::metaDataChanged()
{
    trace(QStringLiteral("metaDataChanged"));
}

void Presentation_Interface::open()
{
    const QString path = QFileInfo(fileName()).absoluteFilePath();
    trace(QStringLiteral("open rep ") + path);
    open_in_desktop(path, false);
}

void Presentation_Interface::openRep()
{
    // absolutePath() gives the folder that holds the file, not the file itself.
    const QString folder = QFileInfo(fileName()).absolutePath();
    trace(QStringLiteral("open rep ") + folder);
    open_in_desktop(folder, true);
}

namespace {

void tell_open_failure(const QString& cause, const QString& path)
{
    // Not waited for: the row may go while the box is up.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Attention"),
                                cause + QStringLiteral(" :\n") + QDir::toNativeSeparators(path));
    // The box deletes itself when closed, so nothing has to own it after this function returns.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace

bool Presentation_Interface::open_in_desktop(const QString& path, bool folder)
{
    // The desktop's opener runs detached and its failure is never seen here: a path moved or
    // deleted since the row was made is caught before it is handed over.
    if (!QFileInfo::exists(path)) {
        write_log(QStringLiteral("[WARN] Download row :: open :: no longer exists ") + path);
        tell_open_failure(folder ? QStringLiteral("Le dossier n'existe plus") : QStringLiteral("Le fichier n'existe plus"),
                          path);
        return false;
    }
    // The result reports only whether the hand-over succeeded; a detached program failing later
    // goes unnoticed.
    if (zrplatform::open_with_desktop(QUrl::fromLocalFile(path)))
        return true;
    write_log(QStringLiteral("[WARN] Download row :: open :: no program could open ") + path);
    tell_open_failure(QStringLiteral("Aucun programme n'a pu ouvrir"), path);
    return false;
}

void Presentation_Interface::offer(QPushButton* button, bool on)
{
    // Enabled state and visibility always move together, so restart_on_retry can treat isEnabled()
    // as "on offer".
    button->setEnabled(on);
    button->setVisible(on);
}

void Presentation_Interface::show_done_buttons()
{
    progressBar->hide();
    offer(stopButton, false);
    offer(openButton, true);
    offer(openRepButton, true);
}

void Presentation_Interface::show_finished_look()
{
    show_done_buttons();
    apply_row_look();
}

void Presentation_Interface::show_running_look()
{
    offer(stopButton, true);
    offer(openButton, false);
    offer(openRepButton, false);
    progressBar->show();
}

void Presentation_Interface::show_restart_look()
{
    offer(tryAgainButton, false);
    offer(stopButton, true);
    offer(openRepButton, false);
    progressBar->show();
}

bool Presentation_Interface::restart_on_retry()
{
    // The flags change before the check, so even when this returns false the row counts as started
    // and not in error.
    set_started_flags();
    m_inError = false;
    if (!tryAgainButton->isEnabled())
        return false;
    show_restart_look();
    return true;
}

void Presentation_Interface::show_failure(const QString& text)
{
    downloadInfoLabel->setText(text);
    offer(tryAgainButton, true);
    // stop() runs before m_inError is set, so inside stop() isInError() still returns the earlier
    // value.
    stop();
    m_inError = true;
}

void Presentation_Interface::report_finished(const QString& logPrefix)
{
    write_log(logPrefix + QStringLiteral("finished :: downloadInfoLabel :: ") + downloadInfoLabel->text());
    emit statusChanged();
}

double Presentation_Interface::byte_rate(qint64 bytes, qint64 elapsedMs)
{
    // Clamping elapsed time to at least 1 ms avoids dividing by zero; for example, 5,000,000 bytes
    // in 2000 ms gives 2,500,000 bytes a second.
    return double(bytes) * 1000.0 / double(qMax<qint64>(1, elapsedMs));
}

std::pair<double, QString> Presentation_Interface::time_left(qint64 total, qint64 done, double rate)
{
    // A zero rate yields 0 rather than infinity. For example, total 10,000,000, done 4,000,000 at
    // 50,000/s gives 120 s, which exceeds 60 and becomes 2 minutes.
    double remaining = rate > 0 ? double(total - done) / rate : 0;
    QString unit = tr("secondes");
    if (remaining > 60) {
        remaining /= 60;
        unit = tr("minutes");
    }
    return {std::floor(remaining), unit};
}

QString Presentation_Interface::progressText(qint64 received, qint64 total, qint64 elapsedMs, const QString& finalFile)
{
    const double rate = byte_rate(received, elapsedMs);
    auto [remaining, unit] = time_left(total, received, rate);
    // A floor of 0 is shown as 1, so the line never reads "0 secondes".
    if (remaining == 0)
        remaining = 1;
    if (!downloadedSuccessfully()) {
        // A total of 0 means the size is unknown: it shows "?" and the time-left tail is left out.
        const QString tail = total == 0 ? QString() : tr("- %1 %2 restantes").arg(remaining).arg(unit);
        return tr("%1 of %2 (%3/sec) %4")
            .arg(sizeString(received), total == 0 ? tr("?") : sizeString(total), sizeString(qint64(rate)), tail);
    }
    // Once received equals total, the real size of the file on disk is shown instead of the
    // transfer counts.
    if (received == total)
        return sizeString(QFileInfo(finalFile).size());
    return tr("%1 of %2 - Arrété").arg(sizeString(received), sizeString(total));
}

QString Presentation_Interface::sizeString(qint64 bytes)
{
    qint64 count = bytes;
    QString unit;
    // Shifts truncate the value: 1536 bytes gives "1 kB", and 3,500,000 bytes gives "3 MB".
    if (bytes < 1024) {
        unit = tr("bytes");
    } else if (bytes < 1048576) {
        count = bytes >> 10;
        unit = tr("kB");
    } else {
        count = bytes >> 20;
        unit = tr("MB");
    }
    return QStringLiteral("%1 %2").arg(count).arg(unit);
}

void Presentation_Interface::setInError(bool value)
{
    m_inError = value;
    // The open buttons are hidden and "Relancer" is offered whatever value is passed, including
    // false.
    offer(openButton, false);
    offer(openRepButton, false);
    offer(tryAgainButton, true);
}

void Presentation_Interface::resetFlags()
{
    m_finished = false;
    m_started = false;
    m_inError = false;
}

void Presentation_Interface::apply_row_look()
{
    fileIcon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(48, 48));
    fileNameLabel->setStyleSheet(QString::fromUtf8(kTextLineStyle));
    downloadInfoLabel->setStyleSheet(QString::fromUtf8(kTextLineStyle));
    progressBar->setStyleSheet(QString::fromUtf8(kBarStyle));
}

void Presentation_Interface::offer_existing_paths()
{
    const QFileInfo file(fileName());
    if (!file.exists())
        offer(openButton, false);
    // This check is independent of the one above, so a missing file whose folder still exists
    // keeps "Ouvrir dossier".
    if (!QFileInfo::exists(file.absolutePath()))
        offer(openRepButton, false);
}

bool Presentation_Interface::take_end_report()
{
    // Later calls return false until arm_end_report() clears the flag.
    if (m_endReported)
        return false;
    m_endReported = true;
    return true;
}
