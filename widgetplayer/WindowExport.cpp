/*
 * Follows one export dialog through a QPointer, which reads null once the dialog is deleted
 * anywhere, and mirrors its raw copy's progress on the window's bar and export button.
 */
#include "widgetplayer/WindowExport.h"

#include "export/PopupExport.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

void WindowExport::close()
{
    // delete on a null pointer does nothing, so close with no dialog does nothing.
    delete current.data();
    current = nullptr;
}

void WindowExport::attach(QProgressBar* progress_bar, QPushButton* export_button)
{
    bar = progress_bar;
    button = export_button;
}

bool WindowExport::show_running()
{
    if (!current)
        return false;
    if (current->is_raw_running()) {
        current->show();
        current->raise();
        return true;
    }
    // A finished dialog goes through the event loop rather than at once, and the pointer is
    // cleared so the next export opens a new dialog.
    current->deleteLater();
    current = nullptr;
    return false;
}

void WindowExport::follow(PopupExport* dialog)
{
    current = dialog;
}

void WindowExport::progress(PopupExport* from, int percent)
{
    // A direct call has no sender, so the followed dialog stands in.
    PopupExport* dialog = from ? from : current.data();
    button->setEnabled(false);
    bar->show();
    bar->setFormat((dialog ? dialog->get_export_path() : QString()) + QStringLiteral("  [") + QString::number(percent)
                   + QStringLiteral("%]"));
    bar->setValue(percent);
}

void WindowExport::ended(PopupExport* from)
{
    // The dialog whose copy ended; it goes once its own signal has returned.
    PopupExport* dialog = from ? from : current.data();
    bar->hide();
    if (dialog) {
        dialog->closeall();
        if (dialog == current)
            current = nullptr;
        dialog->deleteLater();
    }
    button->setEnabled(true);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Votre exportation est terminée."));
    box.exec();
}
