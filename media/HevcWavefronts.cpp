#include "media/HevcWavefronts.h"

#include <vector>

namespace {

constexpr int kPictureParameterSet = 34;
// A parameter set is small; what lies beyond this is not read.
constexpr std::size_t kLongestSet = 4096;

// Reads the bits of one unit's payload (emulation prevention bytes taken out); past the end it
// reports failure instead of reading on.
class Bits
{
public:
    explicit Bits(std::vector<uint8_t> bytes)
        : data(std::move(bytes))
    {
    }

    bool bit(unsigned* out)
    {
        if (at >= data.size() * 8)
            return false;
        *out = (data[at / 8] >> (7 - at % 8)) & 1u;
        ++at;
        return true;
    }

    bool bits(int n, unsigned* out)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            unsigned b = 0;
            if (!bit(&b))
                return false;
            v = (v << 1) | b;
        }
        *out = v;
        return true;
    }

    // Exp-Golomb code, unsigned or signed (value discarded); at most 32 leading zeros.
    bool golomb()
    {
        int zeros = 0;
        unsigned b = 0;
        for (;;) {
            if (!bit(&b))
                return false;
            if (b)
                break;
            if (++zeros > 31)
                return false;
        }
        unsigned rest = 0;
        return bits(zeros, &rest);
    }

    bool skip(int n)
    {
        unsigned v = 0;
        return bits(n, &v);
    }

private:
    std::vector<uint8_t> data;
    std::size_t at = 0;
};

// The payload of the unit starting at data (after its start code), up to the next start code or
// kLongestSet bytes, without its two-byte header and emulation prevention bytes.
std::vector<uint8_t> payload(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (std::size_t i = 2; i < size && out.size() < kLongestSet; ++i) {
        const uint8_t b = data[i];
        if (zeros >= 2 && b <= 1)
            break; // the next start code
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// The entropy coding sync flag of a picture parameter set; false when the set cannot be read.
bool wavefronts_flag(Bits b, bool* flag)
{
    unsigned cu_qp_delta = 0;
    if (!b.golomb() || !b.golomb() // pps and sps ids
        || !b.skip(1 + 1 + 3 + 1 + 1) // dependent slices, output flag, extra header bits, sign hiding, cabac init
        || !b.golomb() || !b.golomb() || !b.golomb() // reference counts, init qp
        || !b.skip(1 + 1) || !b.bit(&cu_qp_delta)) // constrained intra, transform skip
        return false;
    if (cu_qp_delta && !b.golomb())
        return false;
    // Chroma offsets; chroma offsets present, weighted pred and bipred, transquant bypass, tiles.
    unsigned sync = 0;
    if (!b.golomb() || !b.golomb() || !b.skip(1 + 1 + 1 + 1 + 1) || !b.bit(&sync))
        return false;
    *flag = sync != 0;
    return true;
}

} // namespace

HevcWavefronts::Coding HevcWavefronts::of_packet(const uint8_t* data, std::size_t size)
{
    Coding found = Coding::Unknown;
    if (!data)
        return found;
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t* unit = data + i + 3;
        const std::size_t left = size - i - 3;
        if (left < 2)
            break;
        const int type = (unit[0] >> 1) & 0x3f;
        const int layer = ((unit[0] & 1) << 5) | (unit[1] >> 3);
        // Parameter sets come before the picture's slices.
        if (type < 32)
            break;
        if (type != kPictureParameterSet || layer != 0)
            continue;
        bool sync = false;
        if (!wavefronts_flag(Bits(payload(unit, left)), &sync))
            continue;
        if (sync)
            return Coding::Wavefronts;
        found = Coding::Plain;
    }
    return found;
}
