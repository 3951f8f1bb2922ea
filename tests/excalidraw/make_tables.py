#!/usr/bin/env python3
# Writes the expected tables of rough_tables.h: the first draws of a few seeds and the operations
# of a few shapes, computed here independently of the C++ generator (same arithmetic, in Python's
# IEEE doubles), printed as hexadecimal floats so that the test compares them bit for bit.
import math

M32 = 0xFFFFFFFF


class Rand:
    def __init__(self, seed):
        self.state = 1 if seed == 0 else seed & M32

    def next(self):
        self.state = (self.state * 48271) & M32
        return (self.state & 0x7FFFFFFF) / 2147483648.0


class Opt:
    def __init__(self, **kw):
        self.mro = 2.0
        self.roughness = 1.0
        self.bowing = 1.0
        self.curve_tightness = 0.0
        self.curve_fitting = 0.95
        self.curve_step_count = 9.0
        self.multi = True
        self.preserve = False
        self.seed = 7
        self.__dict__.update(kw)
        self.rand = Rand(self.seed)


def off(o, v):
    return o.roughness * (2 * v * o.rand.next() - v)


def offg(o, v, g):
    return o.roughness * g * (2 * v * o.rand.next() - v)


def line(out, o, overlay, x1, y1, x2, y2):
    len_sq = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)
    ln = math.sqrt(len_sq)
    if ln < 200:
        g = 1.0
    elif ln > 500:
        g = 0.4
    else:
        g = -0.0016668 * ln + 1.233334
    offset = o.mro
    if len_sq < offset * offset * 100:
        offset = ln / 10
    h = offset / 2 if overlay else offset
    d = 0.2 + 0.2 * o.rand.next()
    bow_x = offg(o, o.bowing * o.mro * (y2 - y1) / 200, g)
    bow_y = offg(o, o.bowing * o.mro * (x1 - x2) / 200, g)
    mx, my = x1, y1
    if not o.preserve:
        mx = x1 + offg(o, h, g)
        my = y1 + offg(o, h, g)
    out.append((0, mx, my, 0.0, 0.0, 0.0, 0.0))
    c1x = x1 + (x2 - x1) * d + bow_x + offg(o, h, g)
    c1y = y1 + (y2 - y1) * d + bow_y + offg(o, h, g)
    c2x = x1 + 2 * (x2 - x1) * d + bow_x + offg(o, h, g)
    c2y = y1 + 2 * (y2 - y1) * d + bow_y + offg(o, h, g)
    ex, ey = x2, y2
    if not o.preserve:
        ex = x2 + offg(o, h, g)
        ey = y2 + offg(o, h, g)
    out.append((2, c1x, c1y, c2x, c2y, ex, ey))


def double_line(out, o, x1, y1, x2, y2):
    line(out, o, False, x1, y1, x2, y2)
    if o.multi:
        line(out, o, True, x1, y1, x2, y2)


def linear_path(points, close, o):
    out = []
    n = len(points)
    if n > 2:
        for i in range(n - 1):
            double_line(out, o, *points[i], *points[i + 1])
        if close:
            double_line(out, o, *points[n - 1], *points[0])
    elif n == 2:
        double_line(out, o, *points[0], *points[1])
    return out


def curve_ops(out, p, o):
    n = len(p)
    s = 1 - o.curve_tightness
    if n > 3:
        out.append((0, p[1][0], p[1][1], 0.0, 0.0, 0.0, 0.0))
        i = 1
        while i + 2 < n:
            out.append((2,
                        p[i][0] + s * (p[i + 1][0] - p[i - 1][0]) / 6, p[i][1] + s * (p[i + 1][1] - p[i - 1][1]) / 6,
                        p[i + 1][0] + s * (p[i][0] - p[i + 2][0]) / 6, p[i + 1][1] + s * (p[i][1] - p[i + 2][1]) / 6,
                        p[i + 1][0], p[i + 1][1]))
            i += 1
    elif n == 3:
        out.append((0, p[1][0], p[1][1], 0.0, 0.0, 0.0, 0.0))
        out.append((2, p[1][0], p[1][1], p[2][0], p[2][1], p[2][0], p[2][1]))
    elif n == 2:
        line(out, o, True, *p[0], *p[1])


