#pragma once

#include <cstddef>
#include <cstdint>

// Whether an H.265 stream is coded in wavefronts (entropy coding sync), read from the picture
// parameter sets an Annex-B packet carries (cameras repeat them before each key frame). Only such
// a stream gains from the decoder's slice threads: each row of blocks is decoded as soon as the
// two blocks above it are. The bytes come from recordings, so the reading is bounded by the
// packet and stops at the first thing it does not understand.
class HevcWavefronts
{
public:
    enum class Coding {
        Unknown,    // no picture parameter set in the packet (or none that could be read)
        Plain,      // parameter sets without wavefronts
        Wavefronts, // a parameter set with wavefronts
    };

    static Coding of_packet(const uint8_t* data, std::size_t size);
};
