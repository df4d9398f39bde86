/*
 * A dialog that exports a stretch of a day's recordings for one camera. The constructor reads the
 * start timestamp and the last export folder, then builds a form whose signals keep the proposed
 * file name and the Export button in step with the camera, times and format. doExport calls
 * launch_export, which resolves the camera, fills camera_files that find_file_for_time reads,
 * picks the files that cover the range and starts the work. A raw copy runs as a self-deleting
 * RawExport; an encoded export runs as an ff_export owned by an EncodeItem_Presentation row in a
 * new download window. The dialog closes once the work is started.
 */
#include "export/PopupExport.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "export/Download_presentation.h"
#include "export/EncodeItem_Presentation.h"
#include "export/RawExport.h"
#include "export/export_error.h"
#include "export/ff_export.h"
#include "platform/ThemeSetting.h"
#include "store/CameraOrder.h"
#include "store/FileNameCleaner.h"
#include "store/StoreLayout.h"
#include "store/ZRFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString kInfo = QStringLiteral("[INFO] ZRPlayer Popup Export :: ");
const QString kError = QStringLiteral("[ERROR] ZRPlayer Popup Export :: ");
const QString kIcons = QStringLiteral(":/qml/Zrplayer/resources/icons/");
const QString kLastDirKey = QStringLiteral("export/lastDir");

// Both themes share layout rules; the dark one adds "_white" to icon names, so for example
// arrow_up.svg becomes arrow_up_white.svg, and it draws white text.
QString style_sheet(bool light)
{
    const QString font = QStringLiteral("font-family: \"Segoe UI\",\"Helvetica Neue\",sans-serif; font-size: 11pt;");
    const QString white = light ? QString() : QStringLiteral("_white");
    QString s;
    if (light) {
        s += QStringLiteral("QWidget { %1 background-color:#f7f7f7; }\n").arg(font);
        s += QStringLiteral("QLabel { color:#333; }\n");
        s += QStringLiteral("QLineEdit, QComboBox, QTimeEdit { color:black; border:1px solid #ccc; border-radius:4px; "
                            "padding:4px 6px; background-color:#fff; }\n");
    } else {
        s += QStringLiteral("QWidget { %1 background-color:#2b2b2b; color:white; }\n").arg(font);
        s += QStringLiteral("QLabel { color:white; }\n");
        s += QStringLiteral("QLineEdit, QComboBox, QTimeEdit { color:white; background-color:#3a3a3a; "
                            "border:1px solid #555; border-radius:4px; padding:4px 6px; }\n");
    }
    s += QStringLiteral("QLineEdit:focus, QComboBox:focus, QTimeEdit:focus { border:1px solid #5e9ed6; }\n");
    s += QStringLiteral("QTimeEdit::up-button { subcontrol-origin:border; subcontrol-position:top right; width:20px; "
                        "image: url(%1arrow_up%2.svg); padding:2px; }\n").arg(kIcons, white);
    s += QStringLiteral("QTimeEdit::down-button { subcontrol-origin:border; subcontrol-position:bottom right; "
                        "width:20px; image: url(%1arrow_down%2.svg); padding:2px; }\n").arg(kIcons, white);
    s += QStringLiteral("QTimeEdit::up-arrow, QTimeEdit::down-arrow { width:12px; height:12px; }\n");
    s += light ? QStringLiteral("QCheckBox { spacing:6px; }\n") : QStringLiteral("QCheckBox { spacing:6px; color:white; }\n");
    s += QStringLiteral("QCheckBox::indicator { width:18px; height:18px; }\n");
    s += QStringLiteral("QCheckBox::indicator:unchecked { image: url(%1checkbox_unchecked%2.svg); }\n").arg(kIcons, white);
    s += QStringLiteral("QCheckBox::indicator:checked { image: url(%1checkbox_checked%2.svg); }\n").arg(kIcons, white);
    s += QStringLiteral("QPushButton { background-color:#5e9ed6; color:white; border:none; padding:6px 14px; "
                        "border-radius:4px; }\n");
    s += QStringLiteral("QPushButton:hover { background-color:#4b8cc7; }\n");
    s += QStringLiteral("QPushButton:pressed { background-color:#417bb2; }\n");
    // Last, so that it wins over hover: a button that cannot act must not look as if it could.
    s += light ? QStringLiteral("QPushButton:disabled { background-color:#c8d3dd; color:#8a939c; }\n")
               : QStringLiteral("QPushButton:disabled { background-color:#4a4f55; color:#8c9196; }\n");
    s += QStringLiteral("QToolButton { border:none; background:transparent; }\n");
    s += light ? QStringLiteral("QComboBox QAbstractItemView { color:black; background-color:#ffffff; "
                                "selection-background-color:#5e9ed6; selection-color:white; }\n")
               : QStringLiteral("QComboBox QAbstractItemView { color:white; background-color:#2b2b2b; "
                                "selection-background-color:#5e9ed6; selection-color:white; }\n");
    return s;
}

