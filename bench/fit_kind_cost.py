#!/usr/bin/env python3
"""Fits the compression time table of archive/write/input_survey.cpp (kCosts) for
one level to `kind_cost -c` lines: each file's median time over the runs
given, against its bytes in each cell (kind row x entropy column), the row
most of its bytes fall in (a cost per file) and its repeated bytes.

    fit_kind_cost.py LEVEL_INDEX RUN_FILE...      (0 -m1, 1 -m2, 2 -m3, 3 -mh)

A non-negative least-squares fit (coordinate descent on the normal
equations); each cell is drawn towards the current table's value, scaled to
the runs, with the weight of 1 MB of data, so that cells with few bytes keep
sane values. The repeated bytes' share (how many bytes each repeated byte the
survey finds stands for) is tried at 1, 1.5, 2, 2.5 and 3 and the one that
fits the time of each top-two-level directory best is kept. Prints the
level's entry for the table and the directories' times, fitted and current.
"""
import re
import statistics
import sys

NAMES = ["plain", "random", "executable", "dense", "text", "channels"]
PULL = 1 << 20


def load(runs):
    tables = [[l.split() for l in open(f) if len(l.split()) >= 52] for f in runs]
    files = []
    for i, first in enumerate(tables[0]):
        t = statistics.median(float(r[i][0]) for r in tables) * 1e9
        files.append((t, [float(x) for x in first[1:49]], float(first[49]), float(first[50]), first[51]))
    return files


def prior(level):
    src = open("archive/write/input_survey.cpp").read()
    rows = re.findall(r"\{([0-9 ,]+)\},\s*// (?:plain|random|executable|dense|text|channels)\n", src)
    rows = [[int(x) for x in r.split(",") if x.strip()] for r in rows][level * 6:(level + 1) * 6]

    def near(row, b):
        for d in range(8):
            if b >= d and row[b - d]:
                return row[b - d]
            if b + d < 8 and row[b + d]:
                return row[b + d]
        return 60
    return [near(rows[c // 8], c % 8) for c in range(48)]


def features(f, share):
    _, cells, _, rep, _ = f
    size = sum(cells)
    keep = max(0.0, 1 - share * rep / size) if size else 1
    rb = [sum(cells[r * 8:r * 8 + 8]) for r in range(6)]
    m = max(range(6), key=lambda r: rb[r]) if size else 0
    return [c * keep for c in cells] + [min(share * rep, size)] + [1.0 if m == r else 0.0 for r in range(6)]


def fit(files, share, start):
    k = 55
    X = [features(f, share) for f in files]
    A = [[0.0] * k for _ in range(k)]
    b = [0.0] * k
    for x, f in zip(X, files):
        nz = [(j, v) for j, v in enumerate(x) if v]
        for j, v in nz:
            b[j] += v * f[0]
            for i, u in nz:
                A[j][i] += v * u
    for j in range(49):
        A[j][j] += PULL * PULL
        b[j] += PULL * PULL * start[j]
    for j in range(49, 55):
        A[j][j] += 1.0
        b[j] += start[j]
    r = start[:]
    for _ in range(3000):
        for j in range(k):
            if A[j][j]:
                g = b[j] - sum(A[j][i] * r[i] for i in range(k)) + A[j][j] * r[j]
                r[j] = max(0.0, g / A[j][j])
    return r, X


def main():
    level = int(sys.argv[1])
    files = load(sys.argv[2:])
    scale = sum(f[0] * f[2] for f in files) / sum(f[2] ** 2 for f in files)
    p = prior(level)
    start = [v * scale for v in p] + [p[0] * scale] + [12000 * scale] * 6
    best = None
    for share in (1.0, 1.5, 2.0, 2.5, 3.0):
        r, X = fit(files, share, start)
        dirs = {}
        for f, x in zip(files, X):
            d = dirs.setdefault("/".join(f[4].split("/")[:2]), [0.0, 0.0, 0.0])
            d[0] += f[0]
            d[1] += sum(a * c for a, c in zip(r, x))
            d[2] += f[2] * scale
        err = sum(abs(t - e) for t, e, _ in dirs.values())
        if best is None or err < best[0]:
            best = (err, share, r, dirs)
    err, share, r, dirs = best
    print("        {")
    for row in range(6):
        print("            {%s},  // %s" % (", ".join("%3d" % round(r[row * 8 + c]) for c in range(8)), NAMES[row]))
    print("        },")
    print("        {%s},  // per file, by row" % ", ".join("%d" % round(r[49 + i]) for i in range(6)))
    print("        %d, %d,  // repeated bytes" % (round(r[48]), round(share * 100)))
    print("%-32s %8s %8s %8s" % ("directory", "time s", "fitted", "current"), file=sys.stderr)
    for k, (t, e, o) in sorted(dirs.items()):
        print("%-32s %8.3f %8.3f %8.3f" % (k, t * 1e-9, e * 1e-9, o * 1e-9), file=sys.stderr)


if __name__ == "__main__":
    main()
