#pragma once

#include <QString>

// A zip says twice what it holds: in the central directory at its end, which readers list,
// and in the local header before each entry's data (with a data descriptor after the data
// when the writer streamed it). libarchive reads names and methods from one and data from
// the other without comparing them, so a damaged header can put a file under a wrong name
// and pass. This compares, for every entry of the central directory, the name, method,
// sizes and CRC of its local header and data descriptor, and that the directory is whole.
class ZipHeaderCheck
{
public:
    struct Fault
    {
        QString entry; // the entry as the central directory names it; empty: the whole archive
        QString cause; // French; empty when the headers agree
        // The file ends before the central directory does: libarchive still reads the zip
        // entry by entry and names the first one that is cut.
        bool endMissing = false;
    };

    static Fault check(const QString& path);
};
