"""Audio files for the cross-build comparison: input files (WAV and AIFF)
written from sample values, and the format and sample bytes of the WAV files
the hosts write."""
import array
import math
import struct
import sys

assert sys.byteorder == "little", "sample bytes are packed in the machine's order"

# Encodings of the input files: container, sample bits, float or PCM, and for
# WAV whether the format chunk is the extensible one.
ENCODINGS = {
    "pcm16": ("wav", 16, False, False),
    "pcm24": ("wav", 24, False, False),
    "pcm24x": ("wav", 24, False, True),
    "float": ("wav", 32, True, False),
    "aiff16": ("aiff", 16, False, False),
    "aiff24": ("aiff", 24, False, False),
}
_PCM_GUID = bytes.fromhex("0100000000001000800000aa00389b71")
_FLOAT_GUID = bytes.fromhex("0300000000001000800000aa00389b71")


def suffix(encoding):
    return ".aif" if ENCODINGS[encoding][0] == "aiff" else ".wav"


def _encode(channels, bits, is_float):
    """Interleaved little-endian sample bytes of equally long channels of
    floats; PCM rounds half to even and clips at full scale (1.0)."""
    interleaved = channels[0] if len(channels) == 1 else [v for frame in zip(*channels) for v in frame]
    if is_float:
        return array.array("f", interleaved).tobytes()
    top = 1 << (bits - 1)
    below_top = (top - 0.5) / top  # from here on a value rounds to full scale or past it
    whole = [round(v * top) if -1.0 <= v < below_top else (top - 1 if v > 0 else -top) for v in interleaved]
    raw = array.array("h" if bits == 16 else "i", whole).tobytes()
    if bits == 16:
        return raw
    packed = bytearray(len(whole) * 3)  # the low three bytes of each 32-bit value
    for byte in range(3):
        packed[byte::3] = raw[byte::4]
    return bytes(packed)


def _big_endian(data, width):
    swapped = bytearray(len(data))
    for byte in range(width):
        swapped[byte::width] = data[width - 1 - byte::width]
    return bytes(swapped)


def _extended(rate):
    """A whole sample rate as the 80-bit extended float of an AIFF header."""
    exponent = int(math.log2(rate))
    return struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))


def write(path, channels, frames, rate, encoding):
    """A file of `frames` frames: the given stretch of each channel, repeated."""
    container, bits, is_float, extensible = ENCODINGS[encoding]
    count = len(channels)
    align = count * bits // 8
    stretch = _encode(channels, bits, is_float)
    data = (stretch * -(-frames * align // len(stretch)))[:frames * align]
    if container == "aiff":
        comm = struct.pack(">hIh", count, frames, bits) + _extended(rate)
        ssnd = struct.pack(">II", 0, 0) + _big_endian(data, bits // 8)
        body = b"AIFF" + _be_chunk(b"COMM", comm) + _be_chunk(b"SSND", ssnd)
        riff = _be_chunk(b"FORM", body)
    else:
        fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 3 if is_float else 1, count, rate, rate * align,
                          align, bits)
        if extensible:
            fmt += struct.pack("<HHI", 22, bits, (1 << count) - 1) + _PCM_GUID
        elif is_float:
            fmt += struct.pack("<H", 0)  # no extra format bytes
        riff = _le_chunk(b"RIFF", b"WAVE" + _le_chunk(b"fmt ", fmt) + _le_chunk(b"data", data))
    with open(path, "wb") as f:
        f.write(riff)


def _le_chunk(ident, body):
    return ident + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def _be_chunk(ident, body):
    return ident + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


class Contents:
    """What a written WAV file says about its samples: the fields of its
    format chunk and the bytes of its data chunk. Other chunks (libsndfile's
    float peak chunk carries a time stamp) are left out."""

    def __init__(self, path):
        with open(path, "rb") as f:
            raw = f.read()
        if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
            raise ValueError(f"{path}: not a RIFF WAVE file")
        self.format = None
        self.data = None
        at = 12
        while at + 8 <= len(raw):
            ident, size = raw[at:at + 4], struct.unpack_from("<I", raw, at + 4)[0]
            body = raw[at + 8:at + 8 + size]
            if ident == b"fmt ":
                self.format = struct.unpack_from("<HHIIHH", body)
                if self.format[0] == 0xFFFE and len(body) >= 40:
                    self.format = self.format + (body[24:40],)
            elif ident == b"data":
                self.data = body
            at += 8 + size + (size & 1)
        if self.format is None or self.data is None:
            raise ValueError(f"{path}: no format or data chunk")

    @property
    def channels(self):
        return self.format[1]

    @property
    def frame_bytes(self):
        return self.format[4]

    def frames(self):
        return len(self.data) // self.frame_bytes

    def sample(self, frame, channel):
        """(value, raw bytes as hex, most significant first) of one sample."""
        width = self.frame_bytes // self.channels
        at = frame * self.frame_bytes + channel * width
        raw = self.data[at:at + width]
        if len(raw) < width:
            return None, "-"
        tag = self.format[0]
        is_float = tag == 3 or (tag == 0xFFFE and self.format[-1] == _FLOAT_GUID)
        if is_float:
            value = struct.unpack("<f" if width == 4 else "<d", raw)[0]
        else:
            value = int.from_bytes(raw, "little", signed=True) / float(1 << (8 * width - 1))
        return value, raw[::-1].hex()
