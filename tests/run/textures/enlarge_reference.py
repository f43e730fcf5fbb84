#!/usr/bin/python3
"""Slow reference of the built-in enlargement filters, in numpy float32.

Written from the filters' description alone, to check the C++ filters
against: nothing here is shared with them.

Usage: enlarge_reference.py FOLDER
FOLDER/cases.txt holds one case a line: "NAME FILTER WIDTH HEIGHT [ARG]",
FILTER one of edge-aware (ARG: ui, photo or font), sharp, font-edge-step,
bleed, sharpen (ARG: the amount). The input is FOLDER/NAME.in, raw RGBA8
bytes (for sharpen: premultiplied float32 values, little-endian); the result
goes to FOLDER/NAME.out in the same form.
"""
import os
import sys

import numpy as np

F = np.float32
FLT_MAX = np.finfo(np.float32).max


def f32(x):
    assert x.dtype == np.float32, x.dtype
    return x


def round_half_away(x):
    whole = np.trunc(x)
    frac = x - whole
    return f32(whole + np.where(np.abs(frac) >= F(0.5), np.sign(x), F(0)).astype(np.float32))


def to_bytes(x):
    return np.clip(round_half_away(f32(x)), F(0), F(255)).astype(np.uint8)


def clamped(i, n):
    return np.clip(i, 0, n - 1)


def smooth(t):
    return t * t * (F(3) - F(2) * t)


def separable(img, op, radius, axis):
    """One pass over clamped samples along an axis (1: horizontal, 0: vertical)."""
    n = img.shape[axis]
    idx = np.arange(n)
    samples = [np.take(img, clamped(idx + k, n), axis=axis) for k in range(-radius, radius + 1)]
    if op == "mean":
        acc = samples[0]
        for s in samples[1:]:
            acc = acc + s
        return f32(acc / F(2 * radius + 1))
    acc = np.full(img.shape, FLT_MAX if op == "min" else -FLT_MAX, dtype=np.float32)
    for s in samples:
        # NaN compares false, so it never replaces the running value.
        acc = np.where(s < acc, s, acc) if op == "min" else np.where(s > acc, s, acc)
    return f32(acc)


def sharpen(p, amount):
    """p: H x W x 4 premultiplied float32."""
    blur = separable(separable(p, "mean", 2, 1), "mean", 2, 0)
    lo = separable(separable(p, "min", 1, 1), "min", 1, 0)
    hi = separable(separable(p, "max", 1, 1), "max", 1, 0)
    v = p + (p - blur) * F(amount)
    x = np.minimum(np.maximum(v, lo), hi)
    x[..., :3] = np.minimum(x[..., :3], x[..., 3:4])
    return f32(x)


def edge_aware(img, kind):
    h, w = img.shape[:2]
    a = img[..., 3].astype(np.float32) / F(255)
    p = np.empty((h, w, 4), np.float32)
    for c in range(3):
        p[..., c] = img[..., c].astype(np.float32) / F(255) * a
    p[..., 3] = a

    lum = F(0.5) * p[..., 3] + F(0.5) * (F(0.299) * p[..., 0] + F(0.587) * p[..., 1] + F(0.114) * p[..., 2])
    xs, ys = np.arange(w), np.arange(h)
    gx = (lum[:, clamped(xs + 1, w)] - lum[:, clamped(xs - 1, w)]) / F(2)
    gy = (lum[clamped(ys + 1, h), :] - lum[clamped(ys - 1, h), :]) / F(2)
    sxx, syy, sxy = gx * gx, gy * gy, gx * gy

    oy, ox = np.meshgrid(np.arange(4 * h), np.arange(4 * w), indexing="ij")
    sx = (ox.astype(np.float32) + F(0.5)) / F(4) - F(0.5)
    sy = (oy.astype(np.float32) + F(0.5)) / F(4) - F(0.5)
    ix = np.floor(sx).astype(np.int64)
    iy = np.floor(sy).astype(np.int64)
    fx = sx - ix.astype(np.float32)
    fy = sy - iy.astype(np.float32)
    x0, x1 = clamped(ix, w), clamped(ix + 1, w)
    y0, y1 = clamped(iy, h), clamped(iy + 1, h)

    def bilinear(t):
        return f32(t[y0, x0] * ((F(1) - fx) * (F(1) - fy)) + t[y0, x1] * (fx * (F(1) - fy))
                   + t[y1, x0] * ((F(1) - fx) * fy) + t[y1, x1] * (fx * fy))

    txx, tyy, txy = bilinear(sxx), bilinear(syy), bilinear(sxy)
    d = np.sqrt((txx - tyy) ** 2 + F(4) * txy ** 2)
    l1 = (txx + tyy + d) / F(2)
    l2 = (txx + tyy - d) / F(2)

    off_diagonal = np.abs(txy) > F(1e-12)
    vx = np.where(off_diagonal, l1 - tyy, np.where(txx >= tyy, F(1), F(0))).astype(np.float32)
    vy = np.where(off_diagonal, txy, np.where(txx >= tyy, F(0), F(1))).astype(np.float32)
    norm = np.maximum(np.sqrt(vx * vx + vy * vy), F(1e-12))
    vx, vy = vx / norm, vy / norm

    total = l1 + l2
    with np.errstate(divide="ignore", invalid="ignore"):
        coherence = np.where(total > F(1e-10), (l1 - l2) / total, F(0)).astype(np.float32)
    t = np.clip((np.sqrt(l1) - F(0.01)) / F(0.07), F(0), F(1))
    s = coherence * smooth(t)
    stretch = F(1) + F(1.5) * s
    squeeze = F(1) + F(0.5) * s

    sum_w = np.zeros(sx.shape, np.float32)
    acc = np.zeros(sx.shape + (4,), np.float32)
    for y_off in range(-1, 3):
        for x_off in range(-1, 3):
            tx, ty = ix + x_off, iy + y_off
            dx = tx.astype(np.float32) - sx
            dy = ty.astype(np.float32) - sy
            across = (dx * vx + dy * vy) * squeeze
            along = (dy * vx - dx * vy) / stretch
            r2 = across * across + along * along
            wt = (F(1.5625) * (F(0.4) * r2 - F(1)) ** 2 - F(0.5625)) * (F(0.25) * r2 - F(1)) ** 2
            wt = np.where(r2 >= F(4), F(0), wt).astype(np.float32)
            sum_w = sum_w + wt
            acc = acc + wt[..., None] * p[clamped(ty, h), clamped(tx, w)]

    with np.errstate(divide="ignore", invalid="ignore"):
        out = np.where(np.abs(sum_w)[..., None] > F(1e-6), acc / sum_w[..., None], F(0)).astype(np.float32)
    near = np.stack([p[y0, x0], p[y0, x1], p[y1, x0], p[y1, x1]])
    out = np.minimum(np.maximum(out, near.min(axis=0)), near.max(axis=0))
    out[..., :3] = np.minimum(out[..., :3], out[..., 3:4])

    out = sharpen(f32(out), 0.35 if kind == "photo" else 0.7)

    alpha = np.clip(out[..., 3], F(0), F(1))
    with np.errstate(divide="ignore"):
        inv = np.where(alpha > F(1) / F(512), F(1) / alpha, F(0)).astype(np.float32)
    res = np.empty(out.shape, np.uint8)
    for c in range(3):
        res[..., c] = to_bytes(out[..., c] * inv * F(255))
    res[..., 3] = to_bytes(alpha * F(255))
    if kind == "font":
        t = np.clip((res[..., 3].astype(np.float32) / F(255) - F(0.2)) / F(0.35), F(0), F(1))
        res[..., 3] = to_bytes(F(255) * smooth(t))
    return res