def curve_with_offset(points, offset, o, out):
    n = len(points)
    if n == 0:
        return
    lst = []

    def jitter(p):
        x = p[0] + off(o, offset)
        y = p[1] + off(o, offset)
        lst.append((x, y))
    jitter(points[0])
    jitter(points[0])
    for i in range(1, n):
        jitter(points[i])
    if n >= 2:
        jitter(points[n - 1])
    curve_ops(out, lst, o)


def curve(points, o):
    out = []
    if not points:
        return out
    curve_with_offset(points, 1 + o.roughness * 0.2, o, out)
    if o.multi:
        second = Opt(**{k: v for k, v in o.__dict__.items() if k != 'rand'})
        second.seed = 0 if o.seed == 0 else o.seed + 1
        second.rand = Rand(second.seed)
        curve_with_offset(points, 1.5 * (1 + o.roughness * 0.22), second, out)
    return out


def ellipse_params(o, w, h):
    psq = math.sqrt(2 * math.pi * math.sqrt(((w / 2) ** 2 + (h / 2) ** 2) / 2))
    steps = math.ceil(max(o.curve_step_count, o.curve_step_count / math.sqrt(200) * psq))
    inc = 2 * math.pi / steps
    rx = abs(w / 2)
    ry = abs(h / 2)
    c = 1 - o.curve_fitting
    rx += off(o, rx * c)
    ry += off(o, ry * c)
    return inc, rx, ry


def ellipse_points(o, all_pts, inc, cx, cy, rx, ry, offset, overlap):
    core = []
    if o.roughness == 0:
        inc = inc / 4
        all_pts.append((cx + rx * math.cos(-inc), cy + ry * math.sin(-inc)))
        a = 0.0
        while a <= math.pi * 2:
            p = (cx + rx * math.cos(a), cy + ry * math.sin(a))
            core.append(p)
            all_pts.append(p)
            a = a + inc
        all_pts.append((cx + rx, cy))
        all_pts.append((cx + rx * math.cos(inc), cy + ry * math.sin(inc)))
        return core
    rad = off(o, 0.5) - math.pi / 2
    x = off(o, offset) + cx + 0.9 * rx * math.cos(rad - inc)
    y = off(o, offset) + cy + 0.9 * ry * math.sin(rad - inc)
    all_pts.append((x, y))
    end = rad + math.pi * 2 - 0.01
    a = rad
    while a < end:
        x = off(o, offset) + cx + rx * math.cos(a)
        y = off(o, offset) + cy + ry * math.sin(a)
        core.append((x, y))
        all_pts.append((x, y))
        a = a + inc
    for scale, ang in ((1, rad + math.pi * 2 + overlap / 2), (0.98, rad + overlap), (0.9, rad + overlap / 2)):
        x = off(o, offset) + cx + scale * rx * math.cos(ang)
        y = off(o, offset) + cy + scale * ry * math.sin(ang)
        all_pts.append((x, y))
    return core


def ellipse(o, cx, cy, w, h):
    inc, rx, ry = ellipse_params(o, w, h)
    r1 = o.rand.next()
    r2 = o.rand.next()
    overlap = inc * o.roughness * ((o.roughness * (0.4 + 0.6 * r1) - 0.1) * r2 + 0.1)
    out = []
    all1 = []
    ellipse_points(o, all1, inc, cx, cy, rx, ry, 1, overlap)
    curve_ops(out, all1, o)
    if o.multi and o.roughness != 0:
        all2 = []
        ellipse_points(o, all2, inc, cx, cy, rx, ry, 1.5, 0)
        curve_ops(out, all2, o)
    return out


