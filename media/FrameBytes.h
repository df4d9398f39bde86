#pragma once

#include "media/ZRFrame.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>

// Reads one frame's bytes from its data file into a buffer padded as the codecs want, keeping the
// file open from one frame to the next. The seek table comes from a recording: a frame that lies
// outside its file is refused before anything is allocated. Used by one thread.
class FrameBytes
{
public:
    // False when the file cannot be opened or does not hold the frame whole.
    bool read(const ZRFrame& f);
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buffer.constData()); }
    int size() const { return bytes; }
    void close();

private:
    QFile file;
    QByteArray buffer;
    int bytes = 0;
};
