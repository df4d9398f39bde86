/*
 * Turns the command-line arguments of zr-make-export into a GeneratorOptions value, and supplies
 * the help text and the list of accepted fault kinds. parse walks the arguments once, left to
 * right. Each option either sets a flag or takes the next argument through a shared helper, and
 * parse returns false with a message at the first bad one. Only after the loop does it fill in the
 * defaults that depend on other options (gop from fps, fileSeconds from fileMinutes, cameras from
 * --camera-ids). It then checks the rules that span several options, so options may be given in
 * any order.
 */
#include "tools/GeneratorOptions.h"

#include <QRegularExpression>

// The fault names that --fault accepts. parse checks each value against this list and quotes the
// list, joined with commas, in its error message, so a kind missing here is rejected even if
// usage() describes it.
QStringList GeneratorOptions::faultKinds()
{
    return {QStringLiteral("truncated"),        QStringLiteral("size-nan"),
            QStringLiteral("size-negative"),    QStringLiteral("size-too-large"),
            QStringLiteral("bad-timestamp"),    QStringLiteral("crlf"),
            QStringLiteral("missing-seek"),     QStringLiteral("empty-seek"),
            QStringLiteral("no-keyframe"),      QStringLiteral("stream-change"),
            QStringLiteral("codec-change"),     QStringLiteral("resolution-change"),
            QStringLiteral("hash-corrupt"),     QStringLiteral("garbage-seek"),
            QStringLiteral("cut-at-frame"),     QStringLiteral("cut-mid-frame"),
            QStringLiteral("damaged-group")};
}

