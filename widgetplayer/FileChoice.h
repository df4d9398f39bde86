#pragma once

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Which recording of a day holds a time: the widget window's file choice for a timeline or
// slider click, an alarm or a tag, and the neighbouring file. It works on copies of the day's
// lists and the recording length it is given, so it can be used (and tested) without a window.
//
// A recording counts for its own length, read from the last line of its seek table; where
// the table does not say, for the length the timeline filler measured (file_seconds), else
// for a minute. The filler's figure is the spacing of the day's recordings, whatever their
// camera, so it alone can be wrong for one camera.
class FileChoice
{
public:
    FileChoice(QList<QFileInfo> video, QList<QFileInfo> audio, int file_seconds);

    // Seconds a recording covers: its own length, else the measured one, else 60.
    int length_of(const QFileInfo& file) const;

    // A recording found for a time: the file, its start and date, and the time asked for.
    struct Found
    {
        QFileInfo file;
        int start = -1;  // seconds of the day
        QString date;    // "yyyyMMdd"
        int clicked = -1; // seconds of the day
        bool isValid() const { return start >= 0; }
    };

    // The recording of a camera holding time "HH:mm:ss": with approx below 1 only a recording
    // that holds the time; otherwise the nearest within approx seconds (a camera id of -1 takes
    // the first recording's camera).
    Found file_for_time(const QString& time, int camera_id, int approx) const;
    // The day video file of a camera and date ("yyyyMMdd") that holds an alarm time "HHmmss";
    // an empty file information when none does.
    QFileInfo file_for_alarm(const QString& camera_id, const QString& date, const QString& time) const;
    // The recording next to `current` ("next" or "previous"); nothing when `current` is not a
    // recording's name.
    std::optional<QString> neighbour(const QString& current, const QString& direction) const;

    // True when an entry's file name equals `name` (case-sensitive).
    static bool contains(const QList<QFileInfo>& list, const QString& name);
    // A time of day "HHmmss" (or "HH:mm:ss") as seconds of the day; -1 when it does not read.
    static int seconds_of_day(QString text);
    // "HHmmss" of seconds of the day; empty outside the day.
    static QString hhmmss(int seconds);
    // A camera id text read as a whole number; -1 when it is not one.
    static int whole_number(const QString& text);

private:
    // Seconds from a recording's start to the end of its last frame, from its seek table;
    // -1 when the table does not say.
    static int own_length(const QFileInfo& file);

    QList<QFileInfo> video;
    QList<QFileInfo> audio;
    int file_seconds = 60;
    mutable QHash<QString, int> own_lengths;
};
