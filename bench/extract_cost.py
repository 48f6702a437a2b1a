#!/usr/bin/env python3
"""Fits the extraction cost per kind of data that the -t cut reads
(kDecodeRates and kDecodeNanosPerFile in archive/write/input_survey.cpp).

    bench/extract_cost.py BUILD_DIR CORPUS_DIR [CPU]

Each directory two levels down in CORPUS_DIR (and each file one level down)
is one sample: its bytes per kind come from `kind_cost -c` (the kinds the
engine gives its 8 KB pieces), its time is the least CPU time (user + system)
of five `nza32 x -t1` runs of a -m2 archive of it, pinned to CPU (default 6).
A non-negative least-squares fit of nanoseconds per byte for each kind, plus
microseconds per file and a fixed cost per run, is printed with each sample's
measured and fitted time. Scratch files go to a temporary directory."""
import os, resource, shutil, subprocess, sys, tempfile

ROWS = ["plain", "random", "executable", "dense", "text", "channels"]


def cells(kind_cost, corpus, unit, cpu):
    out = subprocess.run(["taskset", "-c", cpu, kind_cost, "-c", "-m1", unit], cwd=corpus,
                         capture_output=True, text=True, check=True).stdout.split("\n")
    lines = [l.split() for l in out if l.strip() and l[0].isdigit()]  # not the closing table's head
    bytes_per_row = [0] * len(ROWS)
    for fields in lines:
        values = [float(v) for v in fields[1:1 + 8 * len(ROWS)]]  # the cells, not the estimate and path after them
        for r in range(len(ROWS)):
            bytes_per_row[r] += sum(values[r * 8:(r + 1) * 8])
    return len(lines), bytes_per_row


def extraction_seconds(nza32, corpus, unit, cpu, scratch):
    archive = os.path.join(scratch, "unit.nza")
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run([nza32, "c", "-r", "-m2", archive, unit], cwd=corpus, stdout=subprocess.DEVNULL, check=True)
    best = float("inf")
    for _ in range(5):
        out = os.path.join(scratch, "out")
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["taskset", "-c", cpu, nza32, "x", "-t1", archive, "*"], cwd=out, stdout=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        best = min(best, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return best


def solve(rows, targets, active):
    """Least squares over the active columns (normal equations)."""
    n = len(active)
    m = [[sum(r[active[i]] * r[active[j]] for r in rows) for j in range(n)] for i in range(n)]
    v = [sum(r[active[i]] * t for r, t in zip(rows, targets)) for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda k: abs(m[k][c]))
        m[c], m[p], v[c], v[p] = m[p], m[c], v[p], v[c]
        for k in range(n):
            if k != c and m[c][c] != 0:
                f = m[k][c] / m[c][c]
                m[k] = [a - f * b for a, b in zip(m[k], m[c])]
                v[k] -= f * v[c]
    return [v[i] / m[i][i] if m[i][i] else 0.0 for i in range(n)]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cpu = sys.argv[3] if len(sys.argv) > 3 else "6"
    nza32 = os.path.join(build, "nza32")
    kind_cost = os.path.join(build, "bench", "kind_cost")
    units = []
    for top in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, top)
        if not os.path.isdir(path):
            continue
        for entry in sorted(os.listdir(path)):
            units.append(os.path.join(top, entry))
    samples = []
    with tempfile.TemporaryDirectory() as scratch:
        for unit in units:
            files, per_row = cells(kind_cost, corpus, unit, cpu)
            seconds = extraction_seconds(nza32, corpus, unit, cpu, scratch)
            samples.append((unit, seconds, [b / 1e9 for b in per_row] + [files / 1e6, 1.0]))
            print(f"{unit:40s} {seconds:7.4f} s  {files:5d} files  " +
                  " ".join(f"{b / 1048576:6.2f}" for b in per_row), flush=True)
    rows = [s[2] for s in samples]
    targets = [s[1] for s in samples]
    active = list(range(len(rows[0])))
    while True:
        fit = solve(rows, targets, active)
        if min(fit) >= 0:
            break
        active.pop(fit.index(min(fit)))
    x = [0.0] * len(rows[0])
    for k, v in zip(active, fit):
        x[k] = v
    print("ns per byte: " + ", ".join(f"{name} {v:.1f}" for name, v in zip(ROWS, x)))
    print(f"us per file: {x[len(ROWS)]:.1f}   fixed: {x[len(ROWS) + 1] * 1000:.1f} ms")
    for unit, seconds, row in samples:
        print(f"{unit:40s} measured {seconds:7.4f} s  fitted {sum(a * b for a, b in zip(row, x)):7.4f} s")


if __name__ == "__main__":
    main()
