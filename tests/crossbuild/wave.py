"""WAV files for the cross-build comparison: input files written from sample
values, and the format and sample bytes of the files the hosts write."""
import array
import struct
import sys

assert sys.byteorder == "little", "sample bytes are packed in the machine's order"

# Encodings of the input files: (format tag, bits, extensible header).
ENCODINGS = {
    "pcm16": (1, 16, False),
    "pcm24": (1, 24, False),
    "pcm24x": (0xFFFE, 24, True),
    "float": (3, 32, False),
}
_PCM_GUID = bytes.fromhex("0100000000001000800000aa00389b71")
_FLOAT_GUID = bytes.fromhex("0300000000001000800000aa00389b71")


def _encode(channels, encoding):
    """Interleaved little-endian sample bytes of equally long channels of
    floats; PCM rounds half to even and clips at full scale (1.0)."""
    tag, bits, _ = ENCODINGS[encoding]
    interleaved = channels[0] if len(channels) == 1 else [v for frame in zip(*channels) for v in frame]
    if tag == 3:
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


def write(path, channels, frames, rate, encoding):
    """A file of `frames` frames: the given stretch of each channel, repeated."""
    tag, bits, extensible = ENCODINGS[encoding]
    count = len(channels)
    align = count * bits // 8
    fmt = struct.pack("<HHIIHH", tag, count, rate, rate * align, align, bits)
    if extensible:
        fmt += struct.pack("<HHI", 22, bits, (1 << count) - 1) + _PCM_GUID
    stretch = _encode(channels, encoding)
    data = (stretch * -(-frames * align // len(stretch)))[:frames * align]
    pad = b"\0" if len(data) % 2 else b""
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data + pad
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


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
    def is_float(self):
        tag = self.format[0]
        return tag == 3 or (tag == 0xFFFE and self.format[-1] == _FLOAT_GUID)

    def frames(self):
        return len(self.data) // self.format[4]

    def sample(self, frame, channel):
        """(value, raw bits as hex) of one 32-bit float sample."""
        at = (frame * self.channels + channel) * 4
        raw = self.data[at:at + 4]
        if len(raw) < 4:
            return None, "-"
        return struct.unpack("<f", raw)[0], raw[::-1].hex()