void set_field_policy(QWidget* w)
{
    // Fields widen with the dialog but keep their natural height.
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace

PopupExport::PopupExport(QFileInfoList files, int camera, QString stream, QStringList, QString day, QString timestamp)
    : QDialog(nullptr)
{
    camera_id = camera;
    stream_id = std::move(stream);
    video_files = std::move(files);
    day_directory = std::move(day);
    write_log(kInfo + QStringLiteral("Popup Export :: ") + timestamp);

    // A colon or a dot before the milliseconds is accepted. If neither form parses, the form opens
    // on the current date and time.
    export_timestamp = QDateTime::fromString(timestamp, QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    if (!export_timestamp.isValid()) {
        write_log(kInfo + QStringLiteral("Timestamp not valid. Try another format"));
        export_timestamp = QDateTime::fromString(timestamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    if (export_timestamp.isValid()) {
        write_log(kInfo + QStringLiteral("export timestamp :: ") + timestamp);
    } else {
        write_log(kInfo + QStringLiteral("Timestamp not valid."));
        export_timestamp = QDateTime::currentDateTime();
    }

    QSettings settings(settings_organisation, settings_application);
    // The folder of the last chosen export path; it is empty until change_export_path has stored
    // one.
    last_dir = settings.value(kLastDirKey).toString();
    build_form();
}

PopupExport::~PopupExport()
{
    // A running raw copy is told to stop; it deletes itself once its thread has finished.
    // One never started goes at once.
    if (raw_exporter) {
        disconnect(raw_exporter, nullptr, this, nullptr);
        // The disconnect above removes only links to this dialog, so the raw thread's
        // finished→deleteLater link still deletes it after it stops.
        if (raw_exporter->isRunning())
            raw_exporter->set_stop();
        else if (!raw_exporter->isFinished())
            delete raw_exporter.data();
        raw_exporter = nullptr;
    }
    // The export thread belongs to its download row, which releases it after its end.
    exporter = nullptr;
    delete error_popup;
    error_popup = nullptr;
}

void PopupExport::closeall()
{
    write_log(kInfo + QStringLiteral("closeall"));
}

Download_presentation* PopupExport::get_download_window() const
{
    return download_window.data();
}

RawExport* PopupExport::get_raw_exporter() const
{
    return raw_exporter.data();
}

bool PopupExport::is_raw_running() const
{
    // This is also true between creation and start, because a thread that has not started is not
    // finished either.
    return raw_exporter && !raw_exporter->isFinished();
}

void PopupExport::build_form()
{
    write_log(kInfo + QStringLiteral("Set Layout"));
    write_log(kInfo + QStringLiteral("Selected camera ") + QString::number(camera_id));

    const bool light = zrplatform::apps_use_light_theme();
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The light theme keeps the Fusion palette; only the dark one is recoloured here.
    if (!light) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor("#2b2b2b"));
        pal.setColor(QPalette::Base, QColor("#3a3a3a"));
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::Button, QColor("#444"));
        pal.setColor(QPalette::ButtonText, Qt::white);
        pal.setColor(QPalette::Highlight, QColor("#5e9ed6"));
        pal.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(pal);
    }
    setStyleSheet(style_sheet(light));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(24, 8, 24, 16);

    auto* heading = new QLabel(tr("Exportation d'une séquence vidéo"), this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setMinimumHeight(24);
    QFont headingFont = heading->font();
    headingFont.setPointSize(14);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(heading);

    auto* formWidget = new QWidget(this);
    auto* form = new QFormLayout(formWidget);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    cameraCombo = new QComboBox(formWidget);
    cameraCombo->setObjectName(QStringLiteral("cameraCombo"));
    set_field_policy(cameraCombo);
    // With no recordings the combo stays empty. updateExportFilename then clears the name, and
    // launch_export refuses to run.
    if (!video_files.isEmpty()) {
        cameraCombo->addItems(camera_names_from_files());
        for (int i = 0; i < cameraCombo->count(); ++i) {
            const QString text = cameraCombo->itemText(i);
            int id = -1;
            // The smallest int is the "not found" marker, so any id in camera_names, even a
            // negative one, can still be told apart from a miss.
            const int absent = std::numeric_limits<int>::min();
            const int key = camera_names.key(text, absent);
            if (!camera_names.isEmpty() && key != absent)
                id = key;
            else if (text.startsWith(QLatin1String("CAMERA ")))
                id = text.mid(7).toInt();
            cameraCombo->setItemData(i, id, Qt::UserRole);
        }
        // The combo opens on the camera the dialog was given, if one of the items has that id.
        for (int i = 0; i < cameraCombo->count(); ++i) {
            if (cameraCombo->itemData(i, Qt::UserRole).toInt() == camera_id) {
                cameraCombo->setCurrentIndex(i);
                break;
            }
        }
    }
    form->addRow(tr("Caméra"), cameraCombo);

    dateLabel = new QLabel(export_timestamp.toString(QStringLiteral("yyyy-MM-dd")), formWidget);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    form->addRow(tr("Date"), dateLabel);

    startTimeEdit = new QTimeEdit(export_timestamp.time(), formWidget);
    startTimeEdit->setObjectName(QStringLiteral("startTimeEdit"));
    startTimeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    set_field_policy(startTimeEdit);
    form->addRow(tr("Début"), startTimeEdit);

    // The end defaults to one minute after the start. addSecs wraps at midnight, so a start of
    // 23:59:30 gives an end of 00:00:30, and start_export_enabled then disables Export.
    endTimeEdit = new QTimeEdit(export_timestamp.time().addSecs(60), formWidget);
    endTimeEdit->setObjectName(QStringLiteral("endTimeEdit"));
    endTimeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    set_field_policy(endTimeEdit);
    form->addRow(tr("Fin"), endTimeEdit);

    auto* fileRow = new QHBoxLayout();
    fileNameEdit = new QLineEdit(formWidget);
    fileNameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    set_field_policy(fileNameEdit);
    folderButton = new QToolButton(formWidget);
    folderButton->setObjectName(QStringLiteral("folderButton"));
    folderButton->setIcon(QIcon(kIcons + (light ? QStringLiteral("folder.svg") : QStringLiteral("folder_white.svg"))));
    folderButton->setIconSize(QSize(20, 20));
    folderButton->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
    folderButton->setToolTip(tr("Choisir un répertoire"));
    folderButton->setAutoRaise(true);
    folderButton->setCursor(Qt::PointingHandCursor);
    fileRow->addWidget(fileNameEdit);
    fileRow->addWidget(folderButton);
    form->addRow(tr("Nom du fichier"), fileRow);

    formatCombo = new QComboBox(formWidget);
    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    set_field_policy(formatCombo);
    // The choice is read back by its visible text through find_export_format, not by its index.
    formatCombo->addItems({tr("H.264 (.mp4)"), tr("H.265 (.mp4)"), tr("MJPEG (.avi)"), tr("VP9 (.webm)"),
                           tr("RAW (zrnova format)")});
    formatCombo->setCurrentIndex(0);
    form->addRow(tr("Format vidéo"), formatCombo);

    overlayCheck = new QCheckBox(tr("Incruster date et heure"), formWidget);
    overlayCheck->setObjectName(QStringLiteral("overlayCheck"));
    overlayCheck->setChecked(true);
    form->addRow(overlayCheck);

    overlaySizeCombo = new QComboBox(formWidget);
    overlaySizeCombo->setObjectName(QStringLiteral("overlaySizeCombo"));
    set_field_policy(overlaySizeCombo);
    overlaySizeCombo->addItems({tr("Petit"), tr("Moyen"), tr("Grand"), tr("XL")});
    overlaySizeCombo->setCurrentIndex(1);
    form->addRow(tr("Taille de l'incrustation"), overlaySizeCombo);

    auto* buttonWidget = new QWidget(formWidget);
    auto* buttonRow = new QHBoxLayout(buttonWidget);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    exportButton = new QPushButton(tr("Exporter"), buttonWidget);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setFixedWidth(120);
    buttonRow->addWidget(exportButton);
    form->addRow(new QLabel(QString(), formWidget), buttonWidget);

    layout->addWidget(formWidget);

    connect(startTimeEdit, &QTimeEdit::timeChanged, this, &PopupExport::startTimeChanged);
    connect(folderButton, &QToolButton::clicked, this, &PopupExport::change_export_path);
    connect(exportButton, &QPushButton::clicked, this, &PopupExport::doExport);
    connect(cameraCombo, &QComboBox::currentTextChanged, this, &PopupExport::updateExportFilename);
    connect(startTimeEdit, &QTimeEdit::timeChanged, this, &PopupExport::updateExportFilename);
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &PopupExport::updateExportFilename);
    connect(startTimeEdit, &QTimeEdit::timeChanged, this, &PopupExport::start_export_enabled);
    connect(endTimeEdit, &QTimeEdit::timeChanged, this, &PopupExport::start_export_enabled);

    // These calls run once by hand so the button state, name and width are right before any field
    // changes.
    start_export_enabled();
    updateExportFilename();
    adjustPopupWidthToFilename();
    adjustSize();
}

QStringList PopupExport::camera_names_from_files()
{
    // camera_names maps a camera id to its name for the day. When it is empty, or has no name for
    // an id, the "CAMERA n" form is used.
    camera_names = ZRFile::hash_cameras_list(day_directory, {});
    QList<CameraOrder::Camera> cameras;
    for (const QFileInfo& file : std::as_const(video_files)) {
        // The camera id is the part of the file name before the first underscore; a name starting
        // with "_" is skipped.
        const QStringList parts = file.fileName().split(QLatin1Char('_'));
        if (parts.isEmpty() || parts.first().isEmpty())
            continue;
        const int id = parts.first().toInt();
        QString name;
        if (!camera_names.isEmpty())
            name = camera_names.value(id);
        if (name.isEmpty())
            name = QStringLiteral("CAMERA ") + parts.first();
        // add_once keeps one entry per camera, however many recordings it has.
        CameraOrder::add_once(cameras, id, name);
    }
    // Listed by number, whatever order the day's recordings come in.
    CameraOrder::sort(cameras);
    QStringList names;
    for (const CameraOrder::Camera& c : std::as_const(cameras))
        names << c.second;
    return names;
}

QString PopupExport::default_export_filename(QString folder) const
{
    // The name takes the form folder/camera_date_HHmmss_tag plus the extension, with spaces
    // removed from the camera name, so "CAMERA 7" becomes CAMERA7.
    const ExportFormat format = find_export_format(formatCombo->currentText());
    QString camera = cameraCombo->currentText();
    camera.remove(QLatin1Char(' '));
    // The name was decrypted from the export: whatever it holds, the proposal stays one
    // visible file in the folder. A name with nothing left is written as a camera without one.
    const QVariant id = cameraCombo->currentData(Qt::UserRole);
    // The fallback names the camera by its stored id when that id is 0 or more, and is plain
    // "CAMERA" otherwise.
    const QString unnamed = QStringLiteral("CAMERA")
        + (id.isValid() && id.toInt() >= 0 ? QString::number(id.toInt()) : QString());
    camera = FileNameCleaner::clean(camera, unnamed);
    return QStringLiteral("%1/%2_%3_%4_%5%6")
        .arg(folder, camera, dateLabel->text(), startTimeEdit->time().toString(QStringLiteral("HHmmss")), format.tag,
             format.extension);
}

QString PopupExport::start_folder() const
{
    const QStringList docs = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // With no documents folder known, the home folder is used.
    return docs.isEmpty() ? QDir::homePath() : docs.first();
}

void PopupExport::updateExportFilename()
{
    // No camera, nothing to export: a name of a day and time alone would name nothing.
    if (cameraCombo->count() == 0) {
        fileNameEdit->clear();
        return;
    }
    // A folder chosen earlier wins over the documents folder.
    fileNameEdit->setText(default_export_filename(last_dir.isEmpty() ? start_folder() : last_dir));
}

void PopupExport::startTimeChanged(QTime)
{
    updateExportFilename();
}

void PopupExport::change_export_path()
{
    const QString folder = last_dir.isEmpty() ? start_folder() : last_dir;
    const QString answer = QFileDialog::getSaveFileName(this, tr("Choix du chemin d'export"),
                                                        default_export_filename(folder), QString());
    // A cancelled dialog changes nothing.
    if (answer.isEmpty())
        return;
    // Whatever suffix the user typed, the current format's tag and extension are put back on.
    const QString path = apply_format_suffix(answer);
    fileNameEdit->setText(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (!dir.isEmpty()) {
        last_dir = dir;
        // The folder is kept across sessions, so the next dialog proposes it first.
        QSettings settings(settings_organisation, settings_application);
        settings.setValue(kLastDirKey, last_dir);
    }
    adjustPopupWidthToFilename();
}

// One known tag is stripped from the end of the base name, and the current one is added. If "X" is
// a known tag and the current format is tag "Y" with ".mp4", then "dir/clip_X.avi" becomes
// "dir/clip_Y.mp4".
QString PopupExport::apply_format_suffix(QString path) const
{
    const ExportFormat format = find_export_format(formatCombo->currentText());
    const QFileInfo info(path);
    QString folder = info.absolutePath();
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    QString base = info.completeBaseName();
    for (const QString& tag : known_format_tags()) {
        if (base.endsWith(QLatin1Char('_') + tag, Qt::CaseInsensitive)) {
            base.chop(tag.size() + 1);
            break;
        }
    }
    return folder + QLatin1Char('/') + base + QLatin1Char('_') + format.tag + format.extension;
}

// Returns the first free name and leaves an empty file under it to hold the name. Tries go
// "base_TAG.ext", then "base_1_TAG.ext", "base_2_TAG.ext", and so on, which keeps the tag last.
// The result is empty when the folder refuses a new file or every try is taken.
QString PopupExport::reserve_free_path(const QString& path, const ExportFormat& format)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString base = info.completeBaseName();
    const QString suffix = QLatin1Char('_') + format.tag;
    if (base.endsWith(suffix, Qt::CaseInsensitive))
        base.chop(suffix.size());
    QString candidate = path;
    // The first pass tests the given path itself; the numbered names follow. After 99999 of them
    // the search gives up.
    for (int n = 1; n < 100000; ++n) {
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) {
            QFile file(candidate);
            // NewOnly fails on a name that is taken, even by an export started a moment ago.
            if (file.open(QIODevice::NewOnly))
                return candidate;
            // Not taken, yet not writable: no other name in that folder will do better.
            if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
                return QString();
        }
        candidate = folder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n) + suffix + format.extension;
    }
    return QString();
}

