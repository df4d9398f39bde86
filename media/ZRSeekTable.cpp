/*
 * Turns a seek table, a text file with one colon-separated line per frame, into ZRFrame records,
 * and offers stamp parsing and formatting helpers. parse_into checks each line's leading 17-digit
 * stamp and keeps the wanted stream's frames. It gives each frame a byte offset equal to the
 * summed sizes of all earlier valid lines, so other streams' bytes in the same data file are
 * stepped over. parse_file adds the file pairing, the camera name and stream detection, then drops
 * frames whose bytes lie past the end of the data file. FieldCache spares rebuilding fields that
 * rarely change.
 */
#include "media/ZRSeekTable.h"

#include "app/Log.h"
#include "store/StoreLayout.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cstring>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && is_leap(y)) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 days_from_civil(int y, int m, int d)
{
    // Counts years from March, so the leap day falls at the end of a year: January and February
    // belong to the year before. Traced for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds the era down for negative years; an era is 400 years, or 146097 days.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

template <typename Ch>
bool digits(const Ch* p, qsizetype from, qsizetype count, int* value)
{
    // Fails on any non-digit; callers ask for at most 4 digits, so v stays small.
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const auto c = p[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + int(c - '0');
    }
    *value = v;
    return true;
}

// Shared by the 17-digit and the 14-digit forms; ms_digits is 3 or 0.
template <typename Ch>
bool parse_digits_stamp(const Ch* p, qsizetype length, qsizetype ms_digits, qint64* msecs)
{
    // The length alone decides the form: 17 characters with milliseconds, 14 without.
    if (!p || length != 14 + ms_digits)
        return false;
    int y, mo, d, h, mi, s, ms = 0;
    if (!digits(p, 0, 4, &y) || !digits(p, 4, 2, &mo) || !digits(p, 6, 2, &d) || !digits(p, 8, 2, &h)
        || !digits(p, 10, 2, &mi) || !digits(p, 12, 2, &s))
        return false;
    if (ms_digits && !digits(p, 14, ms_digits, &ms))
        return false;
    // Only real calendar dates pass: the day is checked against its month (29 in a leap February),
    // hours run 0..23, and there is no second 60; any three-digit millisecond value passes.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59)
        return false;
    // msecs may be null to validate only; no time zone is applied to the stamp's clock.
    if (msecs)
        *msecs = ((days_from_civil(y, mo, d) * 24 + h) * 60 + mi) * 60000LL + s * 1000LL + ms;
    return true;
}

// Returns the same QString for the same bytes as the previous line: one allocation per table
// instead of one per line for the fields that rarely change.
struct FieldCache
{
    QByteArray raw;
    QString value;
    bool valid = false;
    bool changed = false; // the last get() made a new value

    template <typename Make>
    const QString& get(const char* p, qsizetype n, Make make)
    {
        // Compares the raw bytes, so a field equal to the previous line's reuses the same QString
        // without decoding; changed tells the caller when to redo work that depends on the value.
        changed = !valid || raw.size() != n || std::memcmp(raw.constData(), p, size_t(n)) != 0;
        if (changed) {
            raw = QByteArray(p, n);
            value = make(QString::fromUtf8(p, n));
            valid = true;
        }
        // The reference is to the cache's own value, so its contents change at the next get with
        // different bytes.
        return value;
    }
};

} // namespace

bool ZRSeekTable::parse_stamp(QStringView text, qint64* msecs)
{
    return parse_digits_stamp(text.utf16(), text.size(), 3, msecs);
}

bool ZRSeekTable::parse_stamp(const char* text, qsizetype length, qint64* msecs)
{
    return parse_digits_stamp(text, length, 3, msecs);
}

bool ZRSeekTable::parse_seconds_stamp(QStringView text, qint64* msecs)
{
    return parse_digits_stamp(text.utf16(), text.size(), 0, msecs);
}

QString ZRSeekTable::display_text(QStringView s)
{
    // Only well-formed 17-digit stamps are reformatted, as yyyy-MM-dd HH:mm:ss.zzz (23
    // characters); anything else gives a null QString.
    if (!parse_stamp(s))
        return QString();
    QString out;
    out.reserve(23);
    out.append(s.mid(0, 4)).append(QLatin1Char('-')).append(s.mid(4, 2)).append(QLatin1Char('-'));
    out.append(s.mid(6, 2)).append(QLatin1Char(' ')).append(s.mid(8, 2)).append(QLatin1Char(':'));
    out.append(s.mid(10, 2)).append(QLatin1Char(':')).append(s.mid(12, 2)).append(QLatin1Char('.'));
    out.append(s.mid(14, 3));
    return out;
}

QTime ZRSeekTable::time_of_day(QStringView s)
{
    if (!parse_stamp(s))
        return QTime();
    return QTime(s.mid(8, 2).toInt(), s.mid(10, 2).toInt(), s.mid(12, 2).toInt(), s.mid(14, 3).toInt());
}

