/*
 * Reads one frame's bytes into a zero-padded buffer, reopening the data file only when the frame
 * names another file or the file is closed.
 */
#include "media/FrameBytes.h"

#include "media/ZRSeekTable.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
}

bool FrameBytes::read(const ZRFrame& f)
{
    bytes = 0;
    if (file.fileName() != f.get_data_file() || !file.isOpen()) {
        file.close();
        file.setFileName(f.get_data_file());
        if (!file.open(QIODevice::ReadOnly))
            return false;
    }
    const qint64 size = f.get_size();
    const qint64 offset = f.get_offset();
    // The size check keeps size plus padding within an int; a frame reaching past the file's end
    // is refused before the buffer grows.
    if (size <= 0 || size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE
        || !ZRSeekTable::bytes_in_data_file(offset, size, file.size()) || !file.seek(offset))
        return false;
    buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (file.read(buffer.data(), size) != size)
        return false;
    // Zeroes the padding, so the codec never reads stale bytes past the frame.
    std::fill(buffer.begin() + size, buffer.end(), '\0');
    bytes = int(size);
    return true;
}

void FrameBytes::close()
{
    file.close();
    bytes = 0;
}
