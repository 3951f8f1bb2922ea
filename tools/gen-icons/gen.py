#!/usr/bin/env python3
"""Draws the built-in file-icon atlas and writes the icon name tables.

Everything is made here from simple vector shapes (pages, folders, chevrons, marks), so the art is
the project's own. Run from the repository root:

    python3 tools/gen-icons/gen.py

It writes src/icons/builtin_tables.cpp (the five sorted name tables) and src/icons/builtin_art.cpp
(the two PNG images as byte arrays). Both outputs are committed; run it again after changing the
keys (tools/gen-icons/keys.txt) or the drawing below.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "tools", "gen-icons")

FIRST_FILE, LAST_FILE = 3, 402
FIRST_FOLDER, LAST_FOLDER = 403, 628
FIRST_GLYPH, LAST_GLYPH = 629, 692
SMALL = [629, 630, 631, 643, 644, 665, 668, 645, 637, 638, 646, 687, 688, 689, 690, 691, 639, 640]

# Ids the rest of the program and its users know by heart.
FIXED_FILE_NAMES = {
    "makefile": 205, "package.json": 248, "readme.md": 287, "cargo.toml": 49, "dockerfile": 91,
    "license": 187, ".gitignore": 126, "yarn.lock": 399,
}
FIXED_EXTENSIONS = {
    "c": 44, "h": 45, "py": 280, "rs": 306, "ts": 358, "d.ts": 360, "md": 207, "json": 169,
    "png": 157, "gz": 402, "tar": 402, "zip": 402, "7z": 402,
}
# Families that share one picture with a fixed member.
FAMILIES = {
    402: ["rar", "bz", "bz2", "tgz", "tbz", "tbz2", "xz", "zst", "lz", "lzma", "arj", "cab", "txz"],
    157: ["jpg", "jpeg", "gif", "bmp", "webp", "ico", "tif", "tiff", "avif", "heic", "heif", "jfif", "tga",
          "pbm", "pgm", "ppm", "pnm", "dds", "exr", "jxr", "gifv", "dng", "raw", "icns", "cur", "bpg", "jng"],
    44: ["i"],
    45: ["hh", "hpp", "hxx", "h++", "inl"],
    207: ["markdown", "mdx", "rmd"],
    169: ["jsonc", "json5", "jsonl", "ndjson", "hjson"],
    280: ["pyc", "pyd", "pyo", "pyi", "pyw"],
    358: ["mts", "cts"],
    360: ["d.cts", "d.mts"],
}
FIXED_FOLDERS = {".git": 493, "docs": 473, "node_modules": 543, "src": 583, "test": 597,
                 ".azure-devops": 421, ".azuredevops": 421}


def read_keys():
    tables, current = {}, None
    for line in open(os.path.join(HERE, "keys.txt"), encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            tables[current] = []
        elif line:
            tables[current].append(line)
    return tables


def stem(key):
    """The family a key belongs to: its first word, without a leading dot or a plural s."""
    k = key.lstrip("._")
    for sep in ".-_":
        k = k.split(sep)[0]
    if len(k) > 3 and k.endswith("s"):
        k = k[:-1]
    return k or key


def assign_files(tables):
    fixed_ext = dict(FIXED_EXTENSIONS)
    for id_, members in FAMILIES.items():
        for m in members:
            fixed_ext.setdefault(m, id_)
    taken = set(FIXED_FILE_NAMES.values()) | set(fixed_ext.values())
    free = [i for i in range(FIRST_FILE, LAST_FILE + 1) if i not in taken]
    by_stem, next_free = {}, [0]

    def for_stem(s):
        if s not in by_stem:
            # Stems beyond the free ids share pictures: spread them by a stable hash.
            if next_free[0] < len(free):
                by_stem[s] = free[next_free[0]]
                next_free[0] += 1
            else:
                by_stem[s] = free[zlib.crc32(s.encode()) % len(free)]
        return by_stem[s]

    ext_ids = {}
    for table in ("file_extensions", "language_extensions"):
        for key in tables[table]:
            if key in fixed_ext:
                ext_ids[key] = fixed_ext[key]
            elif key.split(".")[-1] in fixed_ext and "." in key:
                ext_ids[key] = fixed_ext[key.split(".")[-1]]
            else:
                ext_ids[key] = for_stem(stem(key))
    name_ids = {}
    for table in ("file_names", "language_file_names"):
        for key in tables[table]:
            if key in FIXED_FILE_NAMES:
                name_ids[key] = FIXED_FILE_NAMES[key]
            else:
                name_ids[key] = for_stem(stem(key))
    return name_ids, ext_ids


def assign_folders(tables):
    taken = set(FIXED_FOLDERS.values())
    free = [i for i in range(FIRST_FOLDER, LAST_FOLDER + 1, 2) if i not in taken]
    by_stem, ids, n = {}, {}, 0
    for s, i in FIXED_FOLDERS.items():
        by_stem.setdefault(stem(s), i)
    for key in tables["folder_names"]:
        if key in FIXED_FOLDERS:
            ids[key] = FIXED_FOLDERS[key]
            continue
        s = stem(key)
        if s not in by_stem:
            if n < len(free):
                by_stem[s] = free[n]
                n += 1
            else:
                by_stem[s] = free[zlib.crc32(s.encode()) % len(free)]
        ids[key] = by_stem[s]
    return ids


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_tables(tables, name_ids, ext_ids, folder_ids):
    # The rows' names are string_view literals: with plain literals GCC spends about 30 s on this
    # table and still fills it at start-up; with "..."sv it takes 2 s and the table is constant data.
    out = ["// Generated by tools/gen-icons/gen.py; do not edit.", '#include "icons/icons.h"', "",
           "namespace icons {", "", "using namespace std::string_view_literals;", ""]

    def table(cname, keys, ids):
        rows = sorted(set(keys), key=lambda k: k.encode())
        out.append(f"const Entry {cname.upper()}_ROWS[] = {{")
        for k in rows:
            out.append(f"    {{{c_string(k)}sv, {ids[k]}}},")
        out.append("};")
        out.append(f"const std::span<const Entry> {cname}({cname.upper()}_ROWS);")
        out.append("")

    table("file_names", tables["file_names"], name_ids)
    table("file_extensions", tables["file_extensions"], ext_ids)
    table("language_file_names", tables["language_file_names"], name_ids)
    table("language_extensions", tables["language_extensions"], ext_ids)
    rows = sorted(set(tables["folder_names"]), key=lambda k: k.encode())
    out.append("const Folder_Entry FOLDER_NAMES_ROWS[] = {")
    for k in rows:
        out.append(f"    {{{c_string(k)}sv, {folder_ids[k]}, {folder_ids[k] + 1}}},")
    out.append("};")
    out.append("const std::span<const Folder_Entry> folder_names(FOLDER_NAMES_ROWS);")
    out += ["", "}", ""]
    with open(os.path.join(ROOT, "src", "icons", "builtin_tables.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(out))


# ---------------------------------------------------------------- drawing

ACCENTS = [(0xf3, 0x8b, 0xa8), (0xfa, 0xb3, 0x87), (0xf9, 0xe2, 0xaf), (0xa6, 0xe3, 0xa1), (0x94, 0xe2, 0xd5),
           (0x89, 0xdc, 0xeb), (0x74, 0xc7, 0xec), (0x89, 0xb4, 0xfa), (0xb4, 0xbe, 0xfe), (0xcb, 0xa6, 0xf7),
           (0xf5, 0xc2, 0xe7), (0xeb, 0xa0, 0xac), (0xf2, 0xcd, 0xcd)]


def inside_poly(px, py, pts):
    c = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            c = not c
        j = i
    return c


class Canvas:
    """An RGBA canvas; shapes are given in a 32-unit cell space and covered with 4×4 samples."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(w * h * 4)

    def blend(self, x, y, rgb, a):
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        i = (y * self.w + x) * 4
        da = self.px[i + 3] / 255.0
        oa = a + da * (1 - a)
        for k in range(3):
            src = rgb[k] / 255.0
            dst = self.px[i + k] / 255.0
            v = (src * a + dst * da * (1 - a)) / oa if oa > 0 else 0
            self.px[i + k] = int(round(v * 255))
        self.px[i + 3] = int(round(oa * 255))

    def shape(self, ox, oy, scale, test, bbox, rgb, alpha=1.0):
        """Fills the cell-space region `test(x, y)` inside bbox (x0, y0, x1, y1) at origin ox, oy."""
        x0, y0, x1, y1 = bbox
        n = 4
        for py in range(max(0, int(y0 * scale)), min(int(math.ceil(y1 * scale)) + 1, 32 * scale)):
            for px in range(max(0, int(x0 * scale)), min(int(math.ceil(x1 * scale)) + 1, 32 * scale)):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if test((px + (sx + 0.5) / n) / scale, (py + (sy + 0.5) / n) / scale):
                            hits += 1
                if hits:
                    self.blend(ox + px, oy + py, rgb, alpha * hits / (n * n))

    def poly(self, ox, oy, scale, pts, rgb, alpha=1.0):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(ox, oy, scale, lambda x, y: inside_poly(x, y, pts), (min(xs), min(ys), max(xs), max(ys)), rgb,
                   alpha)

    def circle(self, ox, oy, scale, cx, cy, r, rgb, alpha=1.0):
        self.shape(ox, oy, scale, lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r,
                   (cx - r, cy - r, cx + r, cy + r), rgb, alpha)

    def stroke(self, ox, oy, scale, pts, width, rgb, alpha=1.0):
        """A polyline of the given width (each segment a capsule)."""
        hw = width / 2

        def test(x, y):
            for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                dx, dy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1)))
                if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= hw * hw:
                    return True
            return False

        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(ox, oy, scale, test, (min(xs) - hw, min(ys) - hw, max(xs) + hw, max(ys) + hw), rgb, alpha)