template <typename Ch>
int ZRSeekTable::parse_size_chars(const Ch* p, qsizetype n)
{
    qsizetype i = 0;
    bool negative = false;
    // One leading sign is accepted, but a negative value is returned as 0.
    if (i < n && (p[i] == Ch('+') || p[i] == Ch('-'))) {
        negative = p[i] == Ch('-');
        ++i;
    }
    // A field with no digits gives 0, as does any non-digit and any value above 2147483647:
    // "2147483648" and "-5" both give 0.
    if (i >= n)
        return 0;
    qint64 v = 0;
    for (; i < n; ++i) {
        const auto c = p[i];
        if (c < Ch('0') || c > Ch('9'))
            return 0;
        v = v * 10 + int(c - Ch('0'));
        if (v > 2147483647LL)
            return 0;
    }
    return negative ? 0 : int(v);
}

int ZRSeekTable::parse_size(QStringView field)
{
    return parse_size_chars(field.utf16(), field.size());
}

QString ZRSeekTable::decoder_for_codec_text(QStringView t)
{
    // Checked in this order and by substring, so text holding both "264" and "265" maps to
    // libx264; text matching none of the four falls back to mjpeg.
    if (t.contains(u"264"))
        return QStringLiteral("libx264");
    if (t.contains(u"MPEG4"))
        return QStringLiteral("mpeg4");
    if (t.contains(u"265"))
        return QStringLiteral("hevc");
    if (t.contains(u"aac"))
        return QStringLiteral("aac");
    return QStringLiteral("mjpeg");
}

QList<ZRFrame> ZRSeekTable::parse_text(const QByteArray& text, const QString& kind, const QString& data_file)
{
    QList<ZRFrame> frames;
    // No camera name, no stream filter and no stream list: the frames of every stream are kept.
    parse_into(text, kind, data_file, QString(), nullptr, &frames, nullptr);
    return frames;
}

void ZRSeekTable::parse_into(const QByteArray& text, const QString& kind, const QString& data_file,
                             const QString& camera_name, const QString* wanted, QList<ZRFrame>* frames,
                             QStringList* streams)
{
    const bool video = kind == QLatin1String("video");
    const QString strip = video ? QStringLiteral("video") : QStringLiteral("audio");
    // Video lines carry stamp, stream, codec, resolution, keyframe and size; audio lines carry
    // stamp, stream, codec and size. The size is the last needed field in both.
    const int needed = video ? 6 : 4;
    FieldCache stream_cache, codec_cache, resolution_cache, key_cache;
    // Whether the cached stream id passes the filter, worked out once per distinct id.
    bool stream_kept = true;
    const QString empty_stream;

    const char* p = text.constData();
    const char* const end = p + text.size();
    frames->reserve(frames->size() + int(text.size() / 52));
    // The byte offset in the data file of the next line's frame.
    qint64 running = 0;

    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* line_end = nl ? nl : end;
        const char* b = p;
        const char* e = line_end;
        p = nl ? nl + 1 : end;
        while (b < e && is_space(*b))
            ++b;
        while (e > b && is_space(e[-1]))
            --e;
        if (b == e)
            continue;

        // Field boundaries; only the first `needed` fields matter.
        const char* fb[6] = {};
        const char* fe[6] = {};
        int count = 0;
        const char* f = b;
        // Splits off at most six fields; anything past a sixth colon is ignored.
        while (count < 6) {
            const char* colon = static_cast<const char*>(std::memchr(f, ':', size_t(e - f)));
            fb[count] = f;
            fe[count] = colon ? colon : e;
            ++count;
            if (!colon)
                break;
            f = colon + 1;
        }
        // A line without a valid 17-digit stamp is dropped and adds nothing to the running offset.
        if (fe[0] == fb[0] || !parse_stamp(fb[0], fe[0] - fb[0]))
            continue;

        int size = 0;
        const QString* sid = &empty_stream;
        if (count >= needed) {
            // The stream field, with "video" or "audio" removed according to the kind.
            sid = &stream_cache.get(fb[1], fe[1] - fb[1], [&](QString s) { return s.remove(strip); });
            // Only a different id redoes the stream list and the filter. The list keeps each
            // non-empty id once, in first-seen order. The filter is a substring test, so a wanted
            // id also keeps ids that contain it.
            if (stream_cache.changed) {
                if (streams && !sid->isEmpty() && !streams->contains(*sid))
                    streams->append(*sid);
                stream_kept = !wanted || sid->contains(*wanted);
            }
            // A malformed size reads as 0 (see parse_size_chars), so such a frame shares its
            // offset with the next one.
            size = parse_size_chars(fb[needed - 1], fe[needed - 1] - fb[needed - 1]);
        } else {
            stream_kept = !wanted || empty_stream.contains(*wanted);
            // Forces the next full line to recompute stream_kept, which this short line has just
            // overwritten, even when that line's id equals the cached one.
            stream_cache.valid = false;
        }
        // Added before the stream filter: with sizes 100 (stream A), 50 (B) and 70 (A), and A
        // wanted, the kept frames get offsets 0 and 150, and the B frame's bytes are stepped over.
        const qint64 offset = running;
        // A line too short for its kind adds nothing: later offsets stay as if it were absent.
        running += size;
        if (!stream_kept)
            continue;

        ZRFrame frame;
        frame.timestamp = QString::fromLatin1(fb[0], fe[0] - fb[0]);
        frame.kind = kind;
        frame.data_file = data_file;
        frame.camera_name = camera_name;
        frame.in_range = 1;
        if (count >= needed) {
            frame.stream_id = *sid;
            if (video) {
                frame.codec = codec_cache.get(fb[2], fe[2] - fb[2], [](const QString& s) { return decoder_for_codec_text(s); });
                frame.resolution = resolution_cache.get(fb[3], fe[3] - fb[3], [](const QString& s) { return s; });
                frame.keyframe_text = key_cache.get(fb[4], fe[4] - fb[4], [](const QString& s) { return s; });
            } else {
                frame.codec = codec_cache.get(fb[2], fe[2] - fb[2], [](const QString& s) { return s; });
            }
        }
        frame.size = size;
        frame.offset = offset;
        frames->append(std::move(frame));
    }
}

