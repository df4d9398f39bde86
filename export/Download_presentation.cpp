/*
 * Holds the download window, where three table views, each backed by a DownloadPresentationModel,
 * list the rows in progress, succeeded and failed, with a row widget set in each first cell.
 * add_item puts a row in the in-progress table and ties its statusChanged to update. update files
 * a row through refile into the success or failure table and starts the first waiting row while
 * fewer than two are running. Multi and encode rows filed as failures are tied to updateFromError,
 * which turns a retry request into a fresh row in the in-progress table. The tab titles show
 * counts that follow every row removal and every update.
 */
#include "export/Download_presentation.h"

#include "app/Log.h"
#include "export/DownloadItem_Presentation.h"
#include "export/DownloadPresentationModel.h"
#include "export/EditTableView.h"
#include "export/ExportResources.h"
#include "export/Presentation_Interface.h"
#include "export/SqueezeLabel.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace {

const QString kInfo = QStringLiteral("[INFO] Download Presentation :: ");
// The "Echoués" tab while it holds failures: a red that reads on the dark panel, and white on
// red once selected.
const char* const kFailuresTabStyle =
    "QTabBar::tab:last { color: #FF8A80; }\n"
    "QTabBar::tab:last:selected { color: white; background: #B71C1C; border-color: #B71C1C; }\n"
    "QTabBar::tab:last:hover { color: #7F0000; background: #cccccc; }\n";

} // namespace

