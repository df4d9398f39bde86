/*
 * Builds a window that deletes itself when closed and shows either a snapshot held in memory or an
 * alarm's full-size picture found beside its thumbnail. Both constructors run setupWindow first,
 * then set the suggested save name, then load the picture. That order matters because setupWindow
 * clears save_name and loadImage shows it as the window's file path. Saving copies the alarm's
 * file byte for byte when image_path is set, and otherwise encodes the image kept in memory. The
 * window closes after the save either way.
 */
#include "player/AlarmViewer.h"

#include "app/Log.h"
#include "store/FileNameCleaner.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QtMath>

namespace {

// Removes every "-thumb" in the text, not only the last one.
QString remove_thumb(QString text)
{
    return text.remove(QStringLiteral("-thumb"));
}

// The full picture lies beside its thumbnail; only the file's own name carries the mark.
QString full_image_path(const QString& thumbnail)
{
    if (thumbnail.isEmpty())
        return thumbnail;
    QString path = thumbnail;
    // Backslashes become slashes so Windows paths split the same way. With no slash, lastIndexOf
    // gives -1, so the folder part is empty and the whole text is the name. For example,
    // "a/b/p-thumb.jpg" becomes "a/b/p.jpg".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + remove_thumb(path.mid(slash + 1));
}

QString dashed_date(const QString& yyyymmdd)
{
    // Eight digits read as yyyyMMdd come back as yyyy-MM-dd. Text that is not a valid date is
    // returned unchanged.
    const QDate date = QDate::fromString(yyyymmdd, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : yyyymmdd;
}

} // namespace

AlarmViewer::AlarmViewer(const QImage& snapshot, const QString& name) : QMainWindow(nullptr)
{
    // Cleaned once; the same text serves the log, the save dialog and the logged name.
    const QString cleaned = FileNameCleaner::clean(name);
    write_log(QStringLiteral("[INFO] AlarmViewer :: load image ") + cleaned);
    // Must come before save_name is set, since setupWindow clears it.
    setupWindow();
    save_name = cleaned;
    logged_name = cleaned;
    // Kept for save(): a snapshot leaves image_path empty, so save() encodes this image rather
    // than copying a file.
    image = snapshot;
    loadImage(image, cleaned);
}

AlarmViewer::AlarmViewer(Vignette vignette) : QMainWindow(nullptr)
{
    // The vignette's file_path is the thumbnail; the picture shown and saved is the full image
    // beside it.
    image_path = full_image_path(vignette.file_path);
    vignette.image_path = image_path;
    write_log(QStringLiteral("[INFO] AlarmViewer :: filename ") + image_path);
    write_log(QStringLiteral("[INFO] AlarmViewer :: vignette ") + vignette.file_name);
    setupWindow();
    save_name = alarmSaveName(vignette.file_name, vignette.camera_name);
    logged_name = vignette.file_name;
    // An unreadable or missing file gives a null QImage, which loadImage reports in a message box.
    loadImage(QImage(image_path), image_path);
}

QString AlarmViewer::alarmSaveName(const QString& file_name, const QString& camera_name)
{
    // With four underscore parts, for example camera "Cam 2" and file "p0_p1_p2_p3-thumb.jpg", the
    // result is "Cam2_p1_p2_p3.jpg" (p2 kept as is because it is not a date). Three parts, or more
    // than four, use parts 1 and 2 only. Part 0 is always dropped.
    const QStringList parts = file_name.split(QLatin1Char('_'));
    QString camera = camera_name;
    camera.remove(QLatin1Char(' '));
    QString name = camera + QLatin1Char('_');
    if (parts.size() == 4) {
        name += parts.at(1) + QLatin1Char('_') + dashed_date(parts.at(2)) + QLatin1Char('_')
                + remove_thumb(parts.at(3));
    } else if (parts.size() >= 3) {
        name += dashed_date(parts.at(1)) + QLatin1Char('_') + remove_thumb(parts.at(2));
    } else {
        // No date and time to take apart: keep the file's own name, extension included.
        name += remove_thumb(file_name);
    }
    // Camera names come from the recorder and may hold characters no file name can.
    return FileNameCleaner::clean(name);
}

void AlarmViewer::setupWindow()
{
    // close() in save() therefore destroys the window; no caller keeps a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("alarmViewer"));

    imageLabel = new QLabel(this);
    imageLabel->setObjectName(QStringLiteral("alarmViewerImage"));
    imageLabel->setBackgroundRole(QPalette::Base);
    // An ignored size policy together with scaled contents lets the label take whatever size the
    // scroll area gives it, stretching the picture to fit.
    imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageLabel->setScaledContents(true);

    scrollArea = new QScrollArea(this);
    scrollArea->setBackgroundRole(QPalette::Dark);
    scrollArea->setWidget(imageLabel);
    scrollArea->setWidgetResizable(true);
    setCentralWidget(scrollArea);

    fileMenu = menuBar()->addMenu(tr("&Fichier"));
    QAction* saveAction = fileMenu->addAction(QIcon(QStringLiteral(":/imgs/save36.png")), tr("Enregistrer"));
    saveAction->setObjectName(QStringLiteral("saveAction"));
    saveAction->setCheckable(true);
    saveAction->setToolTip(tr("Enregistrer l'alarme"));
    connect(saveAction, &QAction::triggered, this, &AlarmViewer::save);

    // Left empty so that each constructor sets the name after the window is built.
    save_name.clear();
}

bool AlarmViewer::loadImage(const QImage& picture, const QString& path)
{
    // A null picture still leaves the window open, with an empty label and no file path in the
    // title.
    if (picture.isNull()) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(),
                                 tr("Cannot load %1.").arg(QDir::toNativeSeparators(path)));
        setWindowFilePath(QString());
        imageLabel->setPixmap(QPixmap());
        imageLabel->adjustSize();
        return false;
    }

    currentFile = path;
    imageLabel->setPixmap(QPixmap::fromImage(picture));
    scaleFactor = 1.0;
    imageLabel->adjustSize();
    move(0, 0);
    // The window first takes the picture's size, then half of it when the picture is wider or
    // taller than the screen's available area. For example, 3840×2160 on a 1920×1040 area gives
    // 1920×1080. With no primary screen the area stays 0×0, so any picture is halved.
    resize(picture.size());
    setWindowFilePath(save_name);

    QSize available(0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableSize();
    write_log(QStringLiteral("[INFO] AlarmViewer :: width ") + QString::number(picture.width())
              + QStringLiteral(" > ") + QString::number(available.width()));
    write_log(QStringLiteral("[INFO] AlarmViewer :: height ") + QString::number(picture.height())
              + QStringLiteral(" > ") + QString::number(available.height()));

    if (picture.width() > available.width() || picture.height() > available.height())
        resize(qRound(picture.width() / 2.0), qRound(picture.height() / 2.0));
    // Making the widget resizable again lets the label follow the scroll area's viewport instead
    // of its own adjusted size.
    fitToWindow();
    return true;
}

