#pragma once

#include "tools/PacketEncoder.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

// Command line of zr-make-export.
struct GeneratorOptions
{
    QString out;
    QString id;                 // "aaaa-bbbb-cccc-dddd"; random (from the seed) when empty
    int days = 1;
    QDate firstDay = QDate(2025, 3, 14);
    int cameras = 1;
    int firstCamera = 1;
    QList<int> cameraIds;       // chosen ids, in this order (instead of --cameras/--first-camera)
    QHash<int, QString> namedCameras; // camera id -> its name (--camera-name); "Camera <id>" otherwise
    int minutes = 1;
    QTime start = QTime(8, 0, 0);
    int fileSeconds = 0;        // 0 while not given: the whole span of a recording
    int fileMinutes = 1;        // minutes from one recording's start to the next's
    QSet<int> skip;             // recording numbers (0-based) left out: gaps in the recording
    PacketEncoder::Codec codec = PacketEncoder::Codec::H264;
    int codecFrom = -1;         // recordings from this number on are in laterCodec (--codec-from)
    PacketEncoder::Codec laterCodec = PacketEncoder::Codec::H264;
    int fps = 25;
    int gop = 0;                // 0: same as fps
    int noise = 0;              // sensor noise: luma moves by up to +-noise per picture
    QString preset = QStringLiteral("ultrafast"); // x264/x265 speed preset
    int bitrate = 0;            // kbit/s; 0: constant quality instead
    bool wpp = false;           // H.265 rows in wavefronts (what most cameras send)
    int bframes = 0;            // H.264/H.265 B-frames between references (pictures reordered)
    int width = 640;
    int height = 360;
    int streams = 1;
    bool audio = false;
    int tags = 0;
    int alarms = 0;
    // An alarm or tag placed by hand: camera id, its own id, its time (every day).
    struct Placed
    {
        int camera = 0;
        int id = 0;
        QTime time;
    };
    QList<Placed> tagsAt;
    QList<Placed> alarmsAt;
    bool previews = false;
    bool cameraList = false;
    bool cameraNames = false;
    bool placeholder = false;
    QStringList faults;
    int truncatePercent = 60;   // share of the data file the "truncated" fault keeps
    quint64 seed = 0;
    bool seedGiven = false;
    bool json = false;
    int jobs = 0;               // 0: one per processor
    bool help = false;

    static bool parse(const QStringList& args, GeneratorOptions* options, QString* error);
    static QString usage();
    static QStringList faultKinds();
};