Download_presentation::Download_presentation()
    : QWidget(nullptr)
{
    setupUi(this);
    // The three names are the kinds that list_of maps to downloads, successes and errors.
    downloadModel = new DownloadPresentationModel(this, QStringLiteral("download"), this);
    successModel = new DownloadPresentationModel(this, QStringLiteral("success"), this);
    errorModel = new DownloadPresentationModel(this, QStringLiteral("error"), this);
    const QList<QPair<EditTableView*, DownloadPresentationModel*>> views = {
        {downloadsView, downloadModel}, {finished_downloadsView, successModel}, {failure_downloadsView, errorModel}};
    for (const auto& [view, model] : views) {
        view->setShowGrid(true);
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->setAlternatingRowColors(false);
        view->horizontalHeader()->setStretchLastSection(true);
        view->setModel(model);
        view->setStyleSheet(QStringLiteral("EditTableView::item {border: 0px;border-bottom: 1px solid gray;}"));
        // Every removal (Delete, remove all, a row filed elsewhere) shows in the counts.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &Download_presentation::update_counters);
    }
    init_export_resources();
    const QPixmap icon(QStringLiteral(":/imgs/download.png"));
    // A missing icon resource leaves the label empty rather than showing a null pixmap.
    if (icon.isNull())
        label_14->clear();
    else
        label_14->setPixmap(icon.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

Download_presentation::~Download_presentation()
{
    // The rows are children of the views and go with them.
}

// An unknown kind gives nullptr.
QList<Presentation_Interface*>* Download_presentation::list_of(const QString& kind)
{
    if (kind == QLatin1String("download"))
        return &downloads;
    if (kind == QLatin1String("success"))
        return &successes;
    if (kind == QLatin1String("error"))
        return &errors;
    return nullptr;
}

void Download_presentation::place(EditTableView* view, DownloadPresentationModel* model, Presentation_Interface* row)
{
    // The row is appended before the index is read, so rowCount() - 1 is the new row; its cell
    // gets the widget and a 100-pixel height.
    model->append_row(row);
    const int r = model->rowCount() - 1;
    view->setIndexWidget(model->index(r, 0), row);
    view->setRowHeight(r, 100);
}

void Download_presentation::add_item(Presentation_Interface* row)
{
    write_log(kInfo + QStringLiteral("add item"));
    connect(row, &Presentation_Interface::statusChanged, this, &Download_presentation::update);
    // Read before placing, so the window shows itself only for the first row added to an empty
    // in-progress list.
    const bool first = downloads.isEmpty();
    place(downloadsView, downloadModel, row);
    if (first)
        show();
    row->apply_row_look();
    row->downloadInfoLabel->setText(tr("En attente..."));
    row->downloadInfoLabel->setVisible(true);
    // Emitting the row's own statusChanged runs update() with this row as sender, so a waiting row
    // starts at once if fewer than two are running.
    emit row->statusChanged();
    downloadsView->viewport()->update();
}

void Download_presentation::file_row(Presentation_Interface* old, Presentation_Interface* fresh, bool success)
{
    // The old row leaves the in-progress model, and the fresh row is appended to the chosen table.
    downloadModel->take_row(old);
    if (success)
        place(finished_downloadsView, successModel, fresh);
    else
        place(failure_downloadsView, errorModel, fresh);
    downloadsView->viewport()->update();
    (success ? finished_downloadsView : failure_downloadsView)->viewport()->update();
}

void Download_presentation::start_first_waiting(const QString& logPrefix)
{
    for (int i = 0; i < downloads.size(); ++i) {
        Presentation_Interface* row = downloads.at(i);
        // Only the first waiting row starts, and startTime is reset for it; later rows wait for
        // the next update.
        if (!row->isFinished() && !row->isStarted()) {
            write_log(logPrefix + QString::number(i));
            startTime = std::chrono::steady_clock::now();
            row->start_downloading_item();
            return;
        }
    }
}

void Download_presentation::update()
{
    if (downloads.isEmpty()) {
        write_log(kInfo + QStringLiteral("no download to update"));
        update_counters();
        return;
    }
    // sender() is null when update runs as a plain call, and then no row is filed.
    auto* row = qobject_cast<Presentation_Interface*>(sender());
    // Only a row still in the first table is re-filed: a second report of the same end, or
    // one from a row already filed, changes nothing.
    if (row && downloads.contains(row))
        refile(row);

    // A row is running when it is started, not finished and not stopped; a stopped row does not
    // hold a slot.
    int running = 0;
    for (Presentation_Interface* r : std::as_const(downloads))
        if (!r->isFinished() && r->isStarted() && !r->isStopped())
            ++running;
    // While fewer than two rows are running, one more starts here per update.
    if (running < 2)
        start_first_waiting(kInfo + QStringLiteral("global start new download "));
    update_counters();
}

void Download_presentation::refile(Presentation_Interface* row)
{
    const QString type = row->type();
    // The type is matched by substring: any type containing "multi" or "encode" takes those
    // branches, and every other row is an export or a plain download.
    if (type.contains(QLatin1String("multi"))) {
        const QString prefix = kInfo + QStringLiteral("multi type :: update :: ");
        // A multi row is filed only once it is no longer started, succeeded and holds done items.
        // Its failures, if any, go to the failure tab as a second new row.
        if (!row->isStarted() && row->downloadedSuccessfully() && row->has_done_items()) {
            write_log(prefix + QStringLiteral("downloadedSuccessfully"));
            Presentation_Interface* fresh = row->filed_row(Presentation_Interface::Filing::Success);
            const bool failedToo = row->isInError() || row->has_failed_items();
            Presentation_Interface* failed = failedToo ? row->filed_row(Presentation_Interface::Filing::Failure) : nullptr;
            if (fresh) {
                write_log(prefix + QStringLiteral("STOPPED FILE        ") + row->fileName());
                file_row(row, fresh, true);
            }
            // A row with done and failed items is filed in both tabs; the old row goes once.
            if (failed) {
                write_log(prefix + QStringLiteral("error detected"));
                connect(failed, &Presentation_Interface::statusChanged, this, &Download_presentation::update);
                // Declared by each row class that retries through the window, not by the base: by signature.
                connect(failed, SIGNAL(tryAgainFromError(QString)), this, SLOT(updateFromError(QString)));
                failed->setType(QStringLiteral("multi"));
                failed->setInError(true);
                // file_row for the success row already took the old row out, so the failure row is
                // only placed.
                place(failure_downloadsView, errorModel, failed);
            }
            write_log(prefix + QStringLiteral("START NEW DOWNLOAD  "));
            start_first_waiting(prefix + QStringLiteral("START NEW DOWNLOAD "));
            write_log(prefix + QStringLiteral("update views "));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
            write_log(prefix + QStringLiteral("downloadedSuccessfully done"));
            write_log(prefix + QStringLiteral("files downloaded in ") + QString::number(seconds, 'g', 6)
                      + QStringLiteral(" s"));
        } else if (!row->isStarted() && !row->isStopped() && (row->isInError() || row->has_failed_items())) {
            // A row the operator stopped keeps its lists until "Relancer".
            write_log(prefix + QStringLiteral("error detected"));
            if (Presentation_Interface* failed = row->filed_row(Presentation_Interface::Filing::Failure)) {
                connect(failed, &Presentation_Interface::statusChanged, this, &Download_presentation::update);
                // Declared by each row class that retries through the window, not by the base: by signature.
                connect(failed, SIGNAL(tryAgainFromError(QString)), this, SLOT(updateFromError(QString)));
                failed->setType(QStringLiteral("multi"));
                failed->setInError(true);
                file_row(row, failed, false);
            }
        } else if (row->isStarted()) {
            // A running multi row keeps at least the 100-pixel height its widget needs.
            const int r = downloads.indexOf(row);
            if (downloadsView->rowHeight(r) < 100)
                downloadsView->setRowHeight(r, 100);
        }
        return;
    }
    if (type.contains(QLatin1String("encode"))) {
        const QString prefix = kInfo + QStringLiteral("encode type :: ");
        if (row->downloadedSuccessfully()) {
            write_log(prefix + QStringLiteral("item downloaded Successfully"));
            Presentation_Interface* fresh = row->filed_row(Presentation_Interface::Filing::Success);
            // When the row gives no success row of its own, a plain item row with the same file
            // name takes its place.
            if (!fresh)
                fresh = new DownloadItem_Presentation(this, row->fileName());
            write_log(prefix + QStringLiteral("STOPPED FILE        ") + row->fileName());
            // release_job runs before the old row leaves the model; a failure there is only
            // logged, and filing goes on.
            if (!row->release_job())
                write_log(QStringLiteral("[WARN] Download Presentation :: encode type :: failed to delete download / "
                                         "encode object"));
            file_row(row, fresh, true);
            write_log(prefix + QStringLiteral("START NEW DOWNLOAD  "));
            start_first_waiting(prefix + QStringLiteral("START NEW DOWNLOAD "));
        } else if (row->isInError()) {
            write_log(prefix + QStringLiteral("item in error"));
            // The message is read before the old row is taken out, then copied onto the failure
            // row.
            const QString text = row->downloadInfoLabel->text();
            Presentation_Interface* failed = row->filed_row(Presentation_Interface::Filing::Failure);
            // Without a failure row, the row stays in the in-progress table.
            if (!failed)
                return;
            connect(failed, &Presentation_Interface::statusChanged, this, &Download_presentation::update);
            // Declared by each row class that retries through the window, not by the base: by signature.
            connect(failed, SIGNAL(tryAgainFromError(QString)), this, SLOT(updateFromError(QString)));
            failed->setType(QStringLiteral("encode"));
            failed->setInError(true);
            file_row(row, failed, false);
            write_log(prefix + text);
            failed->downloadInfoLabel->setText(text);
        }
        return;
    }
    // Export rows and plain downloads.
    if (row->downloadedSuccessfully()) {
        write_log(kInfo + QStringLiteral("item downloaded Successfully"));
        Presentation_Interface* fresh = row->filed_row(Presentation_Interface::Filing::Success);
        if (!fresh)
            fresh = new DownloadItem_Presentation(this, row->fileName());
        const QString name = row->fileName();
        file_row(row, fresh, true);
        write_log(QStringLiteral("[INFO] Download Presentation ::STOPPED FILE        ") + name);
        write_log(QStringLiteral("[INFO] Download Presentation ::START NEW DOWNLOAD  "));
        start_first_waiting(QStringLiteral("[INFO] Download Presentation ::START NEW DOWNLOAD "));
    } else if (row->isInError()) {
        write_log(kInfo + QStringLiteral("item in error"));
        const QString text = row->downloadInfoLabel->text();
        const QString whole = row->downloadInfoLabel->toolTip();
        // The failure row for an export or plain download is a plain item that is not tied to
        // updateFromError; it takes the old row's text and full tooltip.
        auto* failed = new DownloadItem_Presentation(this, row->fileName());
        // A failed export made no file: nothing to open there.
        failed->offer_existing_paths();
        file_row(row, failed, false);
        write_log(kInfo + QStringLiteral("downloadInfoLabel txt ") + text);
        failed->downloadInfoLabel->setText(text);
        failed->downloadInfoLabel->setToolTip(whole);
    }
}

void Download_presentation::update_counters()
{
    label_current_download->setText(QStringLiteral("En cours (%1)").arg(downloads.size()));
    // Tab 0 is the success table and tab 1 the failure table, which the style sheet reaches as
    // tab:last.
    tabWidget->setTabText(0, QStringLiteral("Réussis (%1)").arg(successes.size()));
    tabWidget->setTabText(1, QStringLiteral("Echoués (%1)").arg(errors.size()));
    // The red look applies only while failures exist. The sheet is set only when it changes, since
    // each set makes Qt restyle the tab bar.
    const QString failuresLook = errors.isEmpty() ? QString() : QString::fromUtf8(kFailuresTabStyle);
    if (tabWidget->tabBar()->styleSheet() != failuresLook)
        tabWidget->tabBar()->setStyleSheet(failuresLook);
}

void Download_presentation::updateFromError(QString type)
{
    write_log(kInfo + QStringLiteral("updateFromError"));
    if (errors.isEmpty()) {
        write_log(kInfo + QStringLiteral("no download error to update"));
        return;
    }
    auto* row = qobject_cast<Presentation_Interface*>(sender());
    // The sender is looked up among the failure rows; a sender not found there, or a plain call,
    // leaves everything as it is.
    const int j = errors.indexOf(row);
    write_log(kInfo + QStringLiteral("updateFromError :: row ") + QString::number(j));
    write_log(kInfo + QStringLiteral("updateFromError :: error type ") + type);
    if (j < 0)
        return;
    QString newType;
    if (type.contains(QLatin1String("multi")))
        newType = QStringLiteral("multi");
    else if (type.contains(QLatin1String("encode")))
        newType = QStringLiteral("encode");
    // Only multi and encode types are rebuilt. For a multi row, the retry row's queue is the
    // failed row's pending items.
    Presentation_Interface* fresh = newType.isEmpty() ? nullptr : row->filed_row(Presentation_Interface::Filing::Retry);
    if (!fresh) {
        write_log(QStringLiteral("[ERROR] Download Presentation :: update From Error :: unknown type"));
        return;
    }
    fresh->setType(newType);
    // The fresh row's flags are reset before add_item, which places the row and may start it at
    // once.
    fresh->resetFlags();
    errorModel->take_row(row);
    failure_downloadsView->viewport()->update();
    add_item(fresh);
}

void Download_presentation::closeEvent(QCloseEvent* event)
{
    write_log(kInfo + QStringLiteral("closeEvent"));
    QList<Presentation_Interface*> active;
    // A row counts as active while its stop button is enabled.
    for (Presentation_Interface* row : std::as_const(downloads))
        if (row->stopButton->isEnabled())
            active << row;
    if (active.isEmpty()) {
        event->accept();
        return;
    }
    QMessageBox box;
    box.setText(tr("Téléchargements actifs"));
    box.setInformativeText(tr("Souhaitez-vous annuler les téléchargements actifs ?"));
    box.setIcon(QMessageBox::Information);
    box.addButton(tr("Non"), QMessageBox::NoRole);
    QPushButton* yes = box.addButton(tr("Oui"), QMessageBox::YesRole);
    // exec runs a nested event loop in which rows may be filed away, hence the contains check
    // before each stop.
    box.exec();
    if (box.clickedButton() == yes) {
        event->accept();
        // Each row tells its job to stop; a row that goes with the window releases its
        // thread once that thread has ended.
        for (Presentation_Interface* row : std::as_const(active))
            if (downloads.contains(row))
                row->stop();
    } else {
        // Declining keeps the window open and every transfer running.
        event->ignore();
    }
}