void PopupExport::adjustPopupWidthToFilename()
{
    const int advance = QFontMetrics(fileNameEdit->font()).horizontalAdvance(fileNameEdit->text());
    // The width is the text's advance plus 240, kept between 420 and 2280: an advance of 300 gives
    // 540, and one of 100 gives 420.
    const int w = qBound(420, advance + 240, 2280);
    setMinimumWidth(w);
    resize(w, height());
}

void PopupExport::start_export_enabled()
{
    const QTime start = startTimeEdit->time();
    const QTime end = endTimeEdit->time();
    // Export is offered only when the end is strictly later on the same day; equal times, or an
    // end past midnight, disable it.
    exportButton->setEnabled(start.isValid() && end.isValid() && start.msecsTo(end) > 0);
}

void PopupExport::getvalueChanged(int value)
{
    // RawExport progress is passed on unchanged to whoever listens to the dialog.
    emit valueChanged(value);
}

void PopupExport::getendingsignal()
{
    // A copy stopped because the program ends is told to nobody: no box holds up the end.
    if (RunningJobs::instance()->ending()) {
        write_log(kInfo + QStringLiteral("raw export ended with the program"));
        return;
    }
    emit endingsignal();
}

void PopupExport::get_copy_failures(int count)
{
    // The count from RawExport is kept; launch_export resets it to 0 before each raw copy.
    raw_failures = count;
}

