#pragma once

// How many cores the decoding of pictures may use. Every way of decoding asks here: the
// decode-ahead worker's frame threads and lanes, the group cache's lanes and threads, the export
// reader's threads and lanes, the conversion's slices. Callable from any thread.
class DecodingCores
{
public:
    // The most threads (or lanes) one way of decoding uses, however many cores the machine has.
    // FFmpeg stops its own automatic count at 16; a 4K camera stream at 25 pictures a second
    // needs about three cores (one thread decodes a 4K picture in 60 to 100 ms; a 4K group of
    // H.265 takes one lane about two seconds for one second of play), and each frame thread holds
    // about 25 MiB of pictures at 4K, each lane its decoder's reference pictures. Eight is twice
    // what play needs at 4K, leaves the encoder of an export cores of its own on a large machine,
    // and keeps a 4K player within a few hundred MiB of decoding memory on any machine.
    static constexpr int kMost = 8;

    // The cores decoding may use: the machine's (or those pretended), at most kMost; at least 1.
    static int count();
    // n threads asked for, within 1 and kMost.
    static int cap(int n);
    // Has decoding believe the machine has n cores (benchmarks, tests); 0: the machine's own.
    static void pretend(int n);
};
