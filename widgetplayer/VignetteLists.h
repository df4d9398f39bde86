#pragma once

#include "store/Vignette.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QComboBox;
class QTableView;

// The alarm and tag lists of the widget window built from the day's files: the camera choice
// ("Toutes les caméras" then each camera once) and the entries of the camera asked for, in time
// then camera order.
class VignetteLists
{
public:
    struct List
    {
        QStringList choices;
        int selected = -1; // the choice of the camera asked for; -1 when none
        QList<Vignette> entries;
    };

    explicit VignetteLists(QHash<int, QString> cameras);

    // The day's alarm thumbnails of a camera (-1: every camera).
    List alarms(const QList<QFileInfo>& alarm_files, int camera_id) const;
    // The day's tags of a camera (-1: every camera), each with the recording that holds it
    // (as FileChoice finds it, file_seconds being the measured length); a tag that no
    // recording holds is left out.
    List tags(const QList<QFileInfo>& tag_files, const QList<QFileInfo>& video, int file_seconds, int camera_id) const;

    // The display name of a camera: its name in the camera table, else "CAMERA " + id.
    QString display_name(int id) const;

    // Shows a list's camera choice and its entries, one per row, as wide as the view.
    static void show(QComboBox* box, const List& list, QTableView* view, QAbstractItemModel* model,
                     QAbstractItemDelegate* delegate, int row_height);

private:
    QHash<int, QString> cameras;
};
