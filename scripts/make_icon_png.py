"""Draws Tapwire's icon: a bar code above three keyboard keys, on a blue tile.

    python3 make_icon_png.py OUTPUT_DIR        writes tapwire.png (256 x 256) and tapwire.svg

Both files come from the one list of shapes below, drawn on a 256-unit square, so the picture in
the window and tray and the one the desktop's menu shows cannot drift apart.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import Canvas  # noqa: E402

SIZE = 256
TILE = (30, 90, 130)
BARS = (255, 255, 255)
KEYS = (232, 238, 243)
KEY_EDGE = (160, 182, 198)


def shapes():
    """("rect", x0, y0, x1, y1, radius, colour) and ("poly", points, colour), back to front."""
    out = [("rect", 12, 12, 244, 244, 44, TILE)]
    # The bar code: bar and gap widths in units of 4.
    widths = [2, 1, 3, 1, 1, 2, 1, 3, 2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 2, 1, 1, 2, 3]
    x = SIZE // 2 - 2 * sum(widths)  # centred
    for i, w in enumerate(widths):
        if i % 2 == 0:
            out.append(("rect", x, 40, x + 4 * w, 118, 0, BARS))
        x += 4 * w
    # The reading goes down into the keyboard.
    out.append(("poly", [(112, 130), (144, 130), (128, 150)], BARS))
    # Three keys, each with a darker rim below, as keycaps look.
    for kx in (44, 102, 160):
        out.append(("rect", kx, 162, kx + 52, 218, 10, KEY_EDGE))
        out.append(("rect", kx, 158, kx + 52, 210, 10, KEYS))
    return out


def draw_png(path):
    canvas = Canvas(SIZE, SIZE, background=(0, 0, 0, 0))
    for s in shapes():
        if s[0] == "rect":
            _, x0, y0, x1, y1, r, colour = s
            canvas.fill_rounded_rect(x0, y0, x1, y1, r, colour)
        else:
            _, points, colour = s
            canvas.fill_polygon(points, colour)
    canvas.save(path)


def draw_svg(path):
    def hex_colour(c):
        return "#%02x%02x%02x" % c

    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (SIZE, SIZE, SIZE, SIZE)]
    for s in shapes():
        if s[0] == "rect":
            _, x0, y0, x1, y1, r, colour = s
            lines.append('  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>'
                         % (x0, y0, x1 - x0, y1 - y0, r, hex_colour(colour)))
        else:
            _, points, colour = s
            lines.append('  <polygon points="%s" fill="%s"/>'
                         % (" ".join("%d,%d" % p for p in points), hex_colour(colour)))
    lines.append("</svg>")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon_png.py OUTPUT_DIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    draw_png(os.path.join(sys.argv[1], "tapwire.png"))
    draw_svg(os.path.join(sys.argv[1], "tapwire.svg"))
