#pragma once

// Where an encoded export from the dialog lands: "Exporter" pressed, the download window's
// verdict, and the folder chosen for it watched, so that a test sees a file written beside
// or above that folder as well as one in it.

#include "export/Download_presentation.h"
#include "export/PopupExport.h"
#include "tests/support/TreeListing.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

namespace zrtest {

// Presses "Exporter" for an encoded export and waits until its download window files the row;
// empty when it went under "Réussis", otherwise what went wrong. The window is closed.
inline QString exportAndWait(PopupExport* dialog, int timeoutMs = 60000)
{
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportButton")), Qt::LeftButton);
    QPointer<Download_presentation> window = dialog->get_download_window();
    if (!window)
        return QStringLiteral("no download window");
    const bool filed = QTest::qWaitFor(
        [&] { return !window || window->get_successes().size() + window->get_errors().size() > 0; }, timeoutMs);
    QString why;
    if (!window)
        why = QStringLiteral("download window gone");
    else if (!filed)
        why = QStringLiteral("export not ended");
    else if (window->get_successes().size() != 1)
        why = QStringLiteral("export failed");
    if (window)
        window->close();
    return why;
}

// A chosen folder and what lies around it, under root, as it was when watching began.
class ChosenFolder
{
public:
    ChosenFolder(const QString& root, const QString& folder)
        : m_folder(folder), m_root(root), m_around(treeListing(root, folder))
    {
    }
    // Empty when nothing around the folder was made, removed or changed; else the listing now.
    QString changedAround() const
    {
        const QStringList now = treeListing(m_root, m_folder);
        return now == m_around ? QString() : now.join(QLatin1Char('\n'));
    }
    // Every entry in the folder, hidden ones too.
    QStringList entries() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QString m_folder;
    QString m_root;
    QStringList m_around;
};

} // namespace zrtest
