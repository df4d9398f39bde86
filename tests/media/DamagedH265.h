#pragma once

// Damaged H.265 for the tests: the recordings found on a camera's card (tests/data/damaged-h265/a,
// b and c), the access unit whose parameter sets make libavcodec's slice-threaded HEVC decoder
// read a null pointer (tests/data/damaged-h265-slices/first-au.hevc), and the ways of putting
// them in a generated recording.
#include "media/ZRFrame.h"
#include "tests/support/ExportGenerator.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zrtest {

inline QString damagedH265Sample(const QString& name)
{
    return qEnvironmentVariable("ZR_SOURCE_DIR") + QStringLiteral("/tests/data/damaged-h265/") + name;
}

// VPS, a damaged SPS, PPS and an IDR slice of a 96x64 picture coded in wavefronts.
inline QByteArray damagedParameterSetsUnit()
{
    QFile f(qEnvironmentVariable("ZR_SOURCE_DIR") + QStringLiteral("/tests/data/damaged-h265-slices/first-au.hevc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The packets of a seek table's frames, read from their data file, padded for the codec.
inline QList<QByteArray> packetsOf(const QList<ZRFrame>& frames)
{
    QList<QByteArray> out;
    for (const ZRFrame& f : frames) {
        QFile data(f.get_data_file());
        if (!data.open(QIODevice::ReadOnly) || !data.seek(f.get_offset()))
            return {};
        QByteArray bytes = data.read(f.get_size());
        if (bytes.size() != f.get_size())
            return {};
        bytes.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        out << bytes;
    }
    return out;
}

// The sample's recording in place of rec.
inline bool placeSample(const QString& sample, const GeneratedRecording& rec)
{
    for (const QString& path : {rec.seekPath, rec.videoPath}) {
        QFile::remove(path);
        if (!QFile::copy(damagedH265Sample(sample) + QLatin1Char('/') + QFileInfo(path).fileName(), path))
            return false;
    }
    return true;
}

// Frame `index` of rec (its line in the seek table) carries `packet` instead of its own bytes:
// the data file is written again with the packet in place, and the frame's line says its size.
// False when the table has no such line or a file cannot be written.
inline bool replacePacket(const GeneratedRecording& rec, int index, const QByteArray& packet)
{
    QFile seek(rec.seekPath);
    QFile video(rec.videoPath);
    if (index < 0 || packet.isEmpty() || !seek.open(QIODevice::ReadOnly) || !video.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = seek.readAll().split('\n');
    const QByteArray data = video.readAll();
    qint64 offset = 0;
    int frame = 0;
    for (QByteArray& line : lines) {
        const int colon = line.lastIndexOf(':');
        if (line.trimmed().isEmpty() || colon < 0)
            continue;
        bool ok = false;
        const qint64 size = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || offset + size > data.size())
            return false;
        if (frame++ != index) {
            offset += size;
            continue;
        }
        line = line.left(colon + 1) + QByteArray::number(packet.size()) + (line.endsWith('\r') ? "\r" : "");
        QSaveFile newVideo(rec.videoPath);
        QSaveFile newSeek(rec.seekPath);
        if (!newVideo.open(QIODevice::WriteOnly) || !newSeek.open(QIODevice::WriteOnly))
            return false;
        newVideo.write(data.left(offset) + packet + data.mid(offset + size));
        newSeek.write(lines.join('\n'));
        return newVideo.commit() && newSeek.commit();
    }
    return false;
}

} // namespace zrtest
