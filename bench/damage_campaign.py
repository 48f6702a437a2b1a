#!/usr/bin/env python3
"""Flip-and-truncate campaign: how often damage to an archive goes unnoticed.

    bench/damage_campaign.py build/nza32 [--mutations 3000] [--corpus /path] [--jobs 4]
        [--per-class 6] [--cut 49152] [--archives name=options,...]

Builds a small tree of real mixed files (the first files of each class of a
corpus directory, cut to 48 KB each; the corpus of bench/make_corpus.sh by
default), archives it as the default writes it at every level, appended in
two runs and with -t4, and for each archive extracts many damaged copies:
bit flips, byte overwrites and overwritten runs anywhere (header, block
headers, entries, chunks, the blocks of file information), truncations,
two blocks swapped, and a zeroed reserved word with one more flip in its
block. Each extraction is sorted into

    intact      every file came back identical, nothing was reported
    reported    an error or warning was printed (exit status not 0)
    quiet-loss  exit 0 and no word, a file missing, none wrong
    SILENT      exit 0 with a file under its own name holding wrong bytes

and one table row per archive and one per region hit is printed. Mutants of the SILENT kind are kept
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


def block_layout(archive):
    """(start, entries end, end, file count) of every counted block that fits."""
    blocks = []
    count = int.from_bytes(archive[4:8], "little")
    pos = HEADER
    for _ in range(count):
        if pos + BLOCK_HEADER > len(archive):
            break
        body = int.from_bytes(archive[pos:pos + 8], "little")
        files = int.from_bytes(archive[pos + 16:pos + 20], "little")
        at = pos + BLOCK_HEADER
        for _ in range(files):
            if at + 10 > len(archive):
                break
            at += 10 + int.from_bytes(archive[at + 8:at + 10], "little")
        blocks.append((pos, at, pos + BLOCK_HEADER + body, files))
        pos += BLOCK_HEADER + body
    return blocks


def region_of(blocks, where):
    if where < HEADER:
        return "archive-header"
    for start, entries_end, end, files in blocks:
        if where < start or where >= end:
            continue
        kind = "info-" if files == 0 else ""
        if where < start + 24:
            return kind + "block-header"
        if where < start + BLOCK_HEADER:
            return kind + "reserved-word"
        if where < entries_end:
            return "entries"
        return kind + "chunks"
    return "after-blocks"


def mutate(archive, rng):
    data = bytearray(archive)
    blocks = block_layout(archive)
    roll = rng.random()
    if roll < 0.12:
        cut = rng.randrange(0, len(data))
        return bytes(data[:cut]), "truncate", "truncate@%d" % cut
    if roll < 0.17 and len(blocks) >= 2:
        # Two blocks exchange places (the header still counts them all).
        i, j = sorted(rng.sample(range(len(blocks)), 2))
        a, b = blocks[i], blocks[j]
        swapped = data[:a[0]] + data[b[0]:b[2]] + data[a[2]:b[0]] + data[a[0]:a[2]] + data[b[2]:]
        return bytes(swapped), "swapped-blocks", "swap %d<->%d" % (i, j)
    if roll < 0.27:
        # The reserved word of a data block zeroed, and one more flip in it.
        data_blocks = [blk for blk in blocks if blk[3] > 0]
        start, entries_end, end, _ = rng.choice(data_blocks)
        data[start + 24:start + 28] = bytes(4)
        where = rng.randrange(start + BLOCK_HEADER, end)
        data[where] ^= 1 << rng.randrange(8)
        return bytes(data), "zeroed-reserved+flip", "zero %d, flip@%d" % (start, where)
    # Somewhere: the regions weighed so that the small ones are hit often too.
    pick = rng.random()
    if pick < 0.08:
        where = rng.randrange(0, HEADER)
    elif pick < 0.2:
        start = rng.choice(blocks)[0]
        where = rng.randrange(start, start + BLOCK_HEADER)
    elif pick < 0.4:
        start, entries_end, _, _ = rng.choice(blocks)
        where = rng.randrange(start + BLOCK_HEADER, max(entries_end, start + BLOCK_HEADER + 1))
    else:
        where = rng.randrange(HEADER, len(data))
    where = min(where, len(data) - 1)
    region = region_of(blocks, where)
    kind = rng.random()
    if kind < 0.7:
        bit = rng.randrange(8)
        data[where] ^= 1 << bit
        return bytes(data), region, "%s flip@%d.%d" % (region, where, bit)
    if kind < 0.85:
        data[where] = (data[where] + rng.randrange(1, 256)) & 0xFF
        return bytes(data), region, "%s byte@%d" % (region, where)
    run = rng.randrange(2, 65)
    for k in range(where, min(len(data), where + run)):
        data[k] = rng.randrange(256)
    return bytes(data), region, "%s run@%d+%d" % (region, where, run)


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
    # The one outcome that must never happen: exit 0 with a file under its
    # own name holding other bytes than were stored.
    wrong = False
    for rel, data in files.items():
        target = os.path.join(out, rel)
        if os.path.isfile(target) and not os.path.islink(target):
            with open(target, "rb") as f:
                if f.read() != data:
                    wrong = True
    if same and not reported:
        verdict = "intact"
    elif run.returncode == 0 and wrong:
        verdict = "SILENT"
    elif reported:
        verdict = "reported"
    else:
        verdict = "quiet-loss"  # exit 0, nothing wrong under any name, yet a file missing
    if verdict != "SILENT":
        shutil.rmtree(workdir)
    return verdict, label, run.returncode


def make_archive(binary, tree_root, name, options, work):
    """Writes one archive of the tree: options of c, or "appended" (two runs)."""
    archive_path = os.path.join(work, name + ".nza")
    names = sorted(os.listdir(tree_root))
    if options == "appended":
        half = len(names) // 2
        for part in (names[:half], names[half:]):
            subprocess.run([binary, "a", "-r", archive_path] + part, cwd=tree_root, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
    else:
        subprocess.run([binary, "c", "-r"] + options.split() + [archive_path] + names, cwd=tree_root,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(archive_path, "rb") as f:
        return f.read()


def campaign(binary, files, tree_root, name, options, mutations, seed, jobs, work, regions):
    archive = make_archive(binary, tree_root, name, options, work)
    rng = random.Random("%d/%s" % (seed, name))
    counts = {"intact": 0, "reported": 0, "quiet-loss": 0, "SILENT": 0}
    silent = []
    with futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = []
        for i in range(mutations):
            mutant, region, label = mutate(archive, rng)
            pending.append((region, pool.submit(check, binary, files, mutant, label, os.path.join(work, name, str(i)))))
        for region, job in pending:
            verdict, label, rc = job.result()
            counts[verdict] += 1
            row = regions.setdefault(region, {"intact": 0, "reported": 0, "quiet-loss": 0, "SILENT": 0})
            row[verdict] += 1
            if verdict == "SILENT":
                silent.append(label)
    return len(archive), counts, silent


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--mutations", type=int, default=3000, help="per archive")
    parser.add_argument("--corpus", default=os.environ.get("NZA_CORPUS", "/work/corpus"))
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--per-class", type=int, default=6)
    parser.add_argument("--cut", type=int, default=48 * 1024)
    parser.add_argument("--archives", default="m1=-m1,m2=-m2,m3=-m3,mh=-mh,mx=-mx,appended=appended,t4=-m2 -t4",
                        help="name=options of c (default file information), comma-separated")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="nza-campaign-")
    tree = os.path.join(work, "tree")
    files = build_tree(args.corpus, tree, args.per_class, args.cut)
    print("input: %d files, %d bytes; %d mutations per archive; work dir %s" %
          (len(files), sum(len(d) for d in files.values()), args.mutations, work))
    print("%-10s %9s %8s %9s %10s %7s" % ("archive", "bytes", "intact", "reported", "quiet-loss", "SILENT"))
    failed = False
    regions = {}
    for item in args.archives.split(","):
        name, options = item.split("=", 1)
        size, counts, silent = campaign(binary, files, tree, name, options, args.mutations, args.seed, args.jobs,
                                        work, regions)
        print("%-10s %9d %8d %9d %10d %7d" % (name, size, counts["intact"], counts["reported"], counts["quiet-loss"],
                                              counts["SILENT"]))
        for label in silent[:10]:
            print("    silent: %s" % label)
        failed = failed or counts["SILENT"] > 0
        sys.stdout.flush()
    print("\n%-22s %8s %9s %10s %7s" % ("region", "intact", "reported", "quiet-loss", "SILENT"))
    for region in sorted(regions):
        row = regions[region]
        print("%-22s %8d %9d %10d %7d" % (region, row["intact"], row["reported"], row["quiet-loss"], row["SILENT"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
