#pragma once

#include "store/Vignette.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

class QLabel;
class QMenu;
class QScrollArea;

// A window showing one snapshot or alarm picture, which the operator can save as a JPEG
// file. It deletes itself when closed; the caller only shows it.
class AlarmViewer : public QMainWindow
{
    Q_OBJECT
public:
    // A snapshot: the image in memory and the suggested file name.
    AlarmViewer(const QImage& image, const QString& name);
    // An alarm: the full-size picture beside the record's thumbnail.
    explicit AlarmViewer(Vignette vignette);

    // The suggested file name as given to the save dialog.
    QString saveName() const { return save_name; }

    // The name suggested for an alarm picture, from its file name and camera.
    static QString alarmSaveName(const QString& file_name, const QString& camera_name);

private slots:
    void fitToWindow();
    void save();

private:
    void setupWindow();
    bool loadImage(const QImage& picture, const QString& path);

    QLabel* imageLabel = nullptr;
    QScrollArea* scrollArea = nullptr;
    double scaleFactor = 1.0;
    QString currentFile;
    QString image_path;
    QImage image;
    QString save_name;
    // The save name as logged: an alarm's holds the camera's name, which was decrypted from
    // the export, so its image file's own name stands for it.
    QString logged_name;
    QMenu* fileMenu = nullptr;
};
