/*
 * Writes a synthetic export tree: one folder per day holding one folder per camera, with video and
 * seek files for each recording, optional audio and preview files, per-camera info files, tag and
 * alarm files, and an encrypted hash list per day. run builds the camera and recording tables and
 * marks one recording as the fault target. It then runs every recording and every camera-day as
 * independent jobs on a thread pool. Only after all of them succeed does it run the per-day hash
 * jobs, because each hash list reads the files the first pass wrote. All randomness comes from one
 * seed mixed with day, camera and a salt. Requested faults are injected into the target's files
 * and collected with each file's expected content into a JSON summary that report prints.
 */
#include "tools/ExportWriter.h"

#include "tools/AacEncoder.h"
#include "tools/FileCipher.h"
#include "tools/MarkerPainter.h"
#include "tools/PacketEncoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <functional>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// The integer is read as milliseconds since midnight, so 3723000 with "HHmmss" gives "010203".
QString timeText(int ms, const QString& format)
{
    return QTime::fromMSecsSinceStartOfDay(ms).toString(format);
}

// "yyyyMMddHHmmsszzz" without going through a time zone.
QByteArray stampText(const QDate& date, int ms)
{
    // The result is eight date digits followed by nine time digits, 17 in all; for example, ms
    // 3723456 gives "010203456" after the date. Every character is a digit, so Latin-1 conversion
    // loses nothing.
    return (date.toString(QStringLiteral("yyyyMMdd")) + timeText(ms, QStringLiteral("HHmmsszzz"))).toLatin1();
}

// Compact output is the plaintext handed to FileCipher::encrypt by the writers below.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The camera-name list form: "id=..|name=.." in Base64, reversed, through the substitution
// alphabet. Characters outside the 62-letter alphabet must not appear, so the padding goes and
// the other field order is tried when "+" or "/" would.
QByteArray scrambledNameLine(int id, const QString& name, int n)
{
    static const QByteArray standard("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    static const QByteArray substitution("QwErTyUiOpAsDfGhJkLzXcVbNm7305916248qWeRtYuIoPaSdFgHjKlZxCvBnM");
    // The same two fields in four arrangements; the loop keeps the first whose Base64 has neither
    // '+' nor '/'. If none qualifies, the last form's Base64 is used as it is.
    const QStringList forms = {QStringLiteral("id=%1|name=%2").arg(id).arg(name),
                               QStringLiteral("name=%2|id=%1").arg(id).arg(name),
                               QStringLiteral("id=%1|name=%2|").arg(id).arg(name),
                               QStringLiteral("|id=%1|name=%2").arg(id).arg(name)};
    QByteArray b64;
    for (const QString& form : forms) {
        // Padding '=' is dropped because it lies outside the 62-letter alphabet.
        b64 = form.toUtf8().toBase64(QByteArray::OmitTrailingEquals);
        if (!b64.contains('+') && !b64.contains('/'))
            break;
    }
    // The Base64 is reversed first, then each character found in the standard alphabet is replaced
    // by the one at the same position in the substitution alphabet. Anything not found, such as a
    // '+' or '/' left by the fallback form, stays unchanged.
    std::reverse(b64.begin(), b64.end());
    for (char& c : b64) {
        const int pos = standard.indexOf(c);
        if (pos >= 0)
            c = substitution.at(pos);
    }
    // n is the camera's 1-based position in the list built by writeCameraInfo.
    return "cam_" + b64 + "_" + QByteArray::number(n);
}

} // namespace

// A given seed makes the whole run reproducible. Without one, the seed is taken from the system
// random device.
ExportWriter::ExportWriter(const GeneratorOptions& options)
    : m_options(options)
{
    if (m_options.seedGiven) {
        m_seed = m_options.seed;
    } else {
        std::random_device rd;
        // The first draw fills the high 32 bits and is XORed with a second draw for the low bits.
        m_seed = (quint64(rd()) << 32) ^ rd();
    }
}

// Each (day, camera, salt) triple gets its own reproducible generator, independent of which thread
// asks first or in what order. Negative day or camera values wrap when cast to quint32. run uses
// (-1, -1, 0) for the id, tags use salt 1, alarms use salt 2, and garbage-seek uses (0, 0, 4242).
std::mt19937_64 ExportWriter::rngFor(int day, int camera, int salt) const
{
    std::seed_seq seq{quint32(m_seed), quint32(m_seed >> 32), quint32(day), quint32(camera), quint32(salt)};
    return std::mt19937_64(seq);
}

