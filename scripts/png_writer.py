"""A tiny RGBA canvas and PNG encoder, standard library only, for the pictures the build makes.

The canvas holds 8-bit RGBA pixels (straight alpha) row by row. Shapes are drawn with coverage
sampling (n x n samples per pixel), so edges come out smooth without a graphics library.
"""
import struct
import zlib


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255, 255)):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    def blend(self, x, y, colour, coverage=1.0):
        """Paints `colour` (RGB, or RGBA) over the pixel, weighted by coverage."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            return
        a = coverage * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
        if a <= 0.0:
            return
        row = self.rows[y]
        i = 4 * x
        dst_a = row[i + 3] / 255.0
        out_a = a + dst_a * (1.0 - a)
        for k in range(3):
            row[i + k] = round((colour[k] * a + row[i + k] * dst_a * (1.0 - a)) / out_a)
        row[i + 3] = round(out_a * 255)

    def fill_rect(self, x0, y0, x1, y1, colour):
        """Fills [x0, x1) x [y0, y1) in whole pixels."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.blend(x, y, colour)

    def fill_shape(self, inside, box, colour, samples=4):
        """Fills the points for which inside(x, y) holds, within box = (x0, y0, x1, y1), with each
        pixel weighted by the share of its samples that fall inside."""
        x0, y0, x1, y1 = (int(v) for v in box)
        step = 1.0 / samples
        offsets = [(i + 0.5) * step for i in range(samples)]
        total = samples * samples
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                hits = sum(1 for dy in offsets for dx in offsets if inside(x + dx, y + dy))
                if hits:
                    self.blend(x, y, colour, hits / total)

    def fill_rounded_rect(self, x0, y0, x1, y1, radius, colour):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2

        self.fill_shape(inside, (x0, y0, x1, y1), colour)

    def fill_polygon(self, points, colour):
        def inside(x, y):
            result = False  # even-odd rule
            n = len(points)
            for i in range(n):
                ax, ay = points[i]
                bx, by = points[(i + 1) % n]
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    result = not result
            return result

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill_shape(inside, (min(xs), min(ys), max(xs), max(ys)), colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)  # filter type 0 on every row
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
                _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.png())


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