void PopupExport::doExport()
{
    // The error box is made and connected once and reused by later attempts; the destructor
    // deletes it.
    if (!error_popup) {
        error_popup = new export_error(this);
        connect(this, &PopupExport::error, error_popup, &export_error::error_parse);
    }
    if (!launch_export())
        write_log(QStringLiteral("[INFO] ZRPlayer Popup Export ::Export error "));
}

// Returns the text before the colon of the last line that has one after its first character. Lines
// without a colon are skipped, and a file that cannot be opened gives an empty string.
QString PopupExport::read_last_seek_timestamp(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        write_log(QStringLiteral("Decoder :: Error Opening Seek File ") + path);
        return QString();
    }
    QString last;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const int colon = line.indexOf(':');
        if (colon > 0)
            last = QString::fromUtf8(line.left(colon)).trimmed();
    }
    return last;
}

QString PopupExport::find_file_for_time(QString timeText, bool must_contain)
{
    // Times are compared as HHmmss integers, so 12:10:00 is 121000.
    const int t = timeText.toInt();
    const int n = int(camera_files.size());
    for (int i = 0; i < n; ++i) {
        const QString base = camera_files.at(i).completeBaseName();
        const int start = base.section(QLatin1Char('_'), -1).toInt();
        // A file covers the span from its own start to the next file's start. With bases ending
        // _120000 and _121500, t = 121000 picks the first one.
        if (i + 1 < n) {
            const int next = camera_files.at(i + 1).completeBaseName().section(QLatin1Char('_'), -1).toInt();
            if (start <= t && next > t)
                return base;
            continue;
        }
        // The last file has no follower, so its end comes from the last time in its seek table.
        const QString last = read_last_seek_timestamp(seekTablePathFor(camera_files.at(i).filePath()));
        const QDateTime lastTime = QDateTime::fromString(last, QStringLiteral("yyyyMMddHHmmsszzz"));
        // An unreadable end counts as 0, so the last file holds no time and is returned only when
        // must_contain is false.
        const int end = lastTime.isValid() ? lastTime.time().toString(QStringLiteral("HHmmss")).toInt() : 0;
        if ((start <= t && end > t) || !must_contain)
            return base;
        return QString();
    }
    return QString();
}

