//! libs: zr_media
// The reading of an H.265 packet's picture parameter sets for wavefront coding: the input is the
// packet, as a key frame's bytes come from a recording. Whatever the bytes, the answer is one of
// the three, and the input is not read past its end (the sanitizer build checks).
#include "fuzz/FuzzSupport.h"
#include "media/HevcWavefronts.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is one past the allocation.
    const std::vector<uint8_t> packet(data, data + size);
    const HevcWavefronts::Coding c = HevcWavefronts::of_packet(packet.data(), packet.size());
    ZR_FUZZ_CHECK(c == HevcWavefronts::Coding::Unknown || c == HevcWavefronts::Coding::Plain
                  || c == HevcWavefronts::Coding::Wavefronts);
    return 0;
}
