#!/usr/bin/env python3
"""Writes the playback fuzz target's seeds that are cut from the export generator's recordings.

  scripts/make-playback-seeds.py [--generator PATH] [--out DIR] [--hevc-au FILE] [NAME...]

Each seed (see fuzz/fuzz_playback.cpp) is a seek table and its data file: 25 frames of a small
picture at 5 frames a second with a key frame every second, the encoders' information SEI taken
out, and its damaged variants; a few more recordings reach what these do not (codec changes,
another stream's frames, a size that is not a number, a long run of frames without a picture).
NAMEs (the seed names without ".bin") limit what is written. With
--hevc-au, a damaged H.265 access unit (Annex B, 96x64, wavefronts) is framed as a recording's key
frame too. The generator is build/dev/tools/zr-make-export unless --generator says otherwise;
recipes whose generator options it lacks (--bframes) are left out with a note.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, generator arguments. 64x36 at a few kbit/s keeps 25 frames within a few KB.
SMALL = ["--size", "64x36", "--fps", "5", "--file-seconds", "5"]
RECORDINGS = [
    ("h264", ["--codec", "h264", "--bitrate", "8"] + SMALL),
    ("h264_bframes", ["--codec", "h264", "--bitrate", "8", "--bframes", "2"] + SMALL),
    ("h265", ["--codec", "h265", "--bitrate", "4"] + SMALL),
    # x265 codes wavefronts only with two columns of coding tree blocks or more.
    ("h265_wpp", ["--codec", "h265", "--wpp", "--bitrate", "4", "--size", "96x72", "--fps", "5", "--file-seconds", "5"]),
    ("h265_bframes", ["--codec", "h265", "--bitrate", "4", "--bframes", "2"] + SMALL),
]
# Groups that hold frames of another stream between their own: the second stream is named
# "video10", which the reader's filter for "video1" keeps.
TWO_STREAMS = ["--codec", "h265", "--bitrate", "4", "--streams", "2", "--size", "64x64", "--fps", "5",
               "--file-seconds", "3"]
# Groups of ten frames.
H264_10FPS = ["--codec", "h264", "--bitrate", "8", "--size", "64x36", "--fps", "10", "--file-seconds", "3"]
# Readable groups around the damaged access unit, at its size and in wavefronts as it is.
AU_GROUPS = ["--codec", "h265", "--wpp", "--bitrate", "4", "--size", "96x64", "--fps", "5", "--file-seconds", "3"]


def nal_units(packet):
    """(start, payload, end) of every NAL unit of an Annex B packet; start includes the start code."""
    starts = []
    i = 0
    while True:
        j = packet.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append((j - 1 if j > 0 and packet[j - 1] == 0 else j, j + 3))
        i = j + 3
    return [(s, p, starts[k + 1][0] if k + 1 < len(starts) else len(packet)) for k, (s, p) in enumerate(starts)]


def nal_type(packet, payload, hevc):
    if payload >= len(packet):
        return -1
    return (packet[payload] >> 1) & 63 if hevc else packet[payload] & 31


def without_sei(packet, hevc):
    sei = (39, 40) if hevc else (6,)
    units = nal_units(packet)
    if not units:
        return packet
    out = bytearray(packet[: units[0][0]])
    for s, p, e in units:
        if nal_type(packet, p, hevc) not in sei:
            out += packet[s:e]
    return bytes(out)


class Recording:
    """Seek table lines (their text without the size) and packets, in file order."""

    def __init__(self, lines, packets, hevc):
        self.heads = [l.rsplit(":", 1)[0] for l in lines]
        self.sizes = [len(p) for p in packets]
        self.packets = [bytes(p) for p in packets]
        self.hevc = hevc

    def copy(self):
        r = Recording([], [], self.hevc)
        r.heads, r.sizes, r.packets = list(self.heads), list(self.sizes), list(self.packets)
        return r

    def keys(self):
        return [i for i, h in enumerate(self.heads) if h.split(":")[-1] == "1"]

    def middle_group(self):
        """First and last frame of the key frame group in the middle of the recording."""
        k = self.keys()
        g = len(k) // 2
        return k[g], (k[g + 1] if g + 1 < len(k) else len(self.heads)) - 1

    def seed(self):
        table = "".join("%s:%s\n" % (h, s) for h, s in zip(self.heads, self.sizes)).encode()
        if len(table) > 0xFFFF:
            raise ValueError("seek table too long for the seed's length field")
        return len(table).to_bytes(2, "big") + table + b"".join(self.packets)


def generate(generator, args, work):
    out = tempfile.mkdtemp(dir=work)
    result = subprocess.run([generator, "--out", out, "--seed", "1", "--jobs", "1", "--json"] + args,
                            check=True, capture_output=True, text=True)
    rec = json.loads(result.stdout)["cameras"][0]["recordings"][0]
    with open(rec["seek"], "rb") as f:
        lines = [l for l in f.read().decode().split("\n") if l]
    with open(rec["video"], "rb") as f:
        data = f.read()
    hevc = rec["codec"] == "h265"
    packets, offset = [], 0
    for l in lines:
        size = int(l.rsplit(":", 1)[1])
        packets.append(without_sei(data[offset : offset + size], hevc))
        offset += size
    return Recording(lines, packets, hevc)


# Damage, each to the key frame group in the middle of the recording (where the target's play at
# rate 1 and its steps back go), but for the table line past the end.
def zeroed_group(r):
    first, last = r.middle_group()
    for i in range(first, last + 1):
        r.packets[i] = bytes(len(r.packets[i]))
    return r


def cut_packet(r):
    # The key frame's slice loses its second half; the table lists the shorter packet.
    k, _ = r.middle_group()
    r.packets[k] = r.packets[k][: len(r.packets[k]) // 2 + 16]
    r.sizes[k] = len(r.packets[k])
    return r


def past_end(r):
    # The last line's size runs past the end of the data file.
    r.sizes[-1] += 4096
    return r


class Bits:
    """Reads the bits of an RBSP, and writes them again with some values changed."""

    def __init__(self, rbsp):
        self.data, self.pos, self.out = rbsp, 0, []

    def bit(self):
        v = (self.data[self.pos // 8] >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return v

    def u(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bit()
        self.put(v, n)
        return v

    def ue(self, change=None):
        """An Exp-Golomb value, written again as change(value) when change is given."""
        zeros = 0
        while not self.bit():
            zeros += 1
        v = (1 << zeros) - 1
        for i in range(zeros):
            v += self.bit() << (zeros - 1 - i)
        w = v if change is None else change(v)
        n = (w + 1).bit_length()
        self.put(0, n - 1)
        self.put(w + 1, n)
        return v

    def put(self, v, n):
        self.out += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def rest(self):
        """The bits up to the stop bit copied, aligned again, as bytes."""
        total = len(self.data) * 8
        while total > self.pos and not (self.data[(total - 1) // 8] >> (7 - (total - 1) % 8)) & 1:
            total -= 1
        while self.pos < total:
            self.put(self.bit(), 1)
        self.out += [0] * (-len(self.out) % 8)
        return bytes(int("".join(map(str, self.out[i : i + 8])), 2) for i in range(0, len(self.out), 8))


def unescape(nal):
    return nal.replace(b"\x00\x00\x03", b"\x00\x00")


def escape(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def half_width_sps(nal, hevc):
    """The sequence parameter set (NAL header included, no start code) with half its picture width."""
    b = Bits(unescape(nal))
    if hevc:
        b.u(16)  # NAL header
        b.u(4)
        if b.u(3) != 0:
            raise ValueError("sub-layers in the sequence parameter set")
        b.u(1)
        b.u(96)  # profile, tier and level
        b.ue()
        if b.ue() == 3:
            b.u(1)
        b.ue(change=lambda width: max(width // 2 // 8 * 8, 8))
    else:
        b.u(8)  # NAL header
        profile = b.u(8)
        b.u(16)
        b.ue()
        if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135):
            if b.ue() == 3:
                b.u(1)
            b.ue()
            b.ue()
            b.u(1)
            if b.u(1):
                raise ValueError("scaling matrices in the sequence parameter set")
        b.ue()
        poc = b.ue()
        if poc == 0:
            b.ue()
        elif poc == 1:
            raise ValueError("picture order count type 1 in the sequence parameter set")
        b.ue()
        b.u(1)
        b.ue(change=lambda mbs_minus1: (mbs_minus1 + 1) // 2 - 1)
    return escape(b.rest())


def bad_parameter_set(r):
    # The key frame's sequence parameter set says half the picture width its slices are coded for.
    k, _ = r.middle_group()
    p = r.packets[k]
    for s, payload, e in nal_units(p):
        if nal_type(p, payload, r.hevc) == (33 if r.hevc else 7):
            r.packets[k] = p[:payload] + half_width_sps(p[payload:e], r.hevc) + p[e:]
            r.sizes[k] = len(r.packets[k])
            return r
    raise ValueError("no sequence parameter set in the key frame")


def size_not_a_number(r):
    # The size of the frame after the key frame reads "12a" (no size): the frames after it are
    # read from where its bytes begin, each packet cut out of the one before and the next.
    k, _ = r.middle_group()
    r.sizes[k + 1] = "12a"
    return r


def zeroed_after_key_frame(r):
    # The last group's frames after its key frame are zeros: more packets without a picture than
    # a decoder in frame threads is given before it is drained.
    k = r.keys()[-1]
    for i in range(k + 1, len(r.packets)):
        r.packets[i] = bytes(len(r.packets[i]))
    return r


def alternate(a, b):
    """The groups of a and b (same frames and times, other codecs) taken in turn, a's first."""
    r = a.copy()
    keys = a.keys() + [len(a.heads)]
    for g in range(1, len(keys) - 1, 2):
        for i in range(keys[g], keys[g + 1]):
            r.heads[i], r.sizes[i], r.packets[i] = b.heads[i], b.sizes[i], b.packets[i]
    return r


