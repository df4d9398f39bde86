/*
 * Picks, among a day's recordings, the one holding a clicked, alarm or tag time and the one next
 * to the recording playing, working on copies of the lists given at construction. A recording's
 * length comes from the tail of its seek table, cached per path in own_lengths, else from
 * file_seconds, else 60 seconds. file_for_time drops recordings with no seek table or nothing
 * recorded, keeps one camera's entries, then looks for a recording holding the time or for the
 * nearest start within approx seconds. neighbour derives the expected name from the start plus or
 * minus the length and otherwise scans the pruned list.
 */
#include "widgetplayer/FileChoice.h"

#include "app/Log.h"
#include "media/ZRSeekTable.h"
#include "store/StoreLayout.h"

#include <QFile>
#include <QTime>

#include <cstdlib>

namespace {

const QString kInfo = QStringLiteral("[INFO] Zrplayer Display :: ");
const QString kWarn = QStringLiteral("[WARN] Zrplayer Display :: ");

// Bounds the seconds hhmmss accepts to 0 through 86399, so a time one day long or more has no
// text.
constexpr int kSecondsPerDay = 24 * 3600;

// A recording's name fields: camera, date, start time (cut at its first ".").
bool name_parts(const QFileInfo& file, QString* camera, QString* date, QString* time)
{
    return splitRecordingName(file.fileName(), camera, date, time);
}

// A recording still worth searching: its seek table exists, and a table that is empty
// belongs to a data file that is not empty. The neighbour's search names each table's size.
bool searchable(const QFileInfo& file, const QString& operation, bool log_size = false)
{
    // The seek table sits at a path derived from the data file; without it the recording cannot be
    // searched at all, and the log calls it removed from the search.
    const QFileInfo seek(seekTablePathOf(file.filePath()));
    if (!seek.exists()) {
        write_log(kInfo + operation + QStringLiteral(" :: remove ") + file.filePath());
        return false;
    }
    if (log_size)
        write_log(kInfo + operation + QStringLiteral(" :: file :: ") + seek.fileName() + QStringLiteral(" size ")
                  + QString::number(seek.size()));
    const QFileInfo data(file.filePath());
    // Only both empty counts as nothing recorded: a zero-byte table beside a 2 MB data file stays,
    // and so does a zero-byte table whose data file is missing.
    if (seek.size() < 1 && data.exists() && data.size() < 1) {
        write_log(kInfo + operation + QStringLiteral(" :: file") + data.fileName() + QStringLiteral(" size ")
                  + QString::number(data.size()));
        return false;
    }
    return true;
}

// Keeps the input order, which the searches below depend on when they take the first match or stop
// early.
QList<QFileInfo> searchable_files(const QList<QFileInfo>& files, const QString& operation, bool log_size = false)
{
    QList<QFileInfo> kept;
    for (const QFileInfo& f : files)
        if (searchable(f, operation, log_size))
            kept.append(f);
    return kept;
}

} // namespace

FileChoice::FileChoice(QList<QFileInfo> video_files, QList<QFileInfo> audio_files, int seconds)
    : video(std::move(video_files))
    , audio(std::move(audio_files))
    , file_seconds(seconds)
{
}

// The division by 1000 below turns the difference of the two stamps into seconds, so both are in
// milliseconds. A name that does not split, a date and time that do not parse, a table that does
// not open, or a last line with no colon or a stamp before the start all give -1.
int FileChoice::own_length(const QFileInfo& file)
{
    QString camera, date, time;
    if (!name_parts(file, &camera, &date, &time))
        return -1;
    qint64 start = 0;
    if (!ZRSeekTable::parse_seconds_stamp(QString(date + time), &start))
        return -1;
    // The last line is all that counts: only the end of the table is read.
    QFile seek(seekTablePathOf(file.filePath()));
    if (!seek.open(QIODevice::ReadOnly))
        return -1;
    // At most the last 4096 bytes are read; the first line of that slice may be cut, which does
    // not matter since only the last line is parsed, and trimmed() drops the final newline so the
    // last element is a real line.
    const qint64 tail = 4096;
    if (seek.size() > tail)
        seek.seek(seek.size() - tail);
    const QList<QByteArray> lines = seek.read(tail).trimmed().split('\n');
    const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last().trimmed();
    const qsizetype colon = last.indexOf(':');
    qint64 end = 0;
    // The stamp is the text before the line's first colon. Example: a start of 10:00:00 and a last
    // stamp of 10:00:59.960 give 59960 ms, 59 whole seconds, and 60 after the added second.
    if (colon < 0 || !ZRSeekTable::parse_stamp(last.constData(), colon, &end) || end < start)
        return -1;
    // The last frame covers the rest of its second.
    return int((end - start) / 1000) + 1;
}

// The cache is mutable so this const method can fill it; a -1 from own_length is cached too, so an
// unreadable table is read once per FileChoice. Example: -1 with file_seconds 90 gives 90; -1 with
// file_seconds -1 gives 60.
int FileChoice::length_of(const QFileInfo& file) const
{
    const QString key = file.filePath();
    auto it = own_lengths.constFind(key);
    if (it == own_lengths.cend())
        it = own_lengths.insert(key, own_length(file));
    if (it.value() > 0)
        return it.value();
    return file_seconds > 0 ? file_seconds : 60;
}

