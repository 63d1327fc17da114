"""Input files of a scenario, described by their signals and written only
when the scenario runs, and the text form of the numbers given to qvhost."""
import math
import random

import audio_files

RATES = [22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000]


def number(value, digits=4):
    """Decimal text of `digits` significant digits; an exponent only for
    values too small to show that way."""
    if value == 0.0:
        return "0"
    if abs(value) < 1e-4:
        return f"{value:.{digits - 1}e}"
    decimals = max(0, digits - 1 - math.floor(math.log10(abs(value))))
    text = f"{value:.{decimals}f}"
    return text.rstrip("0").rstrip(".") if "." in text else text


# Longer files repeat their first this many frames (a prime, so the repeats
# fall across every block and window length); writing stays quick.
STRETCH_FRAMES = 8191


class InputFile:
    """An audio file both hosts read; its channels are signal descriptions
    turned into samples only when the file is written."""

    def __init__(self, name, signals, rate, frames, encoding):
        self.name, self.signals, self.rate, self.frames, self.encoding = name, signals, rate, frames, encoding

    def write(self, path):
        stretch = min(self.frames, STRETCH_FRAMES)
        channels = [render_signal(s, self.rate, stretch) for s in self.signals]
        audio_files.write(path, channels, self.frames, self.rate, self.encoding)


def render_signal(signal, rate, frames):
    """Sample values (1.0 = 10 V) of one described channel."""
    shape, *p = signal
    if shape == "noise":
        amp, seed = p
        r = random.Random(seed)
        return [amp * (2.0 * r.random() - 1.0) for _ in range(frames)]
    if shape == "sine":
        hz, amp, offset = p
        return [offset + amp * math.sin(2.0 * math.pi * hz * i / rate) for i in range(frames)]
    if shape == "steps":
        lo, hi, hold, seed = p
        r = random.Random(seed)
        out, value = [], lo
        for i in range(frames):
            if i % hold == 0:
                value = r.uniform(lo, hi)
            out.append(value)
        return out
    if shape == "gate":
        period, width, amp = p
        return [amp if i % period < width else 0.0 for i in range(frames)]
    if shape == "bursts":
        amp, length, seed = p
        r = random.Random(seed)
        return [amp * (2.0 * r.random() - 1.0) if (i // length) % 3 == 0 else 0.0 for i in range(frames)]
    if shape == "edges":
        # Full scale, beyond it, halfway between two 16-bit or two 24-bit
        # steps (where rounding decides) and values far below one step.
        seed, = p
        r = random.Random(seed)
        picks = [1.0, -1.0, 1.5, -1.25, 0.99999, -0.99999, 1e-30, -3e-39, 0.0, -0.0]
        out = []
        for _ in range(frames):
            k = r.random()
            if k < 0.3:
                out.append(r.choice(picks))
            elif k < 0.6:
                out.append((r.randint(-32768, 32767) + 0.5) / 32768.0)
            elif k < 0.9:
                out.append((r.randint(-8388608, 8388607) + 0.5) / 8388608.0)
            else:
                out.append(r.uniform(-1.0, 1.0))
        return out
    raise ValueError(f"unknown signal {shape}")
