/*
 * Builds the widget window's alarm and tag lists from the day's files. Each file name is split
 * into camera, day and time; every camera seen goes into the camera choice, while only the entries
 * of the camera asked for, or all for -1, are kept, then sorted by timestamp and camera number.
 * show then puts a built list into a combo box and a table view.
 */
#include "widgetplayer/VignetteLists.h"

#include "app/Log.h"
#include "store/CameraOrder.h"
#include "store/ZRFile.h"
#include "store/ZRTag.h"
#include "widgetplayer/FileChoice.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kError = QStringLiteral("[ERROR] Zrplayer Display :: ");

// Alarm and tag file names: camera_day_time[...] or camera_alarm_day_time (four parts).
bool split_entry_name(const QString& name, QString* camera, QString* day, QString* time)
{
    // Example: "a_b_c" gives camera a, day b, time c, as does a five-part "a_b_c_d_e"; a four-part
    // "a_x_b_c" skips its second part; fewer than three parts give false.
    const QStringList parts = name.split(QLatin1Char('_'));
    if (parts.size() < 3)
        return false;
    const bool four = parts.size() == 4;
    *camera = parts.at(0);
    *day = parts.at(four ? 2 : 1);
    *time = parts.at(four ? 3 : 2);
    return true;
}

// The cameras of a list's choice, each once, with the one asked for.
struct CameraChoices
{
    QList<CameraOrder::Camera> cameras;
    // The camera number asked for; -1 selects no row, leaving the combo box on its first item.
    int wanted = -1;

    void add(const QString& display_name, int file_camera) { CameraOrder::add_once(cameras, file_camera, display_name); }
    // "Toutes les caméras" then the cameras by number; the one asked for becomes the selected row.
    void fill(VignetteLists::List& list)
    {
        CameraOrder::sort(cameras);
        for (const CameraOrder::Camera& c : std::as_const(cameras)) {
            list.choices.append(c.second);
            // The index counts the leading "Toutes les caméras" item, so the first camera is row
            // 1; only the first row naming the wanted camera is taken.
            if (wanted >= 0 && wanted == c.first && list.selected == -1)
                list.selected = int(list.choices.size()) - 1;
        }
    }
};

// A list's entries with their camera numbers, put in time then camera order: the day's files
// come in name order, where alarm 10 comes before alarm 9.
struct Entries
{
    QList<std::pair<int, Vignette>> kept;

    void add(int camera, Vignette entry) { kept.append({camera, std::move(entry)}); }
    QList<Vignette> in_order()
    {
        // Stable, by timestamp text first; equal timestamps go by camera number as an integer, so
        // camera 9 precedes camera 10 where text order would put 10 first.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            const QString ta = a.second.timestamp();
            const QString tb = b.second.timestamp();
            return ta != tb ? ta < tb : a.first < b.first;
        });
        QList<Vignette> out;
        for (auto& e : kept)
            out.append(std::move(e.second));
        return out;
    }
};

} // namespace

VignetteLists::VignetteLists(QHash<int, QString> camera_table)
    : cameras(std::move(camera_table))
{
}

QString VignetteLists::display_name(int id) const
{
    const QString name = cameras.value(id);
    return name.isEmpty() ? QStringLiteral("CAMERA ") + QString::number(id) : name;
}

VignetteLists::List VignetteLists::alarms(const QList<QFileInfo>& alarm_files, int camera_id) const
{
    List list;
    // Row 0 is the all-cameras choice; the window maps it back to -1.
    list.choices << QStringLiteral("Toutes les caméras");
    CameraChoices choices;
    choices.wanted = camera_id;
    Entries entries;
    for (const QFileInfo& f : alarm_files) {
        const QString name = f.fileName();
        // Only thumbnail files make entries; other alarm files are skipped.
        if (!name.contains(QLatin1String("thumb.jpg")))
            continue;
        QString cam, date, time;
        if (!split_entry_name(name, &cam, &date, &time))
            continue;
        // The time is cut at its first dash, e.g. "101500-2" becomes "101500".
        if (time.indexOf(QLatin1Char('-')) >= 0)
            time.truncate(time.indexOf(QLatin1Char('-')));
        const int file_camera = FileChoice::whole_number(cam);
        const QString shown = display_name(file_camera);
        // Added before the camera filter, so the choice lists every camera with alarms even when
        // only one camera is shown.
        choices.add(shown, file_camera);
        if (camera_id < 0 || camera_id == file_camera)
            entries.add(file_camera, Vignette(name, f.filePath(), shown, cam, date, time));
    }
    list.entries = entries.in_order();
    choices.fill(list);
    return list;
}

VignetteLists::List VignetteLists::tags(const QList<QFileInfo>& tag_files, const QList<QFileInfo>& video,
                                        int file_seconds, int camera_id) const
{
    List list;
    list.choices << QStringLiteral("Toutes les caméras");
    CameraChoices choices;
    choices.wanted = camera_id;
    const FileChoice choice(video, {}, file_seconds);
    Entries entries;
    for (const QFileInfo& f : tag_files) {
        // The parsed tag lives only for this turn of the loop.
        std::unique_ptr<ZRTag> tag(ZRFile::parse_tags_file(f));
        if (!tag || f.fileName().isEmpty()) {
            write_log(kError + QStringLiteral("failed to parse TAG file ") + f.fileName());
            continue;
        }
        QString cam, date, time;
        if (!split_entry_name(f.fileName(), &cam, &date, &time))
            continue;
        // ".zrtag" is stripped so the time text reads as "HHmmss" for file_for_alarm.
        time.remove(QStringLiteral(".zrtag"));
        const int tag_camera = FileChoice::whole_number(cam);
        const QString shown = display_name(tag_camera);
        // As for alarms, the camera joins the choice even when its tag is then dropped for lacking
        // a recording.
        choices.add(shown, tag_camera);
        // The recording that holds the tag, however far into it the tag lies.
        const QFileInfo recording = choice.file_for_alarm(cam, date, time);
        if (recording.fileName().isEmpty())
            continue;
        if (camera_id < 0 || camera_id == tag_camera)
            entries.add(tag_camera, Vignette(f.fileName(), f.path(), recording, shown, tag->get_tag_datetime(),
                                             tag->get_tag_name(), tag->get_tag_description(), tag->get_tag_id(),
                                             tag->get_tag_cam_id()));
    }
    list.entries = entries.in_order();
    choices.fill(list);
    return list;
}

// The caller keeps ownership of the model and delegate, as Qt views take ownership of neither. The
// combo box's current index moves only when the list names a selected camera.
void VignetteLists::show(QComboBox* box, const List& list, QTableView* view, QAbstractItemModel* model,
                         QAbstractItemDelegate* delegate, int row_height)
{
    box->clear();
    box->addItems(list.choices);
    if (list.selected != -1)
        box->setCurrentIndex(list.selected);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setShowGrid(false);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->horizontalHeader()->setDefaultSectionSize(200);
    view->verticalHeader()->setDefaultSectionSize(row_height);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
