#!/usr/bin/env python3
"""Flip-and-truncate campaign: how often damage to an archive goes unnoticed.

    bench/damage_campaign.py build/nza32 [--mutations 3000] [--corpus /path] [--jobs 4]

Builds a small tree of real mixed files (the first files of each class of a
corpus directory, cut to 48 KB each; the corpus of bench/make_corpus.sh by
default), archives it with and without -i at -m1 and -mh, and for each
archive extracts many damaged copies: single bit flips in the archive header,
the block header, the entry table and the chunk data, byte overwrites, and
truncations. Each extraction is sorted into

    intact    every file came back identical, nothing was reported
    reported  an error or warning was printed (exit status not 0)
    SILENT    some file differs or is missing, yet the run exited 0 quietly

and one table row per archive is printed. Mutants of the SILENT kind are kept
under the work directory for a look. Deterministic for a given seed. Not part
of CI (a few minutes).
"""
import argparse
import concurrent.futures as futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

HEADER = 26
BLOCK_HEADER = 28


def build_tree(corpus, root, per_class=6, cut=48 * 1024):
    os.makedirs(root)
    files = {}
    for cls in sorted(os.listdir(corpus)):
        base = os.path.join(corpus, cls)
        if not os.path.isdir(base):
            continue
        picked = []
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                picked.append(os.path.join(dirpath, name))
        for i, path in enumerate(picked[:per_class]):
            with open(path, "rb") as f:
                data = f.read(cut)
            rel = os.path.join(cls, "%d_%s" % (i, os.path.basename(path)))
            os.makedirs(os.path.join(root, cls), exist_ok=True)
            with open(os.path.join(root, rel), "wb") as f:
                f.write(data)
            files[rel] = data
    return files


def entry_table_end(archive):
    """Offset of the first chunk of block 0 (after its entries)."""
    count = int.from_bytes(archive[HEADER + 16:HEADER + 20], "little")
    pos = HEADER + BLOCK_HEADER
    for _ in range(count):
        name_length = int.from_bytes(archive[pos + 8:pos + 10], "little")
        pos += 10 + name_length
    return pos


def mutate(archive, rng):
    data = bytearray(archive)
    table_end = entry_table_end(archive)
    roll = rng.random()
    if roll < 0.15:
        cut = rng.randrange(0, len(data))
        return bytes(data[:cut]), "truncate@%d" % cut
    if roll < 0.22:
        where, region = rng.randrange(0, HEADER), "archive-header"
    elif roll < 0.32:
        where, region = rng.randrange(HEADER, HEADER + BLOCK_HEADER), "block-header"
    elif roll < 0.52:
        where, region = rng.randrange(HEADER + BLOCK_HEADER, table_end), "entries"
    else:
        where, region = rng.randrange(table_end, len(data)), "chunks"
    if rng.random() < 0.8:
        bit = rng.randrange(8)
        data[where] ^= 1 << bit
        return bytes(data), "%s flip@%d.%d" % (region, where, bit)
    data[where] = (data[where] + rng.randrange(1, 256)) & 0xFF
    return bytes(data), "%s byte@%d" % (region, where)


def check(binary, files, mutant, label, workdir):
    os.makedirs(workdir)
    path = os.path.join(workdir, "m.nza")
    with open(path, "wb") as f:
        f.write(mutant)
    out = os.path.join(workdir, "out")
    os.makedirs(out)
    run = subprocess.run([binary, "x", path, "*", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    reported = run.returncode != 0 or b"rror" in run.stderr or b"arning" in run.stderr
    same = True
    for rel, data in files.items():
        target = os.path.join(out, rel)
        try:
            with open(target, "rb") as f:
                if f.read() != data:
                    same = False
        except OSError:
            same = False
    extra = []
    for dirpath, _, filenames in os.walk(out):
        for name in filenames:
            rel = os.path.relpath(os.path.join(dirpath, name), out)
            if rel not in files:
                extra.append(rel)
    if extra:
        same = False
    if same and not reported:
        verdict = "intact"
    elif reported:
        verdict = "reported"
    else:
        verdict = "SILENT"
    if verdict != "SILENT":
        shutil.rmtree(workdir)
    return verdict, label, run.returncode


def campaign(binary, files, tree_root, level, keep_info, mutations, seed, jobs, work):
    name = "%s%s" % (level.lstrip("-"), "-i" if keep_info else "")
    archive_path = os.path.join(work, name + ".nza")
    args = [binary, "c", "-r", level] + (["-i"] if keep_info else []) + [archive_path] + sorted(os.listdir(tree_root))
    subprocess.run(args, cwd=tree_root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(archive_path, "rb") as f:
        archive = f.read()
    rng = random.Random("%d/%s" % (seed, name))
    counts = {"intact": 0, "reported": 0, "SILENT": 0}
    silent = []
    with futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = []
        for i in range(mutations):
            mutant, label = mutate(archive, rng)
            pending.append(pool.submit(check, binary, files, mutant, label, os.path.join(work, name, str(i))))
        for job in pending:
            verdict, label, rc = job.result()
            counts[verdict] += 1
            if verdict == "SILENT":
                silent.append(label)
    return name, len(archive), counts, silent


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--mutations", type=int, default=3000)
    parser.add_argument("--corpus", default=os.environ.get("NZA_CORPUS", "/work/corpus"))
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--levels", default="-m1,-mh")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="nza-campaign-")
    tree = os.path.join(work, "tree")
    files = build_tree(args.corpus, tree)
    print("input: %d files, %d bytes; %d mutations per archive; work dir %s" %
          (len(files), sum(len(d) for d in files.values()), args.mutations, work))
    print("%-8s %9s %8s %9s %7s" % ("archive", "bytes", "intact", "reported", "SILENT"))
    failed = False
    for level in args.levels.split(","):
        for keep_info in (True, False):
            name, size, counts, silent = campaign(binary, files, tree, level, keep_info, args.mutations, args.seed,
                                                  args.jobs, work)
            print("%-8s %9d %8d %9d %7d" % (name, size, counts["intact"], counts["reported"], counts["SILENT"]))
            for label in silent[:10]:
                print("    silent: %s" % label)
            if keep_info and counts["SILENT"]:
                failed = True
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