void AlarmViewer::fitToWindow()
{
    scrollArea->setWidgetResizable(true);
    imageLabel->update();
}

void AlarmViewer::save()
{
    write_log(QStringLiteral("[INFO] AlarmViewer :: register name ") + logged_name);

    const QString home = QDir::homePath();
    QString folder = home + QStringLiteral("/");
    // Suggests the Downloads folder, then its French-named counterpart, then the home folder
    // itself.
    if (QFileInfo(home + QStringLiteral("/Downloads/")).isDir())
        folder = home + QStringLiteral("/Downloads/");
    else if (QFileInfo(home + QStringLiteral("/Téléchargements/")).isDir())
        folder = home + QStringLiteral("/Téléchargements/");

    const QString target = QFileDialog::getSaveFileName(this, tr("Enregistrer sous ..."), folder + save_name,
                                                        tr("jpg (*.jpg)"));
    // A cancelled dialog returns an empty name: nothing is written and the window stays open.
    if (target.isEmpty())
        return;

    bool saved = false;
    if (!image_path.isEmpty()) {
        // The alarm's own file is copied unchanged; no decoding or re-encoding takes place.
        saved = QFile::copy(image_path, target);
    } else {
        // A name typed without a suffix still gets a JPEG, the only kind offered.
        QByteArray format = QFileInfo(target).suffix().toLatin1();
        // The format follows the suffix typed, so "x.png" writes a PNG; no suffix falls back to
        // JPEG.
        if (format.isEmpty())
            format = "JPG";
        QSaveFile file(target);
        // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
        // encode leaves any earlier file at that name as it was. The && chain stops at the first
        // step that fails.
        saved = file.open(QIODevice::WriteOnly) && image.save(&file, format.constData()) && file.commit();
    }

    if (saved)
        QMessageBox::information(this, tr("Information"), tr("Fichier enregistré avec succés."));
    else
        QMessageBox::warning(this, tr("Attention"), tr("Erreur lors de l'enregistrement du fichier"));
    // Runs after success and failure alike, and deletes the window.
    close();
}
