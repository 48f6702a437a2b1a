#!/usr/bin/env bash
# Builds the inputs of the size-dependent benchmarks from the corpus
# (bench/make_corpus.sh), so that anyone with the same corpus gets the same
# bytes:
#
#   bench/make_inputs.sh CORPUS OUT-DIR [NAME ...]
#
#   big     OUT-DIR/big/one.bin: one file of 300,000,000 bytes (tars of the
#           corpus's classes in four orders, cut), the single large input of
#           the one-block thread measurements: code, text, tables, images,
#           sound and compressed files one after the other, as in a disk
#           image or a tarball
#   s100k   OUT-DIR/s100k/text.txt: the first 100,000 bytes of the corpus's
#           text files, one after the other in name order
#   s1m     OUT-DIR/s1m/text.txt: the same, 1,000,000 bytes
#   s12m    OUT-DIR/s12m/...: a mixed set of about 12 MB: files of every
#           class in turn (name order within a class) until 12,000,000 bytes
#
# Without NAME every input is made. An input already there is kept.
set -euo pipefail
export LC_ALL=C

[ $# -ge 2 ] || { echo "usage: make_inputs.sh CORPUS OUT-DIR [big|s100k|s1m|s12m ...]" >&2; exit 2; }
corpus=$(cd "$1" && pwd)
out=$2
shift 2
names=${*:-big s100k s1m s12m}
[ -e "$corpus/manifest.tsv" ] || { echo "make_inputs.sh: no manifest.tsv in $corpus" >&2; exit 1; }
mkdir -p "$out"

tar_of() { # tar of the corpus's class directories in the order given
  (cd "$corpus" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu -cf - "$@")
}

text_prefix() { # the first $1 bytes of the text class, in name order
  awk -F'\t' 'index($3, "text/") == 1 { print $3 }' "$corpus/manifest.tsv" | sort |
    (cd "$corpus" && xargs cat 2>/dev/null) | head -c "$1" || true  # cat stops at the cut
}

for name in $names; do
  dir=$out/$name
  [ -e "$dir/.complete" ] && continue
  rm -rf "$dir"; mkdir -p "$dir"
  case "$name" in
    big)
      { tar_of text exe structured image audio compressed
        tar_of exe structured text compressed audio image
        tar_of structured text exe audio image compressed
        tar_of compressed image audio text exe structured; } | head -c 300000000 > "$dir/one.bin" || true  # the tars stop at the cut
      [ "$(stat -c %s "$dir/one.bin")" = 300000000 ] || { echo "make_inputs.sh: the corpus is too small for 300 MB" >&2; exit 1; } ;;
    s100k) text_prefix 100000 > "$dir/text.txt" ;;
    s1m) text_prefix 1000000 > "$dir/text.txt" ;;
    s12m)
      # Round robin over the classes, name order within each, until 12 MB.
      awk -F'\t' '{ c = $3; sub(/\/.*/, "", c); n[c]++; f[c, n[c]] = $3; s[$3] = $1; if (!(c in seen)) { seen[c] = 1; cl[++k] = c } }
        END {
          total = 0
          for (i = 1; total < 12000000; i++) {
            any = 0
            for (j = 1; j <= k && total < 12000000; j++) {
              c = cl[j]; if (i > n[c]) continue
              any = 1; print f[c, i]; total += s[f[c, i]]
            }
            if (!any) break
          }
        }' <(sort -t$'\t' -k3,3 "$corpus/manifest.tsv") |
        while IFS= read -r f; do mkdir -p "$dir/$(dirname "$f")"; cp -p "$corpus/$f" "$dir/$f"; done ;;
    *) echo "make_inputs.sh: unknown input $name" >&2; exit 2 ;;
  esac
  touch "$dir/.complete"
done