// Returns the help text as one raw string literal, so its line breaks and indentation are kept
// exactly as written. parse never prints it; it only sets help.
QString GeneratorOptions::usage()
{
    return QStringLiteral(R"(zr-make-export: writes a synthetic recorder export folder.

Usage: zr-make-export --out DIR [options]

  --out DIR            parent folder; the export "zrnova_<id>" is created inside it (required)
  --id ID              export id "aaaa-bbbb-cccc-dddd" (hex); random from the seed by default
  --days N             number of day folders (default 1)
  --first-day DATE     first day, yyyy-MM-dd (default 2025-03-14); days follow one another
  --cameras N          number of cameras (default 1)
  --first-camera N     id of the first camera; the others follow (default 1)
  --camera-ids LIST    comma-separated camera ids, written in this order (e.g. 2,10,1),
                       instead of --cameras and --first-camera
  --minutes N          recordings per camera and day, one per --file-minutes (default 1)
  --start HH:mm:ss     start time of the first recording of each day (default 08:00:00)
  --file-minutes N     recordings start N minutes apart, each N minutes long (1 to 60,
                       default 1): --file-minutes 5 writes 5-minute recordings
  --file-seconds N     length of each recording in seconds (default: the whole --file-minutes,
                       60 by default; at most --file-minutes x 60; files still start
                       --file-minutes apart, so a shorter length leaves a gap after each one)
  --skip LIST          comma-separated recording numbers (0-based) that are left out: gaps
                       (with one-minute recordings, the minute numbers)
  --codec C            h264 (default), h265 or mjpeg
  --codec-from N:C     recordings from number N on (0-based, as --skip counts them) are in codec
                       C, at the same size: a camera whose codec was changed during the day
  --fps N              frames per second (default 25)
  --gop N              frames from one key frame to the next (default = fps); every
                       recording starts with a key frame
  --noise N            camera-like sensor noise: every luma sample of every picture moves by up
                       to +-N (0 to 64, default 0), which brings the bit rate near a real camera's
  --preset P           x264/x265 speed preset: ultrafast (default, fast to write), superfast,
                       veryfast, faster, fast, medium, slow, slower, veryslow
  --bitrate KBITS      H.264/H.265 at this bit rate in kbit/s (a 1-second buffer, as cameras
                       do) instead of constant quality; camera-like streams are, for example,
                       --preset veryfast --bitrate 6000 --noise 6 at 1920x1080
  --wpp                H.265 coded in wavefronts (entropy coding sync), which decoders can
                       spread over threads row by row; without it, one slice a picture
  --bframes N          H.264/H.265 with N B-frames (0 to 3, default 0) between references, in
                       closed groups: packets are stored in decode order, each seek-table line
                       with its own picture's time, so the times step back inside a group
  --size WxH           picture size of stream 1 (default 640x360; even numbers)
  --streams 1|2        2 adds an interleaved stream "video2" at half the size
  --audio              adds .zraudio + .zraudioseek (AAC-LC in ADTS, mono 16 kHz, 1024-sample packets;
                       packet k is a tone of 300 + 30 * (k % 100) Hz)
  --tags N             N encrypted .zrtag files per camera and day
  --alarms N           N alarm images + "-thumb" thumbnails per camera and day
  --tag-at C:ID:HH:mm:ss
  --alarm-at C:ID:HH:mm:ss
                       one more tag (alarm) of camera C with the id ID at that time, every day
                       (repeatable; besides --tags/--alarms, whose ids count from 1)
  --previews           one "_preview.jpg" per recording (the recording's first picture, half size)
  --camera-list        camera-information files in list form ({"cameras":[...]}, every camera)
  --camera-names       camera-information files in the plain camera-name list form instead
  --camera-name C:TEXT camera C is named TEXT (any characters, accents included) instead of
                       "Camera C" (repeatable)
  --placeholder        same tree and names, tiny contents, nothing encoded (for layout benchmarks)
  --fault KIND         damages the fault target (repeatable); KIND is one of:
                         truncated          data file cut at 60% of its size (--truncate-percent)
                         size-nan           a middle seek line's size is "12a"
                         size-negative      a middle seek line's size is "-5"
                         size-too-large     the last seek line's size exceeds the file
                         bad-timestamp      an extra line with a month-13 time stamp (size 777)
                                            after the first line; the data file is unchanged
                         crlf               seek table lines end with CR LF
                         missing-seek       the .zrseek file is not written
                         empty-seek         the .zrseek file is empty
                         no-keyframe        the data holds no key frame (and no parameter sets)
                         stream-change      the target's lines use stream "video2" only
                         codec-change       the target is encoded in another codec
                                            (h264 -> h265, others -> h264)
                         resolution-change  the target is encoded at half the size
                         hash-corrupt       the target's digest in "hash.json" is wrong
                         garbage-seek       the .zrseek file is 4096 random bytes without a digit
                         cut-at-frame       data file cut where a frame ends, at or before 40%
                                            of its size (the table still lists every frame)
                         cut-mid-frame      data file cut in the middle of the frame at 40%
                         damaged-group      the bytes of the key-frame group at the middle of the
                                            recording are zeros (sizes and length unchanged)
                       The fault target is the second recording (the first when there is one)
                       of the first camera on the first day; hash.json lists the damaged files.
  --truncate-percent N share of its size the "truncated" fault keeps of the data file (1 to 99,
                       default 60)
  --seed N             seed of every random choice (id, alarm/tag times); same seed, same bytes
  --jobs N             worker threads (default: one per processor)
  --json               print a JSON summary on stdout instead of the text report
  --help               this text

Layout: <out>/zrnova_<id>/<yyyy-MM-dd>/cam<6-digit camera id>/
  <cam>_<yyyyMMdd>_<HHmmss>.zrvideo/.zrseek[/.zraudio/.zraudioseek][_preview.jpg]
  <cam>_camera.zrnfo, <cam>_<tag id>_<yyyyMMdd>_<HHmmss>.zrtag,
  <cam>_<alarm id>_<yyyyMMdd>_<HHmmss>.jpg and ...-thumb.jpg; <day>/hash.json last.
Every picture carries camera id, date, time (ms) and its frame index in the file, as a
16x7 block grid (tests/support/FrameMarker.h reads it) and as text.
Encryption: AES-256-CBC, key = first 32 characters of the key text as ASCII, IV = first 16
characters of the IV text as ASCII.

JSON summary (--json):
  {"export": abs path, "id", "codec", "fps", "gop", "fileSeconds", "fileMinutes", "preset", "bitrate" (kbit/s, 0), "bframes", "width", "height", "streams", "audio",
   "placeholder", "seed" (text), "files": number of files written, "seconds",
   "days": [{"date", "path", "hash": abs path of hash.json}],
   "cameras": [{"id", "name", "folder": media folder name,
      "recordings": [{"day", "start": "yyyy-MM-ddTHH:mm:ss", "startMs": ms since midnight,
         "dir", "video", "seek", "frames" (stream 1), "frames2" (stream 2, 0 without),
         "codec", "width", "height", "stream", "audio", "audioSeek", "audioPackets", "preview"}],
      "infoFiles": [abs paths], "previews": [abs paths],
      "tags": [{"path", "id", "datetime": yyyyMMddHHmmss, "name", "description", "user"}],
      "alarms": [{"image", "thumb", "alarmId", "datetime": yyyyMMddHHmmss}]}],
   "faults": [{"kind", "file": abs path of the damaged file, "line": seek line index or -1,
      "detail"}]}
)");
}

namespace {

// Parses text as a base-10 int and accepts it only within min..max inclusive. *value is written
// only on success, so a failed call leaves the target as it was: toInt("61", 1, 60, &v) returns
// false and v keeps its old value.
bool toInt(const QString& text, int min, int max, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

// Fills *o from args and returns true, or returns false with *error set at the first argument or
// rule that fails. In that case *o may already hold values taken from earlier arguments. Fields no
// argument names stay as they were in *o, and a repeated single-value option keeps its last value.
bool GeneratorOptions::parse(const QStringList& args, GeneratorOptions* o, QString* error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the argument after the option as its value and moves i past it, so the loop does
        // not read it again. Whatever follows is taken, even text starting with --: "--out --json"
        // sets out to "--json". It fails only when the option is the last argument.
        auto value = [&](QString* v) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *v = args.at(++i);
            return true;
        };
        // Reads the next argument as a bounded int into *target. On failure it gives one message
        // naming the option, the text and the range, e.g. "--fps: 0 is not a number from 1 to
        // 120".
        auto number = [&](int min, int max, int* target) {
            QString v;
            if (!value(&v))
                return false;
            // A false from toInt covers both text that is not a number and a number out of range,
            // so one message serves both.
            if (!toInt(v, min, max, target)) {
                *error = QStringLiteral("%1: %2 is not a number from %3 to %4").arg(a, v).arg(min).arg(max);
                return false;
            }
            return true;
        };
        QString v;
        // --help only sets a flag: the remaining arguments are still parsed, and an unknown or bad
        // one still fails even after --help.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o->help = true;
        } else if (a == QLatin1String("--out")) {
            if (!value(&o->out))
                return false;
        } else if (a == QLatin1String("--id")) {
            if (!value(&v))
                return false;
            // Static so the pattern is compiled once. It is anchored at both ends, so only exactly
            // four groups of four hex digits, in either case, pass, and the id is stored in the
            // case given.
            static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}$"));
            if (!re.match(v).hasMatch()) {
                *error = QStringLiteral("--id: %1 is not four groups of four hex digits").arg(v);
                return false;
            }
            o->id = v;
        } else if (a == QLatin1String("--days")) {
            if (!number(1, 3660, &o->days))
                return false;
        } else if (a == QLatin1String("--first-day")) {
            if (!value(&v))
                return false;
            // QDate::fromString gives an invalid date for text that does not fit the format or
            // names no real day, e.g. 2025-02-30. The check below rejects that, together with
            // years before 2000.
            o->firstDay = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
            if (!o->firstDay.isValid() || o->firstDay.year() < 2000) {
                *error = QStringLiteral("--first-day: %1 is not a date yyyy-MM-dd from 2000").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--cameras")) {
            if (!number(1, 1000, &o->cameras))
                return false;
        } else if (a == QLatin1String("--first-camera")) {
            if (!number(0, 999999, &o->firstCamera))
                return false;
        } else if (a == QLatin1String("--camera-ids")) {
            if (!value(&v))
                return false;
            // Clearing first means a second --camera-ids replaces the earlier list instead of
            // adding to it.
            o->cameraIds.clear();
            for (const QString& part : v.split(QLatin1Char(','))) {
                int id = 0;
                // Each comma-separated part must be a new id: "2,10,2" fails at the second 2. An
                // empty part, as in "2,,3" or after a trailing comma, is not a number and fails
                // too.
                if (!toInt(part.trimmed(), 0, 999999, &id) || o->cameraIds.contains(id)) {
                    *error = QStringLiteral("--camera-ids: %1 is not a new camera id from 0 to 999999").arg(part);
                    return false;
                }
                o->cameraIds << id;
            }
        } else if (a == QLatin1String("--minutes")) {
            // Zero recordings per camera and day is allowed. The midnight check after the loop
            // multiplies this count by fileMinutes.
            if (!number(0, 1440, &o->minutes))
                return false;
        } else if (a == QLatin1String("--start")) {
            if (!value(&v))
                return false;
            o->start = QTime::fromString(v, QStringLiteral("HH:mm:ss"));
            if (!o->start.isValid()) {
                *error = QStringLiteral("--start: %1 is not a time HH:mm:ss").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--file-seconds")) {
            // Checked against --file-minutes only after the loop, since that option may come later
            // on the line.
            if (!number(1, 3600, &o->fileSeconds))
                return false;
        } else if (a == QLatin1String("--file-minutes")) {
            if (!number(1, 60, &o->fileMinutes))
                return false;
        } else if (a == QLatin1String("--skip")) {
            if (!value(&v))
                return false;
            // SkipEmptyParts lets "3,,5" or a trailing comma pass, and repeated numbers collapse
            // in the set. Numbers are bounded by 0..1439 rather than by --minutes, so a number
            // past the last recording is accepted.
            for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                int m = 0;
                if (!toInt(part.trimmed(), 0, 1439, &m)) {
                    *error = QStringLiteral("--skip: %1 is not a minute number").arg(part);
                    return false;
                }
                o->skip.insert(m);
            }
        } else if (a == QLatin1String("--codec")) {
            if (!value(&v))
                return false;
            // parseCodec matches only the exact lower-case names h264, h265 and mjpeg.
            if (!PacketEncoder::parseCodec(v, &o->codec)) {
                *error = QStringLiteral("--codec: %1 is not h264, h265 or mjpeg").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--codec-from")) {
            if (!value(&v))
                return false;
            // Splits at the first colon: "5:h265" sets codecFrom 5 and laterCodec H265. colon < 1
            // rejects both a missing colon (indexOf gives -1) and an empty number (":h265"). The
            // text after the colon must be a codec name.
            const int colon = int(v.indexOf(QLatin1Char(':')));
            if (colon < 1 || !toInt(v.left(colon), 0, 1439, &o->codecFrom)
                || !PacketEncoder::parseCodec(v.mid(colon + 1), &o->laterCodec)) {
                *error = QStringLiteral("--codec-from: %1 is not N:C with C h264, h265 or mjpeg").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--fps")) {
            if (!number(1, 120, &o->fps))
                return false;
        } else if (a == QLatin1String("--gop")) {
            // Any positive distance is allowed. Without --gop, gop stays 0 here and is set from
            // fps after the loop, whatever order --fps and --gop come in.
            if (!number(1, 100000, &o->gop))
                return false;
        } else if (a == QLatin1String("--noise")) {
            if (!number(0, 64, &o->noise))
                return false;
        } else if (a == QLatin1String("--preset")) {
            if (!value(&v))
                return false;
            // The same PacketEncoder::presets() list is used both for the check and for the
            // message, so the message always names exactly the accepted presets.
            if (!PacketEncoder::presets().contains(v)) {
                *error = QStringLiteral("--preset: %1 is not one of %2").arg(v, PacketEncoder::presets().join(QLatin1String(", ")));
                return false;
            }
            o->preset = v;
        } else if (a == QLatin1String("--bitrate")) {
            // Any value from 1 selects bit-rate mode. 0, the default, cannot be given here and
            // keeps constant quality.
            if (!number(1, 1000000, &o->bitrate))
                return false;
        } else if (a == QLatin1String("--wpp")) {
            o->wpp = true;
        } else if (a == QLatin1String("--bframes")) {
            if (!number(0, 3, &o->bframes))
                return false;
        } else if (a == QLatin1String("--size")) {
            if (!value(&v))
                return false;
            // Splits at a lower-case x only: "1920x1080" gives 1920 and 1080, while "1920X1080" or
            // "1920x1080x3" does not give two parts and fails. Width must be 32..7680 and height
            // 32..4320, both even, so "641x360" fails.
            const QStringList wh = v.split(QLatin1Char('x'));
            if (wh.size() != 2 || !toInt(wh[0], 32, 7680, &o->width) || !toInt(wh[1], 32, 4320, &o->height)
                || o->width % 2 || o->height % 2) {
                *error = QStringLiteral("--size: %1 is not WxH with even sizes from 32x32").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--streams")) {
            if (!number(1, 2, &o->streams))
                return false;
        } else if (a == QLatin1String("--audio")) {
            o->audio = true;
        } else if (a == QLatin1String("--tags")) {
            if (!number(0, 1000, &o->tags))
                return false;
        } else if (a == QLatin1String("--alarms")) {
            if (!number(0, 1000, &o->alarms))
                return false;
        } else if (a == QLatin1String("--tag-at") || a == QLatin1String("--alarm-at")) {
            if (!value(&v))
                return false;
            // The time itself holds two colons, so a well-formed value splits into exactly five
            // parts: "3:7:08:30:00" gives camera 3, id 7, and the time read from the rejoined
            // "08:30:00".
            const QStringList parts = v.split(QLatin1Char(':'));
            Placed placed;
            if (parts.size() == 5) {
                placed.time = QTime::fromString(parts.mid(2).join(QLatin1Char(':')), QStringLiteral("HH:mm:ss"));
                // A bad camera or id resets the time to an invalid QTime, so the single validity
                // check below reports every malformed value with one message.
                if (!toInt(parts[0], 0, 999999, &placed.camera) || !toInt(parts[1], 0, 999999999, &placed.id))
                    placed.time = QTime();
            }
            if (!placed.time.isValid()) {
                *error = QStringLiteral("%1: %2 is not CAMERA:ID:HH:mm:ss").arg(a, v);
                return false;
            }
            (a == QLatin1String("--tag-at") ? o->tagsAt : o->alarmsAt) << placed;
        } else if (a == QLatin1String("--camera-name")) {
            if (!value(&v))
                return false;
            // Only the first colon separates camera from name, so the name may hold colons itself:
            // "2:Gate: north" names camera 2 "Gate: north". An empty name is refused.
            const int colon = int(v.indexOf(QLatin1Char(':')));
            int camera = 0;
            if (colon < 1 || !toInt(v.left(colon), 0, 999999, &camera) || v.mid(colon + 1).isEmpty()) {
                *error = QStringLiteral("%1: %2 is not CAMERA:NAME").arg(a, v);
                return false;
            }
            // QHash::insert replaces an earlier entry, so a repeated --camera-name for the same
            // camera keeps the last name.
            o->namedCameras.insert(camera, v.mid(colon + 1));
        } else if (a == QLatin1String("--previews")) {
            o->previews = true;
        } else if (a == QLatin1String("--camera-list")) {
            o->cameraList = true;
        } else if (a == QLatin1String("--camera-names")) {
            o->cameraNames = true;
        } else if (a == QLatin1String("--placeholder")) {
            o->placeholder = true;
        } else if (a == QLatin1String("--fault")) {
            if (!value(&v))
                return false;
            if (!faultKinds().contains(v)) {
                *error = QStringLiteral("--fault: unknown kind %1 (one of %2)").arg(v, faultKinds().join(QLatin1String(", ")));
                return false;
            }
            // A kind given twice is stored once, in the order of its first appearance.
            if (!o->faults.contains(v))
                o->faults << v;
        } else if (a == QLatin1String("--truncate-percent")) {
            if (!number(1, 99, &o->truncatePercent))
                return false;
        } else if (a == QLatin1String("--seed")) {
            if (!value(&v))
                return false;
            bool ok = false;
            // Any unsigned 64-bit decimal is taken. seedGiven records that a seed was given at
            // all, since 0 is both the field's default and a valid seed.
            o->seed = v.toULongLong(&ok);
            if (!ok) {
                *error = QStringLiteral("--seed: %1 is not a number").arg(v);
                return false;
            }
            o->seedGiven = true;
        } else if (a == QLatin1String("--jobs")) {
            if (!number(1, 256, &o->jobs))
                return false;
        } else if (a == QLatin1String("--json")) {
            o->json = true;
        } else {
            *error = QStringLiteral("unknown argument %1 (see --help)").arg(a);
            return false;
        }
    }
    // With --help the checks below are skipped, so --out is not required then.
    if (o->help)
        return true;
    if (o->out.isEmpty()) {
        *error = QStringLiteral("--out DIR is required (see --help)");
        return false;
    }
    // Deferred default: gop follows the final fps, e.g. --fps 30 without --gop gives a key frame
    // every 30 frames.
    if (o->gop == 0)
        o->gop = o->fps;
    if (o->cameraList && o->cameraNames) {
        *error = QStringLiteral("--camera-list and --camera-names exclude each other");
        return false;
    }
    // Without --file-seconds a recording fills its whole slot: --file-minutes 5 gives 300 seconds.
    if (o->fileSeconds == 0)
        o->fileSeconds = o->fileMinutes * 60;
    // A length longer than the slot is refused: --file-minutes 1 --file-seconds 90 fails, while
    // --file-seconds 45 passes and leaves 15 seconds between recordings.
    if (o->fileSeconds > o->fileMinutes * 60) {
        *error = QStringLiteral("--file-seconds %1 is longer than --file-minutes %2: recordings would overlap")
                     .arg(o->fileSeconds)
                     .arg(o->fileMinutes);
        return false;
    }
    // Whole seconds since midnight of --start; the last slot must end by 86400. Start 23:00:00
    // (82800) with 61 one-minute recordings needs 82800 + 3660 = 86460 and fails, while 60 end
    // exactly at midnight and pass.
    const int startSec = o->start.msecsSinceStartOfDay() / 1000;
    if (startSec + o->minutes * o->fileMinutes * 60 > 86400) {
        *error = QStringLiteral("the recordings would cross midnight");
        return false;
    }
    // An explicit id list fixes the camera count and overrides --cameras. Otherwise the highest
    // id, firstCamera + cameras - 1, must stay at or below 999999: --first-camera 999990 --cameras
    // 11 reaches 1000000 and fails.
    if (!o->cameraIds.isEmpty())
        o->cameras = int(o->cameraIds.size());
    else if (o->firstCamera + o->cameras - 1 > 999999) {
        *error = QStringLiteral("camera ids must stay below 1000000");
        return false;
    }
    // Every named camera must be one that is written. Without an id list it must lie in
    // firstCamera..firstCamera + cameras - 1, so with the defaults only camera 1 can be named;
    // with a list it must be in the list.
    for (auto it = o->namedCameras.cbegin(); it != o->namedCameras.cend(); ++it) {
        const int c = it.key();
        const bool known = o->cameraIds.isEmpty() ? c >= o->firstCamera && c < o->firstCamera + o->cameras
                                                  : o->cameraIds.contains(c);
        if (!known) {
            *error = QStringLiteral("--camera-name: camera %1 is not written").arg(c);
            return false;
        }
    }
    // Hand-placed tags and alarms follow the same membership rule. The two lists are joined into a
    // temporary copy just for this check.
    for (const Placed& p : o->tagsAt + o->alarmsAt) {
        const bool known = o->cameraIds.isEmpty() ? p.camera >= o->firstCamera && p.camera < o->firstCamera + o->cameras
                                                  : o->cameraIds.contains(p.camera);
        if (!known) {
            *error = QStringLiteral("--tag-at/--alarm-at: camera %1 is not written").arg(p.camera);
            return false;
        }
    }
    return true;
}