// Removing the colons lets "10:15:30" and "101530" read alike, both giving 36930; anything else,
// an empty text included, gives -1.
int FileChoice::seconds_of_day(QString text)
{
    // Seconds, not QTime arithmetic: a recording's end past midnight stays after its start.
    text.remove(QLatin1Char(':'));
    const QTime t = QTime::fromString(text, QStringLiteral("HHmmss"));
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

// Example: 36930 gives "101530", while 86400, the end of a recording reaching midnight, gives an
// empty text that neighbour reads as no neighbour.
QString FileChoice::hhmmss(int seconds)
{
    if (seconds < 0 || seconds >= kSecondsPerDay)
        return QString();
    return QTime::fromMSecsSinceStartOfDay(seconds * 1000).toString(QStringLiteral("HHmmss"));
}

int FileChoice::whole_number(const QString& text)
{
    bool ok = false;
    // Surrounding spaces are allowed and "007" reads as 7, so camera ids compared through here
    // ignore zero padding.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Compares file names only, so a listed file in another folder with the same name still counts.
bool FileChoice::contains(const QList<QFileInfo>& list, const QString& name)
{
    for (const QFileInfo& f : list)
        if (f.fileName() == name)
            return true;
    return false;
}

FileChoice::Found FileChoice::file_for_time(const QString& time, int camera_id, int approx) const
{
    // Video entries come before audio ones, so where both lists hold a time the video recording is
    // met first.
    const QList<QFileInfo> media = video + audio;
    if (media.isEmpty()) {
        write_log(kWarn + QStringLiteral("timeline get datetime :: medialist is empty"));
        return {};
    }
    // Unsearchable files are dropped before the camera filter, so the camera a -1 id adopts is
    // that of the first searchable recording.
    const QList<QFileInfo> list = searchable_files(media, QStringLiteral("timeline get datetime"));
    // c is the clicked time in seconds of the day; it is returned in Found.clicked, not replaced
    // by the found file's start.
    const int c = seconds_of_day(time);
    if (c < 0) {
        write_log(kWarn + QStringLiteral("timeline get datetime :: file not found"));
        return {};
    }

    // The camera's entries only: a near search never lands on another camera's recording.
    QList<Found> entries;
    for (const QFileInfo& f : list) {
        QString cam, date, t;
        if (!name_parts(f, &cam, &date, &t))
            continue;
        const int id = whole_number(cam);
        // With -1 the first entry whose name splits fixes the camera, and every later entry must
        // match it.
        if (camera_id == -1)
            camera_id = id;
        if (id != camera_id)
            continue;
        const int s = seconds_of_day(t);
        if (s < 0)
            continue;
        entries.append({f, s, date, c});
    }

    int answer = -1;
    int last_examined = -1;
    // The loop stops at the first answer and walks the entries in list order, so the "next" entry
    // is the one after it in the list.
    for (int i = 0; i < entries.size() && answer < 0; ++i) {
        last_examined = i;
        const int s = entries.at(i).start;
        const bool has_next = i + 1 < entries.size();
        const int n = has_next ? entries.at(i + 1).start : -1;
        // Exact mode: the recording must hold the time. Example: a recording starting at 36000
        // with a length of 60 holds 36030 but not 36060.
        if (approx < 1) {
            // The length is asked for only where it can matter.
            if (s <= c && c < s + length_of(entries.at(i).file))
                answer = i;
            continue;
        }
        // d1 is how far this recording starts after the click, negative when it started before; d2
        // is the same for the next entry, and 0 when there is none, which no test below accepts.
        const int d1 = s - c;
        const int d2 = has_next ? n - c : 0;
        // Three cases in order: this recording starts shortly after the click; the next one does,
        // and the nearer of the two wins; or this one started less than approx before the click
        // and the next is not within approx. Example with approx 900 and a click at 36000: starts
        // 35700 and 36600 give d1 -300 and d2 600, and since 300 < 600 this recording is chosen.
        if (0 < d1 && d1 < approx) {
            write_log(kInfo + QStringLiteral("timeline get datetime :: video time to begin file        ") + QString::number(d1));
            answer = i;
        } else if (0 < d2 && d2 < approx) {
            if (std::abs(d1) < approx && std::abs(d1) < d2) {
                write_log(kInfo + QStringLiteral("timeline get datetime :: video time to file              ")
                          + QString::number(d1));
                answer = i;
            } else {
                write_log(kInfo + QStringLiteral("timeline get datetime ::video time to next file         ")
                          + QString::number(d2));
                answer = i + 1;
            }
        } else if (0 < std::abs(d1) && std::abs(d1) < approx && !(0 < std::abs(d2) && std::abs(d2) < approx)) {
            write_log(kInfo + QStringLiteral("timeline get datetime :: video time to begin file        ") + QString::number(d1));
            answer = i;
        }
        if (answer >= 0)
            write_log(kInfo + QStringLiteral("timeline get datetime :: change for file                 ")
                      + entries.at(answer).file.filePath());
    }
    // Nothing found: the loop ran to the end, so last_examined is the final entry, and a click
    // less than approx after its end picks it. Example: a recording at 36000 lasting 60 seconds
    // and a click at 36300 give t -240, inside -900.
    if (answer < 0 && approx >= 1 && last_examined >= 0) {
        const int t = entries.at(last_examined).start + length_of(entries.at(last_examined).file) - c;
        if (-approx < t && t < 0) {
            write_log(kInfo + QStringLiteral("timeline get datetime :: video time to end file          ") + QString::number(t));
            answer = last_examined;
            write_log(kInfo + QStringLiteral("timeline get datetime :: change for file                 ")
                      + entries.at(answer).file.filePath());
        }
    }
    if (answer < 0) {
        write_log(kWarn + QStringLiteral("timeline get datetime :: file not found"));
        return {};
    }
    return entries.at(answer);
}

// Camera and date are compared as text here, not as numbers, and only the video list is searched.
// An alarm time that does not read makes every file fail, giving an empty QFileInfo; otherwise the
// first listed file holding the time wins.
QFileInfo FileChoice::file_for_alarm(const QString& camera_id, const QString& date, const QString& time) const
{
    const int alarm = seconds_of_day(time);
    for (const QFileInfo& f : video) {
        if (f.fileName().isEmpty()) {
            write_log(kWarn + QStringLiteral("get video file for alarm :: video list empty"));
            continue;
        }
        QString c, d, t;
        if (!name_parts(f, &c, &d, &t))
            continue;
        if (c != camera_id || d != date)
            continue;
        const int start = seconds_of_day(t);
        if (start < 0 || alarm < 0)
            continue;
        // Example: a file starting at 101500 (36900 s) with a 60-second length holds alarms from
        // 101500 to 101559.
        if (start <= alarm && alarm < start + length_of(f))
            return f;
    }
    return QFileInfo();
}

// Returns nullopt only when the current name does not split; every other outcome is a name,
// possibly empty, which the caller checks against the disk.
std::optional<QString> FileChoice::neighbour(const QString& actual_file, const QString& direction) const
{
    const QFileInfo current(actual_file);
    QString camera, date, start_text;
    if (!name_parts(current, &camera, &date, &start_text))
        return std::nullopt;
    const int start = seconds_of_day(start_text);
    const bool next = direction.contains(QLatin1String("next"));
    const int length = length_of(current);
    // Example: a start of 100000 with a 60-second length gives "100100" for next and "095900" for
    // previous; a start of 235930 gives 86430 for next, outside the day, hence an empty text.
    const QString neighbour = start < 0 ? QString() : hhmmss(next ? start + length : start - length);

    QString wanted;
    QList<QFileInfo> list;
    // A name that is neither a video nor an audio recording leaves wanted and list empty, so the
    // result ends up an empty text.
    if (actual_file.contains(QLatin1String(".zrvideo"))) {
        wanted = recordingFileName(camera, date, neighbour, QStringLiteral(".zrvideo"));
        list = video;
    } else if (actual_file.contains(QLatin1String(".zraudio"))) {
        wanted = recordingFileName(camera, date, neighbour, QStringLiteral(".zraudio"));
        list = audio;
    }
    // Past either end of the day there is no neighbour by name.
    if (neighbour.isEmpty())
        wanted.clear();

    QString folder = current.path();
    // For recordings kept in a folder named after their start time, every occurrence of the start
    // text in the folder path is replaced by the neighbour's time.
    if (folder.contains(QLatin1Char('/') + start_text) && !neighbour.isEmpty())
        folder.replace(start_text, neighbour);

    QString new_file;
    // Otherwise the pruned list is scanned in list order for the same camera, compared as numbers.
    if (!wanted.isEmpty() && contains(list, wanted)) {
        new_file = folder + QLatin1Char('/') + wanted;
    } else {
        write_log(kInfo + QStringLiteral("set file :: day video list NOT contain ") + wanted);
        const QList<QFileInfo> pruned = searchable_files(list, QStringLiteral("set file"), true);
        const int wanted_camera = whole_number(camera);
        QString best;
        int best_start = -1;
        for (const QFileInfo& f : pruned) {
            QString c, d, t;
            if (!name_parts(f, &c, &d, &t) || whole_number(c) != wanted_camera)
                continue;
            // For next, the first later start by text order wins, "HHmmss" texts of equal width
            // comparing as the times do; for previous, the scan stops at the first start not
            // earlier than the current and keeps the latest start before it.
            if (next) {
                if (t > start_text) {
                    best = f.filePath();
                    break;
                }
            } else {
                const int s = seconds_of_day(t);
                if (!(t < start_text))
                    break;
                if (s > best_start) {
                    best_start = s;
                    best = f.filePath();
                }
            }
        }
        // Nothing found either way: the expected name, without its folder, or an empty text past
        // either end of the day.
        new_file = best.isEmpty() ? wanted : best;
    }
    write_log(kInfo + QStringLiteral("set file :: new file :: ") + new_file);
    return new_file;
}
