#!/usr/bin/python3
"""Paints the sample art that the demo page loads through the tavroasset scheme.

The real game's art is not ours to ship, so the build paints stand-ins: every file lies on the
asset handler's allow-lists, and the set is small (about 1.5 MB) and made in a second or two.
The output is deterministic: the same script always paints the same pictures.

Usage: make_sample_art.py OUTPUT_DIR   (normally <build>/…/bundled-public beside the executable)
"""

import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIRS = [Path("/usr/share/fonts/truetype/dejavu")]

# name, title, two sky colours, accent, motif
CARDS = [
    ("ember-drake", "Ember Drake", (88, 18, 24), (236, 120, 40), (255, 214, 102), "sun"),
    ("tide-warden", "Tide Warden", (10, 36, 84), (40, 150, 190), (170, 236, 255), "waves"),
    ("grove-sentinel", "Grove Sentinel", (16, 52, 30), (110, 170, 70), (220, 244, 150), "trees"),
    ("storm-caller", "Storm Caller", (34, 30, 74), (120, 100, 200), (236, 226, 255), "bolt"),
    ("night-fox", "Night Fox", (12, 14, 40), (60, 52, 120), (250, 240, 200), "moon"),
]

GOLD = (222, 184, 98)
GOLD_DARK = (120, 86, 32)
INK = (24, 18, 14)


def font(size, bold=True, serif=True):
    name = ("DejaVuSerif" if serif else "DejaVuSans") + ("-Bold" if bold else "") + ".ttf"
    for folder in FONT_DIRS:
        path = folder / name
        if path.exists():
            return ImageFont.truetype(str(path), size)
    return ImageFont.load_default()


def vertical_gradient(size, top, bottom):
    """A top-to-bottom blend of two colours (built from PIL's 256-step ramp, then scaled)."""
    ramp = Image.linear_gradient("L").resize(size, Image.BICUBIC)
    return Image.composite(Image.new("RGB", size, bottom), Image.new("RGB", size, top), ramp)


def glow(size, centre, radius, colour, strength=1.0):
    """A soft round light as an RGBA layer."""
    layer = Image.new("RGBA", size, colour + (0,))
    r = int(radius)
    spot = Image.radial_gradient("L").resize((2 * r, 2 * r), Image.BICUBIC)
    # PIL's radial ramp reaches 181 at the edge of its square (255 only in the corners): fade to
    # nothing at the edge, or the square's border shows.
    spot = spot.point(lambda v: int(max(0.0, 1.0 - v / 181) ** 1.5 * 255 * strength))
    alpha = Image.new("L", size, 0)
    alpha.paste(spot, (int(centre[0]) - r, int(centre[1]) - r))
    layer.putalpha(alpha)
    return layer


def brush_strokes(img, rng, colours, count, length, width):
    """Loose, semi-transparent strokes, blurred a little: reads as paint at card size."""
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    w, h = img.size
    for _ in range(count):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        angle = rng.uniform(-0.5, 0.5)
        n = rng.uniform(0.5, 1.0) * length
        colour = rng.choice(colours) + (rng.randint(20, 60),)
        d.line([(x, y), (x + math.cos(angle) * n, y + math.sin(angle) * n)], fill=colour,
               width=max(1, int(rng.uniform(0.5, 1.0) * width)))
    img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(1.2)))