def catmull_rom(d):
    near = F(1.5) * d ** 3 - F(2.5) * d ** 2 + F(1)
    far = F(-0.5) * d ** 3 + F(2.5) * d ** 2 - F(4) * d + F(2)
    return np.where(d < F(1), near, np.where(d < F(2), far, F(0))).astype(np.float32)


def sharp(img):
    h, w = img.shape[:2]
    oy, ox = np.meshgrid(np.arange(4 * h), np.arange(4 * w), indexing="ij")
    sx = (ox.astype(np.float32) + F(0.5)) * F(0.25) - F(0.5)
    sy = (oy.astype(np.float32) + F(0.5)) * F(0.25) - F(0.5)
    ix = np.floor(sx).astype(np.int64)
    iy = np.floor(sy).astype(np.int64)
    src = img.astype(np.float32)
    value = np.zeros(sx.shape + (4,), np.float32)
    for y_off in range(-1, 3):
        for x_off in range(-1, 3):
            tx, ty = ix + x_off, iy + y_off
            k = catmull_rom(np.abs(sx - tx.astype(np.float32))) * catmull_rom(np.abs(sy - ty.astype(np.float32)))
            value = value + k[..., None] * src[clamped(ty, h), clamped(tx, w)]
    rgb = value[..., :3]
    blur = separable(separable(rgb, "mean", 2, 1), "mean", 2, 0)
    res = np.empty(value.shape, np.uint8)
    res[..., :3] = to_bytes(rgb + (rgb - blur) * F(0.8))
    res[..., 3] = to_bytes(value[..., 3])
    return res


def font_edge_step(img):
    res = img.copy()
    t = np.clip((img[..., 3].astype(np.float32) / F(255) - F(0.35)) / F(0.3), F(0), F(1))
    res[..., 3] = to_bytes(F(255) * smooth(t))
    return res


def bleed(img):
    res = img.copy()
    h, w = img.shape[:2]
    filled = [[int(img[y, x, 3]) != 0 for x in range(w)] for y in range(h)]
    order = [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, -1), (-1, 1), (1, 1)]
    for _ in range(8):
        start = [row[:] for row in filled]
        changed = False
        for y in range(h):
            for x in range(w):
                if start[y][x]:
                    continue
                sums, count = [0, 0, 0], 0
                for dx, dy in order:
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < w and 0 <= ny < h and start[ny][nx]:
                        for c in range(3):
                            sums[c] += int(res[ny, nx, c])
                        count += 1
                if count:
                    for c in range(3):
                        res[y, x, c] = sums[c] // count
                    filled[y][x] = True
                    changed = True
        if not changed:
            break
    return res


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "cases.txt")) as cases:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            name, kind, w, h = fields[0], fields[1], int(fields[2]), int(fields[3])
            arg = fields[4] if len(fields) > 4 else None
            with open(os.path.join(folder, name + ".in"), "rb") as f:
                data = f.read()
            if kind == "sharpen":
                pixels = np.frombuffer(data, dtype="<f4").astype(np.float32).reshape(h, w, 4)
                out = sharpen(pixels.copy(), float(arg)).astype("<f4")
            else:
                img = np.frombuffer(data, dtype=np.uint8).reshape(h, w, 4)
                if kind == "edge-aware":
                    out = edge_aware(img, arg)
                elif kind == "sharp":
                    out = sharp(img)
                elif kind == "font-edge-step":
                    out = font_edge_step(img)
                elif kind == "bleed":
                    out = bleed(img)
                else:
                    sys.exit(f"{name}: unknown filter {kind}")
            with open(os.path.join(folder, name + ".out"), "wb") as f:
                f.write(out.tobytes())


if __name__ == "__main__":
    main()