namespace {

// Sensor noise on the luma plane: a cheap generator, seeded per picture, so that the same
// seed writes the same bytes.
void addNoise(AVFrame* frame, int amplitude, quint64 seed)
{
    // An amplitude of zero or less leaves the picture untouched.
    if (amplitude <= 0)
        return;
    // The multiply-add spreads seeds that differ only in a few low bits, such as consecutive frame
    // times, into distant starting states.
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
    const int span = 2 * amplitude + 1;
    for (int r = 0; r < frame->height; ++r) {
        // linesize is used rather than width because rows may be padded. Only plane 0 is changed;
        // the chroma planes keep the marker's values.
        uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0];
        // Each xorshift step yields 64 bits, spent as one byte for each of eight neighbouring
        // pixels. The inner bound stops the last group of a row at its width.
        for (int c = 0; c < frame->width; c += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            quint64 bits = x;
            for (int k = 0; k < 8 && c + k < frame->width; ++k, bits >>= 8) {
                // byte % span lies in [0, 2*amplitude], so the offset lies in [-amplitude,
                // amplitude]. With amplitude 3, span is 7 and byte 200 gives 200 % 7 = 4, an
                // offset of +1. The result is then clamped to 0..255.
                const int v = row[c + k] + int(bits & 0xff) % span - amplitude;
                row[c + k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
}

} // namespace

QString ExportWriter::dayPath(int day) const
{
    // Needs m_exportPath, which run sets. day is an offset from firstDay, not a date.
    return m_exportPath + QLatin1Char('/') + m_options.firstDay.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

QString ExportWriter::mediaPath(int day, int camera) const
{
    // camera is an index into m_cameras, not a camera id. run fills m_cameras before any path is
    // built.
    return dayPath(day) + QLatin1Char('/') + m_cameras[size_t(camera)].folder;
}

QString ExportWriter::baseName(int camera, int day, int ms) const
{
    // Camera id, date and start time to the second: id 7 at ms 3723000 gives
    // "7_<yyyyMMdd>_010203".
    return QStringLiteral("%1_%2_%3")
        .arg(m_cameras[size_t(camera)].id)
        .arg(m_options.firstDay.addDays(day).toString(QStringLiteral("yyyyMMdd")), timeText(ms, QStringLiteral("HHmmss")));
}

bool ExportWriter::writeFile(const QString& path, const QByteArray& data, QString* error)
{
    QFile f(path);
    // A short write counts as a failure, the same as a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    // The file count only grows on success. This runs on pool threads, and run reads the counter
    // with load().
    ++m_files;
    return true;
}

void ExportWriter::addFault(const QString& kind, const QString& file, int line, const QString& detail)
{
    // Pool threads report faults concurrently, so the list is guarded. The arrival order depends
    // on timing, which is why run sorts it.
    QMutexLocker lock(&m_faultMutex);
    m_faults.push_back({kind, file, line, detail});
}

QByteArray ExportWriter::picture(int camera, int day, int ms, int index, int width, int height, QString* error) const
{
    MarkerPainter::Values v;
    v.camera = m_cameras[size_t(camera)].id;
    v.julianDay = m_options.firstDay.addDays(day).toJulianDay();
    v.msOfDay = ms;
    v.frameIndex = index;
    // The lambda captures v by reference and is only used during this call. Callers treat an empty
    // result as failure.
    return PacketEncoder::jpeg(width, height, [&](AVFrame* f) { MarkerPainter::paint(f, v, v.camera); }, error);
}

bool ExportWriter::run(QString* error)
{
    QElapsedTimer clock;
    clock.start();
    // Day and camera -1 keep this stream apart from the per-camera-day generators.
    std::mt19937_64 rng = rngFor(-1, -1, 0);
    // The id is lower-cased so that a given id and a generated id look alike in the folder name.
    m_id = m_options.id.toLower();
    if (m_id.isEmpty()) {
        QStringList groups;
        for (int i = 0; i < 4; ++i)
            groups << QStringLiteral("%1").arg(uint(rng() & 0xFFFF), 4, 16, QLatin1Char('0'));
        m_id = groups.join(QLatin1Char('-'));
    }
    // Backslashes become slashes before cleanPath, so a path typed with either separator is
    // accepted.
    const QString out = QDir::cleanPath(QString(m_options.out).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!QDir().mkpath(out)) {
        *error = QStringLiteral("cannot create %1").arg(out);
        return false;
    }
    m_exportPath = QDir(out).absoluteFilePath(QStringLiteral("zrnova_") + m_id);
    // An existing export folder is refused, so one run's files never mix with an earlier run's.
    if (QFileInfo::exists(m_exportPath)) {
        *error = QStringLiteral("%1 already exists").arg(m_exportPath);
        return false;
    }

    for (int c = 0; c < m_options.cameras; ++c) {
        Camera cam;
        // With an explicit id list, at(c) needs at least `cameras` entries. Otherwise ids count up
        // from firstCamera.
        cam.id = m_options.cameraIds.isEmpty() ? m_options.firstCamera + c : m_options.cameraIds.at(c);
        cam.name = m_options.namedCameras.value(cam.id, QStringLiteral("Camera %1").arg(cam.id));
        // The id is zero-padded to six digits: 42 gives "cam000042".
        cam.folder = QStringLiteral("cam%1").arg(cam.id, 6, 10, QLatin1Char('0'));
        m_cameras.push_back(cam);
    }
    const int startMs = m_options.start.msecsSinceStartOfDay();
    for (int d = 0; d < m_options.days; ++d) {
        for (int c = 0; c < m_options.cameras; ++c) {
            // All day and camera folders are created here, before any thread starts, so no job has
            // to create a folder.
            if (!QDir().mkpath(mediaPath(d, c))) {
                *error = QStringLiteral("cannot create %1").arg(mediaPath(d, c));
                return false;
            }
            int kept = 0;
            for (int m = 0; m < m_options.minutes; ++m) {
                // A skipped minute leaves a gap. Later minutes keep the start time their own index
                // gives them.
                if (m_options.skip.contains(m))
                    continue;
                Recording r;
                r.day = d;
                r.camera = c;
                r.minute = m;
                // With start 08:00, fileMinutes 2 and m 3, the recording starts at 08:06.
                // Recordings are appended by day, then camera, then minute, and the target search
                // below relies on that order.
                r.startMs = startMs + m * m_options.fileMinutes * 60000;
                m_recordings.push_back(r);
                ++kept;
            }
            (void)kept;
        }
    }
    // The fault target: the second recording of the first camera on the first day.
    {
        // Because of that order, the loop stops at the second match. If the first camera-day holds
        // only one recording, that one becomes the target.
        int seen = 0;
        Recording* target = nullptr;
        for (Recording& r : m_recordings)
            if (r.day == 0 && r.camera == 0) {
                target = &r;
                if (++seen == 2)
                    break;
            }
        // Without any recording on the first camera-day, faults have nowhere to go. That is an
        // error only when faults were asked for.
        if (target)
            target->target = true;
        else if (!m_options.faults.isEmpty()) {
            *error = QStringLiteral("--fault needs at least one recording");
            return false;
        }
    }

    // One slot per camera-day, at index d * cameras + c; with 3 cameras, day 1 camera 2 uses slot
    // 5. Each job writes only its own slot, so the vectors need no lock.
    const int cameraDays = m_options.days * m_options.cameras;
    std::vector<QJsonArray> tags(static_cast<size_t>(cameraDays)), alarms(static_cast<size_t>(cameraDays));
    std::vector<QString> infoFiles(static_cast<size_t>(cameraDays));

    // Every recording and every camera-day is independent: run them on a pool of threads.
    std::vector<std::function<bool(QString*)>> work;
    for (Recording& r : m_recordings)
        work.push_back([this, &r](QString* e) { return writeRecording(r, e); });
    for (int d = 0; d < m_options.days; ++d)
        for (int c = 0; c < m_options.cameras; ++c) {
            const size_t slot = size_t(d * m_options.cameras + c);
            work.push_back([this, d, c, slot, &tags, &alarms, &infoFiles](QString* e) {
                // The info file comes first; && stops before tags and alarms once it fails.
                return writeCameraInfo(d, c, &infoFiles[slot], e) && writeCameraDay(d, c, &tags[slot], &alarms[slot], e);
            });
        }
    // Workers take job indices from a shared atomic counter. After any failure they stop picking
    // new jobs, though jobs already running finish. Only the first error text is kept.
    auto runAll = [this](std::vector<std::function<bool(QString*)>>& jobs, QString* err) {
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        QMutex errorMutex;
        int threads = m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount());
        // The thread count is capped at the number of jobs and is at least one. For example, 8
        // ideal threads and 3 jobs give 3 threads.
        threads = int(std::min<size_t>(size_t(threads), std::max<size_t>(1, jobs.size())));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&]() {
                for (;;) {
                    const size_t i = next++;
                    if (i >= jobs.size() || failed)
                        return;
                    QString e;
                    if (!jobs[i](&e)) {
                        QMutexLocker lock(&errorMutex);
                        // exchange lets only the job that first sets the flag write the error.
                        if (!failed.exchange(true))
                            *err = e;
                    }
                }
            });
        for (std::thread& t : pool)
            t.join();
        // All threads have joined, so every completed job's writes are visible here.
        return !failed;
    };
    if (!runAll(work, error))
        return false;

    // The hash list comes last: it covers every file the day holds by now.
    std::vector<std::function<bool(QString*)>> hashing;
    for (int d = 0; d < m_options.days; ++d)
        hashing.push_back([this, d](QString* e) { return writeHashList(d, e); });
    if (!runAll(hashing, error))
        return false;

    QJsonObject s;
    s[QStringLiteral("export")] = m_exportPath;
    s[QStringLiteral("id")] = m_id;
    s[QStringLiteral("codec")] = PacketEncoder::codecName(m_options.codec);
    s[QStringLiteral("fps")] = m_options.fps;
    s[QStringLiteral("gop")] = m_options.gop;
    s[QStringLiteral("fileSeconds")] = m_options.fileSeconds;
    s[QStringLiteral("fileMinutes")] = m_options.fileMinutes;
    s[QStringLiteral("preset")] = m_options.preset;
    s[QStringLiteral("bitrate")] = m_options.bitrate;
    s[QStringLiteral("bframes")] = m_options.bframes;
    s[QStringLiteral("width")] = m_options.width;
    s[QStringLiteral("height")] = m_options.height;
    s[QStringLiteral("streams")] = m_options.streams;
    s[QStringLiteral("audio")] = m_options.audio;
    s[QStringLiteral("placeholder")] = m_options.placeholder;
    // The seed is stored as a string because a 64-bit integer loses precision as a JSON double.
    s[QStringLiteral("seed")] = QString::number(m_seed);
    QJsonArray days;
    for (int d = 0; d < m_options.days; ++d) {
        QJsonObject day;
        day[QStringLiteral("date")] = m_options.firstDay.addDays(d).toString(QStringLiteral("yyyy-MM-dd"));
        day[QStringLiteral("path")] = dayPath(d);
        day[QStringLiteral("hash")] = dayPath(d) + QStringLiteral("/hash.json");
        days.append(day);
    }
    s[QStringLiteral("days")] = days;
    QJsonArray cameras;
    for (int c = 0; c < m_options.cameras; ++c) {
        QJsonObject cam;
        cam[QStringLiteral("id")] = m_cameras[size_t(c)].id;
        cam[QStringLiteral("name")] = m_cameras[size_t(c)].name;
        cam[QStringLiteral("folder")] = m_cameras[size_t(c)].folder;
        QJsonArray recs, previews, info, camTags, camAlarms;
        // Recordings are listed in m_recordings order, so for one camera they run by day, then by
        // minute. Previews appear only where the recording's json has one.
        for (const Recording& r : m_recordings)
            if (r.camera == c) {
                recs.append(r.json);
                if (r.json.contains(QStringLiteral("preview")))
                    previews.append(r.json.value(QStringLiteral("preview")));
            }
        for (int d = 0; d < m_options.days; ++d) {
            const size_t slot = size_t(d * m_options.cameras + c);
            // Info files, tags and alarms are gathered day by day from the slot vectors the
            // camera-day jobs filled.
            info.append(infoFiles[slot]);
            for (const QJsonValue& v : tags[slot])
                camTags.append(v);
            for (const QJsonValue& v : alarms[slot])
                camAlarms.append(v);
        }
        cam[QStringLiteral("recordings")] = recs;
        cam[QStringLiteral("previews")] = previews;
        cam[QStringLiteral("infoFiles")] = info;
        cam[QStringLiteral("tags")] = camTags;
        cam[QStringLiteral("alarms")] = camAlarms;
        cameras.append(cam);
    }
    s[QStringLiteral("cameras")] = cameras;
    QJsonArray faults;
    // Sorting by kind gives a stable listing whatever the thread timing. Faults of the same kind
    // keep no guaranteed relative order, because std::sort is not stable.
    std::sort(m_faults.begin(), m_faults.end(), [](const Fault& a, const Fault& b) { return a.kind < b.kind; });
    for (const Fault& f : m_faults) {
        QJsonObject o;
        o[QStringLiteral("kind")] = f.kind;
        o[QStringLiteral("file")] = f.file;
        o[QStringLiteral("line")] = f.line;
        o[QStringLiteral("detail")] = f.detail;
        faults.append(o);
    }
    s[QStringLiteral("faults")] = faults;
    // QJsonValue holds numbers as doubles.
    s[QStringLiteral("files")] = double(m_files.load());
    s[QStringLiteral("seconds")] = double(clock.elapsed()) / 1000.0;
    m_summary = s;
    return true;
}

QString ExportWriter::report() const
{
    QString text;
    // Values come from m_summary, so the text is only complete after run has succeeded.
    text += QStringLiteral("export   %1\n").arg(m_summary.value(QStringLiteral("export")).toString());
    text += QStringLiteral("days     %1\ncameras  %2\nrecordings %3\nfiles    %4\nseconds  %5\n")
                .arg(m_options.days)
                .arg(m_options.cameras)
                .arg(m_recordings.size())
                .arg(m_files.load())
                .arg(m_summary.value(QStringLiteral("seconds")).toDouble());
    for (const QJsonValue& v : m_summary.value(QStringLiteral("faults")).toArray()) {
        const QJsonObject f = v.toObject();
        text += QStringLiteral("fault    %1 %2 %3\n").arg(f.value(QStringLiteral("kind")).toString(),
                                                       f.value(QStringLiteral("file")).toString(),
                                                       f.value(QStringLiteral("detail")).toString());
    }
    return text;
}

bool ExportWriter::writeRecording(Recording& rec, QString* error)
{
    // The video comes first because writeVideo assigns rec.json wholesale. writeAudio then adds
    // its keys, which would be lost in the other order.
    if (!writeVideo(rec, error))
        return false;
    if (m_options.audio) {
        const QString base = mediaPath(rec.day, rec.camera) + QLatin1Char('/') + baseName(rec.camera, rec.day, rec.startMs);
        if (!writeAudio(rec, base, error))
            return false;
    }
    return true;
}

bool ExportWriter::writeVideo(Recording& rec, QString* error)
{
    using Codec = PacketEncoder::Codec;
    const QDate date = m_options.firstDay.addDays(rec.day);
    const QString dir = mediaPath(rec.day, rec.camera);
    const QString base = dir + QLatin1Char('/') + baseName(rec.camera, rec.day, rec.startMs);
    const QString videoPath = base + QStringLiteral(".zrvideo");
    const QString seekPath = base + QStringLiteral(".zrseek");
    const int camId = m_cameras[size_t(rec.camera)].id;

    // A non-negative codecFrom switches to laterCodec from that minute index on: codecFrom 5 gives
    // laterCodec to minutes 5 and later. Skipped minutes still count toward the index.
    Codec codec = m_options.codecFrom >= 0 && rec.minute >= m_options.codecFrom ? m_options.laterCodec : m_options.codec;
    int width = m_options.width;
    int height = m_options.height;
    int streamBase = 1;
    bool noKey = false;
    // Format faults only touch the single target recording. Each one is logged with the file it
    // lives in, and with -1 where it concerns no particular line.
    if (rec.target) {
        if (hasFault(QStringLiteral("codec-change"))) {
            // H264 becomes H265; every other codec becomes H264.
            codec = codec == Codec::H264 ? Codec::H265 : Codec::H264;
            addFault(QStringLiteral("codec-change"), videoPath, -1, PacketEncoder::codecText(codec));
        }
        if (hasFault(QStringLiteral("resolution-change"))) {
            // Halved, rounded down to even, at least 32: 1920x1080 becomes 960x540, and a width of
            // 70 becomes 34.
            width = std::max(32, (width / 2) & ~1);
            height = std::max(32, (height / 2) & ~1);
            addFault(QStringLiteral("resolution-change"), videoPath, -1, QStringLiteral("%1x%2").arg(width).arg(height));
        }
        if (hasFault(QStringLiteral("stream-change"))) {
            // Seek lines then name the streams from video2 instead of video1.
            streamBase = 2;
            addFault(QStringLiteral("stream-change"), seekPath, -1, QStringLiteral("video%1").arg(streamBase));
        }
        if (hasFault(QStringLiteral("no-keyframe"))) {
            // The encoder is opened with a GOP of 0 instead of the option's value, and one extra
            // frame is encoded and dropped below.
            noKey = true;
            addFault(QStringLiteral("no-keyframe"), videoPath, -1, QStringLiteral("no key frame"));
        }
    }

    struct Stream
    {
        int width = 0;
        int height = 0;
        std::vector<PacketEncoder::Packet> packets;
    };
    std::vector<Stream> streams(size_t(m_options.streams));
    // A placeholder recording has one frame. Otherwise the count is fileSeconds * fps, so 60 s at
    // 25 fps gives 1500.
    const int frames = m_options.placeholder ? 1 : m_options.fileSeconds * m_options.fps;
    // Integer division truncates: at 30 fps frame 1 is start + 33 ms and frame 2 is start + 66 ms.
    auto frameMs = [&](int i) { return rec.startMs + int((qint64(i) * 1000) / m_options.fps); };

    for (size_t s = 0; s < streams.size(); ++s) {
        Stream& st = streams[s];
        // Streams after the first are half size by the same rule as resolution-change and, below,
        // get a quarter of the bitrate.
        st.width = s == 0 ? width : std::max(32, (width / 2) & ~1);
        st.height = s == 0 ? height : std::max(32, (height / 2) & ~1);
        if (m_options.placeholder) {
            PacketEncoder::Packet p;
            // Placeholder streams skip the encoder and hold one fixed 16-byte key packet.
            p.data = QByteArray(16, char(0x5A));
            p.key = true;
            st.packets.push_back(p);
            continue;
        }
        PacketEncoder enc;
        enc.setRate(m_options.preset, s == 0 ? m_options.bitrate : m_options.bitrate / 4);
        enc.setWavefronts(m_options.wpp);
        enc.setBFrames(m_options.bframes);
        if (!enc.open(codec, st.width, st.height, m_options.fps, noKey ? 0 : m_options.gop, error))
            return false;
        MarkerPainter::Values v;
        v.camera = camId;
        v.julianDay = date.toJulianDay();
        int pts = 0;
        if (noKey) {
            // A frame that is encoded and dropped: the file then starts inside a key-frame interval.
            v.msOfDay = std::max(0, rec.startMs - 1000 / m_options.fps);
            v.frameIndex = 0;
            MarkerPainter::paint(enc.frame(), v, camId);
            if (!enc.encode(pts++, error))
                return false;
        }
        for (int i = 0; i < frames; ++i) {
            v.msOfDay = frameMs(i);
            v.frameIndex = i;
            MarkerPainter::paint(enc.frame(), v, camId);
            // The noise seed mixes the run seed with the Julian day, camera id and frame time, so
            // each picture's noise is reproducible. Streams of one recording get the same seed for
            // the same frame.
            addNoise(enc.frame(), m_options.noise, m_seed ^ (quint64(v.julianDay) << 40) ^ (quint64(camId) << 28) ^ quint64(v.msOfDay));
            if (!enc.encode(pts++, error))
                return false;
        }
        if (!enc.flush(error))
            return false;
        st.packets = std::move(enc.packets());
        // The first packet out is discarded as the dropped frame. The pts check below confirms
        // that what remains maps onto the kept pictures.
        if (noKey && !st.packets.empty())
            st.packets.erase(st.packets.begin());
        // Exactly one packet per picture is required, because the seek lines pair packets across
        // streams by index.
        if (int(st.packets.size()) != frames) {
            *error = QStringLiteral("%1: the encoder gave %2 packets for %3 frames").arg(videoPath).arg(st.packets.size()).arg(frames);
            return false;
        }
        // Each packet's line carries its own picture's time; the dropped frame of no-keyframe
        // took the first pts.
        std::vector<bool> seen(size_t(frames), false);
        for (PacketEncoder::Packet& p : st.packets) {
            // With no-keyframe the dropped picture took pts 0, so the kept pictures shift down by
            // one. Each index must land once in [0, frames). Afterwards p.pts is the picture
            // index.
            const long long index = p.pts - (noKey ? 1 : 0);
            if (index < 0 || index >= frames || seen[size_t(index)]) {
                *error = QStringLiteral("%1: the encoder gave a packet of picture %2, out of place").arg(videoPath).arg(index);
                return false;
            }
            seen[size_t(index)] = true;
            p.pts = index;
        }
    }

    QByteArray data;
    QList<QByteArray> lines;
    QList<qint64> lineOffsets; // where each line's bytes start in data
    QList<bool> lineKeys;
    const QByteArray codecText = PacketEncoder::codecText(codec).toLatin1();
    // Lines interleave streams frame by frame, so line index = i * streams + s. Fields split on
    // ':' are stamp, stream, codec, size WxH, key flag and byte count, which is why setSize
    // replaces field 5.
    for (int i = 0; i < frames; ++i) {
        for (size_t s = 0; s < streams.size(); ++s) {
            const PacketEncoder::Packet& p = streams[s].packets[size_t(i)];
            // Packets stay in encoder output order, which with B-frames differs from picture
            // order, so the stamp is taken from the packet's pts.
            const QByteArray stamp = stampText(date, frameMs(int(p.pts)));
            // lineOffsets and lineKeys are built in step with lines and data, and the cut and
            // damage faults below rely on that.
            lineOffsets << data.size();
            lineKeys << p.key;
            data += p.data;
            lines << stamp + ":video" + QByteArray::number(streamBase + int(s)) + ":" + codecText + ":"
                         + QByteArray::number(streams[s].width) + "x" + QByteArray::number(streams[s].height) + ":"
                         + (p.key ? "1" : "0") + ":" + QByteArray::number(p.data.size());
        }
    }

    QByteArray eol = "\n";
    bool writeSeek = true;
    if (rec.target) {
        auto setSize = [&](int line, const QByteArray& size) {
            QList<QByteArray> fields = lines[line].split(':');
            fields[5] = size;
            lines[line] = fields.join(':');
        };
        const int middle = int(lines.size()) / 2;
        if (hasFault(QStringLiteral("size-nan"))) {
            setSize(middle, "12a");
            addFault(QStringLiteral("size-nan"), seekPath, middle, QStringLiteral("12a"));
        }
        if (hasFault(QStringLiteral("size-negative"))) {
            const int line = hasFault(QStringLiteral("size-nan")) ? middle + 1 < lines.size() ? middle + 1 : 0 : middle;
            setSize(line, "-5");
            addFault(QStringLiteral("size-negative"), seekPath, line, QStringLiteral("-5"));
        }
        if (hasFault(QStringLiteral("size-too-large"))) {
            const int line = int(lines.size()) - 1;
            // The claimed size is 1000 bytes more than the whole video file.
            const QByteArray big = QByteArray::number(qint64(data.size()) + 1000);
            setSize(line, big);
            addFault(QStringLiteral("size-too-large"), seekPath, line, QString::fromLatin1(big));
        }
        if (hasFault(QStringLiteral("bad-timestamp"))) {
            QList<QByteArray> fields = lines[0].split(':');
            fields[0] = date.toString(QStringLiteral("yyyy")).toLatin1() + "13" + fields[0].mid(6);
            fields[5] = "777";
            lines.insert(1, fields.join(':'));
            addFault(QStringLiteral("bad-timestamp"), seekPath, 1, QString::fromLatin1(fields[0]));
        }
        if (hasFault(QStringLiteral("crlf"))) {
            eol = "\r\n";
            addFault(QStringLiteral("crlf"), seekPath, -1, QStringLiteral("CR LF line ends"));
        }
        if (hasFault(QStringLiteral("truncated"))) {
            // The product is taken in 64 bits before division: 50 percent of 10000 bytes keeps
            // 5000.
            const int keep = int(qint64(data.size()) * m_options.truncatePercent / 100);
            addFault(QStringLiteral("truncated"), videoPath, -1, QStringLiteral("%1 of %2 bytes").arg(keep).arg(data.size()));
            data.truncate(keep);
        }
        // The line whose bytes hold byte `at` of data.
        auto lineAt = [&](qint64 at) {
            int line = 0;
            // A linear scan for the last line whose bytes start at or before `at`.
            while (line + 1 < lineOffsets.size() && lineOffsets[line + 1] <= at)
                ++line;
            return line;
        };
        if (hasFault(QStringLiteral("cut-at-frame")) && !lines.isEmpty()) {
            // Cut where a frame ends, at or before 40 % of the bytes: every frame kept is whole.
            const int first = lineAt(qint64(data.size()) * 4 / 10);
            const qint64 keep = lineOffsets[first];
            addFault(QStringLiteral("cut-at-frame"), videoPath, first,
                     QStringLiteral("%1 of %2 bytes").arg(keep).arg(data.size()));
            data.truncate(int(keep));
        }
        if (hasFault(QStringLiteral("cut-mid-frame")) && !lines.isEmpty()) {
            // Cut in the middle of the frame that holds the byte at 40 % of the file.
            const int line = lineAt(qint64(data.size()) * 4 / 10);
            const qint64 end = line + 1 < lineOffsets.size() ? lineOffsets[line + 1] : data.size();
            const qint64 keep = (lineOffsets[line] + end) / 2;
            addFault(QStringLiteral("cut-mid-frame"), videoPath, line,
                     QStringLiteral("%1 of %2 bytes").arg(keep).arg(data.size()));
            data.truncate(int(keep));
        }
        if (hasFault(QStringLiteral("damaged-group")) && !lines.isEmpty()) {
            // The group of pictures from the key frame at or after the middle line up to the
            // next key frame: its bytes are zeros, its sizes and the file's length unchanged.
            int first = int(lines.size()) / 2;
            while (first < lines.size() && !lineKeys[first])
                ++first;
            int end = first + 1;
            while (end < lines.size() && !lineKeys[end])
                ++end;
            if (first < lines.size()) {
                const qint64 to = end < lineOffsets.size() ? lineOffsets[end] : data.size();
                std::fill(data.begin() + lineOffsets[first], data.begin() + to, '\0');
                addFault(QStringLiteral("damaged-group"), videoPath, first,
                         QStringLiteral("lines %1 to %2 zeroed").arg(first).arg(end - 1));
            }
        }
        if (hasFault(QStringLiteral("missing-seek"))) {
            // The video is still written; only the seek file is left out.
            writeSeek = false;
            addFault(QStringLiteral("missing-seek"), seekPath, -1, QStringLiteral("not written"));
        }
        if (hasFault(QStringLiteral("empty-seek"))) {
            // With no lines left, the seek file is written with zero bytes.
            lines.clear();
            addFault(QStringLiteral("empty-seek"), seekPath, -1, QStringLiteral("0 bytes"));
        }
    }
    QByteArray seek;
    for (const QByteArray& l : lines)
        seek += l + eol;
    if (rec.target && hasFault(QStringLiteral("garbage-seek"))) {
        // Bytes that never form a line with a valid time stamp: no digit at all.
        std::mt19937_64 rng = rngFor(0, 0, 4242);
        seek = QByteArray(4096, '\0');
        for (char& c : seek) {
            c = char(rng() & 0xff);
            // A digit byte moves up by 20, landing between 'D' and 'M', so no digit is left.
            if (c >= '0' && c <= '9')
                c = char(c + 20);
        }
        addFault(QStringLiteral("garbage-seek"), seekPath, -1, QStringLiteral("4096 bytes without a digit"));
    }

    if (!writeFile(videoPath, data, error))
        return false;
    // The seek file is written only after the video, and not at all under missing-seek.
    if (writeSeek && !writeFile(seekPath, seek, error))
        return false;

    QJsonObject j;
    j[QStringLiteral("day")] = date.toString(QStringLiteral("yyyy-MM-dd"));
    j[QStringLiteral("start")] = date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + timeText(rec.startMs, QStringLiteral("HH:mm:ss"));
    j[QStringLiteral("startMs")] = rec.startMs;
    j[QStringLiteral("dir")] = dir;
    j[QStringLiteral("video")] = videoPath;
    j[QStringLiteral("seek")] = seekPath;
    j[QStringLiteral("frames")] = frames;
    // frames2 is set only when there are exactly two streams.
    j[QStringLiteral("frames2")] = m_options.streams == 2 ? frames : 0;
    j[QStringLiteral("codec")] = PacketEncoder::codecName(codec);
    // These are the main stream's dimensions after any resolution-change, which can differ from
    // the options.
    j[QStringLiteral("width")] = width;
    j[QStringLiteral("height")] = height;
    j[QStringLiteral("stream")] = QStringLiteral("video%1").arg(streamBase);
    if (rec.target)
        j[QStringLiteral("faultTarget")] = true;

    if (m_options.previews) {
        const QString previewPath = base + QStringLiteral("_preview.jpg");
        QByteArray jpg;
        if (m_options.placeholder) {
            jpg = QByteArray::fromHex("ffd8ffd9");
        } else {
            // The preview is rendered fresh from picture index 0 at the recording's start time. It
            // is half the option size, not the faulted size.
            jpg = picture(rec.camera, rec.day, rec.startMs, 0, std::max(32, (m_options.width / 2) & ~1),
                          std::max(32, (m_options.height / 2) & ~1), error);
            if (jpg.isEmpty())
                return false;
        }
        if (!writeFile(previewPath, jpg, error))
            return false;
        j[QStringLiteral("preview")] = previewPath;
    }
    // The json is stored only after every file has been written; run and writeHashList read it
    // after the pool has finished.
    rec.json = j;
    return true;
}

bool ExportWriter::writeAudio(Recording& rec, const QString& base, QString* error)
{
    const QDate date = m_options.firstDay.addDays(rec.day);
    const QString audioPath = base + QStringLiteral(".zraudio");
    const QString seekPath = base + QStringLiteral(".zraudioseek");
    std::vector<QByteArray> packets;
    if (m_options.placeholder) {
        // The placeholder is one packet: a header from adtsHeader(9) followed by nine zero bytes.
        packets.push_back(AacEncoder::adtsHeader(9) + QByteArray(9, '\0'));
    } else {
        if (!AacEncoder::encode(m_options.fileSeconds, &packets, error))
            return false;
    }
    QByteArray data, seek;
    for (size_t k = 0; k < packets.size(); ++k) {
        // Packet k starts k * kFrameSamples * 1000 / kSampleRate ms after the recording,
        // truncated. The product is formed in 64 bits before dividing.
        const int ms = rec.startMs + int(qint64(k) * AacEncoder::kFrameSamples * 1000 / AacEncoder::kSampleRate);
        data += packets[k];
        seek += stampText(date, ms) + ":audio1:aac:" + QByteArray::number(packets[k].size()) + "\n";
    }
    // The seek file lines are stamp, audio1, aac and byte count, one per packet in file order.
    if (!writeFile(audioPath, data, error) || !writeFile(seekPath, seek, error))
        return false;
    rec.json[QStringLiteral("audio")] = audioPath;
    rec.json[QStringLiteral("audioSeek")] = seekPath;
    rec.json[QStringLiteral("audioPackets")] = int(packets.size());
    return true;
}

bool ExportWriter::writeCameraInfo(int day, int camera, QString* path, QString* error)
{
    const Camera& cam = m_cameras[size_t(camera)];
    *path = mediaPath(day, camera) + QStringLiteral("/%1_camera.zrnfo").arg(cam.id);
    // The name list takes precedence: it is written as plain text lines for all cameras and is not
    // encrypted.
    if (m_options.cameraNames) {
        QByteArray text;
        for (size_t c = 0; c < m_cameras.size(); ++c)
            text += scrambledNameLine(m_cameras[c].id, m_cameras[c].name, int(c) + 1) + "\n";
        return writeFile(*path, text, error);
    }
    QJsonObject o;
    // The camera-list form puts every camera in one encrypted JSON object. Otherwise the object
    // holds only this camera.
    if (m_options.cameraList) {
        QJsonArray list;
        for (const Camera& c : m_cameras) {
            QJsonObject e;
            e[QStringLiteral("cam_id")] = c.id;
            e[QStringLiteral("cam_name")] = c.name;
            list.append(e);
        }
        o[QStringLiteral("cameras")] = list;
    } else {
        o[QStringLiteral("cam_id")] = cam.id;
        o[QStringLiteral("cam_name")] = cam.name;
    }
    return writeFile(*path, FileCipher::encrypt(compact(o)), error);
}

bool ExportWriter::writeCameraDay(int day, int camera, QJsonArray* tags, QJsonArray* alarms, QString* error)
{
    const Camera& cam = m_cameras[size_t(camera)];
    const QDate date = m_options.firstDay.addDays(day);
    const QString dir = mediaPath(day, camera);
    std::vector<int> starts;
    for (const Recording& r : m_recordings)
        if (r.day == day && r.camera == camera)
            starts.push_back(r.startMs);
    // A camera-day with no recordings uses the option start time, so random moments still have a
    // base.
    if (starts.empty())
        starts.push_back(m_options.start.msecsSinceStartOfDay());

    // Moments inside the recordings, whole seconds, sorted, numbered from 1; then the ones
    // placed by hand for this camera.
    struct Moment
    {
        int ms = 0;    // of the day
        int frame = 0; // index in its recording
        int id = 0;
    };
    // Each random moment picks one of the camera-day's recording starts and a whole second inside
    // fileSeconds, which must be positive. The frame is second * fps. Ids are slot * count + k +
    // 1, so with count 3, slot 2 gets ids 7, 8 and 9. Placed moments for this camera id follow,
    // unsorted. Their frame comes from the recording they fall in, the last one if several match,
    // and is 0 otherwise.
    auto moments = [&](int count, int salt, const QList<GeneratorOptions::Placed>& placed) {
        std::mt19937_64 rng = rngFor(day, camera, salt);
        std::vector<std::pair<int, int>> random; // ms of day, frame index in its recording
        for (int k = 0; k < count; ++k) {
            const int start = starts[size_t(rng() % starts.size())];
            const int second = int(rng() % quint64(m_options.fileSeconds));
            random.emplace_back(start + second * 1000, second * m_options.fps);
        }
        std::sort(random.begin(), random.end());
        const int slot = day * m_options.cameras + camera;
        std::vector<Moment> out;
        for (int k = 0; k < count; ++k)
            out.push_back({random[size_t(k)].first, random[size_t(k)].second, slot * count + k + 1});
        for (const GeneratorOptions::Placed& p : placed) {
            if (p.camera != cam.id)
                continue;
            Moment m{p.time.msecsSinceStartOfDay(), 0, p.id};
            for (int start : starts)
                if (m.ms >= start && m.ms < start + m_options.fileSeconds * 1000)
                    m.frame = (m.ms - start) / 1000 * m_options.fps;
            out.push_back(m);
        }
        return out;
    };

    // Tags and alarms use different salts, so changing the tag count does not move the alarm
    // times.
    const auto tagTimes = moments(m_options.tags, 1, m_options.tagsAt);
    for (const Moment& m : tagTimes) {
        const int tagId = m.id;
        // The tag time has second resolution and is shared by the created and encoded fields.
        const QString when = date.toString(QStringLiteral("yyyyMMdd")) + timeText(m.ms, QStringLiteral("HHmmss"));
        QJsonObject o;
        o[QStringLiteral("tag_id")] = QString::number(tagId);
        o[QStringLiteral("tag_datetime")] = when;
        o[QStringLiteral("tag_user_id")] = QStringLiteral("operator");
        o[QStringLiteral("tag_name")] = QStringLiteral("Tag %1").arg(tagId);
        o[QStringLiteral("tag_created_at")] = when;
        o[QStringLiteral("tag_description")] = QStringLiteral("Repère %1 de la caméra %2").arg(tagId).arg(cam.id);
        o[QStringLiteral("file_encoded_at")] = when;
        o[QStringLiteral("tag_cam_id")] = cam.id;
        const QString path = dir + QStringLiteral("/%1_%2_%3_%4.zrtag").arg(cam.id).arg(tagId)
                                       .arg(date.toString(QStringLiteral("yyyyMMdd")), timeText(m.ms, QStringLiteral("HHmmss")));
        // The tag file name carries camera id, tag id, date and time. Its content is encrypted
        // compact JSON.
        if (!writeFile(path, FileCipher::encrypt(compact(o)), error))
            return false;
        QJsonObject j;
        j[QStringLiteral("path")] = path;
        j[QStringLiteral("id")] = QString::number(tagId);
        j[QStringLiteral("datetime")] = when;
        // What only the encrypted file holds, so that a test knows what must stay unread.
        j[QStringLiteral("name")] = o.value(QStringLiteral("tag_name"));
        j[QStringLiteral("description")] = o.value(QStringLiteral("tag_description"));
        j[QStringLiteral("user")] = o.value(QStringLiteral("tag_user_id"));
        tags->append(j);
    }

    const auto alarmTimes = moments(m_options.alarms, 2, m_options.alarmsAt);
    for (const Moment& m : alarmTimes) {
        const int alarmId = m.id;
        const int ms = m.ms;
        const QString stem = dir + QStringLiteral("/%1_%2_%3_%4").arg(cam.id).arg(alarmId)
                                       .arg(date.toString(QStringLiteral("yyyyMMdd")), timeText(ms, QStringLiteral("HHmmss")));
        QByteArray image, thumb;
        if (m_options.placeholder) {
            image = thumb = QByteArray::fromHex("ffd8ffd9");
        } else {
            // Both images are rendered from the same marker values, at full option size and at
            // 160x90. The picture is drawn again rather than taken from the video.
            image = picture(camera, day, ms, m.frame, m_options.width, m_options.height, error);
            thumb = picture(camera, day, ms, m.frame, 160, 90, error);
            if (image.isEmpty() || thumb.isEmpty())
                return false;
        }
        if (!writeFile(stem + QStringLiteral(".jpg"), image, error) || !writeFile(stem + QStringLiteral("-thumb.jpg"), thumb, error))
            return false;
        QJsonObject j;
        j[QStringLiteral("image")] = stem + QStringLiteral(".jpg");
        j[QStringLiteral("thumb")] = stem + QStringLiteral("-thumb.jpg");
        j[QStringLiteral("alarmId")] = alarmId;
        j[QStringLiteral("datetime")] = date.toString(QStringLiteral("yyyyMMdd")) + timeText(ms, QStringLiteral("HHmmss"));
        alarms->append(j);
    }
    return true;
}

bool ExportWriter::writeHashList(int day, QString* error)
{
    const QString root = dayPath(day);
    QStringList files;
    // Every file under the day folder, in all camera subfolders, is listed. Sorting makes the hash
    // list's order independent of directory order.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    // Exclusion matches substrings of the file name, so any name containing one of these pieces is
    // skipped, hash.json included.
    static const char* const excluded[] = {"index.zrnfo", "hash.json", "zrvideoindex.json", "zrindex_cache"};
    QString corruptTarget;
    // Only day 0 is checked because the fault target is always a day-0 recording. The digest of
    // its video file gets altered below.
    if (day == 0 && hasFault(QStringLiteral("hash-corrupt"))) {
        for (const Recording& r : m_recordings)
            if (r.target)
                corruptTarget = r.json.value(QStringLiteral("video")).toString();
    }
    QJsonArray list;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        bool skip = false;
        for (const char* ex : excluded)
            skip = skip || name.contains(QLatin1String(ex));
        if (skip)
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        QCryptographicHash sha(QCryptographicHash::Sha256);
        sha.addData(&f);
        QByteArray digest = sha.result().toHex();
        if (path == corruptTarget) {
            // The first hex digit becomes '1' if it was '0', and '0' otherwise, so the digest
            // always differs from the real one.
            digest[0] = digest[0] == '0' ? '1' : '0';
            addFault(QStringLiteral("hash-corrupt"), path, -1, QString::fromLatin1(digest));
        }
        QJsonObject e;
        e[QStringLiteral("file")] = name;
        e[QStringLiteral("absolutepath")] = path;
        // The relative path drops the day root and its following slash.
        e[QStringLiteral("path")] = path.mid(root.size() + 1);
        e[QStringLiteral("sha256")] = QString::fromLatin1(digest);
        list.append(e);
    }
    // The list is written as encrypted compact JSON, counted like every other file.
    return writeFile(root + QStringLiteral("/hash.json"), FileCipher::encrypt(QJsonDocument(list).toJson(QJsonDocument::Compact)), error);
}