def ridge(d, rng, w, base_y, amplitude, colour, step=18):
    points = [(0, base_y)]
    y = base_y
    for x in range(0, w + step, step):
        y = max(base_y - amplitude, min(base_y + amplitude // 3, y + rng.uniform(-amplitude / 3, amplitude / 3)))
        points.append((x, y))
    points += [(w, 10_000), (0, 10_000)]
    d.polygon(points, fill=colour)


def paint_motif(img, motif, accent, rng):
    w, h = img.size
    d = ImageDraw.Draw(img)
    if motif in ("sun", "moon"):
        cx, cy, r = w * 0.62, h * 0.32, w * 0.16
        img.alpha_composite(glow(img.size, (cx, cy), r * 3.2, accent, 0.8))
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=accent + (255,))
        if motif == "moon":
            d.ellipse([cx - r * 0.55, cy - r * 1.05, cx + r * 1.35, cy + r * 0.85], fill=(30, 28, 78, 255))
            for _ in range(40):
                x, y = rng.uniform(0, w), rng.uniform(0, h * 0.55)
                s = rng.choice([1, 1, 2])
                d.ellipse([x, y, x + s, y + s], fill=(255, 255, 240, 220))
    elif motif == "waves":
        for i in range(9):
            y = h * 0.45 + i * h * 0.06
            pts = [(x, y + math.sin(x / 22 + i) * 7) for x in range(0, w + 6, 6)]
            d.line(pts, fill=accent + (140 - i * 10,), width=4)
    elif motif == "bolt":
        img.alpha_composite(glow(img.size, (w * 0.5, h * 0.3), w * 0.5, accent, 0.7))
        x, y = w * 0.55, h * 0.08
        pts = [(x, y)]
        for _ in range(6):
            x += rng.uniform(-28, 28)
            y += h * 0.07
            pts.append((x, y))
        d.line(pts, fill=(255, 255, 255, 255), width=6, joint="curve")
        d.line(pts, fill=accent + (255,), width=3, joint="curve")
    elif motif == "trees":
        for _ in range(14):
            x = rng.uniform(0, w)
            base = h * rng.uniform(0.5, 0.72)
            th = rng.uniform(60, 120)
            shade = tuple(max(0, c - rng.randint(60, 110)) for c in accent) + (235,)
            d.polygon([(x, base - th), (x - th * 0.3, base), (x + th * 0.3, base)], fill=shade)


def painted_card(name, title, sky_top, sky_bottom, accent, motif, index):
    w, h = 300, 420
    rng = random.Random(name)
    img = vertical_gradient((w, h), sky_top, sky_bottom).convert("RGBA")
    paint_motif(img, motif, accent, rng)
    d = ImageDraw.Draw(img)
    dark = tuple(int(c * 0.35) for c in sky_top)
    ridge(d, rng, w, int(h * 0.62), 50, tuple(int(c * 0.6) for c in sky_top) + (255,))
    ridge(d, rng, w, int(h * 0.74), 36, dark + (255,))
    brush_strokes(img, rng, [sky_bottom, accent, sky_top], 260, 34, 7)

    # frame: dark outer edge, gold line, inner bevel
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=18, outline=INK + (255,), width=8)
    d.rounded_rectangle([7, 7, w - 8, h - 8], radius=13, outline=GOLD + (255,), width=4)
    d.rounded_rectangle([12, 12, w - 13, h - 13], radius=10, outline=GOLD_DARK + (255,), width=1)

    # title banner
    d.rounded_rectangle([22, h - 92, w - 23, h - 46], radius=8, fill=(250, 240, 214, 236),
                        outline=GOLD_DARK + (255,), width=2)
    f = font(22)
    tw = d.textlength(title, font=f)
    d.text(((w - tw) / 2, h - 83), title, font=f, fill=INK + (255,))

    # cost gem and power
    d.ellipse([18, 18, 66, 66], fill=(32, 86, 170, 255), outline=GOLD + (255,), width=3)
    cost = str(index + 2)
    fc = font(26)
    d.text((42 - d.textlength(cost, font=fc) / 2, 25), cost, font=fc, fill=(255, 255, 255, 255))
    power = f"{3 + index} / {5 - index % 3}"
    fp = font(18, serif=False)
    pw = d.textlength(power, font=fp)
    d.rounded_rectangle([w - 40 - pw, h - 40, w - 18, h - 16], radius=6, fill=INK + (230,))
    d.text((w - 29 - pw, h - 38), power, font=fp, fill=GOLD + (255,))

    # round the outer corners off
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=18, fill=255)
    img.putalpha(ImageChops.multiply(img.getchannel("A"), mask))
    return img


def emblem(size, background=True):
    """The Tavro mark: a gold diamond with a 'T' on deep teal; used for the favicon and avatar ring."""
    s = size
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if background:
        d.ellipse([0, 0, s - 1, s - 1], fill=(14, 64, 72, 255))
    c = s / 2
    r = s * 0.42
    d.polygon([(c, c - r), (c + r, c), (c, c + r), (c - r, c)], fill=GOLD + (255,))
    r2 = r * 0.78
    d.polygon([(c, c - r2), (c + r2, c), (c, c + r2), (c - r2, c)], fill=(150, 40, 36, 255))
    f = font(max(8, int(s * 0.42)))
    tw = d.textlength("T", font=f)
    d.text((c - tw / 2, c - s * 0.27), "T", font=f, fill=(255, 244, 214, 255))
    return img


def avatar(name, hue_top, hue_bottom):
    s = 256
    rng = random.Random(name)
    img = vertical_gradient((s, s), hue_top, hue_bottom).convert("RGBA")
    img.alpha_composite(glow((s, s), (s * 0.5, s * 0.4), s * 0.5, (255, 230, 180), 0.5))
    d = ImageDraw.Draw(img)
    # a fox-like head: ears, face, muzzle, eyes
    fur = (214, 112, 44, 255)
    d.polygon([(70, 110), (92, 36), (126, 96)], fill=fur)
    d.polygon([(186, 110), (164, 36), (130, 96)], fill=fur)
    d.polygon([(82, 94), (93, 58), (110, 92)], fill=(60, 30, 24, 255))
    d.polygon([(174, 94), (163, 58), (146, 92)], fill=(60, 30, 24, 255))
    d.ellipse([58, 80, 198, 210], fill=fur)
    d.polygon([(84, 160), (128, 232), (172, 160)], fill=(250, 238, 220, 255))
    d.ellipse([118, 214, 138, 232], fill=INK + (255,))
    for ex in (100, 156):
        d.ellipse([ex - 11, 132, ex + 11, 150], fill=INK + (255,))
        d.ellipse([ex - 4, 135, ex + 2, 141], fill=(255, 255, 255, 255))
    brush_strokes(img, rng, [(255, 200, 140), (120, 60, 20)], 90, 18, 3)
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).ellipse([0, 0, s - 1, s - 1], fill=255)
    img.putalpha(mask)
    ImageDraw.Draw(img).ellipse([2, 2, s - 3, s - 3], outline=GOLD + (255,), width=6)
    return img