def svg_path(segs, o):
    out = []
    cur = (0.0, 0.0)
    first = (0.0, 0.0)
    for seg in segs:
        k = seg[0]
        if k == 0:
            cur = first = (seg[1], seg[2])
        elif k == 1:
            double_line(out, o, *cur, seg[1], seg[2])
            cur = (seg[1], seg[2])
        elif k == 2:
            m0 = 1.0 if o.mro == 0 else o.mro
            m1 = m0 + 0.3
            for p in range(2 if o.multi else 1):
                m = m0 if p == 0 else m1
                sx, sy = cur
                if p == 1 and not o.preserve:
                    sx += off(o, m0)
                    sy += off(o, m0)
                out.append((0, sx, sy, 0.0, 0.0, 0.0, 0.0))
                fx, fy = seg[5], seg[6]
                if not o.preserve:
                    fx += off(o, m)
                    fy += off(o, m)
                c1x = seg[1] + off(o, m)
                c1y = seg[2] + off(o, m)
                c2x = seg[3] + off(o, m)
                c2y = seg[4] + off(o, m)
                out.append((2, c1x, c1y, c2x, c2y, fx, fy))
            cur = (seg[5], seg[6])
        elif k == 3:
            double_line(out, o, *cur, *first)
            cur = first
    return out


def fmt_ops(name, ops):
    lines = [f"const Op_Row {name}[] = {{"]
    for op in ops:
        lines.append("    {%d, %s}," % (op[0], ", ".join(v.hex() for v in op[1:])))
    lines.append("};")
    return "\n".join(lines)


def main():
    print("// Written by make_tables.py; do not edit by hand.")
    print("#pragma once")
    print("#include <cstdint>")
    print("")
    print("namespace rough_tables {")
    print("")
    print("struct Op_Row {\n  int kind;\n  double d[6];\n};")
    print("")
    print("struct Draw_Row {\n  int64_t seed;\n  double draws[4];\n};")
    print("const Draw_Row DRAWS[] = {")
    for seed in (0, 1, 2, 7, 12345, 2147483647, 4294967295, -1):
        r = Rand(seed)
        print("    {%dLL, {%s}}," % (seed, ", ".join(r.next().hex() for _ in range(4))))
    print("};")
    print("")
    # A line of length 300 (gain 0.7333) and one of 600 (gain 0.4), each a double line, seed 7.
    o = Opt(seed=7)
    ops = []
    double_line(ops, o, 10.0, 20.0, 310.0, 20.0)
    print(fmt_ops("LINE_300", ops))
    o = Opt(seed=7)
    ops = []
    double_line(ops, o, 0.0, 0.0, 0.0, 600.0)
    print(fmt_ops("LINE_600", ops))
    o = Opt(seed=3, roughness=1.5)
    print(fmt_ops("RECTANGLE", linear_path([(0.0, 0.0), (80.0, 0.0), (80.0, 40.0), (0.0, 40.0)], True, o)))
    o = Opt(seed=11)
    print(fmt_ops("CURVE", curve([(0.0, 0.0), (30.0, 50.0), (90.0, 20.0), (120.0, 80.0)], o)))
    o = Opt(seed=5)
    print(fmt_ops("ELLIPSE", ellipse(o, 50.0, 40.0, 100.0, 60.0)))
    o = Opt(seed=5, roughness=0.0)
    print(fmt_ops("ELLIPSE_EXACT", ellipse(o, 50.0, 40.0, 100.0, 60.0)))
    o = Opt(seed=9)
    print(fmt_ops("PATH", svg_path([(0, 5.0, 5.0, 0, 0, 0, 0), (1, 60.0, 5.0, 0, 0, 0, 0),
                                    (2, 80.0, 5.0, 90.0, 30.0, 60.0, 50.0), (3, 0, 0, 0, 0, 0, 0)], o)))
    print("")
    print("}")


main()
