#pragma once

#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QVariantList>

// The tags of one day, for the side panel and the timeline: each tag file is decrypted and
// parsed once, on first use, and kept in time then camera order. The log gets the counts and
// each file left out, by name and reason; never a text of a file.
class DayTags
{
public:
    DayTags() = default;
    explicit DayTags(QList<QFileInfo> files);

    // The tags whose "tag_cam_id" is the camera's id, each as the map of its file's keys.
    QVariantList for_camera(int camera_id);

private:
    void read();

    QList<QFileInfo> files;
    bool read_done = false;
    QList<QJsonObject> tags;
};
