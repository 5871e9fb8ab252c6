#!/usr/bin/env python3
"""Makes the application's own assets (standard library only):

  assets/logos/qv-wordmark.png     the "DA Vezuvedi" wordmark, drawn from stroked line letters
  assets/logos/qv-round-white.png  the white round logo (ring and "QV" monogram)
  sounds/notify.wav                the notification chime (two soft sine tones)

Run it from anywhere: python3 app/resources/make_assets.py. The outputs are committed beside it.
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def arc(cx, cy, r, a0, a1, steps=28):
    """Points of an arc from angle a0 to a1 (degrees, y pointing down)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# Letters as polylines in em units: cap height from y 0 to y 1, x-height from 0.28; (width, strokes).
LETTERS = {
    "D": (0.86, [[(0, 0), (0, 1)], [(0, 0), (0.36, 0)] + arc(0.36, 0.5, 0.5, -90, 90) + [(0, 1)]]),
    "A": (0.84, [[(0, 1), (0.42, 0), (0.84, 1)], [(0.17, 0.64), (0.67, 0.64)]]),
    " ": (0.34, []),
    "V": (0.84, [[(0, 0), (0.42, 1), (0.84, 0)]]),
    "e": (0.74, [[(0.02, 0.64), (0.74, 0.64)] + arc(0.38, 0.64, 0.36, 0, -318)]),
    "z": (0.62, [[(0, 0.28), (0.62, 0.28), (0, 1), (0.62, 1)]]),
    "u": (0.64, [[(0, 0.28), (0, 0.70)] + arc(0.32, 0.70, 0.32, 180, 0) + [(0.64, 0.28)], [(0.64, 0.28), (0.64, 1)]]),
    "v": (0.68, [[(0, 0.28), (0.34, 1), (0.68, 0.28)]]),
    "d": (0.76, [arc(0.38, 0.64, 0.36, 0, 360, 40), [(0.74, 0), (0.74, 1)]]),
    "i": (0.0, [[(0, 0.30), (0, 1)], [(0, 0.06), (0, 0.06)]]),
}


def segments_of(text, scale, ox, oy, gap):
    """Stroke segments (x0, y0, x1, y1, colour index) of text laid out from (ox, oy)."""
    segs = []
    x = ox
    for n, ch in enumerate(text):
        width, strokes = LETTERS[ch]
        colour = 0 if n < 2 else 1
        for poly in strokes:
            pts = [(x + px * scale, oy + py * scale) for px, py in poly]
            for a, b in zip(pts, pts[1:]):
                segs.append((a[0], a[1], b[0], b[1], colour))
        x += (width + gap) * scale
    return segs, x


def seg_distance(px, py, s):
    x0, y0, x1, y1 = s[:4]
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
    qx, qy = x0 + t * dx - px, y0 + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def render_strokes(width, height, segs, half_stroke, colours):
    rows = []
    for y in range(height):
        row = bytearray(width * 4)
        py = y + 0.5
        near = [s for s in segs if min(s[1], s[3]) - half_stroke - 1 <= py <= max(s[1], s[3]) + half_stroke + 1]
        for x in range(width):
            px = x + 0.5
            best, colour = 1e9, 0
            for s in near:
                if px < min(s[0], s[2]) - half_stroke - 1 or px > max(s[0], s[2]) + half_stroke + 1:
                    continue
                d = seg_distance(px, py, s)
                if d < best:
                    best, colour = d, s[4]
            coverage = max(0.0, min(1.0, half_stroke + 0.5 - best))
            if coverage > 0:
                r, g, b = colours[colour]
                row[x * 4:x * 4 + 4] = bytes((r, g, b, int(round(coverage * 255))))
        rows.append(row)
    return rows


def make_wordmark(path):
    # Drawn at 96 px height (cap height 64): crisp at the 38 and 40 px it is shown at, on 2x screens too.
    scale, stroke = 64.0, 11.0
    segs, end = segments_of("DA Vezuvedi", scale, stroke, 16, 0.16)
    width, height = int(math.ceil(end - 0.16 * scale + stroke)), 96
    rows = render_strokes(width, height, segs, stroke / 2, [(0x81, 0xBB, 0x42), (0xF1, 0xF5, 0xF9)])
    write_png(path, width, height, rows)


def make_round_logo(path):
    size = 256
    c = size / 2
    segs = []
    ring = arc(c, c, 112, 0, 360, 96)
    segs += [(a[0], a[1], b[0], b[1], 0) for a, b in zip(ring, ring[1:])]
    q = arc(c - 28, c, 42, 40, 400, 60)                                # Q: a circle with a tail
    segs += [(a[0], a[1], b[0], b[1], 0) for a, b in zip(q, q[1:])]
    segs.append((c - 10, c + 18, c + 16, c + 46, 0))
    v = [(c + 26, c - 42), (c + 52, c + 42), (c + 78, c - 42)]         # V
    segs += [(a[0], a[1], b[0], b[1], 0) for a, b in zip(v, v[1:])]
    rows = render_strokes(size, size, segs, 8, [(255, 255, 255)])
    write_png(path, size, size, rows)


def make_chime(path):
    rate, seconds = 44100, 0.42
    frames = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        tone = 0.0
        for start, freq in ((0.0, 880.0), (0.12, 1318.5)):
            if t >= start:
                u = t - start
                envelope = min(1.0, u / 0.006) * math.exp(-u * 9.0)
                tone += 0.38 * envelope * math.sin(2 * math.pi * freq * u)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, tone)) * 32767))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    make_wordmark(os.path.join(HERE, "assets/logos/qv-wordmark.png"))
    make_round_logo(os.path.join(HERE, "assets/logos/qv-round-white.png"))
    make_chime(os.path.join(HERE, "sounds/notify.wav"))