ZRSeekTable::FileResult ZRSeekTable::parse_file(const QString& path, const QString& wanted,
                                                const QHash<int, QString>& camera_names)
{
    FileResult result;
    // A path that recordingPairByWholePath gives kind None for yields an empty result.
    const RecordingPair pair = recordingPairByWholePath(path);
    if (pair.kind == MediaKind::None)
        return result;
    const QString& seek_path = pair.seek;
    const QString& data_path = pair.data;
    const QString kind = pair.kind == MediaKind::Video ? QStringLiteral("video") : QStringLiteral("audio");

    QFile file(seek_path);
    // An unreadable seek table also gives an empty result, with no log here.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray text = file.readAll();
    file.close();

    QString camera_name;
    // A camera number found in camera_names takes that name; any other camera text becomes "CAMERA
    // " followed by the text.
    const QString camera_id = recordingCameraText(QFileInfo(seek_path).fileName());
    if (!camera_id.isEmpty()) {
        bool numeric = false;
        const int id = camera_id.toInt(&numeric);
        if (numeric && camera_names.contains(id))
            camera_name = camera_names.value(id);
        else
            camera_name = QStringLiteral("CAMERA ") + camera_id;
    }

    parse_into(text, kind, data_path, camera_name, &wanted, &result.frames, &result.streams);
    // Run after parsing, so offsets are checked against the data file's size at this moment.
    drop_frames_past_end(&result.frames, data_path);
    // The filter matches by substring but this check by equality: when no listed stream is exactly
    // the wanted one, the first stream seen is given as the detected one.
    if (!result.streams.isEmpty() && !result.streams.contains(wanted))
        result.detected_stream = result.streams.first();
    return result;
}

bool ZRSeekTable::bytes_in_data_file(qint64 offset, qint64 size, qint64 data_size)
{
    // Written as size <= data_size - offset so the sum cannot overflow: with 1000 bytes, offset
    // 900 fits sizes up to 100 but not 101, and a frame ending exactly at the end is kept.
    return offset >= 0 && size >= 0 && offset <= data_size && size <= data_size - offset;
}

int ZRSeekTable::drop_frames_past_end(QList<ZRFrame>* frames, const QString& data_file)
{
    const QFileInfo info(data_file);
    // Without a data file to measure against, nothing is dropped.
    if (frames->isEmpty() || !info.exists())
        return 0;
    const qint64 data_size = info.size();
    const qsizetype before = frames->size();
    frames->removeIf([&](const ZRFrame& f) { return !bytes_in_data_file(f.get_offset(), f.get_size(), data_size); });
    const int dropped = int(before - frames->size());
    if (dropped == 0)
        return 0;
    // Tables are parsed again and again (prefetches, both directions, the timelines): the file
    // is named once, not at every parse.
    static QMutex mutex;
    static QSet<QString> told;
    // The set is shared by all threads and parses. The key holds the file, its size and the drop
    // count, so a file that grows or drops a different number of frames is logged again.
    const QString key = data_file + QLatin1Char('|') + QString::number(data_size) + QLatin1Char('|')
                        + QString::number(dropped);
    {
        const QMutexLocker lock(&mutex);
        if (told.contains(key))
            return dropped;
        told.insert(key);
    }
    write_log(QStringLiteral("[WARN] seek table :: %1 frames past the end of %2 (%3 bytes) left out")
                  .arg(dropped)
                  .arg(data_file)
                  .arg(data_size));
    // The count is returned whether or not it was logged.
    return dropped;
}