def brand_logo():
    w, h = 720, 200
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    mark = emblem(168)
    img.alpha_composite(mark, (14, 16))
    d = ImageDraw.Draw(img)
    f = font(112)
    # a dark drop shadow under gold letters, readable on light and dark backgrounds
    d.text((206, 30), "TAVRO", font=f, fill=(0, 0, 0, 150))
    d.text((200, 22), "TAVRO", font=f, fill=GOLD + (255,))
    sub = font(24, bold=False, serif=False)
    d.text((206, 150), "a card game by Fennick Works", font=sub, fill=(240, 230, 210, 255))
    return img


def background(size, seed, felt):
    w, h = size
    rng = random.Random(seed)
    img = vertical_gradient(size, (10, 28, 34), (34, 20, 30)).convert("RGBA")
    # a felt table lit from above, with a few coloured lights
    img.alpha_composite(glow(size, (w * 0.5, h * 0.45), max(w, h) * 0.6, felt, 1.0))
    for colour in [(230, 160, 70), (90, 120, 220), (200, 80, 90)]:
        img.alpha_composite(glow(size, (rng.uniform(0, w), rng.uniform(0, h)), min(w, h) * 0.35, colour, 0.25))
    brush_strokes(img, rng, [(60, 140, 120), (20, 60, 60), (120, 90, 60)], 900, min(w, h) * 0.08, 10)
    # a vignette pulls the eye to the middle
    vignette = Image.radial_gradient("L").resize(size, Image.BICUBIC).point(lambda v: min(255, int(v * 1.1)))
    shade = Image.new("RGBA", size, (0, 0, 0, 255))
    shade.putalpha(vignette.point(lambda v: int(v * 0.6)))
    img.alpha_composite(shade)
    return img.convert("RGB")


def icon(kind, s=64):
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if kind == "coin":
        d.ellipse([4, 4, s - 5, s - 5], fill=GOLD + (255,), outline=GOLD_DARK + (255,), width=4)
        d.ellipse([16, 16, s - 17, s - 17], outline=(255, 236, 170, 255), width=3)
    elif kind == "heart":
        d.ellipse([6, 10, 34, 38], fill=(210, 52, 64, 255))
        d.ellipse([30, 10, 58, 38], fill=(210, 52, 64, 255))
        d.polygon([(8, 30), (56, 30), (32, 58)], fill=(210, 52, 64, 255))
        d.ellipse([14, 16, 24, 24], fill=(255, 190, 190, 255))
    elif kind == "sword":
        d.polygon([(32, 4), (40, 14), (40, 42), (24, 42), (24, 14)], fill=(214, 226, 236, 255),
                  outline=(90, 100, 120, 255))
        d.rectangle([14, 42, 50, 48], fill=GOLD + (255,))
        d.rectangle([28, 48, 36, 60], fill=(110, 60, 30, 255))
    return img


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample_art.py OUTPUT_DIR")
    out = Path(sys.argv[1])
    (out / "cards" / "painted").mkdir(parents=True, exist_ok=True)
    (out / "avatars").mkdir(exist_ok=True)
    (out / "brand").mkdir(exist_ok=True)
    (out / "icons").mkdir(exist_ok=True)

    for i, (name, title, top, bottom, accent, motif) in enumerate(CARDS):
        painted_card(name, title, top, bottom, accent, motif, i).save(out / "cards" / "painted" / f"{name}.png",
                                                                      optimize=True)
    avatar("fennick", (40, 70, 110), (120, 60, 90)).save(out / "avatars" / "fennick.png", optimize=True)
    brand_logo().save(out / "brand" / "logo.png", optimize=True)
    for kind in ("coin", "heart", "sword"):
        icon(kind).save(out / "icons" / f"{kind}.png", optimize=True)
    # the two backgrounds differ in colour too, so that a glance tells which one the page chose
    background((1920, 1080), "landscape", (36, 130, 110)).save(out / "bg-ingame.png", optimize=True)
    background((1080, 1920), "portrait", (96, 70, 150)).save(out / "bg-ingame-portrait.png", optimize=True)
    emblem(256).save(out / "favicon.ico", sizes=[(16, 16), (32, 32), (48, 48), (64, 64)])


if __name__ == "__main__":
    main()
