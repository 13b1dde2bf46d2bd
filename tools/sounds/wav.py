"""WAV files for the game's sounds: 16-bit PCM for effects, 4-bit IMA ADPCM for music (a quarter of
the size, decoded by the game's loader through libsndfile), and the sampler loop that marks a clip's
intro. Reading gives the samples back as floats for the loudness table.
"""
import struct
import wave

RATE = 22050
ADPCM_BLOCK = 512  # bytes per block, one channel
SAMPLES_PER_BLOCK = (ADPCM_BLOCK - 4) * 2 + 1  # 1017: the header's sample, then two per byte

_STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
          88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
          658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
          3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289,
          16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767]
_INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def to_pcm16(buf):
    return [max(-32767, min(32767, int(round(v * 32767)))) for v in buf]


def _step(code, predictor, index):
    """Decodes one 4-bit code: the new predictor and step index."""
    step = _STEPS[index]
    diff = step >> 3
    if code & 4:
        diff += step
    if code & 2:
        diff += step >> 1
    if code & 1:
        diff += step >> 2
    predictor = max(-32768, min(32767, predictor - diff if code & 8 else predictor + diff))
    return predictor, max(0, min(88, index + _INDEX[code & 7]))


def _encode_block(samples, index):
    """One block: the first sample exactly, the rest as codes chosen against the decoder's own state."""
    predictor = samples[0]
    out = bytearray(struct.pack("<hBB", predictor, index, 0))
    codes = []
    for s in samples[1:]:
        step = _STEPS[index]
        diff = s - predictor
        code = 8 if diff < 0 else 0
        diff = abs(diff)
        if diff >= step:
            code |= 4
            diff -= step
        if diff >= step >> 1:
            code |= 2
            diff -= step >> 1
        if diff >= step >> 2:
            code |= 1
        predictor, index = _step(code, predictor, index)
        codes.append(code)
    codes += [0] * (2 * (ADPCM_BLOCK - 4) - len(codes))
    out += bytes(codes[i] | (codes[i + 1] << 4) for i in range(0, len(codes), 2))
    return out, index


def _encode(pcm, index):
    data = bytearray()
    for b in range(0, len(pcm), SAMPLES_PER_BLOCK):
        block, index = _encode_block(pcm[b:b + SAMPLES_PER_BLOCK], index)
        data += block
    return data, index


def _smpl(loop_start, frames):
    """A sampler chunk with one forward loop from loop_start to the last frame."""
    body = struct.pack("<9I", 0, 0, round(1e9 / RATE), 60, 0, 0, 0, 1, 0)
    body += struct.pack("<6I", 0, 0, loop_start, frames - 1, 0, 0)
    return b"smpl" + struct.pack("<I", len(body)) + body


def write_pcm(path, buf):
    data = b"".join(struct.pack("<h", v) for v in to_pcm16(buf))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)
    return len(data)


def write_adpcm(path, buf, loop_start=None):
    """Mono IMA ADPCM; the clip must be whole blocks long so that a loop meets no padding."""
    pcm = to_pcm16(buf)
    if len(pcm) % SAMPLES_PER_BLOCK:
        raise ValueError(f"{path}: {len(pcm)} samples is not a whole number of {SAMPLES_PER_BLOCK}-sample blocks")
    # The first block starts from the step size the last one ends on: a loop comes back to the first
    # block in the middle of the music, where a step size adapting from its smallest would click.
    _, index = _encode(pcm, 0)
    data, _ = _encode(pcm, index)
    fmt = struct.pack("<HHIIHHHH", 0x11, 1, RATE, ADPCM_BLOCK * RATE // SAMPLES_PER_BLOCK, ADPCM_BLOCK, 4, 2,
                      SAMPLES_PER_BLOCK)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"fact" + struct.pack("<II", 4, len(pcm))
    if loop_start:
        chunks += _smpl(loop_start, len(pcm))
    chunks += b"data" + struct.pack("<I", len(data)) + bytes(data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)
    return len(data)


def read(path):
    """(samples as floats −1 … 1, sample rate, format name, loop start frame or None)."""
    raw = open(path, "rb").read()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", path
    at, fmt, data, loop = 12, None, None, None
    while at + 8 <= len(raw):
        cid, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        body = raw[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            data = body
        elif cid == b"smpl" and struct.unpack("<I", body[28:32])[0] > 0:
            loop = struct.unpack("<I", body[44:48])[0]
        at += 8 + size + (size & 1)
    tag, channels, rate, _, align, _ = fmt
    assert channels == 1, path
    if tag == 1:
        n = len(data) // 2
        return [v / 32768 for v in struct.unpack(f"<{n}h", data)], rate, "PCM 16-bit", loop
    assert tag == 0x11, path
    out = []
    for b in range(0, len(data), align):
        block = data[b:b + align]
        predictor, index = struct.unpack("<hB", block[:3])
        out.append(predictor)
        for byte in block[4:]:
            for code in (byte & 15, byte >> 4):
                predictor, index = _step(code, predictor, index)
                out.append(predictor)
    return [v / 32768 for v in out], rate, "IMA ADPCM 4-bit", loop
