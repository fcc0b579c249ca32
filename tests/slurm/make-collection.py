#!/usr/bin/env python3
"""A small collection for the job-array check: 12 WAV files (rates from 16 to 96 kHz, mono and
stereo, 16 and 24 bits, one cut short in transfer), and two manifests over them that differ only
in where the outputs go: cluster.csv into out/, local.csv into local/.
Usage: make-collection.py FOLDER"""
import random
import struct
import sys
from pathlib import Path

# name, rate, channels, bits, seconds, output extension, learn, set
FILES = [
    ("a/take01.wav", 48000, 2, 24, 2.0, "wav", "0:0.5", ""),
    ("a/take02.wav", 44100, 1, 16, 1.5, "flac", "", "outputGain=-3"),
    ("a/take 03.wav", 96000, 2, 24, 1.0, "wav", "0:0.4", ""),
    ("a/take04.wav", 22050, 1, 16, 2.5, "aiff", "0:1", "eq2En=1"),
    ("b/side1.wav", 32000, 2, 16, 2.0, "wav", "", ""),
    ("b/side2.wav", 16000, 1, 16, 3.0, "wav", "0:0.8", ""),
    ("b/deep/reel1.wav", 88200, 2, 24, 1.0, "flac", "", ""),
    ("b/deep/reel2.wav", 44100, 2, 16, 1.5, "wav", "0:0.5", "outputGain=-6;eq1En=1"),
    ("c/cut-in-transfer.wav", 48000, 2, 16, 2.0, "wav", "", ""),  # truncated below
    ("c/mono48.wav", 48000, 1, 24, 2.0, "wav", "0:0.5", ""),
    ("c/stereo24k.wav", 24000, 2, 16, 2.0, "aiff", "", ""),
    ("c/last.wav", 44100, 1, 16, 1.0, "wav", "0:0.3", ""),
]
CORRUPT = "c/cut-in-transfer.wav"


def samples(rng, rate, channels, seconds):
    """Hiss, a hum and a tone that starts after the first third: something to learn and keep."""
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        for c in range(channels):
            v = rng.gauss(0.0, 0.03) + 0.05 * ((i * 50 * (c + 1) // rate) % 2 - 0.5)
            if t > seconds / 3:
                v += 0.3 * ((i * 440 // rate) % 2 - 0.5) * (1.0 if c == 0 else 0.7)
            out.append(max(-1.0, min(1.0, v)))
    return out


def wav_bytes(values, rate, channels, bits):
    scale = (1 << (bits - 1)) - 1
    if bits == 16:
        data = struct.pack("<%dh" % len(values), *(int(round(v * scale)) for v in values))
    else:
        data = b"".join(struct.pack("<i", int(round(v * scale)))[:3] for v in values)
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE"
            + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def main():
    root = Path(sys.argv[1])
    rng = random.Random(27)
    rows = {"cluster": [], "local": []}
    for name, rate, channels, bits, seconds, ext, learn, settings in FILES:
        path = root / "in" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        data = wav_bytes(samples(rng, rate, channels, seconds), rate, channels, bits)
        if name == CORRUPT:
            data = data[: len(data) // 3]  # the header still promises the whole file
        path.write_bytes(data)
        out_name = name.rsplit(".", 1)[0] + "." + ext
        for kind, folder in (("cluster", "out"), ("local", "local")):
            fields = ["in/" + name, folder + "/" + out_name, learn, settings]
            rows[kind].append(",".join('"%s"' % f if " " in f else f for f in fields))
    for kind, lines in rows.items():
        (root / (kind + ".csv")).write_text("input,output,learn,set\r\n" + "\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