def shade(rgb, f):
    return tuple(max(0, min(255, int(c * f))) for c in rgb)


def draw_file(cv, ox, oy, scale, id_):
    rgb = ACCENTS[id_ % len(ACCENTS)]
    page = [(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)]
    cv.poly(ox, oy, scale, page, shade(rgb, 0.45))
    cv.poly(ox, oy, scale, [(8, 4), (19.5, 4), (25, 9.5), (25, 28), (8, 28)], shade(rgb, 0.95))
    cv.poly(ox, oy, scale, [(19.5, 4), (25, 9.5), (19.5, 9.5)], shade(rgb, 0.6))
    # A pattern of up to six marks tells the kinds apart.
    bits = (id_ * 37) % 63 + 1
    for k in range(6):
        if bits >> k & 1:
            cx = 12 + (k % 2) * 9
            cy = 14 + (k // 2) * 5
            cv.poly(ox, oy, scale, [(cx - 3, cy - 1.2), (cx + 3, cy - 1.2), (cx + 3, cy + 1.2), (cx - 3, cy + 1.2)],
                    shade(rgb, 0.4))


def draw_default_file(cv, ox, oy, scale):
    grey = (0xa6, 0xad, 0xc8)
    cv.poly(ox, oy, scale, [(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)], shade(grey, 0.55))
    cv.poly(ox, oy, scale, [(8, 4), (19.5, 4), (25, 9.5), (25, 28), (8, 28)], grey)
    for y in (14, 19, 24):
        cv.poly(ox, oy, scale, [(11, y - 1), (22, y - 1), (22, y + 1), (11, y + 1)], shade(grey, 0.55))


def draw_folder(cv, ox, oy, scale, rgb, opened):
    back = shade(rgb, 0.7)
    cv.poly(ox, oy, scale, [(3, 7), (12, 7), (15, 10), (29, 10), (29, 27), (3, 27)], back)
    if opened:
        cv.poly(ox, oy, scale, [(7, 14), (31, 14), (27, 27), (3, 27)], rgb)
    else:
        cv.poly(ox, oy, scale, [(3, 12), (29, 12), (29, 27), (3, 27)], rgb)


def draw_glyph(cv, ox, oy, scale, id_):
    ink = (0xcd, 0xd6, 0xf4)
    if id_ == 633:
        cv.stroke(ox, oy, scale, [(9, 12), (16, 19), (23, 12)], 3, ink)
    elif id_ == 634:
        cv.stroke(ox, oy, scale, [(12, 9), (19, 16), (12, 23)], 3, ink)
    elif id_ == 647:
        cv.circle(ox, oy, scale, 16, 16, 12, (0xf3, 0x8b, 0xa8))
        cv.stroke(ox, oy, scale, [(11, 11), (21, 21)], 3, (0x1e, 0x1e, 0x2e))
        cv.stroke(ox, oy, scale, [(21, 11), (11, 21)], 3, (0x1e, 0x1e, 0x2e))
    elif id_ == 648:
        cv.poly(ox, oy, scale, [(16, 4), (29, 27), (3, 27)], (0xf9, 0xe2, 0xaf))
        cv.stroke(ox, oy, scale, [(16, 11), (16, 19)], 3, (0x1e, 0x1e, 0x2e))
        cv.circle(ox, oy, scale, 16, 23.5, 1.7, (0x1e, 0x1e, 0x2e))
    elif id_ in (637, 638):
        # The sidebar shown (its panel filled) and hidden (the panel's edge only).
        cv.stroke(ox, oy, scale, [(5, 7), (27, 7), (27, 25), (5, 25), (5, 7)], 2.5, ink)
        if id_ == 637:
            cv.poly(ox, oy, scale, [(5, 7), (13, 7), (13, 25), (5, 25)], ink)
        else:
            cv.stroke(ox, oy, scale, [(13, 7), (13, 25)], 2.5, ink)
    elif id_ in (639, 640):
        # Back and forward: an arrow to the left or to the right.
        d = -1 if id_ == 639 else 1
        cv.stroke(ox, oy, scale, [(16 - 9 * d, 16), (16 + 9 * d, 16)], 2.5, ink)
        cv.stroke(ox, oy, scale, [(16 + 2 * d, 9), (16 + 9 * d, 16), (16 + 2 * d, 23)], 2.5, ink)
    elif id_ == 649:
        # A branch: two commits on one line and a third joined to it.
        cv.stroke(ox, oy, scale, [(10, 9), (10, 23)], 2.5, ink)
        cv.stroke(ox, oy, scale, [(22, 12), (22, 15), (12, 21)], 2.5, ink)
        for cx, cy in ((10, 7), (10, 25), (22, 9)):
            cv.circle(ox, oy, scale, cx, cy, 3, ink)
    else:
        # The other interface glyphs: a family of simple marks (dots, bars, rings, crosses).
        k = id_ - FIRST_GLYPH
        kind = k % 4
        if kind == 0:
            cv.circle(ox, oy, scale, 16, 16, 5 + k % 5, ink)
        elif kind == 1:
            cv.stroke(ox, oy, scale, [(8, 16), (24, 16)], 3, ink)
            cv.stroke(ox, oy, scale, [(16, 8), (16, 24)], 3, ink)
        elif kind == 2:
            cv.stroke(ox, oy, scale, [(8, 9), (24, 9)], 2.5, ink)
            cv.stroke(ox, oy, scale, [(8, 16), (24, 16)], 2.5, ink)
            cv.stroke(ox, oy, scale, [(8, 23), (24 - k % 8, 23)], 2.5, ink)
        else:
            cv.shape(ox, oy, scale, lambda x, y: 49 <= (x - 16) ** 2 + (y - 16) ** 2 <= 100, (6, 6, 26, 26), ink)
            cv.stroke(ox, oy, scale, [(10, 22), (22, 10)], 3, ink)


def draw_cell(cv, ox, oy, scale, id_):
    if id_ == 0:
        draw_default_file(cv, ox, oy, scale)
    elif id_ in (1, 2):
        draw_folder(cv, ox, oy, scale, (0x89, 0xb4, 0xfa), id_ == 2)
    elif id_ <= LAST_FILE:
        draw_file(cv, ox, oy, scale, id_)
    elif id_ <= LAST_FOLDER:
        closed = id_ - (id_ - FIRST_FOLDER) % 2
        draw_folder(cv, ox, oy, scale, ACCENTS[(closed // 2) % len(ACCENTS)], id_ != closed)
    else:
        draw_glyph(cv, ox, oy, scale, id_)


def png(w, h, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def byte_array(name, data):
    lines = [f"extern const unsigned char {name}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("    " + ", ".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    lines.append(f"extern const size_t {name}_SIZE = {len(data)};")
    return lines


def main():
    tables = read_keys()
    name_ids, ext_ids = assign_files(tables)
    folder_ids = assign_folders(tables)
    write_tables(tables, name_ids, ext_ids, folder_ids)

    atlas = Canvas(1024, 704)
    for id_ in range(LAST_GLYPH + 1):
        draw_cell(atlas, 32 * (id_ % 32), 32 * (id_ // 32), 1, id_)
    small = Canvas(288, 16)
    for k, id_ in enumerate(SMALL):
        # The 16-pixel versions are drawn at half scale from the same shapes, on whole pixels.
        sub = Canvas(32, 32)
        draw_cell(sub, 0, 0, 1, id_)
        for y in range(16):
            for x in range(16):
                acc = [0, 0, 0, 0]
                for dy in (0, 1):
                    for dx in (0, 1):
                        i = ((2 * y + dy) * 32 + 2 * x + dx) * 4
                        a = sub.px[i + 3]
                        for c in range(3):
                            acc[c] += sub.px[i + c] * a
                        acc[3] += a
                j = (y * 288 + 16 * k + x) * 4
                if acc[3]:
                    for c in range(3):
                        small.px[j + c] = acc[c] // acc[3]
                    small.px[j + 3] = acc[3] // 4
    out = ["// Generated by tools/gen-icons/gen.py; do not edit. The built-in icon pictures as PNG files.",
           "#include <cstddef>", "", "namespace icons {", ""]
    out += byte_array("BUILTIN_ATLAS_PNG", png(1024, 704, atlas.px))
    out.append("")
    out += byte_array("BUILTIN_SMALL_PNG", png(288, 16, small.px))
    out += ["", "}", ""]
    with open(os.path.join(ROOT, "src", "icons", "builtin_art.cpp"), "w") as f:
        f.write("\n".join(out))
    if "--png" in sys.argv:
        with open("/tmp/orvex-icons-atlas.png", "wb") as f:
            f.write(png(1024, 704, atlas.px))


if __name__ == "__main__":
    main()