DAMAGES = [("zeroed_group", zeroed_group), ("cut_packet", cut_packet), ("past_end", past_end),
           ("bad_parameter_set", bad_parameter_set)]


def generator_has(generator, option):
    result = subprocess.run([generator, "--help"], capture_output=True, text=True)
    return option in result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--generator", default=os.path.join(ROOT, "build/dev/tools/zr-make-export"))
    parser.add_argument("--out", default=os.path.join(ROOT, "fuzz/corpus/playback"))
    parser.add_argument("--hevc-au", help="damaged H.265 access unit to frame as a key frame")
    parser.add_argument("names", nargs="*")
    a = parser.parse_args()

    seeds = {}
    with tempfile.TemporaryDirectory() as work:
        made = {}
        for name, args in RECORDINGS:
            if "--bframes" in args and not generator_has(a.generator, "--bframes"):
                print("left out %s: the generator has no --bframes" % name, file=sys.stderr)
                continue
            r = made[name] = generate(a.generator, args, work)
            seeds["gen_%s_25" % name] = r.seed()
            for damage, apply in DAMAGES:
                seeds["gen_%s_25_%s" % (name, damage)] = apply(r.copy()).seed()
        # Play crossing from one codec to the other at a key frame, both ways.
        seeds["gen_codec_alternate_h264_first"] = alternate(made["h264"], made["h265"]).seed()
        seeds["gen_codec_alternate_h265_first"] = alternate(made["h265"], made["h264"]).seed()
        seeds["gen_h265_25_size_not_a_number"] = size_not_a_number(made["h265"].copy()).seed()
        r = generate(a.generator, TWO_STREAMS, work)
        r.heads = [h.replace(":video2:", ":video10:") for h in r.heads]
        seeds["gen_h265_two_streams_groups"] = r.seed()
        seeds["gen_h264_10fps_zeroed_after_key_frame"] = zeroed_after_key_frame(
            generate(a.generator, H264_10FPS, work)).seed()
        if a.hevc_au:
            with open(a.hevc_au, "rb") as f:
                au = f.read()
            groups = generate(a.generator, AU_GROUPS, work)
            line = "20250314080000000:video1:frame/h265:96x64:1"
            alone = Recording([line + ":0"], [au], True)
            seeds["finding_h265_slices_key_frame"] = alone.seed()
            # The access unit as the first group (one frame), then the readable groups.
            first = groups.keys()[1]
            r = groups.copy()
            r.heads = [line] + r.heads[first:]
            r.sizes = [len(au)] + r.sizes[first:]
            r.packets = [au] + r.packets[first:]
            seeds["finding_h265_slices_key_frame_then_groups"] = r.seed()
            # A readable group, the access unit as the key frame of the next, readable groups after.
            r = groups.copy()
            k = r.keys()[1]
            r.packets[k] = au
            r.sizes[k] = len(au)
            seeds["finding_h265_slices_key_frame_between_groups"] = r.seed()

    os.makedirs(a.out, exist_ok=True)
    for name, data in sorted(seeds.items()):
        if a.names and name not in a.names:
            continue
        with open(os.path.join(a.out, name + ".bin"), "wb") as f:
            f.write(data)
        print("%-58s %6d bytes" % (name + ".bin", len(data)))


if __name__ == "__main__":
    main()
