"""Short-time objective intelligibility (STOI), in numpy alone.

The published measure: both signals at 10 kHz; frames of 256 samples (Hann, half overlap) where
the clean signal lies within 40 dB of its loudest frame; 15 third-octave bands from 150 Hz; in
every band, segments of 30 frames (384 ms) of the clean envelope against the processed one,
scaled to the clean segment's energy and clipped at 15 dB above it; the mean of their correlation
coefficients. 1 is the clean signal itself; speech in heavy noise scores about 0.5.

The resampling is done in the frequency domain (an ideal low-pass), so figures may differ from
other implementations in the third decimal; compare methods scored here with each other.

    python3 bench/stoi.py    # checks the measure on signals whose order is known
"""
import numpy as np

FS = 10000
FRAME = 256
NFFT = 512
BANDS = 15
LOWEST_CENTRE = 150.0
SEGMENT = 30
CLIP_DB = -15.0          # the processed envelope may exceed the clean one by 15 dB
DYNAMIC_RANGE = 40.0     # frames quieter than the loudest clean frame by more are left out


def smooth_length(n, step):
    """The least multiple of `step` at or above n whose other factors are 2, 3 and 5 only: an FFT
    of a length with a large prime factor takes many times as long."""
    best = None
    m = 1
    while m * step < 2 * n + step:
        k = m
        for p in (2, 3, 5):
            while k % p == 0:
                k //= p
        if k == 1 and m * step >= n:
            best = m * step if best is None else min(best, m * step)
        m += 1
    return best


def resample(x, rate):
    """To FS by zero-padding or cutting the spectrum of the whole signal. The signal is first
    padded with silence to a length the FFT takes quickly and whose rate change is exact; the
    padding is cut off again."""
    if rate == FS:
        return np.asarray(x, dtype=np.float64)
    n_out = int(round(len(x) * FS / rate))
    step = rate // np.gcd(int(rate), FS)
    padded = np.zeros(smooth_length(len(x), step))
    padded[: len(x)] = x
    n_padded = len(padded) * FS // rate
    spectrum = np.fft.rfft(padded)
    keep = n_padded // 2 + 1
    resized = np.zeros(keep, dtype=complex)
    resized[: min(keep, len(spectrum))] = spectrum[:keep]
    return (np.fft.irfft(resized, n_padded) * (n_padded / len(padded)))[:n_out]


def third_octave_matrix():
    """Which FFT bins (of NFFT at FS) each band sums."""
    freqs = np.linspace(0, FS, NFFT + 1)[: NFFT // 2 + 1]
    k = np.arange(BANDS)
    centres = LOWEST_CENTRE * 2.0 ** (k / 3.0)
    lows = LOWEST_CENTRE * 2.0 ** ((2 * k - 1) / 6.0)
    highs = LOWEST_CENTRE * 2.0 ** ((2 * k + 1) / 6.0)
    matrix = np.zeros((BANDS, len(freqs)))
    for i in range(BANDS):
        lo = int(np.argmin((freqs - lows[i]) ** 2))
        hi = int(np.argmin((freqs - highs[i]) ** 2))
        matrix[i, lo:hi] = 1.0
    return matrix, centres


def window():
    return np.hanning(FRAME + 2)[1:-1]


def drop_silent_frames(clean, processed):
    """Overlap-adds only the frames where the clean signal is within DYNAMIC_RANGE of its peak."""
    hop = FRAME // 2
    w = window()
    starts = np.arange(0, len(clean) - FRAME + 1, hop)
    c = np.stack([clean[s:s + FRAME] * w for s in starts])
    p = np.stack([processed[s:s + FRAME] * w for s in starts])
    energy = 20 * np.log10(np.linalg.norm(c, axis=1) + np.finfo(float).eps)
    keep = energy > energy.max() - DYNAMIC_RANGE
    c, p = c[keep], p[keep]
    n = (len(c) - 1) * hop + FRAME if len(c) else 0
    out_c, out_p = np.zeros(n), np.zeros(n)
    for i in range(len(c)):
        out_c[i * hop: i * hop + FRAME] += c[i]
        out_p[i * hop: i * hop + FRAME] += p[i]
    return out_c, out_p


def band_envelopes(x, matrix):
    hop = FRAME // 2
    w = window()
    starts = np.arange(0, len(x) - FRAME + 1, hop)
    frames = np.stack([x[s:s + FRAME] * w for s in starts])
    power = np.abs(np.fft.rfft(frames, NFFT, axis=1)) ** 2
    return np.sqrt(power @ matrix.T).T   # bands x frames


def stoi(clean, processed, rate):
    """STOI of `processed` against `clean`, both at `rate`, of the same length and aligned."""
    n = min(len(clean), len(processed))
    clean, processed = resample(clean[:n], rate), resample(processed[:n], rate)
    clean, processed = drop_silent_frames(clean, processed)
    matrix, _ = third_octave_matrix()
    x, y = band_envelopes(clean, matrix), band_envelopes(processed, matrix)
    frames = x.shape[1]
    if frames < SEGMENT:
        raise ValueError("STOI needs at least 30 frames (384 ms) of clean signal above its floor")

    clip = 10 ** (-CLIP_DB / 20)
    scores = []
    for end in range(SEGMENT, frames + 1):
        xs, ys = x[:, end - SEGMENT:end], y[:, end - SEGMENT:end]
        scale = np.linalg.norm(xs, axis=1, keepdims=True) / (np.linalg.norm(ys, axis=1, keepdims=True) + np.finfo(float).eps)
        yc = np.minimum(ys * scale, xs * (1 + clip))
        xs = xs - xs.mean(axis=1, keepdims=True)
        yc = yc - yc.mean(axis=1, keepdims=True)
        corr = (xs * yc).sum(axis=1) / (np.linalg.norm(xs, axis=1) * np.linalg.norm(yc, axis=1) + np.finfo(float).eps)
        scores.append(corr)
    return float(np.mean(scores))


def _self_check():
    rng = np.random.default_rng(3)
    rate = 48000
    t = np.arange(4 * rate) / rate
    # Speech-like: a buzz whose loudness moves at syllable rate, with pauses.
    syllables = np.clip(np.sin(2 * np.pi * 3.0 * t), 0, None) ** 2
    source = np.sign(np.sin(2 * np.pi * 140 * t)) * 0.3 + 0.1 * rng.standard_normal(len(t))
    clean = source * syllables
    noise = rng.standard_normal(len(t))
    level = np.sqrt(np.mean(clean ** 2))
    checks = [("the clean signal itself", stoi(clean, clean, rate), lambda s: s > 0.999)]
    previous = 1.0
    for snr in (10, 0, -10):
        noisy = clean + noise * level * 10 ** (-snr / 20)
        s = stoi(clean, noisy, rate)
        checks.append((f"white noise at {snr} dB", s, lambda s, p=previous: s < p))
        previous = s
    checks.append(("a scaled copy", stoi(clean, 0.1 * clean, rate), lambda s: s > 0.999))
    failed = False
    for name, value, ok in checks:
        good = ok(value)
        failed |= not good
        print(f"{'ok  ' if good else 'FAIL'} {name}: {value:.3f}")
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    _self_check()