bool PopupExport::launch_export()
{
    write_log(kInfo + QStringLiteral("do export"));
    // Without a camera no file can hold the start time: say what is really missing, before
    // an empty name is made into one.
    if (cameraCombo->currentIndex() < 0) {
        write_log(kError + QStringLiteral("no camera selected"));
        export_error::show_message(this, QStringLiteral("Aucune caméra sélectionnée."));
        return false;
    }
    // The typed name is brought to the chosen format first, and the field shows the corrected
    // path.
    QString path = apply_format_suffix(fileNameEdit->text());
    fileNameEdit->setText(path);

    const QTime start = startTimeEdit->time();
    const QTime end = endTimeEdit->time();
    if (!start.isValid()) {
        write_log(kError + QStringLiteral("begin export time INVALID."));
        // The codes below go to export_error::error_parse through the error signal that doExport
        // connected.
        emit error(-1);
        return false;
    }
    if (!end.isValid()) {
        write_log(kError + QStringLiteral("end export time INVALID."));
        emit error(-2);
        return false;
    }
    if (start.msecsTo(end) <= 0) {
        write_log(kError + QStringLiteral("begin time after end time"));
        emit error(-13);
        return false;
    }
    const QString startText = start.toString(QStringLiteral("HHmmss"));
    const QString endText = end.toString(QStringLiteral("HHmmss"));

    const QString current = cameraCombo->currentText();
    // The combo's stored id is tried first. If it is missing or not positive, the camera_names
    // lookup is tried; if that fails and the text contains "CAMERA", the number after "CAMERA " is
    // used.
    int id = cameraCombo->currentData(Qt::UserRole).toInt();
    if (!cameraCombo->currentData(Qt::UserRole).isValid())
        id = -1;
    if (id <= 0 && !camera_names.isEmpty())
        id = camera_names.key(current, -1);
    if (id == -1 && current.contains(QLatin1String("CAMERA")))
        id = QString(current).remove(QStringLiteral("CAMERA ")).toInt();
    camera_id = id;

    camera_files.clear();
    // camera_files keeps video_files' order, and find_file_for_time relies on it to pair each file
    // with the next. If no id was found, the first file's camera is taken.
    for (const QFileInfo& file : std::as_const(video_files)) {
        const QStringList parts = file.fileName().split(QLatin1Char('_'));
        if (camera_id == -1 && !parts.isEmpty())
            camera_id = parts.first().toInt();
        if (!parts.isEmpty() && parts.first().toInt() == camera_id)
            camera_files << file;
    }

    // The start must fall inside a file. The end need not, so a range can run to the end of the
    // last recording.
    const QString beginBase = find_file_for_time(startText, true);
    if (beginBase.isEmpty()) {
        write_log(QStringLiteral("[INFO] ZRPlayer Popup Export ::begin file empty"));
        emit error(-1);
        return false;
    }
    const QString endBase = find_file_for_time(endText, false);
    if (endBase.isEmpty()) {
        write_log(QStringLiteral("[INFO] ZRPlayer Popup Export ::end file empty"));
        emit error(-2);
        return false;
    }
    // The range takes every file from the begin file to the end file, both included, in
    // camera_files order.
    QFileInfoList range;
    bool inside = false;
    for (const QFileInfo& file : std::as_const(camera_files)) {
        const QString base = file.completeBaseName();
        if (base == beginBase)
            inside = true;
        if (inside)
            range << file;
        if (base == endBase)
            inside = false;
    }

    write_log(QStringLiteral("[INFO] ZRPlayer Popup Export ::Create Exporter"));
    const ExportFormat format = find_export_format(formatCombo->currentText());
    // The target folder is created if missing, for both kinds of export.
    QDir().mkpath(QFileInfo(path).absolutePath());

    if (format.codec == QLatin1String("raw")) {
        write_log(kInfo + QStringLiteral("raw exportation"));
        // A raw copy is given the folder, not a single output file.
        export_path = QFileInfo(path).path();
        raw_failures = 0;
        auto* raw = new RawExport();
        raw_exporter = raw;
        raw->set_destination(QFileInfo(path));
        raw->set_files(range);
        connect(raw, &RawExport::valueChanged, this, &PopupExport::getvalueChanged);
        connect(raw, &RawExport::copy_failures, this, &PopupExport::get_copy_failures);
        connect(raw, &RawExport::endingsignal, this, &PopupExport::getendingsignal);
        // The raw thread deletes itself when it finishes; raw_exporter is the dialog's only handle
        // to it.
        connect(raw, &QThread::finished, raw, &QObject::deleteLater);
        raw->start(QThread::InheritPriority);
    } else {
        // The default name is the same for the same range: an existing file is never replaced,
        // the export takes the next free name instead.
        const QString free = reserve_free_path(path, format);
        // No free name means nothing is started.
        if (free.isEmpty()) {
            write_log(kError + QStringLiteral("no free file name :: ") + path);
            emit error(-9);
            return false;
        }
        if (free != path) {
            write_log(kInfo + QStringLiteral("file exists, exporting to ") + free);
            path = free;
            fileNameEdit->setText(path);
        }
        export_path = path;
        const bool overlay = overlayCheck->isChecked();
        // The size is chosen by matching the visible text; if no word matches, size stays empty.
        const QString sizeText = overlaySizeCombo->currentText();
        QString size;
        if (sizeText.contains(QLatin1String("Petit")))
            size = QStringLiteral("small");
        else if (sizeText.contains(QLatin1String("Moyen")))
            size = QStringLiteral("normal");
        else if (sizeText.contains(QLatin1String("Grand")))
            size = QStringLiteral("large");
        else if (sizeText.contains(QLatin1String("XL")))
            size = QStringLiteral("extralarge");

        // From here the row owns the thread (set_exporter); the dialog keeps only a pointer to it.
        auto* ex = new ff_export();
        exporter = ex;
        ex->set_files(range);
        ex->set_start_time(startText);
        ex->set_end_time(endText);
        ex->set_camera_names(camera_names);
        ex->set_stream_id(stream_id);
        // The reserved path and the format's codec are handed to the encoder together with the
        // overlay choice and its size name.
        ex->set_encoder_parameters(export_path, format.codec, 2048, -1, -1, overlay, size);

        auto* row = new EncodeItem_Presentation(this, export_path);
        row->setType(QStringLiteral("zrplayer"));
        row->set_exporter(ex);
        // The file was created empty to hold its name: a failed export leaves no empty file.
        row->set_remove_empty_on_failure(true);

        auto* window = new Download_presentation();
        download_window = window;
        // The download window deletes itself when closed, which also ends its rows.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(tr("Téléchargement"));
        window->resize(1080, 768);
        window->add_item(row);
        window->show();
        window->raise();
        window->activateWindow();
    }
    // The dialog closes as soon as either kind of work has started, and the work goes on without
    // it.
    close();
    return true;
}
